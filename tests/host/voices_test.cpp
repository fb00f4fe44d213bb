// Notes and voices in patches: which voice takes a note, a render of voices equal to the sum of
// the voices rendered one by one, presses that collapse between two blocks still heard, and
// the load errors of "notes", "voices" and timeline notes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/host_error.h"
#include "host/patch.h"
#include "host/patch_runner.h"
#include "host/patch_save.h"
#include "host/voice_allocator.h"
#include "tests/support/temp_folder.h"

namespace {

// ---- the allocator ----

struct AllocationCase {
    const char* name;
    int32_t voices;
    // Each step: a note starting (+note) or ending (-note), and the voice expected (-1: none
    // holds it), with '!' after a start when the voice is stolen from another note.
    std::vector<std::pair<int32_t, std::string>> steps;
};

TEST(VoiceAllocator, FreeVoiceFirstThenTheOldestIsStolen) {
    const AllocationCase cases[] = {
        {"free voices in turn, then the oldest",
         3,
         {{+60, "0"}, {+62, "1"}, {+64, "2"}, {+65, "0!"}, {+67, "1!"}, {-62, "-1"}, {-65, "0"}, {+69, "0"}}},
        {"the voice free the longest",
         3,
         {{+60, "0"}, {+62, "1"}, {-60, "0"}, {-62, "1"}, {+64, "2"}, {+65, "0"}, {+67, "1"}}},
        {"a held note starts again in its voice",
         2,
         {{+60, "0"}, {+62, "1"}, {+60, "0!"}, {-60, "0"}, {-60, "-1"}}},
        {"one voice: the last note wins", 1, {{+60, "0"}, {+62, "0!"}, {-60, "-1"}, {-62, "0"}, {+64, "0"}}},
        {"an end without a start", 2, {{-60, "-1"}, {+60, "0"}}},
    };
    for (const AllocationCase& c : cases) {
        pqhost::VoiceAllocator voices(c.voices);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const auto& [step, expected] = c.steps[i];
            std::string got;
            if (step > 0) {
                const pqhost::VoiceAllocator::Start start = voices.noteOn(step);
                got = std::to_string(start.voice) + (start.stolen ? "!" : "");
                EXPECT_EQ(voices.noteOf(start.voice), step);
            } else {
                got = std::to_string(voices.noteOff(-step));
            }
            EXPECT_EQ(got, expected) << c.name << ", step " << i;
        }
    }
}

// ---- renders ----

class VoicesTest : public pqtest::TempFolderTest {
protected:
    VoicesTest() : TempFolderTest("voices") {}
    pqhost::Patch load(const std::string& text, const std::string& name = "patch.json") {
        return pqhost::loadPatch(write(name, text), PQ_PLUGIN_DIR);
    }
    std::vector<std::vector<float>> render(const std::string& text) {
        const pqhost::Patch patch = load(text);
        pqhost::PatchRunner runner(patch);
        runner.run();
        return runner.channels();
    }
};

struct Note {
    double time;
    int note;
    double length, velocity;
};

std::string noteEvents(const std::vector<Note>& notes) {
    std::string text;
    for (const Note& n : notes)
        text += R"(, {"time": )" + std::to_string(n.time) + R"(, "note": )" + std::to_string(n.note) +
                R"(, "length": )" + std::to_string(n.length) + R"(, "velocity": )" +
                std::to_string(n.velocity) + "}";
    return text;
}

// Wave editor, tuner, oscillator and envelope: the editor's wave reaches every oscillator,
// the tuner transposes wave B inside its voice, the envelope is its oscillator's level.
std::string synthPatch(const std::string& voices, const std::vector<Note>& notes) {
    return R"({"sampleRate": 48000, "blockSize": 64, "length": 1.0,
      "modules": [
        {"name": "editor", "library": "pq_Modules", "id": "pq WaveEditor", "subtype": 2,
         "values": {"Wave Length": 256}},
        {"name": "tuner", "library": "pq_Modules", "id": "pq Tuner", "values": {"semitoneSelect": 12}},
        {"name": "osc", "library": "pq_Modules", "id": "pellquin ArrayOsc",
         "values": {"Morph": 0.5, "Level Mode": 1, "Voices A": 1, "Spread A": 0.003}},
        {"name": "env", "library": "pq_Modules", "id": "PQADSR3",
         "values": {"Attack": 0.2, "Sustain": 0.5, "Release": 0.4}}],
      "connections": [{"from": "editor.Wave1", "to": "osc.Wave A"}, {"from": "editor.Wave1", "to": "osc.Wave B"},
                      {"from": "tuner.pitchOut", "to": "osc.Pitch Offset B"},
                      {"from": "env.Signal Out", "to": "osc.Level"}],)" +
           voices + R"(
      "notes": {"pitch": "osc.Pitch", "gate": "env.Gate", "velocity": "env.Overall Level"},
      "events": [{"time": 0.002, "pin": "editor.Generate", "value": "SINE"})" +
           noteEvents(notes) + R"(],
      "output": ["osc.Signal Out", "env.Signal Out"]})";
}

