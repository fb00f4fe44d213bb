// MIDI input of `pqhost play`: the notes of every port whose name contains a pattern, or of
// whatever connects to pqhost's own port, handed to the audio thread with their times.
// Through JACK, each message keeps the server's frame at which it arrived; through the ALSA
// sequencer, the moment it arrived.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/play/midi_notes.h"

namespace pqhost {

class MidiInput {
public:
    enum class System { Jack, Alsa };

    // Opens pqhost's port and connects it to every port of another program whose name
    // contains `pattern` (ignoring case); with an empty pattern or "virtual", connects
    // nothing and waits for others to connect. A pattern no port matches is told in
    // description(). Throws HostError when the MIDI system cannot be reached.
    MidiInput(System system, const std::string& pattern, double sampleRate);
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    MidiNotes& notes() { return *notes_; }
    // For the user: pqhost's port and what it is connected to.
    const std::string& description() const { return description_; }

    // Whether this build reaches the system at all.
    static bool support(System system);

private:
    struct Jack;
    struct Alsa;
    void openJack(const std::string& pattern, double sampleRate);
    void openAlsa(const std::string& pattern, double sampleRate);

    std::unique_ptr<MidiNotes> notes_;
    std::unique_ptr<Jack> jack_;
    std::vector<std::unique_ptr<Alsa>> alsa_;
    std::string description_;
};

} // namespace pqhost
