#include "host/play/midi_notes.h"

#include <cmath>

namespace pqhost {

MidiNotes::MidiNotes(double sampleRate, size_t sources, Clock clock)
    : sampleRate_(sampleRate), clock_(clock) {
    for (size_t s = 0; s < sources; ++s)
        rings_.push_back(std::make_unique<SpscRing<MidiMessage>>(kRoom));
    if (clock == Clock::Frames) clockPoints_.resize(kClockRoom);
}

std::vector<MidiNotes::ClockPoint> MidiNotes::clockPoints() const {
    const size_t count = clockPointCount_.load(std::memory_order_acquire);
    return {clockPoints_.begin(), clockPoints_.begin() + std::ptrdiff_t(count)};
}

bool MidiNotes::isNoteMessage(const uint8_t* bytes, size_t size) {
    if (size < 3) return false;
    const uint8_t kind = bytes[0] & 0xF0;
    if (kind == 0x80 || kind == 0x90) return true;
    return kind == 0xB0 && (bytes[1] == 123 || bytes[1] == 120);
}

bool MidiNotes::push(size_t source, const MidiMessage& message) {
    if (source < rings_.size() && rings_[source]->write(&message, 1)) {
        received_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    lost_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void MidiNotes::callbackStarted(int64_t delivered, int32_t frames, int32_t blockSize) {
    delivered_ = delivered;
    frames_ = frames;
    if (clock_ == Clock::Frames) {
        followFrames(delivered, now_ != nullptr ? now_(nowContext_) : 0);
    } else {
        callbackTime_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    }
    if (!started_) {
        latency_ = frames + (blockSize > 0 && frames % blockSize != 0 ? blockSize : 0);
        started_ = true;
    }
}

// The frame counter read in a callback says which cycle the server is in, and that is the
// callback's own cycle unless the callback runs late, when the server has begun the next one.
// So a new distance between frames and samples counts once two callbacks in a row show it
// (the audio missed cycles); a single reading ahead is a late callback and changes nothing.
void MidiNotes::followFrames(int64_t delivered, int64_t frame) {
    const auto offset = int64_t(uint32_t(frame - delivered));
    const size_t count = clockPointCount_.load(std::memory_order_relaxed);
    if (!started_) {
        offset_ = offset;
    } else if (offset != offset_) {
        if (pending_ && offset == pendingOffset_) { // seen twice: from the last callback on
            offset_ = offset;
            pending_ = false;
            if (count < clockPoints_.size()) {
                clockPoints_[count] = {pendingSample_, int64_t(uint32_t(pendingSample_ + offset))};
                clockPointCount_.store(count + 1, std::memory_order_release);
            }
        } else {
            pending_ = true;
            pendingOffset_ = offset;
            pendingSample_ = delivered;
        }
    } else {
        pending_ = false;
    }
    if (!started_ && count < clockPoints_.size()) {
        clockPoints_[count] = {delivered, int64_t(uint32_t(delivered + offset))};
        clockPointCount_.store(count + 1, std::memory_order_release);
    }
    callbackTime_ = delivered + offset_; // the frame this callback's first sample belongs to
}

// The sample a message sounds at: the latency after the sample the audio delivered when it arrived.
int64_t MidiNotes::sampleOf(int64_t time) const {
    int64_t since = 0; // samples from this callback's start to the message's arrival (< 0: before)
    if (clock_ == Clock::Frames)
        since = int32_t(uint32_t(time) - uint32_t(callbackTime_)); // the counter wraps
    else
        since = std::llround(double(time - callbackTime_) * sampleRate_ * 1e-9);
    return delivered_ + since + latency_;
}

} // namespace pqhost
