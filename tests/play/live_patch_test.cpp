// The live patch: its lock-free ring, its audio callback (nothing allocated, locked or called
// on the system while values and waves arrive and the recording runs), values landing at the
// start of the next block, and faulting modules muted while the rest play on.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/host_error.h"
#include "host/patch.h"
#include "host/play/control_values.h"
#include "host/play/live_patch.h"
#include "host/play/frequency_levels.h"
#include "host/play/wave_drop.h"
#include "host/render_output.h"
#include "host/play/spsc_ring.h"
#include "tests/realtime/audio_thread_counter.h"
#include "tests/support/temp_folder.h"

namespace {

using pqhost::LivePatch;
using pqhost::PatchRunner;
using pqhost::SpscRing;

TEST(SpscRing, WrapsAroundAndRefusesWhatDoesNotFitWhole) {
    SpscRing<int> ring(6); // rounded up to 8
    ASSERT_EQ(ring.capacity(), 8u);
    const int in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int out[8] = {};
    ASSERT_TRUE(ring.write(in, 5));
    ASSERT_EQ(ring.read(out, 3), 3u);
    EXPECT_EQ(out[2], 3);
    ASSERT_TRUE(ring.write(in, 6)); // wraps: 2 left + 6 new fill the ring
    EXPECT_FALSE(ring.write(in, 1));
    EXPECT_FALSE(ring.write(in, 0, in, 1)); // a record of two runs is refused whole too
    ASSERT_EQ(ring.read(out, 8), 8u);
    const int expected[8] = {4, 5, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(ring.read(out, 1), 0u);
}

// Records of varying length written by one thread arrive whole and in order in the other.
TEST(SpscRing, CarriesRecordsBetweenTwoThreadsInOrder) {
    SpscRing<uint32_t> ring(64);
    constexpr uint32_t kRecords = 20000;
    std::thread producer([&] {
        std::vector<uint32_t> body(16);
        for (uint32_t seq = 0; seq < kRecords; ++seq) {
            const uint32_t length = 1 + seq % 13;
            std::fill(body.begin(), body.begin() + length, seq);
            while (!ring.write(&length, 1, body.data(), length))
                std::this_thread::yield();
        }
    });
    uint32_t next = 0, bad = 0;
    std::vector<uint32_t> body(16);
    while (next < kRecords) {
        uint32_t length = 0;
        if (!ring.peek(&length, 1) || ring.readable() < 1 + length) {
            std::this_thread::yield();
            continue;
        }
        ring.read(&length, 1);
        ring.read(body.data(), length);
        if (length != 1 + next % 13) ++bad;
        for (uint32_t i = 0; i < length; ++i)
            if (body[i] != next) ++bad;
        ++next;
    }
    producer.join();
    EXPECT_EQ(bad, 0u);
}

class LivePatchTest : public pqtest::TempFolderTest {
protected:
    LivePatchTest() : TempFolderTest("live") {}
    const pqhost::Patch& load(const std::string& text) {
        patch_ = pqhost::loadPatch(write("patch.json", text), PQ_PLUGIN_DIR);
        return patch_;
    }
    static size_t indexOf(const pqhost::Patch& patch, const std::string& name) {
        for (size_t i = 0; i < patch.modules.size(); ++i)
            if (patch.modules[i].name == name) return i;
        return patch.modules.size();
    }

    pqhost::Patch patch_;
};

// A silent wave as a patch gives it: `count` zeros.
std::string silence(int count) {
    std::string list = "[0";
    for (int i = 1; i < count; ++i)
        list += ",0";
    return list + "]";
}

const std::string kEditorPatch = R"({
  "sampleRate": 48000, "blockSize": 64, "length": 1,
  "modules": [
    { "name": "editor", "library": "pq_Modules", "id": "pq WaveEditor", "subtype": 2,
      "values": { "Wave Length": 512, "Wave Select": 0, "Wave1": )" +
                                 silence(512) + R"( } },
    { "name": "osc", "library": "pq_Modules", "id": "pellquin ArrayOsc",
      "values": { "Pitch": 0.5, "Morph": 0, "Voices A": 2, "Spread A": 0.004 } },
    { "name": "env", "library": "pq_Modules", "id": "PQADSR3",
      "values": { "Gate": 1, "Attack": 0.01, "Sustain": 0.5 } }
  ],
  "connections": [ { "from": "editor.Wave1", "to": "osc.Wave A" } ],
  "output": [ "osc.Signal Out", "env.Signal Out" ]
})";

// Strokes on the editor send a whole wave per move and a field sends a pitch per block: the
// callback takes both, the oscillator builds its tables from the new wave, the recorder
// takes the block, and the callback neither allocates, locks nor calls the system.
TEST_F(LivePatchTest, CallbackAllocatesLocksAndCallsNothingWhileWavesArrive) {
    const pqhost::Patch& patch = load(kEditorPatch);
    pqhost::RunOutputs outputs({"play", (root / "take.wav").string(), "--record", {}, {}, {}, false}, patch);
    LivePatch live(patch);
    live.startRecording(outputs);
    std::vector<float> out(2 * 100);
    for (int i = 0; i < 20; ++i) // the first blocks open, start and take the initial values
        live.process(out.data(), 100, 2);
    float before = 0;
    for (int i = 0; i < 5; ++i) {
        live.process(out.data(), 100, 2);
        for (int f = 0; f < 100; ++f)
            before = std::max(before, std::fabs(out[size_t(f) * 2]));
    }

    pqhost::GuiModuleInstance* editor = live.runner().guiModule("editor");
    ASSERT_NE(editor, nullptr);
    editor->measure({512, 101});
    editor->arrange({0, 0, 512, 101});
    const size_t osc = indexOf(patch, "osc");
    const pqhost::PinInfo* pitch = patch.modules[osc].info->findPin("Pitch");
    ASSERT_NE(pitch, nullptr);
    editor->pointerDown(0, {0, 10});
    rtcount::Counts counted;
    float after = 0;
    for (int i = 0; i < 60; ++i) {
        editor->pointerMove(0, {float(i * 8), float(10 + i % 30)}); // GUI thread: a wave to send
        const float p = 0.5f + 0.001f * float(i);
        live.sendToAudio(osc, *pitch, &p, 4);
        live.pump();
        rtcount::start();
        live.process(out.data(), 100, 2); // odd sizes: blocks begin inside callbacks
        counted += rtcount::stop();
        for (int f = 0; f < 100; ++f)
            after = std::max(after, std::fabs(out[size_t(f) * 2]));
    }
    editor->pointerUp(0, {480, 10});
    EXPECT_EQ(counted.allocations, 0);
    EXPECT_EQ(counted.locks, 0);
    EXPECT_EQ(counted.systemCalls, 0);
    EXPECT_EQ(before, 0.0f) << "the editor's first wave is silent";
    EXPECT_GT(after, 0.05f) << "the drawn wave is heard";
    EXPECT_EQ(live.runner().droppedEvents(), 0);
    EXPECT_GT(live.stopRecording(), 80 * 64);
    EXPECT_EQ(live.framesLost(), 0);
    outputs.commit();
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "take.wav"));
}

