/*
 * Maps two rows of a computer keyboard to MIDI notes. Each key has a place in a 24-semitone span
 * starting at C, and the octave offset shifts it. The note a key sounded is remembered for that
 * key, so its release ends the same note even after the octave moved.
 */
#include "host/play/keyboard_notes.h"

#include <string_view>

namespace pqhost {
namespace {

// The keys of each row in the order of the semitones they play.
constexpr std::u32string_view kLower = U"zsxdcvgbhnjm";
constexpr std::u32string_view kUpper = U"q2w3er5t6y7u";

// The key's place: 0 to 11 in the lower row, 12 to 23 in the upper one, or -1.
int32_t placeOf(char32_t key) {
    // e.g. 'z' is 0 and 'q' is 12.
    if (const size_t at = kLower.find(key); at != std::u32string_view::npos) return int32_t(at);
    if (const size_t at = kUpper.find(key); at != std::u32string_view::npos) return int32_t(at) + 12;
    return -1;
}

std::string noteName(int32_t note) {
    static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Note 60 gives "C4" and note 69 gives "A4".
    std::string name = kNames[note % 12];
    name += std::to_string(note / 12 - 1);
    return name;
}

} // namespace

int32_t KeyboardNotes::noteOf(char32_t key) {
    const int32_t place = placeOf(key);
    // Ignores the current octave; a lower-row 'c' (place 4) gives 64.
    return place < 0 ? -1 : 60 + place;
}

KeyboardNotes::Action KeyboardNotes::press(char32_t key) {
    // '=' and '+' both move up.
    if (key == U'-' || key == U'=' || key == U'+') {
        const int32_t moved = key == U'-' ? octave_ - 1 : octave_ + 1;
        if (moved < kLowestOctave || moved > kHighestOctave) return {};
        octave_ = moved;
        return {Action::Kind::Octave, 0};
    }
    const int32_t place = placeOf(key);
    // A key already held is ignored, so key repeat sends no second note-on.
    if (place < 0 || held_[size_t(place)] >= 0) return {};
    // e.g. 'w' (place 14) at octave 1 plays 60 + 14 + 12 = 86.
    const int32_t note = 60 + place + 12 * octave_;
    held_[size_t(place)] = note;
    return {Action::Kind::NoteOn, note};
}

KeyboardNotes::Action KeyboardNotes::release(char32_t key) {
    const int32_t place = placeOf(key);
    if (place < 0 || held_[size_t(place)] < 0) return {};
    const int32_t note = held_[size_t(place)];
    held_[size_t(place)] = -1;
    return {Action::Kind::NoteOff, note};
}

std::vector<int32_t> KeyboardNotes::releaseAll() {
    // Returns every sounding note so each can be ended, and clears every place.
    std::vector<int32_t> notes;
    for (int32_t& note : held_)
        if (note >= 0) {
            notes.push_back(note);
            note = -1;
        }
    return notes;
}

std::string KeyboardNotes::octaveText() const {
    std::string text = "keys Z\u2013M ";
    // Shows where each row starts at the current octave; at octave 0 the rows start at C4 and C5.
    text += noteName(60 + 12 * octave_);
    text += ", Q\u2013U ";
    text += noteName(72 + 12 * octave_);
    text += " (- and = move)";
    return text;
}

} // namespace pqhost
