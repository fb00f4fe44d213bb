// The oscillator's voices read in SIMD lanes: four at a time in SSE2 (the x86-64 baseline),
// eight at a time in AVX2 where the processor has it. Each lane steps its voice's phase, warps
// it and reads the band table exactly as the one-voice steps of table_reading.h do, so phases
// and per-voice samples carry the same bits; only the order in which the voices are summed
// differs (lane-wise first, then across the lanes).
//
// A reader plays one sample at a time (play, playPair) or a run of samples over which the
// voices' increments and tables stay as they are, with the phases held in registers
// (playRunPair, whose lane-wise sums laneTotal and laneTotals4 add up).
//
// A wave's seven voices sit in eight slots. Voices not in play have an increment of 0, so their
// phases stand still, and their samples are masked out of the sum.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "modules/wavetable/table_reading.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PQ_VOICE_LANES_SSE2 1
#else
#define PQ_VOICE_LANES_SSE2 0
#endif

// The eight-lane reader is compiled for AVX2 function by function (the target attribute), so
// nothing else in a unit that includes this header is built for it; its callers are built for
// AVX2 in the same way, inline it, and are picked only where the processor has AVX2.
#if PQ_VOICE_LANES_SSE2 && (defined(__GNUC__) || defined(__clang__)) &&                                      \
    (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define PQ_VOICE_LANES_WIDE 1
#define PQ_AVX2_FUNCTION __attribute__((target("avx2")))
// A block routine built for AVX2 with everything it calls inlined into it, so that no code
// outside it is built for AVX2. AVX2 has no fused multiply-adds, so every lane rounds as the
// baseline build does.
#define PQ_AVX2_ROUTINE __attribute__((target("avx2"), flatten))
#else
#define PQ_VOICE_LANES_WIDE 0
#define PQ_AVX2_ROUTINE
#endif

namespace pq {

// Whether the processor can run the eight-lane reader.
inline bool wideVoiceLanesAvailable() {
#if PQ_VOICE_LANES_WIDE
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

inline constexpr int32_t kVoiceLaneWidth = 4;
inline constexpr int32_t kVoiceSlots = 8; // seven voices and one lane that is never in play

// One wave's voices, laid out for the lanes.
struct VoiceLanes {
    alignas(32) std::array<float, kVoiceSlots> phase{};
    alignas(32) std::array<float, kVoiceSlots> increment{}; // 0 for a voice not in play
    alignas(32) std::array<uint32_t, kVoiceSlots> inPlay{}; // all bits set for a voice in play
    int32_t groups = 0;                                     // lane groups holding a voice in play

    // From 2^24 on, a phase (below 1) plus the increment rounds to a whole number, and the
    // voice's phase wraps to 0 on every step. Any such increment gives that, so increments are
    // held below 2^31, where the lanes' integer conversion stays exact, and an infinite one no
    // longer turns the phase into NaN.
    static constexpr float kLargestIncrement = 1073741824.0f; // 2^30

    // The first `voices` voices (0 .. 7) play with `increments`; the others keep their phases.
    void play(int32_t voices, const float* increments) {
        for (int32_t v = 0; v < kVoiceSlots; ++v) {
            const bool on = v < voices;
            increment[size_t(v)] = on ? laneIncrement(increments[v]) : 0.0f;
            inPlay[size_t(v)] = on ? ~uint32_t{0} : 0u;
        }
        groups = (voices + kVoiceLaneWidth - 1) / kVoiceLaneWidth;
    }
    // A new increment for voice `v`, which is in play.
    void setIncrement(int32_t v, float value) { increment[size_t(v)] = laneIncrement(value); }

private:
    static float laneIncrement(float value) { return std::min(value, kLargestIncrement); }
};

namespace {

#if PQ_VOICE_LANES_SSE2

// The two ends of the segments at four indices (0 .. 2046): each pair of neighbouring samples
// in one 8-byte load, then transposed into the left ends and the right ends.
inline void readSegments(const float* table, __m128i i, __m128& left, __m128& right) {
    const auto pair = [table](uint64_t index) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + index)));
    };
    const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(i));
    const auto high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(i, i)));
    const __m128 pairs01 = _mm_unpacklo_ps(pair(low & 0xffffffffu), pair(low >> 32));
    const __m128 pairs23 = _mm_unpacklo_ps(pair(high & 0xffffffffu), pair(high >> 32));
    left = _mm_movelh_ps(pairs01, pairs23);
    right = _mm_movehl_ps(pairs23, pairs01);
}

