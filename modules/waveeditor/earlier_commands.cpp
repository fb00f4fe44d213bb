/*
 * Holds the single-module editor's own command tables and the commands it computes itself, with
 * fitToPeak as its normalisation. runGenerator and runModifier check the menu value, then hand the
 * matching table entry, N and A to the model's runEntry. Each command reads the wave, N, A and the
 * clipboard from its CommandContext. It either rewrites the wave in place (commit) or fills the
 * scratch sequence out (commitOut). Shared commands that must do nothing at A = 0 are wrapped in
 * unlessAIsZero.
 */
#include "modules/waveeditor/earlier_commands.h"

#include "modules/wavetable/band_tables.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pq::waveeditor::earlier {

using namespace detail;

namespace {

// Same bound as the shared smoothing: a wild A cannot stall the editor.
constexpr int64_t kMaxSmoothPasses = 5000;

// Shared commands that this editor skips when A is 0.
template <CommandFn command> Outcome unlessAIsZero(CommandContext& c) {
    // An A of -0.0 compares equal to 0.0 and is skipped as well.
    if (c.A == 0.0f) return Outcome::nothing;
    return command(c);
}

// Indices inside the wave pass through, and larger ones wrap by the remainder (i = 10, size = 8
// reads sample 2). The caller clamps i to zero or more first.
size_t readIndex(int64_t i, size_t size) {
    return i >= 0 && i < static_cast<int64_t>(size) ? static_cast<size_t>(i)
                                                    : static_cast<size_t>(i % static_cast<int64_t>(size));
}

} // namespace

void fitToPeak(std::span<float> wave) {
    if (wave.empty()) return;
    const auto [lo, hi] = std::minmax_element(wave.begin(), wave.end());
    const float high = *hi;
    const float low = *lo;
    // A wave without range (all samples equal, the all-zero wave among them) has no middle
    // to centre on: it is left as it is, as fitToRange leaves it.
    if (high == low) return;
    // Scales by the larger peak magnitude, not the half range: samples -0.2..0.6 give mid 0.2 and
    // peak 0.6, so 0.6 maps to 0.333 and -0.2 to -0.333.
    const float peak = std::max(high, std::fabs(low));
    // A NaN peak fails this test and leaves the wave as it is.
    if (!(peak > 0.0f)) return;
    const float mid = (high + low) / 2.0f;
    for (float& x : wave)
        x = (x - mid) * 0.5f / peak;
}

