// Notes from the computer keyboard and from MIDI, before they reach the patch: the keys of the
// two piano rows, the octave keys, repeats and releases; MIDI messages placed at their samples
// one callback after they arrived, whatever the callback and block sizes, across the frame
// counter's wrap, from several receiving threads in order, and the callback taking them
// without allocating, locking or calling the system.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <tuple>
#include <vector>

#include "host/play/keyboard_notes.h"
#include "host/play/midi_notes.h"
#include "tests/realtime/audio_thread_counter.h"

namespace {

using pqhost::KeyboardNotes;
using pqhost::MidiMessage;
using pqhost::MidiNotes;
using Kind = KeyboardNotes::Action::Kind;

TEST(KeyboardNotes, TwoRowsFromC4AndC5) {
    const std::vector<std::pair<char32_t, int32_t>> keys = {
        {U'z', 60}, {U's', 61}, {U'x', 62}, {U'd', 63}, {U'c', 64}, {U'v', 65}, {U'g', 66}, {U'b', 67},
        {U'h', 68}, {U'n', 69}, {U'j', 70}, {U'm', 71}, {U'q', 72}, {U'2', 73}, {U'w', 74}, {U'3', 75},
        {U'e', 76}, {U'r', 77}, {U'5', 78}, {U't', 79}, {U'6', 80}, {U'y', 81}, {U'7', 82}, {U'u', 83}};
    KeyboardNotes keyboard;
    for (const auto& [key, note] : keys) {
        EXPECT_EQ(keyboard.press(key), (KeyboardNotes::Action{Kind::NoteOn, note})) << char(key);
        EXPECT_EQ(keyboard.release(key), (KeyboardNotes::Action{Kind::NoteOff, note})) << char(key);
    }
    for (const char32_t other : {U'a', U'1', U'i', U'4', U',', U' ', char32_t(0)}) {
        EXPECT_EQ(keyboard.press(other).kind, Kind::None);
        EXPECT_EQ(keyboard.release(other).kind, Kind::None);
    }
}

TEST(KeyboardNotes, RepeatsDoNotRetriggerAndReleasesEndWhatTheyStarted) {
    KeyboardNotes keyboard;
    EXPECT_EQ(keyboard.press(U'z').kind, Kind::NoteOn);
    EXPECT_EQ(keyboard.press(U'z').kind, Kind::None) << "the keyboard's repeat";
    // The octave moves while Z is held: Z's release ends C4, the next Z plays C5.
    EXPECT_EQ(keyboard.press(U'=').kind, Kind::Octave);
    EXPECT_EQ(keyboard.octave(), 1);
    EXPECT_EQ(keyboard.release(U'z'), (KeyboardNotes::Action{Kind::NoteOff, 60}));
    EXPECT_EQ(keyboard.release(U'z').kind, Kind::None) << "released once";
    EXPECT_EQ(keyboard.press(U'z'), (KeyboardNotes::Action{Kind::NoteOn, 72}));
    EXPECT_EQ(keyboard.press(U'u'), (KeyboardNotes::Action{Kind::NoteOn, 95}));
    EXPECT_EQ(keyboard.releaseAll(), (std::vector<int32_t>{72, 95}));
    EXPECT_TRUE(keyboard.releaseAll().empty());
    EXPECT_EQ(keyboard.release(U'u').kind, Kind::None);
}

TEST(KeyboardNotes, OctavesStayWithinMidiNotes) {
    KeyboardNotes keyboard;
    while (keyboard.press(U'-').kind == Kind::Octave) {
    }
    EXPECT_EQ(keyboard.octave(), KeyboardNotes::kLowestOctave);
    EXPECT_EQ(keyboard.press(U'z').note, 0);
    while (keyboard.press(U'+').kind == Kind::Octave) {
    }
    EXPECT_EQ(keyboard.octave(), KeyboardNotes::kHighestOctave);
    EXPECT_EQ(keyboard.press(U'u').note, 119);
    EXPECT_EQ(keyboard.octaveText(), "keys Z\u2013M C7, Q\u2013U C8 (- and = move)");
}

TEST(MidiNotes, OnlyNoteMessagesPass) {
    const std::vector<std::tuple<std::vector<uint8_t>, bool>> cases = {{{0x90, 60, 100}, true},
                                                                       {{0x9F, 60, 0}, true},
                                                                       {{0x80, 60, 64}, true},
                                                                       {{0xB3, 123, 0}, true},
                                                                       {{0xB0, 120, 0}, true},
                                                                       {{0xB0, 7, 100}, false},
                                                                       {{0xE0, 0, 64}, false},
                                                                       {{0xC0, 5}, false},
                                                                       {{0x90, 60}, false},
                                                                       {{0xF8}, false},
                                                                       {std::vector<uint8_t>{}, false}};
    for (const auto& [bytes, passes] : cases)
        EXPECT_EQ(MidiNotes::isNoteMessage(bytes.data(), bytes.size()), passes)
            << int(bytes.empty() ? 0 : bytes[0]);
}

struct Played {
    int64_t sample;
    int32_t note;
    float velocity;
    bool operator==(const Played&) const = default;
};

// An audio thread on a frame clock: callbacks of `frames`, blocks of `block`, the clock at
// `start` when the first callback begins.
struct FrameRun {
    MidiNotes notes;
    int64_t clock;
    int64_t ahead = 0; // a callback that runs late reads the next cycle's frame
    int32_t frames, block;
    int64_t delivered = 0, run = 0;
    std::vector<Played> played;
    FrameRun(int64_t start, int32_t f, int32_t b, size_t sources = 1)
        : notes(48000, sources, MidiNotes::Clock::Frames), clock(start), frames(f), block(b) {
        notes.setClock(
            [](void* self) {
                auto& run = *static_cast<FrameRun*>(self);
                return run.clock + std::exchange(run.ahead, 0);
            },
            this);
    }
    // One callback, as the live patch runs it: blocks begin when the last one is used up.
    void callback() {
        notes.callbackStarted(delivered, frames, block);
        int32_t done = 0;
        while (done < frames) {
            if (run == delivered + done) {
                notes.place(run, block, [&](int32_t offset, int32_t note, float velocity) {
                    played.push_back({run + offset, note, velocity});
                });
                run += block;
            }
            const int32_t n = std::min<int64_t>(frames - done, run - delivered - done);
            done += n;
        }
        delivered += frames;
        clock += frames;
    }
};

// A message stamped at frame f of the clock (while the second callback's samples play)
// sounds the latency after the sample delivered at f: one callback, and a block more when
// blocks straddle callbacks, for then the next block may already have run.
TEST(MidiNotes, EachMessageSoundsAFixedLatencyAfterItsFrame) {
    for (const auto& [frames, block, latency] : std::vector<std::tuple<int32_t, int32_t, int32_t>>{
             {64, 64, 64}, {256, 64, 256}, {100, 64, 164}, {32, 64, 96}}) {
        const int64_t start = 0xFFFFF000; // the 32-bit counter wraps during the run
        FrameRun run(start, frames, block);
        run.callback();
        run.callback();
        const std::vector<std::pair<int32_t, MidiMessage>> sent = {{0, {0, 0x90, 60, 127}},
                                                                   {0, {0, 0x91, 64, 64}},
                                                                   {frames / 3, {0, 0x90, 60, 0}},
                                                                   {frames - 1, {0, 0x80, 64, 0}}};
        for (const auto& [at, message] : sent) {
            MidiMessage stamped = message;
            stamped.time = int64_t(uint32_t(start + frames + at));
            ASSERT_TRUE(run.notes.push(0, stamped));
        }
        for (int i = 0; i < 12; ++i)
            run.callback();
        const int64_t heard =
            frames + latency; // the sample delivered at frame start + frames, and the latency
        const std::vector<Played> expected = {{heard, 60, 1.0f},
                                              {heard, 64, 64.0f / 127.0f},
                                              {heard + frames / 3, 60, 0.0f},
                                              {heard + frames - 1, 64, 0.0f}};
        EXPECT_EQ(run.played, expected) << frames << " frames per callback, blocks of " << block;
        ASSERT_EQ(run.notes.clockPoints().size(), 1u);
        EXPECT_EQ(run.notes.clockPoints()[0].sample, 0);
        EXPECT_EQ(run.notes.clockPoints()[0].frame, int64_t(uint32_t(start)));
        EXPECT_EQ(run.notes.latency(), latency);
    }
}

// A message that arrived long before the audio took it (the audio started late) sounds at
// once; messages from two receiving threads interleave by time; all-notes-off ends the held
// notes, on any channel.
TEST(MidiNotes, LateMessagesAtOnceSourcesInOrderAllNotesOff) {
    FrameRun run(1000, 64, 64, 2);
    ASSERT_TRUE(run.notes.push(0, {200, 0x90, 50, 127}));  // long before the first callback
    ASSERT_TRUE(run.notes.push(1, {1010, 0x90, 52, 127})); // during it: heard in the second
    ASSERT_TRUE(run.notes.push(0, {1020, 0x95, 55, 127}));
    ASSERT_TRUE(run.notes.push(1, {1030, 0xB2, 123, 0})); // all notes off
    ASSERT_TRUE(run.notes.push(0, {1040, 0x80, 55, 0}));  // already ended: passed on all the same
    for (int i = 0; i < 4; ++i)
        run.callback();
    ASSERT_GE(run.played.size(), 5u);
    EXPECT_EQ(run.played[0], (Played{0, 50, 1.0f}));
    EXPECT_EQ(run.played[1], (Played{74, 52, 1.0f}));
    EXPECT_EQ(run.played[2], (Played{84, 55, 1.0f}));
    std::vector<int32_t> ended;
    for (size_t i = 3; i + 1 < run.played.size(); ++i) {
        EXPECT_EQ(run.played[i].sample, 94);
        EXPECT_EQ(run.played[i].velocity, 0.0f);
        ended.push_back(run.played[i].note);
    }
    EXPECT_EQ(ended, (std::vector<int32_t>{50, 52, 55}));
    EXPECT_EQ(run.played.back(), (Played{104, 55, 0.0f}));
}

// Cycles the audio missed (the counter ran on, the samples did not) move the meeting point of
// samples and frames; a message still sounds the latency after its frame, on the server's
// time. A callback that ran late (it read the next cycle's frame, once) moves nothing.
TEST(MidiNotes, MissedCyclesKeepNotesOnTheServersTime) {
    FrameRun run(5000, 64, 64);
    run.callback();
    run.ahead = 64;
    run.callback();
    run.clock += 3 * 64; // three cycles missed
    ASSERT_TRUE(run.notes.push(0, {run.clock + 10, 0x90, 60, 127}));
    run.callback();
    run.callback();
    const std::vector<MidiNotes::ClockPoint> points = run.notes.clockPoints();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].sample, 0);
    EXPECT_EQ(points[0].frame, 5000);
    EXPECT_EQ(points[1].sample, 128);
    EXPECT_EQ(points[1].frame, 5000 + 5 * 64);
    // Frame 5000 + 5 * 64 + 10 is sample 138; the note sounds a callback later.
    EXPECT_EQ(run.played, (std::vector<Played>{{138 + 64, 60, 1.0f}}));
}

// A full ring refuses and counts; the audio thread takes messages without allocating, locking
// or calling the system, on either clock.
TEST(MidiNotes, FullRingCountsAndTheAudioThreadStaysFree) {
    MidiNotes notes(48000, 1, MidiNotes::Clock::Monotonic);
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count() -
                        10'000'000; // arrived 10 ms ago: due in the first block
    size_t pushed = 0;
    while (notes.push(0, {now, 0x90, uint8_t(pushed % 128), 100}))
        ++pushed;
    EXPECT_EQ(pushed, MidiNotes::kRoom);
    EXPECT_EQ(notes.lost(), 1);
    int64_t heard = 0;
    rtcount::start();
    for (int64_t block = 0; block < 64; ++block) {
        notes.callbackStarted(block * 64, 64, 64);
        notes.place(block * 64, 64, [&](int32_t, int32_t, float) { ++heard; });
    }
    const rtcount::Counts counts = rtcount::stop();
    EXPECT_EQ(counts.total(), 0);
    EXPECT_EQ(heard, int64_t(MidiNotes::kRoom));
}

} // namespace