// Two waves' sums across the lanes, sharing their shuffles: (a0 + a2, b0 + b2, a1 + a3,
// b1 + b3), then the upper pair added to the lower.
inline void laneSums(__m128 va, __m128 vb, float& sumA, float& sumB) {
    const __m128 t = _mm_add_ps(_mm_unpacklo_ps(va, vb), _mm_unpackhi_ps(va, vb));
    const __m128 s = _mm_add_ps(t, _mm_movehl_ps(t, t));
    sumA = _mm_cvtss_f32(s);
    sumB = _mm_cvtss_f32(_mm_shuffle_ps(s, s, 1));
}
inline float laneSum(__m128 v) {
    const __m128 halves = _mm_add_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_add_ss(halves, _mm_shuffle_ps(halves, halves, 1)));
}

// The totals of four samples' lane-wise sums (sums[0 .. 15], four a sample), each added as
// laneSum adds them: transposed so that each lane's values sit in one register.
inline __m128 laneTotals4(const float* sums) {
    __m128 r0 = _mm_load_ps(sums), r1 = _mm_load_ps(sums + 4);
    __m128 r2 = _mm_load_ps(sums + 8), r3 = _mm_load_ps(sums + 12);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    return _mm_add_ps(_mm_add_ps(r0, r2), _mm_add_ps(r1, r3));
}
// Per sample the total of four lane-wise sums (sums[4n .. 4n + 3]).
inline float laneTotal(const float* sums) {
    return laneSum(_mm_load_ps(sums));
}

// Reads voices in lanes; made once per block routine call so that its constants stay in
// registers across the sample loop.
class VoiceLaneReader {
public:
    // Steps the voices of one wave by one sample; answers the sum of their samples.
    template <bool Warp> float play(VoiceLanes& lanes, const float* table, const WarpShape& shape) const {
        return laneSum(readLanes<Warp>(lanes, table, warp(shape)));
    }

    // The same for two waves at once; the two sums across the lanes share their shuffles.
    template <bool Warp>
    void playPair(VoiceLanes& a, const float* tableA, VoiceLanes& b, const float* tableB,
                  const WarpShape& shape, float& sumA, float& sumB) const {
        const Warped w = warp(shape);
        laneSums(readLanes<Warp>(a, tableA, w), readLanes<Warp>(b, tableB, w), sumA, sumB);
    }

private:
    struct Warped {
        __m128 h, below, above;
    };
    static Warped warp(const WarpShape& shape) {
        return {_mm_set1_ps(shape.h), _mm_set1_ps(shape.below), _mm_set1_ps(shape.above)};
    }

public:
    // Steps the voices of two waves over `count` samples, the phases held in registers (every
    // group's phase is its own chain of dependent steps, so all of them run side by side);
    // shapes holds each sample's warp (read when Warp). Writes per sample the four lane-wise
    // sums of each wave's voices to sumsA[4n .. 4n + 3] and sumsB[4n .. 4n + 3], which laneTotal
    // and laneTotals4 add up as play would.
    template <bool Warp>
    void playRunPair(VoiceLanes& a, const float* tableA, VoiceLanes& b, const float* tableB,
                     const WarpShape* shapes, int32_t count, float* sumsA, float* sumsB) const {
        // A loop for each count of groups in play (0 .. 2 per wave), so that each holds only
        // the groups it plays.
#define PQ_RUN_PAIR(groupsA, groupsB)                                                                        \
    case groupsA * 3 + groupsB:                                                                              \
        runPair<Warp, groupsA, groupsB>(a, tableA, b, tableB, shapes, count, sumsA, sumsB);                  \
        return;
        switch (a.groups * 3 + b.groups) {
            PQ_RUN_PAIR(0, 0)
            PQ_RUN_PAIR(0, 1)
            PQ_RUN_PAIR(0, 2)
            PQ_RUN_PAIR(1, 0)
            PQ_RUN_PAIR(1, 1)
            PQ_RUN_PAIR(1, 2)
            PQ_RUN_PAIR(2, 0)
            PQ_RUN_PAIR(2, 1)
        default:
            runPair<Warp, 2, 2>(a, tableA, b, tableB, shapes, count, sumsA, sumsB);
            return;
        }
#undef PQ_RUN_PAIR
    }

private:
    // A wave's groups 0 .. Groups - 1 held in registers.
    template <int Groups> struct Held {
        __m128 phase[2], increment[2], inPlay[2];
        explicit Held(const VoiceLanes& lanes) {
            for (int g = 0; g < Groups; ++g) {
                phase[g] = _mm_load_ps(lanes.phase.data() + g * kVoiceLaneWidth);
                increment[g] = _mm_load_ps(lanes.increment.data() + g * kVoiceLaneWidth);
                inPlay[g] = _mm_castsi128_ps(_mm_load_si128(
                    reinterpret_cast<const __m128i*>(lanes.inPlay.data() + g * kVoiceLaneWidth)));
            }
        }
        void store(VoiceLanes& lanes) const {
            for (int g = 0; g < Groups; ++g)
                _mm_store_ps(lanes.phase.data() + g * kVoiceLaneWidth, phase[g]);
        }
    };

