#include "host/validate.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

// A check that failed ends the check's run with a message that says what failed.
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

// The factory's interfaces and constant counts, as any host meets them first.
void checkFactoryInterfaces(PluginLibrary& library) {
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
}

// The SDK text: never written past the capacity, terminated when written.
void checkSdkText(PluginLibrary& library) {
    uint64_t& n = gTally.factory;
    gmpi::IMpFactory* factory = library.factory();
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
}

// What the factory does not make: other subtypes, the identifier with a blank, cut in half or
// empty, refused with a null object.
void checkUnknownIdentifiers(PluginLibrary& library, const ModuleInfo& module) {
    uint64_t& n = gTally.factory;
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
// it, a marker overwritten or an input changed fails the check, naming the pin. The sanitizer build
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
    // Hostile samples on every input: a constant of the hostile table, or one such number per
    // sample now and then.
    void fillInputs(Hostile& h) {
        for (size_t k = 0; k < buffers_.size(); ++k) {
            float* buffer = input(k);
            if (buffer == nullptr) continue;
            const float constant = h.number();
            const bool varies = h.chance(30);
            for (int32_t i = 0; i < blockSize_; ++i)
                buffer[i] = varies ? h.number() : constant;
        }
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

// The sample rate and block size of an audio check's engine, chosen by its seed.
AudioEngine makeEngine(Hostile& h) {
    const float rates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f};
    const int32_t blockSize = h.chance(20) ? 1 : 1 + h.below(512);
    return AudioEngine(rates[h.below(4)], blockSize);
}

void createAudio(PluginLibrary& library, const ModuleInfo& module, AudioInstance& instance,
                 HostHandover handover, bool checked) {
    const CreatedModule made =
        createModule(library, module.id, gmpi::kSubtypeAudio, instance.hostObject(), handover);
    if (made.result != gmpi::kMpOk || made.object == nullptr)
        throw HostError("creation failed with " + std::to_string(made.result));
    if (checked) checkInterfaces(made.object);
    instance.attach(made.object, made.hostGivenAtCreation);
}

void createGui(PluginLibrary& library, const ModuleInfo& module, GuiModuleInstance& gui, bool checked) {
    const CreatedModule made = createModule(library, module.id, module.subtype, gui.hostObject());
    if (made.result != gmpi::kMpOk || made.object == nullptr)
        throw HostError("creation failed with " + std::to_string(made.result));
    if (checked) checkInterfaces(made.object);
    if (!gui.attach(made.object, module.subtype))
        throw HostError("the module lacks the interface of its subtype");
}

// A new module's interfaces, made each way a host can hand itself over: as the edition
// expects, then at creation.
void checkModuleInterfaces(PluginLibrary& library, const ModuleInfo& module) {
    if (module.subtype != gmpi::kSubtypeAudio) {
        GuiModuleInstance gui;
        createGui(library, module, gui, true);
        return;
    }
    AudioEngine engine(48000.0f, 64);
    for (const HostHandover handover : {HostHandover::AsTheEditionExpects, HostHandover::AtCreation}) {
        AudioInstance instance(engine, toUtf8(module.id));
        createAudio(library, module, instance, handover, true);
    }
}

// Hostile events straight into process: values of every type and odd size to known and
// unknown pins, events out of order, past the block and of unknown types, counts from 0 to
// the block size, hostile samples on the inputs; the guard zones are checked after every call.
// Made both ways a host can hand itself over.
void hostileAudioValues(PluginLibrary& library, const ModuleInfo& module, Hostile& h, int rounds) {
    AudioEngine engine = makeEngine(h);
    const int32_t blockSize = engine.blockSize();
    for (const HostHandover handover : {HostHandover::AsTheEditionExpects, HostHandover::AtCreation}) {
        AudioInstance instance(engine, toUtf8(module.id));
        createAudio(library, module, instance, handover, false);
        GuardedBuffers buffers(instance, module, blockSize);
        instance.setBufferResult(h.whole(), nullptr);
        instance.open();
        instance.queueGraphStart();
        std::vector<gmpi::MpEvent> events;
        std::vector<std::vector<uint8_t>> payloads;
        for (int round = 0; round < rounds; ++round) {
            buffers.fillInputs(h);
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
        }
    }
}

// The host's own, well-formed path: sorted events with values of each pin's type, streaming
// changes, blocks of 1 sample to the block size, hostile samples on the inputs; the guard
// zones are checked after every block.
void guardZones(PluginLibrary& library, const ModuleInfo& module, Hostile& h, int rounds) {
    AudioEngine engine = makeEngine(h);
    const int32_t blockSize = engine.blockSize();
    AudioInstance instance(engine, toUtf8(module.id));
    createAudio(library, module, instance, HostHandover::AsTheEditionExpects, false);
    GuardedBuffers buffers(instance, module, blockSize);
    instance.open();
    instance.queueGraphStart();
    for (int round = 0; round < rounds; ++round) {
        buffers.fillInputs(h);
        const int32_t count = h.chance(30) ? 1 + h.below(blockSize) : blockSize;
        const int n = module.pins.empty() ? 0 : h.below(4);
        for (int i = 0; i < n; ++i) {
            const PinInfo& pin = module.pins[size_t(h.below(int32_t(module.pins.size())))];
            if (pin.direction != gmpi::kDirectionIn) continue;
            const int32_t time = h.below(count);
            if (pin.datatype == gmpi::kDatatypeAudio) {
                instance.queueStreaming(time, pin.id, h.chance(50));
            } else if (pin.datatype == gmpi::kDatatypeFloat) {
                instance.queueValue(time, pin.id, h.number());
            } else if (pin.datatype == gmpi::kDatatypeInt) {
                instance.queueValue(time, pin.id, h.whole());
            } else {
                const std::vector<uint8_t> bytes = h.payload();
                instance.queueEvent(time, gmpi::kEventPinSet, pin.id, bytes.data(), int32_t(bytes.size()));
            }
            ++gTally.events;
            ++gTally.pinValues;
        }
        buffers.arm(count);
        instance.runBlock(count);
        buffers.check(count);
        ++gTally.blocks;
    }
}

// Every entry of each selection list (the wave editor's Generate and Modify), one past each
// end and the negative values, each after hostile values on the pins the commands read.
void selectionLists(PluginLibrary& library, const ModuleInfo& module, Hostile& h, int rounds) {
    GuiModuleInstance gui;
    createGui(library, module, gui, false);
    // Lengths up to a few thousand samples: at the longest waves (65536) the additive
    // commands take seconds to minutes with a large N or A, which a validation run cannot
    // wait for; the hostile deliveries of hostile-values reach those lengths too.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float lengths[] = {nan, -3.0f, 0.0f, 0.5f, 1.0f, 2.0f, 3.7f, 7.0f, 64.0f, 257.0f, 2048.0f, 4096.0f};
    const PinInfo* length = module.findPin(std::string("Wave Length"));
    const PinInfo* select = module.findPin(std::string("Wave Select"));
    const PinInfo* parameters[] = {module.findPin(std::string("N")), module.findPin(std::string("A"))};
    int lists = 0;
    for (const PinInfo& pin : module.pins) {
        const PinInfo* list = selectionListOf(module, pin);
        const std::vector<uint8_t>* shown = list != nullptr ? gui.pinValue(list->id) : nullptr;
        if (shown == nullptr) continue;
        ++lists;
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
    if (lists == 0) throw CheckSkipped("the module has no selection list");
}

// A GUI module with a skin of any bytes (faces that draw text read their styles from it).
void giveHostileSkin(GuiModuleInstance& gui, Hostile& h) {
    const std::vector<uint8_t> skin = h.payload();
    gui.setStyleSheet(std::make_shared<const std::string>(skin.begin(), skin.end()));
}

void deliverHostileValue(GuiModuleInstance& gui, const ModuleInfo& module, Hostile& h) {
    const std::vector<uint8_t> bytes = h.payload();
    const int32_t size = h.chance(5) ? h.whole() : int32_t(bytes.size());
    gui.deliver(h.pinId(module), bytes.empty() ? nullptr : bytes.data(),
                bytes.empty() ? 0 : std::min(size, int32_t(bytes.size())));
    ++gTally.pinValues;
}

// Values of any bytes and size, to known and unknown pins.
void hostileGuiValues(PluginLibrary& library, const ModuleInfo& module, Hostile& h, int rounds) {
    GuiModuleInstance gui;
    giveHostileSkin(gui, h);
    createGui(library, module, gui, false);
    for (int round = 0; round < rounds; ++round)
        deliverHostileValue(gui, module, h);
}

// Hostile values between pointer events, layouts and paints at hostile places and sizes.
void faceInteraction(PluginLibrary& library, const ModuleInfo& module, Hostile& h, int rounds) {
    GuiModuleInstance gui;
    giveHostileSkin(gui, h);
    createGui(library, module, gui, false);
    for (int round = 0; round < rounds; ++round) {
        deliverHostileValue(gui, module, h);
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

// What a check runs: its code, with the library loaded and the hostile source of its seed.
using CheckCode = void (*)(PluginLibrary& library, const ModuleInfo& module, Hostile& h, int rounds);

struct CheckEntry {
    ValidationCheck check;
    CheckCode audio; // null where the check applies to GUI modules only
    CheckCode gui;   // null where it applies to audio modules only
};

const CheckEntry kChecks[] = {
    {{"factory-interfaces",
      "the factory answers its own interfaces, refuses an unknown one with a null pointer and keeps a "
      "constant count",
      true, true},
     [](PluginLibrary& l, const ModuleInfo&, Hostile&, int) { checkFactoryInterfaces(l); },
     [](PluginLibrary& l, const ModuleInfo&, Hostile&, int) { checkFactoryInterfaces(l); }},
    {{"sdk-text",
      "getSdkInformation at capacities 0 to 256 never writes past the capacity and terminates what it "
      "writes",
      true, true},
     [](PluginLibrary& l, const ModuleInfo&, Hostile&, int) { checkSdkText(l); },
     [](PluginLibrary& l, const ModuleInfo&, Hostile&, int) { checkSdkText(l); }},
    {{"create-unknown-id",
      "the module's identifier with other subtypes, a trailing blank, cut in half, and an empty one are "
      "refused with a null object by every creation operation",
      true, true},
     [](PluginLibrary& l, const ModuleInfo& m, Hostile&, int) { checkUnknownIdentifiers(l, m); },
     [](PluginLibrary& l, const ModuleInfo& m, Hostile&, int) { checkUnknownIdentifiers(l, m); }},
    {{"module-interfaces",
      "a new module (each way the host can be handed over) answers its interfaces as one object whose "
      "counts move by one, and refuses an unknown interface with a null pointer",
      true, true},
     [](PluginLibrary& l, const ModuleInfo& m, Hostile&, int) { checkModuleInterfaces(l, m); },
     [](PluginLibrary& l, const ModuleInfo& m, Hostile&, int) { checkModuleInterfaces(l, m); }},
    {{"hostile-values",
      "values of every type and odd size (NaN, infinite, huge, negative) to known and unknown pins; audio "
      "modules get them as events out of order, past the block and of unknown types, with counts from 0 "
      "and guard zones around the buffers",
      true, true},
     hostileAudioValues,
     hostileGuiValues},
    {{"guard-zones",
      "well-formed blocks of 1 sample to the block size (512 at most) with sorted values and streaming "
      "changes: nothing written before or past a buffer, past the block's count, or into an input",
      true, false},
     guardZones,
     nullptr},
    {{"selection-lists",
      "every entry of each selection list, one past each end and negative indexes, after hostile values on "
      "the pins the commands read",
      false, true},
     nullptr,
     selectionLists},
    {{"face-interaction",
      "hostile values between pointer events, measure, arrange and paints at hostile places and sizes", false,
      true},
     nullptr,
     faceInteraction},
};

const CheckEntry& entryOf(const ValidationCheck& check) {
    for (const CheckEntry& e : kChecks)
        if (std::strcmp(e.check.name, check.name) == 0) return e;
    throw HostError(std::string("no check named ") + check.name);
}

bool applies(const ValidationCheck& check, const ModuleInfo& module) {
    return module.subtype == gmpi::kSubtypeAudio ? check.audio : check.gui;
}

// The exit codes of a check's process besides 0 (passed).
constexpr int kFailed = 3;
constexpr int kLeaked = 4;
constexpr int kSkipped = 5;

std::string describe(const ModuleInfo& module) {
    // Built by appending: GCC 12 at -O3 takes a literal + temporary string for an overlap.
    std::string text = "\"";
    text += toUtf8(module.id);
    text += "\" subtype ";
    text += std::to_string(module.subtype);
    return text;
}

// What a check's process sends back as it ends: its tally, then the message of its failure.
struct Report {
    CheckTally tally;
    std::string message;
    bool complete = false; // the tally arrived
};

Report readReport(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t r = ::read(fd, buffer, sizeof buffer);
        if (r > 0)
            bytes.append(buffer, size_t(r));
        else if (r == 0 || errno != EINTR)
            break;
    }
    Report report;
    if (bytes.size() < sizeof report.tally) return report; // a process that crashed reports nothing
    std::memcpy(&report.tally, bytes.data(), sizeof report.tally);
    report.message = bytes.substr(sizeof report.tally);
    report.complete = true;
    return report;
}

void writeAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t w = ::write(fd, at, size);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        at += w;
        size -= size_t(w);
    }
}

// Runs one check of one module in a process of its own and says how it ended.
CheckResult checkInChild(const std::string& libraryPath, const ModuleInfo& module,
                         const ValidationCheck& check, const ValidationRun& run) {
    std::fflush(nullptr);
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw HostError("cannot start a process to validate " + describe(module));
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw HostError("cannot start a process to validate " + describe(module));
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        int code = 0;
        std::string message;
        gTally = CheckTally{};
        try {
            ::alarm(run.timeoutSeconds); // a module that never answers ends here
            run.runner(libraryPath, module, check, run.seed, run.rounds);
        } catch (const CheckSkipped& e) {
            message = e.what();
            code = kSkipped;
        } catch (const std::exception& e) {
            message = e.what();
            code = kFailed;
        }
        ::alarm(0);
#ifdef PQ_LEAK_CHECK
        // _exit skips the leak check that ends a process normally: run it here, where it can
        // still be told which check of which module leaked.
        if (code == 0 && __lsan_do_recoverable_leak_check() != 0) {
            code = kLeaked;
            message = "leaked memory (the sanitizer's report on standard error names it)";
        }
#endif
        writeAll(pipeFds[1], &gTally, sizeof gTally);
        writeAll(pipeFds[1], message.data(), message.size());
        std::fflush(nullptr);
        ::_exit(code);
    }
    ::close(pipeFds[1]);
    const Report report = readReport(pipeFds[0]);
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    CheckResult result{check.name, CheckKind::passed, {}, report.tally};
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
        result.kind = CheckKind::hung;
        result.message = "no answer within " + std::to_string(run.timeoutSeconds) + " s";
    } else if (WIFSIGNALED(status)) {
        result.kind = CheckKind::crashed;
        result.message = ::strsignal(WTERMSIG(status));
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.kind = CheckKind::passed;
    } else if (WIFEXITED(status) && report.complete &&
               (WEXITSTATUS(status) == kFailed || WEXITSTATUS(status) == kLeaked ||
                WEXITSTATUS(status) == kSkipped)) {
        result.kind = WEXITSTATUS(status) == kFailed   ? CheckKind::failed
                      : WEXITSTATUS(status) == kLeaked ? CheckKind::leaked
                                                       : CheckKind::skipped;
        result.message = report.message;
    } else {
        // The process ended in the middle of the check (the module called exit, or a
        // sanitizer stopped it): as good as a crash.
        result.kind = CheckKind::crashed;
        result.message = "the process ended with exit code " + std::to_string(WEXITSTATUS(status)) +
                         " in the middle of the check";
    }
    if (!report.complete) result.tally = CheckTally{};
    return result;
}

