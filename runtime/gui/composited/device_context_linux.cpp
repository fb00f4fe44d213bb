// DeviceContext on Linux: the host's pqdc_* functions, found in the process at paint time.
#include <dlfcn.h>

#include "runtime/gui/composited/device_context.h"

namespace pq::gui {

namespace {
// RTLD_DEFAULT searches the process's global symbol scope, so only the executable and globally
// loaded libraries count; a missing name yields null.
template <class F> F lookUp(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}
} // namespace

// The services are looked up for each DeviceContext, so a service that appears later is found at
// the next paint.
DeviceContext::DeviceContext(int32_t dc)
    : dc_(dc), setPixel_(lookUp<PqdcSetPixel>("pqdc_set_pixel")),
      fillPath_(lookUp<PqdcFillPath>("pqdc_fill_path")), drawText_(lookUp<PqdcDrawText>("pqdc_draw_text")) {}

bool DeviceContext::setPixel(int32_t x, int32_t y, uint32_t colourBgr) const {
    // A missing service answers false without a call; otherwise only a 0 answer counts as drawn.
    return setPixel_ != nullptr && setPixel_(dc_, x, y, colourBgr) == 0;
}

bool DeviceContext::fillPath(const PqPathStep* steps, int32_t count, const PqLineBrush& brush,
                             bool antialias) const {
    // The flag becomes 1 or 0 because the C function takes an int32_t.
    return fillPath_ != nullptr && fillPath_(dc_, steps, count, &brush, antialias ? 1 : 0) == 0;
}

bool DeviceContext::drawText(void* font, const char16_t* text, int32_t length, const int32_t rect[4],
                             uint32_t format, uint32_t colourBgr) const {
    return drawText_ != nullptr && drawText_(dc_, font, text, length, rect, format, colourBgr) == 0;
}

} // namespace pq::gui
