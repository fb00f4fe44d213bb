// DeviceContext on Windows: the handle of paint is an HDC, drawn with GDI (pixels, text) and
// the GDI+ flat API (the filled figure), which the platform gives every library of the
// process. The faces' calls keep the meaning the Linux services give them
// (runtime/gui/composited/device_context.h): colours 0x00BBGGRR for GDI, 0xAARRGGBB as they are for the
// gradient; the text format bits are DrawTextW's own (DT_CENTER 0x1, DT_RIGHT 0x2,
// DT_VCENTER 0x4, DT_SINGLELINE 0x20).
//
// GDI+ starts on the first figure a face fills (on the host's GUI thread, never while the
// library loads: no DllMain work under the loader lock) and stays started for the process:
// GdiplusShutdown may not run from DllMain either, and a library has no later moment of its
// own. gdiplus.dll is pinned when it starts, so that unloading this library never unmaps the
// code of GDI+'s background thread.
#include <windows.h>

#include <gdiplus.h>

#include <cstdint>

#include "runtime/gui/composited/device_context.h"

static_assert(sizeof(wchar_t) == 2, "char16_t text goes to the W functions as it is");

namespace pq::gui {

namespace {

namespace gp = Gdiplus::DllExports;

// True once GDI+ answers; a failed start is tried again at the next paint.
bool gdiplusStarted() {
    static bool started = false;
    if (started) return true;
    Gdiplus::GdiplusStartupInput input; // version 1, background thread, no debug callback
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"gdiplus.dll", &pinned);
    started = true;
    return true;
}

HDC toHdc(int32_t dc) {
    // Handles are meaningful in their low 32 bits: sign-extend, as the platform does.
    return reinterpret_cast<HDC>(static_cast<intptr_t>(dc));
}

// Owns the GDI+ objects of one fill.
struct FillObjects {
    Gdiplus::GpGraphics* graphics = nullptr;
    Gdiplus::GpPath* path = nullptr;
    Gdiplus::GpLineGradient* brush = nullptr;
    ~FillObjects() {
        if (brush != nullptr) gp::GdipDeleteBrush(brush);
        if (path != nullptr) gp::GdipDeletePath(path);
        if (graphics != nullptr) gp::GdipDeleteGraphics(graphics);
    }
};

} // namespace

DeviceContext::DeviceContext(int32_t dc) : dc_(dc) {}

bool DeviceContext::setPixel(int32_t x, int32_t y, uint32_t colourBgr) const {
    // SetPixel answers the colour it set, or -1 outside the clip region or for a bad handle.
    return SetPixel(toHdc(dc_), x, y, colourBgr & 0xFFFFFFu) != CLR_INVALID;
}

bool DeviceContext::fillPath(const PqPathStep* steps, int32_t count, const PqLineBrush& brush,
                             bool antialias) const {
    if (steps == nullptr || count <= 0 || GetObjectType(toHdc(dc_)) == 0 || !gdiplusStarted()) return false;
    FillObjects o;
    if (gp::GdipCreateFromHDC(toHdc(dc_), &o.graphics) != Gdiplus::Ok) return false;
    gp::GdipSetSmoothingMode(o.graphics,
                             antialias ? Gdiplus::SmoothingModeAntiAlias : Gdiplus::SmoothingModeNone);
    if (gp::GdipCreatePath(Gdiplus::FillModeAlternate, &o.path) != Gdiplus::Ok) return false;
    // One figure: GDI+ joins each step's end to the next step's start, and closing the figure
    // joins the last end to the first start.
    for (int32_t i = 0; i < count; ++i) {
        const float* v = steps[i].v;
        Gdiplus::GpStatus status = Gdiplus::InvalidParameter;
        if (steps[i].kind == kPathLine)
            status = gp::GdipAddPathLine(o.path, v[0], v[1], v[2], v[3]);
        else if (steps[i].kind == kPathArc)
            status = gp::GdipAddPathArc(o.path, v[0], v[1], v[2], v[3], v[4], v[5]);
        if (status != Gdiplus::Ok) return false;
    }
    gp::GdipClosePathFigure(o.path);
    const Gdiplus::PointF from(brush.x1, brush.y1);
    const Gdiplus::PointF to(brush.x2, brush.y2);
    const auto wrap = static_cast<Gdiplus::WrapMode>(brush.wrap);
    if (gp::GdipCreateLineBrush(&from, &to, brush.argb1, brush.argb2, wrap, &o.brush) != Gdiplus::Ok)
        return false;
    return gp::GdipFillPath(o.graphics, o.brush, o.path) == Gdiplus::Ok;
}

bool DeviceContext::drawText(void* font, const char16_t* text, int32_t length, const int32_t rect[4],
                             uint32_t format, uint32_t colourBgr) const {
    const HDC hdc = toHdc(dc_);
    if (text == nullptr || rect == nullptr || length < 0 || GetObjectType(hdc) == 0) return false;
    const int savedState = SaveDC(hdc);
    if (savedState == 0) return false;
    if (font != nullptr) SelectObject(hdc, static_cast<HFONT>(font)); // an HFONT from getFontInfo
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, colourBgr & 0xFFFFFFu);
    RECT area = {rect[0], rect[1], rect[2], rect[3]};
    const int drawn = DrawTextW(hdc, reinterpret_cast<const wchar_t*>(text), length, &area,
                                format & 0x27u /* the four bits */);
    RestoreDC(hdc, savedState);
    return drawn != 0 || length == 0;
}

} // namespace pq::gui