// The catalogued modules the library creates. Finding them makes each module once, so
// outside --in-process that happens in a process of its own too: the validator stays free of
// what a module's making leaks into it (every check's process would inherit it) and outlives
// a library that crashes as it loads or makes a module. When that process does not finish,
// every catalogued module is taken, and its checks tell what happens.
std::vector<const ModuleInfo*> presentModules(const std::string& libraryPath,
                                              const LibraryCatalogue& catalogue, const ValidationRun& run) {
    if (run.inProcess) {
        PluginLibrary library(libraryPath);
        return creatableModules(library, catalogue);
    }
    std::fflush(nullptr);
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw HostError("cannot start a process to load " + libraryPath);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw HostError("cannot start a process to load " + libraryPath);
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        // 'M' and the indexes of the modules made, or 'E' and why the library cannot be loaded.
        std::string answer = "M";
        try {
            ::alarm(run.timeoutSeconds);
            PluginLibrary library(libraryPath);
            for (const ModuleInfo* module : creatableModules(library, catalogue)) {
                const uint32_t index = uint32_t(module - catalogue.modules.data());
                answer.append(reinterpret_cast<const char*>(&index), sizeof index);
            }
        } catch (const std::exception& e) {
            answer = std::string("E") + e.what();
        }
        writeAll(pipeFds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t r = ::read(pipeFds[0], buffer, sizeof buffer);
        if (r > 0)
            answer.append(buffer, size_t(r));
        else if (r == 0 || errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::vector<const ModuleInfo*> present;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty()) {
        for (const ModuleInfo& module : catalogue.modules)
            present.push_back(&module);
        return present;
    }
    if (answer[0] == 'E') throw HostError(answer.substr(1));
    for (size_t at = 1; at + sizeof(uint32_t) <= answer.size(); at += sizeof(uint32_t)) {
        uint32_t index = 0;
        std::memcpy(&index, answer.data() + at, sizeof index);
        if (index < catalogue.modules.size()) present.push_back(&catalogue.modules[index]);
    }
    return present;
}

// Runs one check of one module in this process: a crash or a hang is this process's.
CheckResult checkHere(const std::string& libraryPath, const ModuleInfo& module, const ValidationCheck& check,
                      const ValidationRun& run) {
    const CheckTally before = gTally;
    gTally = CheckTally{};
    CheckResult result{check.name, CheckKind::passed, {}, {}};
    try {
        run.runner(libraryPath, module, check, run.seed, run.rounds);
    } catch (const CheckSkipped& e) {
        result.kind = CheckKind::skipped;
        result.message = e.what();
    } catch (const std::exception& e) {
        result.kind = CheckKind::failed;
        result.message = e.what();
    }
    result.tally = gTally;
    gTally = before;
    gTally += result.tally;
    return result;
}

// The checks `run` asks for, in the order of the list.
std::vector<const ValidationCheck*> chosenChecks(const ValidationRun& run) {
    std::vector<const ValidationCheck*> chosen;
    for (const ValidationCheck& check : validationChecks())
        if (run.checks.empty() ||
            std::find(run.checks.begin(), run.checks.end(), check.name) != run.checks.end())
            chosen.push_back(&check);
    for (const std::string& name : run.checks)
        if (findCheck(name) == nullptr) throw HostError("no check named \"" + name + "\"");
    return chosen;
}

// A word of the shell as it reads it back: within single quotes unless it is plain.
std::string shellWord(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_./=,:+@%", c) != nullptr;
    });
    if (plain) return word;
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += "'";
    return quoted;
}

} // namespace

