// Small vector types for the transform loops: V2 holds two doubles in one 16-byte SSE2
// register (the x86-64 baseline, no other instruction set needed), V1 one double with the same
// operations, for loop tails; elsewhere V2 is two plain doubles. In a unit built for AVX, V4
// holds four doubles. Everything has internal linkage: a unit built for AVX never lends its
// code to one built for the baseline.
#pragma once

#include <cstddef>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#if defined(__AVX__)
#include <immintrin.h>
#endif
#define PQ_SIMD_SSE2 1
#else
#define PQ_SIMD_SSE2 0
#endif

namespace pq {
namespace {

struct V1 {
    using Scalar = double;
    using Half = V1; // the next narrower type of the same scalar, for loop tails
    static constexpr size_t width = 1;
    double v;
    static V1 load(const double* p) { return {*p}; }
    // The value at p, which is stored twice in a row on a 16-byte boundary.
    static V1 splatAt(const double* p) { return {*p}; }
    static V1 splat(double x) { return {x}; }
    void store(double* p) const { *p = v; }
    // Lane i goes to p[i * step].
    void storeLanes(double* p, size_t) const { *p = v; }
};
inline V1 operator+(V1 a, V1 b) {
    return {a.v + b.v};
}
inline V1 operator-(V1 a, V1 b) {
    return {a.v - b.v};
}
inline V1 operator*(V1 a, V1 b) {
    return {a.v * b.v};
}
// The lanes in reverse order.
inline V1 reversed(V1 a) {
    return a;
}
// Lane-wise the larger of m and |x|; a NaN in x is passed over.
inline V1 maxMagnitude(V1 m, V1 x) {
    const double magnitude = x.v < 0.0 ? -x.v : x.v;
    return {magnitude > m.v ? magnitude : m.v};
}
inline double largestLane(V1 a) {
    return a.v;
}

#if PQ_SIMD_SSE2
struct V2 {
    using Scalar = double;
    using Half = V1;
    static constexpr size_t width = 2;
    __m128d v;
    static V2 load(const double* p) { return {_mm_loadu_pd(p)}; }
    static V2 splatAt(const double* p) { return {_mm_load_pd(p)}; }
    static V2 splat(double x) { return {_mm_set1_pd(x)}; }
    void store(double* p) const { _mm_storeu_pd(p, v); }
    void storeLanes(double* p, size_t step) const {
        _mm_storel_pd(p, v);
        _mm_storeh_pd(p + step, v);
    }
};
inline V2 operator+(V2 a, V2 b) {
    return {_mm_add_pd(a.v, b.v)};
}
// (a0, b0) and (a1, b1).
inline V2 lowLanes(V2 a, V2 b) {
    return {_mm_unpacklo_pd(a.v, b.v)};
}
inline V2 reversed(V2 a) {
    return {_mm_shuffle_pd(a.v, a.v, 1)};
}
inline V2 highLanes(V2 a, V2 b) {
    return {_mm_unpackhi_pd(a.v, b.v)};
}
inline V2 operator-(V2 a, V2 b) {
    return {_mm_sub_pd(a.v, b.v)};
}
inline V2 operator*(V2 a, V2 b) {
    return {_mm_mul_pd(a.v, b.v)};
}
inline V2 maxMagnitude(V2 m, V2 x) {
    return {_mm_max_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), x.v), m.v)};
}
inline double largestLane(V2 a) {
    return _mm_cvtsd_f64(_mm_max_sd(a.v, _mm_unpackhi_pd(a.v, a.v)));
}
#else
struct V2 {
    using Scalar = double;
    using Half = V1;
    static constexpr size_t width = 2;
    double a, b;
    static V2 load(const double* p) { return {p[0], p[1]}; }
    static V2 splatAt(const double* p) { return {p[0], p[0]}; }
    static V2 splat(double x) { return {x, x}; }
    void store(double* p) const { p[0] = a, p[1] = b; }
    void storeLanes(double* p, size_t step) const { p[0] = a, p[step] = b; }
};
inline V2 operator+(V2 x, V2 y) {
    return {x.a + y.a, x.b + y.b};
}
inline V2 lowLanes(V2 x, V2 y) {
    return {x.a, y.a};
}
inline V2 reversed(V2 x) {
    return {x.b, x.a};
}
inline V2 highLanes(V2 x, V2 y) {
    return {x.b, y.b};
}
inline V2 operator-(V2 x, V2 y) {
    return {x.a - y.a, x.b - y.b};
}
inline V2 operator*(V2 x, V2 y) {
    return {x.a * y.a, x.b * y.b};
}
inline V2 maxMagnitude(V2 m, V2 x) {
    return {maxMagnitude(V1{m.a}, V1{x.a}).v, maxMagnitude(V1{m.b}, V1{x.b}).v};
}
inline double largestLane(V2 a) {
    return a.a > a.b ? a.a : a.b;
}
#endif

