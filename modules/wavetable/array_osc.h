// The array oscillator: two single-cycle waves, A and B, each played by one to seven detuned
// voices from ten band-limited tables (one per octave), crossfaded by Morph. Pitch follows
// 0.1 per octave from 13.75 Hz, read from a pitch table that every instance shares through
// the host, or computed when a voice leaves 0 .. 1. Further inputs: pitch modulation, hard
// sync, phase warp, level and ring modulation.
//
// Block routines: Mix, A Only and B Only, each instantiated per warp and level setting so
// that no sample loop tests a mode; the voices are read in SIMD lanes (voice_lanes.h). Voice frequencies are
// recomputed only when a change detector fires; band tables are rebuilt in onSetPins without allocating for
// waves of typical length.
#pragma once

#include <array>
#include <vector>

#include "modules/wavetable/band_tables.h"
#include "modules/wavetable/voice_lanes.h"
#include "runtime/audio/mp_pins.h"
#include "runtime/pin_table.h"

class ArrayOsc : public MpBase {
public:
    enum Pin : int32_t {
        kWaveA,
        kWaveB,
        kPitch,
        kPitchOffsetA,
        kPitchOffsetB,
        kPitchModDepth,
        kPitchMod,
        kSpare,
        kRingMod,
        kRingModDepth,
        kLevelMode,
        kLevel,
        kSync,
        kMorph,
        kWarpMode,
        kWarp,
        kWarpModDepth,
        kWarpMod,
        kVoicesA,
        kVoicesB,
        kSpreadA,
        kSpreadB,
        kSignalOut,
    };
    // The pack's pitch law: 0.1 per octave, 0.5 = 440 Hz.
    static constexpr const char* kPitchUnit = "oct/10";
    static constexpr const char* kVoiceCounts =
        "1 voice=0,2 voices=1,3 voices=2,4 voices=3,5 voices=4,6 voices=5,7 voices=6";
    using Row = pq::PinDescription;
    static constexpr Row kPins[] = {
        Row{kWaveA, "Wave A", gmpi::kDatatypeBlob, gmpi::kDirectionIn},
        Row{kWaveB, "Wave B", gmpi::kDatatypeBlob, gmpi::kDirectionIn},
        Row{kPitch, "Pitch", gmpi::kDatatypeAudio, gmpi::kDirectionIn}.range("0", "1").unit(
            "oct/10 (0.5 = 440 Hz)"),
        Row{kPitchOffsetA, "Pitch Offset A", gmpi::kDatatypeFloat, gmpi::kDirectionIn, "0"}
            .range("-2", "2")
            .unit("oct"),
        Row{kPitchOffsetB, "Pitch Offset B", gmpi::kDatatypeFloat, gmpi::kDirectionIn, "0"}
            .range("-2", "2")
            .unit("oct"),
        Row{kPitchModDepth, "Pitch Mod Depth", gmpi::kDatatypeAudio, gmpi::kDirectionIn}.range("0", "1"),
        Row{kPitchMod, "Pitch Mod", gmpi::kDatatypeAudio, gmpi::kDirectionIn}.range("-1", "1").unit(
            kPitchUnit),
        Row{kSpare, "Spare", gmpi::kDatatypeAudio, gmpi::kDirectionIn},
        Row{kRingMod, "Ring Mod", gmpi::kDatatypeAudio, gmpi::kDirectionIn}.range("-1", "1"),
        Row{kRingModDepth, "Ring Mod Depth", gmpi::kDatatypeAudio, gmpi::kDirectionIn}.range("0", "1"),
        Row{kLevelMode, "Level Mode", gmpi::kDatatypeInt, gmpi::kDirectionIn, "0"}.entries("Off=0,On=1"),
        Row{kLevel, "Level", gmpi::kDatatypeAudio, gmpi::kDirectionIn}.range("0", "1"),
        Row{kSync, "Sync", gmpi::kDatatypeAudio, gmpi::kDirectionIn}.range("0", "1"),
        Row{kMorph, "Morph", gmpi::kDatatypeAudio, gmpi::kDirectionIn}.range("0", "1"),
        Row{kWarpMode, "Warp Mode", gmpi::kDatatypeInt, gmpi::kDirectionIn, "0"}.entries("Off=0,On=1"),
        Row{kWarp, "Warp", gmpi::kDatatypeAudio, gmpi::kDirectionIn}.range("0", "1"),
        Row{kWarpModDepth, "Warp Mod Depth", gmpi::kDatatypeAudio, gmpi::kDirectionIn}.range("0", "1"),
        Row{kWarpMod, "Warp Mod", gmpi::kDatatypeAudio, gmpi::kDirectionIn}.range("-1", "1"),
        Row{kVoicesA, "Voices A", gmpi::kDatatypeInt, gmpi::kDirectionIn, "0"}.entries(kVoiceCounts),
        Row{kVoicesB, "Voices B", gmpi::kDatatypeInt, gmpi::kDirectionIn, "0"}.entries(kVoiceCounts),
        Row{kSpreadA, "Spread A", gmpi::kDatatypeAudio, gmpi::kDirectionIn}
            .range("0", "0.1")
            .unit(kPitchUnit),
        Row{kSpreadB, "Spread B", gmpi::kDatatypeAudio, gmpi::kDirectionIn}
            .range("0", "0.1")
            .unit(kPitchUnit),
        Row{kSignalOut, "Signal Out", gmpi::kDatatypeAudio, gmpi::kDirectionOut},
    };
    static constexpr pq::ModuleDescription kDescription{"pellquin ArrayOsc", gmpi::kSubtypeAudio, "ArrayOsc",
                                                        kPins};

