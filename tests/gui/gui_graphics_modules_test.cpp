// The graphics GUI bases and the modules built on them (newest edition only).
#include <gtest/gtest.h>

#include "modules/guiutil/click_rectangle.h"
#include "modules/guiutil/preset_increment_fixer.h"
#include "runtime/gui/drawing/mp_gui_drawing.h"
#include "tests/gui/module_holder.h"
#include "tests/gui/recording_context.h"

using namespace guitest;
using gmpi_gui_api::Rect;
using gmpi_gui_api::Size;

namespace {
// A face module with pins at 0 and 5, then one numbered automatically.
class Face : public gmpi_gui::MpGuiGfxBase {
public:
    // Pin a takes id 0 and repaints on change, and b is placed at 5. Pin c, attached without an
    // id, is numbered one past the largest id attached so far, so it gets 6 rather than 1.
    Face() {
        a.attach(this, &Face::redraw);
        b.attach(this, 5);
        c.attach(this);
    }
    MpGuiPin<float> a, b, c;
    int32_t idOfC() const { return c.getPinId(); }
};
} // namespace

TEST(GraphicsBase, NumbersPinsAfterTheLargestId) {
    FakeGuiHost host;
    auto m = makeGraphics<Face>(host);
    EXPECT_EQ(m->a.getPinId(), 0);
    // The automatic number follows b's 5, not the most recently attached a's 0.
    EXPECT_EQ(m->idOfC(), 6);
}

TEST(GraphicsBase, MeasureArrangeAndInterfaces) {
    FakeGuiHost host;
    auto m = makeGraphics<Face>(host);
    Size desired{};
    // With no width available the module still asks for a width of 1, while it takes the offered
    // height of 500 as it is.
    m->measure({0.0f, 500.0f}, &desired);
    EXPECT_EQ(desired.width, 1.0f);
    EXPECT_EQ(desired.height, 500.0f);

    const Rect r{0, 0, 100, 40};
    // Arranging twice to the same rectangle invalidates only once, so a repeated arrange with an
    // unchanged rectangle asks for no repaint.
    m->arrange(&r);
    m->arrange(&r);
    EXPECT_EQ(host.invalidations, 1);
    const float v = 3.0f;
    // Pin 0 is a, whose change routine is redraw. The value is stored first, and only the notify
    // that follows runs the routine, which adds the second invalidation.
    m->setPinValue(0, 0, 4, &v);
    m->notifyPin(0, 0);
    EXPECT_EQ(host.invalidations, 2);

    void* graphics = nullptr;
    // The graphics interface and the main interface must lead to one object. Asking the graphics
    // interface for the unknown interface answers the module's IMpUserInterface2B pointer.
    ASSERT_EQ(m->queryInterface(gmpi_gui_api::MP_IID_GRAPHICS2, &graphics), gmpi::kMpOk);
    void* main = nullptr;
    ASSERT_EQ(static_cast<gmpi_gui_api::IMpGraphics2*>(graphics)->queryInterface(gmpi::MP_IID_UNKNOWN, &main),
              gmpi::kMpOk);
    EXPECT_EQ(main, static_cast<gmpi::IMpUserInterface2B*>(m.get()));
    // The count is the holder's one reference, plus the two from the queries, plus this addRef.
    // The three releases that follow bring it back to the holder's one.
    EXPECT_EQ(m->addRef(), 4); // two references added by the queries
    m->release();
    m->release();
    m->release();
    // The out pointer is set to a non-null value first, so that the refusal is seen to clear it.
    void* other = &other;
    EXPECT_EQ(m->queryInterface(gmpi::MP_IID_GUI_PLUGIN, &other), gmpi::kMpNoSupport);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(m->reserved6(), gmpi::kMpFail);
}

// With neither host interface offered, setHost refuses. Pin assignment and arrange must still
// work, and nothing reaches the host.
TEST(GraphicsBase, HostWithoutGuiHost2IsRefusedButHarmless) {
    FakeGuiHost host;
    host.offerGuiHost2 = false;
    host.offerGraphicsHost = false;
    Held<Face> m(new Face());
    EXPECT_EQ(m->setHost(host.unknown()), gmpi::kMpNoSupport);
    m->a.setValue(1.0f); // cannot send, must not crash
    const Rect r{0, 0, 10, 10};
    EXPECT_EQ(m->arrange(&r), gmpi::kMpOk);
    EXPECT_TRUE(host.sent.empty());
}

