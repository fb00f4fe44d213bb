// The single-module library's wave editor: a legacy GUI module (subtype 1) with a composited
// face that sets one pixel per sample in a device context, its own menus and commands
// (earlier_commands.h), and pointer events in whole pixels.
#include <algorithm>
#include <cmath>

#include "modules/waveeditor/earlier_commands.h"
#include "modules/waveeditor/wave_editor.h"
#include "runtime/gui/composited/device_context.h"
#include "runtime/gui/drawing/mp_gui_drawing.h"
#include "runtime/gui/platform/platform.h"

using namespace pq::waveeditor;

// Only a press with Shift held starts the Shift line; skipped samples stay as they are.
const StrokeRules waveEditor::kStrokeRules{.lineFromEveryPress = false, .fillsGap = false};

// Every pin from Wave Select to the Inactive pins synchronises; Generate and Generator List
// run the generator, Modify, Modifier List, N and A the modifier (so that a new N or A
// applies the selected modifier again).
waveEditor::waveEditor() : model_(*this) {
    using pq::notifying;
    using E = waveEditor;
    const auto sync = [](auto& pin) { return notifying(pin, &E::synchronise); };
    pq::attachPins<kPins>(this, notifying(waveLength, &E::onWaveLength), sync(waveSelect), sync(waveNames),
                          sync(waveName), sync(wave1), sync(wave2), sync(wave3), sync(wave4),
                          sync(wave1Inactive), sync(wave2Inactive), sync(wave3Inactive), sync(wave4Inactive),
                          notifying(copyPin, &E::onCopy), notifying(pastePin, &E::onPaste),
                          notifying(generate, &E::onGenerate), notifying(generatorList, &E::onGenerate),
                          notifying(modify, &E::onModify), notifying(modifierList, &E::onModify),
                          notifying(n, &E::onModify), notifying(a, &E::onModify),
                          notifying(lineColour, &E::redraw));
}

int32_t waveEditor::initialize() {
    generatorList.setValue(toText(earlier::kGeneratorMenu));
    modifierList.setValue(toText(earlier::kModifierMenu));
    return gmpi::kMpOk;
}

// ---- pins ------------------------------------------------------------------------------

void waveEditor::synchronise(int32_t) {
    model_.setSelect(waveSelect.getValue());
    const int32_t k = model_.selectedIndex();
    const MpBlob& blob = wavePin(k).getValue();
    if (!model_.takeBlob(k, blob.data(), static_cast<int32_t>(blob.size()))) {
        // The pin holds no whole wave: the editor's wave becomes silence and goes out.
        Wave& w = model_.selectedWave();
        std::fill(w.begin(), w.end(), 0.0f);
        model_.commitWave(w);
    }
    MpGuiPin<bool>* inactive[kWaveCount] = {&wave1Inactive, &wave2Inactive, &wave3Inactive, &wave4Inactive};
    for (int32_t i = 0; i < kWaveCount; ++i)
        inactive[i]->setValue(i != k);
    waveName.setValue(toText(waveNameFor(waveNames.getValueUtf8(), waveSelect.getValue())));
    invalidateFace();
}

void waveEditor::onGenerate(int32_t) {
    earlier::runGenerator(model_, generate.getValue(), n.getValue(), a.getValue());
}

void waveEditor::onModify(int32_t) {
    earlier::runModifier(model_, modify.getValue(), n.getValue(), a.getValue());
}

// ---- face ------------------------------------------------------------------------------

int32_t waveEditor::measure(int32_t, int32_t height, int32_t* desired) {
    if (desired == nullptr) return gmpi::kMpFail;
    desired[0] = static_cast<int32_t>(model_.selectedWave().size());
    desired[1] = std::clamp(height, 15, 100);
    return gmpi::kMpOk;
}

int32_t waveEditor::paint(int32_t dc) {
    const pq::gui::DeviceContext device(dc);
    viewHeight_ = faceHeight();
    const double h = viewHeight_;
    const uint32_t bgr = pq::gui::readHex32(lineColour.getValue()) & 0xFFFFFFu;
    const Wave& w = model_.selectedWave();
    for (size_t i = 0; i < w.size(); ++i) {
        // A sample that is not a number sits on the middle row; rows far off the face are
        // held within reach of it (the platform clips them).
        const double v = std::isnan(w[i]) ? 0.0 : double(w[i]);
        double y = v <= -0.5 ? h - 1.0 : std::trunc(h - (v + 0.5) * (h - 1.0));
        y = std::clamp(y, -1.0, h);
        device.setPixel(static_cast<int32_t>(i), static_cast<int32_t>(y), bgr);
    }
    return gmpi::kMpOk;
}

int32_t waveEditor::onMouseDown(int32_t flags, int32_t x, int32_t y) {
    model_.keepUndo();
    viewHeight_ = faceHeight();
    setCapture();
    if (stroke_.press(strokeTarget(), x, static_cast<float>(y), pq::gui::shiftHeld(flags)))
        model_.sendWave(model_.selectedWave());
    return gmpi::kMpOk;
}

int32_t waveEditor::onMouseMove(int32_t flags, int32_t x, int32_t y) {
    viewHeight_ = faceHeight();
    if (!isCaptured()) return gmpi::kMpOk;
    if (stroke_.move(strokeTarget(), x, static_cast<float>(y), pq::gui::shiftHeld(flags)))
        model_.sendWave(model_.selectedWave());
    invalidateFace();
    return gmpi::kMpOk;
}

int32_t waveEditor::onMouseUp(int32_t flags, int32_t, int32_t) {
    if (!isCaptured()) return gmpi::kMpOk;
    releaseCapture();
    if (stroke_.release(model_.selectedWave(), pq::gui::shiftHeld(flags)))
        model_.sendWave(model_.selectedWave());
    invalidateFace();
    return gmpi::kMpOk;
}
