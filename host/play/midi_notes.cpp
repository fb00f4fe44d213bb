#include "host/play/midi_notes.h"

#include <cmath>

namespace pqhost {

MidiNotes::MidiNotes(double sampleRate, size_t sources, Clock clock)
    : sampleRate_(sampleRate), clock_(clock) {
    for (size_t s = 0; s < sources; ++s)
        rings_.push_back(std::make_unique<SpscRing<MidiMessage>>(kRoom));
}

bool MidiNotes::isNoteMessage(const uint8_t* bytes, size_t size) {
    if (size < 3) return false;
    const uint8_t kind = bytes[0] & 0xF0;
    if (kind == 0x80 || kind == 0x90) return true;
    return kind == 0xB0 && (bytes[1] == 123 || bytes[1] == 120);
}

bool MidiNotes::push(size_t source, const MidiMessage& message) {
    if (source < rings_.size() && rings_[source]->write(&message, 1)) return true;
    lost_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void MidiNotes::callbackStarted(int64_t delivered, int32_t frames, int32_t blockSize) {
    if (clock_ == Clock::Frames) {
        callbackTime_ = now_ != nullptr ? now_(nowContext_) : 0;
    } else {
        callbackTime_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    }
    delivered_ = delivered;
    frames_ = frames;
    if (!hasOrigin_.load(std::memory_order_relaxed)) {
        latency_ = frames + (blockSize > 0 && frames % blockSize != 0 ? blockSize : 0);
        origin_ = clock_ == Clock::Frames
                      ? int64_t(uint32_t(callbackTime_ - delivered))
                      : callbackTime_ - int64_t(std::llround(double(delivered) * 1e9 / sampleRate_));
        hasOrigin_.store(true, std::memory_order_release);
    }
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
