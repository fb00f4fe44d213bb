// The factory and its registry, in the edition of the test executable.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "runtime/audio/mp_registration.h"
#include "runtime/runtime.h"
#include "tests/runtime/test_module.h"

namespace {

// Two distinct types under one identifier and subtype show which registration the factory keeps.
struct FirstModule : pqtest::QuietModule {};
struct SecondModule : pqtest::QuietModule {};
// The constructor throws, so createInstance meets an exception before any object exists.
struct ThrowingModule : pqtest::QuietModule {
    ThrowingModule() { throw std::runtime_error("no memory"); }
};
// Refuses its host when it is handed over.
struct RefusingModule : pqtest::QuietModule {
    // Counts destructions so a test can see that the factory deleted the object.
    static inline int destroyed = 0;
    ~RefusingModule() override { ++destroyed; }
#if PQ_EDITION_EARLIER
    // Throws when the host is handed over, through whichever method the edition uses.
    int32_t attachHost(gmpi::IMpUnknown*) { throw std::runtime_error("host Interfaces not supported"); }
#else
    int32_t setHost(gmpi::IMpUnknown*) override { throw std::runtime_error("host Interfaces not supported"); }
#endif
};

// Throws from host-facing operations once made: from open, and from onSetPins inside process.
struct ThrowingInsideModule : pqtest::QuietModule {
    // open throws a runtime error, and onSetPins throws bad_alloc when process delivers a pin
    // value.
    int32_t open() override { throw std::runtime_error("no memory"); }
    void onSetPins() override { throw std::bad_alloc(); }
};

// The function-local static registers the five modules once per process, because every test calls
// this and the registry outlives each test. Each call then fetches the factory through
// MP_GetFactory.
gmpi::IMpFactory* factory() {
    static const bool registered = [] {
        pq::registerModule<FirstModule>(u"t", 0);
        pq::registerModule<SecondModule>(u"t", 0); // the first registration wins
        pq::registerModule<ThrowingModule>(u"throws", 0);
        pq::registerModule<RefusingModule>(u"refuses", 0);
        pq::registerModule<ThrowingInsideModule>(u"throws inside", 0);
        return true;
    }();
    (void)registered;
    void* out = nullptr;
    EXPECT_EQ(MP_GetFactory(&out), gmpi::kMpOk);
    return static_cast<gmpi::IMpFactory*>(out);
}

// The factory answers the unknown and factory queries with its own pointer, and FACTORY2 only
// outside the earlier edition. A plugin query fails with out cleared, and addRef answers differ
// between the editions.
TEST(Factory, AnswersItsInterfacesWithOnePointer) {
    gmpi::IMpFactory* f = factory();
    void* out = nullptr;
    EXPECT_EQ(f->queryInterface(gmpi::MP_IID_UNKNOWN, &out), gmpi::kMpOk);
    EXPECT_EQ(out, f);
    EXPECT_EQ(f->queryInterface(gmpi::MP_IID_FACTORY, &out), gmpi::kMpOk);
    EXPECT_EQ(out, f);
    const int32_t second = f->queryInterface(gmpi::MP_IID_FACTORY2, &out);
#if PQ_EDITION_EARLIER
    EXPECT_EQ(second, gmpi::kMpNoSupport);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(f->addRef(), 16);
#else
    EXPECT_EQ(second, gmpi::kMpOk);
    EXPECT_EQ(out, f);
    EXPECT_EQ(f->addRef(), 1);
#endif
    EXPECT_EQ(f->release(), 1);
    EXPECT_EQ(f->queryInterface(gmpi::MP_IID_PLUGIN, &out), gmpi::kMpNoSupport);
    EXPECT_EQ(out, nullptr);
}

TEST(Factory, CreatesByExactIdentifierAndSubtype) {
    gmpi::IMpFactory* f = factory();
    void* out = nullptr;
    // Each createInstance makes a new object holding one reference, so a single release destroys
    // it.
    ASSERT_EQ(f->createInstance(u"t", 0, nullptr, &out), gmpi::kMpOk);
    auto* first = static_cast<gmpi::IMpUnknown*>(out);
    EXPECT_NE(dynamic_cast<FirstModule*>(first), nullptr);
    ASSERT_EQ(f->createInstance(u"t", 0, nullptr, &out), gmpi::kMpOk);
    auto* second = static_cast<gmpi::IMpUnknown*>(out);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->release(), 0); // the caller owns exactly one reference
    EXPECT_EQ(second->release(), 0);

    struct Case {
        const char16_t* id;
        int32_t subtype;
    };
    // Identifiers must match exactly. A trailing space, other case, another subtype, an empty or a
    // null identifier all answer kMpNoSupport.
    for (const Case c : {Case{u"t ", 0}, Case{u"T", 0}, Case{u"t", 1}, Case{u"t", 2}, Case{u"", 0}, Case{nullptr, 0}}) {
        // out is preset to non-null so the test sees the factory clear it.
        out = reinterpret_cast<void*>(1);
        EXPECT_EQ(f->createInstance(c.id, c.subtype, nullptr, &out), gmpi::kMpNoSupport);
        EXPECT_EQ(out, nullptr);
    }
    // A null out pointer answers kMpFail.
    EXPECT_EQ(f->createInstance(u"t", 0, nullptr, nullptr), gmpi::kMpFail);
}

