// MIDI notes on their way from the threads that receive them to the audio thread, each placed
// at its sample in the block. Every message is stamped on arrival (a monotonic clock in
// nanoseconds, or the audio server's frame counter) and handed over through a lock-free ring
// per receiving thread. At the start of each audio callback the audio thread notes the
// callback's time; a message then sounds a fixed latency after the moment it arrived: one
// callback (and one block more when blocks straddle callbacks), so that every message is in
// its ring before the block it sounds in runs, and none is moved by the callbacks' jitter. Only note-on,
// note-off (a note-on of velocity 0 too), all-notes-off and all-sound-off pass; the 16 channels are one.
//
//   pqhost::MidiNotes notes(48000, 1, MidiNotes::Clock::Monotonic);
//   notes.push(0, {stamp, 0x90, 60, 100});                 // receiving thread 0
//   notes.callbackStarted(delivered, frames, blockSize);   // audio thread, each callback
//   notes.place(blockStart, blockSize, playNote);          // audio thread, each block
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/play/spsc_ring.h"

namespace pqhost {

struct MidiMessage {
    int64_t time = 0; // in the clock's units
    uint8_t status = 0, data1 = 0, data2 = 0;
};

class MidiNotes {
public:
    enum class Clock {
        Monotonic, // nanoseconds of std::chrono::steady_clock
        Frames,    // the audio server's frame counter, 32 bits that wrap
    };
    static constexpr size_t kRoom = 1024; // messages waiting per receiving thread

    // `sources` receiving threads, each with its own ring. With Clock::Frames, setClock
    // must name the frame counter before the audio starts.
    MidiNotes(double sampleRate, size_t sources, Clock clock);

    // Whether the message is one that plays or ends notes.
    static bool isNoteMessage(const uint8_t* bytes, size_t size);

    // ---- receiving thread `source` ----
    // False when the ring is full (the message is lost and counted).
    bool push(size_t source, const MidiMessage& message);

    // ---- audio thread ----
    // Reads the counter of Clock::Frames; `context` is passed back. Set before the audio starts.
    void setClock(int64_t (*now)(void*), void* context) {
        now_ = now;
        nowContext_ = context;
    }
    // At the start of every callback: the samples delivered before it, the callback's length
    // and the patch's block size.
    void callbackStarted(int64_t delivered, int32_t frames, int32_t blockSize);
    // Plays the messages due in the block starting at sample `start`: `play(offset, note,
    // velocity)` with velocity 0 for note-off, in order of time. Messages due later stay.
    template <class Play> void place(int64_t start, int32_t blockSize, Play&& play);

    // ---- any thread ----
    int64_t lost() const { return lost_.load(std::memory_order_relaxed); }
    // Note messages taken into the rings so far (the lost ones not counted).
    int64_t received() const { return received_.load(std::memory_order_relaxed); }
    // With Clock::Frames: where the samples delivered meet the frame counter, from the first
    // callback on, and again wherever the audio missed cycles of the server (the counter ran
    // on and the samples did not; seen in two callbacks in a row, as one reading ahead is a
    // callback that ran late): sample `sample` was delivered at frame `frame`. Read after
    // the audio has stopped; the first kClockRoom are kept.
    struct ClockPoint {
        int64_t sample, frame;
    };
    static constexpr size_t kClockRoom = 4096;
    std::vector<ClockPoint> clockPoints() const;
    // The fixed latency, in samples: the first callback's length, and a block more when
    // blocks straddle callbacks (a block is run ahead of the samples it delivers).
    int32_t latency() const { return latency_; }

private:
    int64_t sampleOf(int64_t time) const;
    void followFrames(int64_t delivered, int64_t frame);

    double sampleRate_;
    Clock clock_;
    std::vector<std::unique_ptr<SpscRing<MidiMessage>>> rings_;
    int64_t (*now_)(void*) = nullptr;
    void* nowContext_ = nullptr;
    // The last callback: its time, the samples delivered before it, its length.
    int64_t callbackTime_ = 0;
    int64_t delivered_ = 0;
    int32_t frames_ = 0;
    int32_t latency_ = 0;
    std::array<bool, 128> held_{};
    std::atomic<int64_t> lost_{0}, received_{0};
    bool started_ = false;
    std::vector<ClockPoint> clockPoints_; // room made at construction
    std::atomic<size_t> clockPointCount_{0};
    // Frames minus samples as followed (Clock::Frames), and a new distance seen once.
    int64_t offset_ = 0, pendingOffset_ = 0, pendingSample_ = 0;
    bool pending_ = false;
};

template <class Play> void MidiNotes::place(int64_t start, int32_t blockSize, Play&& play) {
    if (frames_ == 0) return; // no callback yet
    for (;;) {
        // The earliest message at the front of the rings.
        MidiMessage message;
        size_t from = rings_.size();
        int64_t at = 0;
        for (size_t r = 0; r < rings_.size(); ++r) {
            MidiMessage front;
            if (!rings_[r]->peek(&front, 1)) continue;
            const int64_t sample = sampleOf(front.time);
            if (from == rings_.size() || sample < at) {
                from = r;
                at = sample;
                message = front;
            }
        }
        if (from == rings_.size() || at >= start + blockSize) return;
        rings_[from]->read(&message, 1);
        const auto offset = static_cast<int32_t>(at < start ? 0 : at - start);
        const uint8_t kind = message.status & 0xF0;
        if (kind == 0xB0) { // all notes off, all sound off
            for (int32_t note = 0; note < 128; ++note)
                if (held_[size_t(note)]) {
                    held_[size_t(note)] = false;
                    play(offset, note, 0.0f);
                }
            continue;
        }
        const int32_t note = message.data1 & 0x7F;
        const float velocity = kind == 0x90 ? float(message.data2 & 0x7F) / 127.0f : 0.0f;
        held_[size_t(note)] = velocity > 0.0f;
        play(offset, note, velocity);
    }
}

} // namespace pqhost
