// Wave editor: a GUI module in which the user draws, generates and modifies four single-cycle
// waves and sends each out as a wave blob (32-bit floats) on its own pin.
//
// The waves, clipboard, undo buffers and commands live in the host-free WaveModel, and a
// pointer stroke is the host-free Stroke; this class is the module around them: the 21 pins,
// their change routines and the face. A wave pin's change routine takes the pin's value into
// the model (the host reports back every value the editor sets); commands and strokes write
// the model's waves directly and send them out.
//
// The module is written once, in wave_editor.cpp; each runtime edition adds its face and pin
// wiring in a file of its own, which the edition's build takes:
//   wave_editor_newest.cpp   all-module library: a graphics GUI module whose face draws one
//                            line per sample; every press starts the Shift line and fast
//                            moves fill one skipped sample.
//   wave_editor_earlier.cpp  single-module library: a legacy GUI module with a composited
//                            face and its own two menus and commands (earlier_commands.h);
//                            every pin from Wave Select to the Inactive pins runs one
//                            synchronisation routine, N and A run the selected modifier again,
//                            the face sets one pixel per sample, pointer events arrive in whole
//                            pixels and only a press with Shift held starts the Shift line.
// [GUI thread] for everything.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "modules/waveeditor/stroke.h"
#include "modules/waveeditor/wave_model.h"
#include "runtime/gui/bases/face_base.h"
#include "runtime/pin_table.h"

namespace pq::waveeditor {

// Pin ids, in the host's order.
enum EditorPin : int32_t {
    kWaveLength = 0,
    kWaveSelect,
    kWaveNames,
    kWaveName,
    kWave1,
    kWave2,
    kWave3,
    kWave4,
    kWave1Inactive,
    kWave2Inactive,
    kWave3Inactive,
    kWave4Inactive,
    kCopy,
    kPaste,
    kGenerate,
    kGeneratorList,
    kModify,
    kModifierList,
    kN,
    kA,
    kLineColour,
};

} // namespace pq::waveeditor

