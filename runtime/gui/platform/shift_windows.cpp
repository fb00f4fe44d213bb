// Shift on Windows: the keyboard state of the host's GUI thread. A file of its own: a library
// links it, and imports user32's GetKeyState, only when one of its modules reads Shift.
#include <windows.h>

#include "runtime/gui/platform/platform.h"

namespace pq::gui {

bool shiftHeld(int32_t) {
    return GetKeyState(VK_SHIFT) < 0;
}

} // namespace pq::gui
