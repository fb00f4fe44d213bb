// The band-table builder's steps around its transforms, written once for any vector width:
// the real samples widened into the half-length complex sequence, the split of its transform
// into the one-sided spectrum, the merge of a cut spectrum for a real inverse (kept in doubles
// or narrowed to floats for a single-precision inverse) and the direct sums of the two lowest
// tables. Included by the baseline unit
// (two doubles a vector) and, where the compiler can target it, by a unit built for AVX (four);
// everything here has internal linkage so that the two builds never mix. Every lane performs
// the same operations in the same order, so both builds give the same bits.
#pragma once

#include <cstddef>
#include <limits>
#include <type_traits>

#include "modules/wavetable/simd.h"

namespace pq::bandsteps {

inline constexpr size_t kLength = 2048;
inline constexpr size_t kHalf = kLength / 2;

// Bins from .. to - 1 of the merged sequence, in doubles or narrowed to floats, from the low
// bins (low), the mirrored ones (high) or both.
template <class T> struct Merges {
    void (*low)(size_t from, size_t to, const double* xr, const double* xi, const double* c, const double* s,
                T* re, T* im);
    void (*high)(size_t from, size_t to, const double* xr, const double* xi, const double* c, const double* s,
                 T* re, T* im);
    void (*both)(size_t from, size_t to, const double* xr, const double* xi, const double* c, const double* s,
                 T* re, T* im);
};

// The steps of one vector width, as the builder calls them.
struct StepTable {
    // re[n] = x[2n], im[n] = x[2n + 1], widened; n < 1024. Answers the largest |x[i]| (NaN
    // passed over).
    double (*widen)(const float* x, double* re, double* im);
    // The one-sided spectrum X[k], k < 1024, divided by 2048, from the 1024-point transform
    // (zr, zi) of the widened samples.
    void (*split)(const double* zr, const double* zi, const double* c, const double* s, double* xr,
                  double* xi);
    Merges<double> merge;
    Merges<float> mergeNarrowed;
    // The tables with harmonics below 4 (into low4) and below 2 (into low2) summed directly.
    void (*synthesiseLowest)(const double* xr, const double* xi, const double* c, const double* s,
                             float* low4, float* low2);
};

namespace {

template <class W> double widen(const float* x, double* re, double* im) {
    static_assert(kHalf % W::width == 0);
    W peak = W::splat(0.0);
    for (size_t n = 0; n < kHalf; n += W::width) {
        W even, odd;
        widenPairs(x + 2 * n, even, odd);
        even.store(re + n);
        odd.store(im + n);
        peak = maxMagnitude(maxMagnitude(peak, even), odd);
    }
    return largestLane(peak);
}

// Bins k .. k + width - 1 of the split, their mirrors 1024 - k .. read reversed from `mirror`:
// E[k] = (Z[k] + conj Z[1024 - k]) / 2, O[k] = (Z[k] - conj Z[1024 - k]) / 2i,
// X[k] = (E[k] + e^(-2 pi i k / 2048) O[k]) / 2048.
template <class V>
inline void splitAt(size_t k, size_t mirror, const double* zr, const double* zi, const double* c,
                    const double* s, double* xr, double* xi) {
    const V half = V::splat(0.5), minusHalf = V::splat(-0.5), scale = V::splat(1.0 / double(kLength));
    const V ar = V::load(zr + k), ai = V::load(zi + k);
    const V br = reversed(V::load(zr + mirror)), bi = reversed(V::load(zi + mirror));
    const V er = half * (ar + br), ei = half * (ai - bi);
    const V or_ = half * (ai + bi), oi = minusHalf * (ar - br);
    const V wr = V::load(c + k), ws = V::load(s + k);
    ((er + (or_ * wr + oi * ws)) * scale).store(xr + k);
    ((ei + (oi * wr - or_ * ws)) * scale).store(xi + k);
}

template <class W>
void split(const double* zr, const double* zi, const double* c, const double* s, double* xr, double* xi) {
    splitAt<V1>(0, 0, zr, zi, c, s, xr, xi); // bin 0 is its own mirror
    size_t k = 1;
    for (; k + W::width <= kHalf; k += W::width)
        splitAt<W>(k, kHalf - k - (W::width - 1), zr, zi, c, s, xr, xi);
    for (; k < kHalf; ++k)
        splitAt<V1>(k, kHalf - k, zr, zi, c, s, xr, xi);
}

// Bins k .. k + width - 1 of the merged sequence from a = Y[k] = X[k] / 2 (when Low) and
// b = Y[1024 - k] (when High), stored swapped: re gets Im(A + iB) = Im A + Re B, im gets
// Re(A + iB) = Re A - Im B, with A = Y[k] + conj Y[1024 - k] and
// B = (Y[k] - conj Y[1024 - k]) e^(2 pi i k / 2048).
template <class V, bool Low, bool High, class T>
inline void mergeAt(size_t k, const double* xr, const double* xi, const double* c, const double* s, T* re,
                    T* im) {
    const V half = V::splat(0.5), zero = V::splat(0.0);
    V ar = zero, ai = zero, br = zero, bi = zero;
    if constexpr (Low) {
        ar = V::load(xr + k) * half;
        ai = V::load(xi + k) * half;
    }
    if constexpr (High) {
        const size_t mirror = kHalf - k - (V::width - 1);
        br = reversed(V::load(xr + mirror)) * half;
        bi = reversed(V::load(xi + mirror)) * half;
    }
    const V sr = ar + br, si = ai - bi; // Y[k] + conj Y[1024 - k]
    const V dr = ar - br, di = ai + bi; // Y[k] - conj Y[1024 - k]
    const V wr = V::load(c + k), wi = V::load(s + k);
    const V outRe = si + (dr * wr - di * wi), outIm = sr - (dr * wi + di * wr);
    if constexpr (std::is_same_v<T, float>) {
        storeNarrowed(outRe, re + k);
        storeNarrowed(outIm, im + k);
    } else {
        outRe.store(re + k);
        outIm.store(im + k);
    }
}

template <class W, bool Low, bool High, class T>
void merge(size_t from, size_t to, const double* xr, const double* xi, const double* c, const double* s,
           T* re, T* im) {
    size_t k = from;
    for (; k + W::width <= to; k += W::width)
        mergeAt<W, Low, High>(k, xr, xi, c, s, re, im);
    for (; k < to; ++k)
        mergeAt<V1, Low, High>(k, xr, xi, c, s, re, im);
}

template <class W, class T> constexpr Merges<T> mergesOf() {
    return {&merge<W, true, false, T>, &merge<W, false, true, T>, &merge<W, true, true, T>};
}

// sum[i] = X[0] + sum over 0 < k < C of Re(X[k] z^k), z = e^(2 pi i i / 2048) = c + i s, for
// C = 4 and C = 2 at once. With cos 2t = 2c^2 - 1, cos 3t = 4c^3 - 3c, sin 2t = 2sc and
// sin 3t = s (4c^2 - 1), the sum for C = 4 is P(c) - s Q(c), two short polynomials in c whose
// coefficients are formed once: fewer operations per sample than powers of z.
struct LowestCoefficients {
    double p0, p1, p2, p3; // P(c) = p0 + p1 c + p2 c^2 + p3 c^3
    double q0, q1, q2;     // Q(c) = q0 + q1 c + q2 c^2
    double x0, r1, i1;     // the sum for C = 2: x0 + r1 c - i1 s
};

inline LowestCoefficients lowestCoefficients(const double* xr, const double* xi) {
    return {xr[0] - xr[2], xr[1] - 3.0 * xr[3], 2.0 * xr[2], 4.0 * xr[3], xi[1] - xi[3],
            2.0 * xi[2],   4.0 * xi[3],         xr[0],       xr[1],       xi[1]};
}

template <class V>
inline void synthesiseAt(size_t i, const LowestCoefficients& k, const double* c, const double* s, float* low4,
                         float* low2) {
    const V zr = V::load(c + i), zi = V::load(s + i);
    const V p = ((V::splat(k.p3) * zr + V::splat(k.p2)) * zr + V::splat(k.p1)) * zr + V::splat(k.p0);
    const V q = (V::splat(k.q2) * zr + V::splat(k.q1)) * zr + V::splat(k.q0);
    storeNarrowed(p - zi * q, low4 + i);
    storeNarrowed(V::splat(k.r1) * zr - V::splat(k.i1) * zi + V::splat(k.x0), low2 + i);
}

template <class W>
void synthesiseLowest(const double* xr, const double* xi, const double* c, const double* s, float* low4,
                      float* low2) {
    static_assert(kLength % W::width == 0);
    const LowestCoefficients k = lowestCoefficients(xr, xi);
    for (size_t i = 0; i < kLength; i += W::width)
        synthesiseAt<W>(i, k, c, s, low4, low2);
}

template <class W> constexpr StepTable stepsOf() {
    return {&widen<W>, &split<W>, mergesOf<W, double>(), mergesOf<W, float>(), &synthesiseLowest<W>};
}

} // namespace

} // namespace pq::bandsteps