// Three voices, six notes: two of them steal a voice (the one whose note started first).
// Each voice rendered alone, as a patch without voices playing the notes that voice took,
// gives a part of the whole: the parts sum to the render with voices.
TEST_F(VoicesTest, VoicesSumToTheVoicesRenderedOneByOne) {
    const Note n1{0.05, 60, 0.3, 0.9}, n2{0.1, 64, 0.5, 0.7}, n3{0.15, 67, 0.2, 0.8}, n4{0.2, 72, 0.3, 0.6},
        n5{0.4, 48, 0.3, 1.0}, n6{0.45, 55, 0.4, 0.5};
    const std::vector<Note> byVoice[3] = {{n1, n4}, {n2, n6}, {n3, n5}};
    const pqhost::Patch patch = load(synthPatch(
        R"("voices": {"count": 3, "modules": ["tuner", "osc", "env"]},)", {n1, n2, n3, n4, n5, n6}));
    pqhost::PatchRunner runner(patch);
    runner.run();
    const std::vector<std::vector<float>>& whole = runner.channels();

    std::vector<std::vector<float>> sum(2, std::vector<float>(whole[0].size(), 0.0f));
    for (const std::vector<Note>& notes : byVoice) {
        const std::vector<std::vector<float>> part = render(synthPatch("", notes));
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < sum[c].size(); ++i)
                sum[c][i] += part[c][i];
    }
    for (size_t c = 0; c < 2; ++c) {
        float peak = 0;
        for (size_t i = 0; i < sum[c].size(); ++i) {
            ASSERT_NEAR(whole[c][i], sum[c][i], 1e-5f) << "channel " << c << " sample " << i;
            peak = std::max(peak, std::fabs(whole[c][i]));
        }
        EXPECT_GT(peak, 0.3f) << "channel " << c;
    }
    // The envelopes of the voices, idle before and after their notes, sleep there.
    const auto env = std::find_if(runner.report().begin(), runner.report().end(),
                                  [](const pqhost::ModuleReport& r) { return r.name == "env"; });
    ASSERT_NE(env, runner.report().end());
    EXPECT_EQ(env->voices, 3);
    EXPECT_EQ(env->blocksRun + env->blocksSlept, 3 * runner.blocks());
    EXPECT_GT(env->blocksSlept, runner.blocks());
}

// A note sets the gate, the velocity and the pitch: A4 at the pack's 440 Hz, 0.1 per octave,
// or another scale that "perOctave" and "a4" give.
TEST_F(VoicesTest, NotesSetPitchGateAndVelocity) {
    struct Case {
        const char* scale;
        int note;
        double hertz;
    };
    const Case cases[] = {
        {"", 69, 440.0}, {"", 57, 220.0}, {"", 81, 880.0}, {R"(, "perOctave": 0.05, "a4": 0.45)", 81, 440.0}};
    for (const Case& c : cases) {
        const pqhost::Patch patch = load(R"({"sampleRate": 48000, "blockSize": 64, "length": 1.0,
          "modules": [
            {"name": "editor", "library": "pq_Modules", "id": "pq WaveEditor", "subtype": 2,
             "values": {"Wave Length": 256}},
            {"name": "osc", "library": "pq_Modules", "id": "pellquin ArrayOsc", "values": {"Voices A": 0}},
            {"name": "env", "library": "pq_Modules", "id": "PQADSR3",
             "values": {"Attack": 0.2, "Sustain": 0.5, "Release": 0.4}}],
          "connections": [{"from": "editor.Wave1", "to": "osc.Wave A"}],
          "notes": {"pitch": "osc.Pitch", "gate": "env.Gate", "velocity": "env.Overall Level")" +
                                         std::string(c.scale) + R"(},
          "events": [{"time": 0.002, "pin": "editor.Generate", "value": "SINE"},
                     {"time": 0.1, "note": )" +
                                         std::to_string(c.note) +
                                         R"(, "length": 0.4, "velocity": 0.5}],
          "output": ["osc.Signal Out", "env.Signal Out"]})");
        pqhost::PatchRunner runner(patch);
        runner.run();
        const std::vector<float>& env = runner.channels()[1];
        const auto at = [&](double t) { return env[size_t(t * 48000)]; };
        EXPECT_EQ(at(0.09), 0.0f) << "the gate is closed before the first note";
        EXPECT_NEAR(at(0.45), 0.25f, 1e-3f) << "sustain 0.5 at velocity 0.5";
        EXPECT_EQ(at(0.99), 0.0f) << "released";
        const std::vector<float>& osc = runner.channels()[0];
        int rising = 0;
        for (size_t i = size_t(0.2 * 48000); i < size_t(0.5 * 48000); ++i)
            rising += osc[i - 1] < 0 && osc[i] >= 0;
        EXPECT_NEAR(rising / 0.3, c.hertz, 4.0) << c.note << c.scale;
    }
}

