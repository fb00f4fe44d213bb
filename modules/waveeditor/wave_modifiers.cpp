// Modifiers: each changes the selected wave, in place or through a scratch sequence.
//
// Arithmetic is in single precision in the order the steps are written, except where a step
// is marked as double. Every read position is kept inside the wave, whatever N and A are.
#include "modules/waveeditor/wave_commands.h"

#include "modules/wavetable/band_tables.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pq::waveeditor {

using namespace detail;

namespace {

// Upper bound of relaxation passes, so that a wild A or N cannot stall the editor; a pass
// pair that changes nothing ends the smoothing earlier (the wave has settled).
constexpr int64_t kMaxRelaxPasses = 5000;

// Moves w[i] and w[j] a quarter of their difference towards each other when that quarter is
// larger than the previous one. Returns the quarter.
float relaxPair(std::span<float> w, int64_t i, int64_t j, float previous, bool& changed) {
    float& a = w[static_cast<size_t>(i)];
    float& b = w[static_cast<size_t>(j)];
    // The quarter is returned even when it is not applied, so the next pair in a sweep is compared
    // with this pair's quarter. Example: a = 1, b = 0 and previous = 0.1 give d = 0.25; since 0.25
    // > 0.1, a becomes 0.75 and b becomes 0.25.
    const float d = (a - b) * 0.25f;
    if (std::fabs(d) > std::fabs(previous)) {
        a -= d;
        b += d;
        changed = true;
    }
    return d;
}

// Brings a read position above `limit` back by whole periods of `period` (the steps subtract
// one period per sample; a large step may need several).
float wrapDown(float pos, float limit, float period) {
    // The test is negated, so a NaN position is also returned unchanged. A period of zero or less
    // cannot wrap, so the position falls to the start.
    if (!(pos > limit)) return pos;
    if (period <= 0.0f) return 0.0f;
    // Example: with limit and period 7, pos 22 needs ceil(15 / 7) = 3 periods and becomes 1, while
    // pos 10 needs one period and becomes 3.
    const float periods = std::ceil((pos - limit) / period);
    return pos - periods * period;
}

size_t insideIndex(int64_t i, size_t size) {
    const auto s = static_cast<int64_t>(size);
    // In-range indices pass straight through. Any other index gets a modulo that stays
    // non-negative, so with size 8, -1 gives 7 and 9 gives 1.
    if (i >= 0 && i < s) return static_cast<size_t>(i);
    return static_cast<size_t>(((i % s) + s) % s);
}

// w read at a speed set by the clipboard: amount 0 reads every sample in turn.
void frequencyModulate(const CommandContext& c, float amount, Wave& out) {
    // The result is built in a scratch wave. The clipboard is indexed by output sample, so the
    // callers check clipboardFits first.
    const size_t s = c.w.size();
    out.assign(s, 0.0f);
    const float last = static_cast<float>(c.lastIndex);
    float pos = 0.0f;
    for (size_t e = 0; e < s; ++e) {
        // The period is lastIndex, not the size, so position lastIndex + 1 wraps to 1 rather than
        // 0.
        pos = wrapDown(pos, last, last);
        // A clipboard value below -0.5 makes the step negative. Such a position is held at the
        // start instead of being wrapped.
        pos = std::max(pos, 0.0f);
        out[e] = c.w[insideIndex(truncSat(pos), s)];
        // pos + (clipboard[e] + 0.5) * s * amount + 1, added left to right: the 1 is added to
        // the new position, not to the step (the two round differently).
        pos = pos + (c.clipboard[e] + 0.5f) * static_cast<float>(s) * amount;
        // Example: s = 256, amount 0.01 and clipboard 0 give 0.5 * 256 * 0.01 = 1.28, then 2.28. A
        // clipboard value of -0.5 leaves only the step of 1.
        pos = pos + 1.0f;
    }
}

// Forward transform of the wave, `change` on the spectrum, back transform divided by n (or
// multiplied by 1/n, a rounding apart, as BANDLIMIT scales it).
enum class Scaling { divide, multiply };

// The wave is widened to double and transformed with a zero imaginary part, then the spectrum is
// changed. It is passed back with the two arrays swapped, which runs the forward routine as the
// inverse and leaves n times the wave in re, hence the scaling by n. A SpectralError returns false
// before c.w is written, so the wave stays as it was.
template <typename Change> bool throughSpectrum(CommandContext& c, Scaling scaling, Change change) {
    const size_t n = static_cast<size_t>(c.n);
    std::vector<double> re(c.w.begin(), c.w.end());
    std::vector<double> im(n, 0.0);
    try {
        computeDft(re, im);
        change(re, im);
        computeDft(im, re);
    } catch (const SpectralError&) {
        return false;
    }
    const double count = static_cast<double>(n);
    const double scale = 1.0 / count;
    for (size_t j = 0; j < c.w.size(); ++j)
        c.w[j] = static_cast<float>(scaling == Scaling::divide ? re[j] / count : re[j] * scale);
    return true;
}

// Samples to fade are lastIndex * A, truncated and capped at the wave size. So lastIndex 255 with
// A 0.5 fades 127 samples, and a negative A gives a count the callers skip.
int64_t fadeCount(const CommandContext& c) {
    return std::min(truncSat(static_cast<float>(c.lastIndex) * c.A), static_cast<int64_t>(c.w.size()));
}

// The gain starts at 0 and rises by 1/count, so the last faded sample keeps (count - 1)/count.
// With count 4 the gains are 0, 0.25, 0.5 and 0.75.
void fadeIn(std::span<float> w, int64_t count) {
    float g = 0.0f;
    for (int64_t i = 0; i < count; ++i) {
        w[static_cast<size_t>(i)] *= g;
        g += 1.0f / static_cast<float>(count);
    }
}

// The same ramp runs down from lastIndex, so the last sample is silenced.
void fadeOut(std::span<float> w, int64_t count, int32_t lastIndex) {
    float g = 0.0f;
    for (int64_t i = 0; i < count; ++i) {
        w[static_cast<size_t>(lastIndex - i)] *= g;
        g += 1.0f / static_cast<float>(count);
    }
}

template <typename F> void forEach(std::span<float> w, F f) {
    for (float& x : w)
        x = f(x);
}

} // namespace

