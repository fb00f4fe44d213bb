// Pin value sequences, layouts, pointer events and paints into the GUI modules of one or more
// libraries, each created as a host's editor creates it. Which libraries is chosen at build
// time (PQ_FUZZ_LIBRARIES, comma-separated); the input's first byte picks the module.
//
// PQ_FUZZ_EDITOR narrows the target to the wave editors: the input then reads as a command
// sequence (Wave Length, Wave Select, N, A, Generate and Modify by index, Copy, Paste, waves on
// the wave pins and strokes across the face) instead of values to any pin.
//
// The rest of the input is a list of steps. Values are typed by the pin's datatype most of the
// time (texts, bools, floats with NaN, infinite and huge ones, integers at the int32 ends, waves)
// and raw bytes of any claimed size now and then; pins are mostly the module's own.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/catalogue.h"
#include "host/gui/gui_module_instance.h"
#include "host/module_creation.h"
#include "host/plugin_library.h"

namespace {

struct Target {
    std::shared_ptr<pqhost::PluginLibrary> library;
    const pqhost::ModuleInfo* module;
};

std::vector<Target>* gTargets = nullptr;

float anyFloat(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
        return std::numeric_limits<float>::quiet_NaN();
    case 1:
        return in.ConsumeBool() ? std::numeric_limits<float>::infinity()
                                : -std::numeric_limits<float>::infinity();
    case 2:
        return in.ConsumeBool() ? 3.0e38f : -3.0e38f;
    case 3:
        return float(in.ConsumeIntegralInRange<int32_t>(-70000, 70000));
    default:
        return in.ConsumeFloatingPointInRange<float>(-2.0f, 2.0f);
    }
}

int32_t anyInt(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
        return std::numeric_limits<int32_t>::min();
    case 1:
        return std::numeric_limits<int32_t>::max();
    case 2:
        return in.ConsumeIntegral<int32_t>();
    default:
        return in.ConsumeIntegralInRange<int32_t>(-3, 40);
    }
}

// A value for `pin` as its datatype would carry it, or raw bytes.
std::vector<uint8_t> valueFor(FuzzedDataProvider& in, const pqhost::PinInfo* pin) {
    std::vector<uint8_t> bytes;
    const auto put = [&](const void* p, size_t n) {
        bytes.resize(n);
        if (n != 0) std::memcpy(bytes.data(), p, n);
    };
    const int32_t type = pin != nullptr && in.ConsumeIntegralInRange<int>(0, 7) != 0 ? pin->datatype : -1;
    switch (type) {
    case gmpi::kGuiPinBool: {
        const bool b = in.ConsumeBool();
        put(&b, 1);
        break;
    }
    case gmpi::kGuiPinFloat: {
        const float f = anyFloat(in);
        put(&f, 4);
        break;
    }
    case gmpi::kGuiPinInt: {
        const int32_t i = anyInt(in);
        put(&i, 4);
        break;
    }
    case gmpi::kGuiPinText: {
        // UTF-16 from the input, or a list of numbers and ranges for the value-list readers.
        if (in.ConsumeBool()) {
            bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
        } else {
            std::u16string text;
            for (int k = in.ConsumeIntegralInRange<int>(0, 6); k > 0; --k) {
                for (const char c : std::to_string(anyInt(in)))
                    text += char16_t(c);
                text += in.ConsumeBool() ? u"," : u"-";
            }
            put(text.data(), text.size() * 2);
        }
        break;
    }
    case gmpi::kGuiPinBlob: {
        const size_t samples = in.ConsumeIntegralInRange<size_t>(0, 4100);
        const float a = anyFloat(in), b = anyFloat(in);
        bytes.resize(samples * 4 + in.ConsumeIntegralInRange<size_t>(0, 3));
        for (size_t s = 0; s < samples; ++s) {
            const float f = (s % 11 == 5) ? b : a * float(int(s % 100) - 50) / 50.0f;
            std::memcpy(&bytes[s * 4], &f, 4);
        }
        break;
    }
    default:
        bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 24));
        break;
    }
    return bytes;
}

