// The platform services on Linux (and any platform without Windows' input state).
#include <chrono>

#include "runtime/boundary/mp_abi.h"
#include "runtime/gui/platform/platform.h"

namespace pq::gui {

namespace {
const auto libraryLoad = std::chrono::steady_clock::now();
}

bool shiftHeld(int32_t flags) {
    return (flags & gmpi::kPointerFlagShift) != 0;
}

uint32_t millisecondClock() {
    const auto elapsed = std::chrono::steady_clock::now() - libraryLoad;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

} // namespace pq::gui
