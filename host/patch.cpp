// The patch reader: the top level, modules and their values, connections, events, outputs,
// pointer events and faces, each checked against what the libraries describe. The pieces it
// stands on: host/bounded_file.h (reading files), host/patch_json.h (parsing, checks with
// places, suggestions), host/patch_waves.h (wave values and files) and host/wave_warnings.h.
#include "host/patch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "host/bounded_file.h"
#include "host/host_error.h"
#include "host/patch_json.h"
#include "host/patch_waves.h"
#include "host/plugin_search.h"
#include "host/wave_warnings.h"

namespace pqhost {
namespace {

using nlohmann::json;

// Bound on the WAV's data bytes (samples × channels × 4), 4096 below the largest 32-bit size;
// readRoot checks it.
constexpr uint64_t kWavDataLimit = 0xFFFFFFFFull - 4096;
// 2^27 = 134,217,728 pixels over all the faces of one patch. Two faces of 8192 × 8192 (2^26 pixels
// each) reach the limit exactly and still pass; a third face fails.
constexpr int64_t kFacePixelLimit = int64_t(1) << 27;
// 16 MiB, the largest style sheet that readSkin reads.
constexpr uintmax_t kStyleSheetLimit = uintmax_t(16) << 20;
// 2^20 = 1,048,576. Events and selections share this limit: addEvent and addSelection both count
// the two lists together.
constexpr size_t kEventLimit = size_t(1) << 20;

// Audio to audio and control to control of one type; GUI values also reach audio-module
// inputs, numbers and bools as numbers, blobs as blobs. Audio modules do not feed GUI pins.
bool connectable(int32_t fromSubtype, int32_t from, int32_t toSubtype, int32_t to) {
    // Any subtype other than audio counts as GUI. Traced through the checks: audio float to audio
    // float passes, GUI int to audio int passes, GUI float to audio int fails, GUI text reaches no
    // audio pin, and GUI to GUI needs the same datatype.
    const bool fromGui = fromSubtype != gmpi::kSubtypeAudio, toGui = toSubtype != gmpi::kSubtypeAudio;
    if (!fromGui) return !toGui && from == to;
    if (toGui) return from == to;
    const bool number = from == gmpi::kGuiPinBool || from == gmpi::kGuiPinFloat || from == gmpi::kGuiPinInt;
    if (to == gmpi::kDatatypeAudio || to == gmpi::kDatatypeFloat) return number;
    if (to == gmpi::kDatatypeInt) return from == gmpi::kGuiPinBool || from == gmpi::kGuiPinInt;
    return to == gmpi::kDatatypeBlob && from == gmpi::kGuiPinBlob;
}

// Turns one patch file into a Patch, using JsonChecks's fail, member, knownKeys, number and shown;
// each check ends the reading through fail with the place it was given. read() serves once per
// Reader, since it moves patch_ out. readRoot reads the top level in a fixed order because later
// parts depend on earlier ones: sampleRate and length come before any time is turned into a
// sample, and modules come before every list that names a module.
class Reader : private JsonChecks {
public:
    Reader(std::filesystem::path file, std::filesystem::path pluginDir)
        : JsonChecks(std::move(file)), pluginDir_(std::move(pluginDir)) {}

    Patch read();

private:
    Patch readRoot(const json& root);
    void readEvents();
    // True for the parse events that finish a value: the end of an object, the end of an array, or
    // a scalar. A parse callback that returns false at such an event drops that value from the
    // result.
    static bool isEnd(json::parse_event_t event) {
        return event == json::parse_event_t::object_end || event == json::parse_event_t::array_end ||
               event == json::parse_event_t::value;
    }
    int eventLists_ = 0; // how many times the top level has the key "events"

private:
    PinRef pinRef(const json& value, const std::string& place) const;
    std::vector<uint8_t> valueBytes(const PinInfo& pin, int32_t subtype, const json& value,
                                    const std::string& place) const;
    bool beyondEnd(double seconds) const;
    int64_t sampleAt(double seconds, const std::string& place) const;
    void readModule(const json& entry, const std::string& place);
    const LibraryCatalogue& catalogueOf(const std::filesystem::path& library, const std::string& place);
    void readConnection(const json& entry, const std::string& place);
    void readEvent(const json& entry, const std::string& place);
    void addEvent(PatchEvent event, const std::string& place);
    // A selection list's entry given by its text: kept for the runner (true), or not such a
    // value (false). `sample` -1 means an initial value.
    bool addSelection(const PatchModule& module, size_t index, const PinInfo& pin, const json& value,
                      int64_t sample, const std::string& place);
    size_t guiModule(const json& entry, const std::string& place) const;
    void readPointer(const json& entry, const std::string& place);
    void readFace(const json& entry, const std::string& place);
    void readSkin(const json& skin);
    void readOutput(const json& entry, const std::string& place);
    // Reads each entry of the optional list `key` of the top level with `read`.
    using Entry = void (Reader::*)(const json& entry, const std::string& place);
    void readList(const json& root, const char* key, Entry read, const char* expected = "expected a list");

