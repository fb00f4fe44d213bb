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
    // A stage's time input runs on a logarithmic scale: 10^(4 t - 3) seconds.
    static constexpr const char* kTimeUnit = "log 1 ms..10 s";
    using Row = pq::PinDescription;
    static constexpr Row kPins[] = {
        Row{kTrigger, "Trigger", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "0.1"}.range("0", "1"),
        Row{kGate, "Gate", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "0.1"}.range("0", "1"),
        Row{kAttack,
            "Attack",
            gmpi::kDatatypeAudio,
            gmpi::kDirectionIn,
            "0.075",
            {},
            "Attack default 0.075: 2 ms"}
            .range("0", "1")
            .unit(kTimeUnit),
        Row{kDecay, "Decay", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "0.5"}.range("0", "1").unit(kTimeUnit),
        Row{kSustain, "Sustain", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "0.7"}.range("0", "1"),
        Row{kRelease, "Release", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "0.4"}.range("0", "1").unit(
            kTimeUnit),
        Row{kOverallLevel, "Overall Level", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "1.0"}.range("0", "1"),
        Row{kAttackCurve, "Attack Curve", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "0.3", kCurveRange}.range(
            "-5", "5"),
        Row{kDecayCurve, "Decay Curve", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "0", kCurveRange}.range(
            "-5", "5"),
        Row{kReleaseCurve, "Release Curve", gmpi::kDatatypeAudio, gmpi::kDirectionIn, "0", kCurveRange}.range(
            "-5", "5"),
        Row{kSignalOut, "Signal Out", gmpi::kDatatypeAudio, gmpi::kDirectionOut},
        Row{kVoiceReset,
            "VoiceReset",
            gmpi::kDatatypeFloat,
            gmpi::kDirectionIn,
            {},
            "hostConnect=\"Voice/Active\" isPolyphonic=\"true\""}
            .range("0", "1"),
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
