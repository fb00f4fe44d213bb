#include "host/validate.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "host/audio_instance.h"
#include "host/gui/gui_module_instance.h"
#include "host/host_error.h"
#include "host/module_creation.h"
#include "host/patch.h"
#include "host/plugin_library.h"

// The sanitizer build checks each module's process for leaks before it ends.
#if defined(__SANITIZE_ADDRESS__)
#define PQ_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PQ_LEAK_CHECK 1
#endif
#endif
#ifdef PQ_LEAK_CHECK
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace pqhost {
namespace {

class Hostile {
public:
    explicit Hostile(uint32_t seed) : rng_(seed) {}

    int32_t below(int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(rng_); }
    bool chance(int percent) { return below(100) < percent; }

    float number() {
        switch (below(10)) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return below(2) ? std::numeric_limits<float>::infinity()
                            : -std::numeric_limits<float>::infinity();
        case 2:
            return below(2) ? 3.0e38f : -3.0e38f;
        case 3:
            return static_cast<float>(below(2000) - 1000);
        case 4:
            return 0.0f;
        default:
            return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng_);
        }
    }
    int32_t whole() {
        switch (below(6)) {
        case 0:
            return std::numeric_limits<int32_t>::min();
        case 1:
            return std::numeric_limits<int32_t>::max();
        case 2:
            return below(2000) - 1000;
        default:
            return below(12) - 2;
        }
    }
    // A payload of 0 to 16 bytes or, now and then, a long one (a wave, a text).
    std::vector<uint8_t> payload() {
        size_t size = chance(15) ? size_t(below(20000)) : size_t(below(17));
        std::vector<uint8_t> bytes(size);
        if (chance(50)) {
            for (size_t i = 0; i + 4 <= size; i += 4) {
                const float f = number();
                std::memcpy(&bytes[i], &f, 4);
            }
        } else {
            for (auto& b : bytes)
                b = static_cast<uint8_t>(below(256));
        }
        return bytes;
    }
    int32_t pinId(const ModuleInfo& module) {
        if (chance(10)) return below(2) ? whole() : int32_t(module.pins.size()) + below(5);
        return module.pins.empty() ? 0 : module.pins[size_t(below(int32_t(module.pins.size())))].id;
    }

private:
    std::mt19937 rng_;
};

CheckTally gTally;

// A check that failed ends the module's run with a finding that names it.
void expect(bool holds, uint64_t& counter, const std::string& what) {
    ++counter;
    if (!holds) throw HostError(what);
}

