// The passes of the self-sorting transform, written once for any vector width and for doubles
// and floats alike. Included by
// the baseline unit and, where the compiler can target it, by a unit built for 256-bit
// vectors; everything here has internal linkage so that the two builds never mix.
#pragma once

#include <cstddef>

#include "modules/wavetable/simd.h"

namespace pq::dft {

// What one pass reads and writes, in doubles or floats: x into y, stride, sub-transform count
// and the pass's twiddles, plain (by row and p) and each stored kSplatCopies times in a row.
template <class T> struct PassArgs {
    const T* xr;
    const T* xi;
    T* yr;
    T* yi;
    size_t stride, count;
    const T* twiddleRe;
    const T* twiddleIm;
    const T* splatRe;
    const T* splatIm;
    // When not null (strided passes only), the pass writes its outputs here instead, narrowed
    // to single precision and swapped: yf[2i] = Im y[i], yf[2i + 1] = Re y[i].
    float* yf = nullptr;
    // The first pass's sub-transforms zeroFrom .. zeroTo - 1 read only zeros (none when equal).
    size_t zeroFrom = 0, zeroTo = 0;
};

namespace {

// Split complex values of one vector width.
template <class V> struct Cx { V re, im; };

template <class V> using ScalarOf = typename V::Scalar;

template <class V> inline Cx<V> loadCx(const ScalarOf<V>* re, const ScalarOf<V>* im, size_t i) {
    return {V::load(re + i), V::load(im + i)};
}

template <class V> inline void storeCx(ScalarOf<V>* re, ScalarOf<V>* im, size_t i, Cx<V> x) {
    x.re.store(re + i);
    x.im.store(im + i);
}

template <class V> inline Cx<V> operator+(Cx<V> a, Cx<V> b) {
    return {a.re + b.re, a.im + b.im};
}
template <class V> inline Cx<V> operator-(Cx<V> a, Cx<V> b) {
    return {a.re - b.re, a.im - b.im};
}
template <class V> inline Cx<V> operator*(Cx<V> a, Cx<V> w) {
    return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re};
}
template <class V> inline Cx<V> scale(Cx<V> a, V f) {
    return {a.re * f, a.im * f};
}
// a - i b and a + i b.
template <class V> inline Cx<V> minusI(Cx<V> a, Cx<V> b) {
    return {a.re + b.im, a.im - b.re};
}
template <class V> inline Cx<V> plusI(Cx<V> a, Cx<V> b) {
    return {a.re - b.im, a.im + b.re};
}

// v(t) multiplied by e^(-2 pi i t / 8), t = 1, 2, 3.
template <class V> inline void rotateEighths(Cx<V>* v) {
    const V r = V::splat(0.70710678118654752440); // 1 / sqrt 2
    v[1] = {(v[1].re + v[1].im) * r, (v[1].im - v[1].re) * r};
    v[2] = {v[2].im, V::splat(0.0) - v[2].re};
    v[3] = {(v[3].im - v[3].re) * r, (V::splat(0.0) - v[3].re - v[3].im) * r};
}

// The R-point forward DFT of a[0 .. R-1], in place, in natural order.
template <int R, class V> [[gnu::always_inline]] inline void butterfly(Cx<V>* a) {
    if constexpr (R == 2) {
        const Cx<V> t = a[0] - a[1];
        a[0] = a[0] + a[1];
        a[1] = t;
    } else if constexpr (R == 3) {
        const V half = V::splat(0.5), s = V::splat(0.86602540378443864676); // sin(2 pi / 3)
        const Cx<V> t = a[1] + a[2];
        const Cx<V> m = a[0] - scale(t, half);
        const Cx<V> n = scale(a[1] - a[2], s);
        a[0] = a[0] + t;
        a[1] = minusI(m, n);
        a[2] = plusI(m, n);
    } else if constexpr (R == 4) {
        const Cx<V> t0 = a[0] + a[2], t1 = a[0] - a[2], t2 = a[1] + a[3], t3 = a[1] - a[3];
        a[0] = t0 + t2;
        a[2] = t0 - t2;
        a[1] = minusI(t1, t3);
        a[3] = plusI(t1, t3);
    } else if constexpr (R == 8) {
        // Halves first: u(t) = a(t) + a(t + 4), v(t) = (a(t) - a(t + 4)) e^(-2 pi i t / 8); the
        // even outputs are the 4-point transform of u, the odd ones that of v.
        Cx<V> u[4], v[4];
        for (int t = 0; t < 4; ++t) {
            u[t] = a[t] + a[t + 4];
            v[t] = a[t] - a[t + 4];
        }
        rotateEighths(v);
        butterfly<4>(u);
        butterfly<4>(v);
        for (int k = 0; k < 4; ++k) {
            a[2 * k] = u[k];
            a[2 * k + 1] = v[k];
        }
    } else if constexpr (R == 16) {
        // Four by four: the 4-point transforms over s of a(t + 4s) give b(t, k1), which are
        // multiplied by e^(-2 pi i t k1 / 16); the 4-point transforms over t then give the
        // outputs k1 + 4 k2.
        const V c1 = V::splat(0.92387953251128675613); // cos(pi / 8)
        const V s1 = V::splat(0.38268343236508977173); // sin(pi / 8)
        Cx<V> b[4][4];
        for (int t = 0; t < 4; ++t) {
            Cx<V> q[4] = {a[t], a[t + 4], a[t + 8], a[t + 12]};
            butterfly<4>(q);
            for (int k1 = 0; k1 < 4; ++k1)
                b[t][k1] = q[k1];
        }
        const V zero = V::splat(0.0);
        b[1][1] = b[1][1] * Cx<V>{c1, zero - s1}; // e^(-i pi / 8)
        b[1][3] = b[1][3] * Cx<V>{s1, zero - c1}; // e^(-3 i pi / 8)
        b[3][1] = b[3][1] * Cx<V>{s1, zero - c1};
        b[3][3] = b[3][3] * Cx<V>{zero - c1, s1};                // e^(-9 i pi / 8)
        Cx<V> eighths[4] = {b[0][0], b[1][2], b[2][2], b[3][2]}; // t k1 = 2, 4, 6: eighths of a turn
        rotateEighths(eighths);
        b[1][2] = eighths[1];
        b[2][2] = eighths[2];
        b[3][2] = eighths[3];
        b[2][1] = {(b[2][1].re + b[2][1].im) * V::splat(0.70710678118654752440),
                   (b[2][1].im - b[2][1].re) * V::splat(0.70710678118654752440)}; // t k1 = 2
        b[2][3] = {(b[2][3].im - b[2][3].re) * V::splat(0.70710678118654752440),
                   (zero - b[2][3].re - b[2][3].im) * V::splat(0.70710678118654752440)}; // t k1 = 6
        for (int k1 = 0; k1 < 4; ++k1) {
            Cx<V> q[4] = {b[0][k1], b[1][k1], b[2][k1], b[3][k1]};
            butterfly<4>(q);
            for (int k2 = 0; k2 < 4; ++k2)
                a[k1 + 4 * k2] = q[k2];
        }
    } else {
        static_assert(R == 5);
        const V c1 = V::splat(0.30901699437494742410);  // cos(2 pi / 5)
        const V c2 = V::splat(-0.80901699437494742410); // cos(4 pi / 5)
        const V s1 = V::splat(0.95105651629515357212);  // sin(2 pi / 5)
        const V s2 = V::splat(0.58778525229247312917);  // sin(4 pi / 5)
        const Cx<V> t1 = a[1] + a[4], t2 = a[2] + a[3], t3 = a[1] - a[4], t4 = a[2] - a[3];
        const Cx<V> m1 = a[0] + scale(t1, c1) + scale(t2, c2);
        const Cx<V> m2 = a[0] + scale(t1, c2) + scale(t2, c1);
        const Cx<V> n1 = scale(t3, s1) + scale(t4, s2);
        const Cx<V> n2 = scale(t3, s2) - scale(t4, s1);
        a[0] = a[0] + t1 + t2;
        a[1] = minusI(m1, n1);
        a[4] = plusI(m1, n1);
        a[2] = minusI(m2, n2);
        a[3] = plusI(m2, n2);
    }
}

// One self-sorting pass: for every sub-transform p < m and every q < s, the R inputs
// x[q + s (p + t m)] become the outputs y[q + s (R p + u)], output u multiplied by the
// twiddle of row u - 1 at p.
//
// Stride 1 (the first pass): the vector runs along p, so inputs and twiddles load in
// vectors and each lane stores on its own.
template <int R, class V, class T = ScalarOf<V>>
inline void firstPassAt(const T* xr, const T* xi, T* yr, T* yi, size_t m, size_t p, const T* twr,
                        const T* twi) {
    Cx<V> a[R];
    for (int t = 0; t < R; ++t)
        a[t] = loadCx<V>(xr, xi, p + size_t(t) * m);
    butterfly<R>(a);
    for (int u = 1; u < R; ++u)
        a[u] = a[u] * loadCx<V>(twr, twi, size_t(u - 1) * m + p);
    if constexpr (V::width == 8 && R % 8 == 0) {
        // Outputs u .. u + 7 of one lane are neighbours: eight vectors transposed.
        for (int u = 0; u < R; u += 8) {
            const size_t i = R * p + size_t(u);
            const V re[8] = {a[u].re,     a[u + 1].re, a[u + 2].re, a[u + 3].re,
                             a[u + 4].re, a[u + 5].re, a[u + 6].re, a[u + 7].re};
            const V im[8] = {a[u].im,     a[u + 1].im, a[u + 2].im, a[u + 3].im,
                             a[u + 4].im, a[u + 5].im, a[u + 6].im, a[u + 7].im};
            storeTransposed8(re, yr + i, R);
            storeTransposed8(im, yi + i, R);
        }
    } else if constexpr (V::width == 4 && R % 4 == 0) {
        // Outputs u .. u + 3 of one lane are neighbours: four vectors transposed.
        for (int u = 0; u < R; u += 4) {
            const size_t i = R * p + size_t(u);
            storeTransposed(a[u].re, a[u + 1].re, a[u + 2].re, a[u + 3].re, yr + i, R);
            storeTransposed(a[u].im, a[u + 1].im, a[u + 2].im, a[u + 3].im, yi + i, R);
        }
    } else if constexpr (V::width == 2 && R % 2 == 0) {
        // Outputs u and u + 1 of one lane are neighbours: store them as one vector.
        for (int u = 0; u < R; u += 2) {
            const size_t i = R * p + size_t(u);
            lowLanes(a[u].re, a[u + 1].re).store(yr + i);
            lowLanes(a[u].im, a[u + 1].im).store(yi + i);
            highLanes(a[u].re, a[u + 1].re).store(yr + i + R);
            highLanes(a[u].im, a[u + 1].im).store(yi + i + R);
        }
    } else {
        for (int u = 0; u < R; ++u) {
            a[u].re.storeLanes(yr + R * p + size_t(u), R);
            a[u].im.storeLanes(yi + R * p + size_t(u), R);
        }
    }
}

// Sub-transforms p .. end - 1 in vectors W, the rest in narrower ones.
template <int R, class W, class T = ScalarOf<W>>
void firstPassRange(const T* xr, const T* xi, T* yr, T* yi, size_t m, size_t p, size_t end, const T* twr,
                    const T* twi) {
    for (; p + W::width <= end; p += W::width)
        firstPassAt<R, W>(xr, xi, yr, yi, m, p, twr, twi);
    if constexpr (W::width > 1) firstPassRange<R, typename W::Half>(xr, xi, yr, yi, m, p, end, twr, twi);
}

// Sub-transforms zeroFrom .. zeroTo - 1 read only zeros: their outputs are zero.
template <int R, class W, class T = ScalarOf<W>>
void firstPass(const T* xr, const T* xi, T* yr, T* yi, size_t m, const T* twr, const T* twi, size_t zeroFrom,
               size_t zeroTo) {
    if (zeroFrom >= zeroTo) {
        firstPassRange<R, W>(xr, xi, yr, yi, m, 0, m, twr, twi);
        return;
    }
    firstPassRange<R, W>(xr, xi, yr, yi, m, 0, zeroFrom, twr, twi);
    for (size_t i = R * zeroFrom; i < R * zeroTo; ++i)
        yr[i] = yi[i] = T(0);
    firstPassRange<R, W>(xr, xi, yr, yi, m, zeroTo, m, twr, twi);
}

// Stride of two or more: the vector runs along q with one twiddle per row for all of it. The
// twiddles are read from `splat`, where each is stored kSplatCopies times in a row on a 16-byte
// boundary, at every use: they fold into the multiplies instead of occupying registers.
template <int R, bool Twiddled, bool Narrow, class V, class T = ScalarOf<V>>
inline void stridedAt(const T* xr, const T* xi, T* yr, T* yi, float* yf, size_t s, size_t m, size_t p,
                      size_t q, const T* splatRe, const T* splatIm) {
    const size_t base = q + s * R * p;
    auto put = [&](int u, Cx<V> y) {
        if (Twiddled && u > 0) {
            const size_t i = kSplatCopies<T> * (size_t(u - 1) * m + p);
            y = y * Cx<V>{V::splatAt(splatRe + i), V::splatAt(splatIm + i)};
        }
        if constexpr (Narrow)
            storeNarrowedInterleaved(y.im, y.re, yf + 2 * (base + s * size_t(u)));
        else
            storeCx(yr, yi, base + s * size_t(u), y);
    };
    if constexpr (R == 8) {
        // The even outputs are stored before the odd ones are formed, which keeps fewer
        // values live at once.
        Cx<V> u[4], v[4];
        for (int t = 0; t < 4; ++t) {
            const Cx<V> a = loadCx<V>(xr, xi, q + s * (p + size_t(t) * m));
            const Cx<V> b = loadCx<V>(xr, xi, q + s * (p + size_t(t + 4) * m));
            u[t] = a + b;
            v[t] = a - b;
        }
        butterfly<4>(u);
        for (int k = 0; k < 4; ++k)
            put(2 * k, u[k]);
        rotateEighths(v);
        butterfly<4>(v);
        for (int k = 0; k < 4; ++k)
            put(2 * k + 1, v[k]);
        return;
    }
    Cx<V> a[R];
    for (int t = 0; t < R; ++t)
        a[t] = loadCx<V>(xr, xi, q + s * (p + size_t(t) * m));
    butterfly<R>(a);
    for (int u = 0; u < R; ++u)
        put(u, a[u]);
}

// Elements q .. s - 1 of row p in vectors W, the rest in narrower ones.
template <int R, bool Twiddled, bool Narrow, class W, class T = ScalarOf<W>>
inline void stridedRow(const T* xr, const T* xi, T* yr, T* yi, float* yf, size_t s, size_t m, size_t p,
                       size_t q, const T* splatRe, const T* splatIm) {
    for (; q + W::width <= s; q += W::width)
        stridedAt<R, Twiddled, Narrow, W>(xr, xi, yr, yi, yf, s, m, p, q, splatRe, splatIm);
    if constexpr (W::width > 1)
        stridedRow<R, Twiddled, Narrow, typename W::Half>(xr, xi, yr, yi, yf, s, m, p, q, splatRe, splatIm);
}

template <int R, bool Narrow, class W, class T = ScalarOf<W>>
void stridedPass(const T* xr, const T* xi, T* yr, T* yi, float* yf, size_t s, size_t m, const T* splatRe,
                 const T* splatIm) {
    // The twiddles of sub-transform 0 are all 1.
    stridedRow<R, false, Narrow, W>(xr, xi, yr, yi, yf, s, m, 0, 0, splatRe, splatIm);
    for (size_t p = 1; p < m; ++p)
        stridedRow<R, true, Narrow, W>(xr, xi, yr, yi, yf, s, m, p, 0, splatRe, splatIm);
}

template <int R, class W> void pass(const PassArgs<ScalarOf<W>>& a) {
    if (a.stride == 1)
        firstPass<R, W>(a.xr, a.xi, a.yr, a.yi, a.count, a.twiddleRe, a.twiddleIm, a.zeroFrom, a.zeroTo);
    else if (a.yf != nullptr)
        stridedPass<R, true, W>(a.xr, a.xi, a.yr, a.yi, a.yf, a.stride, a.count, a.splatRe, a.splatIm);
    else
        stridedPass<R, false, W>(a.xr, a.xi, a.yr, a.yi, a.yf, a.stride, a.count, a.splatRe, a.splatIm);
}

// One pass of the given radix with wide vectors W (doubles or floats).
template <class W> void runPass(int radix, const PassArgs<ScalarOf<W>>& a) {
    switch (radix) {
    case 2:
        pass<2, W>(a);
        break;
    case 3:
        pass<3, W>(a);
        break;
    case 4:
        pass<4, W>(a);
        break;
    case 5:
        pass<5, W>(a);
        break;
    case 16:
        pass<16, W>(a);
        break;
    default:
        pass<8, W>(a);
        break;
    }
}

} // namespace

} // namespace pq::dft
