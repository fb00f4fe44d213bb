// The pointer stroke alone: rows to values, clamping, the gap fill of fast moves and the
// Shift line, under the rules of both editions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "modules/waveeditor/stroke.h"

namespace {

using namespace pq::waveeditor;

constexpr StrokeRules kAllModule{true, true};
constexpr StrokeRules kSingleModule{false, false};

// A wave of `size` zeros on a face of 101 rows: row y is the value 0.5 - y / 100.
struct Canvas {
    explicit Canvas(size_t size) : wave(size, 0.0f) {}
    StrokeTarget target(int32_t viewHeight = 101) {
        return {wave, static_cast<int32_t>(wave.size()) - 1, viewHeight};
    }
    std::vector<float> wave;
};

TEST(Stroke, RowsMapToValuesAndMovesClampToTheFace) {
    struct Case {
        float y;
        bool press;
        float expected;
    };
    const Case cases[] = {
        {0.0f, true, 0.5f},     {50.0f, true, 0.0f},
        {100.0f, true, -0.5f},  {-30.0f, true, 0.8f}, // a press is not clamped
        {-30.0f, false, 0.5f},                        // a move above the top row clamps to +0.5
        {140.0f, false, -0.5f}, {25.0f, false, 0.25f},
    };
    for (const Case& c : cases) {
        Canvas canvas(16);
        Stroke stroke(kAllModule);
        const bool sent = c.press ? stroke.press(canvas.target(), 3, c.y, false)
                                  : stroke.move(canvas.target(), 3, c.y, false);
        EXPECT_TRUE(sent) << c.y;
        EXPECT_FLOAT_EQ(canvas.wave[3], c.expected) << "y " << c.y << (c.press ? " press" : " move");
    }
}

TEST(Stroke, OutsideTheWaveOrOnAFaceOfOneRowNothingIsSet) {
    Canvas canvas(8);
    Stroke stroke(kAllModule);
    EXPECT_FALSE(stroke.press(canvas.target(), 8, 10.0f, false));
    EXPECT_FALSE(stroke.press(canvas.target(), -1, 10.0f, false));
    EXPECT_FALSE(stroke.move(canvas.target(), 20, 10.0f, false));
    EXPECT_FALSE(stroke.press(canvas.target(1), 2, 0.0f, false));
    EXPECT_FALSE(stroke.move(canvas.target(1), 2, 0.0f, false));
    EXPECT_FALSE(stroke.move(canvas.target(), 2, std::numeric_limits<float>::quiet_NaN(), false));
    EXPECT_EQ(canvas.wave, std::vector<float>(8, 0.0f));
}

TEST(Stroke, ShiftReleaseDrawsTheLineFromThePressToTheLastShiftHeldPoint) {
    Canvas canvas(32);
    Stroke stroke(kAllModule);
    stroke.press(canvas.target(), 10, 30.0f, false); // 0.2
    stroke.move(canvas.target(), 15, 70.0f, false);  // freehand, no Shift
    stroke.move(canvas.target(), 20, 80.0f, true);   // -0.3, the line's end
    const float va = canvas.wave[10], vb = canvas.wave[20];
    ASSERT_FLOAT_EQ(va, 0.2f);
    ASSERT_FLOAT_EQ(vb, -0.3f);

    std::vector<float> freehand = canvas.wave;
    EXPECT_FALSE(stroke.release(freehand, false));
    EXPECT_EQ(freehand, canvas.wave); // released without Shift: the freehand samples stay

    EXPECT_TRUE(stroke.release(canvas.wave, true));
    for (int32_t i = 10; i < 20; ++i)
        EXPECT_EQ(canvas.wave[size_t(i)], float(i - 10) * (vb - va) / 10.0f + va) << i;
    EXPECT_NEAR(canvas.wave[15], 0.2f - 0.05f * 5.0f, 1e-6f);
    EXPECT_EQ(canvas.wave[20], vb); // the end keeps its own value
    EXPECT_EQ(canvas.wave[9], 0.0f);
}

TEST(Stroke, ALineFromBeyondTheWaveIsLimitedToItsSamples) {
    Canvas canvas(8);
    Stroke stroke(kAllModule);
    stroke.press(canvas.target(), 12, 0.0f, false); // +0.5 beyond the last sample
    stroke.move(canvas.target(), 4, 100.0f, true);  // -0.5
    EXPECT_TRUE(stroke.release(canvas.wave, true));
    for (int32_t i = 5; i < 8; ++i)
        EXPECT_EQ(canvas.wave[size_t(i)], float(i - 12) * (-1.0f) / -8.0f + 0.5f) << i;
    EXPECT_EQ(canvas.wave[4], -0.5f);
    EXPECT_EQ(canvas.wave[3], 0.0f);
}

TEST(Stroke, AFastMoveRightFillsTheSampleAfterThePointerOfTwoEventsAgo) {
    for (const StrokeRules rules : {kAllModule, kSingleModule}) {
        Canvas canvas(32);
        Stroke stroke(rules);
        stroke.press(canvas.target(), 2, 50.0f, false);
        stroke.move(canvas.target(), 6, 50.0f, false);  // two events ago: 2, previous: 2
        stroke.move(canvas.target(), 11, 20.0f, false); // previous 6 is more than one past 2
        EXPECT_FLOAT_EQ(canvas.wave[11], 0.3f);
        EXPECT_EQ(canvas.wave[3], rules.fillsGap ? canvas.wave[11] : 0.0f);
        for (int32_t i : {4, 5, 7, 8, 9, 10})
            EXPECT_EQ(canvas.wave[size_t(i)], 0.0f) << i; // the rest of the skipped samples stay
    }
}

TEST(Stroke, TheSingleModuleEditorStartsTheLineOnlyAtAShiftPress) {
    Canvas canvas(32);
    Stroke stroke(kSingleModule);
    stroke.press(canvas.target(), 4, 0.0f, true); // line start at 4, +0.5
    stroke.release(canvas.wave, false);
    stroke.press(canvas.target(), 10, 50.0f, false); // no Shift: the line still starts at 4
    stroke.move(canvas.target(), 8, 100.0f, true);   // the line's end, -0.5
    EXPECT_TRUE(stroke.release(canvas.wave, true));
    EXPECT_EQ(stroke.lineStartIndex(), 4);
    EXPECT_EQ(canvas.wave[4], 0.5f);
    EXPECT_EQ(canvas.wave[6], 0.0f); // halfway from +0.5 to -0.5
    EXPECT_EQ(canvas.wave[8], -0.5f);

    Canvas other(32);
    Stroke allModule(kAllModule);
    allModule.press(other.target(), 4, 0.0f, true);
    allModule.release(other.wave, false);
    allModule.press(other.target(), 10, 50.0f, false);
    EXPECT_EQ(allModule.lineStartIndex(), 10); // every press starts it
}

} // namespace