class waveEditor : public pq::gui::FaceBase, private pq::waveeditor::WavePinPort {
public:
    using Pin = pq::waveeditor::EditorPin;
    // The editor sets the pins marked out; the wave pins are set by both sides.
    // The Line Colour text: hexadecimal RRGGBB; the earlier edition paints it as a GDI colour,
    // whose lowest byte is red.
    static constexpr const char* kLineColourUnit = pq::kSingleModuleBuild ? "hex BBGGRR" : "hex RRGGBB";
    using Row = pq::PinDescription;
    // A: an amount from 0 to 1 in the commands of this edition; the earlier one reads the
    // whole part of A in some commands, so it names no range.
    static constexpr Row kAmount{Pin::kA, "A", gmpi::kGuiPinFloat, gmpi::kDirectionIn, "0"};
    static constexpr Row kPins[] = {
        Row{Pin::kWaveLength, "Wave Length", gmpi::kGuiPinFloat, gmpi::kDirectionIn, "0"}
            .range("0", "65536")
            .unit("samples"),
        Row{Pin::kWaveSelect, "Wave Select", gmpi::kGuiPinInt, gmpi::kDirectionIn, "0"}.entries(
            "Wave1=0,Wave2=1,Wave3=2,Wave4=3"),
        Row{Pin::kWaveNames, "Wave Names", gmpi::kGuiPinText, gmpi::kDirectionIn},
        Row{Pin::kWaveName, "Wave Name", gmpi::kGuiPinText, gmpi::kDirectionOut},
        Row{Pin::kWave1, "Wave1", gmpi::kGuiPinBlob, gmpi::kDirectionIn},
        Row{Pin::kWave2, "Wave2", gmpi::kGuiPinBlob, gmpi::kDirectionIn},
        Row{Pin::kWave3, "Wave3", gmpi::kGuiPinBlob, gmpi::kDirectionIn},
        Row{Pin::kWave4, "Wave4", gmpi::kGuiPinBlob, gmpi::kDirectionIn},
        Row{Pin::kWave1Inactive, "Wave1 Inactive", gmpi::kGuiPinBool, gmpi::kDirectionOut, "false"},
        Row{Pin::kWave2Inactive, "Wave2 Inactive", gmpi::kGuiPinBool, gmpi::kDirectionOut, "false"},
        Row{Pin::kWave3Inactive, "Wave3 Inactive", gmpi::kGuiPinBool, gmpi::kDirectionOut, "false"},
        Row{Pin::kWave4Inactive, "Wave4 Inactive", gmpi::kGuiPinBool, gmpi::kDirectionOut, "false"},
        Row{Pin::kCopy, "Copy", gmpi::kGuiPinBool, gmpi::kDirectionIn, "false"},
        Row{Pin::kPaste, "Paste", gmpi::kGuiPinBool, gmpi::kDirectionIn, "false"},
        Row{Pin::kGenerate, "Generate", gmpi::kGuiPinInt, gmpi::kDirectionIn, "0"}.entriesFrom(
            "Generator List"),
        Row{Pin::kGeneratorList, "Generator List", gmpi::kGuiPinText, gmpi::kDirectionOut},
        Row{Pin::kModify, "Modify", gmpi::kGuiPinInt, gmpi::kDirectionIn, "0"}.entriesFrom("Modifier List"),
        Row{Pin::kModifierList, "Modifier List", gmpi::kGuiPinText, gmpi::kDirectionOut},
        Row{Pin::kN, "N", gmpi::kGuiPinFloat, gmpi::kDirectionIn, "0"},
        pq::kSingleModuleBuild ? kAmount : kAmount.range("0", "1"),
        Row{Pin::kLineColour, "Line Colour", gmpi::kGuiPinText, gmpi::kDirectionIn}.unit(kLineColourUnit),
    };
    // The single-module library registers it as a legacy module with a composited face.
    static constexpr pq::ModuleDescription kDescription{
        "pq WaveEditor", pq::kSingleModuleBuild ? gmpi::kSubtypeGuiLegacy : gmpi::kSubtypeGuiGraphics,
        "waveEditor", kPins};

    waveEditor();

    // Sets Generator List and Modifier List to the two menus (sent only when they differ).
    int32_t initialize() override;

    // The face's slots, as the base of the edition being built names them; each edition's
    // file defines its own.
#if PQ_EDITION_EARLIER
    // Asks for the selected wave's sample count as width and the offered height within 15..100.
    int32_t measure(int32_t width, int32_t height, int32_t* desired) override;
    // Sets one pixel per sample of the selected wave in the Line Colour (read as BBGGRR).
    int32_t paint(int32_t dc) override;
    // Keeps the selected wave for Undo, takes the capture and sets the sample under the
    // pointer; with Shift held it also starts the straight line there.
    int32_t onMouseDown(int32_t flags, int32_t x, int32_t y) override;
    // While captured: sets the sample under the pointer (clamped to the face), follows the
    // Shift line's end.
    int32_t onMouseMove(int32_t flags, int32_t x, int32_t y) override;
    // While captured: releases it; with Shift draws the straight line of the stroke.
    int32_t onMouseUp(int32_t flags, int32_t x, int32_t y) override;
#else
    // Draws the selected wave, one line per sample, in the Line Colour, clipped to the face.
    int32_t render(gmpi::IMpUnknown* drawingContext) override;
    // Keeps the selected wave for Undo, takes the capture and sets the sample under the pointer.
    int32_t onPointerDown(int32_t flags, gmpi_gui_api::Point point) override;
    // While captured: sets the sample under the pointer (clamped to the face), fills one
    // skipped sample after a fast move, follows the Shift line's end.
    int32_t onPointerMove(int32_t flags, gmpi_gui_api::Point point) override;
    // While captured: releases it; with Shift draws the straight line of the stroke.
    int32_t onPointerUp(int32_t flags, gmpi_gui_api::Point point) override;
#endif

