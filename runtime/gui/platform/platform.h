// The platform services of GUI modules besides drawing (runtime/gui/composited/device_context.h),
// one implementation per platform: platform_windows.cpp with shift_windows.cpp,
// platform_linux.cpp. [GUI thread]
//
// Modules call these and nothing of the platform themselves.
#pragma once

#include <cstdint>

namespace pq::gui {

// Whether Shift is held during the pointer or mouse event that carries `flags`.
//   Windows: GetKeyState(VK_SHIFT) < 0, the state of the key when the host's message was
//            taken; the flags are not read.
//   Linux:   the flags carry gmpi::kPointerFlagShift (0x10000).
bool shiftHeld(int32_t flags);

// Milliseconds of a monotonic clock, counted from the library's load and wrapping at 2^32
// as a tick count does (differences of two readings stay right across the wrap).
//   Windows: GetTickCount64.  Linux: std::chrono::steady_clock (the standard clock() counts
//   processor time there and would break a double-click window).
uint32_t millisecondClock();

} // namespace pq::gui
