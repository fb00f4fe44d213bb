// What a run leaves besides its WAV, as data: the patch as it stands at the end (what a host's
// saved project holds) and the waves of the GUI modules.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/patch.h"
#include "host/patch_runner.h"
#include "host/render_output.h"

namespace pqhost {

// Whether the pin runs a command each time the host sets it (the wave editor's Copy, Paste,
// Generate and Modify): its last value is no state, and the patch keeps none.
bool runsCommand(const ModuleInfo& module, const PinInfo& pin);

// The patch after `runner` has rendered it, as JSON text; nothing is written (the run's
// output owner writes it). Each GUI module's values are the final values of the pins the host
// gives it (a wave as its list of samples); the pins that run a command when set (Generate,
// Modify, Copy, Paste) and the pins the module sets itself are left out, so that loading the
// saved patch starts from the edited state instead of editing it again. For the same reason the
// timed events and pointer strokes aimed at a module whose waves were saved are dropped;
// everything else is kept. Rendering the saved patch therefore gives the same samples as the
// original from the first block after the last of the dropped events and strokes on: before
// that the original still plays the waves it had not yet edited. Files the patch names (the
// skin, libraries and wave files given by path) are named relative to `savedAs`'s folder, so
// that the saved patch can be moved together with its files; a file that shares no folder
// with the saved patch but the root is named absolutely.
// `edits` are values the user gave audio modules' inputs while the patch ran (the fields of
// pqhost play): the saved patch holds them in place of the patch's own.
struct AudioValueEdit {
    size_t module; // patch order
    const PinInfo* pin;
    double value; // an integer pin's value is whole
};
std::string savedPatchText(const Patch& patch, const PatchRunner& runner,
                           const std::filesystem::path& savedAs,
                           const std::vector<AudioValueEdit>& edits = {});

// The sample from which a render of the saved patch equals a render of the original: the
// start of the first block after the last event or stroke that savedPatchText drops (0 when
// it drops none).
int64_t savedPatchSameFrom(const Patch& patch, const PatchRunner& runner);

// The file names "<module>-<pin>.wav" of every wave a GUI module of `patch` may hold (each
// blob pin), as --export-waves names them: path separators in a module's name become '_'.
std::vector<std::string> exportedWaveNames(const Patch& patch);

// Every wave a GUI module holds after `runner` has run (pins holding no samples are skipped),
// with its file name from exportedWaveNames.
std::vector<ExportedWave> exportedWaves(const Patch& patch, const PatchRunner& runner);

} // namespace pqhost
