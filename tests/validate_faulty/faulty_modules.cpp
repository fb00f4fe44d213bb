// More faulty modules for the validator's own tests, each with the envelope's pins and an
// identifier of its own, each faulty in one way the validator tells apart: a block routine that
// crashes, one that never returns, and a module that never frees what it allocated.
#include <memory>

#include "modules/envelope/envelope3.h"
#include "runtime/audio/mp_registration.h"
#include "tests/support/envelope_shaped.h"

namespace {

// Writes through a null pointer in its first block.
class CrashingModule : public EnvelopeShapedModule {
public:
    static constexpr pq::ModuleDescription kDescription{"pq Faulty Crash", gmpi::kSubtypeAudio,
                                                        "CrashingModule", Envelope3::kPins};

    CrashingModule() { setSubProcess(&CrashingModule::subProcess); }
    void subProcess(int32_t, int32_t) { *target_ = 1.0f; }

private:
    float* volatile target_ = nullptr;
};

// Never returns from its first block.
class HangingModule : public EnvelopeShapedModule {
public:
    static constexpr pq::ModuleDescription kDescription{"pq Faulty Hang", gmpi::kSubtypeAudio,
                                                        "HangingModule", Envelope3::kPins};

    HangingModule() { setSubProcess(&HangingModule::subProcess); }
    void subProcess(int32_t, int32_t) {
        while (spinning_) {
        }
    }

private:
    volatile bool spinning_ = true;
};

// Allocates as it is made and forgets the memory as it goes: otherwise a well-behaved module.
class LeakingModule : public EnvelopeShapedModule {
public:
    static constexpr pq::ModuleDescription kDescription{"pq Faulty Leak", gmpi::kSubtypeAudio,
                                                        "LeakingModule", Envelope3::kPins};

    LeakingModule() : forgotten_(new char[256]) { setSubProcess(&LeakingModule::subProcess); }
    void subProcess(int32_t offset, int32_t count) {
        float* out = output_.getBuffer();
        for (int32_t i = offset; i < offset + count; ++i)
            out[i] = 0.0f;
    }

private:
    char* forgotten_;
};

} // namespace

PQ_REGISTER_MODULE(CrashingModule);
PQ_REGISTER_MODULE(HangingModule);
PQ_REGISTER_MODULE(LeakingModule);
