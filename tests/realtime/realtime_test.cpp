// Every audio module of every library, driven block by block with the counters on only while
// its process runs: no allocation, no lock and no blocking call in any block, whatever the
// events carry, including blocks that take a new wave of a length seen before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "host/audio_instance.h"
#include "host/catalogue.h"
#include "host/module_creation.h"
#include "host/plugin_library.h"
#include "host/host_error.h"
#include "tests/realtime/audio_thread_counter.h"

namespace {

// A host whose services never allocate while process runs: it counts what the module says
// and keeps nothing. Shared blocks are only asked for in open.
class QuietHost final : public gmpi::IMpAudioHost {
public:
    // Holds the engine by reference for block size, sample rate and shared blocks; in drive the
    // engine is declared before the host, so it outlives it.
    explicit QuietHost(pqhost::AudioEngine& engine) : engine_(engine) {}
    // Hands out this object for the audio-host and unknown interfaces and takes a reference for
    // each; any other interface gets a null pointer and kMpNoSupport, and a null out pointer gets
    // kMpFail.
    int32_t queryInterface(const gmpi::Guid& iid, void** out) override {
        if (out == nullptr) return gmpi::kMpFail;
        if (iid == gmpi::MP_IID_AUDIO_HOST || iid == gmpi::MP_IID_UNKNOWN) {
            *out = this;
            ++refs_;
            return gmpi::kMpOk;
        }
        *out = nullptr;
        return gmpi::kMpNoSupport;
    }
    // The reference count is only kept, never acted on: the host lives on drive's stack and is
    // never deleted through release.
    int32_t addRef() override { return ++refs_; }
    int32_t release() override { return --refs_; }
    // Counts each value the module sends and keeps none of them, so a module setting outputs
    // inside process costs the host no allocation that the counters would blame on the module.
    int32_t setPin(int32_t, int32_t, int32_t, const void*) override {
        ++valuesSent;
        return gmpi::kMpOk;
    }
    int32_t setPinStreaming(int32_t, int32_t, bool) override { return gmpi::kMpOk; }
    int32_t sleep() override { return gmpi::kMpOk; }
    int32_t getBlockSize(int32_t* size) override {
        if (size == nullptr) return gmpi::kMpFail;
        *size = engine_.blockSize();
        return gmpi::kMpOk;
    }
    int32_t getSampleRate(float* rate) override {
        if (rate == nullptr) return gmpi::kMpFail;
        *rate = engine_.sampleRate();
        return gmpi::kMpOk;
    }
    int32_t getHandle(int32_t* handle) override {
        if (handle == nullptr) return gmpi::kMpFail;
        *handle = 1;
        return gmpi::kMpOk;
    }
    // Passes the request to the engine, which reports through fresh whether the block is new;
    // needInitialise is 1 only then, telling the module to fill it. A null pointer or a negative
    // size fails before the engine is asked.
    int32_t allocateSharedMemory(const char16_t* name, void** block, float, int32_t size,
                                 int32_t* needInitialise) override {
        if (name == nullptr || block == nullptr || needInitialise == nullptr || size < 0)
            return gmpi::kMpFail;
        bool fresh = false;
        *block = engine_.sharedBlock(name, size, fresh);
        *needInitialise = fresh ? 1 : 0;
        return *block != nullptr ? gmpi::kMpOk : gmpi::kMpFail;
    }
    int64_t valuesSent = 0;

private:
    pqhost::AudioEngine& engine_;
    int32_t refs_ = 1;
};

// One block's events in time order, built before the block.
class EventList {
public:
    // Runs before counting starts, so whatever clearing or refilling costs falls outside the
    // counted span.
    void clear() {
        entries_.clear();
        payloads_.clear();
    }
    // Payloads of up to 8 bytes go straight into event.data; longer ones are copied into payloads_
    // and kept by index, because payloads_ may reallocate while events are added. A 4-byte float
    // stays inline; a wave of 600 samples, 2400 bytes, becomes a payload.
    void add(int32_t time, int32_t type, int32_t pin, const void* data = nullptr, int32_t size = 0) {
        Entry entry{};
        entry.event.time = time;
        entry.event.type = type;
        entry.event.pinId = pin;
        entry.event.size = size;
        if (size > 8) {
            entry.payload = int(payloads_.size());
            payloads_.emplace_back(static_cast<const char*>(data), static_cast<const char*>(data) + size);
        } else if (size > 0) {
            std::memcpy(entry.event.data, data, size_t(size));
        }
        entries_.push_back(entry);
    }
    // The stable sort keeps events of equal time in the order they were added. The returned chain
    // points into events_ and payloads_, so it is valid only until the next clear, add or link;
    // with no events it is null.
    const gmpi::MpEvent* link() {
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.event.time < b.event.time; });
        events_.clear();
        for (const Entry& entry : entries_) {
            events_.push_back(entry.event);
            events_.back().extraData = entry.payload >= 0 ? payloads_[size_t(entry.payload)].data() : nullptr;
        }
        // Chained only after every push_back, since a push_back may move the vector and leave
        // earlier next pointers dangling.
        for (size_t i = 0; i + 1 < events_.size(); ++i)
            events_[i].next = &events_[i + 1];
        return events_.empty() ? nullptr : events_.data();
    }