namespace mod {

Outcome addHarmonic(CommandContext& c) {
    const size_t s = c.w.size();
    // An N above half of n is lowered to n/2, rounded down. A negative N is not limited.
    const float step = std::min(c.N, std::trunc(static_cast<float>(c.n) * 0.5f));
    const float last = static_cast<float>(c.lastIndex);
    Wave& out = *c.out;
    out.assign(s, 0.0f);
    float pos = 0.0f;
    for (size_t i = 0; i < s; ++i) {
        // Example: n = 256, lastIndex 255 and N = 2 read positions 0, 2, ... 254. Position 256
        // then wraps by one period to 1, so the rest of the output reads the odd samples.
        if (pos >= static_cast<float>(c.n))
            pos =
                last > 0.0f ? pos - (std::floor((pos - static_cast<float>(c.n)) / last) + 1.0f) * last : 0.0f;
        // A negative N reads backwards, wrapped by the same period.
        if (pos < 0.0f) pos = last > 0.0f ? pos + std::ceil(-pos / last) * last : 0.0f;
        const float x = c.w[i];
        // A = 0 keeps the wave, A = 1 replaces it by the read sample, and values between mix the
        // two.
        out[i] = x - x * c.A + c.A * c.w[insideIndex(truncSat(pos), s)];
        pos += step;
    }
    return Outcome::commitOut;
}

Outcome addSineWith(CommandContext& c, BinValueFn binValue) {
    // A and N must both be above zero; the negated test also turns NaN away.
    if (!(c.A > 0.0f) || !(c.N > 0.0f)) return Outcome::nothing;
    const bool silent = std::all_of(c.w.begin(), c.w.end(), [](float x) { return x == 0.0f; });
    // An all-zero wave gets the sine written directly: trunc(N) cycles over c.length samples with
    // peak 0.5 * A. So N = 3.7 and A = 1 give three cycles of peak 0.5.
    if (silent) {
        const float omega = std::trunc(c.N) * kTwoPi;
        for (size_t j = 0; j < c.w.size(); ++j)
            c.w[j] = std::sin((static_cast<float>(j) / c.length) * omega) * 0.5f * c.A;
    } else {
        const int64_t bin = truncSat(c.N);
        // Otherwise binValue replaces, rather than adds to, the imaginary part of bin trunc(N)
        // before the back transform.
        const bool done =
            throughSpectrum(c, Scaling::divide, [&](std::vector<double>&, std::vector<double>& im) {
                // A bin at or beyond the transform's length does not exist.
                if (bin < static_cast<int64_t>(im.size())) im[static_cast<size_t>(bin)] = binValue(c, im);
            });
        if (!done) return Outcome::nothing;
    }
    c.fitIfOut(c.w);
    return Outcome::commit;
}

Outcome addSine(CommandContext& c) {
    return addSineWith(c, [](const CommandContext& context, std::span<const double>) {
        // The bin value is A * 256, whatever the rest of the spectrum holds.
        return static_cast<double>(context.A * 256.0f);
    });
}

Outcome addNoise(CommandContext& c) {
    if (c.A == 0.0f) return Outcome::nothing;
    // Each sample is mixed by weight A with noise in steps of 0.001, so A = 1 replaces the wave by
    // noise alone before c.fit.
    for (float& x : c.w)
        x = (1.0f - c.A) * x + static_cast<float>(randomInt() % 1000 - 500) * 0.001f * c.A;
    c.fit(c.w);
    return Outcome::commit;
}

Outcome addCopy(CommandContext& c) {
    if (!clipboardFits(c)) return Outcome::nothing;
    for (size_t i = 0; i < c.w.size(); ++i)
        c.w[i] = c.A * c.clipboard[i] + (1.0f - c.A) * c.w[i];
    c.fitIfOut(c.w);
    return Outcome::commit;
}

Outcome multiplyByCopy(CommandContext& c) {
    if (!clipboardFits(c)) return Outcome::nothing;
    for (size_t i = 0; i < c.w.size(); ++i)
        c.w[i] = c.clipboard[i] * c.w[i];
    c.fit(c.w);
    return Outcome::commit;
}

Outcome multiplyAbsCopy(CommandContext& c) {
    if (!clipboardFits(c)) return Outcome::nothing;
    for (size_t i = 0; i < c.w.size(); ++i)
        c.w[i] = (std::fabs(c.A * c.clipboard[i]) + (1.0f - c.A)) * c.w[i];
    c.fit(c.w);
    return Outcome::commit;
}

Outcome amByCopy(CommandContext& c) {
    if (!clipboardFits(c)) return Outcome::nothing;
    for (size_t i = 0; i < c.w.size(); ++i)
        c.w[i] = (c.A * c.clipboard[i] + 0.5f) * c.w[i];
    c.fit(c.w);
    return Outcome::commit;
}

Outcome cycleCopy(CommandContext& c) {
    if (!clipboardFits(c)) return Outcome::nothing;
    const auto s = static_cast<int64_t>(c.w.size());
    // Example: 256 samples and A = 0.25 copy the first 64 clipboard samples. A count below zero or
    // above the size copies them all, and no fit follows.
    int64_t count = truncSat(static_cast<float>(s) * c.A);
    if (count < 0 || count > s) count = s;
    std::copy_n(c.clipboard.begin(), count, c.w.begin());
    return Outcome::commit;
}

Outcome fmByCopy(CommandContext& c) {
    if (!clipboardFits(c)) return Outcome::nothing;
    frequencyModulate(c, c.A * 0.1f, *c.out);
    return Outcome::commitOut;
}

Outcome fmCopyLoopFit(CommandContext& c) {
    if (!clipboardFits(c)) return Outcome::nothing;
    // The search lowers the amount by 0.001 per trial; from any A up to 10 it reaches the
    // unmodulated wave, which always fits. Past that bound the last trial is committed.
    constexpr int kMaxTrials = 10000;
    // This is how far the wave's first and last samples are apart; each trial's output is measured
    // the same way against it.
    const float target = std::fabs(c.w[0] - c.w[static_cast<size_t>(c.lastIndex)]);
    float a = c.A;
    Wave& out = *c.out;
    for (int trial = 0; trial < kMaxTrials; ++trial) {
        frequencyModulate(c, a * 0.1f, out);
        const float gap = std::fabs(out[0] - out[static_cast<size_t>(c.lastIndex)]);
        // The amount is lowered after the trial, so the output kept on a break belongs to the
        // amount before this step. A non-finite A ends the search after one trial.
        a = static_cast<float>(static_cast<double>(a) - 0.001);
        if (std::fabs(target - gap) <= 0.01f || !std::isfinite(a)) break;
    }
    return Outcome::commitOut;
}

Outcome waveshapeCopy(CommandContext& c) {
    if (!clipboardFits(c)) return Outcome::nothing;
    const auto n = static_cast<int64_t>(c.n);
    for (float& x : c.w) {
        // The sample value picks the clipboard index. With n = 256, -0.5 maps to 0, 0 maps to 128,
        // and 0.5 maps to 256, which is held at lastIndex; values below -0.5 take index 0.
        int64_t i = truncSat((x + 0.5f) * static_cast<float>(n));
        if (i >= n) i = c.lastIndex;
        if (i < 0) i = 0;
        x = c.clipboard[static_cast<size_t>(i)];
    }
    return Outcome::commit;
}

Outcome copyNthSample(CommandContext& c) {
    if (!clipboardFits(c)) return Outcome::nothing;
    const int64_t step = truncSat(c.N);
    // A step below 1 would never advance.
    if (step < 1) return Outcome::nothing;
    // Copies indices 0, N, 2N, ... below n, with N truncated first, so N = 4 takes 0, 4, 8 and so
    // on.
    for (int64_t j = 0; j < c.n; j += step)
        c.w[static_cast<size_t>(j)] = c.clipboard[static_cast<size_t>(j)];
    return Outcome::commit;
}

Outcome smooth(CommandContext& c) {
    // A sets 50 passes per unit, so A = 1 gives 50 passes.
    const int64_t passes = std::min(truncSat(c.A * 50.0f), kMaxRelaxPasses);
    const auto s = static_cast<int64_t>(c.w.size());
    const int64_t last = c.lastIndex;
    int quietPasses = 0;
    for (int64_t q = 0; q < passes && quietPasses < 2; ++q) {
        bool changed = false;
        // Each pass first relaxes the pair of first and last sample, so the loop point is smoothed
        // too.
        relaxPair(c.w, 0, last, 0.0f, changed);
        float prev = 0.0f;
        // Even passes sweep forward and odd passes backward over s - 2 neighbour pairs. A pair
        // moves only when its quarter is larger than the one before it, so a sweep acts only where
        // the difference grows along its direction.
        for (int64_t e = 0; e <= s - 3; ++e) {
            if (q % 2 == 0)
                prev = relaxPair(c.w, e, e + 1, prev, changed);
            else
                prev = relaxPair(c.w, last - e, last - e - 1, prev, changed);
        }
        // Two passes in a row without a change, one in each direction, end the loop.
        quietPasses = changed ? 0 : quietPasses + 1;
    }
    return Outcome::commit;
}

Outcome smoothLoop(CommandContext& c) {
    const int64_t last = c.lastIndex;
    // A window wider than half the wave is clamped to the wave.
    const int64_t width =
        std::clamp<int64_t>(truncSat(static_cast<double>(c.w.size()) * 0.5 * static_cast<double>(c.A)), 0,
                            std::max<int64_t>(last, 0));
    const int64_t passes = std::min(truncSat(c.N), kMaxRelaxPasses);
    int quietPasses = 0;
    for (int64_t q = 0; q < passes && quietPasses < 2; ++q) {
        bool changed = false;
        relaxPair(c.w, 0, last, 0.0f, changed);
        float pa = 0.0f;
        float pb = 0.0f;
        for (int64_t e = 0; e < width; ++e) {
            // Even passes work inwards from both ends; odd passes work from the window's inner
            // edges back out to the ends.
            if (q % 2 == 0) {
                pa = relaxPair(c.w, e, e + 1, pa, changed);
                pb = relaxPair(c.w, last - e, last - e - 1, pb, changed);
            } else {
                pa = relaxPair(c.w, width - e, width - e - 1, pa, changed);
                pb = relaxPair(c.w, last - width + e, last - width + e + 1, pb, changed);
            }
        }
        quietPasses = changed ? 0 : quietPasses + 1;
    }
    return Outcome::commit;
}

Outcome fadeStart(CommandContext& c) {
    const int64_t count = fadeCount(c);
    if (count > 0) fadeIn(c.w, count);
    return Outcome::commit;
}

Outcome fadeEnd(CommandContext& c) {
    const int64_t count = fadeCount(c);
    if (count > 0) fadeOut(c.w, count, c.lastIndex);
    return Outcome::commit;
}

Outcome fadeEnds(CommandContext& c) {
    const int64_t count = fadeCount(c);
    if (count > 0) {
        // When the count exceeds half the wave, the middle samples are faded by both ramps.
        fadeIn(c.w, count);
        fadeOut(c.w, count, c.lastIndex);
    }
    return Outcome::commit;
}

Outcome lowerResolution(CommandContext& c) {
    // Each block of N samples takes its first sample's value. Blocks stop short of lastIndex, so
    // the last sample is kept. Example with N = 4: w[1..3] take w[0] and w[5..7] take w[4].
    const int64_t step = std::min(truncSat(c.N), static_cast<int64_t>(c.w.size()));
    const int64_t last = c.lastIndex;
    // With one sample or fewer, or N below 1, the wave is committed unchanged.
    if (last <= 0 || step < 1) return Outcome::commit;
    for (int64_t base = 0; base < last; base += step)
        for (int64_t i = 1; i < step && base + i < last; ++i)
            c.w[static_cast<size_t>(base + i)] = c.w[static_cast<size_t>(base)];
    return Outcome::commit;
}

Outcome floorSteps(CommandContext& c) {
    if (!(c.A > 0.0f)) return Outcome::nothing;
    // The step is A / 2, and samples are floored to its multiples. A = 0.5 gives 0.25, so 0.3
    // becomes 0.25 and -0.1 becomes -0.25.
    const float q = c.A * 0.5f;
    forEach(c.w, [q](float x) { return std::floor(x * (1.0f / q)) * q; });
    c.fit(c.w);
    return Outcome::commit;
}

Outcome semitone1Oct(CommandContext& c) {
    // Samples are floored to twelfths, the constant being 1/12 in single precision. So 0.1 becomes
    // 1/12 and -0.01 becomes -1/12.
    forEach(c.w, [](float x) { return std::floor(x * 12.0f) * 0.083333336f; });
    c.fit(c.w);
    return Outcome::commit;
}

Outcome semitone2Oct(CommandContext& c) {
    forEach(c.w, [](float x) { return std::floor(x * 24.0f) * 0.041666668f; });
    c.fit(c.w);
    return Outcome::commit;
}

Outcome reverse(CommandContext& c) {
    std::reverse(c.w.begin(), c.w.end());
    return Outcome::commit;
}

Outcome invert(CommandContext& c) {
    forEach(c.w, [](float x) { return -x; });
    return Outcome::commit;
}

Outcome phaseOffset(CommandContext& c) {
    // The shift is n * A samples, truncated, so A = 0.25 with n = 256 rotates by 64.
    rotateWave(c.w, truncSat(static_cast<float>(c.n) * c.A), c.n);
    return Outcome::commit;
}

Outcome removeDc(CommandContext& c) {
    float sum = 0.0f;
    for (float x : c.w)
        sum += x;
    const float mean = sum / static_cast<float>(c.w.size());
    // A mean within 0.001 of zero, compared in double, counts as no DC.
    if (static_cast<double>(mean) >= -0.001 && static_cast<double>(mean) <= 0.001) return Outcome::nothing;
    const auto [lo, hi] = std::minmax_element(c.w.begin(), c.w.end());
    // The peak on the mean's side sets g = |0.5 / (peak + mean)|. The wave is scaled by g, then
    // the scaled mean is subtracted. Example: max 0.6 and mean 0.1 give g = 0.5 / 0.7, about
    // 0.714, and the max ends near 0.357.
    const float v = mean > 0.0f ? *hi : *lo;
    const float g = std::fabs(0.5f / (v + mean));
    forEach(c.w, [g](float x) { return x * g; });
    forEach(c.w, [g, mean](float x) { return x - mean * g; });
    return Outcome::commit;
}

Outcome bandlimit(CommandContext& c) {
    // The exponent in double: A = 0.7 gives 6 (0.7f * 10 is 6.99999988), where a product in
    // single precision would round to 7.
    const double kept =
        std::trunc(std::pow(2.0, static_cast<double>(truncSat(static_cast<double>(c.A) * 10.0))));
    const bool done =
        throughSpectrum(c, Scaling::multiply, [kept](std::vector<double>& re, std::vector<double>& im) {
            // Bins from index kept upwards are cleared, counting from the start of the arrays. A =
            // 0.5 keeps 32 bins, and A = 0 keeps only bin 0.
            for (size_t i = 0; i < re.size(); ++i) {
                if (static_cast<double>(i) >= kept) {
                    re[i] = 0.0;
                    im[i] = 0.0;
                }
            }
        });
    if (!done) return Outcome::nothing;
    c.fit(c.w);
    return Outcome::commit;
}

Outcome centerNormalize(CommandContext& c) {
    c.fit(c.w);
    return Outcome::commit;
}

Outcome lowerAmplitude(CommandContext& c) {
    const float a = c.A;
    // Nothing bounds A here, so A above 1 raises the amplitude, and no fit follows.
    forEach(c.w, [a](float x) { return a * x; });
    return Outcome::commit;
}

Outcome clip(CommandContext& c) {
    // Samples are held within ±A/2 before c.fit, so A = 0.5 clips at ±0.25.
    const float limit = c.A * 0.5f;
    forEach(c.w, [limit](float x) { return std::max(std::min(limit, x), -limit); });
    c.fit(c.w);
    return Outcome::commit;
}

Outcome symmetrize(CommandContext& c) {
    const size_t n = c.w.size();
    Wave& out = *c.out;
    out.assign(n, 0.0f);
    // The wave is read at twice the speed, and a position past the end is lowered by lastIndex.
    // With n = 8 the reads are 0, 2, 4, 6, then 1, 3, 5, 7, and the second half is negated below.
    int64_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
        if (pos >= static_cast<int64_t>(n)) pos -= c.lastIndex;
        out[i] = c.w[insideIndex(pos, n)];
        pos += 2;
    }
    for (size_t i = n / 2; i < n; ++i)
        out[i] = -out[i];
    return Outcome::commitOut;
}

