// pqhost play as an instrument on a JACK server of the test's own (the dummy driver, no sound
// card) under a virtual X server: a small JACK MIDI client in the test plays a chord of three
// notes into pqhost's MIDI port, then the test types Z and Q on the window; the recording has
// each note at its pitch (within 2 cents) from its time on (within one block). A second case
// strokes the editor's face while eight voices sound and checks that no callback was late and
// none allocated, locked or called the system (counted by a library preloaded into pqhost).
//
// The time of a MIDI note is the JACK frame the client sent it at, mapped into the recording
// by where pqhost says the recording meets the server's frame counter (on a loaded machine
// the audio misses cycles now and then), plus the fixed latency pqhost declares; the time of
// a typed note is the sample pqhost says the audio had reached when the window got the key.
// Every step waits for an event (a line from pqhost, the server's readiness, a message sent,
// the recording growing), never for a fixed time.
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>
#include <sndfile.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/jack_server.h"
#include "tests/support/x_window.h"

namespace {

namespace fs = std::filesystem;

using pqtest::ChildProcess;
using pqtest::JackServer;
using pqtest::readText;

constexpr int kBlock = 64;
constexpr std::array kEightNotes = {60, 62, 64, 65, 67, 69, 71, 72};

// A JACK client with one MIDI output: each send() writes its messages at frame 8 of the next
// cycle and answers that frame.
class MidiKeys {
public:
    MidiKeys() {
        client_ = jack_client_open("pq-test-keys", JackNoStartServer, nullptr);
        if (client_ == nullptr) return;
        port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &MidiKeys::process, this);
        if (port_ == nullptr || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~MidiKeys() {
        if (client_ != nullptr) jack_client_close(client_);
    }
    bool ready() const { return client_ != nullptr; }
    // Sends up to 16 messages of three bytes in one cycle; -1 when the server does not take them.
    int64_t send(ChildProcess& waiting, const std::vector<std::array<uint8_t, 3>>& messages) {
        count_ = std::min<size_t>(messages.size(), pending_.size());
        std::copy_n(messages.begin(), count_, pending_.begin());
        state_.store(1, std::memory_order_release);
        if (!waiting.waitFor([&] { return state_.load(std::memory_order_acquire) == 2; })) return -1;
        state_.store(0);
        return sentAt_;
    }

private:
    static int process(jack_nframes_t frames, void* data) {
        auto& self = *static_cast<MidiKeys*>(data);
        void* buffer = jack_port_get_buffer(self.port_, frames);
        jack_midi_clear_buffer(buffer);
        if (self.state_.load(std::memory_order_acquire) != 1) return 0;
        for (size_t i = 0; i < self.count_; ++i)
            jack_midi_event_write(buffer, 8, self.pending_[i].data(), 3);
        self.sentAt_ = int64_t(jack_last_frame_time(self.client_)) + 8;
        self.state_.store(2, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::array<std::array<uint8_t, 3>, 16> pending_{};
    size_t count_ = 0;
    int64_t sentAt_ = -1;
    std::atomic<int> state_{0}; // 0 idle, 1 to send, 2 sent
};

// The recording, one channel.
std::vector<float> readMono(const fs::path& file) {
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (sound == nullptr || info.channels != 1) return {};
    std::vector<float> samples(size_t(info.frames));
    sf_readf_float(sound, samples.data(), info.frames);
    sf_close(sound);
    return samples;
}

// The first sample at or after `from` that is heard (the patch is exactly silent between notes).
int64_t onsetFrom(const std::vector<float>& s, int64_t from) {
    for (auto i = size_t(std::max<int64_t>(from, 0)); i < s.size(); ++i)
        if (std::fabs(s[i]) > 1e-3f) return int64_t(i);
    return -1;
}

// Whether the samples from `from` to `to` are silent.
bool silent(const std::vector<float>& s, int64_t from, int64_t to) {
    for (auto i = size_t(std::max<int64_t>(from, 0)); i < size_t(std::min<int64_t>(to, int64_t(s.size())));
         ++i)
        if (std::fabs(s[i]) > 1e-3f) return false;
    return true;
}

double frequencyOf(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// The frequency of the strongest component within 20 cents of `near`, in 16384 samples from
// `from` (a Hann window; the spectrum read at steps of 0.05 cent). 0 when the samples run out.
double peakNear(const std::vector<float>& s, int64_t from, double near, double* magnitude = nullptr) {
    constexpr size_t kLength = 16384;
    if (from < 0 || size_t(from) + kLength > s.size()) return 0;
    std::vector<double> windowed(kLength);
    for (size_t i = 0; i < kLength; ++i)
        windowed[i] =
            s[size_t(from) + i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / kLength));
    double best = 0, bestMagnitude = -1;
    for (double cents = -20; cents <= 20; cents += 0.05) {
        const double f = near * std::pow(2.0, cents / 1200.0);
        const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * f / JackServer::kRate);
        std::complex<double> turn = 1, sum = 0;
        for (size_t i = 0; i < kLength; ++i) {
            sum += windowed[i] * turn;
            turn *= step;
        }
        if (std::abs(sum) > bestMagnitude) {
            bestMagnitude = std::abs(sum);
            best = f;
        }
    }
    if (magnitude != nullptr) *magnitude = bestMagnitude / (kLength / 4.0); // a sine's amplitude
    return best;
}

double centsBetween(double f, double reference) {
    return 1200.0 * std::log2(f / reference);
}

// A sine of 256 samples as the editor's first wave; `voices` voices of the oscillator and its
// envelope play the notes (1 ms attack, full sustain, 1 ms release).
std::string instrument(int voices) {
    std::string sine = "[0";
    for (int i = 1; i < 256; ++i)
        sine += "," + std::to_string(0.5 * std::sin(2 * std::numbers::pi * i / 256.0));
    sine += "]";
    std::string patch = R"({
      "sampleRate": 48000, "blockSize": 64, "length": 1,
      "modules": [
        { "name": "editor", "library": "pq_Modules", "id": "pq WaveEditor", "subtype": 2,
          "values": { "Wave Length": 256, "Wave Select": 0, "Wave1": )";
    patch += sine;
    patch += R"( }, "window": { "x": 16, "y": 16, "width": 256, "height": 101 } },
        { "name": "osc", "library": "pq_Modules", "id": "pellquin ArrayOsc",
          "values": { "Pitch": 0.5, "Morph": 0, "Level Mode": 1 } },
        { "name": "env", "library": "pq_Modules", "id": "PQADSR3",
          "values": { "Gate": 0, "Trigger": 0, "Attack": 0, "Decay": 0, "Sustain": 1, "Release": 0,
                      "Overall Level": 1 } } ],
      "connections": [ { "from": "editor.Wave1", "to": "osc.Wave A" },
                       { "from": "env.Signal Out", "to": "osc.Level" } ],
      "notes": { "pitch": "osc.Pitch", "gate": "env.Gate", "velocity": "env.Overall Level" },
      "voices": { "count": )";
    patch += std::to_string(voices);
    patch += R"(, "modules": ["osc", "env"] },
      "output": [ "osc.Signal Out" ] })";
    return patch;
}

// What the chord case plays: the JACK frames the chord was sent at, the samples of the typed
// notes, and the note messages pqhost says it received.
struct ChordTake {
    int64_t chordOn = -1, chordOff = -1, zOn = -1, zOff = -1, qOn = -1;
    long long received = -1;
};

// What the eight-voice case leaves: pqhost's report, the recording, the note messages pqhost
// received and its late callbacks.
struct EightVoicesTake {
    std::string text;
    std::vector<float> take;
    long long received = -1, late = -1, callbacks = -1;
};

// Whether a run may stand: every note message the test sent reached pqhost. On a server
// without real-time scheduling a client now and then runs a cycle late (an overrun, told in
// the server's log), and a message can then be gone before the next client of the chain
// reads it (the sender writes its port afresh each cycle). That is the server's doing, not
// pqhost's: such a run is played again on a fresh server, three times at most.
bool allReceived(long long received, long long sent, int run) {
    if (received == sent) return true;
    std::printf("run %d: pqhost received %lld of the %lld note messages sent (lost in an overrun cycle of "
                "the server): played again\n",
                run, received, sent);
    return false;
}

class PlayJack : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) /
              ("play-jack." + std::to_string(::getpid()) + "." +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        server = std::make_unique<JackServer>(dir);
    }
    void TearDown() override {
        server.reset();
        std::error_code ignored;
        if (!HasFailure()) fs::remove_all(dir, ignored);
    }

