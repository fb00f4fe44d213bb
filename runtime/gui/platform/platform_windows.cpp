// The platform services on Windows: the keyboard state of the host's GUI thread and the
// system's tick count.
#include <windows.h>

#include "runtime/gui/platform/platform.h"

namespace pq::gui {

namespace {
// Read while the library loads: GetTickCount64 is a plain kernel32 call, safe under the
// loader lock.
const ULONGLONG libraryLoad = GetTickCount64();
} // namespace

bool shiftHeld(int32_t) {
    return GetKeyState(VK_SHIFT) < 0;
}

uint32_t millisecondClock() {
    return static_cast<uint32_t>(GetTickCount64() - libraryLoad);
}

} // namespace pq::gui