#if defined(__AVX__)
struct V4 {
    using Scalar = double;
    using Half = V2;
    static constexpr size_t width = 4;
    __m256d v;
    static V4 load(const double* p) { return {_mm256_loadu_pd(p)}; }
    static V4 splat(double x) { return {_mm256_set1_pd(x)}; }
    static V4 splatAt(const double* p) { return {_mm256_broadcast_sd(p)}; }
    void store(double* p) const { _mm256_storeu_pd(p, v); }
    void storeLanes(double* p, size_t step) const {
        const __m128d lo = _mm256_castpd256_pd128(v), hi = _mm256_extractf128_pd(v, 1);
        _mm_storel_pd(p, lo);
        _mm_storeh_pd(p + step, lo);
        _mm_storel_pd(p + 2 * step, hi);
        _mm_storeh_pd(p + 3 * step, hi);
    }
};
inline V4 operator+(V4 a, V4 b) {
    return {_mm256_add_pd(a.v, b.v)};
}
inline V4 operator-(V4 a, V4 b) {
    return {_mm256_sub_pd(a.v, b.v)};
}
inline V4 operator*(V4 a, V4 b) {
    return {_mm256_mul_pd(a.v, b.v)};
}
inline V4 maxMagnitude(V4 m, V4 x) {
    return {_mm256_max_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), x.v), m.v)};
}
inline double largestLane(V4 a) {
    return largestLane(V2{_mm_max_pd(_mm256_castpd256_pd128(a.v), _mm256_extractf128_pd(a.v, 1))});
}
inline V4 reversed(V4 a) {
    return {_mm256_permute2f128_pd(_mm256_permute_pd(a.v, 5), _mm256_permute_pd(a.v, 5), 1)};
}
// Lane l of a, b, c, d goes to p[l * step] .. p[l * step + 3].
inline void storeTransposed(V4 a, V4 b, V4 c, V4 d, double* p, size_t step) {
    const __m256d ab0 = _mm256_unpacklo_pd(a.v, b.v),
                  ab1 = _mm256_unpackhi_pd(a.v, b.v); // a0 b0 a2 b2, a1 b1 a3 b3
    const __m256d cd0 = _mm256_unpacklo_pd(c.v, d.v), cd1 = _mm256_unpackhi_pd(c.v, d.v);
    _mm256_storeu_pd(p, _mm256_permute2f128_pd(ab0, cd0, 0x20));
    _mm256_storeu_pd(p + step, _mm256_permute2f128_pd(ab1, cd1, 0x20));
    _mm256_storeu_pd(p + 2 * step, _mm256_permute2f128_pd(ab0, cd0, 0x31));
    _mm256_storeu_pd(p + 3 * step, _mm256_permute2f128_pd(ab1, cd1, 0x31));
}
#endif