TEST(GraphicsBase, ReleasesTheGraphicsHostWhenDestroyed) {
    FakeGuiHost host;
    {
        auto m = makeGraphics<Face>(host);
        // The module holds both host interfaces while it lives. Only the graphics host reference
        // is dropped on destruction.
        EXPECT_EQ(host.references, 2); // IMpGraphicsHost and IMpGuiHost2
    }
    EXPECT_EQ(host.references, 1); // the IMpGuiHost2 is held for life
}

namespace {
// Each case gets a fresh click-rectangle module on a fake host, and a context that records drawing
// calls as text.
struct ClickRectangleTest : ::testing::Test {
    FakeGuiHost host;
    Held<pq_ClickRectangleGui> m = makeGraphics<pq_ClickRectangleGui>(host);
    RecordingContext context;

    // Sets the four corner pins in the order top-left, top-right, bottom-left, bottom-right.
    void arcs(bool tl, bool tr, bool bl, bool br) {
        deliver(*m, pq_ClickRectangleGui::kArcTopLeft, tl);
        deliver(*m, pq_ClickRectangleGui::kArcTopRight, tr);
        deliver(*m, pq_ClickRectangleGui::kArcBottomLeft, bl);
        deliver(*m, pq_ClickRectangleGui::kArcBottomRight, br);
    }
    // Clears the recorded calls after arranging, so the returned figure holds only this render's
    // path. It also checks that every drawing object was released.
    std::vector<std::string> render(float w, float h) {
        const Rect r{0, 0, w, h};
        m->arrange(&r);
        context.calls.clear();
        EXPECT_EQ(m->render(&context), gmpi::kMpOk);
        EXPECT_EQ(context.alive, 0); // every drawing object released
        return context.figure();
    }
};
} // namespace

TEST_F(ClickRectangleTest, RoundedCornersMeetAtTheMiddleOfTheShortSides) {
    deliver(*m, pq_ClickRectangleGui::kCornerRadius, 30.0f);
    arcs(true, true, true, true);
    const std::string arc = " r 20 20 rot 1.5708 sweep 1 size 0";
    EXPECT_EQ(render(100, 40), (std::vector<std::string>{"begin 0 20 0", "arc 20 0" + arc, "line 80 0",
                                                         "arc 100 20" + arc, "line 100 20", "arc 80 40" + arc,
                                                         "line 20 40", "arc 0 20" + arc, "end 1", "close"}));
}

TEST_F(ClickRectangleTest, SquareCornersAreLines) {
    deliver(*m, pq_ClickRectangleGui::kCornerRadius, 10.0f);
    arcs(false, false, false, false);
    const std::vector<std::string> plain = {"begin 0 0 0", "line 50 0", "line 50 30",
                                            "line 0 30",   "end 1",     "close"};
    // Radius 10 has no effect here because every corner is square. The sizes 50.9 by 30.2 become
    // 50 by 30.
    EXPECT_EQ(render(50.9f, 30.2f), plain); // sizes truncated
    arcs(false, true, false, false);
    // Only the top-right corner is round: the top edge stops at 50 − 10 = 40, and the arc ends 10
    // down the right side.
    EXPECT_EQ(render(50, 30), (std::vector<std::string>{"begin 0 0 0", "line 40 0",
                                                        "arc 50 10 r 10 10 rot 1.5708 sweep 1 size 0",
                                                        "line 50 30", "line 0 30", "end 1", "close"}));
}

TEST_F(ClickRectangleTest, HugeAndNanSizesStayDefined) {
    deliver(*m, pq_ClickRectangleGui::kCornerRadius, std::numeric_limits<float>::quiet_NaN());
    arcs(true, true, true, true);
    // A NaN radius is treated as 0, so the path starts at the corner itself.
    EXPECT_EQ(render(20, 20).front(), "begin 0 0 0"); // radius 0
    deliver(*m, pq_ClickRectangleGui::kCornerRadius, 1e30f);
    // A huge radius is clamped to half the shorter side: for 20 by 10 that is 5, so the path
    // starts at 0,5.
    EXPECT_EQ(render(20, 10).front(), "begin 0 5 0");
}