// A size as a careless host might state it: usually the bytes' own, now and then anything
// up to them (a host never states more bytes than it passes).
int32_t claimedSize(FuzzedDataProvider& in, const std::vector<uint8_t>& bytes) {
    if (in.ConsumeIntegralInRange<int>(0, 9) != 0) return int32_t(bytes.size());
    return in.ConsumeIntegralInRange<int32_t>(-4, int32_t(bytes.size()));
}

gmpi_gui_api::Point anyPoint(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return {anyFloat(in), anyFloat(in)};
    return {in.ConsumeFloatingPointInRange<float>(-20.0f, 600.0f),
            in.ConsumeFloatingPointInRange<float>(-20.0f, 300.0f)};
}

int32_t pointerFlags(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? (in.ConsumeBool() ? gmpi_gui_api::kPointerFlagShift : 0)
                            : in.ConsumeIntegral<int32_t>();
}

void layoutOrPaint(FuzzedDataProvider& in, pqhost::GuiModuleInstance& gui) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        gui.measure({anyFloat(in), anyFloat(in)});
        break;
    case 1:
        gui.arrange({anyFloat(in), anyFloat(in), anyFloat(in), anyFloat(in)});
        break;
    default:
        gui.render(in.ConsumeIntegralInRange<int>(1, 96), in.ConsumeIntegralInRange<int>(1, 64));
        break;
    }
}

void pointer(FuzzedDataProvider& in, pqhost::GuiModuleInstance& gui) {
    const int32_t flags = pointerFlags(in);
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        gui.pointerDown(flags, anyPoint(in));
        break;
    case 1:
        gui.pointerMove(flags, anyPoint(in));
        break;
    default:
        gui.pointerUp(flags, anyPoint(in));
        break;
    }
}

// Values to any pin, layouts, paints and pointer events, in any order.
void anySteps(FuzzedDataProvider& in, pqhost::GuiModuleInstance& gui, const pqhost::ModuleInfo& module) {
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1:
        case 2: {
            const pqhost::PinInfo* pin = nullptr;
            int32_t pinId = 0;
            if (!module.pins.empty() && in.ConsumeIntegralInRange<int>(0, 9) != 0) {
                pin = &module.pins[in.ConsumeIntegralInRange<size_t>(0, module.pins.size() - 1)];
                pinId = pin->id;
            } else {
                pinId = anyInt(in);
            }
            const std::vector<uint8_t> bytes = valueFor(in, pin);
            gui.deliver(pinId, bytes.empty() ? nullptr : bytes.data(), claimedSize(in, bytes));
            break;
        }
        case 3:
            layoutOrPaint(in, gui);
            break;
        default:
            pointer(in, gui);
            break;
        }
    }
}

