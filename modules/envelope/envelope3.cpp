#include "modules/envelope/envelope3.h"

#include "runtime/boundary/edition.h"

using pq::envelope::EnvelopeStages;

namespace {
constexpr auto kExponentForm =
    pq::kSingleModuleBuild ? pq::envelope::ExponentForm::SingleModule : pq::envelope::ExponentForm::Newest;
} // namespace

Envelope3::Envelope3() : stages_(kExponentForm, *this) {
    pq::attachPins<kPins>(this, trigger, gate, attack, decay, sustain, release, overallLevel, attackCurve,
                          decayCurve, releaseCurve, signalOut, voiceReset);
}

int32_t Envelope3::open() {
    stages_.open();
    return MpBase::open();
}

void Envelope3::mapPins() {
    stages_.setSignals({gate.getBuffer(), attack.getBuffer(), decay.getBuffer(), release.getBuffer(),
                        attackCurve.getBuffer(), decayCurve.getBuffer(), releaseCurve.getBuffer(),
                        sustain.getBuffer(), overallLevel.getBuffer(), signalOut.getBuffer(),
                        sustain.isStreaming(), overallLevel.isStreaming(),
                        static_cast<double>(getSampleRate())});
}

void Envelope3::onSetPins() {
    mapPins();
    const int32_t position = getBlockPosition();
    bool reset = false;
    if (voiceReset.isUpdated() && voiceReset.getValue() > 0.0f) {
        stages_.reset(position);
        reset = true;
    }

    if (reset || gate.isUpdated() || trigger.isUpdated()) {
        if (gate.isStreaming() || trigger.isStreaming()) {
            setSubProcess(&Envelope3::subProcessGateScan);
            return;
        }
        stages_.gateTrigger(position, gate.getValue(position), trigger.getValue(position));
        // Gate and trigger stopped streaming without an edge, or nothing has been started
        // yet (a gate already high at load): settle on the current stage so that the block
        // routine renders it and the module can sleep while it holds.
        if (isSavedSubProcess(static_cast<SubProcess>(&Envelope3::subProcessGateScan)) ||
            !stages_.hasStarted())
            stages_.restartStage(position);
        return;
    }

    const int16_t stage = stages_.stage();
    if (stages_.isHolding() && stage >= EnvelopeStages::kEndStage) return;
    // News of the stage's time or target recomputes the stage from the current level; the
    // range stays measured from where the stage began. Curves and "Overall Level" are read
    // at stage starts only.
    const bool timeNews = stage == EnvelopeStages::kAttackStage    ? attack.isUpdated()
                          : stage == EnvelopeStages::kSustainStage ? decay.isUpdated()
                                                                   : release.isUpdated();
    if (timeNews || (stage == EnvelopeStages::kSustainStage && sustain.isUpdated()))
        stages_.restartStage(position);
}

void Envelope3::stageStarted(int32_t position, bool outputStreams) {
    if (gate.isStreaming() || trigger.isStreaming())
        setSubProcess(&Envelope3::subProcessGateScan);
    else
        setSubProcess(&Envelope3::subProcessStages);
    signalOut.setStreaming(outputStreams, position);
}

void Envelope3::subProcessStages(int32_t offset, int32_t count) {
    mapPins();
    stages_.render(offset, count);
}

void Envelope3::subProcessGateScan(int32_t offset, int32_t count) {
    mapPins();
    const float* gateIn = gate.getBuffer();
    const float* triggerIn = trigger.getBuffer();
    const int32_t end = offset + count;
    int32_t runStart = offset;
    for (int32_t i = offset; i < end; ++i) {
        if (!stages_.isEdge(gateIn[i], triggerIn[i])) continue;
        if (i > runStart) stages_.render(runStart, i - runStart);
        stages_.gateTrigger(i, gateIn[i], triggerIn[i]);
        runStart = i;
    }
    if (end > runStart) stages_.render(runStart, end - runStart);
}