bool sameGuid(const gmpi::Guid& a, const gmpi::Guid& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// {7F3A5C11-0B6E-4D2A-9C1F-5E8D2B4A6C90}: an identifier no module answers.
constexpr gmpi::Guid kUnknownInterface = {
    0x7F3A5C11, 0x0B6E, 0x4D2A, {0x9C, 0x1F, 0x5E, 0x8D, 0x2B, 0x4A, 0x6C, 0x90}};

// The factory, as any host meets it: its interfaces and constant counts, the SDK text within
// every capacity, and identifiers and subtypes it does not make refused with a null object.
void checkFactory(PluginLibrary& library, const ModuleInfo& module) {
    uint64_t& n = gTally.factory;
    gmpi::IMpFactory* factory = library.factory();
    const gmpi::Guid known[] = {gmpi::MP_IID_UNKNOWN, gmpi::MP_IID_FACTORY, gmpi::MP_IID_FACTORY2};
    for (const gmpi::Guid& iid : known) {
        void* out = reinterpret_cast<void*>(1);
        const int32_t r = factory->queryInterface(iid, &out);
        if (sameGuid(iid, gmpi::MP_IID_FACTORY2) && library.factory2() == nullptr) {
            expect(r == gmpi::kMpNoSupport && out == nullptr, n,
                   "factory: an earlier factory answered the newest factory interface");
            continue;
        }
        expect(r == gmpi::kMpOk && out != nullptr, n, "factory: queryInterface refused an interface it has");
        static_cast<gmpi::IMpUnknown*>(out)->release();
    }
    void* out = reinterpret_cast<void*>(1);
    expect(factory->queryInterface(kUnknownInterface, &out) == gmpi::kMpNoSupport && out == nullptr, n,
           "factory: an unknown interface was not refused with a null pointer");
    const int32_t first = factory->addRef();
    expect(factory->addRef() == first && factory->release() == factory->release(), n,
           "factory: addRef and release changed its count");

    // The SDK text: never written past the capacity, terminated when written.
    constexpr char16_t kUntouched = u'\xFEFF';
    for (const int32_t capacity : {0, 1, 2, 8, 13, 27, 28, 64, 256}) {
        std::vector<char16_t> text(size_t(capacity) + 16, kUntouched);
        int32_t version = -1;
        const int32_t r = factory->getSdkInformation(&version, capacity, text.data());
        expect(r == gmpi::kMpOk && version > 0, n, "factory: getSdkInformation failed");
        expect(std::all_of(text.begin() + capacity, text.end(), [](char16_t c) { return c == kUntouched; }),
               n, "factory: getSdkInformation wrote past a capacity of " + std::to_string(capacity));
        const auto written =
            std::find_if(text.begin(), text.begin() + capacity, [](char16_t c) { return c != kUntouched; });
        if (written != text.begin() + capacity)
            expect(std::find(text.begin(), text.begin() + capacity, u'\0') != text.begin() + capacity, n,
                   "factory: SDK text without a terminator within a capacity of " + std::to_string(capacity));
    }

    // What it does not make: other subtypes, the identifier with a blank, an empty identifier.
    struct Refused {
        std::u16string id;
        int32_t subtype;
    };
    const Refused refused[] = {{module.id, -1},
                               {module.id, 3},
                               {module.id, std::numeric_limits<int32_t>::min()},
                               {module.id + u" ", module.subtype},
                               {module.id.substr(0, module.id.size() / 2), module.subtype},
                               {u"", module.subtype}};
    for (const Refused& r : refused) {
        gmpi::IMpUnknown* made = reinterpret_cast<gmpi::IMpUnknown*>(1);
        const int32_t result = library.createInstance(r.id, r.subtype, nullptr, &made);
        expect(result != gmpi::kMpOk && made == nullptr, n,
               "factory: createInstance made \"" + toUtf8(r.id) + "\" subtype " + std::to_string(r.subtype));
        if (library.factory2() != nullptr) {
            made = reinterpret_cast<gmpi::IMpUnknown*>(1);
            expect(library.createInstance2(r.id, r.subtype, &made) != gmpi::kMpOk && made == nullptr, n,
                   "factory: createInstance2 made \"" + toUtf8(r.id) + "\" subtype " +
                       std::to_string(r.subtype));
        }
    }
}

// A new module's interfaces: IMpUnknown and every interface it answers lead to one object
// whose counts rise and fall by one; an unknown interface is refused with a null pointer.
void checkInterfaces(gmpi::IMpUnknown* object) {
    uint64_t& n = gTally.interfaces;
    void* out = reinterpret_cast<void*>(1);
    expect(object->queryInterface(kUnknownInterface, &out) != gmpi::kMpOk && out == nullptr, n,
           "an unknown interface was not refused with a null pointer");
    const gmpi::Guid interfaces[] = {gmpi::MP_IID_UNKNOWN,          gmpi::MP_IID_PLUGIN,
                                     gmpi::MP_IID_PLUGIN2,          gmpi::MP_IID_GUI_PLUGIN,
                                     gmpi::MP_IID_GUI_PLUGIN2,      gmpi::MP_IID_GUI_PLUGIN2B,
                                     gmpi_gui_api::MP_IID_GRAPHICS, gmpi_gui_api::MP_IID_GRAPHICS2,
                                     MP_IID_GRAPHICS_COMPOSITED};
    int answered = 0;
    for (const gmpi::Guid& iid : interfaces) {
        void* face = nullptr;
        if (object->queryInterface(iid, &face) != gmpi::kMpOk) continue;
        ++answered;
        expect(face != nullptr, n, "queryInterface answered success with a null pointer");
        auto* unknown = static_cast<gmpi::IMpUnknown*>(face);
        // The interface leads back to the object's IMpUnknown, and counts are one object's.
        void* back = nullptr;
        expect(unknown->queryInterface(gmpi::MP_IID_UNKNOWN, &back) == gmpi::kMpOk && back != nullptr, n,
               "an interface does not lead back to IMpUnknown");
        const int32_t raised = unknown->addRef();
        expect(unknown->release() == raised - 1, n, "addRef and release do not move the count by one");
        static_cast<gmpi::IMpUnknown*>(back)->release();
        unknown->release();
    }
    expect(answered >= 2, n, "the module answers fewer than two interfaces");
}

// The audio buffers a module gets, each inside guard zones: before every block the zones and
// the part of each output past `count` hold a marker, and each input's samples are noted; after
// it, a marker overwritten or an input changed is a finding naming the pin. The sanitizer build
// poisons the zones instead, so that a read there is caught as well as a write.
class GuardedBuffers {
public:
    static constexpr int32_t kGuard = 64;

    GuardedBuffers(AudioInstance& instance, const ModuleInfo& module, int32_t blockSize)
        : blockSize_(blockSize) {
        for (const PinInfo& pin : module.pins) {
            if (pin.datatype != gmpi::kDatatypeAudio) continue;
            Buffer& b = buffers_.emplace_back();
            b.pinId = pin.id;
            b.input = pin.direction == gmpi::kDirectionIn;
            b.samples.assign(size_t(blockSize + 2 * kGuard), 0.0f);
            b.noted.assign(size_t(blockSize), 0.0f);
            instance.setBufferResult(pin.id, b.samples.data() + kGuard);
        }
#ifdef PQ_LEAK_CHECK
        for (Buffer& b : buffers_) {
            ASAN_POISON_MEMORY_REGION(b.samples.data(), kGuard * sizeof(float));
            ASAN_POISON_MEMORY_REGION(b.samples.data() + kGuard + blockSize_, kGuard * sizeof(float));
        }
#endif
    }
    ~GuardedBuffers() {
#ifdef PQ_LEAK_CHECK
        for (Buffer& b : buffers_)
            ASAN_UNPOISON_MEMORY_REGION(b.samples.data(), b.samples.size() * sizeof(float));
#endif
    }
    GuardedBuffers(const GuardedBuffers&) = delete;
    GuardedBuffers& operator=(const GuardedBuffers&) = delete;
    float* input(size_t i) {
        return buffers_[i].input ? buffers_[i].samples.data() + kGuard : nullptr;
    }
    size_t size() const {
        return buffers_.size();
    }

    void arm(int32_t count) {
        for (Buffer& b : buffers_) {
            if (!kPoisoned) {
                mark(b.samples.data(), kGuard);
                mark(b.samples.data() + kGuard + blockSize_, kGuard);
            }
            if (b.input)
                std::memcpy(b.noted.data(), b.samples.data() + kGuard, size_t(blockSize_) * sizeof(float));
            else
                mark(b.samples.data() + kGuard + std::max(count, 0), blockSize_ - std::max(count, 0));
        }
    }
    void check(int32_t count) const {
        for (const Buffer& b : buffers_) {
            const float* data = b.samples.data() + kGuard;
            const std::string pin = "pin " + std::to_string(b.pinId);
            if (!kPoisoned && !marked(b.samples.data(), kGuard))
                throw HostError("wrote before the buffer of " + pin);
            if (!kPoisoned && !marked(data + blockSize_, kGuard))
                throw HostError("wrote past the buffer of " + pin);
            if (b.input && std::memcmp(b.noted.data(), data, size_t(blockSize_) * sizeof(float)) != 0)
                throw HostError("wrote into the input buffer of " + pin);
            if (!b.input && !marked(data + std::max(count, 0), blockSize_ - std::max(count, 0)))
                throw HostError("wrote past the " + std::to_string(count) + " samples of the block on " +
                                pin);
        }
    }

private:
#ifdef PQ_LEAK_CHECK
    static constexpr bool kPoisoned = true;
#else
    static constexpr bool kPoisoned = false;
#endif
    static constexpr uint32_t kMarker = 0x7FC0DEADu; // a NaN no arithmetic produces
    static void mark(float* at, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            std::memcpy(at + i, &kMarker, 4);
    }
    static bool marked(const float* at, int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            if (std::memcmp(at + i, &kMarker, 4) != 0) return false;
        return true;
    }
    struct Buffer {
        int32_t pinId = 0;
        bool input = false;
        std::vector<float> samples, noted;
    };
    int32_t blockSize_;
    std::vector<Buffer> buffers_;
};

void exerciseAudio(PluginLibrary& library, const ModuleInfo& module, Hostile& h, int rounds) {
    const float rates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f};
    const int32_t blockSize = h.chance(20) ? 1 : 1 + h.below(512);
    AudioEngine engine(rates[h.below(4)], blockSize);
    for (int creation = 0; creation < 2; ++creation) {
        AudioInstance instance(engine, toUtf8(module.id));
        // Both ways a host can hand itself over: as the edition expects, then at creation.
        const CreatedModule made =
            createModule(library, module.id, gmpi::kSubtypeAudio, instance.hostObject(),
                         creation == 0 ? HostHandover::AsTheEditionExpects : HostHandover::AtCreation);
        if (made.result != gmpi::kMpOk || made.object == nullptr)
            throw HostError("creation failed with " + std::to_string(made.result));
        checkInterfaces(made.object);
        instance.attach(made.object, made.hostGivenAtCreation);
        GuardedBuffers buffers(instance, module, blockSize);
        instance.setBufferResult(h.whole(), nullptr);
        instance.open();
        instance.queueGraphStart();
        std::vector<gmpi::MpEvent> events;
        std::vector<std::vector<uint8_t>> payloads;
        for (int round = 0; round < rounds; ++round) {
            for (size_t k = 0; k < buffers.size(); ++k) {
                float* buffer = buffers.input(k);
                if (buffer == nullptr) continue;
                const float constant = h.number();
                const bool varies = h.chance(30);
                for (int32_t i = 0; i < blockSize; ++i)
                    buffer[i] = varies ? h.number() : constant;
            }
            const int32_t count = h.chance(5) ? h.below(blockSize + 1) : blockSize;
            const int n = h.below(6);
            events.assign(size_t(n), gmpi::MpEvent{});
            payloads.assign(size_t(n), {});
            for (int i = 0; i < n; ++i) {
                gmpi::MpEvent& e = events[size_t(i)];
                e.time = h.chance(10) ? h.whole() : h.below(count + 1);
                e.type = h.chance(5)
                             ? h.whole()
                             : gmpi::kEventPinSet + h.below(gmpi::kEventGraphStart - gmpi::kEventPinSet + 1);
                e.pinId = h.pinId(module);
                if (e.type == gmpi::kEventPinSet) ++gTally.pinValues;
                payloads[size_t(i)] = h.payload();
                e.size = h.chance(5) ? h.whole() : int32_t(payloads[size_t(i)].size());
                if (payloads[size_t(i)].size() <= 8) {
                    // A size beyond the inline bytes must be cut to them by the module.
                    if (!payloads[size_t(i)].empty())
                        std::memcpy(e.data, payloads[size_t(i)].data(), payloads[size_t(i)].size());
                    e.extraData = nullptr;
                } else {
                    e.extraData = reinterpret_cast<char*>(payloads[size_t(i)].data());
                    // Extra data is read as far as the size says: a host never overstates it.
                    e.size = std::clamp<int32_t>(e.size, 0, int32_t(payloads[size_t(i)].size()));
                }
                e.next = i + 1 < n ? &events[size_t(i) + 1] : nullptr;
            }
            buffers.arm(count);
            instance.processRaw(count, n > 0 ? events.data() : nullptr);
            buffers.check(count);
            gTally.events += uint64_t(n);
            ++gTally.blocks;
            if (h.chance(20)) { // the host's own, well-formed path
                buffers.arm(blockSize);
                instance.runBlock();
                buffers.check(blockSize);
                ++gTally.blocks;
            }
        }
    }
}