    // pqhost play on the server, its notes from the test's MIDI client, with the window.
    std::unique_ptr<ChildProcess> play(const fs::path& patch,
                                       const std::vector<std::string>& extraEnvironment = {}) {
        std::vector<std::string> environment{server->environment(), "GDK_DEBUG=gl-disable",
                                             "GSK_RENDERER=cairo", "GTK_A11Y=none", "NO_AT_BRIDGE=1"};
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{std::string(PQ_BINARY_DIR) + "/pqhost", "play", patch.string(),
                                     "--audio", "jack", "--midi", "pq-test-keys", "--print-notes",
                                     "--print-layout", "--record", (dir / "take.wav").string(), "--plugins",
                                     PQ_PLUGIN_DIR},
            out, environment);
    }
    // Once pqhost has quit: the sample of the recording the audio delivered at JACK frame
    // `frame`, from where pqhost says the recording meets the server's frame counter (again
    // after cycles it missed), and the latency it declares for MIDI notes.
    bool sampleAtFrame(int64_t frame, int64_t& sample, int& latency) {
        const std::string text = readText(out);
        sample = -1;
        for (size_t at = text.find("midi clock: "); at != std::string::npos;
             at = text.find("midi clock: ", at + 1)) {
            long long s = 0, f = 0;
            if (std::sscanf(text.c_str() + at, "midi clock: sample %lld is JACK frame %lld", &s, &f) != 2)
                return false;
            if (f <= frame) sample = s + (frame - f);
        }
        const size_t at = text.find("midi latency: ");
        return sample >= 0 && at != std::string::npos &&
               std::sscanf(text.c_str() + at, "midi latency: %d", &latency) == 1;
    }
    // pqhost running a patch on the server, with the test's MIDI client and the window.
    struct Started {
        std::unique_ptr<MidiKeys> keys;
        std::unique_ptr<ChildProcess> player;
        std::string id; // the window's
    };
    // Writes the patch, opens the test's MIDI client (before pqhost, which connects to it),
    // starts pqhost and waits for its window.
    void start(const std::string& patch, Started& s, const std::vector<std::string>& extraEnvironment = {}) {
        std::ofstream(dir / "patch.json") << patch;
        out = dir / "out.txt";
        s.keys = std::make_unique<MidiKeys>();
        ASSERT_TRUE(s.keys->ready());
        s.player = play(dir / "patch.json", extraEnvironment);
        ASSERT_TRUE(s.player->started());
        s.id = windowId(*s.player);
        ASSERT_FALSE(s.id.empty()) << readText(out);
    }
    // The note messages pqhost says it received, once it has quit.
    long long midiReceived() const {
        const std::string text = readText(out);
        const size_t at = text.find("midi notes received: ");
        long long received = -1;
        if (at != std::string::npos) std::sscanf(text.c_str() + at, "midi notes received: %lld", &received);
        return received;
    }
    // Frames of the recording written so far (the WAV being written under a temporary name).
    int64_t recorded() const {
        return int64_t(pqtest::bytesBeing(dir, {"patch.json", "out.txt", "jackd.log"}) / sizeof(float));
    }
    bool recordedPast(ChildProcess& player, int64_t frames) {
        return player.waitFor([&] { return recorded() > frames; });
    }
    // The window's id, once it shows the editor's face.
    std::string windowId(ChildProcess& player) {
        const std::string id = pqtest::windowNamed(player, XDOTOOL, "pqhost play patch.json");
        const bool faces =
            player.waitFor([&] { return readText(out).find("face editor") != std::string::npos; });
        return faces ? id : std::string();
    }
    // The sample pqhost reports for a typed note ("key note 60 on at sample N"), once it comes.
    int64_t keyNote(ChildProcess& player, int note, bool on) {
        const std::string line =
            "key note " + std::to_string(note) + (on ? " on at sample " : " off at sample ");
        int64_t sample = -1;
        player.waitFor([&] {
            const std::string text = readText(out);
            const size_t at = text.find(line);
            if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
            sample = std::atoll(text.c_str() + at + line.size());
            return true;
        });
        return sample;
    }

    // Where --print-layout says the face `layout` ("editor 256x101") lies on the window's surface.
    bool faceOnSurface(const std::string& layout, int& x, int& y) const {
        const std::string text = readText(out);
        const size_t at = text.find("face " + layout + " at ");
        int pictureX = 0, pictureY = 0;
        return at != std::string::npos && std::sscanf(text.c_str() + at + 5 + layout.size(),
                                                      " at %d,%d in the picture, %d,%d on the surface",
                                                      &pictureX, &pictureY, &x, &y) == 4;
    }

    void playChordThenKeys(ChordTake& t);
    void playEightVoicesAndStroke(EightVoicesTake& t);

    fs::path dir, out;
    std::unique_ptr<JackServer> server;
};