// A field's value given while a block is half delivered does not change the rest of that
// block: it lands at the start of the next one. A saved patch holds it.
TEST_F(LivePatchTest, FieldValueLandsAtTheStartOfTheNextBlockAndIsSaved) {
    const pqhost::Patch& patch = load(R"({
      "sampleRate": 48000, "blockSize": 64, "length": 1,
      "modules": [ { "name": "env", "library": "pq_Modules", "id": "PQADSR3",
                     "values": { "Gate": 0, "Attack": 0.001, "Sustain": 1 } } ],
      "output": [ "env.Signal Out" ] })");
    LivePatch live(patch);
    std::vector<float> out(64);
    live.process(out.data(), 64, 1);
    live.process(out.data(), 32, 1);
    live.setField(0, *patch.modules[0].info->findPin("Gate"), 1.0);
    live.process(out.data(), 32, 1);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(out[size_t(i)], 0.0f) << "sample " << i << " of the block under way";
    live.process(out.data(), 64, 1);
    EXPECT_GT(out[63], 0.0f);
    const std::string saved =
        pqhost::savedPatchText(patch, live.runner(), root / "saved.json", live.fieldEdits());
    EXPECT_NE(saved.find("\"Gate\": 1.0"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"Sustain\": 1"), std::string::npos) << saved;
}
// A press and its release given between two callbacks (a field's value and then another, a
// note that starts and ends) are both heard: the press for the next block, the release in the
// block after.
TEST_F(LivePatchTest, APressAndReleaseBetweenTwoCallbacksAreHeard) {
    const pqhost::Patch& patch = load(R"({
      "sampleRate": 48000, "blockSize": 64, "length": 1,
      "modules": [ { "name": "env", "library": "pq_Modules", "id": "PQADSR3",
                     "values": { "Gate": 0, "Attack": 0.001, "Sustain": 1, "Release": 0.3 } } ],
      "notes": { "gate": "env.Gate" },
      "output": [ "env.Signal Out" ] })");
    const pqhost::PinInfo& gate = *patch.modules[0].info->findPin("Gate");
    for (const bool asNote : {false, true}) {
        LivePatch live(patch);
        std::vector<float> out(64);
        live.process(out.data(), 64, 1);
        if (asNote) {
            live.sendNote(60, 1.0f);
            live.sendNote(60, 0.0f);
        } else {
            live.setField(0, gate, 1.0);
            live.setField(0, gate, 0.0);
        }
        live.process(out.data(), 64, 1);
        const float pressed = out[63];
        live.process(out.data(), 64, 1);
        const float released = out[63];
        live.process(out.data(), 64, 1);
        EXPECT_GT(pressed, 0.0f) << (asNote ? "note" : "field");
        EXPECT_GT(out[63], 0.0f) << "releasing";
        EXPECT_LT(out[63], released) << "released";
    }
}

