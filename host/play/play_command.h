// `pqhost play`: a patch in a window with live audio, or without a window (--headless).
#pragma once

#include <filesystem>
#include <string>

#include "host/console.h"

namespace pqhost {

struct PlayOptions {
    std::string patch;
    std::filesystem::path plugins;
    std::string record;            // --record: a WAV of what plays
    std::string save;              // --save: the patch with the GUI modules' values on quit (and Ctrl+S)
    std::string screenshot;        // --screenshot: a PNG of the window as it closes
    double quitAfter = -1;         // --quit-after: seconds, or < 0 to run until closed
    bool headless = false;         // --headless: no window (scripts, machines without a display)
    bool silent = false;           // --no-audio: the paced silent stream instead of a device
    std::string audio = "default"; // --audio: the audio system (default, jack, alsa, oss)
    bool midi = false;             // --midi given
    std::string midiPattern;       // --midi: the ports to take notes from ("" or "virtual": none)
    bool printNotes = false;       // --print-notes: typed notes and the MIDI clock, for scripts
    bool printLayout = false;      // --print-layout: where the faces and controls lie, for scripts
    bool loop = false;             // --loop: the patch's timeline plays again and again
    bool noClobber = false;        // -n: refuse to replace a file that exists
    Verbosity verbosity = Verbosity::normal;
};

// Plays the patch until the window closes (or --quit-after, or an interrupt), then writes
// the recording and the saved patch and reports on standard output. Throws HostError for
// bad input and for a missing display.
int play(const PlayOptions& options);

} // namespace pqhost