namespace cmd {

Outcome sines(CommandContext& c) {
    zero(c.w);
    // Partials while p <= N, ending at the partial bound.
    const int64_t top = std::min(truncSat(c.N), partialBound(c.n));
    for (int64_t p = 1; p <= top; ++p) {
        ++c.partials;
        // Partial 1 has amplitude 1, partial 2 has A, and every later one has A*A. N = 3.7 with A
        // = 0.5 adds partials 1, 2 and 3 at 1, 0.5 and 0.25, each halved.
        const float a = p == 1 ? 1.0f : p == 2 ? c.A : c.A * c.A;
        const float omega = static_cast<float>(p) * kTwoPi;
        for (size_t j = 0; j < c.w.size(); ++j)
            c.w[j] += std::sin((static_cast<float>(j) * omega) / c.length) * 0.5f * a;
    }
    // With N at or below zero no partial is added and the zeroed wave is committed as it stands.
    if (c.N > 0.0f) fitToPeak(c.w);
    return Outcome::commit;
}

Outcome sinesCopyAmps(CommandContext& c) {
    const bool silent = std::all_of(c.w.begin(), c.w.end(), [](float x) { return x == 0.0f; });
    if (!clipboardFits(c) || c.w.empty() || silent) return Outcome::nothing;
    zero(c.w);
    const size_t n = static_cast<size_t>(c.n);
    std::vector<double> re(c.w.begin(), c.w.end());
    std::vector<double> im(n, 0.0);
    try {
        computeDft(re, im);
        const int64_t count = truncSat(c.N);
        // Bins 1..count take clipboard values scaled by 128 and offset by 64, but only while count
        // leaves room below the last bin. Otherwise the second transform runs on the spectrum
        // unchanged.
        if (count > 0 && count < static_cast<int64_t>(im.size()) - 1)
            for (int64_t i = 0; i < count; ++i)
                im[static_cast<size_t>(i + 1)] = c.clipboard[static_cast<size_t>(i)] * 128.0f + 64.0f;
        computeDft(im, re);
    } catch (const SpectralError&) {
        return Outcome::nothing;
    }
    const double scale = 1.0 / static_cast<double>(n);
    for (size_t i = 0; i < c.w.size(); ++i)
        c.w[i] = static_cast<float>(re[i] * scale);
    fitToPeak(c.w);
    return Outcome::commit;
}

Outcome harm(CommandContext& c) {
    // NaN in either pin also fails these tests.
    if (!(c.A > 0.0f) || !(c.N > 0.0f)) return Outcome::nothing;
    const int64_t step = truncSat(c.N);
    const size_t s = c.w.size();
    Wave& out = *c.out;
    out.assign(s, 0.0f);
    int64_t pos = 0;
    for (size_t i = 0; i < s; ++i) {
        // The read position jumps back to 0, not by the wave's length, once it passes the last
        // index. For 8 samples and N = 3, j runs 0, 3, 6, 0, 3, 6, 0, 3, and N below 1 reads
        // sample 0 throughout.
        const int64_t j = pos <= c.lastIndex ? pos : 0;
        // Mixes each sample towards the sample at j: (1 - A) of itself plus A of w[j].
        out[i] = c.w[i] - c.w[i] * c.A + c.A * c.w[static_cast<size_t>(j)];
        pos = j + step;
    }
    return Outcome::commitOut;
}

Outcome fmCopy(CommandContext& c) {
    if (!clipboardFits(c) || !(c.A > 0.0f)) return Outcome::nothing;
    const size_t s = c.w.size();
    Wave& out = *c.out;
    out.assign(s, 0.0f);
    int64_t pos = 0;
    for (size_t i = 0; i < s; ++i) {
        // Past the end the position drops by lastIndex, not by the length: with lastIndex 7,
        // position 9 reads sample 2.
        const int64_t p = pos > c.lastIndex ? pos - c.lastIndex : pos;
        // A large A can leave the position past the end after one wrap; it reads around.
        const size_t j = readIndex(std::max<int64_t>(p, 0), s);
        out[i] = c.w[j];
        // The step depends on the clipboard: A = 1, s = 8, clipboard 0.5 gives trunc(1 + 0.8) = 1.
        // A clipboard value below -0.5 can make the step negative, which the clamp at zero
        // absorbs.
        pos = static_cast<int64_t>(j) +
              truncSat(1.0f + (c.A * 0.1f) * ((0.5f + c.clipboard[i]) * static_cast<float>(s)));
    }
    return Outcome::commitOut;
}

Outcome smooth(CommandContext& c) {
    // A = 0.35 gives 3 passes, and A below 0.1 gives none.
    const int64_t passes = std::min(truncSat(c.A * 10.0f), kMaxSmoothPasses);
    const size_t s = c.w.size();
    const auto last = static_cast<size_t>(c.lastIndex);
    if (s < 2) return Outcome::commit;
    std::vector<float> previous;
    for (int64_t q = 0; q < passes; ++q) {
        previous.assign(c.w.begin(), c.w.end());
        // Updates in place, so each sample averages its already-smoothed left neighbour with its
        // untouched right one.
        for (size_t i = 1; i + 1 < s; ++i)
            c.w[i] = 0.5f * (c.w[i - 1] + c.w[i + 1]);
        // The ends wrap around: w[0] uses the last sample, then w[last] uses the new w[0].
        c.w[0] = 0.5f * (c.w[last] + c.w[1]);
        c.w[last] = 0.5f * (c.w[0] + c.w[last - 1]);
        // Every pass is the same map: once one changes nothing, none will.
        if (std::equal(previous.begin(), previous.end(), c.w.begin())) break;
    }
    return Outcome::commit;
}

Outcome smoothLoop(CommandContext& c) {
    const int64_t last = c.lastIndex;
    float& first = c.w[0];
    float& end = c.w[static_cast<size_t>(last)];
    // Each end moves towards the other by a quarter of their summed magnitudes. With first 0.4 and
    // end -0.2, d = 0.15 and they become 0.25 and -0.05.
    const float d = (std::fabs(first) + std::fabs(end)) * 0.25f;
    if (first > end) {
        first -= d;
        end += d;
    }
    if (end > first) {
        first += d;
        end -= d;
    }
    // The window stops where its neighbours would leave the wave.
    const int64_t width =
        std::clamp<int64_t>(truncSat(static_cast<double>(c.w.size()) * 0.5 * static_cast<double>(c.A)), 0,
                            std::max<int64_t>(last - 1, 0));
    // Smooths inward from both ends at once. With 8 samples and A = 0.5 the width is 2: samples 1
    // and 6 first, then 2 and 5.
    for (int64_t i = 0; i < width; ++i) {
        c.w[static_cast<size_t>(1 + i)] =
            0.5f * (c.w[static_cast<size_t>(i)] + c.w[static_cast<size_t>(i + 2)]);
        c.w[static_cast<size_t>(last - 1 - i)] =
            0.5f * (c.w[static_cast<size_t>(last - 2 - i)] + c.w[static_cast<size_t>(last - i)]);
    }
    return Outcome::commit;
}

namespace {

// trunc(A) * lastIndex smoothing steps, kept to the samples that have two neighbours.
int64_t fadeSteps(const CommandContext& c) {
    // A below 1 gives no steps. Any A of 1 or more gives lastIndex - 1 steps, e.g. 6 for lastIndex
    // 7.
    const int64_t whole = std::clamp<int64_t>(truncSat(c.A), 0, 2);
    return std::min<int64_t>(whole * c.lastIndex, std::max<int64_t>(c.lastIndex - 1, 0));
}

} // namespace

Outcome fadeStart(CommandContext& c) {
    // The zeroed first sample then spreads forward, each step averaging the neighbour just set
    // with the next untouched one.
    c.w[0] = 0.0f;
    const int64_t m = fadeSteps(c);
    for (int64_t i = 0; i < m; ++i)
        c.w[static_cast<size_t>(i + 1)] =
            0.5f * (c.w[static_cast<size_t>(i)] + c.w[static_cast<size_t>(i + 2)]);
    return Outcome::commit;
}

Outcome fadeEnd(CommandContext& c) {
    const int64_t last = c.lastIndex;
    // Mirror of fadeStart, walking backward from the zeroed last sample.
    c.w[static_cast<size_t>(last)] = 0.0f;
    const int64_t m = fadeSteps(c);
    for (int64_t i = 0; i < m; ++i)
        c.w[static_cast<size_t>(last - 1 - i)] =
            0.5f * (c.w[static_cast<size_t>(last - 2 - i)] + c.w[static_cast<size_t>(last - i)]);
    return Outcome::commit;
}

Outcome lowerResolution(CommandContext& c) {
    const int64_t step = truncSat(c.N);
    // With lastIndex 7 only N from 1 to 6 reaches the shared command.
    if (step < 1 || step >= c.lastIndex) return Outcome::nothing;
    return mod::lowerResolution(c);
}

Outcome addSine(CommandContext& c) {
    return mod::addSineWith(c, [](const CommandContext& context, std::span<const double> imag) {
        float sum = 0.0f;
        for (double x : imag)
            sum += std::fabs(static_cast<float>(x));
        // A = 0.5 gives 128, divided by the summed magnitudes of the imaginary parts and times
        // 128. A sum of 4 gives 4096.
        return static_cast<double>((context.A * 128.0f + 64.0f) / sum * 128.0f);
    });
}

} // namespace cmd

