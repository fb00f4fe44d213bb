// The composited face base of the single-module libraries and the text rectangle built on it
// (earlier edition). This program exports no drawing services: paints find none.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "modules/guiutil/rounded_rectangle.h"
#include "modules/guiutil/text_rectangle.h"
#include "runtime/boundary/mp_guard.h"
#include "tests/gui/fake_gui_host.h"

namespace {

// Substitute GUI host that records every pin value a face sends. Its offers method answers the
// composited graphics host through its own switch and every other interface through the general
// one, so a test can withhold either service.
class CompositedHost : public pqhost::GuiHostServices<CompositedHost> {
public:
    bool offerGuiHost = true;
    bool offerComposited = true;
    std::vector<guitest::SentValue> sent;

    int32_t hostSetPin(int32_t pinId, int32_t size, const void* data) {
        const auto* b = static_cast<const uint8_t*>(data);
        // A null pointer or a non-positive size records an empty byte vector instead of reading
        // data, and the call still reports kMpOk.
        sent.push_back({pinId, std::vector<uint8_t>(b, b + (b != nullptr && size > 0 ? size : 0))});
        return gmpi::kMpOk;
    }
    bool offers(const gmpi::Guid& iid) const {
        if (iid == MP_IID_GRAPHICS_HOST_COMPOSITED) return offerComposited;
        return offerGuiHost;
    }
};

// Exposes the base's protected height and its reference count without adding behaviour, so the
// tests exercise the base alone.
class PlainFace : public QmGuiCompositedGfxBase {
public:
    using QmGuiCompositedGfxBase::faceHeight;
    int32_t count() const { return refCount; }
};

struct Released {
    template <class M> void operator()(M* m) const { m->release(); }
};
// Held gives up the module through its own reference counting instead of deleting it directly.
template <class M> using Held = std::unique_ptr<M, Released>;

// Created as the earlier factory does: the host at once, then the first reference.
template <class M> Held<M> create(CompositedHost& host) {
    // The plain unique_ptr deletes the module if attachHost throws. Ownership passes to Held only
    // after the host is accepted and the first reference is taken.
    std::unique_ptr<M> m(new M());
    m->attachHost(host.unknown());
    m->addRef();
    return Held<M>(m.release());
}

} // namespace

TEST(CompositedBase, MeasureClampsEachSideTo15To100) {
    CompositedHost host;
    auto face = create<PlainFace>(host);
    struct Case {
        int32_t w, h, desiredW, desiredH;
    };
    // Each side is clamped independently to 15..100. For example, 10 rises to 15 and 500 falls to
    // 100, while the bounds themselves pass unchanged. Zero, negative values and the int extremes
    // land on the nearest bound.
    const Case cases[] = {{10, 500, 15, 100},
                          {60, 60, 60, 60},
                          {15, 100, 15, 100},
                          {0, -7, 15, 15},
                          {INT_MIN, INT_MAX, 15, 100}};
    for (const Case& c : cases) {
        int32_t desired[2] = {-1, -1};
        EXPECT_EQ(face->measure(c.w, c.h, desired), gmpi::kMpOk);
        EXPECT_EQ(desired[0], c.desiredW) << c.w;
        EXPECT_EQ(desired[1], c.desiredH) << c.h;
    }
    // A null result array is rejected with kMpFail.
    EXPECT_EQ(face->measure(1, 1, nullptr), gmpi::kMpFail);
}

TEST(CompositedBase, ArrangeIsTopBottomLeftRight) {
    CompositedHost host;
    auto face = create<PlainFace>(host);
    // The arguments are top, bottom, left and right. Height is bottom minus top and width is right
    // minus left, so 10, 30, 5, 6 gives 20 by 1.
    face->arrange(0, 80, 0, 120);
    EXPECT_EQ(face->faceHeight(), 80);
    EXPECT_EQ(face->faceWidth(), 120);
    face->arrange(10, 30, 5, 6);
    EXPECT_EQ(face->faceHeight(), 20);
    EXPECT_EQ(face->faceWidth(), 1);
    // A reversed vertical span reads as height 0, and the widest possible horizontal span reads as
    // INT_MAX.
    face->arrange(INT_MAX, INT_MIN, INT_MIN, INT_MAX); // reversed and huge spans stay defined
    EXPECT_EQ(face->faceHeight(), 0);
    EXPECT_EQ(face->faceWidth(), INT_MAX);
}

