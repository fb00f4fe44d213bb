/*
 * Assigns notes to a fixed set of voice slots using one logical clock. Each noteOn and noteOff
 * stamps its voice's since with the next clock value, so a lower since means an earlier start or
 * release.
 */
#include "host/voice_allocator.h"

#include <algorithm>

namespace pqhost {

// At least one voice is kept, even for a zero or negative count. This guarantees that noteOn
// always finds a voice to pick.
VoiceAllocator::VoiceAllocator(int32_t voices) : voices_(size_t(std::max(voices, 1))) {}

VoiceAllocator::Start VoiceAllocator::noteOn(int32_t note) {
    size_t pick = voices_.size();
    // A note that is already held restarts in its own voice and is reported as stolen.
    for (size_t v = 0; v < voices_.size() && pick == voices_.size(); ++v)
        if (voices_[v].note == note) pick = v;
    // The free voice that has been free the longest, else the held voice that started first.
    const auto earlier = [&](bool free) {
        size_t best = voices_.size();
        for (size_t v = 0; v < voices_.size(); ++v)
            if ((voices_[v].note < 0) == free &&
                (best == voices_.size() || voices_[v].since < voices_[best].since))
                best = v;
        return best;
    };
    // With 2 voices, notes 60 and 62 take v0 and v1; note 64 then finds no free voice and steals
    // v0, whose since is lower.
    if (pick == voices_.size()) pick = earlier(true);
    if (pick == voices_.size()) pick = earlier(false);
    Voice& voice = voices_[pick];
    const bool stolen = voice.note >= 0;
    voice.note = note;
    voice.since = ++clock_;
    return {int32_t(pick), stolen};
}

int32_t VoiceAllocator::noteOff(int32_t note) {
    for (size_t v = 0; v < voices_.size(); ++v)
        if (voices_[v].note == note) {
            voices_[v].note = -1;
            voices_[v].since = ++clock_;
            return int32_t(v);
        }
    return -1;
}

} // namespace pqhost