private:
    struct Entry {
        gmpi::MpEvent event;
        int payload = -1;
    };
    std::vector<Entry> entries_;
    std::vector<gmpi::MpEvent> events_;
    std::vector<std::vector<char>> payloads_;
};

// One cycle of a sine over the length plus a 0.3 sine whose step depends on the seed, so values
// stay within ±1.3. A length of 0 gives an empty wave, sent as an event of size 0.
std::vector<float> wave(size_t length, float seed) {
    std::vector<float> w(length);
    for (size_t i = 0; i < length; ++i)
        w[i] =
            std::sin(seed + 6.2831853f * float(i) / float(length)) + 0.3f * std::sin(seed * 3.0f * float(i));
    return w;
}

struct Result {
    int64_t blocks = 0;
    rtcount::Counts counts;           // over every block but those that grow a wave's room
    int64_t growingBlocks = 0;        // blocks taking a wave longer than any seen before
    int64_t growingAllocations = 0;   // what those allocated (room kept from then on)
    int64_t voluntarySwitches = 0;    // the audio thread blocked while processing
    std::string firstBlockWithCounts; // what the first offending block carried
};

// Wave lengths in the order they arrive: short, reserved and beyond, then each again.
const std::vector<size_t> kWaveLengths = {600,  1, 2048, 4096, 5000, 256, 600,
                                          5000, 1, 7000, 4096, 7000, 0,   600};