// Narrowing to single precision that saturates instead of overflowing to infinity; NaN stays
// NaN (min and max answer their second operand when it is NaN).
inline float narrowed(V1 x) {
    constexpr double kMax = std::numeric_limits<float>::max();
    const double v = x.v;
    return static_cast<float>(v < kMax ? (v > -kMax ? v : -kMax) : (v == v ? kMax : v));
}
inline void storeNarrowed(V1 x, float* p) {
    *p = narrowed(x);
}
inline void storeNarrowedInterleaved(V1 even, V1 odd, float* p) {
    p[0] = narrowed(even);
    p[1] = narrowed(odd);
}

#if PQ_SIMD_SSE2
inline __m128 narrowed(V2 x) {
    const __m128d lo = _mm_set1_pd(-static_cast<double>(std::numeric_limits<float>::max()));
    const __m128d hi = _mm_set1_pd(static_cast<double>(std::numeric_limits<float>::max()));
    return _mm_cvtpd_ps(_mm_max_pd(lo, _mm_min_pd(hi, x.v)));
}
inline void storeNarrowed(V2 x, float* p) {
    _mm_storel_pi(reinterpret_cast<__m64*>(p), narrowed(x));
}
inline void storeNarrowedInterleaved(V2 even, V2 odd, float* p) {
    _mm_storeu_ps(p, _mm_unpacklo_ps(narrowed(even), narrowed(odd)));
}
// Four floats, x[0 .. 3]: (x0, x2) and (x1, x3) widened.
inline void widenPairs(const float* x, V2& even, V2& odd) {
    const __m128 v = _mm_loadu_ps(x);
    even = {_mm_cvtps_pd(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 2, 0)))};
    odd = {_mm_cvtps_pd(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 0, 3, 1)))};
}
#else
inline void storeNarrowed(V2 x, float* p) {
    p[0] = narrowed(V1{x.a});
    p[1] = narrowed(V1{x.b});
}
inline void storeNarrowedInterleaved(V2 even, V2 odd, float* p) {
    p[0] = narrowed(V1{even.a});
    p[1] = narrowed(V1{odd.a});
    p[2] = narrowed(V1{even.b});
    p[3] = narrowed(V1{odd.b});
}
inline void widenPairs(const float* x, V2& even, V2& odd) {
    even = {x[0], x[2]};
    odd = {x[1], x[3]};
}
#endif

#if defined(__AVX__)
inline __m128 narrowed(V4 x) {
    const __m256d lo = _mm256_set1_pd(-static_cast<double>(std::numeric_limits<float>::max()));
    const __m256d hi = _mm256_set1_pd(static_cast<double>(std::numeric_limits<float>::max()));
    return _mm256_cvtpd_ps(_mm256_max_pd(lo, _mm256_min_pd(hi, x.v)));
}
inline void storeNarrowed(V4 x, float* p) {
    _mm_storeu_ps(p, narrowed(x));
}
inline void storeNarrowedInterleaved(V4 even, V4 odd, float* p) {
    const __m128 e = narrowed(even), o = narrowed(odd);
    _mm_storeu_ps(p, _mm_unpacklo_ps(e, o));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(e, o));
}
// Eight floats, x[0 .. 7]: the even and the odd ones widened.
inline void widenPairs(const float* x, V4& even, V4& odd) {
    const __m128 a = _mm_loadu_ps(x), b = _mm_loadu_ps(x + 4);
    even = {_mm256_cvtps_pd(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)))};
    odd = {_mm256_cvtps_pd(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)))};
}
#endif