    // One sample of a wave's held groups: the first group's samples plus the second's.
    template <bool Warp, int Groups>
    __m128 stepHeld(Held<Groups>& held, const float* table, const Warped& shape) const {
        if constexpr (Groups == 0) {
            return _mm_setzero_ps();
        } else {
            held.phase[0] = step(held.phase[0], held.increment[0]);
            const __m128 first = _mm_and_ps(read<Warp>(held.phase[0], table, shape), held.inPlay[0]);
            if constexpr (Groups == 1) return first;
            held.phase[1] = step(held.phase[1], held.increment[1]);
            return _mm_add_ps(first, _mm_and_ps(read<Warp>(held.phase[1], table, shape), held.inPlay[1]));
        }
    }

    template <bool Warp, int GroupsA, int GroupsB>
    void runPair(VoiceLanes& a, const float* tableA, VoiceLanes& b, const float* tableB,
                 const WarpShape* shapes, int32_t count, float* sumsA, float* sumsB) const {
        Held<GroupsA> heldA(a);
        Held<GroupsB> heldB(b);
        for (int32_t n = 0; n < count; ++n) {
            Warped shape{};
            if constexpr (Warp) shape = warp(shapes[n]);
            _mm_store_ps(sumsA + 4 * n, stepHeld<Warp>(heldA, tableA, shape));
            _mm_store_ps(sumsB + 4 * n, stepHeld<Warp>(heldB, tableB, shape));
        }
        heldA.store(a);
        heldB.store(b);
    }

    // The phase step; the phase loses its integer part, which is 0 unless it has reached 1
    // (exact: phases stay below 2^31).
    static __m128 step(__m128 phase, __m128 increment) {
        const __m128 p = _mm_add_ps(phase, increment);
        return _mm_sub_ps(p, _mm_cvtepi32_ps(_mm_cvttps_epi32(p)));
    }

    // The samples at phases p, warped when Warp.
    template <bool Warp> __m128 read(__m128 p, const float* table, const Warped& shape) const {
        __m128 w = p;
        if constexpr (Warp) {
            const __m128 below = _mm_cmplt_ps(p, shape.h);
            const __m128 first = _mm_mul_ps(shape.below, p);
            const __m128 second = _mm_add_ps(half_, _mm_mul_ps(shape.above, _mm_sub_ps(p, shape.h)));
            w = _mm_or_ps(_mm_and_ps(below, first), _mm_andnot_ps(below, second));
        }

        // The segment is limited to the last one; NaN reads it too, so no lane reads outside.
        const __m128 k = _mm_mul_ps(w, span_);
        const __m128i i = _mm_cvttps_epi32(_mm_min_ps(k, lastSegment_));
        const __m128 f = _mm_sub_ps(k, _mm_cvtepi32_ps(i));

        __m128 left, right;
        readSegments(table, i, left, right);
        return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one_, f), left), _mm_mul_ps(f, right));
    }

    template <bool Warp> __m128 readLanes(VoiceLanes& lanes, const float* table, const Warped& shape) const {
        // At most two groups: tested rather than looped, so that both stay straight code.
        if (lanes.groups == 0) return _mm_setzero_ps();
        const __m128 first = readGroup<Warp>(lanes, 0, table, shape);
        if (lanes.groups == 1) return first;
        return _mm_add_ps(first, readGroup<Warp>(lanes, kVoiceLaneWidth, table, shape));
    }

    // Four voices from `at` on, for one sample: phases stepped and stored, samples answered (0
    // in lanes not in play).
    template <bool Warp>
    __m128 readGroup(VoiceLanes& lanes, int32_t at, const float* table, const Warped& shape) const {
        float* phase = lanes.phase.data() + at;
        const __m128 p = step(_mm_load_ps(phase), _mm_load_ps(lanes.increment.data() + at));
        _mm_store_ps(phase, p);
        const __m128i inPlay = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.inPlay.data() + at));
        return _mm_and_ps(read<Warp>(p, table, shape), _mm_castsi128_ps(inPlay));
    }

    __m128 one_ = _mm_set1_ps(1.0f);
    __m128 half_ = _mm_set1_ps(0.5f);
    __m128 span_ = _mm_set1_ps(kBandTableSpan);
    __m128 lastSegment_ = _mm_set1_ps(static_cast<float>(kBandTableLastSegment));
};