// A press and its release between two blocks: the press is heard for one block, then the
// release, exactly as if they had come one block apart. Pointer strokes on a click rectangle
// that gates an envelope, and two timeline values at one sample, alike.
TEST_F(VoicesTest, APressAndReleaseInOneBlockAreHeard) {
    const auto gatePatch = [](const std::string& timeline) {
        return R"({"sampleRate": 48000, "blockSize": 64, "length": 0.3,
          "modules": [
            {"name": "button", "library": "pq_Modules", "id": "QM pq_ClickRectangle", "subtype": 2},
            {"name": "env", "library": "pq_Modules", "id": "PQADSR3",
             "values": {"Gate": 0, "Attack": 0.1, "Sustain": 1, "Release": 0.3}}],
          "connections": [{"from": "button.Pressed", "to": "env.Gate"}],)" +
               timeline + R"(, "output": ["env.Signal Out"]})";
    };
    // 0.1 s is the start of block 75: the strokes land in the blocks 76 and 77.
    const std::string pressed = R"("events": [{"time": 0.10133333, "pin": "env.Gate", "value": 1},
                                              {"time": 0.10266667, "pin": "env.Gate", "value": 0}])";
    const std::string twoAtOnce = R"("events": [{"time": 0.1, "pin": "env.Gate", "value": 1},
                                                {"time": 0.1, "pin": "env.Gate", "value": 0}])";
    const std::string onceAtOnce = R"("events": [{"time": 0.1, "pin": "env.Gate", "value": 1},
                                                 {"time": 0.10133333, "pin": "env.Gate", "value": 0}])";
    const std::string tap =
        R"("pointer": [{"time": 0.1, "module": "button", "action": "down", "x": 10, "y": 10},
                                           {"time": 0.1004, "module": "button", "action": "up", "x": 10, "y": 10}])";
    const std::pair<std::string, std::string> cases[] = {{tap, pressed}, {twoAtOnce, onceAtOnce}};
    for (const auto& [collapsing, apart] : cases) {
        const std::vector<float> heard = render(gatePatch(collapsing))[0];
        const std::vector<float> expected = render(gatePatch(apart))[0];
        EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.0f) << collapsing;
        EXPECT_EQ(heard, expected) << collapsing;
    }
}

// A connection that leaves the voices carries the sum of the voices' audio, streaming while
// any voice streams: an envelope outside the voices, its level fed by the voices' envelopes,
// ends at their sum. (An envelope reads a level that does not stream only now and then: had
// the first voice's end of streaming reached it while the second still rose, it would hold a
// stale sum.)
TEST_F(VoicesTest, AudioLeavingTheVoicesIsSummed) {
    const std::vector<std::vector<float>> out =
        render(R"({"sampleRate": 48000, "blockSize": 64, "length": 0.5,
      "modules": [
        {"name": "env", "library": "pq_Modules", "id": "PQADSR3",
         "values": {"Attack": 0.5, "Decay": 0.5, "Sustain": 1, "Release": 0.3}},
        {"name": "level", "library": "pq_Modules", "id": "PQADSR3",
         "values": {"Gate": 0, "Attack": 0, "Decay": 0, "Sustain": 1}}],
      "connections": [{"from": "env.Signal Out", "to": "level.Overall Level"}],
      "voices": {"count": 4, "modules": ["env"]},
      "notes": {"gate": "env.Gate", "velocity": "env.Overall Level"},
      "events": [{"time": 0.001, "pin": "level.Gate", "value": 1},
                 {"time": 0.01, "note": 60, "length": 0.3, "velocity": 0.5},
                 {"time": 0.08, "note": 64, "length": 0.3, "velocity": 0.25}],
      "output": ["env.Signal Out", "level.Signal Out"]})");
    const std::vector<float>&sum = out[0], &level = out[1];
    EXPECT_NEAR(sum[size_t(0.25 * 48000)], 0.75f, 1e-6f) << "both notes held";
    EXPECT_NEAR(level[size_t(0.25 * 48000)], 0.75f, 0.001f) << "the level follows the sum";
}

