/*
 * Runs the envelope as a small state machine: stage_ goes from attack (0) to sustain (1, a decay
 * ramp and then a hold) to end (2, a release ramp and then idle), and isHolding_ tells a ramp from
 * a hold. reset and gateTrigger set the stage and call nextStage or startStage. startStage picks
 * the target, builds a ramp through makeRamp and chooses the segment routine, then tells the
 * listener. render runs that routine, and a ramp that ends inside the block calls nextStage
 * itself, so the routine can change partway through a block. setSignals must come before any call
 * that reads in_.
 */
#include "modules/envelope/envelope_stages.h"

#include <algorithm>
#include <cmath>

namespace pq::envelope {

// Only open puts segmentNone back, so hasStarted stays false until the first stage start.
// isHolding_ and level_ are left as they were.
void EnvelopeStages::open() {
    stage_ = kEndStage;
    stageRoutine_ = &EnvelopeStages::segmentNone;
}

// isHolding_ is not reset here, but both paths end idle. If a ramp was running, the end stage with
// target 0 and level 0 ends at once: nextStage holds at kEndStage and picks segmentIdle.
void EnvelopeStages::reset(int32_t position) {
    stage_ = kEndStage;
    level_ = 0.0;
    gateState_ = triggerState_ = false;
    startStage(position);
}

void EnvelopeStages::restartStage(int32_t position) {
    startStage(position);
}

// nextStage reads the gate from in_.gate[position], not from `gate`, so the buffer must hold the
// same value at that position. Example: a trigger rises while the gate is high, gateState_ is
// cleared, and the gate then counts as rising, which restarts the attack.
void EnvelopeStages::gateTrigger(int32_t position, float gate, float trigger) {
    const bool t = trigger > 0.0f;
    const bool g = gate > 0.0f;
    if (t != triggerState_) {
        triggerState_ = t;
        // A trigger rising while the gate is high counts as a new gate.
        if (t && g) gateState_ = false;
    }
    if (g == gateState_) return;
    gateState_ = g;
    if (g) {
        // nextStage increments -1 to kAttackStage (0).
        stage_ = -1; // nextStage moves on to the attack
    } else if (stage_ != kSustainStage) {
        stage_ = kSustainStage; // nextStage moves on to the release, the gate being low
    }
    nextStage(position);
}

// In the end stage nothing advances and the stage holds, so it idles. In the sustain stage with
// the gate still high, the stage holds the sustain level. Every other stage advances and ramps.
// stageStartLevel_ is captured only here; restartStage keeps it, so ranges stay measured from
// where the stage began.
void EnvelopeStages::nextStage(int32_t position) {
    isHolding_ = true;
    if (stage_ < kEndStage) {
        const bool sustains = stage_ == kSustainStage && in_.gate[position] > 0.0f;
        if (!sustains) {
            ++stage_;
            isHolding_ = false;
        }
    }
    stageStartLevel_ = level_;
    startStage(position);
}

void EnvelopeStages::startStage(int32_t position) {
    // Hostile input (NaN or infinite levels) must not outlive a stage start.
    if (!std::isfinite(level_)) level_ = 0.0;
    if (!std::isfinite(stageStartLevel_)) stageStartLevel_ = 0.0;
    // Targets are 0 for the end stage, the sustain input for the sustain stage (0 if it is not
    // finite) and 1 for the attack.
    if (stage_ == kEndStage) {
        targetLevel_ = 0.0f;
    } else if (stage_ == kSustainStage) {
        targetLevel_ = in_.sustain[position];
        if (!std::isfinite(targetLevel_)) targetLevel_ = 0.0f;
    } else {
        targetLevel_ = 1.0f;
    }
    targetLevelExact_ = targetLevel_;

    const bool sustainStreams = in_.sustainStreams;
    const bool levelStreams = in_.levelStreams;
    bool outputStreams = true;
    // A hold jumps straight to the target. The sustain stage's output streams only while sustain
    // or the overall level streams. Idle writes zeros and reports a constant output.
    if (isHolding_) {
        level_ = targetLevelExact_;
        if (stage_ == kSustainStage) {
            if (sustainStreams) {
                stageRoutine_ = levelStreams ? &EnvelopeStages::segmentSustain<true, true>
                                             : &EnvelopeStages::segmentSustain<true, false>;
            } else {
                stageRoutine_ = levelStreams ? &EnvelopeStages::segmentSustain<false, true>
                                             : &EnvelopeStages::segmentSustain<false, false>;
            }
            outputStreams = sustainStreams || levelStreams;
        } else {
            stageRoutine_ = &EnvelopeStages::segmentIdle;
            outputStreams = false;
        }
    } else {
        // A stage whose target is where the level already is ends at once.
        if (targetLevel_ - static_cast<float>(level_) == 0.0f) {
            // The float comparison means a level within float rounding of the target counts as
            // reached. Example: a gate rises with the level already at 1, the attack ends here and
            // the decay starts in the same call.
            nextStage(position);
            return;
        }
        const float* time = stage_ == kAttackStage    ? in_.attack
                            : stage_ == kSustainStage ? in_.decay
                                                      : in_.release;
        const float* curve = stage_ == kAttackStage    ? in_.attackCurve
                             : stage_ == kSustainStage ? in_.decayCurve
                                                       : in_.releaseCurve;
        // Example: a release that starts from a level of 0.7 has a range of 0.7. A decay from 1 to
        // a sustain of 0.7 has a range of 0.3.
        const double range = stage_ == kAttackStage    ? 1.0 - stageStartLevel_
                             : stage_ == kSustainStage ? std::fabs(stageStartLevel_ - targetLevelExact_)
                                                       : stageStartLevel_;
        const float seconds = stageSeconds(time[position], form_);
        const Ramp ramp =
            makeRamp(level_, targetLevelExact_, range, curve[position], seconds, in_.sampleRate);
        coefficient_ = ramp.coefficient;
        asymptote_ = ramp.asymptote;
        distance_ = ramp.distance;
        growth_ = ramp.growth;
        // rampSamplesLeft_ caps how many samples the ramp may take, whatever level it reaches.
        rampSamplesLeft_ = ramp.sampleLimit;

        // Only a decay toward a streaming sustain compares each sample against the sustain input.
        // Other falls compare against the fixed target.
        const RampEnd end = targetLevelExact_ > level_                  ? RampEnd::Rise
                            : stage_ == kSustainStage && sustainStreams ? RampEnd::DecayToSustain
                                                                        : RampEnd::Fall;
        switch (end) {
        case RampEnd::Rise:
            stageRoutine_ = ramp.tracksDistance ? rampRoutine<RampEnd::Rise, true>(levelStreams)
                                                : rampRoutine<RampEnd::Rise, false>(levelStreams);
            break;
        case RampEnd::Fall:
            stageRoutine_ = ramp.tracksDistance ? rampRoutine<RampEnd::Fall, true>(levelStreams)
                                                : rampRoutine<RampEnd::Fall, false>(levelStreams);
            break;
        case RampEnd::DecayToSustain:
            stageRoutine_ = ramp.tracksDistance ? rampRoutine<RampEnd::DecayToSustain, true>(levelStreams)
                                                : rampRoutine<RampEnd::DecayToSustain, false>(levelStreams);
            break;
        }
    }
    listener_.stageStarted(position, outputStreams);
}

// After each routine, remainingSamples_ > 0 means a ramp ended mid-block and nextStage has
// switched stageRoutine_. Example: a call with offset 0 and count 64 whose ramp ends at sample 9
// leaves 54 samples, so the next call runs with offset 10 and count 54.
void EnvelopeStages::render(int32_t offset, int32_t count) {
    (this->*stageRoutine_)(offset, count);
    while (remainingSamples_ > 0) {
        offset += count - remainingSamples_;
        count = remainingSamples_;
        (this->*stageRoutine_)(offset, count);
    }
}

// Writes no output.
void EnvelopeStages::segmentNone(int32_t, int32_t) {
    remainingSamples_ = 0;
}

void EnvelopeStages::segmentIdle(int32_t offset, int32_t count) {
    remainingSamples_ = 0;
    float* out = in_.out + offset;
    std::fill(out, out + count, 0.0f);
}

template <bool PerSampleSustain, bool PerSampleLevel>
void EnvelopeStages::segmentSustain(int32_t offset, int32_t count) {
    remainingSamples_ = 0;
    if (count <= 0) return;
    float* out = in_.out + offset;
    const float* sustainIn = in_.sustain + offset;
    const float* gain = in_.overallLevel + offset;
    if constexpr (!PerSampleSustain && !PerSampleLevel) {
        std::fill(out, out + count, sustainIn[0] * gain[0]);
    } else {
        for (int32_t i = 0; i < count; ++i)
            out[i] = sustainIn[PerSampleSustain ? i : 0] * gain[PerSampleLevel ? i : 0];
    }
    // level_ follows the last sustain sample read, so a release starts from the level that was
    // actually sounding.
    level_ = sustainIn[PerSampleSustain ? count - 1 : 0];
}

template <EnvelopeStages::RampEnd End, bool TracksDistance>
EnvelopeStages::Segment EnvelopeStages::rampRoutine(bool perSampleLevel) const {
    return perSampleLevel ? &EnvelopeStages::segmentRamp<End, true, TracksDistance>
                          : &EnvelopeStages::segmentRamp<End, false, TracksDistance>;
}

// The distance form multiplies level minus asymptote by growth_ on each sample. The other form
// moves the level a fraction k of the way toward the asymptote. The first sample that reaches the
// target is written as the exact target, or as the sustain input, instead of the overshoot.
template <EnvelopeStages::RampEnd End, bool PerSampleLevel, bool TracksDistance>
void EnvelopeStages::segmentRamp(int32_t offset, int32_t count) {
    remainingSamples_ = 0;
    if (count <= 0) return;
    float* out = in_.out + offset;
    const float* gain = in_.overallLevel + offset;
    const float* sustainIn = in_.sustain + offset;
    const double a = asymptote_;
    const double k = coefficient_;
    const double target = targetLevelExact_;
    const int32_t n = std::min(count, rampSamplesLeft_);
    double x = level_;
    double u = distance_;
    const double g = growth_;
    int32_t stop = -1;
    for (int32_t i = 0; i < n; ++i) {
        if constexpr (TracksDistance) {
            u *= g;
            x = a + u;
        } else {
            x += (a - x) * k;
        }
        bool reached;
        if constexpr (End == RampEnd::Rise)
            reached = x >= target;
        else if constexpr (End == RampEnd::Fall)
            reached = x <= target;
        else
            reached = x <= static_cast<double>(sustainIn[i]);
        if (reached) {
            stop = i;
            break;
        }
        out[i] = static_cast<float>(x) * gain[PerSampleLevel ? i : 0];
    }
    // Example: with rampSamplesLeft_ 5 and count 64, n is 5. If the target is not reached, the
    // count of samples left falls to 0 and stop becomes 4: sample 4 takes the target, 59 samples
    // remain and the next stage starts at offset + 5.
    if (stop < 0) {
        rampSamplesLeft_ -= n;
        if (rampSamplesLeft_ > 0) {
            level_ = x;
            distance_ = u;
            return;
        }
        // The ramp has had its time: it ends on its last sample whatever the level.
        stop = n - 1;
    }
    level_ = End == RampEnd::DecayToSustain ? static_cast<double>(sustainIn[stop]) : target;
    out[stop] = static_cast<float>(level_) * gain[PerSampleLevel ? stop : 0];
    // Should the stage move on only with the next call, that call ends the ramp at once.
    rampSamplesLeft_ = 1;
    remainingSamples_ = count - stop - 1;
    // When stop is the block's last sample, remainingSamples_ is 0 and the stage changes only in
    // the next call, whose first sample then ends the ramp.
    if (remainingSamples_ > 0) nextStage(offset + stop + 1);
}

} // namespace pq::envelope