TEST(CompositedBase, AnswersItsInterfacesWithOneReferenceEach) {
    CompositedHost host;
    auto face = create<PlainFace>(host);
    EXPECT_EQ(face->count(), 1);
    void* out = nullptr;
    // Each successful query adds one reference, which the caller must release. The composited
    // interface comes back as the face's own IQmGraphicsComposited base pointer.
    ASSERT_EQ(face->queryInterface(MP_IID_GRAPHICS_COMPOSITED, &out), gmpi::kMpOk);
    EXPECT_EQ(out, static_cast<IQmGraphicsComposited*>(face.get()));
    EXPECT_EQ(face->count(), 2);
    static_cast<IQmGraphicsComposited*>(out)->release();
    EXPECT_EQ(face->count(), 1);
    ASSERT_EQ(face->queryInterface(gmpi::MP_IID_GUI_PLUGIN, &out), gmpi::kMpOk);
    static_cast<gmpi::IMpUnknown*>(out)->release();
    // An unsupported interface answers kMpNoSupport, nulls the out pointer and leaves the count as
    // it was.
    EXPECT_EQ(face->queryInterface(gmpi_gui_api::MP_IID_GRAPHICS2, &out), gmpi::kMpNoSupport);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(face->count(), 1);
}

TEST(CompositedBase, AHostWithoutEitherServiceIsRefused) {
    // When missing is 0 the general GUI host is withheld, and when it is 1 the composited host is
    // withheld. Either one alone makes attachHost throw the C string checked below.
    for (int missing = 0; missing < 2; ++missing) {
        CompositedHost host;
        (missing == 0 ? host.offerGuiHost : host.offerComposited) = false;
        // A plain unique_ptr is used because attachHost is expected to throw before any reference
        // is taken.
        std::unique_ptr<PlainFace> face(new PlainFace());
        try {
            face->attachHost(host.unknown());
            ADD_FAILURE() << "accepted a host without service " << missing;
        } catch (const char* text) {
            EXPECT_STREQ(text, "host Interfaces not supported");
        }
    }
}

namespace {
// Throws from a paint, a mouse event and a pin's change routine.
class ThrowingFace : public PlainFace {
public:
    // Binds pin 0's change routine, so a notifyPin on pin 0 reaches changed and throws.
    ThrowingFace() { level.attach(this, 0, &ThrowingFace::changed); }
    int32_t paint(int32_t) override { throw std::bad_alloc(); }
    int32_t onMouseDown(int32_t, int32_t, int32_t) override { throw "no capture"; }
    void changed(int32_t) { throw std::runtime_error("no memory"); }
    MpGuiPin<float> level;
};
} // namespace

// As the factory hands a face to the host, inside its base's guard: whatever the face throws
// ends in kMpFail (a g++ exception reaching a host built with MSVC ends its process), and the
// face stays usable.
TEST(CompositedBase, TheGuardAnswersFailForWhatAFaceThrows) {
    CompositedHost host;
    // Guarded wraps the face, and the module is reached through both the composited and the
    // user-interface pointer. The failures below show that each throw comes back as kMpFail on
    // either path.
    Held<pq::Guarded<ThrowingFace>> m = create<pq::Guarded<ThrowingFace>>(host);
    IQmGraphicsComposited* face = m.get();
    gmpi::IMpUserInterface* module = m.get();
    EXPECT_EQ(face->paint(1), gmpi::kMpFail);
    EXPECT_EQ(face->onMouseDown(0, 1, 1), gmpi::kMpFail);
    const float value = 1.0f;
    // Setting the value only stores it and succeeds. The throw comes later, when notifyPin runs
    // the change routine.
    EXPECT_EQ(module->setPinValue(0, 0, 4, &value), gmpi::kMpOk);
    EXPECT_EQ(module->notifyPin(0, 0), gmpi::kMpFail);
    // After the three throws the face still answers: mouse-up and measure behave as on a face that
    // never threw.
    EXPECT_EQ(face->onMouseUp(0, 1, 1), gmpi::kMpOk);
    int32_t desired[2] = {0, 0};
    EXPECT_EQ(face->measure(60, 60, desired), gmpi::kMpOk);
    EXPECT_EQ(desired[0], 60);
}

namespace {
struct EarlierTextRectangleTest : ::testing::Test {
    CompositedHost host;
    Held<pq_TextRectangle> m = create<pq_TextRectangle>(host);
};
} // namespace

TEST_F(EarlierTextRectangleTest, HasTheElevenPinsOfItsTable) {
    // The pin map must hold exactly the eleven rows of kPins, each with the datatype its row
    // names.
    ASSERT_EQ(m->pins.size(), 11u);
    for (const auto& row : pq_TextRectangle::kPins)
        EXPECT_EQ(m->pins.at(row.id)->getDatatype(), row.datatype) << row.name;
}