// Every entry of each selection list (the wave editor's Generate and Modify), one past each
// end and the negative values, each after hostile values on the pins the commands read.
void exerciseSelections(GuiModuleInstance& gui, const ModuleInfo& module, Hostile& h, int rounds) {
    // Lengths up to a few thousand samples: at the longest waves (65536) the additive
    // commands take seconds to minutes with a large N or A, which a validation run cannot
    // wait for; the hostile deliveries of exerciseGui reach those lengths too.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float lengths[] = {nan, -3.0f, 0.0f, 0.5f, 1.0f, 2.0f, 3.7f, 7.0f, 64.0f, 257.0f, 2048.0f, 4096.0f};
    const PinInfo* length = module.findPin(std::string("Wave Length"));
    const PinInfo* select = module.findPin(std::string("Wave Select"));
    const PinInfo* parameters[] = {module.findPin(std::string("N")), module.findPin(std::string("A"))};
    for (const PinInfo& pin : module.pins) {
        const PinInfo* list = selectionListOf(module, pin);
        const std::vector<uint8_t>* shown = list != nullptr ? gui.pinValue(list->id) : nullptr;
        if (shown == nullptr) continue;
        const int32_t entries = int32_t(std::count(shown->begin(), shown->end(), uint8_t(','))) + 1;
        for (int pass = 0; pass < std::max(1, rounds / 50); ++pass) {
            for (int32_t index = -2; index <= entries; ++index) {
                if (length && h.chance(pass == 0 ? 10 : 40)) {
                    // Long waves now and then; most commands run on short ones.
                    const float l = h.chance(5) ? lengths[size_t(h.below(12))] : lengths[size_t(h.below(10))];
                    gui.deliverFloat(length->id, l);
                }
                if (select && h.chance(30)) gui.deliverInt(select->id, h.chance(50) ? h.below(4) : h.whole());
                for (const PinInfo* p : parameters)
                    if (p) gui.deliverFloat(p->id, h.number());
                gui.deliverInt(pin.id, index);
                gTally.pinValues += 3;
                if (h.chance(10)) gui.deliverInt(pin.id, h.whole());
            }
        }
    }
}

