// A wave file dropped on a face that holds waves (the wave editor): it loads into the wave the
// module has selected, through the module's own pins as a host gives values, so that the
// module shows it and its connections carry it on. [GUI thread]
//
//   if (const auto target = pqhost::WaveTarget::of(*module.info))
//       news = pqhost::dropWave(runner, moduleIndex, *target, "cycle.wav");
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/catalogue.h"

namespace pqhost {

class PatchRunner;

struct WaveTarget {
    const PinInfo* select = nullptr; // which wave is selected (0..3; any other value: the last)
    const PinInfo* length = nullptr; // the waves' length in samples
    std::vector<const PinInfo*> waves;
    // The pins of a module that takes waves: "Wave Select", "Wave Length" and the blob inputs
    // "Wave1", "Wave2", ... ; none when the module lacks any of them.
    static std::optional<WaveTarget> of(const ModuleInfo& module);
};

// A wave of `count` samples from `samples`, read as one cycle: the same samples when the
// lengths agree, else the cycle resampled (linear, wrapping round at its end).
std::vector<float> fitCycle(const std::vector<float>& samples, size_t count);

// Reads the WAV file's first channel and gives it, fitted to the module's wave length, to the
// wave pin the module has selected. Answers the line that tells the user what was loaded.
// Throws HostError (and gives nothing) when the file is no readable WAV, holds no samples or
// samples that are not finite numbers, or the module has no wave length yet.
std::string dropWave(PatchRunner& runner, size_t module, const WaveTarget& target,
                     const std::filesystem::path& file);

} // namespace pqhost
