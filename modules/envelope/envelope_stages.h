// The envelope's stages, free of any host: attack, decay (then sustain) and release (then
// idle), driven by gate and trigger edges and rendered block by block.
//
// The block reads its inputs from block buffers (StageSignals) at the sample where a stage
// starts: the stage's time and curve, the sustain level and the gate; it writes the envelope
// times the overall level. Each stage renders through one segment routine chosen when the
// stage starts, by the ramp's direction and by which of sustain and overall level stream, so
// that no sample loop tests a mode. Every stage start is reported to a StageListener with
// whether the output changes from there on (false while a level holds). [audio thread]
#pragma once

#include <cstdint>

#include "modules/envelope/envelope_curve.h"

namespace pq::envelope {

// The block buffers of the current block, indexed by sample (0 is the block's first).
struct StageSignals {
    const float* gate = nullptr;
    const float* attack = nullptr; // stage times, 0..1 for 1 ms..10 s
    const float* decay = nullptr;
    const float* release = nullptr;
    const float* attackCurve = nullptr; // -5 (slow start) .. 5 (fast start)
    const float* decayCurve = nullptr;
    const float* releaseCurve = nullptr;
    const float* sustain = nullptr;      // the level the decay falls to
    const float* overallLevel = nullptr; // the output is the envelope times this
    float* out = nullptr;
    bool sustainStreams = false; // read sustain and overall level per sample while they stream
    bool levelStreams = false;
    double sampleRate = 44100.0;
};

class StageListener {
public:
    // A stage started at sample `position`; the output streams from there on or holds.
    virtual void stageStarted(int32_t position, bool outputStreams) = 0;

protected:
    ~StageListener() = default;
};

class EnvelopeStages {
public:
    enum : int16_t { kAttackStage = 0, kSustainStage = 1, kEndStage = 2 };

    EnvelopeStages(ExponentForm form, StageListener& listener) : form_(form), listener_(listener) {}

    // The buffers and states read from now on; set before each call that may start a stage.
    void setSignals(const StageSignals& signals) { in_ = signals; }

    // Idle, rendering nothing until the first stage starts.
    void open();
    // Silences the voice at `position`: level 0, idle, gate and trigger taken as low.
    void reset(int32_t position);
    // The gate and trigger values at `position`: a rising gate (or a trigger rising while the
    // gate is high) starts the attack from the current level, a falling gate the release.
    void gateTrigger(int32_t position, float gate, float trigger);
    // Recomputes the current stage from the current level at `position` (new time or target).
    void restartStage(int32_t position);
    // Renders `count` samples from `offset`, moving on through stages that end on the way.
    void render(int32_t offset, int32_t count);

    // Whether these gate and trigger values are an edge for gateTrigger.
    bool isEdge(float gate, float trigger) const {
        return (gate > 0.0f) != gateState_ || (trigger > 0.0f) != triggerState_;
    }
    // Whether any stage has started since open.
    bool hasStarted() const { return stageRoutine_ != &EnvelopeStages::segmentNone; }
    int16_t stage() const { return stage_; }
    bool isHolding() const { return isHolding_; }
    double level() const { return level_; }

private:
    using Segment = void (EnvelopeStages::*)(int32_t offset, int32_t count);
    enum class RampEnd { Rise, Fall, DecayToSustain };

    void nextStage(int32_t position);
    void startStage(int32_t position);

    // Segment routines: render `count` samples from `offset`; a ramp that reaches its target
    // leaves the samples after it in remainingSamples and moves on to the next stage.
    void segmentNone(int32_t offset, int32_t count);
    void segmentIdle(int32_t offset, int32_t count);
    template <bool PerSampleSustain, bool PerSampleLevel> void segmentSustain(int32_t offset, int32_t count);
    template <RampEnd End, bool PerSampleLevel, bool TracksDistance>
    void segmentRamp(int32_t offset, int32_t count);
    template <RampEnd End, bool TracksDistance> Segment rampRoutine(bool perSampleLevel) const;

    ExponentForm form_;
    StageListener& listener_;
    StageSignals in_;

    int16_t stage_ = kEndStage;
    bool isHolding_ = true; // the stage holds a constant level (sustain, idle)
    bool gateState_ = true; // starts high: a gate already high at load starts nothing
    bool triggerState_ = false;
    double level_ = 0.0;
    float targetLevel_ = 0.0f;
    double targetLevelExact_ = 0.0; // targetLevel as compared against `level`
    double stageStartLevel_ = 0.0;
    double coefficient_ = 0.0;
    double asymptote_ = 0.0;
    double distance_ = 0.0; // level - asymptote, for ramps run on their distance
    double growth_ = 1.0;
    int32_t rampSamplesLeft_ = 1; // samples the current ramp may still take, the last included
    int32_t remainingSamples_ = 0;
    Segment stageRoutine_ = &EnvelopeStages::segmentNone;
};

} // namespace pq::envelope