// The example: four chords on eight voices, each chord heard while it is held, silence after.
TEST_F(VoicesTest, TheVoicesExampleRenders) {
    const pqhost::Patch patch =
        pqhost::loadPatch(std::string(PQ_SOURCE_DIR) + "/examples/voices.json", PQ_PLUGIN_DIR);
    EXPECT_EQ(patch.voices.count, 8);
    pqhost::PatchRunner runner(patch);
    runner.run();
    const std::vector<float>& osc = runner.channels().at(0);
    for (double chord : {0.5, 1.5, 2.5, 3.5}) {
        float peak = 0;
        for (size_t i = size_t(chord * 48000); i < size_t((chord + 0.1) * 48000); ++i)
            peak = std::max(peak, std::fabs(osc[i]));
        EXPECT_GT(peak, 0.05f) << chord << " s";
    }
    EXPECT_EQ(osc.back(), 0.0f);
}

// --save keeps notes, voices and the timeline's notes.
TEST_F(VoicesTest, SavedPatchKeepsNotesAndVoices) {
    const pqhost::Patch patch = load(
        synthPatch(R"("voices": {"count": 2, "modules": ["tuner", "osc", "env"]},)", {{0.1, 60, 0.2, 0.5}}));
    pqhost::PatchRunner runner(patch);
    runner.run();
    const std::string saved = pqhost::savedPatchText(patch, runner, root / "saved.json");
    const pqhost::Patch again = load(saved, "saved.json");
    EXPECT_EQ(again.voices.count, 2);
    EXPECT_EQ(again.voices.modules, patch.voices.modules);
    ASSERT_TRUE(again.notes.present());
    EXPECT_EQ(again.notes.gate.pin->name, "Gate");
    ASSERT_NE(again.notes.velocity.pin, nullptr);
    EXPECT_EQ(again.notes.velocity.pin->name, "Overall Level");
    ASSERT_EQ(again.noteEvents.size(), 2u);
    EXPECT_EQ(again.noteEvents[0].sample, patch.noteEvents[0].sample);
}