// Plays the chord from the test's MIDI client, then types Z and Q on the window, and quits.
void PlayJack::playChordThenKeys(ChordTake& t) {
    ASSERT_TRUE(server->ready()) << server->log();
    Started s;
    ASSERT_NO_FATAL_FAILURE(start(instrument(4), s));
    MidiKeys& keys = *s.keys;
    ChildProcess& player = *s.player;
    const std::string& id = s.id;
    ASSERT_NE(readText(out).find("from pq-test-keys:out"), std::string::npos) << readText(out);

    // The chord, held for half a second of the recording (and the writer's lag), then let go.
    t.chordOn = keys.send(player, {{0x90, 60, 100}, {0x90, 64, 100}, {0x90, 67, 100}});
    ASSERT_GE(t.chordOn, 0);
    ASSERT_TRUE(recordedPast(player, recorded() + 24000 + 4800));
    t.chordOff = keys.send(player, {{0x80, 60, 0}, {0x90, 64, 0}, {0x80, 67, 0}});
    ASSERT_GE(t.chordOff, 0);
    ASSERT_TRUE(recordedPast(player, recorded() + 2400 + 4800));

    // Z and then Q typed on the window, each held for half a second.
    ASSERT_EQ(std::system((std::string(XDOTOOL) + " windowfocus --sync " + id + " keydown z").c_str()), 0);
    t.zOn = keyNote(player, 60, true);
    ASSERT_GE(t.zOn, 0) << readText(out);
    ASSERT_TRUE(recordedPast(player, t.zOn + 24000));
    ASSERT_EQ(std::system((std::string(XDOTOOL) + " keyup z").c_str()), 0);
    t.zOff = keyNote(player, 60, false);
    ASSERT_GE(t.zOff, 0) << readText(out);
    ASSERT_TRUE(recordedPast(player, t.zOff + 2400));
    ASSERT_EQ(std::system((std::string(XDOTOOL) + " keydown q").c_str()), 0);
    t.qOn = keyNote(player, 72, true);
    ASSERT_GE(t.qOn, 0) << readText(out);
    ASSERT_TRUE(recordedPast(player, t.qOn + 24000));
    ASSERT_EQ(std::system((std::string(XDOTOOL) + " keyup q key ctrl+q").c_str()), 0);
    ASSERT_EQ(player.wait(), 0) << readText(out);
    t.received = midiReceived();
}