// Creates one module with a fresh engine and host, gives it a buffer per audio pin (datatype 5)
// and collects the input ones, opens it, then runs 400 blocks. Throws HostError when creation
// fails. The instance ends at the closing brace, before the host and engine it refers to.
Result drive(const pqhost::PluginLibrary& library, const pqhost::ModuleInfo& module, int32_t blockSize) {
    pqhost::AudioEngine engine(48000.0f, blockSize);
    QuietHost host(engine);
    Result result;
    {
        pqhost::AudioInstance instance(engine, "module");
        const pqhost::CreatedModule made =
            pqhost::createModule(library, module.id, 0, &host, pqhost::HostHandover::AtCreation);
        if (made.result != gmpi::kMpOk) throw pqhost::HostError("creation failed");
        instance.attach(made.object, true);
        std::vector<float*> inputs;
        for (const pqhost::PinInfo& pin : module.pins)
            if (pin.datatype == 5) {
                float* buffer = instance.addAudioPin(pin.id);
                if (pin.direction == 0) inputs.push_back(buffer);
            }
        // Opening happens before the loop and outside counting, so shared blocks and other setup
        // may allocate freely here.
        instance.open();

        // Values a module must survive without allocating: NaN, infinity, extremes and ordinary
        // levels, taken in turn by block and input.
        const float hostile[] = {std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -3.0e38f,
                                 1.0e9f,
                                 -1.0f,
                                 0.5f,
                                 10.0f};
        // Integer pin values including negatives, an out-of-range 1000 and the lowest int32.
        const int32_t wholes[] = {0, 1, 2, 3, 6, 7, -1, 1000, std::numeric_limits<int32_t>::min()};
        std::map<std::pair<int32_t, size_t>, bool> lengthsSeen; // by wave input and length
        // The first wave on an input sets its entry to 4096, so waves up to 4096 never count as
        // growing. With lengths 600, 1, 2048, 4096, 5000, 256, 600, 5000: only the first 5000
        // grows; the later 5000 reuses the room.
        std::map<int32_t, size_t> longestSeen; // per wave input; room for 4096 samples from the start
        EventList list;
        const int64_t switchesBefore = rtcount::voluntarySwitches();
        for (int64_t block = 0; block < 400; ++block) {
            list.clear();
            bool growing = false;
            std::string carried;
            // The graph-start event goes in block 0 only, at time 0.
            if (block == 0) list.add(0, gmpi::kEventGraphStart, -1);
            for (size_t k = 0; k < inputs.size(); ++k) {
                const float level = hostile[size_t(block + int64_t(k)) % std::size(hostile)];
                // Every third block fills each input with a single hostile level; the others get a
                // ramp from 0 to 0.96 that shifts with the block.
                for (int32_t i = 0; i < blockSize; ++i)
                    inputs[k][i] = (block % 3 == 0) ? level : 0.01f * float((i + block) % 97);
            }
            // Control values, streaming changes and, every few blocks, a wave on each blob pin.
            for (const pqhost::PinInfo& pin : module.pins) {
                if (pin.direction != 0) continue;
                // Event times spread over the block by pin; with a block size of 1 every event is
                // at time 0.
                const int32_t time = int32_t((block * 7 + pin.id) % blockSize);
                // Comparing with pin.id staggers pins, so each integer pin gets a value once every
                // five blocks rather than all at once.
                if (pin.datatype == 0 && block % 5 == pin.id % 5) {
                    const int32_t v = wholes[size_t(block / 5 + pin.id) % std::size(wholes)];
                    list.add(time, gmpi::kEventPinSet, pin.id, &v, 4);
                } else if (pin.datatype == 6 && block % 4 == pin.id % 4) {
                    const float v = hostile[size_t(block + pin.id) % std::size(hostile)];
                    list.add(time, gmpi::kEventPinSet, pin.id, &v, 4);
                } else if (pin.datatype == 5 && block % 9 == pin.id % 9) {
                    list.add(time, block % 2 ? gmpi::kEventPinStreamingStart : gmpi::kEventPinStreamingStop,
                             pin.id);
                } else if (pin.datatype == 10 && block % 6 == 1) {
                    // The length is chosen by block and pin: pin 0 at block 1 takes index 0 (600),
                    // at block 7 index 1 (1).
                    const size_t length = kWaveLengths[size_t(block / 6 + pin.id) % kWaveLengths.size()];
                    const std::vector<float> w = wave(length, float(block));
                    // The event size is in bytes, four per float sample.
                    list.add(time, gmpi::kEventPinSet, pin.id, w.data(), int32_t(length * 4));
                    size_t& longest = longestSeen.try_emplace(pin.id, 4096).first->second;
                    growing = growing || length > longest;
                    longest = std::max(longest, length);
                    carried += " wave of " + std::to_string(length) +
                               (lengthsSeen[{pin.id, length}] ? " (seen before)" : "");
                    lengthsSeen[{pin.id, length}] = true;
                }
            }
            const gmpi::MpEvent* events = list.link();
            // Every eleventh block is half length, 32 samples for a block size of 64 and 0 for a
            // block size of 1.
            const int32_t count = block % 11 == 10 ? blockSize / 2 : blockSize;
            // Counting covers processRaw alone; building and linking the events happened above.
            rtcount::start();
            instance.processRaw(count, events);
            const rtcount::Counts counts = rtcount::stop();
            ++result.blocks;
            // A block that grows a wave's room may allocate once, so its allocations are kept
            // apart; its locks and system calls still count against the module.
            if (growing) {
                ++result.growingBlocks;
                result.growingAllocations += counts.allocations;
                result.counts.locks += counts.locks;
                result.counts.systemCalls += counts.systemCalls;
                continue;
            }
            // Records only the first offending block with the waves it carried, such as "block 7
            // wave of 1 (seen before)".
            if (counts.total() != 0 && result.firstBlockWithCounts.empty())
                result.firstBlockWithCounts = "block " + std::to_string(block) + carried;
            result.counts += counts;
        }
        result.voluntarySwitches = rtcount::voluntarySwitches() - switchesBefore;
    }
    return result;
}