void exerciseGui(PluginLibrary& library, const ModuleInfo& module, Hostile& h, int rounds) {
    GuiModuleInstance gui;
    // A skin of any bytes: faces that draw text read their styles from it.
    const std::vector<uint8_t> skin = h.payload();
    gui.setStyleSheet(std::make_shared<const std::string>(skin.begin(), skin.end()));
    const CreatedModule made = createModule(library, module.id, module.subtype, gui.hostObject());
    if (made.result != gmpi::kMpOk || made.object == nullptr)
        throw HostError("creation failed with " + std::to_string(made.result));
    checkInterfaces(made.object);
    if (!gui.attach(made.object, module.subtype))
        throw HostError("the module lacks the interface of its subtype");
    exerciseSelections(gui, module, h, rounds);
    for (int round = 0; round < rounds; ++round) {
        const std::vector<uint8_t> bytes = h.payload();
        const int32_t size = h.chance(5) ? h.whole() : int32_t(bytes.size());
        gui.deliver(h.pinId(module), bytes.empty() ? nullptr : bytes.data(),
                    bytes.empty() ? 0 : std::min(size, int32_t(bytes.size())));
        ++gTally.pinValues;
        const gmpi_gui_api::Point point{h.number(), h.number()};
        const int32_t flags = h.chance(30) ? gmpi_gui_api::kPointerFlagShift : h.whole();
        switch (h.below(8)) {
        case 0:
            gui.pointerDown(flags, point);
            ++gTally.pointer;
            break;
        case 1:
            gui.pointerMove(flags, point);
            ++gTally.pointer;
            break;
        case 2:
            gui.pointerUp(flags, point);
            ++gTally.pointer;
            break;
        case 3:
            gui.measure({h.number(), h.number()});
            ++gTally.layouts;
            break;
        case 4:
            gui.arrange({h.number(), h.number(), h.number(), h.number()});
            ++gTally.layouts;
            break;
        case 5:
            gui.render(1 + h.below(64), 1 + h.below(64));
            ++gTally.paints;
            break;
        default:
            break;
        }
    }
}