// Eight voices play a chord of eight notes while strokes on the editor send its wave to every
// oscillator: the callback allocates, locks and calls nothing; the notes are heard and end.
TEST_F(LivePatchTest, VoicesPlayNotesWithoutAllocating) {
    const pqhost::Patch& patch = load(R"({
      "sampleRate": 48000, "blockSize": 64, "length": 1,
      "modules": [
        { "name": "editor", "library": "pq_Modules", "id": "pq WaveEditor", "subtype": 2,
          "values": { "Wave Length": 512, "Wave Select": 0 } },
        { "name": "osc", "library": "pq_Modules", "id": "pellquin ArrayOsc",
          "values": { "Level Mode": 1, "Voices A": 2, "Spread A": 0.004 } },
        { "name": "env", "library": "pq_Modules", "id": "PQADSR3",
          "values": { "Attack": 0.01, "Sustain": 0.5, "Release": 0.01 } } ],
      "connections": [ { "from": "editor.Wave1", "to": "osc.Wave A" },
                       { "from": "env.Signal Out", "to": "osc.Level" } ],
      "voices": { "count": 8, "modules": [ "osc", "env" ] },
      "notes": { "pitch": "osc.Pitch", "gate": "env.Gate", "velocity": "env.Overall Level" },
      "events": [ { "time": 0.001, "pin": "editor.Generate", "value": "SINE" } ],
      "output": [ "osc.Signal Out", "env.Signal Out" ] })");
    LivePatch live(patch);
    std::vector<float> out(2 * 100);
    for (int i = 0; i < 20; ++i) { // the first blocks open, start and take the initial values
        live.process(out.data(), 100, 2);
        live.pump();
    }
    pqhost::GuiModuleInstance* editor = live.runner().guiModule("editor");
    ASSERT_NE(editor, nullptr);
    editor->measure({512, 101});
    editor->arrange({0, 0, 512, 101});
    editor->pointerDown(0, {0, 10});
    rtcount::Counts counted;
    float held = 0, loudest = 0;
    for (int i = 0; i < 120; ++i) {
        if (i < 8) live.sendNote(48 + 3 * i, 0.5f);
        if (i == 60)
            for (int n = 0; n < 8; ++n)
                live.sendNote(48 + 3 * n, 0.0f);
        if (i < 60) editor->pointerMove(0, {float(i * 8), float(10 + i % 30)});
        live.pump();
        rtcount::start();
        live.process(out.data(), 100, 2);
        counted += rtcount::stop();
        if (i == 59) held = out[out.size() - 1];
        for (int f = 0; f < 100; ++f)
            loudest = std::max(loudest, std::fabs(out[size_t(f) * 2]));
    }
    editor->pointerUp(0, {480, 10});
    EXPECT_EQ(counted.allocations, 0);
    EXPECT_EQ(counted.locks, 0);
    EXPECT_EQ(counted.systemCalls, 0);
    EXPECT_NEAR(held, 8 * 0.5f * 0.5f, 0.01f) << "eight voices at half velocity and half sustain";
    EXPECT_GT(loudest, 0.1f) << "the oscillators play the editor's wave";
    EXPECT_EQ(out[out.size() - 1], 0.0f) << "every note ended";
    EXPECT_EQ(live.runner().droppedEvents(), 0);
}

