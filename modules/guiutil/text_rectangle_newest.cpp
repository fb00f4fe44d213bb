// The all-module library's text rectangle: a graphics GUI module drawn through the host's
// drawing context, with its text styles from the font cache.
#include <string>

#include "modules/guiutil/text_rectangle.h"
#include "runtime/gui/drawing/mp_gui_drawing.h"

using namespace gmpi_gui_api;

int32_t pq_TextRectangle::render(gmpi::IMpUnknown* drawingContext) {
    IMpDrawingContext* context = pq::gui::drawingContext(drawingContext);
    // Without a drawing context nothing is drawn and the call still answers kMpOk.
    if (context == nullptr) return gmpi::kMpOk;
    // The second stop at 1.0: the bottom edge shows the gradient colour exactly.
    pq::guiutil::fillRoundedGradient(context, bounds, cornerRadius.getValue(), corners(),
                                     topColour.getValue(), gradientColour.getValue(), 1.0f);

    // The style is looked up by its UTF-8 name, and its format is also the one drawText uses.
    const StyledTextFormat styled = getTextFormat(style.getValueUtf8());
    // The brush is made in the style's background colour and recoloured below before the text is
    // drawn with it.
    IMpSolidColorBrush* brush =
        pq::gui::createSolidColorBrush(context, colorFromAbgr(styled.style->backgroundColor));
    // Greyed text uses the linear value of sRGB level 128, the mid-grey the earlier edition writes
    // as 0x808080.
    const float grey = srgbToLinearTable[128];
    const Color textColour =
        greyed.getValue() ? Color{grey, grey, grey, 1.0f} : colorFromAbgr(styled.style->fontColor);
    if (brush != nullptr) brush->setColor(&textColour);
    if (styled.textFormat != nullptr) styled.textFormat->setTextAlignment(2);

    // An empty text draws only the rectangle.
    if (!text.getValue().empty()) {
        const std::string words = text.getValueUtf8();
        // The text lies in the face inset by 3 pixels on each side.
        const Rect layout = {bounds.left + 3.0f, bounds.top + 3.0f, bounds.right - 3.0f,
                             bounds.bottom - 3.0f};
        context->drawText(words.data(), static_cast<int32_t>(words.size()), styled.textFormat, &layout, brush,
                          2);
    }

    IMpTextFormat* format = styled.textFormat;
    pq::gui::releaseAndClear(format);
    pq::gui::releaseAndClear(brush);
    context->release();
    return gmpi::kMpOk;
}

int32_t pq_TextRectangle::onPointerDown(int32_t, Point) {
    // The pointer position is ignored; see pressButton.
    return pq::guiutil::pressButton(graphicsHost, pressed);
}

int32_t pq_TextRectangle::onPointerUp(int32_t, Point) {
    return pq::guiutil::releaseButton(graphicsHost, pressed);
}
