// The audio module base and pins: block splitting, instants, sleeping, streaming, pins.
#include <gtest/gtest.h>

#include "tests/runtime/test_module.h"
#include "tests/support/direct_module.h"

using pqtest::QuietModule;
using pqtest::RoutineCall;
using pqtest::TestModule;

namespace {

struct Fixture : ::testing::Test {
    pqhost::AudioEngine engine{48000.0f, 32};
    std::unique_ptr<pqhost::AudioInstance> instance = pqtest::makeDirect<TestModule>(engine);
    TestModule& module() { return pqtest::moduleOf<TestModule>(*instance); }
    void SetUp() override {
        instance->addAudioPin(0);
        instance->addAudioPin(1);
        instance->open();
        module().setSleepMode(pq::SleepMode::Never); // never sleeps unless a test says so
    }
};

// With no events the routine runs once, from offset 0 over all 32 samples of the block, and
// onSetPins is never reached.
TEST_F(Fixture, BlockWithoutEventsCallsRoutineOnce) {
    instance->runBlock();
    // Each recorded call starts with its offset and sample count, so the counts of one block add
    // up to 32.
    EXPECT_EQ(module().calls, (std::vector<RoutineCall>{{0, 32, true}}));
    EXPECT_TRUE(module().setPinsAt.empty());
}

// The two events at time 0 (pins 2 and 4) form one instant and the one at 10 another, so onSetPins
// runs at 0 and at 10. The routine is split there: 10 samples from 0, then 22 from 10.
TEST_F(Fixture, EventsAtOneTimeFormOneInstant) {
    instance->queueValue(0, 2, 1.0f);
    instance->queueValue(0, 4, int32_t{3});
    instance->queueValue(10, 2, 2.0f);
    instance->runBlock();
    EXPECT_EQ(module().setPinsAt, (std::vector<int32_t>{0, 10}));
    EXPECT_EQ(module().calls, (std::vector<RoutineCall>{{0, 10, false}, {10, 22, true}}));
}

// Both values reach pin 2 before onSetPins runs, so it sees only the later 7.0. The updated flag
// is cleared after the instant, so the pin no longer reports an update once the block is done.
TEST_F(Fixture, TwoValuesAtOneInstantLeaveTheSecondAndClearTheFlagAfterwards) {
    instance->queueValue(5, 2, 1.0f);
    instance->queueValue(5, 2, 7.0f);
    instance->runBlock();
    EXPECT_TRUE(module().floatUpdatedInSetPins);
    EXPECT_EQ(module().floatValueInSetPins, 7.0f);
    EXPECT_FALSE(module().floatIn.isUpdated());
}

// An event type other than a value set is passed to the pin but forms no instant for onSetPins.
// The routine is still split at 3: 3 samples, then 29.
TEST_F(Fixture, LoneFurtherEventReachesThePinButNotOnSetPins) {
    instance->queueEvent(3, gmpi::kEventPinOther, 2);
    instance->runBlock();
    EXPECT_EQ(module().floatIn.seen, (std::vector<int32_t>{gmpi::kEventPinOther}));
    EXPECT_TRUE(module().setPinsAt.empty());
    EXPECT_EQ(module().calls, (std::vector<RoutineCall>{{0, 3, false}, {3, 29, true}}));
}

TEST_F(Fixture, UnknownPinsAndEventTypesAreIgnored) {
    // Pin 99 does not exist, so setting its buffer answers kMpFail.
    EXPECT_EQ(instance->setBufferResult(99, nullptr), gmpi::kMpFail);
    EXPECT_EQ(instance->setBufferResult(2, nullptr), gmpi::kMpOk); // a control pin takes no buffer
    // A value for an unknown pin and an event of an unknown type call no onSetPins. The block
    // still ends with a routine call from 2 over 30 samples.
    instance->queueValue(1, 99, 1.0f);
    instance->queueEvent(2, 555, 2);
    instance->runBlock();
    EXPECT_TRUE(module().setPinsAt.empty());
    EXPECT_EQ(module().calls.back(), (RoutineCall{2, 30, true}));
}

// Times beyond the block never stretch a routine past it, and late-arriving earlier times
// count as the current position.
TEST_F(Fixture, HostileEventTimesStayInsideTheBlock) {
    // Four value events on float pin 2, each carrying 1.0f inline, chained in array order below.
    gmpi::MpEvent events[4] = {};
    float one = 1.0f;
    for (auto& e : events) {
        e.type = gmpi::kEventPinSet;
        e.pinId = 2;
        e.size = 4;
        std::memcpy(e.data, &one, 4);
    }
    // -5 counts as 0, and 12, arriving after 20, counts as 20, so the instants are 0 and 20. The
    // event at 1000 lies past the 32-sample block. The routine then covers 0 to 20 and 20 to 32,
    // which is 12 samples.
    events[0].time = -5;
    events[1].time = 20;
    events[2].time = 12;   // out of order: counts as 20
    events[3].time = 1000; // beyond the block: not dispatched
    for (int i = 0; i < 3; ++i)
        events[i].next = &events[i + 1];
    instance->processRaw(32, events);
    EXPECT_EQ(module().setPinsAt, (std::vector<int32_t>{0, 20}));
    EXPECT_EQ(module().calls, (std::vector<RoutineCall>{{0, 20, false}, {20, 12, false}}));
    // A zero or negative sample count, with or without events, runs no routine, so the count stays
    // at the two calls above.
    instance->processRaw(0, events);
    instance->processRaw(-3, nullptr);
    EXPECT_EQ(module().calls.size(), 2u);
}

// A start and a stop of input pin 0 at one time are both delivered, in queue order, leaving no pin
// streaming.
TEST_F(Fixture, StreamingStartAndStopAtOneInstant) {
    instance->queueStreaming(0, 0, true);
    instance->queueStreaming(0, 0, false);
    instance->runBlock();
    EXPECT_EQ(module().streamingChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(module().streamingPinCount(), 0);
}

// Stopping the output arms a countdown of one block (32 samples). In Automatic mode one block
// spends it down to 0. Stopping again re-arms 32 and sends the host a third streaming notice, a
// stop, while the module's own record gains no entry.
TEST_F(Fixture, OutputStoppingTwiceRearmsTheCountdown) {
    module().audioOut.setStreaming(true, 0);
    module().audioOut.setStreaming(false, 0);
    EXPECT_EQ(module().sleepCountdown(), 32);
    module().setSleepMode(pq::SleepMode::Automatic);
    instance->runBlock(); // the final block uses the countdown up
    EXPECT_EQ(module().sleepCountdown(), 0);
    module().audioOut.setStreaming(false, 0);
    EXPECT_EQ(module().streamingChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(module().sleepCountdown(), 32);
    ASSERT_EQ(instance->streaming.size(), 3u);
    EXPECT_FALSE(instance->streaming[2].streaming);
}

// After a block, assigning 0.0f sends nothing, so a send follows only a change. 0.25f reaches the
// host as one 4-byte value on output pin 3.
TEST_F(Fixture, OutputFloatSendsOnlyChanges) {
    instance->runBlock();
    module().floatOut = 0.0f;
    EXPECT_TRUE(instance->values.empty());
    module().floatOut = 0.25f;
    ASSERT_EQ(instance->values.size(), 1u);
    EXPECT_EQ(instance->values[0].pinId, 3);
    EXPECT_EQ(instance->values[0].bytes.size(), 4u);
    EXPECT_EQ(instance->values[0].asFloat(), 0.25f);
}

// A 100-byte payload reaches blob pin 5 whole; a null, zero-size payload then leaves the blob
// empty.
TEST_F(Fixture, BlobValuesAndSizes) {
    std::vector<uint8_t> big(100, 7);
    instance->queueEvent(0, gmpi::kEventPinSet, 5, big.data(), 100);
    instance->runBlock();
    EXPECT_EQ(module().blobIn.getValue().size(), 100u);
    instance->queueEvent(0, gmpi::kEventPinSet, 5, nullptr, 0);
    instance->runBlock();
    EXPECT_EQ(module().blobIn.getValue(), MpBlob());
}

// A payload claimed larger than the inline data, without extra data, never reads past the event.
TEST_F(Fixture, OversizedInlinePayloadIsCutToTheEvent) {
    // The event claims 1 << 20 bytes with no extra data, yet the pin receives only the 8 bytes the
    // event holds inline.
    gmpi::MpEvent e{};
    e.type = gmpi::kEventPinSet;
    e.pinId = 5;
    e.size = 1 << 20;
    e.data[0] = 0x01020304;
    instance->processRaw(32, &e);
    EXPECT_EQ(module().blobIn.getValue().size(), 8u);
}

TEST_F(Fixture, NumberPinsTakeAtMostTheirOwnBytes) {
    // Eight bytes are sent to int pin 4, and it takes only its first four, so the value is 42 and
    // not 99.
    const int32_t eight[2] = {42, 99};
    instance->queueEvent(0, gmpi::kEventPinSet, 4, eight, 8);
    instance->runBlock();
    EXPECT_EQ(module().intIn.getValue(), 42);
}

// At graph start the module announces audio output 1 as streaming and sends float output 3's
// value, one notice of each.
TEST_F(Fixture, GraphStartAnnouncesOutputsInIdOrder) {
    instance->queueGraphStart();
    instance->runBlock();
    ASSERT_EQ(instance->streaming.size(), 1u);
    EXPECT_TRUE(instance->streaming[0].streaming);
    EXPECT_EQ(instance->streaming[0].pinId, 1);
    ASSERT_EQ(instance->values.size(), 1u);
    EXPECT_EQ(instance->values[0].pinId, 3);
    EXPECT_EQ(module().streamingPinCount(), 1);
}

TEST_F(Fixture, MissingBufferMeansNothingIsRendered) {
    // With no buffer for audio output 1 the block renders nothing, so no routine call is recorded.
    instance->setBufferResult(1, nullptr);
    instance->runBlock();
    EXPECT_TRUE(module().calls.empty());
}

// Same engine and block size, but with a module that gets no audio pins and no sleep mode from the
// test.
struct Quiet : ::testing::Test {
    pqhost::AudioEngine engine{48000.0f, 32};
    std::unique_ptr<pqhost::AudioInstance> instance = pqtest::makeDirect<QuietModule>(engine);
    QuietModule& module() { return pqtest::moduleOf<QuietModule>(*instance); }
};

// The value at 0 is handled, and the module sleeps in that same block without calling its routine.
// A further runBlock answers false and counts one slept block. A value at 4 wakes it: runBlock
// answers true and the output value is sent at time 4.
TEST_F(Quiet, SleepsInItsFirstBlockAndWakesForEvents) {
    instance->open();
    instance->queueValue(0, 0, 0.5f);
    instance->runBlock();
    EXPECT_TRUE(instance->sleeping());
    EXPECT_TRUE(module().calls.empty());
    EXPECT_FALSE(instance->runBlock());
    EXPECT_EQ(instance->blocksSlept(), 1);
    instance->queueValue(4, 0, 0.75f);
    EXPECT_TRUE(instance->runBlock());
    ASSERT_EQ(instance->values.size(), 2u);
    EXPECT_EQ(instance->values[1].time, 4);
    EXPECT_EQ(instance->values[1].asFloat(), 0.75f);
}

// The event at 10 ends a 10-sample stretch that runs whole before the module sleeps. The countdown
// is then 0 and sleep has been entered once.
TEST_F(Quiet, StretchEndingAtAnEventIsProcessedWholeBeforeSleeping) {
    instance->queueValue(10, 0, 0.5f);
    instance->runBlock();
    EXPECT_EQ(module().calls, (std::vector<RoutineCall>{{0, 10, false}}));
    EXPECT_EQ(module().sleepCountdown(), 0);
    EXPECT_EQ(instance->sleepCalls(), 1);
}

// Destructions are counted in a static, so the test compares before and after. Outside the earlier
// edition a new object starts at one reference, so addRef answers 2, and destruction follows only
// the release that reaches 0.
TEST(ReferenceCounts, ReleaseDestroysAtZero) {
    const int before = TestModule::destroyed;
    gmpi::IMpUnknown* object = (new TestModule())->primaryInterface();
#if PQ_EDITION_EARLIER
    EXPECT_EQ(object->addRef(), 1); // the earlier edition starts at 0
#endif
    EXPECT_EQ(object->addRef(), 2);
    EXPECT_EQ(object->release(), 1);
    EXPECT_EQ(TestModule::destroyed, before);
    EXPECT_EQ(object->release(), 0);
    EXPECT_EQ(TestModule::destroyed, before + 1);
}

TEST(Interfaces, QueryAndMessages) {
    auto* module = new TestModule();
    gmpi::IMpUnknown* object = module->primaryInterface();
#if PQ_EDITION_EARLIER
    object->addRef();
#endif
    void* out = nullptr;
    // A query for the plugin interface answers the object itself and adds a reference, which is
    // released at once.
    EXPECT_EQ(object->queryInterface(gmpi::MP_IID_PLUGIN, &out), gmpi::kMpOk);
    EXPECT_EQ(out, object);
    static_cast<gmpi::IMpUnknown*>(out)->release();
    // In the earlier edition PLUGIN2 is unsupported and out is cleared. Otherwise it answers a
    // separate pointer whose added reference is released after use.
    const int32_t plugin2 = object->queryInterface(gmpi::MP_IID_PLUGIN2, &out);
#if PQ_EDITION_EARLIER
    EXPECT_EQ(plugin2, gmpi::kMpNoSupport);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(static_cast<gmpi::IMpPluginEarlier*>(object)->receiveMessage(1, 2, 3), 0);
#else
    ASSERT_EQ(plugin2, gmpi::kMpOk);
    EXPECT_NE(out, object);
    EXPECT_EQ(static_cast<gmpi::IMpPlugin2*>(out)->receiveMessage(1, 2, nullptr), 0);
    EXPECT_EQ(static_cast<gmpi::IMpPlugin*>(object)->receiveMessage(1, 2, nullptr), 0);
    static_cast<gmpi::IMpUnknown*>(out)->release();
#endif
    // An interface the module lacks answers kMpNoSupport with out cleared, and the last release
    // brings the count to 0.
    EXPECT_EQ(object->queryInterface(gmpi::MP_IID_FACTORY, &out), gmpi::kMpNoSupport);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(object->release(), 0);
}

} // namespace