// A looped timeline plays its timed values again each round: the gate opened at 0.02 s and
// closed at 0.04 s of a 0.1 s patch opens every 0.1 s (the period rounded up to whole blocks),
// audio-module events and GUI-module events (the editor's generators, a sine and then a flat
// wave, so that each round changes the wave) alike.
TEST_F(LivePatchTest, LoopedTimelinePlaysItsEventsEveryRound) {
    const pqhost::Patch& patch = load(R"({
      "sampleRate": 48000, "blockSize": 64, "length": 0.1,
      "modules": [
        { "name": "editor", "library": "pq_Modules", "id": "pq WaveEditor", "subtype": 2,
          "values": { "Wave Length": 64 } },
        { "name": "env", "library": "pq_Modules", "id": "PQADSR3",
          "values": { "Gate": 0, "Attack": 0.0005, "Decay": 0.0005, "Sustain": 1, "Release": 0.0005 } } ],
      "events": [ { "time": 0.02, "pin": "env.Gate", "value": 1 },
                  { "time": 0.04, "pin": "env.Gate", "value": 0 },
                  { "time": 0.05, "pin": "editor.Generate", "value": "SINE" },
                  { "time": 0.07, "pin": "editor.Generate", "value": "FLAT" } ],
      "output": [ "env.Signal Out" ] })");
    const int64_t period = (4800 + 63) / 64 * 64; // 4864 samples
    for (const bool loop : {false, true}) {
        LivePatch live(patch);
        live.setLoop(loop);
        EXPECT_EQ(live.looping(), loop);
        pqhost::GuiModuleInstance* editor = live.runner().guiModule("editor");
        std::vector<float> out(static_cast<size_t>(period));
        std::vector<int64_t> opened, generated; // rounds in which the gate opened, the editor sent a wave
        for (int64_t round = 0; round < 4; ++round) {
            const int64_t sentBefore = editor->sentCount();
            bool open = false;
            for (int64_t done = 0; done < period; done += 64) { // the GUI thread keeps up block by block
                live.process(out.data() + done, 64, 1);
                live.pump();
            }
            for (size_t i = 0; i < out.size(); ++i)
                open = open || out[i] > 0.5f;
            if (open) opened.push_back(round);
            if (editor->sentCount() > sentBefore) generated.push_back(round);
        }
        if (loop) {
            EXPECT_EQ(opened, (std::vector<int64_t>{0, 1, 2, 3}));
            EXPECT_EQ(generated, (std::vector<int64_t>{0, 1, 2, 3}));
        } else {
            EXPECT_EQ(opened, (std::vector<int64_t>{0})) << "without --loop the timeline plays once";
            EXPECT_EQ(generated, (std::vector<int64_t>{0}));
        }
    }
}