// The exit code of a module's process whose leak check found memory never released.
constexpr int kLeaked = 4;

std::string describe(const ModuleInfo& module) {
    // Built by appending: GCC 12 at -O3 takes a literal + temporary string for an overlap.
    std::string text = "\"";
    text += toUtf8(module.id);
    text += "\" subtype ";
    text += std::to_string(module.subtype);
    return text;
}

} // namespace

CheckTally& CheckTally::operator+=(const CheckTally& o) {
    factory += o.factory;
    interfaces += o.interfaces;
    pinValues += o.pinValues;
    events += o.events;
    blocks += o.blocks;
    layouts += o.layouts;
    pointer += o.pointer;
    paints += o.paints;
    return *this;
}

CheckTally& processTally() {
    return gTally;
}

void exerciseModule(const std::string& libraryPath, const ModuleInfo& module, uint32_t seed, int rounds) {
    PluginLibrary library(libraryPath);
    Hostile hostile(seed);
    checkFactory(library, module);
    if (module.subtype == gmpi::kSubtypeAudio)
        exerciseAudio(library, module, hostile, rounds);
    else
        exerciseGui(library, module, hostile, rounds);
}

std::vector<ValidationFinding> validateLibrary(const std::string& libraryPath, uint32_t seed, int rounds,
                                               std::vector<std::string>* validated,
                                               const ModuleExerciser& exerciser, unsigned timeoutSeconds,
                                               std::vector<ModuleChecks>* checks,
                                               const ModulesDone& moduleDone) {
    const LibraryCatalogue catalogue = readCatalogue(libraryPath);
    if (catalogue.modules.empty())
        throw HostError(catalogue.noModulesMessage(libraryPath) + ": nothing to validate");
    std::vector<const ModuleInfo*> present;
    {
        PluginLibrary library(libraryPath);
        present = creatableModules(library, catalogue);
    }
    std::vector<ValidationFinding> findings;
    size_t done = 0;
    if (moduleDone) moduleDone(done, present.size());
    for (const ModuleInfo* module : present) {
        if (validated) validated->push_back(describe(*module));
        std::fflush(nullptr);
        // The module's process writes its tally here as it ends.
        int tallyPipe[2] = {-1, -1};
        if (::pipe2(tallyPipe, O_CLOEXEC) != 0)
            throw HostError("cannot start a process to validate " + describe(*module));
        const pid_t child = ::fork();
        if (child < 0) {
            ::close(tallyPipe[0]);
            ::close(tallyPipe[1]);
            throw HostError("cannot start a process to validate " + describe(*module));
        }
        if (child == 0) {
            ::close(tallyPipe[0]);
            int code = 0;
            try {
                ::alarm(timeoutSeconds); // a module that never answers ends here
                exerciser(libraryPath, *module, seed, rounds);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "pqhost: %s: %s\n", describe(*module).c_str(), e.what());
                code = 3;
            }
            [[maybe_unused]] const ssize_t written = ::write(tallyPipe[1], &gTally, sizeof gTally);
#ifdef PQ_LEAK_CHECK
            // _exit skips the leak check that ends a process normally: run it here, where it
            // can still be told which module leaked.
            if (code == 0 && __lsan_do_recoverable_leak_check() != 0) code = kLeaked;
#endif
            std::fflush(nullptr);
            ::_exit(code);
        }
        ::close(tallyPipe[1]);
        CheckTally tally;
        size_t got = 0;
        while (got < sizeof tally) {
            const ssize_t r = ::read(tallyPipe[0], reinterpret_cast<char*>(&tally) + got, sizeof tally - got);
            if (r > 0)
                got += size_t(r);
            else if (r == 0 || errno != EINTR)
                break;
        }
        ::close(tallyPipe[0]);
        if (got != sizeof tally) tally = CheckTally{}; // a process that crashed reports nothing
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        const size_t findingsBefore = findings.size();
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
            findings.push_back(
                {describe(*module), "hung: no answer within " + std::to_string(timeoutSeconds) + " s"});
        else if (WIFSIGNALED(status))
            findings.push_back({describe(*module), std::string("crashed: ") + ::strsignal(WTERMSIG(status))});
        else if (WIFEXITED(status) && WEXITSTATUS(status) == kLeaked)
            findings.push_back({describe(*module), "leaked memory (the sanitizer's report names it)"});
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            findings.push_back(
                {describe(*module), "failed with exit code " + std::to_string(WEXITSTATUS(status))});
        if (checks) checks->push_back({describe(*module), tally, findings.size() == findingsBefore});
        if (moduleDone) moduleDone(++done, present.size());
    }
    return findings;
}