TEST_F(VoicesTest, BadNotesAndVoicesNameThePlace) {
    // A tuner, oscillator and envelope, a click rectangle and a second oscillator.
    const auto patch = [](const std::string& extra, const std::string& events = "") {
        return R"({"length": 1, "modules": [
            {"name": "tuner", "library": "pq_Modules", "id": "pq Tuner"},
            {"name": "osc", "library": "pq_Modules", "id": "pellquin ArrayOsc"},
            {"name": "env", "library": "pq_Modules", "id": "PQADSR3"},
            {"name": "button", "library": "pq_Modules", "id": "QM pq_ClickRectangle", "subtype": 2},
            {"name": "solo", "library": "pq_Modules", "id": "pellquin ArrayOsc"}],
          "connections": [{"from": "env.Signal Out", "to": "osc.Level"},
                          {"from": "tuner.pitchOut", "to": "osc.Pitch Offset A"}],)" +
               extra + R"("events": [)" + events + "]}";
    };
    const auto withConnection = [](std::string text, const std::string& connection) {
        const std::string list = R"("connections": [)";
        return text.insert(text.find(list) + list.size(), connection + ",");
    };
    const std::string notes = R"("notes": {"pitch": "osc.Pitch", "gate": "env.Gate"},)";
    const std::string voices = R"("voices": {"count": 4, "modules": ["tuner", "osc", "env"]},)";
    const std::pair<std::string, const char*> cases[] = {
        {patch(R"("voices": {"count": 0, "modules": ["env"]},)" + notes),
         "voices: count: expected a whole number from 1 to 64, found 0"},
        {patch(R"("voices": {"count": 65, "modules": ["env"]},)" + notes), "from 1 to 64, found 65"},
        {patch(R"("voices": {"count": 2.5, "modules": ["env"]},)" + notes), "from 1 to 64, found 2.5"},
        {patch(R"("voices": {"count": 2, "modules": []},)" + notes), "voices: modules: expected a list"},
        {patch(R"("voices": {"count": 2, "modules": ["oscc"]},)" + notes),
         "voices: modules[0]: unknown module \"oscc\"; did you mean \"osc\"?"},
        {patch(R"("voices": {"count": 2, "modules": ["env", "button"]},)" + notes),
         "voices: modules[1]: module \"button\" is a GUI module"},
        {patch(R"("voices": {"count": 2, "modules": ["env", "env"]},)" + notes), "is named twice"},
        {patch(R"("voices": {"count": 2, "modules": ["env"], "voice": 1},)" + notes),
         "voices: unknown key \"voice\""},
        {patch(voices), "voices: voices play notes: the patch needs \"notes\" too"},
        {patch(R"("notes": {"pitch": "osc.Pitch"},)"), "notes: missing \"gate\""},
        {patch(R"("notes": {"gate": "env.Gat"},)"),
         "notes: gate: module \"env\" has no pin \"Gat\"; did you mean \"Gate\"?"},
        {patch(R"("notes": {"gate": "envv.Gate"},)"), "notes: gate: unknown module \"envv\""},
        {patch(R"("notes": {"gate": "env.Gate", "pitchh": "osc.Pitch"},)"), "did you mean \"pitch\"?"},
        {patch(R"("notes": {"gate": "button.Pressed"},)"), "notes: gate: notes go to audio modules"},
        {patch(R"("notes": {"gate": "env.Signal Out"},)"), "\"Signal Out\" is an output"},
        {patch(R"("notes": {"gate": "env.Gate", "pitch": "osc.Voices A"},)"),
         "notes: pitch: notes set an audio or float input; \"Voices A\" is an input of type int"},
        {patch(R"("notes": {"gate": "osc.Level"},)"),
         "audio input \"Level\" of module \"osc\" has a connection"},
        {patch(R"("notes": {"gate": "env.Gate", "velocity": "env.Gate"},)"), "notes: velocity: another key"},
        {patch(R"("notes": {"gate": "env.Gate", "a4": "high"},)"), "notes: a4: expected a number"},
        {patch(voices + R"("notes": {"gate": "env.Gate", "pitch": "solo.Pitch"},)"),
         "notes: pitch: module \"solo\" is not one of the \"voices\"' modules"},
        {withConnection(patch(voices + notes), R"({"from": "tuner.pitchOut", "to": "solo.Pitch Offset A"})"),
         "connections[0]: the value output \"pitchOut\" of voice module \"tuner\" cannot feed \"solo\""},
        {patch("", R"({"time": 0.1, "note": 60, "length": 0.1})"),
         "events[0]: a note needs the patch's \"notes\""},
        {patch(notes, R"({"time": 0.1, "note": 128, "length": 0.1})"),
         "events[0]: note: expected a MIDI note"},
        {patch(notes, R"({"time": 0.1, "note": 60.5, "length": 0.1})"),
         "events[0]: note: expected a MIDI note"},
        {patch(notes, R"({"time": 0.1, "note": 60, "length": 0})"),
         "events[0]: length: a note lasts more than 0"},
        {patch(notes, R"({"time": 0.1, "note": 60, "length": 0.1, "velocity": 0})"),
         "events[0]: velocity: expected more than 0 and at most 1, found 0"},
        {patch(notes, R"({"time": 0.1, "note": 60, "length": 0.1, "velocity": 1.5})"), "found 1.5"},
        {patch(notes, R"({"time": 2, "note": 60, "length": 0.1})"),
         "events[0]: time: time 2.000000 s lies beyond"},
        {patch(notes, R"({"time": 0.1, "note": 60, "lenght": 0.1})"), "did you mean \"length\"?"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_THAT([&] { load(text); },
                    ::testing::ThrowsMessage<pqhost::HostError>(::testing::HasSubstr(message)))
            << message;
    // Notes beyond the patch's end are held to it; one voice is a voice module's only copy.
    EXPECT_NO_THROW(
        load(patch(R"("voices": {"count": 1, "modules": ["env"]}, "notes": {"gate": "env.Gate"},)",
                   R"({"time": 0.9, "note": 60, "length": 5})")));
}

} // namespace