// A timeline note held past the end of a looped patch ends with each round and starts again
// at its time in the next: the envelope falls silent before the note's time in every round.
TEST_F(LivePatchTest, LoopedTimelineNoteHeldPastTheEndStartsAgainEachRound) {
    const pqhost::Patch& patch = load(R"({
      "sampleRate": 48000, "blockSize": 64, "length": 0.1,
      "modules": [ { "name": "env", "library": "pq_Modules", "id": "PQADSR3",
                     "values": { "Attack": 0.0005, "Decay": 0.0005, "Sustain": 1, "Release": 0.0005 } } ],
      "notes": { "gate": "env.Gate" },
      "events": [ { "time": 0.02, "note": 60, "length": 1 } ],
      "output": [ "env.Signal Out" ] })");
    const int64_t period = (4800 + 63) / 64 * 64;
    LivePatch live(patch);
    live.setLoop(true);
    std::vector<float> out(static_cast<size_t>(period));
    for (int round = 0; round < 3; ++round) {
        for (int64_t done = 0; done < period; done += 64)
            live.process(out.data() + done, 64, 1);
        EXPECT_LT(out[480], 0.01f) << "round " << round << ": silent before the note";
        EXPECT_GT(out[1440], 0.5f) << "round " << round << ": the note sounds";
    }
}

// The scope hears the sum of the outputs, block by block, as the callback ran them; a reader
// that lags loses the newest blocks, and the callback never waits.
TEST_F(LivePatchTest, ScopeTakesTheSumOfTheOutputs) {
    const pqhost::Patch& patch = load(R"({
      "sampleRate": 48000, "blockSize": 64, "length": 1,
      "modules": [ { "name": "a", "library": "pq_Modules", "id": "PQADSR3",
                     "values": { "Gate": 1, "Attack": 0.0001, "Sustain": 0.25 } },
                   { "name": "b", "library": "pq_Modules", "id": "PQADSR3",
                     "values": { "Gate": 1, "Attack": 0.0001, "Sustain": 0.5 } } ],
      "output": [ "a.Signal Out", "b.Signal Out" ] })");
    LivePatch live(patch);
    std::vector<float> out(2 * 64 * 40);
    live.process(out.data(), 64 * 40, 2);
    std::vector<float> heard(64 * 40);
    ASSERT_EQ(live.takeScope(heard.data(), heard.size()), heard.size());
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_FLOAT_EQ(heard[i], out[i * 2] + out[i * 2 + 1]) << i;
    // Nobody reads: the ring fills and later blocks are dropped whole.
    std::vector<float> more(2 * LivePatch::kScopeRoom + 128);
    live.process(more.data(), int32_t(LivePatch::kScopeRoom / 2 + 64), 2);
    live.process(more.data(), int32_t(LivePatch::kScopeRoom / 2 + 64), 2);
    std::vector<float> all(LivePatch::kScopeRoom + 64);
    const size_t got = live.takeScope(all.data(), all.size());
    EXPECT_LE(got, LivePatch::kScopeRoom);
    EXPECT_EQ(got % 64, 0u);
}

// A full-scale sine reads 0 dB in its bin and far less away from it.
TEST(Spectrum, SineShowsInItsBin) {
    std::vector<float> sine(4096);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(std::sin(2.0 * 3.14159265358979 * 64.0 * double(i) / 2048.0));
    const std::vector<float> levels = pqhost::spectrumOf(sine);
    ASSERT_EQ(levels.size(), 2048u); // the last 4096 samples
    EXPECT_NEAR(levels[128], 0.0f, 0.1f);
    EXPECT_LT(levels[300], -80.0f);
    EXPECT_TRUE(pqhost::spectrumOf({0.5f}).empty());
}

