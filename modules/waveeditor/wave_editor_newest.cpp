// The all-module library's wave editor: a graphics GUI module (subtype 2) whose face draws
// the selected wave as one line per sample through the host's drawing context, and whose
// pointer events carry fractional face coordinates.
#include <algorithm>
#include <cmath>

#include "modules/waveeditor/wave_editor.h"
#include "runtime/gui/drawing/mp_gui_drawing.h"
#include "runtime/gui/platform/platform.h"

using namespace gmpi_gui_api;
using namespace pq::waveeditor;

namespace {

// A pointer's x as a sample index; NaN lies outside every wave.
int32_t sampleIndexAt(float x) {
    return std::isnan(x) ? -1 : pq::gui::truncToInt32(x);
}

// trunc(bottom - top) of a face.
int32_t heightOf(const Rect& bounds) {
    return pq::gui::truncToInt32(bounds.bottom - bounds.top);
}

} // namespace

// Every press starts the Shift line; a fast move fills one skipped sample.
const StrokeRules waveEditor::kStrokeRules{.lineFromEveryPress = true, .fillsGap = true};

// N and A have no routine: the commands read them when they run. Generate and Generator List
// share the generator command, Modify and Modifier List the modifier command.
waveEditor::waveEditor() : model_(*this) {
    using pq::notifying;
    using E = waveEditor;
    pq::attachPins<kPins>(this, notifying(waveLength, &E::onWaveLength),
                          notifying(waveSelect, &E::onWaveSelect), notifying(waveNames, &E::onWaveNames),
                          waveName, notifying(wave1, &E::onWave1), notifying(wave2, &E::onWave2),
                          notifying(wave3, &E::onWave3), notifying(wave4, &E::onWave4), wave1Inactive,
                          wave2Inactive, wave3Inactive, wave4Inactive, notifying(copyPin, &E::onCopy),
                          notifying(pastePin, &E::onPaste), notifying(generate, &E::onGenerate),
                          notifying(generatorList, &E::onGenerate), notifying(modify, &E::onModify),
                          notifying(modifierList, &E::onModify), n, a, notifying(lineColour, &E::redraw));
}

int32_t waveEditor::initialize() {
    generatorList.setValue(toText(kGeneratorMenu));
    modifierList.setValue(toText(kModifierMenu));
    return gmpi::kMpOk;
}

// ---- pins ------------------------------------------------------------------------------

void waveEditor::onWaveSelect(int32_t) {
    const int32_t s = waveSelect.getValue();
    model_.setSelect(s);
    if (s >= 0 && s < kWaveCount) {
        MpGuiPin<bool>* inactive[kWaveCount] = {&wave1Inactive, &wave2Inactive, &wave3Inactive,
                                                &wave4Inactive};
        for (int32_t k = 0; k < kWaveCount; ++k)
            inactive[k]->setValue(k != s);
    }
    invalidateFace();
}

void waveEditor::onWaveNames(int32_t) {
    waveName.setValue(toText(waveNameFor(waveNames.getValueUtf8(), waveSelect.getValue())));
}

void waveEditor::takeWave(int32_t k) {
    const MpBlob& blob = wavePin(k).getValue();
    model_.takeBlob(k, blob.data(), static_cast<int32_t>(blob.size()));
    invalidateFace();
}

void waveEditor::onGenerate(int32_t) {
    model_.runGenerator(generate.getValue(), n.getValue(), a.getValue());
}

void waveEditor::onModify(int32_t) {
    model_.runModifier(modify.getValue(), n.getValue(), a.getValue());
}

// ---- face ------------------------------------------------------------------------------

int32_t waveEditor::render(gmpi::IMpUnknown* drawingContext) {
    IMpDrawingContext* context = pq::gui::drawingContext(drawingContext);
    if (context == nullptr) return gmpi::kMpOk;
    viewHeight_ = heightOf(bounds);
    const int32_t h = viewHeight_;
    const Wave& w = model_.selectedWave();
    // A face of one row or less has no room for a wave; an empty wave has nothing to draw.
    if (h <= 1 || w.empty()) {
        context->release();
        return gmpi::kMpOk;
    }

    const Rect clip = bounds;
    context->pushAxisAlignedClip(&clip);
    const uint32_t rgb = pq::gui::readHex32(lineColour.getValue()) & 0xFFFFFFu;
    const Color colour = {srgbToLinearTable[(rgb >> 16) & 0xFF], srgbToLinearTable[(rgb >> 8) & 0xFF],
                          srgbToLinearTable[rgb & 0xFF], 1.0f};
    IMpSolidColorBrush* brush = pq::gui::createSolidColorBrush(context, colour);

    const double height = h;
    // Rows run from +0.5 at the top to -0.5 at the bottom; beyond them a sample sits on the
    // edge row. A sample that is not a number is drawn on the middle row.
    const auto rowOf = [&](float v) {
        if (v >= 0.5f) return 0.0;
        if (v <= -0.5f) return height - 1.0;
        const double value = std::isnan(v) ? 0.0 : double(v);
        return std::trunc(height - (value + 0.5) * (height - 1.0));
    };
    // The first line stands at x = 0 from the first sample's unclamped row; only its part
    // inside the face shows, so the row is held within reach of it.
    double previous =
        std::isfinite(w[0]) ? std::trunc(height - (double(w[0]) + 0.5) * (height - 1.0)) : rowOf(w[0]);
    previous = std::clamp(previous, -height, 2.0 * height);
    if (brush != nullptr) {
        for (size_t i = 0; i < w.size(); ++i) {
            const double y = rowOf(w[i]);
            const float x0 = static_cast<float>(i == 0 ? 0 : i - 1);
            context->drawLine({x0, static_cast<float>(previous)},
                              {static_cast<float>(i), static_cast<float>(y)}, brush, 1.0f, nullptr);
            previous = y;
        }
    }
    context->popAxisAlignedClip();
    pq::gui::releaseAndClear(brush);
    context->release();
    return gmpi::kMpOk;
}

int32_t waveEditor::onPointerDown(int32_t flags, Point point) {
    model_.keepUndo();
    viewHeight_ = heightOf(bounds);
    if (graphicsHost != nullptr) graphicsHost->setCapture();
    if (stroke_.press(strokeTarget(), sampleIndexAt(point.x), point.y, pq::gui::shiftHeld(flags)))
        model_.sendWave(model_.selectedWave());
    return gmpi::kMpOk;
}

int32_t waveEditor::onPointerMove(int32_t flags, Point point) {
    viewHeight_ = heightOf(bounds);
    int32_t captured = 0;
    if (graphicsHost != nullptr) graphicsHost->getCapture(&captured);
    if (captured == 0) return gmpi::kMpOk;
    if (stroke_.move(strokeTarget(), sampleIndexAt(point.x), point.y, pq::gui::shiftHeld(flags)))
        model_.sendWave(model_.selectedWave());
    invalidateFace();
    return gmpi::kMpOk;
}

int32_t waveEditor::onPointerUp(int32_t flags, Point) {
    int32_t captured = 0;
    if (graphicsHost != nullptr) graphicsHost->getCapture(&captured);
    if (captured == 0) return gmpi::kMpOk;
    graphicsHost->releaseCapture();
    if (stroke_.release(model_.selectedWave(), pq::gui::shiftHeld(flags)))
        model_.sendWave(model_.selectedWave());
    invalidateFace();
    return gmpi::kMpOk;
}