const char* kindName(CheckKind kind) {
    switch (kind) {
    case CheckKind::passed:
        return "passed";
    case CheckKind::failed:
        return "failed";
    case CheckKind::crashed:
        return "crashed";
    case CheckKind::hung:
        return "hung";
    case CheckKind::leaked:
        return "leaked";
    case CheckKind::skipped:
        return "skipped";
    }
    return "failed";
}

bool isFailure(CheckKind kind) {
    return kind != CheckKind::passed && kind != CheckKind::skipped;
}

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

bool ModuleResult::passed() const {
    return std::none_of(checks.begin(), checks.end(), [](const CheckResult& c) { return isFailure(c.kind); });
}

CheckTally ModuleResult::tally() const {
    CheckTally total;
    for (const CheckResult& c : checks)
        total += c.tally;
    return total;
}

const std::vector<ValidationCheck>& validationChecks() {
    static const std::vector<ValidationCheck> checks = [] {
        std::vector<ValidationCheck> list;
        for (const CheckEntry& e : kChecks)
            list.push_back(e.check);
        return list;
    }();
    return checks;
}

const ValidationCheck* findCheck(const std::string& name) {
    for (const ValidationCheck& check : validationChecks())
        if (name == check.name) return &check;
    return nullptr;
}

CheckTally& processTally() {
    return gTally;
}

