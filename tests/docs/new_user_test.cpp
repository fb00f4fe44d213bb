// A patch written from the user's guide alone (tests/docs/new_user.json), rendered by pqhost:
// it must play the pitches and the envelope times the guide promises, within the tolerances
// the guide states. The patch relies on these statements of docs/modules.md, and the test
// checks first that the guide still makes them:
//   - the pitch scale: 0.6 is 880 Hz, within 0.1 % (the oscillator "osc");
//   - the tuner's selection 12 is an octave up, and Pitch Offset counts octaves (the
//     earlier-edition oscillator "octave" at Pitch 0.5, transposed by the tuner);
//   - Level Mode On makes the oscillator follow Level, and the built-in sine plays at 0.5;
//   - the envelope's time curve: 0.5 is 100 ms, within 1 %; a curve of 0 is a straight line;
//   - Gate and Trigger set to 0, so that no note sounds before the gate pattern opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sndfile.h>

#include "tests/support/command_output.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPatch = fs::path(PQ_SOURCE_DIR) / "tests" / "docs" / "new_user.json";
constexpr double kRate = 48000.0;
constexpr double kGateOpen = 0.1, kGateClose = 0.6;

// The guide's text with every run of white space made one space.
std::string guideText() {
    std::ifstream in(fs::path(PQ_SOURCE_DIR) / "docs" / "modules.md");
    std::stringstream text;
    text << in.rdbuf();
    return std::regex_replace(text.str(), std::regex("\\s+"), " ");
}

TEST(NewUser, TheGuideMakesThePromisesThePatchReliesOn) {
    const std::string guide = guideText();
    for (const char* promise : {
             "so 0.5 is 440 Hz, 0.6 is 880 Hz",
             "a pitch plays within 0.1 % (under 2 cents) of 13.75 · 2^(10 · pitch) Hz",
             "semitoneSelect 24 means no transposition; the default 0 means two octaves up.",
             "12 gives 879.5 Hz",
             "Pitch Offset A and B count octaves",
             "At On (1) the output is multiplied by Level",
             "only the built-in sine plays at 0.5",
             "a time value t gives 10^(4·t − 3) seconds",
             "| Time value | 0 | 0.075 (default attack) | 0.25 | 0.4 | 0.5 |",
             "| Time | 1 ms | 2 ms | 10 ms | 40 ms | 100 ms |",
             "The rendered times match these to within 1 %",
             "A curve of 0 gives a straight line.",
             "unless the patch sets `\"Gate\": 0` (and, to be safe, `\"Trigger\": 0`)",
         })
        EXPECT_NE(guide.find(promise), std::string::npos) << "the guide no longer says: " << promise;
}

struct Rendered : pqtest::TempFolderTest {
    Rendered() : TempFolderTest("pq_new_user") {}
    std::vector<std::vector<float>> channels; // osc, octave, env

    void SetUp() override {
        TempFolderTest::SetUp();
        const fs::path wav = root / "new_user.wav";
        int status = 0;
        const std::string output =
            pqtest::commandOutput(std::string(PQ_BINARY_DIR) + "/pqhost render -q '" + kPatch.string() +
                                      "' -o '" + wav.string() + "' --plugins '" + PQ_PLUGIN_DIR + "'",
                                  status);
        ASSERT_EQ(status, 0) << output;
        SF_INFO info{};
        SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(info.channels, 3);
        ASSERT_EQ(info.samplerate, int(kRate));
        std::vector<float> frames(size_t(info.frames) * 3);
        ASSERT_EQ(sf_readf_float(file, frames.data(), info.frames), info.frames);
        sf_close(file);
        channels.assign(3, std::vector<float>(size_t(info.frames)));
        for (size_t i = 0; i < size_t(info.frames); ++i)
            for (size_t c = 0; c < 3; ++c)
                channels[c][i] = frames[i * 3 + c];
    }

    static size_t at(double seconds) { return size_t(std::lround(seconds * kRate)); }
    // Frequency from the rising zero crossings between two times, each crossing placed by
    // linear interpolation.
    static double frequency(const std::vector<float>& x, double from, double to) {
        std::vector<double> crossings;
        for (size_t i = at(from) + 1; i < at(to); ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
                crossings.push_back(double(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
        if (crossings.size() < 2) return 0.0;
        return double(crossings.size() - 1) * kRate / (crossings.back() - crossings.front());
    }
    static float peak(const std::vector<float>& x, double from, double to) {
        float p = 0.0f;
        for (size_t i = at(from); i < at(to); ++i)
            p = std::max(p, std::fabs(x[i]));
        return p;
    }
    // Seconds from `from` to the first sample that meets `reached`.
    template <class Test> static double timeUntil(const std::vector<float>& x, double from, Test reached) {
        for (size_t i = at(from); i < x.size(); ++i)
            if (reached(x[i])) return double(i - at(from)) / kRate;
        return -1.0;
    }
};

TEST_F(Rendered, PlaysThePitchesTheGuidePromises) {
    // 0.6 is 880 Hz; Pitch 0.5 an octave up through the tuner is 880 Hz too.
    for (size_t c : {0u, 1u})
        EXPECT_NEAR(frequency(channels[c], 0.25, 0.55), 880.0, 880.0 * 0.001) << "channel " << c;
    // With the envelope at 1 the oscillators play the built-in sine at its full 0.5.
    for (size_t c : {0u, 1u})
        EXPECT_NEAR(peak(channels[c], 0.25, 0.55), 0.5f, 0.01f) << "channel " << c;
}

TEST_F(Rendered, PlaysTheEnvelopeTimesTheGuidePromises) {
    const std::vector<float>& env = channels[2];
    // Nothing sounds before the gate opens: Gate and Trigger start at 0.
    EXPECT_EQ(peak(env, 0.0, kGateOpen), 0.0f);
    EXPECT_EQ(peak(channels[0], 0.0, kGateOpen), 0.0f);
    // Attack 0.5: 100 ms to full level, as a straight line with curve 0.
    EXPECT_NEAR(timeUntil(env, kGateOpen, [](float v) { return v >= 1.0f; }), 0.1, 0.1 * 0.01);
    EXPECT_NEAR(env[at(kGateOpen + 0.05)], 0.5f, 0.01f);
    // Sustain 1 holds the level while the gate is open.
    EXPECT_EQ(env[at(kGateClose - 0.01)], 1.0f);
    // Release 0.5: 100 ms from full level to 0.
    EXPECT_NEAR(timeUntil(env, kGateClose, [](float v) { return v <= 0.0f; }), 0.1, 0.1 * 0.01);
    EXPECT_EQ(peak(channels[0], kGateClose + 0.11, 1.0), 0.0f);
}

} // namespace
