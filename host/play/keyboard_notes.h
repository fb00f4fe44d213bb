// The computer keyboard as two octaves of a piano, in the layout trackers use: the lower row
// Z S X D C V G B H N J M from C4 (MIDI 60), the upper row Q 2 W 3 E R 5 T 6 Y 7 U from C5
// (MIDI 72); '-' moves both rows an octave down, '=' (or '+') an octave up. A key held down
// plays its note once (the keyboard's repeat does not retrigger it) and its release ends the
// note it started, even after the octave has moved. [GUI thread]
//
//   pqhost::KeyboardNotes keys;
//   const auto pressed = keys.press(U'z');   // {Kind::NoteOn, 60}
//   const auto released = keys.release(U'z'); // {Kind::NoteOff, 60}
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pqhost {

class KeyboardNotes {
public:
    static constexpr int32_t kLowestOctave = -5; // Z plays MIDI 0
    static constexpr int32_t kHighestOctave = 3; // U plays MIDI 119
    static constexpr float kVelocity = 100.0f / 127.0f;

    struct Action {
        enum class Kind { None, NoteOn, NoteOff, Octave };
        Kind kind = Kind::None;
        int32_t note = 0; // NoteOn, NoteOff: the MIDI note
        bool operator==(const Action&) const = default;
    };

    // `key` is the character the key types, in lower case. Keys that play no note and move no
    // octave answer None, as does a key already held.
    Action press(char32_t key);
    Action release(char32_t key);
    // Ends every held note (the window lost the keyboard): the notes to end.
    std::vector<int32_t> releaseAll();

    // Octaves moved from the start (0: Z is C4).
    int32_t octave() const { return octave_; }
    // For the window: "keys Z–M C4, Q–U C5 (- and = move)".
    std::string octaveText() const;

    // The note a key plays at octave 0, or -1.
    static int32_t noteOf(char32_t key);

private:
    // The note each sounding key started, by the key's place in the two rows (-1: not held).
    std::array<int32_t, 24> held_{fill()};
    int32_t octave_ = 0;
    static constexpr std::array<int32_t, 24> fill() {
        std::array<int32_t, 24> a{};
        for (int32_t& x : a)
            x = -1;
        return a;
    }
};

} // namespace pqhost