void runCheck(const std::string& libraryPath, const ModuleInfo& module, const ValidationCheck& check,
              uint32_t seed, int rounds) {
    const CheckEntry& entry = entryOf(check);
    const CheckCode code = module.subtype == gmpi::kSubtypeAudio ? entry.audio : entry.gui;
    if (code == nullptr) throw CheckSkipped("not for this kind of module");
    PluginLibrary library(libraryPath);
    Hostile hostile(seed);
    code(library, module, hostile, rounds);
}

std::vector<ModuleResult> validateLibrary(const std::string& libraryPath, const ValidationRun& run) {
    const std::vector<const ValidationCheck*> chosen = chosenChecks(run);
    const LibraryCatalogue catalogue = readCatalogue(libraryPath);
    if (catalogue.modules.empty())
        throw HostError(catalogue.noModulesMessage(libraryPath) + ": nothing to validate");
    std::vector<const ModuleInfo*> present = presentModules(libraryPath, catalogue, run);
    if (!run.module.empty()) {
        std::vector<std::string> ids;
        for (const ModuleInfo* m : present)
            ids.push_back(toUtf8(m->id));
        std::erase_if(present, [&](const ModuleInfo* m) { return toUtf8(m->id) != run.module; });
        if (present.empty()) {
            std::string message = libraryPath + ": no module \"" + run.module + "\"";
            if (const std::string near = nearestName(run.module, ids); !near.empty())
                message += " (nearest: \"" + near + "\")";
            throw NoSuchModule(message);
        }
    }
    std::vector<ModuleResult> results;
    if (run.moduleDone) run.moduleDone(0, present.size());
    for (const ModuleInfo* module : present) {
        ModuleResult& result = results.emplace_back();
        result.module = describe(*module);
        result.id = toUtf8(module->id);
        result.subtype = module->subtype;
        for (const ValidationCheck* check : chosen) {
            if (!applies(*check, *module)) {
                result.checks.push_back({check->name,
                                         CheckKind::skipped,
                                         module->subtype == gmpi::kSubtypeAudio ? "for GUI modules only"
                                                                                : "for audio modules only",
                                         {}});
                continue;
            }
            result.checks.push_back(run.inProcess ? checkHere(libraryPath, *module, *check, run)
                                                  : checkInChild(libraryPath, *module, *check, run));
        }
        if (run.moduleDone) run.moduleDone(results.size(), present.size());
    }
    return results;
}