Outcome rectify(CommandContext& c) {
    forEach(c.w, [](float x) { return std::fabs(x); });
    c.fit(c.w);
    return Outcome::commit;
}

Outcome phaseDistort(CommandContext& c) {
    // A must lie strictly between 0 and 1, so neither 0.5 / A nor 0.5 / (1 - A) divides by zero.
    if (!(c.A > 0.0f && c.A < 1.0f)) return Outcome::nothing;
    // Reads come from a copy, so samples already rewritten never feed later ones.
    const std::vector<float> copy(c.w.begin(), c.w.end());
    const float n = static_cast<float>(c.n);
    const float d = 1.0f / n;
    float ph = 0.0f;
    for (float& x : c.w) {
        if (ph >= 1.0f) ph -= std::floor(ph);
        // Phase below A is stretched over the first half of the read range and the rest over the
        // second half. A = 0.25 maps phase 0.125 to 0.25 and phase 0.625 to 0.75.
        const float q = ph < c.A ? 0.5f / c.A * ph : 0.5f / (1.0f - c.A) * (ph - c.A) + 0.5f;
        // Rounding can carry q to 1 at the very end of the cycle.
        x = copy[static_cast<size_t>(std::clamp<int64_t>(truncSat(n * q), 0, c.lastIndex))];
        ph += d;
    }
    return Outcome::commit;
}

