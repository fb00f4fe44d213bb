// The text rectangle's parts both editions share; each edition's face is in a file of its own:
// text_rectangle_newest.cpp (drawing context, text styles from the font cache) and
// text_rectangle_earlier.cpp (composited face, the host's fonts).
#include "modules/guiutil/text_rectangle.h"

pq_TextRectangle::pq_TextRectangle() {
    constexpr auto redrawn = [](auto& pin) { return pq::notifying(pin, &pq_TextRectangle::redraw); };
    pq::attachPins<kPins>(this, redrawn(text), redrawn(style), redrawn(greyed), redrawn(cornerRadius),
                          redrawn(arcTopLeft), redrawn(arcTopRight), redrawn(arcBottomLeft),
                          redrawn(arcBottomRight), redrawn(topColour), redrawn(gradientColour), pressed);
}

pq::guiutil::RoundedCorners pq_TextRectangle::corners() const {
    return {arcTopLeft.getValue(), arcTopRight.getValue(), arcBottomLeft.getValue(),
            arcBottomRight.getValue()};
}
