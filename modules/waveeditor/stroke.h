// A pointer stroke over the selected wave, free of any host: a press sets the sample under the
// pointer, moves set the samples passed over, and a release with Shift held draws a straight
// line from the press to the last Shift-held point. Both faces of the editor feed it their
// pointer events; it sets the wave's samples and answers whether the wave must go out.
//
// Face rows map to values by v = 0.5 - y / (viewHeight - 1): row 0 is +0.5, row viewHeight - 1
// is -0.5. A face of one row or less maps no row to a value, and sets nothing.
#pragma once

#include <cstdint>
#include <span>

namespace pq::waveeditor {

// What the two editions' strokes do differently, by name.
struct StrokeRules {
    // Every press starts the Shift line (all-module editor), or only a press with Shift held
    // (single-module editor).
    bool lineFromEveryPress;
    // A fast move to the right sets the one sample after the pointer of two events ago
    // (all-module editor); the single-module editor leaves skipped samples alone.
    bool fillsGap;
};

// The wave a stroke draws into and the face it is drawn on.
struct StrokeTarget {
    std::span<float> wave; // the selected wave
    int32_t lastIndex;     // the editor's last sample index (Wave Length - 1)
    int32_t viewHeight;    // rows of the face
};

class Stroke {
public:
    explicit Stroke(StrokeRules rules) : rules_(rules) {}

    // Pointer pressed over sample `index` at row `y`: sets that sample (unclamped) when it is
    // one of the wave's; starts the Shift line as the rules say. Answers whether to send.
    bool press(StrokeTarget target, int32_t index, float y, bool shift);
    // Captured pointer moved to sample `index`, row `y`: sets that sample, clamped to the
    // face's rows; with Shift held the line's end follows. Answers whether to send.
    bool move(StrokeTarget target, int32_t index, float y, bool shift);
    // Captured pointer released: with Shift held draws the line, limited to the wave's
    // samples, and answers true (the wave goes out even when the line is empty).
    bool release(std::span<float> wave, bool shift);

    int32_t lineStartIndex() const { return lineStartIndex_; }
    int32_t lineEndIndex() const { return lineEndIndex_; }

private:
    // Sets sample `index` to row `y`'s value, clamped to the face; follows the line's end
    // with Shift held. Answers whether a sample was set.
    bool setClamped(StrokeTarget target, int32_t index, float y, bool shift);

    StrokeRules rules_;
    int32_t pointerIndex_ = 0;
    int32_t gapIndex_ = 0; // the pointer's sample of two events ago, for the gap fill
    int32_t lineStartIndex_ = 0;
    int32_t lineEndIndex_ = 0;
    float lineStartValue_ = 0.0f;
    float lineEndValue_ = 0.0f;
};

} // namespace pq::waveeditor