TEST_F(PlayJack, ChordFromMidiAndKeysTypedAreHeardAtTheirPitchAndTime) {
    ChordTake t;
    for (int run = 1;; ++run) {
        playChordThenKeys(t);
        if (HasFatalFailure()) return;
        if (allReceived(t.received, 6, run)) break;
        ASSERT_LT(run, 3) << "note messages lost in every run: " << server->log();
        server.reset();
        server = std::make_unique<JackServer>(dir);
    }
    const auto [chordOn, chordOff, zOn, zOff, qOn, received] = t;
    const std::vector<float> take = readMono(dir / "take.wav");
    ASSERT_GT(take.size(), size_t(qOn + 20000)) << readText(out);
    int64_t chordSample = 0, chordOffSample = 0;
    int latency = 0;
    ASSERT_TRUE(sampleAtFrame(chordOn, chordSample, latency)) << readText(out);
    ASSERT_TRUE(sampleAtFrame(chordOff, chordOffSample, latency)) << readText(out);
    EXPECT_EQ(latency, kBlock) << "callbacks of one block: one block of latency";
    // The chord: silent before, heard from the MIDI frame plus the latency, each note in tune.
    const int64_t chordTime = chordSample + latency;
    const int64_t chord = onsetFrom(take, 0);
    EXPECT_NEAR(double(chord), double(chordTime), kBlock) << "the chord's start";
    for (const int note : {60, 64, 67}) {
        const double f = peakNear(take, chord + 2400, frequencyOf(note));
        EXPECT_NEAR(centsBetween(f, frequencyOf(note)), 0.0, 2.0) << "note " << note << " of the chord";
    }
    // Each typed note: silence until the window got the key, then the note in tune.
    for (const auto& [note, time] : {std::pair{60, zOn}, std::pair{72, qOn}}) {
        EXPECT_TRUE(silent(take, time - 1200, time)) << "silence before note " << note;
        const int64_t start = onsetFrom(take, time - 1200);
        EXPECT_NEAR(double(start), double(time), kBlock) << "the start of note " << note;
        const double f = peakNear(take, start + 2400, frequencyOf(note));
        EXPECT_NEAR(centsBetween(f, frequencyOf(note)), 0.0, 2.0) << "typed note " << note;
    }
    EXPECT_TRUE(silent(take, zOff + 2 * kBlock, zOff + 1200)) << "Z's release ends its note";
    EXPECT_TRUE(silent(take, chordOffSample + latency + 2 * kBlock, zOn)) << "the chord ends";
}

