// The tuner: a semitone selection and a fine offset combined into one pitch value
// (1.0 per octave), sent whenever it changes. No audio pins, no block routine: the base lets
// it sleep after every block it is woken for.
#pragma once

#include "runtime/audio/mp_pins.h"
#include "runtime/pin_table.h"

class pqTuner : public MpBase {
public:
    enum Pin : int32_t {
        kSemitoneSelect,
        kFineOffset,
        kPitchOut,
    };
    // Each step of the selection below 24 raises the pitch by a semitone, each step above
    // lowers it.
    static constexpr const char* kSemitones =
        "+24 st=0,+23 st=1,+22 st=2,+21 st=3,+20 st=4,+19 st=5,+18 st=6,+17 st=7,"
        "+16 st=8,+15 st=9,+14 st=10,+13 st=11,+12 st=12,+11 st=13,+10 st=14,+9 st=15,"
        "+8 st=16,+7 st=17,+6 st=18,+5 st=19,+4 st=20,+3 st=21,+2 st=22,+1 st=23,"
        "0 st=24,-1 st=25,-2 st=26,-3 st=27,-4 st=28,-5 st=29,-6 st=30,-7 st=31,"
        "-8 st=32,-9 st=33,-10 st=34,-11 st=35,-12 st=36,-13 st=37,-14 st=38,-15 st=39,"
        "-16 st=40,-17 st=41,-18 st=42,-19 st=43,-20 st=44,-21 st=45,-22 st=46,-23 st=47,"
        "-24 st=48";
    using Row = pq::PinDescription;
    static constexpr Row kPins[] = {
        Row{kSemitoneSelect, "semitoneSelect", gmpi::kDatatypeInt, gmpi::kDirectionIn, "0"}.entries(
            kSemitones),
        Row{kFineOffset, "fineOffset", gmpi::kDatatypeFloat, gmpi::kDirectionIn, "0"}.range("-1", "1").unit(
            "oct"),
        Row{kPitchOut, "pitchOut", gmpi::kDatatypeFloat, gmpi::kDirectionOut}.unit("oct"),
    };
    static constexpr pq::ModuleDescription kDescription{"pq Tuner", gmpi::kSubtypeAudio, "pqTuner", kPins};

    pqTuner();
    void onSetPins() override;

private:
    pq::PinAt<kSemitoneSelect, IntInPin>
        semitoneSelect;                            // 24: no transposition; each step below raises a semitone
    pq::PinAt<kFineOffset, FloatInPin> fineOffset; // octaves added to the result
    pq::PinAt<kPitchOut, FloatOutPin> pitchOut;    // octaves
};