Outcome setSample(CommandContext& c) {
    // N at or above n, or NaN, changes nothing.
    if (!(c.N < static_cast<float>(c.n))) return Outcome::nothing;
    // The index is |N - 1|, so N = 1 sets sample 0, and N = 0 and N = 2 both set sample 1. The
    // value is A - 0.5, so A = 0.5 writes 0.
    const int64_t i = truncSat(std::fabs(c.N - 1.0f));
    if (i < static_cast<int64_t>(c.w.size())) c.w[static_cast<size_t>(i)] = c.A - 0.5f;
    return Outcome::commit;
}

Outcome copy(CommandContext&) {
    return Outcome::copy;
}

Outcome undo(CommandContext&) {
    return Outcome::undo;
}

} // namespace mod

// The table's order is the menu order. Entries labelled ---- have no routine and divide the list
// into groups.
const std::array<CommandEntry, kModifierCount> kModifiers = {{
    {"ADD HARMONIC [N]", mod::addHarmonic},
    {"ADD SINE [N+A]", mod::addSine},
    {"ADD NOISE [A]", mod::addNoise},
    {"ADD COPY [A]", mod::addCopy},
    {"----", nullptr},
    {"MULTIPLY BY COPY", mod::multiplyByCopy},
    {"MULTIPLY ABS COPY [A]", mod::multiplyAbsCopy},
    {"AM BY COPY [A]", mod::amByCopy},
    {"CYCLE COPY [A]", mod::cycleCopy},
    {"FM BY COPY [A]", mod::fmByCopy},
    {"FM COPY LOOP FIT[A]", mod::fmCopyLoopFit},
    {"WAVESHAPE COPY", mod::waveshapeCopy},
    {"COPY [N]TH SAMPLE", mod::copyNthSample},
    {"----", nullptr},
    {"SMOOTH [A]", mod::smooth},
    {"SMOOTH LOOP [N+A]", mod::smoothLoop},
    {"FADE START [A]", mod::fadeStart},
    {"FADE END [A]", mod::fadeEnd},
    {"FADE ENDS [A]", mod::fadeEnds},
    {"----", nullptr},
    {"LOWER RESOLUTION [N]", mod::lowerResolution},
    {"FLOOR [A]", mod::floorSteps},
    {"QUANTIFY SEMITONE 1-OCT", mod::semitone1Oct},
    {" QUANTIFY SEMITONE 2-OCT", mod::semitone2Oct},
    {"----", nullptr},
    {"REVERSE", mod::reverse},
    {"INVERT", mod::invert},
    {"PHASE OFFSET [A]", mod::phaseOffset},
    {"REMOVE DC", mod::removeDc},
    {"BANDLIMIT [A]", mod::bandlimit},
    {"CENTER+NORMALIZE", mod::centerNormalize},
    {"LOWER AMPLITUDE [A]", mod::lowerAmplitude},
    {"CLIP [A]", mod::clip},
    {"SYMMETRIZE", mod::symmetrize},
    {"RECTIFY", mod::rectify},
    {"PHASE DISTORT [A]", mod::phaseDistort},
    {"SET SAMPLE [N] VALUE [A]", mod::setSample},
    {"COPY", mod::copy},
    {"UNDO", mod::undo},
}};

} // namespace pq::waveeditor