// Position in the table is the menu value, so the order must match kGeneratorMenu. Entry 0 is the
// menu's title, with no command.
const std::array<CommandEntry, kGeneratorCount> kGenerators = {{
    {"WAVEFORM", nullptr},
    {"SINE", gen::sine},
    {"RAMP UP", gen::rampUp},
    {"RAMP DOWN", gen::rampDown},
    {"SQUARE", gen::square},
    {"TRIANGLE", gen::triangle},
    {"EXPONENTIAL DOWN", gen::exponentialDown},
    {"LOGARITHMIC DOWN", gen::logarithmicDown},
    {"EXPONENTIAL UP", gen::exponentialUp},
    {"LOGARITHMIC UP", gen::logarithmicUp},
    {" RANDOM ARP", gen::randomArp},
    {" ARP(NR(NOTES))", gen::arpNotes},
    {"RANDOM WAVE", gen::randomWave},
    {"SINES (NR-HARMONIX AMT-DECAY)", cmd::sines},
    {"SINES COPY AMPS (NR-HARMONIX)", cmd::sinesCopyAmps},
    {"NTH HARMONIC(NR+AMT)", gen::nthHarmonic},
    {"RANDOM LINES", gen::randomLines},
    {"RANDOM SEGMENT", gen::randomSegment4},
    {"RAND SEGMENT(NR)", gen::randNSegments},
    {"FLAT", gen::flat},
}};

