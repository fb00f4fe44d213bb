// The single-module library's text rectangle: a legacy GUI module whose composited face is
// painted into a device context, with the text in a font the host names by style.
#include <string>

#include "modules/guiutil/text_rectangle.h"
#include "runtime/gui/composited/device_context.h"
#include "runtime/gui/drawing/mp_gui_drawing.h"

int32_t pq_TextRectangle::paint(int32_t dc) {
    const pq::gui::DeviceContext device(dc);
    const int32_t width = faceWidth();
    const int32_t height = faceHeight();

    const auto steps = pq::guiutil::roundedPathSteps(width, height, cornerRadius.getValue(), corners());
    const PqLineBrush brush =
        pq::guiutil::roundedGradientBrush(height, topColour.getValue(), gradientColour.getValue());
    device.fillPath(steps.data(), static_cast<int32_t>(steps.size()), brush, true);

    const std::u16string& words = text.getValue();
    if (words.empty() || host == nullptr) return gmpi::kMpOk;
    gmpi::FontInfo info{};
    void* font = nullptr;
    const std::u16string styleName = style.getValue(); // the host reads up to the terminator
    if (host->getFontInfo(styleName.c_str(), &info, &font) != 0) return gmpi::kMpOk;

    const uint32_t colour = greyed.getValue() ? 0x808080u : (info.colour & 0xFFFFFFu);
    uint32_t format = pq::gui::kTextSingleLine | pq::gui::kTextVerticalCentre;
    if ((info.flags & kTextStyleCentred) != 0)
        format |= pq::gui::kTextCentre;
    else if ((info.flags & kTextStyleRight) != 0)
        format |= pq::gui::kTextRight;
    const int32_t rect[4] = {0, 0, width, height};
    device.drawText(font, words.data(), static_cast<int32_t>(words.size()), rect, format, colour);
    return gmpi::kMpOk;
}

int32_t pq_TextRectangle::onMouseDown(int32_t, int32_t, int32_t) {
    pressed.setValue(true);
    return gmpi::kMpOk;
}

int32_t pq_TextRectangle::onMouseUp(int32_t, int32_t, int32_t) {
    if (!isCaptured()) pressed.setValue(false);
    return gmpi::kMpOk;
}