// The same in single precision, for the transforms whose results are narrowed to floats
// anyway: F1 one float, F4 four floats in one SSE register (the baseline), F8 eight in an AVX
// register where the unit is built for it. Twiddles read by splatAt are stored four times in
// a row on a 16-byte boundary, as the double ones are stored twice.
struct F1 {
    using Scalar = float;
    using Half = F1;
    static constexpr size_t width = 1;
    float v;
    static F1 load(const float* p) { return {*p}; }
    static F1 splatAt(const float* p) { return {*p}; }
    static F1 splat(double x) { return {static_cast<float>(x)}; }
    void store(float* p) const { *p = v; }
    void storeLanes(float* p, size_t) const { *p = v; }
};
inline F1 operator+(F1 a, F1 b) {
    return {a.v + b.v};
}
inline F1 operator-(F1 a, F1 b) {
    return {a.v - b.v};
}
inline F1 operator*(F1 a, F1 b) {
    return {a.v * b.v};
}
inline void storeNarrowedInterleaved(F1 even, F1 odd, float* p) {
    p[0] = even.v;
    p[1] = odd.v;
}

#if PQ_SIMD_SSE2
struct F4 {
    using Scalar = float;
    using Half = F1;
    static constexpr size_t width = 4;
    __m128 v;
    static F4 load(const float* p) { return {_mm_loadu_ps(p)}; }
    static F4 splatAt(const float* p) { return {_mm_load_ps(p)}; }
    static F4 splat(double x) { return {_mm_set1_ps(static_cast<float>(x))}; }
    void store(float* p) const { _mm_storeu_ps(p, v); }
    void storeLanes(float* p, size_t step) const {
        float lanes[4];
        _mm_storeu_ps(lanes, v);
        for (size_t l = 0; l < 4; ++l)
            p[l * step] = lanes[l];
    }
};
inline F4 operator+(F4 a, F4 b) {
    return {_mm_add_ps(a.v, b.v)};
}
inline F4 operator-(F4 a, F4 b) {
    return {_mm_sub_ps(a.v, b.v)};
}
inline F4 operator*(F4 a, F4 b) {
    return {_mm_mul_ps(a.v, b.v)};
}
// Lane l of a, b, c, d goes to p[l * step] .. p[l * step + 3].
inline void storeTransposed(F4 a, F4 b, F4 c, F4 d, float* p, size_t step) {
    const __m128 ab0 = _mm_unpacklo_ps(a.v, b.v), ab1 = _mm_unpackhi_ps(a.v, b.v); // a0 b0 a1 b1, a2 b2 a3 b3
    const __m128 cd0 = _mm_unpacklo_ps(c.v, d.v), cd1 = _mm_unpackhi_ps(c.v, d.v);
    _mm_storeu_ps(p, _mm_movelh_ps(ab0, cd0));
    _mm_storeu_ps(p + step, _mm_movehl_ps(cd0, ab0));
    _mm_storeu_ps(p + 2 * step, _mm_movelh_ps(ab1, cd1));
    _mm_storeu_ps(p + 3 * step, _mm_movehl_ps(cd1, ab1));
}
inline void storeNarrowedInterleaved(F4 even, F4 odd, float* p) {
    _mm_storeu_ps(p, _mm_unpacklo_ps(even.v, odd.v));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(even.v, odd.v));
}
#else
struct F4 {
    using Scalar = float;
    using Half = F1;
    static constexpr size_t width = 4;
    float v[4];
    static F4 load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static F4 splatAt(const float* p) { return {{p[0], p[0], p[0], p[0]}}; }
    static F4 splat(double x) {
        const float f = static_cast<float>(x);
        return {{f, f, f, f}};
    }
    void store(float* p) const {
        for (size_t l = 0; l < 4; ++l)
            p[l] = v[l];
    }
    void storeLanes(float* p, size_t step) const {
        for (size_t l = 0; l < 4; ++l)
            p[l * step] = v[l];
    }
};
inline F4 operator+(F4 a, F4 b) {
    return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
}
inline F4 operator-(F4 a, F4 b) {
    return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}};
}
inline F4 operator*(F4 a, F4 b) {
    return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
}
inline void storeTransposed(F4 a, F4 b, F4 c, F4 d, float* p, size_t step) {
    for (size_t l = 0; l < 4; ++l) {
        p[l * step] = a.v[l];
        p[l * step + 1] = b.v[l];
        p[l * step + 2] = c.v[l];
        p[l * step + 3] = d.v[l];
    }
}
inline void storeNarrowedInterleaved(F4 even, F4 odd, float* p) {
    for (size_t l = 0; l < 4; ++l) {
        p[2 * l] = even.v[l];
        p[2 * l + 1] = odd.v[l];
    }
}
#endif

