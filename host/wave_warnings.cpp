// Warnings about waves a module will ignore: see host/wave_warnings.h.
#include "host/wave_warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/patch_json.h"

namespace pqhost {
namespace {

// The wave editor keeps waves of its "Wave Length" samples (below one: none; at most 65536),
// and ignores a wave of any other length.
constexpr char kWaveLengthPin[] = "Wave Length";
constexpr float kLongestEditorWave = 65536.0f;

// Any size other than 4 bytes gives 0 samples. The negated test also turns NaN into 0. Lengths
// above 65536 are clamped, and fractions are truncated: 100.7 gives 100.
int64_t editorWaveSamples(const std::vector<uint8_t>& bytes) {
    float length = 0;
    if (bytes.size() == 4) std::memcpy(&length, bytes.data(), 4);
    if (!(length >= 1.0f)) return 0;
    return int64_t(std::min(length, kLongestEditorWave));
}

// The first sample of a wave that is not a finite number, or -1.
int64_t firstNonFinite(const std::vector<uint8_t>& bytes) {
    // Only whole 4-byte samples are read, so 1 to 3 trailing bytes are skipped. The result counts
    // samples, not bytes: a bad float at byte 8 is sample 2.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        float sample = 0;
        std::memcpy(&sample, bytes.data() + i, 4);
        if (!std::isfinite(sample)) return int64_t(i / 4);
    }
    return -1;
}

} // namespace

void warnOfIgnoredWaves(Patch& patch) {
    // Audio-side modules and modules without a float Wave Length pin stay at -1. The first pass
    // below fills the rest.
    std::vector<int64_t> lengths(patch.modules.size(), -1); // editors' wave lengths, -1: no editor
    // Audio-side modules are checked on their blob pins and GUI modules on their GUI blob pins.
    // The Wave Length pin itself is never checked as a wave.
    const auto check = [&](size_t m, const PinInfo& pin, const std::vector<uint8_t>& bytes,
                           const std::string& when) {
        const PatchModule& module = patch.modules[m];
        const bool audioSide = module.subtype == gmpi::kSubtypeAudio;
        if (pin.datatype != (audioSide ? gmpi::kDatatypeBlob : gmpi::kGuiPinBlob)) return;
        if (!audioSide && pin.name == kWaveLengthPin) return;
        const std::string who = "module " + shown(module.name) + ", pin " + shown(pin.name) + when + ": ";
        // A wrong length is reported alone and returns early, so that wave gets no finite-sample
        // check. Example: a 10-byte wave is 2 samples, and against a Wave Length of 4 it is
        // reported.
        if (!audioSide && lengths[m] >= 0 && int64_t(bytes.size() / 4) != lengths[m]) {
            patch.warnings.push_back(who + "a wave of " + std::to_string(bytes.size() / 4) +
                                     " samples, not the module's Wave Length of " +
                                     std::to_string(lengths[m]) + ": the module ignores it");
            return;
        }
        // On the audio side every blob gets the finite-sample check, whether or not the module has
        // an editor.
        if (!audioSide && lengths[m] < 0) return; // no editor: its waves are its own affair
        if (const int64_t at = firstNonFinite(bytes); at >= 0)
            patch.warnings.push_back(who + "sample " + std::to_string(at) +
                                     " of the wave is not a finite number: the module ignores the wave");
    };
    // The first pass takes each editor's length from the pin's default and then from any initial
    // value stored for that pin.
    for (size_t m = 0; m < patch.modules.size(); ++m) {
        const PatchModule& module = patch.modules[m];
        if (module.subtype == gmpi::kSubtypeAudio) continue;
        const PinInfo* length = module.info->findPin(std::string(kWaveLengthPin));
        if (length == nullptr || length->datatype != gmpi::kGuiPinFloat) continue;
        float initial = 0;
        try {
            // An unparsable or out-of-range default leaves 0, so the length becomes 0 samples
            // rather than -1: every wave of 4 bytes or more is then reported.
            initial = std::stof(length->defaultValue);
        } catch (const std::exception&) {
        }
        // The default is packed into 4 bytes so that it goes through the same conversion as stored
        // values.
        std::vector<uint8_t> given(4);
        std::memcpy(given.data(), &initial, 4);
        lengths[m] = editorWaveSamples(given);
        // If the pin has several stored values, the last one wins.
        for (const auto& [id, bytes] : module.values)
            if (id == length->id) lengths[m] = editorWaveSamples(bytes);
    }
    // Initial values whose id matches no pin are skipped.
    for (size_t m = 0; m < patch.modules.size(); ++m)
        for (const auto& [id, bytes] : patch.modules[m].values)
            if (const PinInfo* pin = patch.modules[m].info->findPin(id)) check(m, *pin, bytes, "");
    // Events are taken in their stored order, so a Wave Length change affects only the waves that
    // come after it in that order.
    for (const PatchEvent& e : patch.events) {
        const PatchModule& module = patch.modules[e.pin.module];
        // A Wave Length event on a module without an editor reaches check, which returns because
        // its pin is a float, not a blob.
        if (module.subtype != gmpi::kSubtypeAudio && lengths[e.pin.module] >= 0 &&
            e.pin.pin->name == kWaveLengthPin) {
            lengths[e.pin.module] = editorWaveSamples(e.bytes);
            continue;
        }
        char when[64];
        // Example: sample 44100 at 44100 Hz gives " at 1 s".
        std::snprintf(when, sizeof when, " at %.6g s", double(e.sample) / double(patch.sampleRate));
        check(e.pin.module, *e.pin.pin, e.bytes, when);
    }
}

} // namespace pqhost