#if PQ_VOICE_LANES_WIDE
// All eight voice slots of a wave in one 256-bit group. Only for processors with AVX2.
class WideVoiceLaneReader {
public:
    template <bool Warp>
    PQ_AVX2_FUNCTION float play(VoiceLanes& lanes, const float* table, const WarpShape& shape) const {
        return laneSum(halvesAdded(readLanes<Warp>(lanes, table, shape)));
    }

    template <bool Warp>
    PQ_AVX2_FUNCTION void playPair(VoiceLanes& a, const float* tableA, VoiceLanes& b, const float* tableB,
                                   const WarpShape& shape, float& sumA, float& sumB) const {
        laneSums(halvesAdded(readLanes<Warp>(a, tableA, shape)),
                 halvesAdded(readLanes<Warp>(b, tableB, shape)), sumA, sumB);
    }

    // As VoiceLaneReader::playRunPair; the eight lanes' sums are added by halves first, as
    // play adds them.
    template <bool Warp>
    PQ_AVX2_FUNCTION void playRunPair(VoiceLanes& a, const float* tableA, VoiceLanes& b, const float* tableB,
                                      const WarpShape* shapes, int32_t count, float* sumsA,
                                      float* sumsB) const {
        if (a.groups != 0 && b.groups != 0) {
            __m256 pa = _mm256_load_ps(a.phase.data()), pb = _mm256_load_ps(b.phase.data());
            const __m256 ia = _mm256_load_ps(a.increment.data()), ib = _mm256_load_ps(b.increment.data());
            const __m256 ma = inPlayOf(a), mb = inPlayOf(b);
            for (int32_t n = 0; n < count; ++n) {
                const WarpShape shape = Warp ? shapes[n] : WarpShape{};
                pa = step(pa, ia);
                pb = step(pb, ib);
                _mm_store_ps(sumsA + 4 * n, halvesAdded(_mm256_and_ps(read<Warp>(pa, tableA, shape), ma)));
                _mm_store_ps(sumsB + 4 * n, halvesAdded(_mm256_and_ps(read<Warp>(pb, tableB, shape), mb)));
            }
            _mm256_store_ps(a.phase.data(), pa);
            _mm256_store_ps(b.phase.data(), pb);
            return;
        }
        playRun<Warp>(a, tableA, shapes, count, sumsA);
        playRun<Warp>(b, tableB, shapes, count, sumsB);
    }

private:
    PQ_AVX2_FUNCTION static __m256 inPlayOf(const VoiceLanes& lanes) {
        return _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.inPlay.data())));
    }

    // One wave alone (the other has no voice in play).
    template <bool Warp>
    PQ_AVX2_FUNCTION void playRun(VoiceLanes& lanes, const float* table, const WarpShape* shapes,
                                  int32_t count, float* sums) const {
        if (lanes.groups == 0) {
            std::fill_n(sums, 4 * count, 0.0f);
            return;
        }
        __m256 p = _mm256_load_ps(lanes.phase.data());
        const __m256 increment = _mm256_load_ps(lanes.increment.data());
        const __m256 inPlay = inPlayOf(lanes);
        for (int32_t n = 0; n < count; ++n) {
            p = step(p, increment);
            const __m256 sample = _mm256_and_ps(read<Warp>(p, table, Warp ? shapes[n] : WarpShape{}), inPlay);
            _mm_store_ps(sums + 4 * n, halvesAdded(sample));
        }
        _mm256_store_ps(lanes.phase.data(), p);
    }

    PQ_AVX2_FUNCTION static __m256 step(__m256 phase, __m256 increment) {
        const __m256 p = _mm256_add_ps(phase, increment);
        return _mm256_sub_ps(p, _mm256_cvtepi32_ps(_mm256_cvttps_epi32(p)));
    }

    PQ_AVX2_FUNCTION static __m128 halvesAdded(__m256 v) {
        return _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    }

    template <bool Warp>
    PQ_AVX2_FUNCTION static __m256 readLanes(VoiceLanes& lanes, const float* table, const WarpShape& shape) {
        if (lanes.groups == 0) return _mm256_setzero_ps();
        float* phase = lanes.phase.data();
        const __m256 p = step(_mm256_load_ps(phase), _mm256_load_ps(lanes.increment.data()));
        _mm256_store_ps(phase, p);
        const __m256i inPlay = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.inPlay.data()));
        return _mm256_and_ps(read<Warp>(p, table, shape), _mm256_castsi256_ps(inPlay));
    }

    // The samples at phases p, warped when Warp.
    template <bool Warp>
    PQ_AVX2_FUNCTION static __m256 read(__m256 p, const float* table, const WarpShape& shape) {
        const __m256 one = _mm256_set1_ps(1.0f);
        __m256 w = p;
        if constexpr (Warp) {
            const __m256 h = _mm256_set1_ps(shape.h);
            const __m256 below = _mm256_cmp_ps(p, h, _CMP_LT_OQ);
            const __m256 first = _mm256_mul_ps(_mm256_set1_ps(shape.below), p);
            const __m256 second = _mm256_add_ps(
                _mm256_set1_ps(0.5f), _mm256_mul_ps(_mm256_set1_ps(shape.above), _mm256_sub_ps(p, h)));
            w = _mm256_blendv_ps(second, first, below);
        }

        const __m256 k = _mm256_mul_ps(w, _mm256_set1_ps(kBandTableSpan));
        const __m256i i =
            _mm256_cvttps_epi32(_mm256_min_ps(k, _mm256_set1_ps(static_cast<float>(kBandTableLastSegment))));
        const __m256 f = _mm256_sub_ps(k, _mm256_cvtepi32_ps(i));
        // Loads rather than gathers: on the processors at hand they take less time.
        __m128 leftLow, rightLow, leftHigh, rightHigh;
        readSegments(table, _mm256_castsi256_si128(i), leftLow, rightLow);
        readSegments(table, _mm256_extracti128_si256(i, 1), leftHigh, rightHigh);
        const __m256 left = _mm256_insertf128_ps(_mm256_castps128_ps256(leftLow), leftHigh, 1);
        const __m256 right = _mm256_insertf128_ps(_mm256_castps128_ps256(rightLow), rightHigh, 1);

        return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, f), left), _mm256_mul_ps(f, right));
    }
};
#endif