// What a control takes as a typed number and how it shows one, and a list's entries.
TEST(ControlValues, NumbersTypedAndShownAndListEntries) {
    const struct {
        const char* text;
        std::optional<double> number;
    } cases[] = {{"0.5", 0.5}, {" -2 ", -2.0}, {"+3", 3.0}, {"1e-3", 0.001}, {"abc", {}}, {"", {}},
                 {"  ", {}},   {"1.5x", {}},   {"1 2", {}}, {"inf", {}},     {"nan", {}}, {"0x10", {}},
                 {"1,5", {}},  {"+", {}},      {"--1", {}}, {".25", 0.25}};
    for (const auto& c : cases)
        EXPECT_EQ(pqhost::parseNumber(c.text), c.number) << '"' << c.text << '"';
    EXPECT_EQ(pqhost::formatNumber(0.5), "0.5");
    EXPECT_EQ(pqhost::formatNumber(-0.0), "0");
    EXPECT_EQ(pqhost::formatNumber(1.0 / 3.0), "0.333333");
    EXPECT_EQ(pqhost::formatNumber(440), "440");

    const std::vector<pqhost::ListEntry> entries = pqhost::entriesOfText("SINE, RAMP UP,----,FLAT,,X");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].text, "SINE");
    EXPECT_EQ(entries[1].text, "RAMP UP");
    EXPECT_EQ(entries[1].value, 1);
    EXPECT_EQ(entries[2].text, "FLAT");
    EXPECT_EQ(entries[2].value, 3) << "the separator keeps its number";
    EXPECT_EQ(entries[3].value, 5) << "so does an empty entry";
    EXPECT_TRUE(pqhost::entriesOfText("").empty());
}

// A wave file dropped on the editor loads into the wave Wave Select chooses, fitted to the
// editor's length; the oscillator playing that wave hears it. A file that is no readable WAV,
// or holds samples that are no finite numbers, is refused with the reason and changes nothing.
TEST_F(LivePatchTest, DroppedWaveLoadsIntoTheSelectedWave) {
    const pqhost::Patch& patch = load(R"({
      "sampleRate": 48000, "blockSize": 64, "length": 1,
      "modules": [
        { "name": "editor", "library": "pq_Modules", "id": "pq WaveEditor", "subtype": 2,
          "values": { "Wave Length": 64, "Wave Select": 2, "Wave3": )" +
                                      silence(64) + R"( } },
        { "name": "osc", "library": "pq_Modules", "id": "pellquin ArrayOsc",
          "values": { "Pitch": 0.5, "Morph": 0 } } ],
      "connections": [ { "from": "editor.Wave3", "to": "osc.Wave A" } ],
      "output": [ "osc.Signal Out" ] })");
    const auto writeWav = [&](const std::string& name, const std::vector<float>& samples) {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        const std::filesystem::path file = root / name;
        SNDFILE* sound = sf_open(file.c_str(), SFM_WRITE, &info);
        sf_writef_float(sound, samples.data(), sf_count_t(samples.size()));
        sf_close(sound);
        return file;
    };
    std::vector<float> ramp(128);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = -0.5f + float(i) / 128.0f;
    const std::filesystem::path good = writeWav("ramp.wav", ramp);
    const std::filesystem::path bad = writeWav("bad.wav", {0.1f, std::nanf(""), 0.2f});
    const std::filesystem::path text = write("notes.wav", "these are no samples");

    LivePatch live(patch);
    const size_t editorIndex = indexOf(patch, "editor");
    const std::optional<pqhost::WaveTarget> target = pqhost::WaveTarget::of(*patch.modules[editorIndex].info);
    ASSERT_TRUE(target);
    EXPECT_FALSE(pqhost::WaveTarget::of(*patch.modules[indexOf(patch, "osc")].info));
    pqhost::GuiModuleInstance* editor = live.runner().guiModule("editor");
    std::vector<float> out(64 * 20);
    live.process(out.data(), int32_t(out.size()), 1);
    float before = 0;
    for (float x : out)
        before = std::max(before, std::fabs(x));
    EXPECT_EQ(before, 0.0f) << "the third wave is silent at first";

    for (const auto& refused : {bad, text, root / "missing.wav"})
        EXPECT_THROW(pqhost::dropWave(live.runner(), editorIndex, *target, refused), pqhost::HostError)
            << refused;
    EXPECT_EQ(*editor->pinValue(target->waves[2]->id), std::vector<uint8_t>(64 * 4, 0))
        << "nothing was given";

    const std::string line = pqhost::dropWave(live.runner(), editorIndex, *target, good);
    EXPECT_EQ(line, "loaded ramp.wav into Wave3 (128 samples fitted to 64)");
    const std::vector<uint8_t>* held = editor->pinValue(target->waves[2]->id);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->size(), 64u * 4);
    std::vector<float> wave(64);
    std::memcpy(wave.data(), held->data(), held->size());
    for (size_t i = 0; i < wave.size(); ++i)
        ASSERT_FLOAT_EQ(wave[i], ramp[i * 2]) << i;
    EXPECT_EQ(editor->pinValue(target->waves[0]->id), nullptr) << "the other waves keep theirs";
    live.pump();
    live.process(out.data(), int32_t(out.size()), 1);
    float after = 0;
    for (float x : out)
        after = std::max(after, std::fabs(x));
    EXPECT_GT(after, 0.1f) << "the oscillator plays the loaded wave";
}