// Ordered as kModifierMenu. Four shared copy commands are wrapped to do nothing at A = 0.
const std::array<CommandEntry, kModifierCount> kModifiers = {{
    {"MODIFY", nullptr},
    {"HARM(NR)", cmd::harm},
    {"ADD NOISE", mod::addNoise},
    {"ADD COPY", unlessAIsZero<mod::addCopy>},
    {"MULTIPLY COPY", mod::multiplyByCopy},
    {"MULTIPLY ABS COPY", unlessAIsZero<mod::multiplyAbsCopy>},
    {"AM COPY", unlessAIsZero<mod::amByCopy>},
    {"CYCLE COPY", unlessAIsZero<mod::cycleCopy>},
    {"FM COPY", cmd::fmCopy},
    {"SMOOTH", cmd::smooth},
    {"SMOOTH LOOP", cmd::smoothLoop},
    {"FADE START", cmd::fadeStart},
    {"FADE END", cmd::fadeEnd},
    {"LOWER RESOLUTION", cmd::lowerResolution},
    {"REVERSE", mod::reverse},
    {"INVERT", mod::invert},
    {"FLOOR", mod::floorSteps},
    {"SEMI 1-OCT", mod::semitone1Oct},
    {"SEMI 2-OCT", mod::semitone2Oct},
    {"NORMALIZE", mod::centerNormalize},
    {"CLIP", mod::clip},
    {"WAVESHAPE COPY", mod::waveshapeCopy},
    {"PHASE", mod::phaseOffset},
    {"REMOVE DC", mod::removeDc},
    {"ADD SINE(NR-HARMONIX AMT-AMP)", cmd::addSine},
    {"BANDLIMIT", mod::bandlimit},
    {"LOWER AMPLITUDE", mod::lowerAmplitude},
    {"COPY", mod::copy},
    {"UNDO", mod::undo},
}};

void runGenerator(WaveModel& model, int32_t index, float n, float a) {
    // Values outside 1..19, including the title at 0, do nothing.
    if (index < 1 || index >= static_cast<int32_t>(kGeneratorCount)) return;
    // fitToPeak goes in for both normalisation slots, so the shared commands' fit and fit-if-out
    // steps both centre on the peak here.
    model.runEntry(kGenerators[static_cast<size_t>(index)], n, a, fitToPeak, fitToPeak);
}

void runModifier(WaveModel& model, int32_t index, float n, float a) {
    if (index < 1 || index >= static_cast<int32_t>(kModifierCount)) return;
    model.runEntry(kModifiers[static_cast<size_t>(index)], n, a, fitToPeak, fitToPeak);
}

} // namespace pq::waveeditor::earlier