// The editor's commands: lengths and selections first, then the entries of its lists with N
// and A, the clipboard, waves on its wave pins, and strokes across its face.
void editorSteps(FuzzedDataProvider& in, pqhost::GuiModuleInstance& gui, const pqhost::ModuleInfo& module) {
    const auto pinNamed = [&](const char* name) { return module.findPin(std::string(name)); };
    const pqhost::PinInfo* length = pinNamed("Wave Length");
    const pqhost::PinInfo* select = pinNamed("Wave Select");
    const pqhost::PinInfo* n = pinNamed("N");
    const pqhost::PinInfo* a = pinNamed("A");
    std::vector<const pqhost::PinInfo*> commands, waves;
    for (const pqhost::PinInfo& pin : module.pins) {
        if (pin.datatype == gmpi::kGuiPinBlob) waves.push_back(&pin);
        if (pin.name == "Generate" || pin.name == "Modify" || pin.name == "Copy" || pin.name == "Paste")
            commands.push_back(&pin);
    }
    // Lengths stay short most of the time: the additive commands take seconds on the longest
    // waves, which would slow the search without reaching new code.
    const float lengths[] = {std::numeric_limits<float>::quiet_NaN(),
                             -3.0f,
                             0.0f,
                             1.0f,
                             2.0f,
                             3.5f,
                             16.0f,
                             100.0f,
                             257.0f,
                             600.0f,
                             2048.0f};
    gui.arrange({0.0f, 0.0f, 256.0f, 128.0f});
    for (int step = 0; step < 48 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
            if (length) gui.deliverFloat(length->id, lengths[in.ConsumeIntegralInRange<size_t>(0, 10)]);
            break;
        case 1:
            if (select)
                gui.deliverInt(select->id,
                               in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(0, 3) : anyInt(in));
            break;
        case 2:
            if (n)
                gui.deliverFloat(n->id, in.ConsumeBool() ? in.ConsumeFloatingPointInRange<float>(-2.0f, 64.0f)
                                                         : anyFloat(in));
            if (a)
                gui.deliverFloat(a->id, in.ConsumeBool() ? in.ConsumeFloatingPointInRange<float>(-1.0f, 2.0f)
                                                         : anyFloat(in));
            break;
        case 3:
        case 4:
        case 5:
            if (!commands.empty()) {
                const pqhost::PinInfo* pin =
                    commands[in.ConsumeIntegralInRange<size_t>(0, commands.size() - 1)];
                if (pin->datatype == gmpi::kGuiPinBool)
                    gui.deliverBool(pin->id, in.ConsumeBool());
                else
                    gui.deliverInt(pin->id, in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2, 80)
                                                             : anyInt(in));
            }
            break;
        case 6:
            if (!waves.empty()) {
                const pqhost::PinInfo* pin = waves[in.ConsumeIntegralInRange<size_t>(0, waves.size() - 1)];
                const std::vector<uint8_t> bytes = valueFor(in, pin);
                gui.deliver(pin->id, bytes.empty() ? nullptr : bytes.data(), claimedSize(in, bytes));
            }
            break;
        case 7: { // a stroke: press, a few moves, release
            const int32_t flags = pointerFlags(in);
            gui.pointerDown(flags, anyPoint(in));
            for (int k = in.ConsumeIntegralInRange<int>(0, 6); k > 0; --k)
                gui.pointerMove(flags, anyPoint(in));
            gui.pointerUp(pointerFlags(in), anyPoint(in));
            break;
        }
        case 8:
            layoutOrPaint(in, gui);
            break;
        default:
            pointer(in, gui);
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gTargets = new std::vector<Target>;
    std::stringstream names(PQ_FUZZ_LIBRARIES);
    std::string name;
    // Kept for the whole run: the modules' pins point into them.
    static std::vector<std::unique_ptr<pqhost::LibraryCatalogue>> catalogues;
    while (std::getline(names, name, ',')) {
        const std::string path = std::string(PQ_PLUGIN_DIR) + "/" + name + ".so";
        auto library = std::make_shared<pqhost::PluginLibrary>(path);
        catalogues.push_back(std::make_unique<pqhost::LibraryCatalogue>(pqhost::readCatalogue(path)));
        for (const pqhost::ModuleInfo& module : catalogues.back()->modules) {
            if (module.subtype == gmpi::kSubtypeAudio) continue;
            if (PQ_FUZZ_EDITOR && module.findPin(std::string("Wave Length")) == nullptr) continue;
            gTargets->push_back({library, &module});
        }
    }
    if (gTargets->empty()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const Target& target = (*gTargets)[in.ConsumeIntegralInRange<size_t>(0, gTargets->size() - 1)];
    pqhost::GuiModuleInstance gui;
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
        // A skin of any bytes: faces that draw text read their styles from it.
        const std::string skin = in.ConsumeRandomLengthString(256);
        gui.setStyleSheet(std::make_shared<const std::string>(skin));
    }
    const pqhost::CreatedModule made =
        pqhost::createModule(*target.library, target.module->id, target.module->subtype, gui.hostObject());
    if (made.result != gmpi::kMpOk || !gui.attach(made.object, target.module->subtype)) std::abort();
    if (PQ_FUZZ_EDITOR)
        editorSteps(in, gui, *target.module);
    else
        anySteps(in, gui, *target.module);
    return 0;
}