// The gradient runs vertically from y 0 to the full height of 40. Its second stop sits at position
// 10, not 1. The top colour is the first stop and the gradient colour the second.
TEST_F(ClickRectangleTest, GradientRunsTenHeightsFromTopColourToGradientColour) {
    deliverText(*m, pq_ClickRectangleGui::kTopColour, u"FFFF0000");
    deliverText(*m, pq_ClickRectangleGui::kGradientColour, u"FF0000FF");
    render(100, 40);
    EXPECT_EQ(context.calls[context.calls.size() - 2],
              "gradient 1 0 -> 1 40 opacity 1 transform 1 0 0 1 0 0");
    EXPECT_EQ(context.calls.back(), "fill");
    ASSERT_EQ(context.lastStops.size(), 2u);
    EXPECT_EQ(context.lastStops[0].position, 0.0f);
    EXPECT_EQ(context.lastStops[1].position, 10.0f);
    EXPECT_EQ(context.lastStops[0].color.r, 1.0f);
    EXPECT_EQ(context.lastStops[1].color.b, 1.0f);
    EXPECT_EQ(context.lastStops[1].color.r, 0.0f);

    // An empty gradient colour gives a flat fill, with the second stop copying the top colour.
    deliverText(*m, pq_ClickRectangleGui::kGradientColour, u""); // flat: both stops the top colour
    render(100, 40);
    EXPECT_EQ(context.lastStops[1].color.r, 1.0f);
    EXPECT_EQ(context.lastStops[1].color.b, 0.0f);

    // Six hex digits read as 0x00FF0000, so the alpha byte is 0 and the top stop is fully
    // transparent.
    deliverText(*m, pq_ClickRectangleGui::kTopColour, u"FF0000"); // no alpha byte: invisible
    render(100, 40);
    EXPECT_EQ(context.lastStops[0].color.a, 0.0f);
}

TEST_F(ClickRectangleTest, PressedFollowsTheCapturedPointer) {
    // A release without a prior capture fails and sends nothing.
    EXPECT_EQ(m->onPointerUp(0, {1, 1}), gmpi::kMpFail); // no capture
    EXPECT_TRUE(host.sent.empty());
    // The second press sends nothing, because Pressed is already 1 and pins send only changes.
    // That is why exactly two messages, 1 then 0, are expected.
    m->onPointerDown(0, {1, 1});
    m->onPointerDown(0, {2, 2});
    EXPECT_TRUE(host.captured);
    // The release clears Pressed and the capture wherever the pointer is.
    EXPECT_EQ(m->onPointerUp(0, {500, 500}), gmpi::kMpOk); // released outside still clears
    EXPECT_FALSE(host.captured);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[0].pinId, pq_ClickRectangleGui::kPressed);
    EXPECT_EQ(host.sent[0].bytes, std::vector<uint8_t>{1});
    EXPECT_EQ(host.sent[1].bytes, std::vector<uint8_t>{0});
    EXPECT_EQ(host.invalidations, 0); // Pressed does not repaint
}

namespace {
// Each case gets a fresh preset stepper module on a fake host.
struct PresetStepperTest : ::testing::Test {
    FakeGuiHost host;
    Held<Pq_presetincrementfixerGui> m = makeGraphics<Pq_presetincrementfixerGui>(host);

    void list(const std::u16string& text) { deliverText(*m, Pq_presetincrementfixerGui::kValueList, text); }
    void setValue(int32_t v) { deliver(*m, Pq_presetincrementfixerGui::kValue, v); }
    void wrap(bool w) { deliver(*m, Pq_presetincrementfixerGui::kWrap, w); }
    // Press and release a button; answers the value the module holds afterwards.
    int32_t press(int direction) {
        const int32_t pin =
            direction > 0 ? Pq_presetincrementfixerGui::kIncrement : Pq_presetincrementfixerGui::kDecrement;
        deliver(*m, pin, true);
        deliver(*m, pin, false);
        int32_t v = 0;
        std::memcpy(&v, m->pins.at(Pq_presetincrementfixerGui::kValue)->getValueRaw(), 4);
        return v;
    }
};
} // namespace

// With wrap off the ends hold. With wrap on they jump to the other end. A value outside the list,
// such as 42, steps up to the first item and down to the last.
TEST_F(PresetStepperTest, StepsThroughARange) {
    list(u"range 0,10");
    struct Case {
        int32_t from;
        int direction;
        bool wrap;
        int32_t to;
    } cases[] = {
        {4, +1, false, 5}, {4, -1, false, 3}, {10, +1, false, 10}, {10, +1, true, 0},
        {0, -1, true, 10}, {0, -1, false, 0}, {42, +1, false, 0},  {42, -1, false, 10},
    };
    for (const auto& c : cases) {
        wrap(c.wrap);
        setValue(c.from);
        EXPECT_EQ(press(c.direction), c.to) << c.from << " " << c.direction << " " << c.wrap;
    }
    host.sent.clear();
    setValue(10);
    wrap(false);
    press(+1);
    EXPECT_TRUE(host.sent.empty()); // staying at the end sends nothing
}