#else

// Without SSE2 the lanes are read one voice after another.
class VoiceLaneReader {
public:
    template <bool Warp> float play(VoiceLanes& lanes, const float* table, const WarpShape& shape) const {
        float sum = 0.0f;
        for (int32_t v = 0; v < lanes.groups * kVoiceLaneWidth; ++v) {
            if (lanes.inPlay[size_t(v)] == 0) continue;
            const float p = advanceVoicePhase(lanes.phase[size_t(v)], lanes.increment[size_t(v)]);
            lanes.phase[size_t(v)] = p;
            sum += readBandTable(table, Warp ? warpPhase(p, shape) : p);
        }
        return sum;
    }
    template <bool Warp>
    void playPair(VoiceLanes& a, const float* tableA, VoiceLanes& b, const float* tableB,
                  const WarpShape& shape, float& sumA, float& sumB) const {
        sumA = play<Warp>(a, tableA, shape);
        sumB = play<Warp>(b, tableB, shape);
    }
    // Each sample's sum in the first of its four places, zeros in the others.
    template <bool Warp>
    void playRunPair(VoiceLanes& a, const float* tableA, VoiceLanes& b, const float* tableB,
                     const WarpShape* shapes, int32_t count, float* sumsA, float* sumsB) const {
        for (int32_t n = 0; n < count; ++n) {
            const WarpShape shape = Warp ? shapes[n] : WarpShape{};
            sumsA[4 * n] = play<Warp>(a, tableA, shape);
            sumsB[4 * n] = play<Warp>(b, tableB, shape);
            sumsA[4 * n + 1] = sumsA[4 * n + 2] = sumsA[4 * n + 3] = 0.0f;
            sumsB[4 * n + 1] = sumsB[4 * n + 2] = sumsB[4 * n + 3] = 0.0f;
        }
    }
};

inline float laneTotal(const float* sums) {
    return sums[0];
}

#endif

} // namespace
} // namespace pq
