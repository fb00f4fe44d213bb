// The wave editor's parts that both editions share: the wave pins as the model's port, the
// length, copy and paste routines, and what strokes draw into. Each edition's face and pin
// wiring: wave_editor_newest.cpp, wave_editor_earlier.cpp.
#include "modules/waveeditor/wave_editor.h"

#include <algorithm>

#include "runtime/gui/drawing/mp_gui_drawing.h"

using namespace pq::waveeditor;

std::u16string waveEditor::toText(std::string_view utf8) {
    return pq::gui::utf8Converter().fromUtf8(utf8.data(), utf8.size());
}

MpGuiPin<MpBlob>& waveEditor::wavePin(int32_t k) {
    MpGuiPin<MpBlob>* pins[kWaveCount] = {&wave1, &wave2, &wave3, &wave4};
    return *pins[std::clamp(k, 0, kWaveCount - 1)];
}

const MpGuiPin<MpBlob>& waveEditor::wavePin(int32_t k) const {
    return const_cast<waveEditor*>(this)->wavePin(k);
}

std::span<const uint8_t> waveEditor::wavePinBytes(int32_t pin) const {
    const MpBlob& blob = wavePin(pin).getValue();
    return {reinterpret_cast<const uint8_t*>(blob.data()), blob.size()};
}

void waveEditor::setWavePin(int32_t pin, std::span<const uint8_t> bytes) {
    wavePin(pin).setValue(MpBlob(bytes.data(), bytes.size()));
}

void waveEditor::onWaveLength(int32_t) {
    model_.applyLength(waveLength.getValue());
    invalidateFace();
}

void waveEditor::onCopy(int32_t) {
    model_.copy();
}

void waveEditor::onPaste(int32_t) {
    model_.paste(pastePin.getValue());
}

StrokeTarget waveEditor::strokeTarget() {
    return {model_.selectedWave(), model_.lastIndex(), viewHeight_};
}
