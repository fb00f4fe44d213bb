// The single-module editor's menus and the commands it computes its own way.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "modules/waveeditor/earlier_commands.h"
#include "modules/wavetable/band_tables.h"
#include "tests/waveeditor/editor_rig.h"

namespace {

using namespace pq::waveeditor;
namespace earlier = pq::waveeditor::earlier;
using pq::waveeditor::testing::Editor;

// Returns the position of the entry whose text equals `text`. When no entry matches, it records a
// non-fatal failure and returns 0, an index the TitlesAndOtherValuesDoNothing test expects to
// change nothing, so the remaining checks still run.
int32_t indexOf(std::span<const CommandEntry> entries, std::string_view text) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].text == text) return int32_t(i);
    ADD_FAILURE() << "no entry " << text;
    return 0;
}

// Turns a generator's menu text into the index that runGenerator takes, so the tests name entries
// and do not hard-code positions.
int32_t gen(std::string_view text) {
    return indexOf(earlier::kGenerators, text);
}
int32_t mod(std::string_view text) {
    return indexOf(earlier::kModifiers, text);
}

// Eight samples, evenly spaced 0.1 apart and symmetric about zero, so every sample is distinct and
// it is easy to see which one a command read.
const Wave kRamp8{-0.35f, -0.25f, -0.15f, -0.05f, 0.05f, 0.15f, 0.25f, 0.35f};

// Joins the table texts with commas and compares them with the menu strings. A menu choice's
// position is therefore the index of the same entry in the table.
TEST(EarlierCommands, TablesSpellTheMenus) {
    std::string g, m;
    for (const auto& e : earlier::kGenerators)
        g += (g.empty() ? "" : ",") + std::string(e.text);
    for (const auto& e : earlier::kModifiers)
        m += (m.empty() ? "" : ",") + std::string(e.text);
    EXPECT_EQ(g, earlier::kGeneratorMenu);
    EXPECT_EQ(m, earlier::kModifierMenu);
}

// Each of these indices must leave the wave as loaded and send nothing to the port.
TEST(EarlierCommands, TitlesAndOtherValuesDoNothing) {
    Editor e(8);
    e.load(0, kRamp8);
    for (int32_t g : {0, -1, 20, 1 << 30})
        earlier::runGenerator(e.model, g, 3, 0.5f);
    for (int32_t m : {0, -1, 29, -(1 << 30)})
        earlier::runModifier(e.model, m, 3, 0.5f);
    EXPECT_EQ(e.port.sends, 0);
    EXPECT_EQ(e.model.wave(0), kRamp8);
}

// Includes an all-zero wave, which must stay zero rather than turn into NaN from a zero peak, and
// a wave already at ±0.5, which must come out unchanged.
TEST(EarlierCommands, FitToPeak) {
    const struct {
        Wave in, out;
    } cases[] = {
        {{0.3f, -0.1f}, {1 / 3.f, -1 / 3.f}},
        {{0.5f, -0.5f}, {0.5f, -0.5f}},
        {{0.0f, 0.0f}, {0.0f, 0.0f}},
        {{-0.2f, -0.4f}, {0.125f, -0.125f}},
    };
    for (auto c : cases) {
        earlier::fitToPeak(c.in);
        for (size_t i = 0; i < c.out.size(); ++i)
            EXPECT_NEAR(c.in[i], c.out[i], 1e-6f);
    }
}

// With N = 4 and A = 0.5 on 32 samples, the magnitudes relative to harmonic 1 are 0.5 for harmonic
// 2, 0.25 for harmonics 3 and 4, and 0 for harmonic 5. The DC bin is not checked.
TEST(EarlierCommands, SinesDecayByA) {
    Editor e(32);
    earlier::runGenerator(e.model, gen("SINES (NR-HARMONIX AMT-DECAY)"), 4, 0.5f);
    // The imaginary part starts at zero, and computeDft transforms both vectors in place, so re
    // and im hold bin p afterwards.
    std::vector<double> re(e.model.wave(0).begin(), e.model.wave(0).end()), im(32, 0.0);
    pq::computeDft(re, im);
    const double h1 = std::hypot(re[1], im[1]);
    const double expected[] = {0, 1, 0.5, 0.25, 0.25, 0};
    for (size_t p = 1; p <= 5; ++p)
        EXPECT_NEAR(std::hypot(re[p], im[p]) / h1, expected[p], 1e-4) << p;
}

TEST(EarlierCommands, SinesCopyAmpsSetsHarmonicsFromTheClipboard) {
    Editor e(16);
    e.load(0, Wave(16, 0.0f)); // clipboard: 0 everywhere, so every amplitude is 64
    e.model.copy();
    earlier::runGenerator(e.model, gen("SINES COPY AMPS (NR-HARMONIX)"), 3, 0);
    EXPECT_EQ(e.port.sends, 0) << "a silent wave is left alone";
    // The clipboard is still the zero wave copied above, so harmonics 1 to 3 must come out with
    // equal magnitudes, and harmonic 4 is empty because N = 3.
    e.load(0, Wave(16, 0.1f));
    earlier::runGenerator(e.model, gen("SINES COPY AMPS (NR-HARMONIX)"), 3, 0);
    std::vector<double> re(e.model.wave(0).begin(), e.model.wave(0).end()), im(16, 0.0);
    pq::computeDft(re, im);
    for (size_t p = 1; p <= 3; ++p)
        EXPECT_NEAR(std::hypot(re[p], im[p]), std::hypot(re[1], im[1]), 1e-4) << p;
    EXPECT_LT(std::hypot(re[4], im[4]), 1e-4);
}

