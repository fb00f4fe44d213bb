// The warnings of a patch about waves a module will ignore: the patch runs on, and the
// commands tell each warning on standard error.
#pragma once

#include "host/patch.h"

namespace pqhost {

// Adds to `patch.warnings` one line for each wave, initial or timed, that its module will
// ignore: a wave for the wave editor of a length other than its Wave Length, and a wave with a
// sample that is not a finite number (both the editor and the players ignore it).
void warnOfIgnoredWaves(Patch& patch);

} // namespace pqhost
