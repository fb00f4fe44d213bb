// The fast transform behind computeDft and the band-table builder: a mixed-radix (2, 3, 4, 5, 8)
// self-sorting transform on split real and imaginary sequences of doubles, with the twiddles
// of every stage computed once per length.
//
// Plain computation, no host. A plan allocates when it is made; running it allocates nothing,
// so a plan made ahead may run on the audio thread.
#pragma once

#include <cstddef>
#include <vector>

namespace pq::dft {

// True when n > 0 has no prime factors other than 2, 3 and 5.
bool hasSmallFactors(size_t n);

// cos and sin of 2 pi k / n for k = 0 .. n - 1. Every value is taken from an angle of at most
// pi / 4 (one octant of the circle) by exact reduction, so the table is symmetric to the last
// bit: cos(2 pi k / n) == cos(2 pi (n - k) / n), sin of the quarter turn is exactly 1.
void unitCircle(size_t n, std::vector<double>& cosTable, std::vector<double>& sinTable);

// Which vectors the passes run in: the best the processor offers (256-bit where it has them),
// or the x86-64 baseline's 128-bit ones. Both give the same results to the last bit: every
// lane performs the same operations in the same order.
enum class Vectors { Best, Baseline };
bool wideVectorsAvailable();

// The forward transform X[k] = sum x[j] e^(-2 pi i j k / n), unscaled, for one length whose
// factors are 2, 3 and 5, in doubles (Plan) or in floats (FloatPlan: twice the values per
// vector and half the memory, for results that end in single precision anyway). The inverse
// is the same call with real and imaginary parts swapped (it leaves n times the inverse
// transform).
template <class T> class BasicPlan {
public:
    explicit BasicPlan(size_t n, Vectors vectors = Vectors::Best); // n must satisfy hasSmallFactors
    size_t size() const { return n_; }

    // Transforms src into dst using tmp as working room; each is a pair of sequences of
    // size() values. src may be dst (in place); tmp must differ from both. src is read only
    // when it is not dst. [any thread, no allocation]
    void forward(const T* srcRe, const T* srcIm, T* dstRe, T* dstIm, T* tmpRe, T* tmpIm) const;

    // The same transform with its result narrowed to single precision (doubles saturating, NaN
    // kept) and written swapped and interleaved: out[2k] = Im X[k], out[2k + 1] = Re X[k],
    // 2 size() floats. Called with the real and imaginary parts of a sequence swapped, this is
    // the unscaled inverse transform, interleaved as (real, imaginary). src is left as it is;
    // dst and tmp are working room. When src is known to be zero but for its first `band` and
    // last `band` - 1 entries, the work on the zeros is left out. [any thread, no allocation]
    void forwardNarrowedSwapped(const T* srcRe, const T* srcIm, float* out, T* dstRe, T* dstIm, T* tmpRe,
                                T* tmpIm, size_t band) const;

private:
    void run(const T* srcRe, const T* srcIm, T* dstRe, T* dstIm, T* tmpRe, T* tmpIm, float* narrowed,
             size_t band) const;
    struct Stage {
        int radix;
        size_t stride; // product of the radices of the earlier stages
        size_t count;  // sub-transforms of this stage: n / (stride * radix)
        size_t twiddleOffset;
    };
    size_t n_;
    bool wide_;
    std::vector<Stage> stages_;
    // Per stage, radix - 1 rows of `count` values: e^(-2 pi i p u stride / n) for row u - 1.
    std::vector<T> twiddleRe_, twiddleIm_;
    // The same values each stored 16 bytes' worth of times in a row (vectors start on 16-byte
    // boundaries).
    std::vector<T> splatRe_, splatIm_;
};
using Plan = BasicPlan<double>;
using FloatPlan = BasicPlan<float>;

} // namespace pq::dft