TEST_F(EarlierTextRectangleTest, MouseDownPressesAndMouseUpReleasesOnlyWithoutACapture) {
    // The second mouse-down sends nothing more: Pressed goes out once, as the single byte 1.
    m->onMouseDown(0, 3, 3);
    m->onMouseDown(0, 4, 4);
    EXPECT_FALSE(host.captured); // no capture taken
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].pinId, pq_TextRectangle::kPressed);
    EXPECT_EQ(host.sent[0].bytes, std::vector<uint8_t>{1});

    host.captured = true; // someone holds the capture: Pressed stays
    // A mouse-up while the host reports a capture still returns kMpOk but sends nothing.
    EXPECT_EQ(m->onMouseUp(0, 3, 3), gmpi::kMpOk);
    EXPECT_EQ(host.sent.size(), 1u);
    host.captured = false;
    // Without a capture the first mouse-up sends Pressed as 0, and the second sends nothing, so
    // only changes of state are sent.
    m->onMouseUp(0, 3, 3);
    m->onMouseUp(0, 3, 3);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[1].bytes, std::vector<uint8_t>{0});
}

TEST_F(EarlierTextRectangleTest, HostChangesRepaintAndPaintWithoutServicesDrawsNothing) {
    const std::u16string hello = u"Hello";
    // Pin 0 receives ten bytes, the five UTF-16 characters of Hello.
    m->setPinValue(0, 0, 10, hello.data());
    m->notifyPin(0, 0);
    m->notifyPin(9, 0);
    m->notifyPin(10, 0);
    // Three notifications give two invalidations, so not every notified pin asks for a repaint.
    EXPECT_EQ(host.invalidations, 2);
    m->arrange(0, 40, 0, 100);
    // The program exports no drawing services, yet paint with any context value still returns
    // kMpOk.
    EXPECT_EQ(m->paint(12345), gmpi::kMpOk);
}

TEST(RoundedPath, CornersAreArcsOfAClampedDiameterOrPlainPoints) {
    using pq::guiutil::roundedPathSteps;
    // With radius 8 every corner is an arc whose box has the diameter 16, given as x, y, width,
    // height, start angle and sweep. The right and bottom boxes start at 100-1-16=83 and
    // 40-1-16=23. The start angles run 180, 270, 0 and 90 around from the top left.
    const auto all = roundedPathSteps(100, 40, 8.0f, {true, true, true, true});
    const float expected[4][6] = {
        {0, 0, 16, 16, 180, 90}, {83, 0, 16, 16, 270, 90}, {83, 23, 16, 16, 0, 90}, {0, 23, 16, 16, 90, 90}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(all[i].kind, pq::gui::kPathArc);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(all[i].v[k], expected[i][k]) << i << " " << k;
    }
    // Radius 30 would give a diameter of 60, which exceeds the height of 40, so the diameter is
    // capped at 40.
    EXPECT_EQ(roundedPathSteps(100, 40, 30.0f, {true, true, true, true})[1].v[2], 40.0f); // capped at H
    EXPECT_EQ(roundedPathSteps(100, 40, 7.9f, {true, true, true, true})[0].v[2], 15.0f);  // 15.8 truncated

    // Zero, negative and NaN radii all give a zero diameter.
    for (float radius : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(roundedPathSteps(100, 40, radius, {true, true, true, true})[0].v[2], 0.0f) << radius;

    // With no corner rounded, each step is a line whose two points both sit on the corner pixel;
    // 99 and 39 are the last column and the last row.
    const auto plain = roundedPathSteps(100, 40, 8.0f, {false, false, false, false});
    const float corners[4][2] = {{0, 0}, {99, 0}, {99, 39}, {0, 39}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(plain[i].kind, pq::gui::kPathLine);
        EXPECT_EQ(plain[i].v[0], corners[i][0]);
        EXPECT_EQ(plain[i].v[1], corners[i][1]);
        EXPECT_EQ(plain[i].v[2], corners[i][0]);
        EXPECT_EQ(plain[i].v[3], corners[i][1]);
    }
}

TEST(RoundedPath, GradientColoursAreUsedAsWritten) {
    // Colours are read as hexadecimal ARGB exactly as written. The gradient runs over the given
    // height of 40 with wrap 0. An empty second colour repeats the first.
    const PqLineBrush b = pq::guiutil::roundedGradientBrush(40, u"FF102030", u"80405060");
    EXPECT_EQ(b.argb1, 0xFF102030u);
    EXPECT_EQ(b.argb2, 0x80405060u);
    EXPECT_EQ(b.y2, 40.0f);
    EXPECT_EQ(b.wrap, 0);
    EXPECT_EQ(pq::guiutil::roundedGradientBrush(40, u"FF102030", u"").argb2, 0xFF102030u);
}
