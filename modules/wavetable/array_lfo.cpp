/*
 * Plays a stored wave through an LFO in the modes Off, Free Run, One Shot, Step and Tempo Sync.
 * onSetPins reads the mode, Interpolate and level pins and installs one of the templated
 * sub-process routines. Each routine moves phase_ through table_ by increment_, derives increment_
 * from Rate and inverseSampleRate_, and looks up the output. A wave arriving on wavePin replaces
 * table_, lastIndex_ and lastPosition_, which all routines share with phase_. One Shot and Step
 * hand over to subProcessStop, which freezes the output at heldValue_ and leaves subProcessFill in
 * place; open sets the sample rate and starts in Free Run.
 */
#include "modules/wavetable/array_lfo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modules/wavetable/conversions.h"
#include "modules/wavetable/table_reading.h"
#include "modules/wavetable/wave_blob.h"
#include "runtime/audio/reserve_written.h"

namespace {
constexpr size_t kDefaultWaveLength = 512;
// Waves up to this length are taken without allocating on the audio thread.
constexpr size_t kReservedWaveLength = 4096;

template <class Routine> MpBase::SubProcess asRoutine(Routine routine) {
    // Casts a templated member routine to the SubProcess type, so all variants can be stored and
    // compared as one type.
    return static_cast<MpBase::SubProcess>(routine);
}
} // namespace

ArrayLFO::ArrayLFO() {
    pq::attachPins<kPins>(this, modePin, ratePin, gatePin, triggerPin, fadeInPin, interpolatePin, wavePin,
                          levelModePin, levelEnablePin, levelPin, sparePin, tempoPin, signalOutPin);

    // The blob holds 4 bytes per sample, so this reserve and the ones below cover waves up to
    // kReservedWaveLength. table_ also needs room for the guard sample after the wave.
    wavePin.reserve(4 * kReservedWaveLength);
    pq::reserveWritten(incoming_, kReservedWaveLength);
    pq::reserveWritten(table_, kReservedWaveLength + 2);
    useDefaultWave();
}

int32_t ArrayLFO::open() {
    const float rate = getSampleRate();
    // A zero, negative or non-finite host rate falls back to 44100 Hz.
    inverseSampleRate_ = rate > 0.0f && std::isfinite(rate) ? 1.0f / rate : 1.0f / 44100.0f;
    installedMode_ = kFreeRun;
    setSubProcessRoutine(routineFor(kFreeRun));
    return gmpi::kMpOk;
}

void ArrayLFO::onSetPins() {
    const bool gateHigh = gatePin.getValue() > 0.0f;
    bool streaming = gatePin.isStreaming();
    // The output streams when the gate streams, or when the gate is high with a positive Rate;
    // otherwise the module sleeps below.
    if (gateHigh && ratePin.getValue() > 0.0f) streaming = true;
    signalOutPin.setStreaming(streaming);

    if (wavePin.isUpdated()) takeWave();

    // The next fade-in starts from silence.
    if (!gateHigh) {
        fade_.restart();
    }

    const int32_t mode = modePin.getValue();
    // A valid mode always reinstalls its routine, which also takes over from Stop or Fill.
    if (mode >= kOff && mode <= kTempoSync) {
        installedMode_ = mode;
        setSubProcessRoutine(routineFor(mode));
    } else if (isModeRoutine(installedMode_, savedSubProcess())) {
        // An unknown mode keeps the routine; Interpolate and the gain source still apply.
        setSubProcessRoutine(routineFor(installedMode_));
    }

    if (!streaming)
        setSleep();
    else
        setSleepMode(pq::SleepMode::Never);
}

MpBase::SubProcess ArrayLFO::routineFor(int32_t mode) const {
    // Level gain needs level mode 1 and a non-zero enable; otherwise the cycling routines use the
    // fade-in gain.
    return routineOf(mode, interpolatePin.getValue() != 0,
                     levelModePin.getValue() == 1 && levelEnablePin.getValue() != 0);
}

