// ADSR3: an attack-decay-sustain-release envelope with curved segments at audio rate.
//
// A rising gate starts the attack from the current level toward 1, the decay falls to the
// sustain level, the sustain holds while the gate stays high and the release falls to 0 once
// it drops. A trigger rising while the gate is high restarts the attack; a voice reset drops
// the level to 0 at once. Gate and trigger are followed at event instants, and sample by
// sample while either of them streams.
//
// The stages themselves are the host-free EnvelopeStages (envelope_stages.h); the module maps
// its pins onto them, follows gate and trigger edges at event instants or sample by sample,
// and announces its output as not streaming while the envelope holds a constant level, so
// that the host can let the module sleep. [audio thread]
#pragma once

#include "modules/envelope/envelope_stages.h"
#include "runtime/audio/mp_pins.h"
#include "runtime/pin_table.h"

class Envelope3 : public MpBase, private pq::envelope::StageListener {
public:
    enum Pin : int32_t {
        kTrigger,
        kGate,
        kAttack,
        kDecay,
        kSustain,
        kRelease,
        kOverallLevel,
        kAttackCurve,
        kDecayCurve,
        kReleaseCurve,
        kSignalOut,
        kVoiceReset,
    };
    static constexpr const char* kCurveRange = "metadata=\",,5,-5\"";
    static constexpr pq::PinDescription kPins[] = {
        {kTrigger, "Trigger", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "0.1"},
        {kGate, "Gate", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "0.1"},
        {kAttack,
         "Attack",
         gmpi::kDatatypeAudio,
         gmpi::kDirectionIn,
         "0.075",
         {},
         "Attack default 0.075: 2 ms"},
        {kDecay, "Decay", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "0.5"},
        {kSustain, "Sustain", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "0.7"},
        {kRelease, "Release", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "0.4"},
        {kOverallLevel, "Overall Level", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "1.0"},
        {kAttackCurve, "Attack Curve", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "0.3", kCurveRange},
        {kDecayCurve, "Decay Curve", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "0", kCurveRange},
        {kReleaseCurve, "Release Curve", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "0", kCurveRange},
        {kSignalOut, "Signal Out", gmpi::kDatatypeAudio, gmpi::kDirectionOut},
        {kVoiceReset,
         "VoiceReset",
         gmpi::kDatatypeFloat,
         gmpi::kDirectionIn,
         {},
         "hostConnect=\"Voice/Active\" isPolyphonic=\"true\""},
    };
    static constexpr pq::ModuleDescription kDescription{
        "PQADSR3",
        gmpi::kSubtypeAudio,
        "Envelope3",
        kPins,
        {"QM ADSR3c", "ADSR3", "Waveform", "EnveloperAdsr.htm"}};

    Envelope3();
    int32_t open() override;
    void onSetPins() override;

private:
    // Pins in table order.
    pq::PinAt<kTrigger, AudioInPin> trigger;
    pq::PinAt<kGate, AudioInPin> gate;
    pq::PinAt<kAttack, AudioInPin> attack; // time of the attack, 0..1 for 1 ms..10 s
    pq::PinAt<kDecay, AudioInPin> decay;
    pq::PinAt<kSustain, AudioInPin> sustain; // level the decay falls to
    pq::PinAt<kRelease, AudioInPin> release;
    pq::PinAt<kOverallLevel, AudioInPin> overallLevel; // the output is the envelope times this
    pq::PinAt<kAttackCurve, AudioInPin> attackCurve;   // -5 (slow start) .. 5 (fast start)
    pq::PinAt<kDecayCurve, AudioInPin> decayCurve;
    pq::PinAt<kReleaseCurve, AudioInPin> releaseCurve;
    pq::PinAt<kSignalOut, AudioOutPin> signalOut;
    pq::PinAt<kVoiceReset, FloatInPin> voiceReset; // > 0: silence the voice at once

    // StageListener: a stage started; the output's streaming state and the block routine
    // follow it.
    void stageStarted(int32_t position, bool outputStreams) override;
    // Points the stages at this block's buffers and the inputs' streaming states.
    void mapPins();

    // Block routines.
    void subProcessStages(int32_t offset, int32_t count);
    void subProcessGateScan(int32_t offset, int32_t count);

    pq::envelope::EnvelopeStages stages_;
};
