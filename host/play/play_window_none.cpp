// The window of a pqhost built without GTK 4: only --headless plays.
#include "host/host_error.h"
#include "host/play/play_window.h"

namespace pqhost {

bool windowSupport() {
    return false;
}

void openDisplay() {
    throw HostError("this pqhost was built without GTK 4: play needs --headless (no window)");
}

void runWindow(LivePatch&, AudioOutput&, const WindowOptions&) {
    throw HostError("this pqhost was built without GTK 4: play needs --headless (no window)");
}

} // namespace pqhost