#if defined(__AVX__)
struct F8 {
    using Scalar = float;
    using Half = F4;
    static constexpr size_t width = 8;
    __m256 v;
    static F8 load(const float* p) { return {_mm256_loadu_ps(p)}; }
    static F8 splatAt(const float* p) { return {_mm256_broadcast_ss(p)}; }
    static F8 splat(double x) { return {_mm256_set1_ps(static_cast<float>(x))}; }
    void store(float* p) const { _mm256_storeu_ps(p, v); }
    void storeLanes(float* p, size_t step) const {
        float lanes[8]; // unaligned: not every Windows compiler aligns the stack to 32 bytes
        _mm256_storeu_ps(lanes, v);
        for (size_t l = 0; l < 8; ++l)
            p[l * step] = lanes[l];
    }
};
inline F8 operator+(F8 a, F8 b) {
    return {_mm256_add_ps(a.v, b.v)};
}
inline F8 operator-(F8 a, F8 b) {
    return {_mm256_sub_ps(a.v, b.v)};
}
inline F8 operator*(F8 a, F8 b) {
    return {_mm256_mul_ps(a.v, b.v)};
}
// Lane l of x[0 .. 7] goes to p[l * step] .. p[l * step + 7].
inline void storeTransposed8(const F8* x, float* p, size_t step) {
    const __m256 t0 = _mm256_unpacklo_ps(x[0].v, x[1].v), t1 = _mm256_unpackhi_ps(x[0].v, x[1].v);
    const __m256 t2 = _mm256_unpacklo_ps(x[2].v, x[3].v), t3 = _mm256_unpackhi_ps(x[2].v, x[3].v);
    const __m256 t4 = _mm256_unpacklo_ps(x[4].v, x[5].v), t5 = _mm256_unpackhi_ps(x[4].v, x[5].v);
    const __m256 t6 = _mm256_unpacklo_ps(x[6].v, x[7].v), t7 = _mm256_unpackhi_ps(x[6].v, x[7].v);
    // Within each 128-bit half: lanes 0 and 1 (from t0, t2 ..), then 2 and 3 (from t1, t3 ..).
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(u0, u4, 0x20));
    _mm256_storeu_ps(p + step, _mm256_permute2f128_ps(u1, u5, 0x20));
    _mm256_storeu_ps(p + 2 * step, _mm256_permute2f128_ps(u2, u6, 0x20));
    _mm256_storeu_ps(p + 3 * step, _mm256_permute2f128_ps(u3, u7, 0x20));
    _mm256_storeu_ps(p + 4 * step, _mm256_permute2f128_ps(u0, u4, 0x31));
    _mm256_storeu_ps(p + 5 * step, _mm256_permute2f128_ps(u1, u5, 0x31));
    _mm256_storeu_ps(p + 6 * step, _mm256_permute2f128_ps(u2, u6, 0x31));
    _mm256_storeu_ps(p + 7 * step, _mm256_permute2f128_ps(u3, u7, 0x31));
}
inline void storeNarrowedInterleaved(F8 even, F8 odd, float* p) {
    const __m256 lo = _mm256_unpacklo_ps(even.v, odd.v), hi = _mm256_unpackhi_ps(even.v, odd.v);
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}
#endif

// Twiddles read by splatAt are stored this many times in a row: 16 bytes.
template <class T> inline constexpr size_t kSplatCopies = 16 / sizeof(T);

} // namespace
} // namespace pq
