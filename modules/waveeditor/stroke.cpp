#include "modules/waveeditor/stroke.h"

#include <algorithm>
#include <cmath>

namespace pq::waveeditor {

namespace {

float rowValue(float y, int32_t viewHeight) {
    return 0.5f - y * (1.0f / static_cast<float>(viewHeight - 1));
}

bool holds(std::span<float> wave, int64_t index) {
    return index >= 0 && static_cast<uint64_t>(index) < wave.size();
}

} // namespace

bool Stroke::press(StrokeTarget target, int32_t index, float y, bool shift) {
    pointerIndex_ = index;
    gapIndex_ = index;
    const bool inside = holds(target.wave, index);
    float value = inside ? target.wave[static_cast<size_t>(index)] : 0.0f;
    bool send = false;
    if (target.viewHeight > 1) {
        const float candidate = rowValue(y, target.viewHeight);
        if (std::isfinite(candidate)) {
            value = candidate;
            if (inside) {
                target.wave[static_cast<size_t>(index)] = value;
                send = true;
            }
        }
    }
    if (rules_.lineFromEveryPress || shift) {
        lineStartIndex_ = index;
        lineEndIndex_ = index;
        lineStartValue_ = value;
        lineEndValue_ = value;
    }
    return send;
}

bool Stroke::setClamped(StrokeTarget target, int32_t index, float y, bool shift) {
    if (!holds(target.wave, index)) return false;
    const float row = std::trunc(y);
    float value = rowValue(y, target.viewHeight);
    if (row < 0.0f) value = 0.5f;
    if (row > static_cast<float>(target.viewHeight - 1)) value = -0.5f;
    target.wave[static_cast<size_t>(index)] = value;
    if (shift) {
        lineEndIndex_ = index;
        lineEndValue_ = value;
    }
    return true;
}

bool Stroke::move(StrokeTarget target, int32_t index, float y, bool shift) {
    const int32_t previous = pointerIndex_;
    pointerIndex_ = index;
    bool send = false;
    if (target.viewHeight > 1 && !std::isnan(y)) {
        send = setClamped(target, index, y, shift);
        // A fast move to the right skips samples: the one after the pointer of two events ago
        // takes the present (unclamped) value. It goes out with this event's send: the host's
        // report of a send that lacked it would otherwise overwrite it before any later send.
        const int64_t gapTarget = int64_t(gapIndex_) + 1;
        const float gapValue = rowValue(y, target.viewHeight);
        if (rules_.fillsGap && int64_t(previous) - int64_t(gapIndex_) > 1 && gapTarget > 0 &&
            gapTarget < target.lastIndex && holds(target.wave, gapTarget) && std::isfinite(gapValue)) {
            target.wave[static_cast<size_t>(gapTarget)] = gapValue;
            send = true;
        }
    }
    gapIndex_ = previous;
    return send;
}

bool Stroke::release(std::span<float> wave, bool shift) {
    if (!shift) return false;
    // The straight line from the press to the last Shift-held point, limited to the wave's
    // samples; the end point keeps its own value.
    const int64_t a = lineStartIndex_, b = lineEndIndex_;
    const float va = lineStartValue_, vb = lineEndValue_;
    if (a != b && !wave.empty()) {
        const int64_t first = std::max<int64_t>(std::min(a, b), 0);
        const int64_t last = std::min<int64_t>(std::max(a, b) - 1, int64_t(wave.size()) - 1);
        for (int64_t i = first; i <= last; ++i) {
            float v = static_cast<float>(i - a) * (vb - va) / static_cast<float>(b - a) + va;
            // Ends far apart overflow in single precision; every point of the line lies
            // between them, which double precision reaches.
            if (!std::isfinite(v))
                v = static_cast<float>(double(i - a) * (double(vb) - double(va)) / double(b - a) +
                                       double(va));
            wave[static_cast<size_t>(i)] = v;
        }
    }
    return true;
}

} // namespace pq::waveeditor
