/*
 * Writes a patch back as JSON after a run, starting from the patch's own source text. File names
 * (skin, libraries, wave files) are re-aimed from the patch's folder to the saved patch's folder.
 * Each GUI module's values are replaced by what its input pins hold now, and audio value edits are
 * folded into audio modules' values. Timed events and pointer strokes aimed at modules whose waves
 * the saved patch holds are dropped, since modulesWithSavedWaves marks those modules and
 * savedPatchSameFrom gives the sample from which the saved patch plays as the run did. The
 * remaining functions name and collect the wave files of GUI modules' blob pins.
 */
#include "host/patch_save.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include <nlohmann/json.hpp>

#include "host/host_error.h"

namespace pqhost {
namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

} // namespace

// savedPatchText leaves these pins out of a GUI module's written values; a pin matches only when
// both the module id and the pin name are equal.
bool runsCommand(const ModuleInfo& module, const PinInfo& pin) {
    static const struct {
        const char16_t* module;
        const char* pin;
    } kCommands[] = {
        {u"pq WaveEditor", "Copy"},
        {u"pq WaveEditor", "Paste"},
        {u"pq WaveEditor", "Generate"},
        {u"pq WaveEditor", "Modify"},
    };
    for (const auto& c : kCommands)
        if (module.id == c.module && pin.name == c.pin) return true;
    return false;
}

namespace {

// Reads the bytes as native floats; a tail short of four bytes is ignored, so 10 bytes give 2
// samples.
std::vector<float> samplesOf(const std::vector<uint8_t>& bytes) {
    std::vector<float> samples(bytes.size() / 4);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// A GUI pin's bytes as the patch writes its value; null when the value cannot be written
// (a number that is not finite).
json guiValue(const PinInfo& pin, const std::vector<uint8_t>& bytes) {
    // Copies at most sizeof(v) bytes over the zero it is given, so a shorter value leaves the rest
    // of v zero.
    const auto scalar = [&](auto v) {
        std::memcpy(&v, bytes.data(), std::min(sizeof(v), bytes.size()));
        return v;
    };
    switch (pin.datatype) {
    case gmpi::kGuiPinText: {
        // UTF-16 code units; an odd last byte is dropped.
        std::u16string text(bytes.size() / 2, u'\0');
        if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * 2);
        return toUtf8(text);
    }
    case gmpi::kGuiPinBool:
        // True when any byte is nonzero; no bytes give false.
        return !bytes.empty() && std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
    case gmpi::kGuiPinFloat: {
        const float v = scalar(0.0f);
        return std::isfinite(v) ? json(v) : json();
    }
    case gmpi::kGuiPinInt:
        return scalar(int32_t(0));
    case gmpi::kGuiPinBlob: {
        const std::vector<float> samples = samplesOf(bytes);
        // One non-finite sample makes the whole value null, so the pin is left out rather than
        // written in part.
        for (float s : samples)
            if (!std::isfinite(s)) return json();
        return json{{"samples", samples}};
    }
    default:
        // Other datatypes give null, and callers skip the pin.
        return json();
    }
}

// A file named relative to the patch, named relative to the saved patch's folder (absolute
// when it cannot be).
std::string nameFrom(const fs::path& file, const fs::path& patchDir, const fs::path& savedDir) {
    // The error_code overloads keep these calls from throwing.
    std::error_code error;
    const fs::path full =
        fs::weakly_canonical(fs::absolute(file.is_relative() ? patchDir / file : file, error), error);
    // An empty folder, as when saving under a bare file name, means the current directory.
    const fs::path folder =
        fs::weakly_canonical(fs::absolute(savedDir.empty() ? fs::path(".") : savedDir, error), error);
    // Files that share no folder with the saved patch but the root stay absolute: a path up to
    // the root and down again would hold only when both move together with the whole tree.
    const auto top = [](const fs::path& p) {
        // The path's second element, the first folder under the root: "/home/u/x.wav" gives
        // "home". Example: /home/u/x.wav seen from /home/u/p becomes "../x.wav", but /mnt/x.wav
        // seen from /home/u stays absolute.
        auto it = p.begin();
        return it != p.end() && ++it != p.end() ? *it : fs::path();
    };
    const fs::path relative = full.lexically_relative(folder);
    // lexically_relative is empty when no relative path joins the two.
    if (relative.empty() || top(full) != top(folder)) return full.string();
    return relative.string();
}

// A wave file named relative to the patch, named relative to the saved patch.
void renameWaveFile(json& value, const fs::path& patchDir, const fs::path& savedDir) {
    // Only objects with a string "wav" member change; any other value is left as it was.
    if (!value.is_object() || !value.contains("wav") || !value["wav"].is_string()) return;
    value["wav"] = nameFrom(value["wav"].get<std::string>(), patchDir, savedDir);
}

std::string moduleOf(const json& pinText) {
    if (!pinText.is_string()) return {};
    const std::string text = pinText.get<std::string>();
    // "Module.pin" gives "Module"; text without a dot gives all of it.
    return text.substr(0, text.find('.'));
}

// The GUI modules whose waves a saved patch holds (patch order).
std::set<size_t> modulesWithSavedWaves(const Patch& patch, const PatchRunner& runner) {
    std::set<size_t> saved;
    for (size_t i = 0; i < patch.modules.size(); ++i) {
        const PatchModule& module = patch.modules[i];
        const GuiModuleInstance* gui = runner.guiModule(module.name);
        if (gui == nullptr) continue;
        for (const PinInfo& pin : module.info->pins) {
            // A module counts once any input blob pin holds a value guiValue can write.
            if (pin.direction != gmpi::kDirectionIn || pin.datatype != gmpi::kGuiPinBlob) continue;
            const std::vector<uint8_t>* bytes = gui->pinValue(pin.id);
            if (bytes != nullptr && !guiValue(pin, *bytes).is_null()) saved.insert(i);
        }
    }
    return saved;
}

std::string waveFileName(const PatchModule& module, const PinInfo& pin) {
    // A module's name may hold path separators; the file stays inside the folder.
    std::string name = module.name + "-" + pin.name + ".wav";
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    return name;
}

} // namespace