    const pq::waveeditor::WaveModel& model() const {
        return model_;
    }
    int32_t viewHeight() const {
        return viewHeight_;
    }

private:
    // WavePinPort: wave pins 0..3 are pins Wave1..Wave4.
    std::span<const uint8_t> wavePinBytes(int32_t pin) const override;
    void setWavePin(int32_t pin, std::span<const uint8_t> bytes) override;

    // Change routines of both editions.
    void onWaveLength(int32_t);
    void onCopy(int32_t);
    void onPaste(int32_t);
    void onGenerate(int32_t);
    void onModify(int32_t);
    // All-module editor: each pin has its own routine.
    void onWaveSelect(int32_t);
    void onWaveNames(int32_t);
    void onWave1(int32_t) {
        takeWave(0);
    }
    void onWave2(int32_t) {
        takeWave(1);
    }
    void onWave3(int32_t) {
        takeWave(2);
    }
    void onWave4(int32_t) {
        takeWave(3);
    }
    void takeWave(int32_t k);
    // Single-module editor: takes the selected wave from its pin (zeros, committed, when the
    // pin holds no whole wave), sets the Inactive pins and Wave Name, and repaints.
    void synchronise(int32_t);

    // What a stroke draws into: the selected wave on a face of viewHeight_ rows.
    pq::waveeditor::StrokeTarget strokeTarget();
    static std::u16string toText(std::string_view utf8);

    MpGuiPin<MpBlob>& wavePin(int32_t k);
    const MpGuiPin<MpBlob>& wavePin(int32_t k) const;

    pq::PinAt<Pin::kWaveLength, MpGuiPin<float>> waveLength;
    pq::PinAt<Pin::kWaveSelect, MpGuiPin<int32_t>> waveSelect;
    pq::PinAt<Pin::kWaveNames, StringGuiPin> waveNames;
    pq::PinAt<Pin::kWaveName, StringGuiPin> waveName;
    pq::PinAt<Pin::kWave1, MpGuiPin<MpBlob>> wave1;
    pq::PinAt<Pin::kWave2, MpGuiPin<MpBlob>> wave2;
    pq::PinAt<Pin::kWave3, MpGuiPin<MpBlob>> wave3;
    pq::PinAt<Pin::kWave4, MpGuiPin<MpBlob>> wave4;
    pq::PinAt<Pin::kWave1Inactive, MpGuiPin<bool>> wave1Inactive;
    pq::PinAt<Pin::kWave2Inactive, MpGuiPin<bool>> wave2Inactive;
    pq::PinAt<Pin::kWave3Inactive, MpGuiPin<bool>> wave3Inactive;
    pq::PinAt<Pin::kWave4Inactive, MpGuiPin<bool>> wave4Inactive;
    pq::PinAt<Pin::kCopy, MpGuiPin<bool>> copyPin;
    pq::PinAt<Pin::kPaste, MpGuiPin<bool>> pastePin;
    pq::PinAt<Pin::kGenerate, MpGuiPin<int32_t>> generate;
    pq::PinAt<Pin::kGeneratorList, StringGuiPin> generatorList;
    pq::PinAt<Pin::kModify, MpGuiPin<int32_t>> modify;
    pq::PinAt<Pin::kModifierList, StringGuiPin> modifierList;
    pq::PinAt<Pin::kN, MpGuiPin<float>> n;
    pq::PinAt<Pin::kA, MpGuiPin<float>> a;
    pq::PinAt<Pin::kLineColour, StringGuiPin> lineColour;

    pq::waveeditor::WaveModel model_;

    // The pointer stroke, under the rules of the edition being built.
    static const pq::waveeditor::StrokeRules kStrokeRules;
    pq::waveeditor::Stroke stroke_{kStrokeRules};
    int32_t viewHeight_ = 100;
};