template <bool TempoSync> MpBase::SubProcess ArrayLFO::cyclingRoutine(bool interpolate, bool levelGain) {
    if (interpolate)
        return levelGain ? asRoutine(&ArrayLFO::subProcessCycling<true, true, TempoSync>)
                         : asRoutine(&ArrayLFO::subProcessCycling<true, false, TempoSync>);
    return levelGain ? asRoutine(&ArrayLFO::subProcessCycling<false, true, TempoSync>)
                     : asRoutine(&ArrayLFO::subProcessCycling<false, false, TempoSync>);
}

MpBase::SubProcess ArrayLFO::routineOf(int32_t mode, bool interpolate, bool levelGain) {
    // Modes outside the four cases, kOff included, get subProcessOff. One Shot and Step have no
    // level-gain variant.
    switch (mode) {
    case kFreeRun:
        return cyclingRoutine<false>(interpolate, levelGain);
    case kOneShot:
        return interpolate ? asRoutine(&ArrayLFO::subProcessOneShot<true>)
                           : asRoutine(&ArrayLFO::subProcessOneShot<false>);
    case kStep:
        return interpolate ? asRoutine(&ArrayLFO::subProcessStep<true>)
                           : asRoutine(&ArrayLFO::subProcessStep<false>);
    case kTempoSync:
        return cyclingRoutine<true>(interpolate, levelGain);
    }
    return asRoutine(&ArrayLFO::subProcessOff);
}

bool ArrayLFO::isModeRoutine(int32_t mode, SubProcess routine) {
    for (bool interpolate : {false, true})
        for (bool levelGain : {false, true})
            if (routine == routineOf(mode, interpolate, levelGain)) return true;
    return false;
}

void ArrayLFO::useDefaultWave() {
    // Writes one sine cycle of peak 0.5 over 512 samples, plus a guard sample at index 512 that
    // repeats the last one; phase runs from 0 to 511.
    table_.resize(kDefaultWaveLength + 1);
    for (size_t i = 0; i < kDefaultWaveLength; ++i)
        table_[i] = static_cast<float>(
            0.5 * std::sin(2.0 * std::numbers::pi * double(i) / double(kDefaultWaveLength)));
    table_[kDefaultWaveLength] = table_[kDefaultWaveLength - 1];
    lastIndex_ = static_cast<int32_t>(kDefaultWaveLength - 1);
    lastPosition_ = static_cast<float>(lastIndex_);
}

// An empty blob (or one of 1 to 3 bytes) brings back the default wave; a wave with a NaN or
// infinite sample is ignored. A single sample is played as a constant, as a two-sample table.
void ArrayLFO::takeWave() {
    const MpBlob& blob = wavePin.getValue();
    if (pq::waveSampleCount(blob.size()) == 0) {
        useDefaultWave();
    } else {
        // A blob that fails to decode leaves the previous wave and phase in place.
        if (!pq::decodeWave(blob.data(), blob.size(), incoming_)) return;
        if (incoming_.size() == 1) incoming_.push_back(incoming_[0]);
        table_.assign(incoming_.begin(), incoming_.end());
        table_.push_back(table_.back());
        // Example: 3 samples give a table of 4, with lastIndex and lastPosition both 2.
        lastIndex_ = static_cast<int32_t>(std::min<size_t>(incoming_.size() - 1, INT32_MAX));
        lastPosition_ = static_cast<float>(lastIndex_);
    }
    // A phase beyond the new wave's end is held at that end rather than wrapped: a One Shot
    // whose run is over stays over, holding the new wave's last sample, instead of starting
    // again from the wrapped position; the cycling modes wrap on their next advance.
    phase_ = std::min(phase_, lastPosition_);
}

bool ArrayLFO::triggerReset(float trigger) {
    // A trigger at 1 or above resets the phase once. The latch re-arms only after the trigger
    // falls below 1.
    if (trigger >= 1.0f && !triggerLatch_) {
        phase_ = 0.0f;
        triggerLatch_ = true;
        return true;
    }
    if (trigger < 1.0f) triggerLatch_ = false;
    return false;
}