std::string savedPatchText(const Patch& patch, const PatchRunner& runner, const fs::path& savedAs,
                           const std::vector<AudioValueEdit>& edits) {
    json root;
    try {
        // Parsing the source again keeps the keys this code does not touch, in their order.
        root = json::parse(patch.source);
    } catch (const std::exception&) {
        throw HostError(patch.file.string() + ": the patch as read cannot be saved");
    }
    const fs::path patchDir = patch.file.parent_path();
    const fs::path savedDir = savedAs.parent_path();
    if (root.contains("skin") && root["skin"].is_string())
        root["skin"] = nameFrom(root["skin"].get<std::string>(), patchDir, savedDir);
    json& modules = root["modules"];
    std::set<std::string> savedWaves; // modules whose waves the saved patch holds
    for (size_t i : modulesWithSavedWaves(patch, runner))
        savedWaves.insert(patch.modules[i].name);
    // Modules pair with the source's entries by index, up to the shorter list.
    for (size_t i = 0; i < patch.modules.size() && i < modules.size(); ++i) {
        const PatchModule& module = patch.modules[i];
        json& entry = modules[i];
        const fs::path library = module.library;
        // Only libraries given as a path are rewritten; a rewritten name without a slash gets
        // "./", so "lib.so" becomes "./lib.so".
        if (module.library.find('/') != std::string::npos || library.extension() == ".so") {
            // A name without a folder would be taken for a deliverable's name.
            std::string name = nameFrom(module.libraryPath, {}, savedDir);
            if (name.find('/') == std::string::npos) name = "./" + name;
            entry["library"] = name;
        }
        const GuiModuleInstance* gui = runner.guiModule(module.name);
        if (gui == nullptr) {
            // Audio modules keep the values the patch wrote, with their wave files re-aimed.
            if (entry.contains("values") && entry["values"].is_object())
                for (auto& [name, value] : entry["values"].items())
                    renameWaveFile(value, patchDir, savedDir);
            for (const AudioValueEdit& edit : edits) {
                if (edit.module != i || edit.pin == nullptr) continue;
                if (!entry.contains("values") || !entry["values"].is_object())
                    entry["values"] = json::object();
                // Int pins take the edit rounded half away from zero, so 2.5 is written as 3.
                if (edit.pin->datatype == gmpi::kDatatypeInt)
                    entry["values"][edit.pin->name] = static_cast<int64_t>(std::llround(edit.value));
                else
                    entry["values"][edit.pin->name] = edit.value;
            }
            continue;
        }
        // Values in the source for pins that are now unset, not writable or commands are dropped.
        json values = json::object();
        for (const PinInfo& pin : module.info->pins) {
            if (pin.direction != gmpi::kDirectionIn || runsCommand(*module.info, pin)) continue;
            const std::vector<uint8_t>* bytes = gui->pinValue(pin.id);
            if (bytes == nullptr) continue;
            json value = guiValue(pin, *bytes);
            if (value.is_null()) continue;
            values[pin.name] = std::move(value);
        }
        entry["values"] = std::move(values);
    }
    // The edits of a module whose waves were saved are in those waves already.
    const auto dropAimedAt = [&](const char* key, const char* moduleKey, bool pinText) {
        if (!root.contains(key) || !root[key].is_array()) return;
        json kept = json::array();
        for (json& item : root[key]) {
            const json* target = item.is_object() && item.contains(moduleKey) ? &item[moduleKey] : nullptr;
            const std::string name =
                target == nullptr ? "" : (pinText ? moduleOf(*target) : target->get<std::string>());
            if (savedWaves.count(name)) continue;
            // Kept items' values may name wave files, re-aimed like the modules' values.
            if (item.is_object() && item.contains("value")) renameWaveFile(item["value"], patchDir, savedDir);
            kept.push_back(std::move(item));
        }
        root[key] = std::move(kept);
    };
    dropAimedAt("events", "pin", true);
    dropAimedAt("pointer", "module", false);
    return root.dump(2) + "\n";
}