// Each is loaded as PQ_PLUGIN_DIR/name.so, both as a library and for its catalogue.
const char* const kLibraries[] = {"pq_Modules", "pq_ADSR3", "pq_ArrayLFO", "pq_ArrayOsc", "pq_Tuner"};

TEST(RealTime, ProcessNeverAllocatesLocksOrBlocks) {
    int audioModules = 0;
    for (const char* name : kLibraries) {
        const std::string path = std::string(PQ_PLUGIN_DIR) + "/" + name + ".so";
        const pqhost::PluginLibrary library(path);
        const pqhost::LibraryCatalogue catalogue = pqhost::readCatalogue(path);
        for (const pqhost::ModuleInfo* module : pqhost::creatableModules(library, catalogue)) {
            // Only audio modules are driven; other subtypes have no process to count.
            if (module->subtype != gmpi::kSubtypeAudio) continue;
            ++audioModules;
            // Each module is driven once per block size, each time with a fresh engine, host and
            // instance.
            for (int32_t blockSize : {1, 64, 512}) {
                SCOPED_TRACE(std::string(name) + " " + module->className + " block " +
                             std::to_string(blockSize));
                const Result r = drive(library, *module, blockSize);
                EXPECT_EQ(r.counts.allocations, 0) << r.firstBlockWithCounts;
                EXPECT_EQ(r.counts.locks, 0) << r.firstBlockWithCounts;
                EXPECT_EQ(r.counts.systemCalls, 0) << r.firstBlockWithCounts;
                // Reported, not asserted: a page of the library's code read back from disk on a
                // busy machine also makes the thread wait, through no fault of the module.
                std::printf(
                    "%-11s %-9s block %3d: %lld blocks, %lld allocations, %lld locks, %lld system calls; "
                    "%lld blocks growing a wave's room made %lld allocations; %lld context switches\n",
                    name, module->className.c_str(), blockSize, (long long)r.blocks,
                    (long long)r.counts.allocations, (long long)r.counts.locks,
                    (long long)r.counts.systemCalls, (long long)r.growingBlocks,
                    (long long)r.growingAllocations, (long long)r.voluntarySwitches);
            }
        }
    }
    EXPECT_EQ(audioModules, 8); // four in the all-module library, one in each single-module one
}

// The counters themselves see what a module would do.
TEST(RealTime, CountersSeeAllocationsAndLocks) {
    rtcount::start();
    // Through a volatile pointer, so that the compiler cannot leave the pair out.
    void* (*volatile allocate)(size_t) = std::malloc;
    std::free(allocate(100));
    auto* vector = new std::vector<int>(100);
    // The empty asm takes the pointer and clobbers memory, so the new and delete cannot be left
    // out.
    asm volatile("" : : "r"(vector) : "memory");
    delete vector;
    // A static mutex needs no runtime init; one lock is counted, and the unlock is not counted as
    // a lock, hence exactly 1.
    static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&m);
    pthread_mutex_unlock(&m);
    const rtcount::Counts counts = rtcount::stop();
    // At least two: the malloc and the new; the vector's own buffer adds another, so the count is
    // not checked exactly.
    EXPECT_GE(counts.allocations, 2);
    EXPECT_EQ(counts.locks, 1);
}

} // namespace
