// Commands whose exact arithmetic matters: the order and precision of single steps (BANDLIMIT's
// exponent, the FM read position), the normalisation of a wave without range, and the bound
// on the partials of the additive commands. Both editors where both have the command.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "modules/waveeditor/earlier_commands.h"
#include "modules/waveeditor/wave_commands.h"
#include "tests/waveeditor/editor_rig.h"

namespace {

using namespace pq::waveeditor;
using pq::waveeditor::testing::Editor;

int32_t indexOf(std::span<const CommandEntry> entries, std::string_view text) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].text == text) return static_cast<int32_t>(i);
    ADD_FAILURE() << "no entry " << text;
    return 0;
}

enum class Edition { newest, earlier };

void modify(Editor& e, Edition edition, std::string_view newest, std::string_view earlierName, float n,
            float a) {
    if (edition == Edition::newest)
        e.model.runModifier(indexOf(kModifiers, newest), n, a);
    else
        earlier::runModifier(e.model, indexOf(earlier::kModifiers, earlierName), n, a);
}

// An irregular wave in [-0.5, 0.5): a fixed linear congruential sequence.
Wave irregular(size_t n, uint32_t seed) {
    Wave w(n);
    uint32_t state = seed;
    for (float& x : w) {
        state = state * 1664525u + 1013904223u;
        x = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    return w;
}

// The first sample at which two waves differ in their bits (or in length), -1 for none.
int64_t firstDifference(const Wave& a, const Wave& b) {
    if (a.size() != b.size()) return static_cast<int64_t>(std::min(a.size(), b.size()));
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<int64_t>(i);
    return -1;
}

Wave rampUp(size_t n) {
    Editor e(static_cast<float>(n));
    e.model.runGenerator(indexOf(kGenerators, "RAMP UP"), 0, 0);
    return e.model.wave(0);
}

// ---- BANDLIMIT: c = trunc(2^trunc(A * 10)), the product in double -------------------------

Wave bandlimited(Edition edition, const Wave& w, float a) {
    Editor e(static_cast<float>(w.size()));
    e.load(0, w);
    modify(e, edition, "BANDLIMIT [A]", "BANDLIMIT", 0, a);
    return e.model.wave(0);
}

// A whose single-precision value times 10 lies just below a whole number: in double it
// truncates one lower than the product rounded to single precision. Each keeps exactly as
// many bins as `same` (the same exponent, clear of any rounding) and fewer than `next`.
TEST(Exactness, BandlimitTakesTheExponentInDouble) {
    struct Case {
        size_t n;
        float a, same, next;
    };
    const Case cases[] = {
        {100, 0.7f, 0.65f, 0.75f},  // 64 bins, not everything
        {1000, 0.9f, 0.85f, 0.95f}, // 256 bins, not 512
        {2048, 0.9f, 0.85f, 0.95f},
        {2048, 0.7f, 0.65f, 0.75f},
    };
    for (Edition edition : {Edition::newest, Edition::earlier}) {
        for (const Case& c : cases) {
            const Wave w = c.n == 100 ? rampUp(c.n) : irregular(c.n, 7);
            const Wave result = bandlimited(edition, w, c.a);
            EXPECT_EQ(firstDifference(result, bandlimited(edition, w, c.same)), -1)
                << "n " << c.n << " A " << c.a << " edition " << int(edition);
            EXPECT_NE(firstDifference(result, bandlimited(edition, w, c.next)), -1)
                << "n " << c.n << " A " << c.a << " edition " << int(edition);
        }
    }
    // A ramp of 100 samples at A = 0.7 keeps 64 bins.
    EXPECT_NEAR(bandlimited(Edition::newest, rampUp(100), 0.7f)[1], -0.3025f, 1e-4f);
}

// ---- FM BY COPY and FM COPY LOOP FIT: pos + step + 1, left to right ----------------------

// The read of FM BY COPY, step by step as the command is defined; every case keeps the read
// position inside the wave after its one wrap.
Wave fmReference(const Wave& w, const Wave& clipboard, float amount) {
    const size_t s = w.size();
    const float last = static_cast<float>(s - 1);
    Wave out(s);
    float pos = 0.0f;
    for (size_t e = 0; e < s; ++e) {
        if (pos > last) pos = pos - last;
        pos = std::max(pos, 0.0f);
        const auto i = static_cast<size_t>(pos);
        EXPECT_LT(i, s) << "the case reads past the wave";
        out[e] = w[std::min(i, s - 1)];
        pos = pos + (clipboard[e] + 0.5f) * static_cast<float>(s) * amount + 1.0f;
    }
    return out;
}

Wave loopFitReference(const Wave& w, const Wave& clipboard, float a) {
    const float target = std::fabs(w.front() - w.back());
    Wave out;
    for (int trial = 0; trial < 10000; ++trial) {
        out = fmReference(w, clipboard, a * 0.1f);
        const float gap = std::fabs(out.front() - out.back());
        a = static_cast<float>(static_cast<double>(a) - 0.001);
        if (std::fabs(target - gap) <= 0.01f) break;
    }
    return out;
}

TEST(Exactness, FmAddsTheStepThenOne) {
    struct Case {
        size_t n;
        float a;
        uint32_t waveSeed, clipboardSeed;
    };
    // Waves and amounts for which the grouped sum pos + (step + 1) reads another sample
    // somewhere, or sends the loop fit's search another way.
    const Case cases[] = {
        {2048, 0.5f, 19, 20}, {2048, 0.5f, 23, 24}, {2048, 0.37f, 3, 4}, {2048, 0.3f, 5, 6},
        {1000, 0.5f, 35, 36}, {512, 0.9f, 37, 38},  {100, 0.1f, 7, 8},
    };
    for (const Case& c : cases) {
        const Wave w = irregular(c.n, c.waveSeed);
        const Wave clipboard = irregular(c.n, c.clipboardSeed);
        Editor e(static_cast<float>(c.n));
        e.load(1, clipboard);
        e.model.setSelect(1);
        e.model.copy();
        e.model.setSelect(0);

        e.load(0, w);
        e.model.runModifier(indexOf(kModifiers, "FM BY COPY [A]"), 0, c.a);
        EXPECT_EQ(firstDifference(e.pin(0), fmReference(w, clipboard, c.a * 0.1f)), -1)
            << "FM BY COPY n " << c.n << " A " << c.a;

        e.load(0, w);
        e.model.runModifier(indexOf(kModifiers, "FM COPY LOOP FIT[A]"), 0, c.a);
        EXPECT_EQ(firstDifference(e.pin(0), loopFitReference(w, clipboard, c.a)), -1)
            << "FM COPY LOOP FIT n " << c.n << " A " << c.a;
    }
}

// ---- A wave without range: both fits leave it unchanged ---------------------------------

TEST(Exactness, AWaveWithoutRangeKeepsItsValue) {
    struct Case {
        std::string_view newest, earlierName;
        size_t n;
        float value, a, clipboard, expected;
    };
    const Case cases[] = {
        {"CENTER+NORMALIZE", "NORMALIZE", 1, -0.45f, 0, 0, -0.45f},
        {"CENTER+NORMALIZE", "NORMALIZE", 8, 0.3f, 0, 0, 0.3f},
        {"CLIP [A]", "CLIP", 1, -0.45f, 2, 0, -0.45f},
        {"CLIP [A]", "CLIP", 8, 0.3f, 0.4f, 0, 0.2f},
        {"FLOOR [A]", "FLOOR", 8, 0.25f, 0.5f, 0, 0.25f},
        {"QUANTIFY SEMITONE 1-OCT", "SEMI 1-OCT", 8, 0.25f, 0, 0, 3.0f * 0.083333336f},
        {" QUANTIFY SEMITONE 2-OCT", "SEMI 2-OCT", 8, 0.25f, 0, 0, 6.0f * 0.041666668f},
        {"ADD COPY [A]", "ADD COPY", 8, 0.25f, 0.5f, 0.25f, 0.25f},
        {"MULTIPLY BY COPY", "MULTIPLY COPY", 8, 0.25f, 0, 0.5f, 0.125f},
        {"MULTIPLY ABS COPY [A]", "MULTIPLY ABS COPY", 8, 0.25f, 0.5f, 0.5f, 0.1875f},
        {"AM BY COPY [A]", "AM COPY", 8, 0.25f, 1, 0.25f, 0.1875f},
        {"BANDLIMIT [A]", "BANDLIMIT", 8, 0.25f, 0.1f, 0, 0.25f},
        {"BANDLIMIT [A]", "BANDLIMIT", 1, -0.45f, 0.5f, 0, -0.45f},
    };
    for (Edition edition : {Edition::newest, Edition::earlier}) {
        for (const Case& c : cases) {
            Editor e(static_cast<float>(c.n));
            e.load(1, Wave(c.n, c.clipboard));
            e.model.setSelect(1);
            e.model.copy();
            e.model.setSelect(0);
            e.load(0, Wave(c.n, c.value));
            modify(e, edition, c.newest, c.earlierName, 0, c.a);
            const std::string_view name = edition == Edition::newest ? c.newest : c.earlierName;
            for (float x : e.model.wave(0))
                ASSERT_NEAR(x, c.expected, 1e-7f) << name << " n " << c.n << " value " << c.value;
        }
    }
}

// ---- The partial bound: no partial above 2^26 / n -----------------------------------------

struct CommandRun {
    Wave wave;
    Wave clipboard;
    Wave out;
    CommandContext context;

    CommandRun(size_t n, float N, float A, FitFn fit = fitToRange)
        : wave(n, 0.0f), clipboard(irregular(n, 3)) {
        context.w = wave;
        context.length = static_cast<float>(n);
        context.n = static_cast<int32_t>(n);
        context.lastIndex = static_cast<int32_t>(n) - 1;
        context.N = N;
        context.A = A;
        context.clipboard = clipboard;
        context.out = &out;
        context.fit = fit;
        context.fitIfOut = fit;
    }
    int64_t partials(CommandFn command) {
        command(context);
        return context.partials;
    }
};

bool isPrime(int64_t p) {
    for (int64_t d = 2; d * d <= p; ++d)
        if (p % d == 0) return false;
    return p > 1;
}

int64_t oddPrimesBelow(int64_t c) {
    int64_t count = 0;
    for (int64_t p = 3; p < c; p += 2)
        count += isPrime(p);
    return count;
}

// Below the bound the commands add every partial their steps ask for (a cap at n/2 or 1024
// used to cut these short); at the bound their loops end, whatever N or A say.
TEST(Exactness, PartialsUpToTheBound) {
    ASSERT_EQ(detail::partialBound(2048), 32768);
    ASSERT_EQ(detail::partialBound(65536), 1024);
    ASSERT_EQ(detail::partialBound(1), int64_t{1} << 26);
    struct Case {
        const char* name;
        CommandFn command;
        size_t n;
        float N, A;
        int64_t partials;
    };
    const Case cases[] = {
        {"PRIMES", gen::primes, 2048, 0, 1.5f, oddPrimesBelow(1536)},
        {"PRIMES", gen::primes, 2048, 0, 1e30f, oddPrimesBelow(32769)},
        {"METALLIC", gen::metallic, 2048, 0, 1.5f, 1536},
        {"NTH HARMONIC", gen::nthHarmonic, 2048, 1, 15, 1500},
        // Partial 32768 is the last that may be added at n = 2048, 32769 is beyond.
        {"NTH HARMONIC", gen::nthHarmonic, 2048, 32767, 1e30f, 2},
        {"NTH HARMONIC", gen::nthHarmonic, 2048, 32768, 1e30f, 1},
        {"NTH HARMONIC", gen::nthHarmonic, 2048, 1000, 1e30f, 33},
        {"NTH RANDOVERTONE", gen::nthRandovertone, 2048, 1, 15, 1500},
        {"NTH RANDOVERTONE", gen::nthRandovertone, 2048, 32767, 1e30f, 2},
        {"NTH RANDOVERTONE", gen::nthRandovertone, 2048, 32768, 1e30f, 1},
        {"ADDITIVE COPY", gen::additiveCopy, 2048, 1e30f, 0, 1024},
        {"INHARMONIC COPY", gen::inharmonicCopy, 2048, 1e30f, 0.5f, 1024},
        {"VOXEL", gen::voxel, 2048, 1e30f, 0.5f, 1024},
        {"FIBONACCI", gen::fibonacci, 2048, 0, 0, 17},
        {"FIBONACCI", gen::fibonacci, 65536, 0, 0, 15}, // 1 .. 987 of 1, 2, 3, 5, ... 2584
        {"earlier SINES", earlier::cmd::sines, 2048, 1500, 0.5f, 1500},
        // A wild request ends at the bound: about 2^26 sines, and no more.
        {"METALLIC", gen::metallic, 2048, 0, 1e30f, 32768},
    };
    for (const Case& c : cases) {
        CommandRun run(c.n, c.N, c.A);
        EXPECT_EQ(run.partials(c.command), c.partials)
            << c.name << " n " << c.n << " N " << c.N << " A " << c.A;
    }
}

// PRIMES at n = 2048 with A = 1.5 adds the odd primes below 1536.
TEST(Exactness, PrimesAboveTheOldCap) {
    Editor e(2048);
    e.model.runGenerator(indexOf(kGenerators, "PRIMES [A]"), 0, 1.5f);
    EXPECT_NEAR(e.model.wave(0)[1], 0.4459073f, 2e-6f);
}

} // namespace