// Eight notes sound while the pointer strokes the editor's face, with the callback counters
// preloaded into pqhost.
void PlayJack::playEightVoicesAndStroke(EightVoicesTake& t) {
    ASSERT_TRUE(server->ready()) << server->log();
    std::vector<std::string> environment{std::string("LD_PRELOAD=") + PQ_CALLBACK_COUNTER};
#if defined(__SANITIZE_ADDRESS__)
    // The counter comes before the sanitizer's runtime in the list of libraries; it uses the
    // sanitizer's own allocation hooks and needs nothing else from it.
    const char* options = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (options != nullptr ? options : "") +
                          ":verify_asan_link_order=0");
#endif
    Started s;
    ASSERT_NO_FATAL_FAILURE(start(instrument(8), s, environment));
    MidiKeys& keys = *s.keys;
    ChildProcess& player = *s.player;
    const std::string& id = s.id;
    int surfaceX = -1, surfaceY = -1;
    ASSERT_TRUE(faceOnSurface("editor 256x101", surfaceX, surfaceY)) << readText(out);

    std::vector<std::array<uint8_t, 3>> on, off;
    for (const int note : kEightNotes) {
        on.push_back({0x90, uint8_t(note), 100});
        off.push_back({0x80, uint8_t(note), 0});
    }
    ASSERT_GE(keys.send(player, on), 0);
    ASSERT_TRUE(recordedPast(player, recorded() + 24000 + 4800));
    // Strokes across the face, back and forth, while the notes sound.
    std::string strokes = std::string(XDOTOOL);
    for (int stroke = 0; stroke < 4; ++stroke) {
        const int y = 20 + stroke * 20;
        strokes += " mousemove --window " + id + " " + std::to_string(surfaceX + 10) + " " +
                   std::to_string(surfaceY + y) + " mousedown 1";
        for (int px = 12; px <= 246; px += 6)
            strokes += " mousemove --window " + id + " " + std::to_string(surfaceX + px) + " " +
                       std::to_string(surfaceY + y + (px / 6) % 40) + " sleep 0.005";
        strokes += " mouseup 1";
    }
    ASSERT_EQ(std::system(strokes.c_str()), 0);
    ASSERT_GE(keys.send(player, off), 0);
    ASSERT_TRUE(recordedPast(player, recorded() + 2400 + 4800));
    ASSERT_EQ(std::system((std::string(XDOTOOL) + " windowfocus --sync " + id + " key ctrl+q").c_str()), 0);
    ASSERT_EQ(player.wait(), 0) << readText(out);
    t.received = midiReceived();

    t.take = readMono(dir / "take.wav");
    t.text = readText(out);
    const size_t played = t.text.find(" callbacks late");
    ASSERT_NE(played, std::string::npos) << t.text;
    ASSERT_EQ(
        std::sscanf(t.text.c_str() + t.text.rfind(", ", played) + 2, "%lld of %lld", &t.late, &t.callbacks),
        2)
        << t.text;
}

