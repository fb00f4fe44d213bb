// The envelope's stages alone, on plain buffers: which stage starts where, what each renders,
// and the edges of gate and trigger.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "modules/envelope/envelope_stages.h"

namespace {

using pq::envelope::EnvelopeStages;
using pq::envelope::ExponentForm;

constexpr int32_t kLength = 2048;
constexpr double kRate = 48000.0;

// Constant inputs over one long block; every stage start is recorded.
struct Rig : pq::envelope::StageListener {
    Rig() {
        for (std::vector<float>* b : {&gate, &attack, &decay, &release, &attackCurve, &decayCurve,
                                      &releaseCurve, &sustain, &level, &out})
            b->assign(kLength, 0.0f);
        set(attack, 0.075f); // 2 ms
        set(attackCurve, 0.3f);
        set(decay, 0.25f); // 10 ms over the full range
        set(release, 0.25f);
        set(sustain, 0.7f);
        set(level, 0.5f);
        stages.setSignals({gate.data(), attack.data(), decay.data(), release.data(), attackCurve.data(),
                           decayCurve.data(), releaseCurve.data(), sustain.data(), level.data(), out.data(),
                           false, false, kRate});
        stages.open();
    }
    // Gate low (the gate state starts high), then high at sample 0: the attack starts from 0.
    void startAttack() {
        stages.gateTrigger(0, 0.0f, 0.0f);
        set(gate, 1.0f);
        starts.clear();
        stages.gateTrigger(0, 1.0f, 0.0f);
    }
    static void set(std::vector<float>& buffer, float value) {
        std::fill(buffer.begin(), buffer.end(), value);
    }
    void stageStarted(int32_t position, bool outputStreams) override {
        starts.emplace_back(position, outputStreams);
    }

    std::vector<float> gate, attack, decay, release, attackCurve, decayCurve, releaseCurve, sustain, level,
        out;
    std::vector<std::pair<int32_t, bool>> starts;
    EnvelopeStages stages{ExponentForm::Newest, *this};
};

TEST(EnvelopeStages, AttackDecayAndHoldEachStartWhereTheLastEnded) {
    Rig rig;
    rig.startAttack();
    rig.stages.render(0, kLength);

    ASSERT_EQ(rig.starts.size(), 3u);
    EXPECT_EQ(rig.starts[0], std::make_pair(0, true));
    const int32_t decayStart = rig.starts[1].first;
    EXPECT_TRUE(rig.starts[1].second);
    EXPECT_GE(decayStart, 95); // 2 ms at 48 kHz
    EXPECT_LE(decayStart, 97);
    EXPECT_EQ(rig.out[size_t(decayStart - 1)], 0.5f); // the attack ends on 1.0, times the level
    EXPECT_LT(rig.out[size_t(decayStart)], 0.5f);

    const int32_t holdStart = rig.starts[2].first;
    EXPECT_FALSE(rig.starts[2].second); // the hold does not stream
    EXPECT_NEAR(holdStart - decayStart, 0.3 * 480, 3);
    EXPECT_EQ(rig.out[size_t(holdStart - 1)], 0.35f);
    for (int32_t i = holdStart; i < kLength; ++i)
        ASSERT_EQ(rig.out[size_t(i)], 0.7f * 0.5f) << i;
    EXPECT_EQ(rig.stages.stage(), EnvelopeStages::kSustainStage);
    EXPECT_TRUE(rig.stages.isHolding());
}

TEST(EnvelopeStages, SustainAtOneHoldsWhereTheAttackEnds) {
    Rig rig;
    Rig::set(rig.sustain, 1.0f);
    rig.startAttack();
    rig.stages.render(0, 512);
    ASSERT_EQ(rig.starts.size(), 2u);
    EXPECT_FALSE(rig.starts[1].second);
    EXPECT_EQ(rig.out[size_t(rig.starts[1].first - 1)], 0.5f);
    EXPECT_EQ(rig.out[511], 0.5f);
}

TEST(EnvelopeStages, GateFallingInTheAttackReleasesFromThatLevelOverItsShare) {
    Rig rig;
    rig.startAttack();
    rig.stages.render(0, 48);
    const double from = rig.stages.level();
    ASSERT_GT(from, 0.1);
    ASSERT_LT(from, 0.9);

    Rig::set(rig.gate, 0.0f);
    rig.starts.clear();
    rig.stages.gateTrigger(48, 0.0f, 0.0f);
    rig.stages.render(48, kLength - 48);
    // Curve 0 is practically a straight line: from `from` to 0 in from x 480 samples.
    const pq::envelope::Ramp ramp = pq::envelope::makeRamp(
        from, 0.0, from, 0.0f, pq::envelope::stageSeconds(0.25f, ExponentForm::Newest), kRate);
    EXPECT_EQ(rig.out[48], static_cast<float>(from + (ramp.asymptote - from) * ramp.coefficient) * 0.5f);
    ASSERT_EQ(rig.starts.size(), 2u);
    EXPECT_EQ(rig.starts[0], std::make_pair(48, true));
    EXPECT_EQ(rig.starts[1].second, false); // idle
    EXPECT_NEAR(rig.starts[1].first - 48, from * 480, 3);
    EXPECT_EQ(rig.out[size_t(rig.starts[1].first - 1)], 0.0f);
}

TEST(EnvelopeStages, TriggerRestartsTheAttackOnlyWhileTheGateIsHigh) {
    Rig rig;
    EXPECT_FALSE(rig.stages.isEdge(1.0f, 0.0f)); // the gate state starts high
    rig.stages.gateTrigger(0, 1.0f, 0.0f);
    EXPECT_FALSE(rig.stages.hasStarted());

    rig.stages.gateTrigger(0, 0.0f, 0.0f);
    rig.starts.clear();
    rig.stages.gateTrigger(0, 0.0f, 1.0f); // trigger rise with the gate low: nothing
    EXPECT_TRUE(rig.starts.empty());

    rig.stages.gateTrigger(0, 0.0f, 0.0f);
    Rig::set(rig.gate, 1.0f);
    EXPECT_TRUE(rig.stages.isEdge(1.0f, 1.0f));
    rig.stages.gateTrigger(0, 1.0f, 1.0f); // gate and trigger rise together: the attack
    rig.stages.render(0, 200);
    rig.starts.clear();
    rig.stages.gateTrigger(200, 1.0f, 0.0f);
    EXPECT_TRUE(rig.starts.empty()); // a falling trigger alone changes nothing
    rig.stages.gateTrigger(200, 1.0f, 1.0f);
    ASSERT_EQ(rig.starts.size(), 1u);
    EXPECT_EQ(rig.stages.stage(), EnvelopeStages::kAttackStage);

    rig.starts.clear();
    rig.stages.reset(300); // silence at once; the gate is taken as low ...
    EXPECT_EQ(rig.stages.level(), 0.0);
    EXPECT_EQ(rig.starts, (std::vector<std::pair<int32_t, bool>>{{300, false}}));
    rig.stages.gateTrigger(300, 1.0f, 1.0f); // ... so a high gate restarts the attack from 0
    EXPECT_EQ(rig.stages.stage(), EnvelopeStages::kAttackStage);
}

} // namespace
