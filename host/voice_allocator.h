// Which voice plays which note. A new note takes a free voice (the one that has been free the
// longest, so that the releases of recent notes ring on), else the voice whose note started
// the longest ago; a note that is held already starts again in its own voice; a note that ends
// frees the voice that holds it. Fixed size: nothing allocates after construction.
//
//   pqhost::VoiceAllocator voices(8);
//   const auto start = voices.noteOn(60); // start.voice plays it; start.stolen: it held a note
//   const int32_t freed = voices.noteOff(60); // -1 when no voice holds note 60 any more
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pqhost {

class VoiceAllocator {
public:
    explicit VoiceAllocator(int32_t voices);

    struct Start {
        int32_t voice;
        bool stolen; // the voice held a note (its gate is open) until now
    };
    // [audio thread] The voice that plays note `note` from now on.
    Start noteOn(int32_t note);
    // [audio thread] Frees the voice that holds `note` and answers it, or -1 when none does.
    int32_t noteOff(int32_t note);
    // The note voice `voice` holds, or -1 when it is free.
    int32_t noteOf(int32_t voice) const { return voices_[std::size_t(voice)].note; }
    int32_t voices() const { return int32_t(voices_.size()); }

private:
    struct Voice {
        int32_t note = -1;
        uint64_t since = 0; // when it took its note, or when it became free
    };
    std::vector<Voice> voices_;
    uint64_t clock_ = 0; // counts notes started and ended
};

} // namespace pqhost
