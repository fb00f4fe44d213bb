// The envelope as the deliverables carry it: registered under its identifier in pq_ADSR3 and
// pq_Modules, and described in the library file for hosts that read it without loading it.
#include <algorithm>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "host/audio_instance.h"
#include "host/catalogue.h"
#include "host/host_error.h"
#include "host/module_description.h"
#include "host/plugin_library.h"

namespace {

// Checks the envelope through its two shared libraries, both listed in kLibraries. Each library's
// embedded description text must hold the exact plug-in list once. The description reader must
// throw HostError for a missing file and for a file that is not a library. Each library must also
// build a PQADSR3 instance that, fed the defaults its own catalogue describes, runs an attack that
// peaks at 1.0 and then turns into the decay. The same paths drive the description test and the
// audio test, so both deliverables are held to each expectation.
const std::string kLibraries[] = {PQ_PLUGIN_DIR "/pq_ADSR3.so", PQ_PLUGIN_DIR "/pq_Modules.so"};

// The plug-in list entry as hosts of that form know it, byte for byte.
constexpr std::string_view kPluginList = R"(<?xml version="1.0" encoding="utf-8"?>
<PluginList>
  <Plugin id="QM ADSR3c" name="ADSR3" category="Waveform" helpUrl="EnveloperAdsr.htm">
    <Audio>
      <Pin id="0" name="Trigger" datatype="float" rate="audio" default="0.1"/>
      <Pin id="1" name="Gate" datatype="float" rate="audio" default="0.1"/>
      <!-- Attack default 0.075: 2 ms -->
      <Pin id="2" name="Attack" datatype="float" rate="audio" default="0.075"/>
      <Pin id="3" name="Decay" datatype="float" rate="audio" default="0.5"/>
      <Pin id="4" name="Sustain" datatype="float" rate="audio" default="0.7"/>
      <Pin id="5" name="Release" datatype="float" rate="audio" default="0.4"/>
      <Pin id="6" name="Overall Level" datatype="float" rate="audio" default="1.0"/>
      <Pin id="7" name="Attack Curve" datatype="float" rate="audio" default="0.3" metadata=",,5,-5"/>
      <Pin id="8" name="Decay Curve" datatype="float" rate="audio" default="0" metadata=",,5,-5"/>
      <Pin id="9" name="Release Curve" datatype="float" rate="audio" default="0" metadata=",,5,-5"/>
      <Pin id="10" name="Signal Out" datatype="float" rate="audio" direction="out"/>
      <Pin id="11" name="VoiceReset" datatype="float" direction="in" hostConnect="Voice/Active" isPolyphonic="true"/>
    </Audio>
  </Plugin>
</PluginList>
)";

TEST(EnvelopeLibraries, PluginListTextStaysAsHostsKnowIt) {
    for (const std::string& path : kLibraries) {
        SCOPED_TRACE(path);
        const auto descriptions = pqhost::readModuleDescriptions(path);
        // std::count compares whole strings, so a description that differs from kPluginList by a
        // single byte counts as zero. A copy that appears twice counts as two, so only exactly one
        // matching entry passes.
        EXPECT_EQ(std::count(descriptions.begin(), descriptions.end(), kPluginList), 1);
    }
}

TEST(EnvelopeLibraries, DescriptionReaderRefusesWhatIsNoLibrary) {
    // A path that does not exist and a readable file that is not a shared object (this test's own
    // source) must both surface as HostError.
    EXPECT_THROW(pqhost::readModuleDescriptions(PQ_PLUGIN_DIR "/no-such-library.so"), pqhost::HostError);
    EXPECT_THROW(pqhost::readModuleDescriptions(PQ_SOURCE_DIR "/tests/envelope/libraries_test.cpp"),
                 pqhost::HostError);
}

TEST(EnvelopeLibraries, BothLibrariesMakeAWorkingEnvelope) {
    for (const std::string& path : kLibraries) {
        SCOPED_TRACE(path);
        pqhost::PluginLibrary library(path);
        pqhost::AudioEngine engine(48000.0f, 64);
        pqhost::AudioInstance env(engine, "envelope");
        gmpi::IMpUnknown* object = nullptr;
        // A library exposes either the second factory or only the first. With the second factory
        // the object is made without a host and attached with false. With the first, the object
        // takes env's host object at creation and is attached with true.
        if (library.factory2() != nullptr) {
            ASSERT_EQ(library.createInstance2(u"PQADSR3", 0, &object), gmpi::kMpOk);
            env.attach(object, false);
        } else {
            ASSERT_EQ(library.createInstance(u"PQADSR3", 0, env.hostObject(), &object), gmpi::kMpOk);
            env.attach(object, true);
        }
        // The inputs at the defaults the library describes, the gate high and the trigger low.
        const pqhost::LibraryCatalogue catalogue = pqhost::readCatalogue(path);
        const pqhost::ModuleInfo* described = catalogue.findModule(u"PQADSR3", 0);
        ASSERT_NE(described, nullptr);
        // Pins 0 to 9 are the inputs, and each takes its default text parsed by std::stof. The
        // exceptions are the gate, forced to 1, and the trigger, forced to 0, so the first block
        // has the gate high and no trigger edge.
        for (int32_t pin = 0; pin < 10; ++pin) {
            const pqhost::PinInfo* info = described->findPin(pin);
            ASSERT_NE(info, nullptr);
            const float value = pin == 1 ? 1.0f : pin == 0 ? 0.0f : std::stof(info->defaultValue);
            float* buffer = env.addAudioPin(pin);
            std::fill(buffer, buffer + 64, value);
            env.queueStreaming(0, pin, false);
        }
        // Pin 10 is the output, and out is read after each block.
        const float* out = env.addAudioPin(10);
        env.open();
        env.queueGraphStart(0);
        // This first block runs with the trigger low, so that raising it in the next block is a
        // rising edge.
        env.runBlock();
        env.buffer(0)[0] = 1.0f; // trigger: starts the attack with the gate high
        // The whole trigger buffer goes high and is queued again as streaming. With the gate
        // already high, this starts the attack at sample 0 of the next block.
        std::fill(env.buffer(0), env.buffer(0) + 64, 1.0f);
        env.queueStreaming(0, 0, false);
        env.runBlock();
        env.runBlock();
        // The default attack of 0.075 is 2 ms, which is 96 samples at 48 kHz. The first block
        // after the trigger covers attack samples 0 to 63, so index 31 of the second block is the
        // 96th sample, where the attack reaches 1.0 at Overall Level 1.0. Index 32 is the first
        // decay sample.
        EXPECT_EQ(out[31], 1.0f); // sample 96 of the attack
        EXPECT_LT(out[32], 1.0f); // the decay
    }
}

} // namespace