void ArrayLFO::setOneShotIncrement(float rate) {
    // A Rate above 10 leaves increment_ unchanged and clears the memory, so the next sample at
    // that Rate comes back here.
    if (rate > 10.0f) {
        oneShotRateMemory_ = 0.0f;
        return;
    }
    // The law changes at 0.7, compared in double precision.
    const float speed = static_cast<double>(rate) > 0.7 ? rate * rate * rate * 10000.0f : rate * 2500.0f;
    // 0.7f is 0.69999999 in double, so Rate 0.7 still takes the linear law at 1750 positions per
    // second; just above it the cubic law gives about 3430.
    const float increment = speed * inverseSampleRate_;
    if (std::isfinite(increment)) increment_ = increment;
    oneShotRateMemory_ = rate;
}

void ArrayLFO::setFreeRunIncrement(float rate) {
    // A Rate above 10 stops the phase. The increment is in table positions per sample.
    const float r = rate > 10.0f ? 0.0f : rate;
    rateMemory_ = r;
    const float increment = r * kFreeRunSpeed * inverseSampleRate_;
    if (std::isfinite(increment)) increment_ = increment;
}

// The remembered value is the scaled division while the comparison uses the raw Rate.
void ArrayLFO::setTempoSyncIncrement(float rate, float tempo) {
    const float k = std::min(rate, 1.0f) * 20.0f;
    // Example: Rate 0.5 gives k = 10 and division 10. A Rate above 1 is held at division 20, and a
    // Rate below 0.05 gives division 0, which keeps the old increment.
    const int32_t division = pq::saturatingTrunc(k);
    if (division >= 1 && division <= 20) {
        const float increment = tempo * kTempoMultipliers[division] * inverseSampleRate_;
        if (std::isfinite(increment)) increment_ = increment;
    }
    // Rate equals k only at Rate 0 or 20; at any other Rate the increment is recomputed on every
    // sample.
    rateMemory_ = k;
}

// Free Run and Tempo Sync differ only in how a new Rate sets the increment.
template <bool Interpolate, bool LevelGain, bool TempoSync>
void ArrayLFO::subProcessCycling(int32_t offset, int32_t count) {
    const float* rate = ratePin.getBuffer() + offset;
    const float* trigger = triggerPin.getBuffer() + offset;
    const float* fadeIn = fadeInPin.getBuffer() + offset;
    const float* level = levelPin.getBuffer() + offset;
    const float* tempo = tempoPin.getBuffer() + offset;
    float* out = signalOutPin.getBuffer() + offset;
    // The gate is read once, at the start of the slice.
    const bool gateHigh = gatePin.getBuffer()[offset] > 0.0f;
    for (int32_t n = 0; n < count; ++n) {
        triggerReset(trigger[n]);
        const float gain = LevelGain ? level[n] : fade_.gain(fadeIn[n], inverseSampleRate_);
        // The increment is recomputed when Rate changes or while the gate is low.
        if (!(rate[n] == rateMemory_ && gateHigh)) {
            if constexpr (TempoSync)
                setTempoSyncIncrement(rate[n], tempo[n]);
            else
                setFreeRunIncrement(rate[n]);
        }
        phase_ += increment_;
        // The phase is wrapped against lastPosition_, so a shorter new wave takes effect on this
        // advance.
        phase_ = pq::wrapLfoPhase(phase_, lastPosition_);
        out[n] = pq::lookupWave<Interpolate>(table_.data(), lastIndex_, lastPosition_, phase_) * gain;
    }
}

