// The spectrum the window shows beside its scope: levels in decibels of a stretch of sound,
// windowed (Hann) and transformed. [GUI thread]
#pragma once

#include <vector>

namespace pqhost {

// Levels in dB (a full-scale sine reads about 0 dB; silence -200 dB) of bins 0 .. n/2 - 1 of
// the last n samples of `sound`, n the largest power of two that fits (at least 2; fewer
// samples give none).
std::vector<float> spectrumOf(const std::vector<float>& sound);

} // namespace pqhost