std::string checkTable(const std::vector<ModuleResult>& modules) {
    const auto count = [](uint64_t v) -> std::string {
        if (v == 0) return "-";
        if (v >= 10'000'000) return std::to_string(v / 1'000'000) + "M";
        if (v >= 1'000'000) return std::to_string(v / 1000) + "k";
        return std::to_string(v);
    };
    size_t nameWidth = 6;
    for (const ModuleResult& m : modules)
        nameWidth = std::max(nameWidth, m.module.size());
    std::string table;
    char line[256];
    std::snprintf(line, sizeof line, "%-*s %8s %10s %10s %8s %7s %7s %7s %6s  %s\n", int(nameWidth), "module",
                  "factory", "interfaces", "pin values", "events", "blocks", "layouts", "pointer", "paints",
                  "result");
    table += line;
    for (const ModuleResult& m : modules) {
        const CheckTally t = m.tally();
        std::snprintf(line, sizeof line, "%-*s %8s %10s %10s %8s %7s %7s %7s %6s  %s\n", int(nameWidth),
                      m.module.c_str(), count(t.factory).c_str(), count(t.interfaces).c_str(),
                      count(t.pinValues).c_str(), count(t.events).c_str(), count(t.blocks).c_str(),
                      count(t.layouts).c_str(), count(t.pointer).c_str(), count(t.paints).c_str(),
                      m.passed() ? "passed" : "FAILED");
        table += line;
    }
    return table;
}

