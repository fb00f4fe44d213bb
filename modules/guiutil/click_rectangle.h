// Click rectangle: a rectangle with individually rounded corners and a vertical two-colour
// gradient that works as a momentary button (Pressed is true while the pointer is held down
// on it). A graphics GUI module with a face.
#pragma once

#include "runtime/gui/bases/mp_gui_base2.h"
#include "runtime/pin_table.h"

class pq_ClickRectangleGui : public gmpi_gui::MpGuiGfxBase {
public:
    enum Pin : int32_t {
        kCornerRadius,
        kArcTopLeft,
        kArcTopRight,
        kArcBottomLeft,
        kArcBottomRight,
        kTopColour,
        kGradientColour,
        kPressed,
    };
    using Row = pq::PinDescription;
    static constexpr Row kPins[] = {
        Row{kCornerRadius, "Corner Radius", gmpi::kGuiPinFloat, gmpi::kDirectionIn, "0"}.unit("px"),
        Row{kArcTopLeft, "Arc Top Left", gmpi::kGuiPinBool, gmpi::kDirectionIn, "false"},
        Row{kArcTopRight, "Arc Top Right", gmpi::kGuiPinBool, gmpi::kDirectionIn, "false"},
        Row{kArcBottomLeft, "Arc Bottom Left", gmpi::kGuiPinBool, gmpi::kDirectionIn, "false"},
        Row{kArcBottomRight, "Arc Bottom Right", gmpi::kGuiPinBool, gmpi::kDirectionIn, "false"},
        Row{kTopColour, "Top Colour", gmpi::kGuiPinText, gmpi::kDirectionIn}.unit("hex AARRGGBB"),
        Row{kGradientColour, "Gradient Colour", gmpi::kGuiPinText, gmpi::kDirectionIn}.unit("hex AARRGGBB"),
        Row{kPressed, "Pressed", gmpi::kGuiPinBool, gmpi::kDirectionOut, "false"},
    };
    static constexpr pq::ModuleDescription kDescription{"QM pq_ClickRectangle", gmpi::kSubtypeGuiGraphics,
                                                        "pq_ClickRectangleGui", kPins};

    pq_ClickRectangleGui();

    int32_t render(gmpi::IMpUnknown* drawingContext) override;
    // Takes the capture and sets Pressed.
    int32_t onPointerDown(int32_t flags, gmpi_gui_api::Point point) override;
    // Without the capture answers kMpFail; otherwise releases it and clears Pressed.
    int32_t onPointerUp(int32_t flags, gmpi_gui_api::Point point) override;

private:
    pq::PinAt<kCornerRadius, MpGuiPin<float>> cornerRadius;
    pq::PinAt<kArcTopLeft, MpGuiPin<bool>> arcTopLeft;
    pq::PinAt<kArcTopRight, MpGuiPin<bool>> arcTopRight;
    pq::PinAt<kArcBottomLeft, MpGuiPin<bool>> arcBottomLeft;
    pq::PinAt<kArcBottomRight, MpGuiPin<bool>> arcBottomRight;
    pq::PinAt<kTopColour, StringGuiPin> topColour;           // AARRGGBB
    pq::PinAt<kGradientColour, StringGuiPin> gradientColour; // AARRGGBB; empty: flat Top Colour
    pq::PinAt<kPressed, MpGuiPin<bool>> pressed;             // set by the module
};