std::string checkTable(const std::vector<ModuleChecks>& checks) {
    const auto count = [](uint64_t v) -> std::string {
        if (v == 0) return "-";
        if (v >= 10'000'000) return std::to_string(v / 1'000'000) + "M";
        if (v >= 1'000'000) return std::to_string(v / 1000) + "k";
        return std::to_string(v);
    };
    size_t nameWidth = 6;
    for (const ModuleChecks& m : checks)
        nameWidth = std::max(nameWidth, m.module.size());
    std::string table;
    char line[256];
    std::snprintf(line, sizeof line, "%-*s %8s %10s %10s %8s %7s %7s %7s %6s  %s\n", int(nameWidth), "module",
                  "factory", "interfaces", "pin values", "events", "blocks", "layouts", "pointer", "paints",
                  "result");
    table += line;
    for (const ModuleChecks& m : checks) {
        const CheckTally& t = m.checks;
        std::snprintf(line, sizeof line, "%-*s %8s %10s %10s %8s %7s %7s %7s %6s  %s\n", int(nameWidth),
                      m.module.c_str(), count(t.factory).c_str(), count(t.interfaces).c_str(),
                      count(t.pinValues).c_str(), count(t.events).c_str(), count(t.blocks).c_str(),
                      count(t.layouts).c_str(), count(t.pointer).c_str(), count(t.paints).c_str(),
                      m.passed ? "passed" : "FAILED");
        table += line;
    }
    return table;
}

