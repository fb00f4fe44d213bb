/*
 * Computes the spectrum the window shows: the newest power-of-two stretch of sound is
 * Hann-windowed, passed through an in-place radix-2 FFT, and each bin of the lower half is scaled
 * and converted to decibels.
 */
#include "host/play/frequency_levels.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace pqhost {
namespace {

// In place, n a power of two: iterative radix-2.
void transform(std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
    // Reorders the input into bit-reversed index order, so the butterflies below can work in
    // place.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    // Each pass merges pairs of transforms of half the length, with the twiddle factor w advanced
    // by one root of unity per k.
    for (size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2.0 * std::numbers::pi / double(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += length) {
            std::complex<double> w(1.0);
            for (size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> u = x[i + k], v = x[i + k + length / 2] * w;
                x[i + k] = u + v;
                x[i + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

} // namespace

std::vector<float> spectrumOf(const std::vector<float>& sound) {
    size_t n = 2;
    // e.g. 1000 samples give n = 512, taken from sample 488 on; 0 or 1 sample gives an empty
    // result.
    while (n * 2 <= sound.size())
        n *= 2;
    if (sound.size() < n) return {};
    std::vector<std::complex<double>> x(n);
    const size_t from = sound.size() - n;
    for (size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n));
        x[i] = double(sound[from + i]) * hann;
    }
    transform(x);
    std::vector<float> levels(n / 2);
    // A Hann window halves a sine's amplitude; a full-scale sine's bin is n/4.
    for (size_t k = 0; k < n / 2; ++k) {
        const double magnitude = std::abs(x[k]) / (double(n) / 4.0);
        // Magnitudes are floored at 1e-10, so silence reads -200 dB instead of minus infinity.
        levels[k] = float(20.0 * std::log10(std::max(magnitude, 1e-10)));
    }
    return levels;
}

} // namespace pqhost