int shortestFailingRounds(const std::string& libraryPath, const std::string& module, const std::string& check,
                          const ValidationRun& run) {
    const LibraryCatalogue catalogue = readCatalogue(libraryPath);
    const ModuleInfo* info = nullptr;
    for (const ModuleInfo& m : catalogue.modules)
        if (describe(m) == module) info = &m;
    const ValidationCheck* named = findCheck(check);
    if (info == nullptr || named == nullptr) return 0;
    const auto fails = [&](int rounds) {
        ValidationRun again = run;
        again.rounds = rounds;
        again.inProcess = false;
        return isFailure(checkInChild(libraryPath, *info, *named, again).kind);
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

    if (!fails(run.rounds)) return 0;
    int passing = 0, failing = run.rounds; // fewest rounds known to fail, most known to pass
    while (failing - passing > 1) {
        const int middle = passing + (failing - passing) / 2;
        (fails(middle) ? failing : passing) = middle;
    }
    return failing;
}

std::string reproduceCommand(const std::string& libraryPath, const ModuleResult& module,
                             const std::string& check, uint32_t seed, int rounds) {
    std::string command = "pqhost validate ";
    command += shellWord(libraryPath);
    command += " --module ";
    command += shellWord(module.id);
    command += " --check ";
    command += shellWord(check);
    command += " --seed ";
    command += std::to_string(seed);
    command += " --rounds ";
    command += std::to_string(rounds);
    return command;
}

} // namespace pqhost