    static constexpr int32_t kMaxVoices = 7;
    static constexpr int32_t kPitchTableSize = 12000;
    static constexpr int32_t kPitchTableScale = 11999;
    static constexpr char16_t kPitchTableName[] = u"pq ArrayOsc PitchLUT";

    ArrayOsc();
    int32_t open() override;
    void onSetPins() override;

    // Entry i of the shared pitch table: 13.75 Hz raised by i cents.
    static void fillPitchTable(float* table);

    // Whether the voices are read in eight-voice AVX2 lanes; on by default where the processor
    // has AVX2. Turning it off (benchmarks, tests) holds them to the four-voice baseline lanes
    // from the next onSetPins on, and the band tables' transforms to 128-bit vectors (the
    // tables come out the same to the bit). Allocates: not for the audio thread.
    bool wideLanes() const { return wideLanes_; }
    void setWideLanes(bool on);

private:
    struct Wave {
        pq::BandTables tables;
        pq::VoiceLanes lanes; // phases, and the increments of the voices in play
        std::array<float, kMaxVoices> frequency{};
        std::array<float, kMaxVoices> increment{}; // frequency / sample rate, also of voices not in play
        int32_t tableIndex = 0;
        int32_t code = 0; // voice code, -1 (silent) .. 6
        int32_t voices = 1;
    };

    // Samples the Mix routine handles at a time (its working room lives on the stack).
    static constexpr int32_t kChunk = 64;
    // The routines' sample loops, over the voice lanes read by `Lanes`; built once for the
    // baseline lanes and, where the processor has them, once more for AVX2 lanes.
    template <bool Warp, bool Level, class Lanes> void mixLoop(int32_t offset, int32_t count);
    template <bool Warp, bool Level, bool IsA, class Lanes> void singleLoop(int32_t offset, int32_t count);
    template <bool Warp, bool Level> void subProcessMix(int32_t offset, int32_t count);
    template <bool Warp, bool Level, bool IsA> void subProcessSingle(int32_t offset, int32_t count);
    template <bool Warp, bool Level> PQ_AVX2_ROUTINE void subProcessMixWide(int32_t offset, int32_t count);
    template <bool Warp, bool Level, bool IsA>
    PQ_AVX2_ROUTINE void subProcessSingleWide(int32_t offset, int32_t count);

    // The inputs every routine reads and the output, from a slice's first sample on.
    struct Inputs {
        const float *pitch, *pitchMod, *pitchModDepth, *ring, *ringDepth, *level, *sync, *warp, *warpMod,
            *warpModDepth;
        float* out;
    };
    Inputs inputsAt(int32_t offset);

    enum class Playing { kMix, kAOnly, kBOnly };
    SubProcess routine(Playing playing, bool warp, bool level) const;
    void takeWave(const BlobInPin& pin, Wave& wave);
    // Table index and voice frequencies of `wave` for centre pitch `pitch` and spread `spread`.
    void setVoices(Wave& wave, float spread, float pitch);

    // Pins, in host order.
    pq::PinAt<kWaveA, BlobInPin> waveAPin;
    pq::PinAt<kWaveB, BlobInPin> waveBPin;
    pq::PinAt<kPitch, AudioInPin> pitchPin;
    pq::PinAt<kPitchOffsetA, FloatInPin> pitchOffsetAPin;
    pq::PinAt<kPitchOffsetB, FloatInPin> pitchOffsetBPin;
    pq::PinAt<kPitchModDepth, AudioInPin> pitchModDepthPin;
    pq::PinAt<kPitchMod, AudioInPin> pitchModPin;
    pq::PinAt<kSpare, AudioInPin> sparePin; // never read
    pq::PinAt<kRingMod, AudioInPin> ringModPin;
    pq::PinAt<kRingModDepth, AudioInPin> ringModDepthPin;
    pq::PinAt<kLevelMode, IntInPin> levelModePin;
    pq::PinAt<kLevel, AudioInPin> levelPin;
    pq::PinAt<kSync, AudioInPin> syncPin;
    pq::PinAt<kMorph, AudioInPin> morphPin;
    pq::PinAt<kWarpMode, IntInPin> warpModePin;
    pq::PinAt<kWarp, AudioInPin> warpPin;
    pq::PinAt<kWarpModDepth, AudioInPin> warpModDepthPin;
    pq::PinAt<kWarpMod, AudioInPin> warpModPin;
    pq::PinAt<kVoicesA, IntInPin> voicesAPin;
    pq::PinAt<kVoicesB, IntInPin> voicesBPin;
    pq::PinAt<kSpreadA, AudioInPin> spreadAPin;
    pq::PinAt<kSpreadB, AudioInPin> spreadBPin;
    pq::PinAt<kSignalOut, AudioOutPin> signalOutPin;

    Wave waveA_;
    Wave waveB_;
    std::array<float, kMaxVoices> voiceGain_{};
    bool syncLatch_ = false;
    bool wideLanes_ = pq::wideVoiceLanesAvailable();
    float offsetA_ = 0.0f;
    float offsetB_ = 0.0f;
    float changeMemory_ = -20.0f;
    float changeMemory2_ = -20.0f;
    float inverseSampleRate_ = 1.0f / 44100.0f;
    const float* pitchTable_ = nullptr;
    std::vector<float> ownPitchTable_; // only when the host gives no shared block

    pq::BandTableBuilder builder_;
    std::vector<float> incoming_;
};