TEST(Factory, ConstructorThatThrowsAnswersFail) {
    // The exception from the constructor is caught: the factory answers kMpFail and clears out.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory()->createInstance(u"throws", 0, nullptr, &out), gmpi::kMpFail);
    EXPECT_EQ(out, nullptr);
}

#if PQ_EDITION_EARLIER
TEST(Factory, ModuleRefusingItsHostIsDeletedAndFails) {
    // In the earlier edition the factory deletes a module whose host hand-over throws, shown by
    // exactly one more destruction.
    const int before = RefusingModule::destroyed;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory()->createInstance(u"refuses", 0, nullptr, &out), gmpi::kMpFail);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(RefusingModule::destroyed, before + 1);
}
#else
TEST(Factory, CreateInstance2LeavesTheHostToTheCaller) {
    // createInstance2 hands over no host, so the refusing module is created and the caller's
    // single release destroys it. An unregistered subtype answers kMpNoSupport.
    auto* f = static_cast<gmpi::IMpFactory2*>(factory());
    void* out = nullptr;
    ASSERT_EQ(f->createInstance2(u"refuses", 0, &out), gmpi::kMpOk);
    EXPECT_EQ(static_cast<gmpi::IMpUnknown*>(out)->release(), 0);
    EXPECT_EQ(f->createInstance2(u"t", 1, &out), gmpi::kMpNoSupport);
    EXPECT_EQ(out, nullptr);
}

// The object is released when its host hand-over fails: a caller told that creation failed
// could never free it.
TEST(Factory, FailedHostHandOverReleasesTheObject) {
    const int before = RefusingModule::destroyed;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory()->createInstance(u"refuses", 0, nullptr, &out), gmpi::kMpFail);
    EXPECT_EQ(out, nullptr);
    // One more destruction shows the release happened inside createInstance.
    EXPECT_EQ(RefusingModule::destroyed, before + 1);
}
#endif

// Nothing a module throws leaves a host-facing operation of an object the factory made: the
// operation answers kMpFail (a g++ exception reaching a host built with MSVC ends its process).
TEST(Factory, OperationsOfItsModulesCatchWhatTheyThrow) {
    void* out = nullptr;
    ASSERT_EQ(factory()->createInstance(u"throws inside", 0, nullptr, &out), gmpi::kMpOk);
    void* found = nullptr;
    ASSERT_EQ(static_cast<gmpi::IMpUnknown*>(out)->queryInterface(gmpi::MP_IID_PLUGIN, &found), gmpi::kMpOk);
    // The plugin interface is cast to the runtime's own type so open, process and setBuffer can be
    // called directly.
    auto* plugin = static_cast<pq::detail::PluginInterface*>(found);
    EXPECT_EQ(plugin->open(), gmpi::kMpFail);
    const float value = 0.5f;
    // One pin-set event on pin 0 at time 0, carrying 0.5f inline, makes process call onSetPins,
    // which throws.
    gmpi::MpEvent event{0, gmpi::kEventPinSet, 0, 4, {}, nullptr, nullptr};
    std::memcpy(event.data, &value, 4);
    EXPECT_EQ(plugin->process(8, &event), gmpi::kMpFail);
    EXPECT_EQ(plugin->setBuffer(1, nullptr), gmpi::kMpOk); // the module stays usable
    // Releases the reference queryInterface added; the creation reference is then the last, and
    // its release destroys the object.
    plugin->release();
    EXPECT_EQ(static_cast<gmpi::IMpUnknown*>(out)->release(), 0);
}

TEST(Factory, SdkInformation) {
    gmpi::IMpFactory* f = factory();
    const std::u16string compiler = pq::compilerText();
    int32_t version = 0;
    char16_t text[64];
    // Prefilling with '#' shows which characters the factory wrote.
    std::fill(std::begin(text), std::end(text), u'#');
    ASSERT_EQ(f->getSdkInformation(&version, 64, text), gmpi::kMpOk);
#if PQ_EDITION_EARLIER
    EXPECT_EQ(version, 30400);
    EXPECT_EQ(std::u16string(text), compiler);
    // Cut to the caller's capacity, terminator included.
    std::fill(std::begin(text), std::end(text), u'#');
    // A capacity of 5 leaves room for 4 characters and the terminator.
    f->getSdkInformation(&version, 5, text);
    EXPECT_EQ(std::u16string(text), compiler.substr(0, 4));
#else
    EXPECT_EQ(version, 30800);
    EXPECT_EQ(std::u16string(text), compiler + u" (Release)");
    // Too small a buffer is left untouched.
    const int32_t exact = static_cast<int32_t>(compiler.size() + 11);
    std::fill(std::begin(text), std::end(text), u'#');
    f->getSdkInformation(&version, exact - 1, text);
    EXPECT_EQ(text[0], u'#');
    f->getSdkInformation(&version, exact, text);
    EXPECT_EQ(std::u16string(text), compiler + u" (Release)");
#endif
    // Zero capacity with a null buffer still answers kMpOk, writing nothing.
    EXPECT_EQ(f->getSdkInformation(&version, 0, nullptr), gmpi::kMpOk);
}

} // namespace