int shortestFailingRounds(const std::string& libraryPath, const std::string& module, uint32_t seed,
                          int rounds, const ModuleExerciser& exerciser, unsigned timeoutSeconds) {
    // Only the module in question is driven; the others pass at once.
    const ModuleExerciser only = [&](const std::string& path, const ModuleInfo& info, uint32_t s, int r) {
        if (describe(info) == module) exerciser(path, info, s, r);
    };
    const auto fails = [&](int r) {
        for (const ValidationFinding& f :
             validateLibrary(libraryPath, seed, r, nullptr, only, timeoutSeconds))
            if (f.module == module) return true;
        return false;
    };
    // The reports of the repeated runs say what the first one said: standard error is quiet
    // meanwhile.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && quiet >= 0) ::dup2(quiet, STDERR_FILENO);
    if (quiet >= 0) ::close(quiet);
    struct Restore {
        int saved;
        ~Restore() {
            std::fflush(stderr);
            if (saved >= 0) {
                ::dup2(saved, STDERR_FILENO);
                ::close(saved);
            }
        }
    } restore{saved};

    if (!fails(rounds)) return 0;
    int passing = 0, failing = rounds; // fewest rounds known to fail, most known to pass
    while (failing - passing > 1) {
        const int middle = passing + (failing - passing) / 2;
        (fails(middle) ? failing : passing) = middle;
    }
    return failing;
}

} // namespace pqhost
