// pqhost play as a user runs it: without a display it refuses politely, headless it plays the
// demo, records it and saves the patch, and through the audio library it plays on ALSA's null
// device. Bad targets are refused before anything plays.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/wait.h>
#include <fstream>
#include <sstream>
#include <string>

#include "host/patch.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/command_output.h"

namespace {

struct Outcome {
    int status = -1;
    std::string output; // standard output and error together
};

Outcome run(const std::string& arguments, const std::string& environment = {}) {
    const std::string command = environment + " " + PQ_BINARY_DIR + "/pqhost play " + arguments;
    Outcome result;
    result.output = pqtest::commandOutput(command, result.status);
    return result;
}

struct Wav {
    int channels = 0, rate = 0;
    std::vector<float> samples; // interleaved
    int64_t frames() const { return channels > 0 ? int64_t(samples.size()) / channels : 0; }
};

Wav readWav(const std::filesystem::path& file) {
    Wav wav;
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (sound == nullptr) return wav;
    wav.channels = info.channels;
    wav.rate = info.samplerate;
    wav.samples.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(sound, wav.samples.data(), info.frames);
    sf_close(sound);
    return wav;
}

const std::string kDemo = std::string(PQ_SOURCE_DIR) + "/examples/demo.json";

class PlayCommand : public pqtest::TempFolderTest {
protected:
    PlayCommand() : TempFolderTest("play") {}
};

TEST_F(PlayCommand, WithoutDisplayFailsPolitelyBeforePlaying) {
    const Outcome r = run(kDemo + " --quit-after 5", "env -u DISPLAY -u WAYLAND_DISPLAY");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("--headless"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("playing"), std::string::npos) << r.output;
}

// Plays the demo (or `patch`) headless until the recording (still under its temporary name) holds
// `seconds` of sound, then interrupts it as a user would with Ctrl+C; answers the exit status
// and the wall time the run took.
struct Played {
    int status = -1;
    double wallSeconds = 0;
    std::string output;
};

Played playUntilRecorded(const std::filesystem::path& root, const std::vector<std::string>& arguments,
                         double seconds, const std::vector<std::string>& environment = {},
                         const std::string& patch = kDemo) {
    const auto out = root / "out.txt";
    std::vector<std::string> command{std::string(PQ_BINARY_DIR) + "/pqhost", "play", patch, "--headless"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Played played;
    const auto start = std::chrono::steady_clock::now();
    pqtest::ChildProcess player(command, out, environment);
    // Two channels of 32-bit samples after a header.
    const uintmax_t bytes = uintmax_t(seconds * 48000) * 8 + 4096;
    const bool recorded = player.waitFor([&] {
        return pqtest::bytesBeing(root, {"out.txt", "asound.conf"}) >= bytes;
    });
    player.signal(SIGINT);
    played.status = recorded ? player.wait() : -1;
    played.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    played.output = pqtest::readText(out);
    return played;
}

// The demo plays in real time without a window or a device; what plays is recorded and the
// patch is saved with the editor's waves.
TEST_F(PlayCommand, HeadlessPlaysRecordsAndSaves) {
    const auto wav = root / "take.wav", saved = root / "saved.json";
    const Played r =
        playUntilRecorded(root, {"--no-audio", "--record", wav.string(), "--save", saved.string()}, 0.6);
    ASSERT_EQ(r.status, 0) << r.output;
    const Wav take = readWav(wav);
    EXPECT_EQ(take.channels, 2);
    EXPECT_EQ(take.rate, 48000);
    // Paced in real time: never more sound than the time the run took.
    EXPECT_GE(take.frames(), 48000 * 6 / 10);
    EXPECT_LE(take.frames(), int64_t(r.wallSeconds * 48000) + 48000 / 10) << r.wallSeconds << " s";
    float oscillator = 0;
    for (int64_t f = 0; f < take.frames(); ++f)
        oscillator = std::max(oscillator, std::fabs(take.samples[size_t(f) * 2]));
    EXPECT_GT(oscillator, 0.05f) << "the button's first note is heard";
    const pqhost::Patch patch = pqhost::loadPatch(saved, PQ_PLUGIN_DIR);
    EXPECT_NE(patch.source.find("\"Wave1\""), std::string::npos);
}

// With --loop the timeline plays again and again: a gate opened 10 ms into a 50 ms patch
// opens every 50 ms (the period rounded up to whole blocks, 2432 samples) for as long as the
// run lasts; without it, once.
TEST_F(PlayCommand, LoopReplaysTheTimeline) {
    const auto patch = write("gate.json", R"({
      "sampleRate": 48000, "blockSize": 64, "length": 0.05,
      "modules": [ { "name": "env", "library": "pq_Modules", "id": "PQADSR3",
                     "values": { "Gate": 0, "Attack": 0.0005, "Decay": 0.0005, "Sustain": 1, "Release": 0.0005 } } ],
      "events": [ { "time": 0.01, "pin": "env.Gate", "value": 1 }, { "time": 0.02, "pin": "env.Gate", "value": 0 } ],
      "output": [ "env.Signal Out" ] })");
    for (const bool loop : {true, false}) {
        const auto folder = root / (loop ? "loop" : "once"); // the recording alone grows there
        std::filesystem::create_directories(folder);
        const auto wav = folder / "take.wav";
        std::vector<std::string> arguments{"--no-audio", "--record", wav.string()};
        if (loop) arguments.push_back("--loop");
        const Played r = playUntilRecorded(folder, arguments, 0.5, {}, patch.string());
        ASSERT_EQ(r.status, 0) << r.output;
        const Wav take = readWav(wav);
        ASSERT_EQ(take.channels, 1);
        ASSERT_GE(take.frames(), 24000);
        std::vector<int64_t> openings; // frames where the gate's sound rises through 0.5
        for (size_t f = 1; f < take.samples.size(); ++f)
            if (take.samples[f - 1] <= 0.5f && take.samples[f] > 0.5f) openings.push_back(int64_t(f));
        if (!loop) {
            EXPECT_EQ(openings.size(), 1u) << r.output;
            continue;
        }
        ASSERT_GE(openings.size(), 9u) << r.output;
        for (size_t i = 0; i < openings.size(); ++i)
            EXPECT_NEAR(double(openings[i]), 490.0 + 2432.0 * double(i), 16.0) << "opening " << i;
    }
}

TEST_F(PlayCommand, PlaysOnAlsaNullDevice) {
    if (!PQ_PLAY_AUDIO) GTEST_SKIP() << "built without the audio library";
    const auto config = write("asound.conf", "pcm.!default { type null }\n");
    const auto wav = root / "take.wav";
    const Played r =
        playUntilRecorded(root, {"--record", wav.string()}, 0.1, {"ALSA_CONFIG_PATH=" + config.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("audio device \"default\" (ALSA) at 48000 Hz, 2 channel(s)"), std::string::npos)
        << r.output;
    const Wav take = readWav(wav);
    EXPECT_EQ(take.channels, 2);
    EXPECT_GE(take.frames(), 4800);
}

TEST_F(PlayCommand, RefusesBadTargetsBeforePlaying) {
    struct Case {
        std::string arguments, message;
    };
    const Case cases[] = {
        {"--record " + root.string(), "it is a directory"},
        {"--save " + kDemo, "patch"},
        {"--screenshot x.png", "--screenshot needs the window"},
        {"--record " + kDemo, "patch"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(kDemo + " --headless --no-audio --quit-after 5 " + c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
        EXPECT_EQ(r.output.find("playing"), std::string::npos) << c.arguments << "\n" << r.output;
    }
}

} // namespace