int64_t savedPatchSameFrom(const Patch& patch, const PatchRunner& runner) {
    // Initial selections are left out below; only later edits to a saved-wave module count.
    const std::set<size_t> saved = modulesWithSavedWaves(patch, runner);
    int64_t last = -1;
    for (const PatchEvent& event : patch.events)
        if (saved.count(event.pin.module)) last = std::max(last, event.sample);
    for (const PatchPointer& pointer : patch.pointer)
        if (saved.count(pointer.module)) last = std::max(last, pointer.sample);
    for (const PatchSelection& selection : patch.selections)
        if (!selection.initial && saved.count(selection.module)) last = std::max(last, selection.sample);
    // With no such edit the saved patch plays the same from sample 0.
    if (last < 0) return 0;
    // The block that holds the last edit runs with the old waves; the next one starts with the new.
    return (last / patch.blockSize + 1) * patch.blockSize;
}

std::vector<std::string> exportedWaveNames(const Patch& patch) {
    // Names come from the patch alone, for every blob pin of every non-audio module, whatever the
    // pin's direction or value.
    std::vector<std::string> names;
    for (const PatchModule& module : patch.modules) {
        if (module.subtype == gmpi::kSubtypeAudio) continue;
        for (const PinInfo& pin : module.info->pins)
            if (pin.datatype == gmpi::kGuiPinBlob) names.push_back(waveFileName(module, pin));
    }
    return names;
}

std::vector<ExportedWave> exportedWaves(const Patch& patch, const PatchRunner& runner) {
    std::vector<ExportedWave> waves;
    for (const PatchModule& module : patch.modules) {
        const GuiModuleInstance* gui = runner.guiModule(module.name);
        if (gui == nullptr) continue;
        for (const PinInfo& pin : module.info->pins) {
            const std::vector<uint8_t>* bytes =
                pin.datatype == gmpi::kGuiPinBlob ? gui->pinValue(pin.id) : nullptr;
            // Fewer than four bytes hold no whole sample, so no file is made.
            if (bytes == nullptr || bytes->size() < 4) continue;
            waves.push_back({waveFileName(module, pin), samplesOf(*bytes)});
        }
    }
    return waves;
}

} // namespace pqhost
