/*
 * Finds the wave pins of a module and loads a WAV file into the selected one. WaveTarget::of
 * collects the select pin, the length pin and the consecutive blob inputs Wave1, Wave2 and so on.
 * dropWave reads the current length and selection from the GUI module's pin values and reads the
 * file's bytes as floats. It resamples them to the length with fitCycle and gives the result as
 * bytes to the selected wave pin through the runner. Every check comes before that give, so a
 * throw leaves the pin unchanged.
 */
#include "host/play/wave_drop.h"

#include <cmath>
#include <cstring>

#include "host/host_error.h"
#include "host/patch.h"
#include "host/patch_runner.h"

namespace pqhost {

std::optional<WaveTarget> WaveTarget::of(const ModuleInfo& module) {
    WaveTarget target;
    target.select = module.findPin(std::string("Wave Select"));
    target.length = module.findPin(std::string("Wave Length"));
    // Counts up from Wave1 and stops at the first missing pin or the first pin that is not a blob
    // input, so a gap ends the list: Wave1, Wave2 and Wave4 give two waves.
    for (int k = 1;; ++k) {
        const PinInfo* wave = module.findPin("Wave" + std::to_string(k));
        if (wave == nullptr || wave->datatype != gmpi::kGuiPinBlob || wave->direction != gmpi::kDirectionIn)
            break;
        target.waves.push_back(wave);
    }
    if (target.select == nullptr || target.select->datatype != gmpi::kGuiPinInt || target.length == nullptr ||
        target.length->datatype != gmpi::kGuiPinFloat || target.waves.empty())
        return std::nullopt;
    return target;
}

std::vector<float> fitCycle(const std::vector<float>& samples, size_t count) {
    // Empty input comes back as it is, whatever count asks for, since there is nothing to
    // interpolate between.
    if (samples.size() == count || samples.empty()) return samples;
    std::vector<float> out(count);
    // Example: 4 samples fitted to 8 give step 0.5, and out[7] sits at 3.5, halfway between
    // samples[3] and samples[0] by wrap-around, so it is their mean.
    const double step = double(samples.size()) / double(count);
    for (size_t i = 0; i < count; ++i) {
        const double at = double(i) * step;
        const auto a = static_cast<size_t>(at);
        const double t = at - double(a);
        const double x = samples[a % samples.size()], y = samples[(a + 1) % samples.size()];
        out[i] = static_cast<float>(x + (y - x) * t);
    }
    return out;
}

std::string dropWave(PatchRunner& runner, size_t module, const WaveTarget& target,
                     const std::filesystem::path& file) {
    GuiModuleInstance* gui = runner.guiModuleAt(module);
    if (gui == nullptr) throw HostError("this module takes no wave files");
    // Takes a pin's current value as its first four bytes, read as the type of the default; a
    // missing or shorter value leaves the default.
    const auto held = [&](const PinInfo* pin, auto value) {
        if (const std::vector<uint8_t>* bytes = gui->pinValue(pin->id);
            bytes != nullptr && bytes->size() >= 4)
            std::memcpy(&value, bytes->data(), 4);
        return value;
    };
    const float length = held(target.length, 0.0f);
    // The negated test also rejects NaN, which compares false with everything.
    if (!(length >= 1.0f))
        throw HostError("cannot load " + file.filename().string() + ": the editor has no wave length yet");
    // Truncates, so a length of 256.7 gives 256 samples.
    const auto count = static_cast<size_t>(length);
    const int32_t select = held(target.select, int32_t(0));
    // Selections beyond the waves work on the last one, as the editor itself does.
    const size_t k =
        select >= 0 && size_t(select) < target.waves.size() ? size_t(select) : target.waves.size() - 1;

    const std::vector<uint8_t> bytes = readWaveBlob(file); // throws with the reason
    // Four bytes make one float; any trailing 1 to 3 bytes are dropped.
    std::vector<float> samples(bytes.size() / 4);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    if (samples.empty()) throw HostError("cannot load " + file.string() + ": it holds no samples");
    for (float s : samples)
        if (!std::isfinite(s))
            throw HostError("cannot load " + file.string() +
                            ": it holds samples that are not finite numbers");

    const std::vector<float> wave = fitCycle(samples, count);
    std::vector<uint8_t> blob(wave.size() * 4);
    std::memcpy(blob.data(), wave.data(), blob.size());
    runner.giveGuiValue(module, *target.waves[k], blob);
    std::string line = "loaded " + file.filename().string() + " into " + target.waves[k]->name;
    if (samples.size() != count)
        line += " (" + std::to_string(samples.size()) + " samples fitted to " + std::to_string(count) + ")";
    return line;
}

} // namespace pqhost
