// The window of `pqhost play`: every GUI module's face at its size, controls for the pins the
// user sets (sliders, number fields, lists, buttons), a level meter per output, a scope and a
// spectrum of the output and the audio callback's load. [GUI thread]
#pragma once

#include <functional>
#include <string>

namespace pqhost {

class LivePatch;
class AudioOutput;

struct WindowOptions {
    std::string title;
    double quitAfter = -1; // seconds, or < 0 to run until closed
    // Takes the window's content as it closes, as PNG bytes (null: no picture). May throw
    // HostError, which runWindow passes on once the window is closed.
    std::function<void(const std::string& png)> screenshot;
    std::function<std::string()> save; // Ctrl+S: saves and answers what to show, or null
    // Once the window is shown, print on standard output where each face and control lies in
    // the screenshot and on the window's surface (for scripts that drive the pointer).
    bool printLayout = false;
    // Print each note typed on the keyboard, with the samples run when it was sent.
    bool printNotes = false;
};

// Whether this build has windows at all.
bool windowSupport();
// Connects to the display. Throws HostError when there is none (or no window support).
void openDisplay();

// Opens the window and runs until it is closed, `quitAfter` has passed or the process is
// interrupted. Throws HostError when there is no display to open it on.
void runWindow(LivePatch& live, AudioOutput& output, const WindowOptions& options);

} // namespace pqhost