template <bool Interpolate> void ArrayLFO::subProcessOneShot(int32_t offset, int32_t count) {
    const float* rate = ratePin.getBuffer() + offset;
    const float* trigger = triggerPin.getBuffer() + offset;
    const float* gate = gatePin.getBuffer() + offset;
    float* out = signalOutPin.getBuffer() + offset;
    for (int32_t n = 0; n < count; ++n) {
        const float t = trigger[n];
        const float g = gate[n];
        // oneShotState_ 0 restarts at the next sample, 1 is a run in progress, and 2 is armed
        // (trigger at or below 0 with the gate above 0). A trigger of 1 or more restarts only from
        // the armed state. With trigger and gate both at or below 0, every sample restarts,
        // holding the run at its first step.
        if (t >= 1.0f && g >= 1.0f) oneShotState_ = 1;
        if (t <= 0.0f && g > 0.0f) oneShotState_ = 2;
        bool restart;
        if (t >= 1.0f && oneShotState_ == 2)
            restart = true;
        else if (oneShotState_ == 0)
            restart = true;
        else
            restart = !(t > 0.0f || g > 0.0f);
        if (restart) {
            phase_ = 0.0f;
            oneShotState_ = 1;
            setOneShotIncrement(rate[n]);
        }
        // A Rate change during a run updates the increment without restarting.
        if (rate[n] != oneShotRateMemory_) setOneShotIncrement(rate[n]);

        float value;
        // Past the end, the last sample is held and Stop runs from the next call. The test comes
        // before the advance, so the sample that crosses the end is still passed to lookupWave.
        if (phase_ > lastPosition_) {
            value = table_[size_t(lastIndex_)];
            setSubProcess(&ArrayLFO::subProcessStop);
        } else {
            phase_ += increment_;
            // Only a negative increment is wrapped; running past the end ends the run instead.
            if (phase_ < 0.0f) phase_ = pq::wrapLfoPhase(phase_, lastPosition_);
            value = pq::lookupWave<Interpolate>(table_.data(), lastIndex_, lastPosition_, phase_);
        }
        heldValue_ = value;
        out[n] = value;
    }
}

template <bool Interpolate> void ArrayLFO::subProcessStep(int32_t offset, int32_t count) {
    const float* rate = ratePin.getBuffer() + offset;
    const float* trigger = triggerPin.getBuffer() + offset;
    float* out = signalOutPin.getBuffer() + offset;
    for (int32_t n = 0; n < count; ++n) {
        // State 1 waits for the trigger to fall to 0 or below, which arms state 2. The next
        // positive trigger advances the phase by Rate * 10 positions, so Rate 0.5 moves 5
        // positions.
        if (trigger[n] <= 0.0f && stepState_ == 1) {
            stepState_ = 2;
        } else if (stepState_ == 2 && trigger[n] > 0.0f) {
            const float r = rate[n] > 10.0f ? 0.0f : rate[n];
            const float advance = r * 10.0f;
            if (std::isfinite(advance)) phase_ += advance;
            phase_ = pq::wrapLfoPhase(phase_, lastPosition_);
            heldValue_ = pq::lookupWave<Interpolate>(table_.data(), lastIndex_, lastPosition_, phase_);
            stepState_ = 1;
        }
        out[n] = heldValue_;
    }
    // Every call hands over to Stop afterwards, so the held value stays until onSetPins installs
    // the Step routine again.
    setSubProcess(&ArrayLFO::subProcessStop);
}

void ArrayLFO::subProcessOff(int32_t offset, int32_t count) {
    std::fill_n(signalOutPin.getBuffer() + offset, count, 0.0f);
    setSleep();
}

// Ends a One Shot run or a Step: the output is announced as constant from the slice's last
// sample and the fill routine holds it. The slice itself holds the value too, so nothing stale
// is left in the buffer.
void ArrayLFO::subProcessStop(int32_t offset, int32_t count) {
    std::fill_n(signalOutPin.getBuffer() + offset, count, heldValue_);
    // The constant starts at the slice's last sample. For an empty slice at offset 0, max keeps
    // that position at 0.
    signalOutPin.setStreaming(false, std::max(offset + count - 1, 0));
    setSleep();
    setSubProcess(&ArrayLFO::subProcessFill);
}

void ArrayLFO::subProcessFill(int32_t offset, int32_t count) {
    std::fill_n(signalOutPin.getBuffer() + offset, count, heldValue_);
    setSleep();
}