TEST_F(PresetStepperTest, StepsThroughItemsWithAndWithoutValues) {
    // The items are A = 0, B = 5 and C = 6, and the trailing comma adds no item, so 6 + 1 stays at
    // 6. A value not in the list, such as 3, goes to the first item when stepping up and to the
    // last when stepping down.
    list(u" A , B=5,C,");
    struct Case {
        int32_t from;
        int direction;
        int32_t to;
    } cases[] = {{0, +1, 5}, {5, +1, 6}, {6, -1, 5}, {6, +1, 6}, {0, -1, 0}, {3, +1, 0}, {3, -1, 6}};
    for (const auto& c : cases) {
        setValue(c.from);
        EXPECT_EQ(press(c.direction), c.to) << c.from << " " << c.direction;
    }
}

TEST_F(PresetStepperTest, ListSyntaxEdges) {
    // Text is trimmed around each item. An item without a value takes the previous value plus one,
    // starting from 0. The empty item between the commas still counts and gets 1, and z follows
    // y's −3 with −2.
    ListValueIterator it(u"x,,y= -3 ,z");
    std::vector<std::pair<std::u16string, int32_t>> items;
    for (it.first(); !it.done(); it.next())
        items.emplace_back(it.itemText, it.value);
    EXPECT_EQ(items,
              (std::vector<std::pair<std::u16string, int32_t>>{{u"x", 0}, {u"", 1}, {u"y", -3}, {u"z", -2}}));

    // An empty text, the bare word, and a range whose end is below its start all give no items.
    for (const std::u16string empty : {u"", u"range", u"range 5,4"}) {
        ListValueIterator none(empty);
        none.first();
        EXPECT_TRUE(none.done()) << empty.size();
    }
    // A range with one number gives a single item, whose text is that number.
    ListValueIterator single(u"range 7");
    single.first();
    EXPECT_EQ(single.value, 7);
    EXPECT_EQ(single.itemText, u"7");
    single.next();
    EXPECT_TRUE(single.done());

    // The numbers start after the word and one separator, whatever it is.
    ListValueIterator skipped(u"range12,14");
    skipped.first();
    EXPECT_EQ(skipped.value, 2);

    // The int32 ends are reachable without overflow.
    ListValueIterator top(u"range 2147483646,2147483647");
    int count = 0;
    for (top.first(); !top.done(); top.next())
        ++count;
    EXPECT_EQ(count, 2);
}

// Stepping works on a range of four thousand million values without walking it, both when wrapping
// at the top and when stepping down from 7.
TEST_F(PresetStepperTest, WideRangeStepsAtOnce) {
    list(u"range -2147483648,2147483647");
    setValue(2147483647);
    wrap(true);
    EXPECT_EQ(press(+1), -2147483647 - 1); // the last value wraps to the first
    setValue(7);
    EXPECT_EQ(press(-1), 6);
}

// With an empty list, or the bare word, a press leaves the value at 3 and sends nothing.
TEST_F(PresetStepperTest, EmptyListsChangeNothingAndNegativeValuesUseTheRememberedOne) {
    for (const std::u16string empty : {u"", u"range"}) {
        list(empty);
        setValue(3);
        EXPECT_EQ(press(+1), 3);
    }
    EXPECT_TRUE(host.sent.empty());

    // A negative value is replaced by the last remembered one. After the first press the module
    // holds 6, and setting 0 does not replace that, so stepping down from −1 gives 6 − 1 = 5.
    list(u"range 0,10");
    setValue(5);
    setValue(-1);
    EXPECT_EQ(press(+1), 6);
    setValue(0); // 0 is not remembered
    setValue(-1);
    EXPECT_EQ(press(-1), 5);
}

// The press alone sends nothing. The release sends the stepped value, 4 + 1 = 5, on the Value pin.
TEST_F(PresetStepperTest, OnlyTheReleaseSteps) {
    list(u"range 0,10");
    setValue(4);
    deliver(*m, Pq_presetincrementfixerGui::kIncrement, true);
    EXPECT_TRUE(host.sent.empty());
    deliver(*m, Pq_presetincrementfixerGui::kIncrement, false);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].pinId, Pq_presetincrementfixerGui::kValue);
    EXPECT_EQ(host.sent[0].as<int32_t>(), 5);
}