// Each row gives an entry, N, A, the wave before, an optional clipboard, and the expected wave. An
// A of 0 leaves HARM and SMOOTH unchanged, and an N of 7 leaves LOWER RESOLUTION unchanged.
TEST(EarlierCommands, OwnFormulas) {
    const struct {
        const char* entry;
        float n, a;
        Wave before, clipboard, after;
    } cases[] = {
        // Reads samples 0, 3, 6, 0, 3, 6, 0, 3.
        {"HARM(NR)", 3, 1, kRamp8, {}, {-.35f, -.05f, .25f, -.35f, -.05f, .25f, -.35f, -.05f}},
        {"HARM(NR)", 3, 0, kRamp8, {}, kRamp8},
        // Each step w[i] := mean of its neighbours, then both ends from each other.
        {"SMOOTH", 0, 0.1f, {0.4f, 0, 0, 0}, {}, {0.1f, 0.2f, 0.1f, 0.1f}},
        {"SMOOTH", 0, 0.0f, {0.4f, 0, 0, 0}, {}, {0.4f, 0, 0, 0}},
        {"FADE START", 0, 0.5f, {0.4f, 0.4f, 0.4f, 0.4f}, {}, {0, 0.4f, 0.4f, 0.4f}},
        {"FADE START", 0, 1.0f, {0.4f, 0.4f, 0.4f, 0.4f}, {}, {0, 0.2f, 0.3f, 0.4f}},
        {"FADE END", 0, 1.0f, {0.4f, 0.4f, 0.4f, 0.4f}, {}, {0.4f, 0.3f, 0.2f, 0}},
        {"LOWER RESOLUTION", 4, 0, kRamp8, {}, {-.35f, -.35f, -.35f, -.35f, .05f, .05f, .05f, .35f}},
        {"LOWER RESOLUTION", 7, 0, kRamp8, {}, kRamp8},
        {"ADD COPY", 0, 0, kRamp8, Wave(8, 0.0f), kRamp8},
        {"CYCLE COPY", 0, 0, kRamp8, Wave(8, 0.0f), kRamp8},
        // FM COPY with a clipboard of -0.5 reads every sample in turn.
        {"FM COPY", 0, 1, kRamp8, Wave(8, -0.5f), kRamp8},
        {"NORMALIZE", 0, 0, {0.3f, -0.1f}, {}, {1 / 3.f, -1 / 3.f}},
    };
    for (const auto& c : cases) {
        // The wave length equals the size of the wave before, so each row sets its own length.
        Editor e{float(c.before.size())};
        // The clipboard has to be loaded and copied before the wave before is loaded, because both
        // go through wave 0.
        if (!c.clipboard.empty()) {
            e.load(0, c.clipboard);
            e.model.copy();
        }
        e.load(0, c.before);
        earlier::runModifier(e.model, mod(c.entry), c.n, c.a);
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_NEAR(e.model.wave(0)[i], c.after[i], 1e-6f) << c.entry << " A=" << c.a << " sample " << i;
    }
}

// Every generator index from 0 to 20 and every modifier index from 0 to 29 is run with NaN,
// infinities, huge values and ordinary values for both N and A, on four lengths including a
// fractional one.
TEST(EarlierCommands, HostileParametersOverEveryEntry) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float values[] = {kNaN, kInf, -kInf, -1e9f, -1.0f, 0.0f, 0.7f, 2.5f, 1e9f};
    for (float length : {1.0f, 2.0f, 3.5f, 13.0f}) {
        Editor e(length);
        // Select 9 lies outside 0..3. The assertions below read wave 3 and pin 3, the wave these
        // commands are expected to act on.
        e.model.setSelect(9);
        e.model.runGenerator(0, 0, 0);
        // Copying first gives the COPY modifiers a clipboard of the current length to read.
        e.model.copy();
        for (float n : values) {
            for (float a : values) {
                for (int32_t g = 0; g < 21; ++g) {
                    // SINES (13) with a wild N and NTH HARMONIC (15) with a wild A run to
                    // the partial bound of 2^26 / n, about 2^26 sines a run; the bound has
                    // its own test.
                    if ((g == 13 && n >= 1e9f) || (g == 15 && a >= 1e9f)) continue;
                    earlier::runGenerator(e.model, g, n, a);
                    e.model.runGenerator(0, 0, 0);
                }
                for (int32_t m = 0; m < 30; ++m)
                    earlier::runModifier(e.model, m, n, a);
                // size_t(3.5) is 3, so a fractional length must give a wave truncated to whole
                // samples.
                ASSERT_EQ(e.model.wave(3).size(), size_t(length));
                // Reads the values on the wave's pin as well as the model, so a non-finite sample
                // reaching the host is also caught.
                for (float x : e.pin(3))
                    ASSERT_TRUE(std::isfinite(x)) << length << " " << n << " " << a;
            }
        }
    }
}

} // namespace
