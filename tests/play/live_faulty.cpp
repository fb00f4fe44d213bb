// Modules that fault in ways a live host can see, for the tests of pqhost play: one divides
// its third input by its fourth (0 / 0 is not a number, a large quotient runs away), one
// refuses to open. Both describe the envelope's pins under identifiers of their own.
#include "modules/envelope/envelope3.h"
#include "runtime/audio/mp_registration.h"
#include "tests/support/envelope_shaped.h"

namespace {

class Divider : public EnvelopeShapedModule {
public:
    static constexpr pq::ModuleDescription kDescription{"pq test Divider", gmpi::kSubtypeAudio, "Divider",
                                                        Envelope3::kPins};

    Divider() { setSubProcess(&Divider::subProcess); }
    void subProcess(int32_t offset, int32_t count) {
        const float* a = inputs_[2].getBuffer();
        const float* b = inputs_[3].getBuffer();
        float* out = output_.getBuffer();
        for (int32_t i = offset; i < offset + count; ++i)
            out[i] = a[i] / b[i];
    }
};

class Unopenable : public Divider {
public:
    static constexpr pq::ModuleDescription kDescription{"pq test Unopenable", gmpi::kSubtypeAudio,
                                                        "Unopenable", Envelope3::kPins};
    int32_t open() override { return gmpi::kMpFail; }
};

} // namespace

const pq::LibraryInfo pq::libraryInfo = {30400, false};

PQ_REGISTER_MODULE(Divider);
PQ_REGISTER_MODULE(Unopenable);