    std::filesystem::path pluginDir_;
    Patch patch_;
    mutable std::vector<std::filesystem::path> wavesRead_; // read while values are turned to bytes
    // Maps a module's name to its index in patch_.modules. A name enters only after its module has
    // passed every check.
    std::map<std::string, size_t> byName_;
    std::map<std::string, std::shared_ptr<const LibraryCatalogue>> catalogues_; // by canonical path
    // Running total of width × height over the faces read so far, checked against kFacePixelLimit.
    int64_t facePixels_ = 0;
};

// A time lies within the patch when it comes before the patch's last sample ends; it lands on
// the nearest sample, and a time in the last half sample on the last sample (rounding it up
// would place it one past the end).
bool Reader::beyondEnd(double seconds) const {
    // Example at 48000 Hz with a length of 48000 samples: 0.99999 s gives 47999.52, which is not
    // beyond the end; 1.0 s gives 48000, which is. A zero-length patch still accepts time 0.
    const double at = seconds * patch_.sampleRate;
    return at >= double(patch_.lengthSamples) && !(patch_.lengthSamples == 0 && at == 0);
}

int64_t Reader::sampleAt(double seconds, const std::string& place) const {
    if (!std::isfinite(seconds) || seconds < 0) fail(place, "time must be zero or more seconds");
    if (beyondEnd(seconds))
        fail(place, "time " + std::to_string(seconds) + " s lies beyond the patch's length");
    // Rounds to the nearest sample, then clamps. 47999.52 + 0.5 floors to 48000, which the min
    // brings back to 47999. With no samples, the max keeps the cap at 0.
    const double sample = std::floor(seconds * patch_.sampleRate + 0.5);
    return std::min(static_cast<int64_t>(sample), std::max<int64_t>(patch_.lengthSamples - 1, 0));
}

// "module "x" has no pin "y"", with the nearest pin name when one is close.
std::string noSuchPin(const PatchModule& module, const std::string& pinName) {
    std::vector<std::string> names;
    for (const PinInfo& pin : module.info->pins)
        names.push_back(pin.name);
    const std::string near = nearestName(pinName, names);
    return "module " + shown(module.name) + " has no pin " + shown(pinName) +
           (near.empty() ? "" : "; did you mean \"" + near + "\"?");
}

PinRef Reader::pinRef(const json& value, const std::string& place) const {
    if (!value.is_string()) fail(place, "expected \"module.pin\"");
    const std::string text = value.get<std::string>();
    // The split is at the first dot. Module names cannot hold a dot, so "osc.a.b" names pin "a.b"
    // of module "osc".
    const auto dot = text.find('.');
    if (dot == std::string::npos) fail(place, "expected \"module.pin\", found " + shown(text));
    const std::string moduleName = text.substr(0, dot);
    const std::string pinName = text.substr(dot + 1);
    const auto it = byName_.find(moduleName);
    if (it == byName_.end()) fail(place, "unknown module " + shown(moduleName));
    const PatchModule& module = patch_.modules[it->second];
    const PinInfo* pin = module.info->findPin(pinName);
    if (pin == nullptr) fail(place, noSuchPin(module, pinName));
    // The module is returned as its index, and the pin as a pointer into that module's catalogue,
    // which patch_.catalogues keeps alive.
    return {it->second, pin};
}

std::vector<uint8_t> Reader::valueBytes(const PinInfo& pin, int32_t subtype, const json& value,
                                        const std::string& place) const {
    auto bytesOf = [](const auto& v) {
        std::vector<uint8_t> bytes(sizeof(v));
        std::memcpy(bytes.data(), &v, sizeof(v));
        return bytes;
    };
    // The datatype is read in the numbering of its side: audio-module datatypes for the audio
    // subtype, GUI pin types for any other subtype.
    const bool audioSide = subtype == gmpi::kSubtypeAudio;
    const int32_t type = pin.datatype;
    if ((audioSide && (type == gmpi::kDatatypeAudio || type == gmpi::kDatatypeFloat)) ||
        (!audioSide && type == gmpi::kGuiPinFloat)) {
        // Audio, float and GUI float pins take one 32-bit float, which is 4 bytes.
        return bytesOf(singleFloat(value, place));
    }
    if ((audioSide && type == gmpi::kDatatypeInt) || (!audioSide && type == gmpi::kGuiPinInt)) {
        // A text given to an int pin that has fixed entries picks that entry's value; a text that
        // matches no entry fails with the nearest entry texts.
        if (value.is_string() && !pin.entries.empty()) {
            // A list pin's fixed entry, by its text.
            const std::optional<int32_t> chosen = fixedEntryValue(pin, value.get<std::string>());
            if (!chosen) {
                std::vector<std::string> entries;
                for (const auto& entry : pin.entries)
                    entries.push_back(entry.first);
                fail(place, "pin \"" + pin.name + "\" has no entry " + shown(value) +
                                nearestEntriesText(value.get<std::string>(), entries));
            }
            return bytesOf(*chosen);
        }
        // The number must be whole and fit in an int32: 3 and -3 pass, while 3.5 and 2147483648
        // fail.
        const double v = number(value, place);
        if (v != std::floor(v) || v < std::numeric_limits<int32_t>::min() ||
            v > std::numeric_limits<int32_t>::max())
            fail(place, "pin \"" + pin.name + "\" takes a 32-bit integer, found " + shown(value));
        return bytesOf(static_cast<int32_t>(v));
    }
    if (!audioSide && type == gmpi::kGuiPinBool) {
        if (!value.is_boolean())
            fail(place, "pin \"" + pin.name + "\" takes true or false, found " + shown(value));
        // One byte: 1 for true, 0 for false.
        return {static_cast<uint8_t>(value.get<bool>() ? 1 : 0)};
    }
    if (!audioSide && type == gmpi::kGuiPinText) {
        if (!value.is_string()) fail(place, "pin \"" + pin.name + "\" takes a text, found " + shown(value));
        // UTF-16 code units at two bytes each, with no terminator: "hé" gives 4 bytes, and an
        // empty text gives none.
        const std::u16string text = toUtf16(value.get<std::string>());
        std::vector<uint8_t> bytes(text.size() * 2);
        if (!text.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
        return bytes;
    }
    if ((audioSide && type == gmpi::kDatatypeBlob) || (!audioSide && type == gmpi::kGuiPinBlob)) {
        // Blobs are wave values. The files they read go into wavesRead_, which is mutable for this
        // const method, and readRoot later adds them to patch_.filesRead.
        return waveValueBytes(*this, pin.name, value, place, file_.parent_path(), wavesRead_);
    }
    // Any other datatype, on either side, takes no value from a patch.
    fail(place, "pin \"" + pin.name + "\" cannot be given a value");
}

void Reader::readModule(const json& entry, const std::string& place) {
    PatchModule module;
    // Checks run in this order: keys, name, library, id, subtype, library lookup, the module in
    // the catalogue, then values and window. The module enters byName_ and patch_.modules only at
    // the end, so a module that fails leaves neither behind.
    knownKeys(entry, {"name", "library", "id", "subtype", "values", "window"}, place);
    const json& name = member(entry, "name", place);
    const json& library = member(entry, "library", place);
    const json& id = member(entry, "id", place);
    if (!name.is_string() || name.get<std::string>().empty()) fail(place, "\"name\" must be a text");
    if (!library.is_string() || library.get<std::string>().empty()) fail(place, "\"library\" must be a text");
    if (!id.is_string()) fail(place, "\"id\" must be a text");
    module.name = name.get<std::string>();
    if (module.name.find('.') != std::string::npos) fail(place, "a module name may not contain '.'");
    if (byName_.count(module.name)) fail(place, "a second module named " + shown(module.name));
    module.library = library.get<std::string>();
    module.id = toUtf16(id.get<std::string>());
    if (entry.contains("subtype")) {
        const double subtype = number(entry["subtype"], place + ": subtype");
        // The subtype is compared as a double, so 1.0 passes as 1 and 1.5 fails.
        if (subtype != gmpi::kSubtypeAudio && subtype != gmpi::kSubtypeGuiLegacy &&
            subtype != gmpi::kSubtypeGuiGraphics)
            fail(place + ": subtype", "must be 0 (audio), 1 or 2 (GUI), not " + shown(entry["subtype"]));
        module.subtype = static_cast<int32_t>(subtype);
    }
    const PluginLookup lookup =
        findPluginLibrary(module.library, pluginSearchPlaces(file_.parent_path(), pluginDir_));
    if (!lookup.found) fail(place, "library " + shown(module.library) + " " + lookedFor(lookup));
    const std::filesystem::path path = *lookup.found;
    module.libraryPath = path;
    patch_.filesRead.push_back(path);
    const LibraryCatalogue& catalogue = catalogueOf(path, place);
    module.info = catalogue.findModule(module.id, module.subtype);
    if (module.info == nullptr)
        fail(place, catalogue.unknownModuleMessage(module.id, module.subtype, module.library));

    if (entry.contains("values")) {
        const json& values = entry["values"];
        if (!values.is_object()) fail(place, "\"values\" must be an object of pin names");
        // nlohmann::json keeps objects sorted by key, so values are added in pin-name order rather
        // than file order, and a repeated pin name keeps its last value.
        for (const auto& [pinName, value] : values.items()) {
            const std::string where = place + ": value of " + shown(pinName);
            const PinInfo* pin = module.info->findPin(pinName);
            if (pin == nullptr) fail(where, noSuchPin(module, pinName));
            // GUI pins are written by host and module alike; audio outputs only by the module.
            if (pin->direction != gmpi::kDirectionIn && module.subtype == gmpi::kSubtypeAudio)
                fail(where, "an output takes no value");
            // patch_.modules.size() is the index this module gets at the push below. A
            // selection-list entry is kept as a selection with sample -1 and gets no bytes here.
            if (addSelection(module, patch_.modules.size(), *pin, value, -1, where)) continue;
            module.values.emplace_back(pin->id, valueBytes(*pin, module.subtype, value, where));
        }
    }
    if (entry.contains("window")) {
        const json& window = entry["window"];
        const std::string where = place + ": window";
        if (!window.is_object()) fail(where, "expected an object with x and y");
        knownKeys(window, {"x", "y", "width", "height"}, where);
        // whole() demands an integer within [low, high]: x and y from 0 to 16384, width and height
        // from 1 to 8192.
        const auto whole = [&](const char* key, double low, double high) {
            const double v = number(member(window, key, where), where + ": " + key);
            if (v != std::floor(v) || v < low || v > high)
                fail(where + ": " + key, "expected a whole number from " + std::to_string(int(low)) + " to " +
                                             std::to_string(int(high)));
            return int32_t(v);
        };
        module.windowX = whole("x", 0, 16384);
        module.windowY = whole("y", 0, 16384);
        if (window.contains("width")) module.windowWidth = whole("width", 1, 8192);
        if (window.contains("height")) module.windowHeight = whole("height", 1, 8192);
    }
    byName_[module.name] = patch_.modules.size();
    patch_.modules.push_back(std::move(module));
}

void Reader::readConnection(const json& entry, const std::string& place) {
    knownKeys(entry, {"from", "to"}, place);
    // Both ends must name modules that were already read, which is why "connections" is read after
    // "modules".
    PatchConnection connection{pinRef(member(entry, "from", place), place + ": from"),
                               pinRef(member(entry, "to", place), place + ": to")};
    const PatchModule& from = patch_.modules[connection.from.module];
    const PatchModule& to = patch_.modules[connection.to.module];
    // Only audio modules must feed from an output; a GUI pin may be a source whatever its
    // direction.
    if (connection.from.pin->direction != gmpi::kDirectionOut && from.subtype == gmpi::kSubtypeAudio)
        fail(place, "\"from\" must name an output");
    if (connection.to.pin->direction != gmpi::kDirectionIn) fail(place, "\"to\" must name an input");
    // Only an audio module's audio input is limited to one source; every other input may take
    // several connections.
    const bool toAudio =
        to.subtype == gmpi::kSubtypeAudio && connection.to.pin->datatype == gmpi::kDatatypeAudio;
    if (!connectable(from.subtype, connection.from.pin->datatype, to.subtype, connection.to.pin->datatype))
        fail(place, std::string("cannot connect ") +
                        datatypeName(connection.from.pin->datatype, from.subtype) + " output \"" +
                        connection.from.pin->name + "\" to " +
                        datatypeName(connection.to.pin->datatype, to.subtype) + " input \"" +
                        connection.to.pin->name + "\"");
    if (connection.from.module == connection.to.module) fail(place, "a module cannot feed itself");
    for (const PatchConnection& c : patch_.connections)
        if (c.to.module == connection.to.module && c.to.pin == connection.to.pin && toAudio)
            fail(place, "audio input \"" + connection.to.pin->name + "\" already has a source");
    patch_.connections.push_back(connection);
}

void Reader::readEvent(const json& entry, const std::string& place) {
    // An entry with "gate" is a pulse pattern and takes only "pin" and "gate"; any other entry is
    // one timed value.
    knownKeys(entry,
              entry.contains("gate") ? std::initializer_list<const char*>{"pin", "gate"}
                                     : std::initializer_list<const char*>{"pin", "time", "value"},
              place);
    const PinRef pin = pinRef(member(entry, "pin", place), place + ": pin");
    const PatchModule& module = patch_.modules[pin.module];
    if (pin.pin->direction != gmpi::kDirectionIn) fail(place, "events go to inputs");
    if (entry.contains("gate")) {
        const json& gate = entry["gate"];
        knownKeys(gate, {"start", "high", "low", "repeat", "level"}, place + ": gate");
        const double start = number(member(gate, "start", place + ": gate"), place + ": gate start");
        const double high = number(member(gate, "high", place + ": gate"), place + ": gate high");
        const double low = gate.contains("low") ? number(gate["low"], place + ": gate low") : 0.0;
        // low defaults to 0, repeat to 1 and level to 1.
        const double repeat = gate.contains("repeat") ? number(gate["repeat"], place + ": gate repeat") : 1.0;
        const double level = gate.contains("level") ? number(gate["level"], place + ": gate level") : 1.0;
        if (high <= 0 || low < 0 || repeat < 1 || repeat > 1e6 || repeat != std::floor(repeat))
            fail(place, "a gate needs high > 0, low >= 0 and a whole repeat count from 1 to 1000000");
        // The high and low values are built once, through valueBytes, from the numbers level and
        // 0, so the pin must be one that takes numbers.
        const std::vector<uint8_t> bytes[2] = {valueBytes(*pin.pin, module.subtype, level, place),
                                               valueBytes(*pin.pin, module.subtype, 0.0, place)};
        for (int64_t k = 0; k < static_cast<int64_t>(repeat); ++k) {
            // Period k starts at start + k × (high + low) and falls high seconds later. For
            // example, start 0.5, high 0.1, low 0.2 and repeat 3 give edges at 0.5/0.6, 0.8/0.9
            // and 1.1/1.2; in a 1 s patch the loop stops at 1.1 and keeps two pulses. A rising
            // edge whose falling edge lies past the end leaves the pin high.
            const double on = start + double(k) * (high + low);
            const double times[2] = {on, on + high};
            for (int edge = 0; edge < 2; ++edge) {
                if (beyondEnd(times[edge])) return; // the rest of the pattern lies past the end
                addEvent({sampleAt(times[edge], place), pin, bytes[edge]}, place);
            }
        }
        return;
    }
    // A text value for a GUI pin that has a selection list becomes a selection at this time; every
    // other value becomes an event of bytes.
    const double time = number(member(entry, "time", place), place + ": time");
    if (addSelection(module, pin.module, *pin.pin, member(entry, "value", place),
                     sampleAt(time, place + ": time"), place))
        return;
    addEvent({sampleAt(time, place + ": time"), pin,
              valueBytes(*pin.pin, module.subtype, member(entry, "value", place), place)},
             place);
}

void Reader::addEvent(PatchEvent event, const std::string& place) {
    // Events and selections share kEventLimit. A gate with repeat 1000000 adds two events per
    // pulse, so on its own it reaches the limit after 524288 pulses.
    if (patch_.events.size() + patch_.selections.size() >= kEventLimit)
        fail(place, "a patch holds at most " + std::to_string(kEventLimit) + " events");
    patch_.events.push_back(std::move(event));
}

bool Reader::addSelection(const PatchModule& module, size_t index, const PinInfo& pin, const json& value,
                          int64_t sample, const std::string& place) {
    // Only a GUI module, a text value, and a pin for which selectionListOf finds a list qualify;
    // otherwise the caller turns the value into bytes itself.
    if (module.subtype == gmpi::kSubtypeAudio || !value.is_string()) return false;
    const PinInfo* list = selectionListOf(*module.info, pin);
    if (list == nullptr) return false;
    const std::string entry = value.get<std::string>();
    // A text made only of spaces and dashes is refused, the empty text included: "", "-" and " - "
    // all fail.
    if (entry.find_first_not_of(" -") == std::string::npos)
        fail(place, "pin \"" + pin.name + "\" takes an entry of \"" + list->name + "\", not " + shown(entry));
    if (patch_.events.size() + patch_.selections.size() >= kEventLimit)
        fail(place, "a patch holds at most " + std::to_string(kEventLimit) + " events");
    // An initial value (sample -1) is stored at sample 0 and marked by the last field; the place
    // is stored with it.
    patch_.selections.push_back({std::max<int64_t>(sample, 0), index, &pin, list, entry, place, sample < 0});
    return true;
}

// Resolves "module" for pointer and face entries. Audio modules are refused: only the GUI subtypes
// have a face.
size_t Reader::guiModule(const json& entry, const std::string& place) const {
    const json& name = member(entry, "module", place);
    if (!name.is_string()) fail(place, "\"module\" must be a module name");
    const auto it = byName_.find(name.get<std::string>());
    if (it == byName_.end()) fail(place, "unknown module " + shown(name));
    if (patch_.modules[it->second].subtype == gmpi::kSubtypeAudio)
        fail(place, "module " + shown(name) + " has no face");
    return it->second;
}

void Reader::readOutput(const json& entry, const std::string& place) {
    // Each output entry is a plain "module.pin" text, not an object. The same pin listed twice
    // becomes two channels.
    const PinRef ref = pinRef(entry, place);
    const PatchModule& module = patch_.modules[ref.module];
    if (module.subtype != gmpi::kSubtypeAudio || ref.pin->datatype != gmpi::kDatatypeAudio ||
        ref.pin->direction != gmpi::kDirectionOut)
        fail(place, "only audio outputs can be rendered");
    patch_.outputs.push_back(ref);
}

void Reader::readList(const json& root, const char* key, Entry read, const char* expected) {
    // A missing list is no error. A list that is present must be an array, and each entry is read
    // with the place "key[i]". json errors thrown while an entry is read become fail at that
    // place.
    if (!root.contains(key)) return;
    const json& list = root[key];
    if (!list.is_array()) fail(key, expected);
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string place = std::string(key) + "[" + std::to_string(i) + "]";
        try {
            (this->*read)(list[i], place);
        } catch (const json::exception& e) {
            fail(place, jsonReason(e));
        }
    }
}

void Reader::readPointer(const json& entry, const std::string& place) {
    // PatchPointer{} starts with flags 0; only "shift": true adds kPointerFlagShift.
    PatchPointer pointer{};
    knownKeys(entry, {"time", "module", "action", "x", "y", "shift"}, place);
    pointer.module = guiModule(entry, place);
    pointer.sample = sampleAt(number(member(entry, "time", place), place + ": time"), place + ": time");
    const json& action = member(entry, "action", place);
    const std::string text = action.is_string() ? action.get<std::string>() : "";
    if (text == "down")
        pointer.action = PatchPointer::Action::Down;
    else if (text == "move")
        pointer.action = PatchPointer::Action::Move;
    else if (text == "up")
        pointer.action = PatchPointer::Action::Up;
    else
        fail(place, "\"action\" must be \"down\", \"move\" or \"up\"");
    pointer.x = singleFloat(member(entry, "x", place), place + ": x");
    pointer.y = singleFloat(member(entry, "y", place), place + ": y");
    if (entry.contains("shift")) {
        if (!entry["shift"].is_boolean()) fail(place, "\"shift\" must be true or false");
        if (entry["shift"].get<bool>()) pointer.flags |= gmpi::kPointerFlagShift;
    }
    patch_.pointer.push_back(pointer);
}

void Reader::readFace(const json& entry, const std::string& place) {
    PatchFace face{};
    knownKeys(entry, {"module", "width", "height", "file", "time"}, place);
    face.module = guiModule(entry, place);
    const double width = number(member(entry, "width", place), place + ": width");
    const double height = number(member(entry, "height", place), place + ": height");
    // Width and height must each be a whole number from 1 to 8192, so 100.5 and 0 both fail.
    if (width < 1 || height < 1 || width > 8192 || height > 8192 || width != std::floor(width) ||
        height != std::floor(height))
        fail(place, "a face is a whole number of 1 to 8192 pixels on each side");
    face.width = static_cast<int32_t>(width);
    face.height = static_cast<int32_t>(height);
    // Faces are kept until the render ends.
    facePixels_ += int64_t(face.width) * face.height;
    if (facePixels_ > kFacePixelLimit)
        fail(place, "the faces hold more than " + std::to_string(kFacePixelLimit) + " pixels together");
    const json& file = member(entry, "file", place);
    if (!file.is_string() || file.get<std::string>().empty()) fail(place, "\"file\" must name a PNG file");
    face.file = file.get<std::string>();
    face.place = place;
    // The name must be relative and hold no ".." part; faceFileProblem gives the reason.
    if (const std::string problem = faceFileProblem(face.file); !problem.empty())
        fail(place + ": file", shown(face.file) + " is " + problem);
    // A face without "time" is painted at lengthSamples, past every sample sampleAt can give, so
    // it sorts after every timed face.
    face.sample = entry.contains("time") ? sampleAt(number(entry["time"], place + ": time"), place + ": time")
                                         : patch_.lengthSamples;
    patch_.faces.push_back(face);
}

// Each library's descriptions are read from its file once per patch.
const LibraryCatalogue& Reader::catalogueOf(const std::filesystem::path& library, const std::string& place) {
    // The cache key is the weakly canonical path, so two spellings of one file share a catalogue.
    // A HostError while reading becomes fail at this module's place, and so does a library that
    // describes no modules. Each catalogue is also pushed to patch_.catalogues, which keeps the
    // Patch's ModuleInfo and PinInfo pointers valid after the Reader is gone.
    std::error_code error;
    const std::string key = std::filesystem::weakly_canonical(library, error).string();
    auto it = catalogues_.find(key);
    if (it == catalogues_.end()) {
        std::shared_ptr<const LibraryCatalogue> catalogue;
        try {
            catalogue = std::make_shared<const LibraryCatalogue>(readCatalogue(library.string()));
        } catch (const HostError& e) {
            fail(place, e.what());
        }
        if (catalogue->modules.empty()) fail(place, catalogue->noModulesMessage(library.string()));
        patch_.catalogues.push_back(catalogue);
        it = catalogues_.emplace(key, std::move(catalogue)).first;
    }
    return *it->second;
}

void Reader::readSkin(const json& skin) {
    if (!skin.is_string() || skin.get<std::string>().empty())
        fail("skin", "expected a style sheet file name");
    std::filesystem::path path = skin.get<std::string>();
    // A relative skin path is taken from the patch file's folder, not from the working directory.
    if (path.is_relative()) path = file_.parent_path() / path;
    std::string text;
    try {
        // Reads at most kStyleSheetLimit bytes; a read error is reported at the place "skin".
        text = readBounded(path, "cannot read style sheet " + path.string(), kStyleSheetLimit);
    } catch (const HostError& e) {
        fail("skin", e.what());
    }
    patch_.styleSheet = std::move(text);
    patch_.filesRead.push_back(path);
}

// The events of a large patch would take many times the file's size as parsed JSON: the
// first parse keeps everything but the events' entries, and the events are read one by one
// from a second parse that keeps none of them (see readEvents).
Patch Reader::read() {
    // nlohmann::json reports the keys of the root object at depth 1 and the entries of its lists
    // at depth 2. The callback tracks the current top-level key and drops each finished entry
    // inside a list named "events", so root holds "events" as an empty array. eventLists_ counts
    // the "events" keys for readEvents.
    patch_.source = readBounded(file_, file_.string() + ": cannot read the patch file", kFileSizeLimit);
    // The last list of events counts, as the last of duplicate keys does (see readEvents).
    bool inEvents = false;
    const json root =
        parsePatchText(patch_.source, file_, [&](int depth, json::parse_event_t event, json& parsed) {
            if (depth == 1 && event == json::parse_event_t::key) {
                inEvents = parsed == "events";
                eventLists_ += inEvents;
            }
            return !(inEvents && depth == 2 && isEnd(event));
        });
    // json errors that nothing deeper caught are reported at "top level".
    try {
        return readRoot(root);
    } catch (const json::exception& e) {
        fail("top level", jsonReason(e));
    }
}

Patch Reader::readRoot(const json& root) {
    if (!root.is_object()) fail("top level", "expected an object");
    knownKeys(root,
              {"$schema", "sampleRate", "blockSize", "length", "modules", "connections", "events", "output",
               "pointer", "faces", "skin"},
              "top level");
    patch_.file = file_;
    if (root.contains("sampleRate")) {
        const double rate = number(root["sampleRate"], "sampleRate");
        if (rate < 1000 || rate > 768000) fail("sampleRate", "must lie between 1000 and 768000");
        // The WAV header holds whole hertz: a fraction would play at a rate other than the one
        // rendered.
        if (rate != std::floor(rate))
            fail("sampleRate", "must be a whole number of Hz, not " + shown(root["sampleRate"]));
        patch_.sampleRate = static_cast<float>(rate);
    }
    if (root.contains("blockSize")) {
        const double block = number(root["blockSize"], "blockSize");
        if (block < 1 || block > 8192 || block != std::floor(block))
            fail("blockSize", "must be a whole number from 1 to 8192");
        patch_.blockSize = static_cast<int32_t>(block);
    }
    if (root.contains("skin")) readSkin(root["skin"]);
    // length is required and is read after sampleRate, because lengthSamples is seconds × rate,
    // rounded: 1.5 s at 44100 Hz gives 66150.
    const double length = number(member(root, "length", "top level"), "length");
    if (length < 0) fail("length", "must not be negative");
    if (length > 3600) fail("length", "must not exceed one hour");
    patch_.lengthSamples = static_cast<int64_t>(std::llround(length * patch_.sampleRate));

    const json& modules = member(root, "modules", "top level");
    // modules must be a non-empty list and is read first, since every later list names modules
    // through byName_.
    if (!modules.is_array() || modules.empty()) fail("modules", "expected a list of modules");
    readList(root, "modules", &Reader::readModule);
    readList(root, "connections", &Reader::readConnection);
    if (root.contains("events") && !root["events"].is_array()) fail("events", "expected a list");
    // Events are read after modules and connections and before outputs, and only the last "events"
    // list is read.
    if (root.contains("events")) readEvents();
    readList(root, "output", &Reader::readOutput, "expected a list of \"module.pin\"");
    // At most 1024 channels, and then the data bound below. At 48000 Hz for one hour, 172,800,000
    // samples × 4 bytes is 691,200,000 bytes per channel, so 6 outputs (4,147,200,000 bytes) pass
    // and 7 fail.
    if (patch_.outputs.size() > 1024) fail("output", "a WAV file holds at most 1024 channels");
    // The channels are written as one WAV file, whose data must stay below 4 GiB.
    if (double(patch_.lengthSamples) * double(patch_.outputs.size()) * sizeof(float) > double(kWavDataLimit))
        fail("output",
             std::to_string(patch_.outputs.size()) + " channels of " + std::to_string(patch_.lengthSamples) +
                 " samples are more than a WAV file holds; shorten the patch or render fewer outputs");
    readList(root, "pointer", &Reader::readPointer);
    readList(root, "faces", &Reader::readFace);
    // Stable sorts keep file order among entries of the same sample, so two events at one time
    // reach the pin in the order written; a gate's edges are merged in by time.
    const auto bySample = [](const auto& a, const auto& b) { return a.sample < b.sample; };
    std::stable_sort(patch_.events.begin(), patch_.events.end(), bySample);
    std::stable_sort(patch_.pointer.begin(), patch_.pointer.end(), bySample);
    std::stable_sort(patch_.faces.begin(), patch_.faces.end(), bySample);
    std::stable_sort(patch_.selections.begin(), patch_.selections.end(), bySample);
    // Wave files read by valueBytes follow the libraries and the skin in filesRead.
    patch_.filesRead.insert(patch_.filesRead.end(), wavesRead_.begin(), wavesRead_.end());
    warnOfIgnoredWaves(patch_);
    // patch_ is moved out, so read serves once per Reader.
    return std::move(patch_);
}

// The text parsed again, each entry of the (last) list of events read as soon as it is parsed
// and then dropped: the reader never holds more than one event as JSON.
void Reader::readEvents() {
    int eventLists = 0;
    bool inEvents = false;
    size_t index = 0;
    // Depth-1 keys pick the list: inEvents holds only for the eventLists_-th "events" key, the
    // same list the first parse kept last. Every finished top-level value is dropped, so other
    // lists are held only until they end. Each finished entry of the chosen list goes to readEvent
    // at once with the place "events[i]", i counting from 0 within that list, and is then dropped;
    // a fail inside readEvent ends the parse.
    const json rest = json::parse(patch_.source, [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth == 1 && event == json::parse_event_t::key) {
            inEvents = parsed == "events" && ++eventLists == eventLists_;
            return true;
        }
        if (depth == 1 && isEnd(event)) return false; // the rest of the patch was read before
        if (!inEvents || depth != 2 || !isEnd(event)) return true;
        const std::string place = "events[" + std::to_string(index++) + "]";
        try {
            readEvent(parsed, place);
        } catch (const json::exception& e) {
            fail(place, jsonReason(e));
        }
        return false;
    });
}

} // namespace

// Uses a fresh Reader for each call, since read moves its Patch out.
Patch loadPatch(const std::filesystem::path& file, const std::filesystem::path& pluginDir) {
    return Reader(file, pluginDir).read();
}

std::string faceFileProblem(const std::string& name) {
    // Checks path parts, not raw text: "faces/a.png" and "a..png" pass, while "../a.png",
    // "faces/../a.png" and "/tmp/a.png" fail.
    if (name.empty()) return "an empty name";
    const std::filesystem::path path(name);
    if (path.has_root_path()) return "an absolute path; face files lie in the WAV's folder";
    for (const std::filesystem::path& part : path)
        if (part == "..") return "a name with \"..\"; face files lie in the WAV's folder";
    return {};
}

} // namespace pqhost
