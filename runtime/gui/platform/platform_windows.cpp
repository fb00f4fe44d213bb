// The platform services on Windows: the system's tick count. The keyboard state is in
// shift_windows.cpp, so that only a library whose modules read Shift imports GetKeyState.
#include <windows.h>

#include "runtime/gui/platform/platform.h"

namespace pq::gui {

namespace {
// Read while the library loads: GetTickCount64 is a plain kernel32 call, safe under the
// loader lock.
const ULONGLONG libraryLoad = GetTickCount64();
} // namespace

uint32_t millisecondClock() {
    return static_cast<uint32_t>(GetTickCount64() - libraryLoad);
}

} // namespace pq::gui