// Eight notes sound while the pointer strokes the editor's face: every voice heard, every
// callback in time, none allocating, locking or calling the system.
TEST_F(PlayJack, EightVoicesTakeStrokesWithoutLateOrAllocatingCallbacks) {
    // Late callbacks are counted against the wall clock. Without real-time scheduling the
    // callback's thread is preempted now and then by the window, the X server and the tools
    // driving them (on 2 cores, up to a few of 1400 callbacks with a callback load of 5 % on
    // average), and more often when other work loads the machine: a run with more than 1 %
    // late is played again on a fresh server, three times at most, as is one that lost note
    // messages in the server (see allReceived). Under the sanitizers a callback costs several
    // times as much, and their shadow memory is first written by whichever thread comes
    // first: neither late callbacks nor page faults say anything of the host there.
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kCountLate = false;
#else
    constexpr bool kCountLate = true;
#endif
    EightVoicesTake t;
    for (int run = 1;; ++run) {
        playEightVoicesAndStroke(t);
        if (HasFatalFailure()) return;
        const bool tooLate = kCountLate && t.late * 100 > t.callbacks;
        std::printf("run %d: %lld of %lld callbacks late\n", run, t.late, t.callbacks);
        if (allReceived(t.received, 2 * std::ssize(kEightNotes), run) && !tooLate) break;
        ASSERT_LT(run, 3) << "every run was late: " << t.text;
        server.reset();
        server = std::make_unique<JackServer>(dir);
    }

    // Every voice heard before the strokes changed the wave.
    const int64_t start = onsetFrom(t.take, 0);
    ASSERT_GE(start, 0) << t.text;
    for (const int note : kEightNotes) {
        double amplitude = 0;
        const double f = peakNear(t.take, start + 2400, frequencyOf(note), &amplitude);
        EXPECT_NEAR(centsBetween(f, frequencyOf(note)), 0.0, 2.0) << "note " << note;
        EXPECT_GT(amplitude, 0.15) << "note " << note; // 0.2 for one voice at velocity 100
    }
    EXPECT_GT(t.callbacks, 24000 / kBlock);
    long long counted = -1, allocations = -1, locks = -1, calls = -1, faults = -1;
    const size_t at = t.text.find("audio callbacks: ");
    ASSERT_NE(at, std::string::npos) << t.text;
    ASSERT_EQ(std::sscanf(t.text.c_str() + at,
                          "audio callbacks: %lld counted, %lld allocations, %lld locks, %lld system calls, "
                          "%lld page faults",
                          &counted, &allocations, &locks, &calls, &faults),
              5)
        << t.text;
    std::printf("%lld page faults in the callbacks\n", faults);
    EXPECT_EQ(counted, t.callbacks);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(calls, 0);
    // The room the audio thread fills (event bytes, blobs, the band tables' working room) is
    // written before the audio starts; what is left is the first run of a few pages of code
    // (1 to 3 here, against 178 when that room was first written in a callback).
    if (kCountLate) {
        EXPECT_LE(faults, 16) << t.text;
    }
}

// A tap on the click rectangle as short as a mouse allows (the press and the release reach the
// window within a millisecond, between two callbacks) is heard: the gate the button drives
// opens for a block.
TEST_F(PlayJack, AQuickTapOnTheButtonIsHeard) {
    ASSERT_TRUE(server->ready()) << server->log();
    std::string patch = instrument(1);
    patch.replace(patch.find(R"(
      "notes")"),
                  patch.find(R"(
      "output")") - patch.find(R"(
      "notes")"),
                  "");
    patch.replace(patch.find(R"( } ],
      "connections")"),
                  0, R"( },
        { "name": "button", "library": "pq_Modules", "id": "QM pq_ClickRectangle", "subtype": 2,
          "window": { "x": 16, "y": 140, "width": 120, "height": 48 } )");
    patch.replace(patch.find(R"("connections": [)") + 16, 0,
                  R"( { "from": "button.Pressed", "to": "env.Gate" },)");
    Started s;
    ASSERT_NO_FATAL_FAILURE(start(patch, s));
    ChildProcess& player = *s.player;
    const std::string& id = s.id;
    int surfaceX = -1, surfaceY = -1;
    ASSERT_TRUE(faceOnSurface("button 120x48", surfaceX, surfaceY)) << readText(out);
    ASSERT_TRUE(recordedPast(player, recorded() + 4800));
    const int64_t before = recorded();
    ASSERT_EQ(std::system((std::string(XDOTOOL) + " mousemove --sync --window " + id + " " +
                           std::to_string(surfaceX + 60) + " " + std::to_string(surfaceY + 24) +
                           " mousedown 1 mouseup 1")
                              .c_str()),
              0);
    ASSERT_TRUE(recordedPast(player, recorded() + 9600));
    ASSERT_EQ(std::system((std::string(XDOTOOL) + " windowfocus --sync " + id + " key ctrl+q").c_str()), 0);
    ASSERT_EQ(player.wait(), 0) << readText(out);

    const std::vector<float> take = readMono(dir / "take.wav");
    ASSERT_GT(take.size(), size_t(before)) << readText(out);
    EXPECT_TRUE(silent(take, 0, before)) << "silent before the tap";
    float peak = 0.0f;
    for (size_t i = size_t(before); i < take.size(); ++i)
        peak = std::max(peak, std::abs(take[i]));
    EXPECT_GT(peak, 0.1f) << "the tap is heard";
}

} // namespace