TEST(WaveDrop, CycleFittedWrapsRound) {
    EXPECT_EQ(pqhost::fitCycle({1, 2, 3}, 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(pqhost::fitCycle({0, 1}, 4), (std::vector<float>{0, 0.5f, 1, 0.5f}));
    EXPECT_EQ(pqhost::fitCycle({0, 1, 2, 3}, 2), (std::vector<float>{0, 2}));
}

struct FaultCase {
    const char* id;
    double a, b; // the divider's two inputs
    PatchRunner::Fault expected;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.id << " " << c.a << " / " << c.b;
}

std::string faultCaseName(const ::testing::TestParamInfo<FaultCase>& info) {
    static const char* const names[] = {"None", "OpenFailed", "NotFinite", "Runaway"};
    return names[int(info.param.expected)];
}

class FaultTest : public LivePatchTest, public ::testing::WithParamInterface<FaultCase> {};

// A module that faults is muted and reported once; the envelope beside it plays on.
TEST_P(FaultTest, FaultingModuleIsMutedAndTheRestPlayOn) {
    const FaultCase& c = GetParam();
    const pqhost::Patch& patch = load(std::string(R"({
      "sampleRate": 48000, "blockSize": 64, "length": 1,
      "modules": [
        { "name": "bad", "library": ")") +
                                      PQ_LIVE_FAULTY_LIBRARY + R"(", "id": ")" + c.id + R"(",
          "values": { "Attack": )" + std::to_string(c.a) +
                                      R"(, "Decay": )" + std::to_string(c.b) + R"( } },
        { "name": "env", "library": "pq_Modules", "id": "PQADSR3",
          "values": { "Gate": 1, "Attack": 0.001, "Sustain": 1 } } ],
      "output": [ "bad.Signal Out", "env.Signal Out" ] })");
    LivePatch live(patch);
    std::vector<float> out(2 * 64 * 8);
    live.process(out.data(), 64 * 8, 2);
    EXPECT_EQ(live.runner().fault(0), c.expected);
    EXPECT_EQ(live.runner().fault(1), PatchRunner::Fault::None);
    const std::vector<std::string> news = live.pump();
    EXPECT_GT(out[out.size() - 1], 0.5f) << "the envelope plays";
    if (c.expected == PatchRunner::Fault::None) {
        EXPECT_TRUE(news.empty());
        EXPECT_FLOAT_EQ(out[out.size() - 2], float(c.a / c.b));
        return;
    }
    for (size_t i = 0; i < out.size(); i += 2)
        ASSERT_EQ(out[i], 0.0f) << "frame " << i / 2 << " of the muted module";
    ASSERT_EQ(news.size(), 1u);
    EXPECT_NE(news[0].find("\"bad\" is muted: "), std::string::npos) << news[0];
    EXPECT_TRUE(live.pump().empty()) << "told once";
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest,
                         ::testing::Values(FaultCase{"pq test Divider", 0, 0, PatchRunner::Fault::NotFinite},
                                           FaultCase{"pq test Divider", 1e9, 1, PatchRunner::Fault::Runaway},
                                           FaultCase{"pq test Unopenable", 1, 1,
                                                     PatchRunner::Fault::OpenFailed},
                                           FaultCase{"pq test Divider", 0.5, 1, PatchRunner::Fault::None}),
                         faultCaseName);

} // namespace

namespace {

// MIDI notes through the live patch: each starts and ends the envelope at its own sample of
// the block, the callback takes them without allocating, locking or calling the system, and
// the callbacks may be of any size.
TEST_F(LivePatchTest, MidiNotesSoundAtTheirSamples) {
    const pqhost::Patch& patch = load(R"({
      "sampleRate": 48000, "blockSize": 64, "length": 1,
      "modules": [ { "name": "env", "library": "pq_Modules", "id": "PQADSR3",
                     "values": { "Gate": 0, "Attack": 0, "Decay": 0, "Sustain": 1, "Release": 0 } } ],
      "notes": { "gate": "env.Gate", "velocity": "env.Overall Level" },
      "output": [ "env.Signal Out" ] })");
    for (const int32_t frames : {64, 100}) {
        LivePatch live(patch);
        int64_t clock = 7000;
        pqhost::MidiNotes notes(48000, 1, pqhost::MidiNotes::Clock::Frames);
        notes.setClock([](void* c) { return *static_cast<int64_t*>(c); }, &clock);
        live.setMidi(&notes);
        std::vector<float> out(size_t(frames) * 2), mono;
        mono.reserve(size_t(frames) * 40); // nothing of the test's own allocates while counted
        const auto callback = [&] {
            live.process(out.data(), frames, 2);
            for (int32_t f = 0; f < frames; ++f)
                mono.push_back(out[size_t(f) * 2]);
            clock += frames;
        };
        for (int i = 0; i < 10; ++i)
            callback();
        // Arrived while the tenth callback's samples played: on at its 10th frame, off 300 later.
        ASSERT_TRUE(notes.push(0, {clock - frames + 10, 0x90, 60, 127}));
        ASSERT_TRUE(notes.push(0, {clock - frames + 310, 0x80, 60, 0}));
        rtcount::Counts counted;
        for (int i = 0; i < 20; ++i) {
            rtcount::start();
            callback();
            counted += rtcount::stop();
        }
        EXPECT_EQ(counted.allocations, 0);
        EXPECT_EQ(counted.locks, 0);
        EXPECT_EQ(counted.systemCalls, 0);
        const int64_t on = 9 * frames + 10 + notes.latency();
        size_t first = 0;
        while (first < mono.size() && mono[first] == 0.0f)
            ++first;
        EXPECT_EQ(int64_t(first), on) << frames << " frames per callback";
        EXPECT_GT(mono[size_t(on + 200)], 0.9f) << "held";
        EXPECT_LT(mono[size_t(on + 300 + 100)], 0.01f) << "ended 300 samples later";
    }
}

} // namespace
