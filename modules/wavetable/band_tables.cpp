#include "modules/wavetable/band_tables.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <type_traits>

#include "modules/wavetable/band_tables_steps.h"
#include "modules/wavetable/exact_math.h"
#include "modules/wavetable/wave_blob.h"

namespace pq {

#if PQ_DFT_AVX
namespace bandsteps {
// In the unit built for 256-bit vectors.
const StepTable& avxSteps();
} // namespace bandsteps
#endif

namespace {

bool isPowerOfTwo(size_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

void requireSameLength(size_t a, size_t b) {
    if (a != b) throw SpectralError("Mismatched lengths");
}

// Working state of computeDft for one length, kept per thread: a plan of the length itself,
// or for the chirp path a plan of the convolution length, the chirp and the transform of the
// chirp kernel.
struct DftWork {
    size_t length = 0;
    bool chirp = false;
    dft::Plan plan;
    std::vector<double> tmpRe, tmpIm;
    std::vector<double> chirpCos, chirpSin; // e^(i theta(k)), k < length
    std::vector<double> kernelRe, kernelIm; // transform of the chirp kernel, divided by m
    std::vector<double> workRe, workIm;     // m

    DftWork(size_t n, bool isChirp, size_t planSize)
        : length(n), chirp(isChirp), plan(planSize), tmpRe(planSize), tmpIm(planSize) {}
};

// Bluestein's kernel for length n on the convolution length m: the chirp angles
// theta(k) = pi (k^2 mod 2n) / n, read from the circle of 2n points, and the transform of
// b(k) = b(m - k) = e^(i theta(k)).
void prepareChirp(DftWork& work, size_t m) {
    const size_t n = work.length;
    std::vector<double> circleCos, circleSin;
    dft::unitCircle(2 * n, circleCos, circleSin);
    work.chirpCos.resize(n);
    work.chirpSin.resize(n);
    // k^2 mod 2n is stepped without forming k^2.
    for (size_t k = 0, square = 0; k < n; ++k) {
        work.chirpCos[k] = circleCos[square];
        work.chirpSin[k] = circleSin[square];
        square += 2 * k + 1;
        square %= 2 * n;
    }
    work.kernelRe.assign(m, 0.0);
    work.kernelIm.assign(m, 0.0);
    work.kernelRe[0] = work.chirpCos[0];
    work.kernelIm[0] = work.chirpSin[0];
    for (size_t k = 1; k < n; ++k) {
        work.kernelRe[k] = work.kernelRe[m - k] = work.chirpCos[k];
        work.kernelIm[k] = work.kernelIm[m - k] = work.chirpSin[k];
    }
    work.plan.forward(work.kernelRe.data(), work.kernelIm.data(), work.kernelRe.data(), work.kernelIm.data(),
                      work.tmpRe.data(), work.tmpIm.data());
    // m is a power of two: the division is exact.
    const double scale = 1.0 / static_cast<double>(m);
    for (size_t k = 0; k < m; ++k) {
        work.kernelRe[k] *= scale;
        work.kernelIm[k] *= scale;
    }
    work.workRe.resize(m);
    work.workIm.resize(m);
}

// The kept state for (length, path), made when missing; the few slots are reused in turn.
DftWork& dftWork(size_t n, bool chirp, size_t planSize) {
    constexpr size_t kSlots = 4;
    thread_local std::array<std::unique_ptr<DftWork>, kSlots> slots;
    thread_local size_t nextSlot = 0;
    for (auto& slot : slots)
        if (slot && slot->length == n && slot->chirp == chirp) return *slot;
    auto work = std::make_unique<DftWork>(n, chirp, planSize);
    if (chirp) prepareChirp(*work, planSize);
    auto& slot = slots[nextSlot];
    nextSlot = (nextSlot + 1) % kSlots;
    slot = std::move(work);
    return *slot;
}

void transformInPlace(std::span<double> real, std::span<double> imag) {
    DftWork& work = dftWork(real.size(), false, real.size());
    work.plan.forward(real.data(), imag.data(), real.data(), imag.data(), work.tmpRe.data(),
                      work.tmpIm.data());
}

// x and y are transformed in place; out receives their cyclic convolution divided by n.
void convolveInPlace(std::span<double> xRe, std::span<double> xIm, std::span<double> yRe,
                     std::span<double> yIm, std::span<double> outRe, std::span<double> outIm) {
    const size_t n = xRe.size();
    computeDft(xRe, xIm);
    computeDft(yRe, yIm);
    for (size_t i = 0; i < n; ++i) {
        const double re = xRe[i] * yRe[i] - xIm[i] * yIm[i];
        outIm[i] = xIm[i] * yRe[i] + xRe[i] * yIm[i];
        outRe[i] = re;
    }
    computeDft(outIm, outRe);
    for (size_t i = 0; i < n; ++i) {
        outRe[i] /= static_cast<double>(n);
        outIm[i] /= static_cast<double>(n);
    }
}

// In place from the top down: y(2i) = x(i), y(2i+1) = midpoint of x(i) and x(i+1), the last
// midpoint towards x(0). `buffer` has room for 2n samples. Halving before adding keeps huge
// samples finite and is exact otherwise.
void doubleInPlace(float* buffer, size_t n) {
    const float first = buffer[0];
    const float last = buffer[n - 1];
    buffer[2 * n - 1] = 0.5f * last + 0.5f * first;
    buffer[2 * n - 2] = last;
    for (size_t i = n - 1; i-- > 0;) {
        const float a = buffer[i];
        const float b = buffer[i + 1];
        buffer[2 * i + 1] = 0.5f * a + 0.5f * b;
        buffer[2 * i] = a;
    }
}

// Narrowing that saturates instead of overflowing to infinity.
float narrow(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -kMax, kMax));
}

} // namespace

void computeDft(std::span<double> real, std::span<double> imag) {
    requireSameLength(real.size(), imag.size());
    if (real.empty()) return;
    if (dft::hasSmallFactors(real.size()))
        transformInPlace(real, imag);
    else
        computeDftChirp(real, imag);
}

void computeDftRadix2(std::span<double> real, std::span<double> imag) {
    requireSameLength(real.size(), imag.size());
    if (!isPowerOfTwo(real.size())) throw SpectralError("Length is not a power of 2");
    transformInPlace(real, imag);
}

void computeDftChirp(std::span<double> real, std::span<double> imag) {
    requireSameLength(real.size(), imag.size());
    const size_t n = real.size();
    if (n == 0) return; // no chirp to form: the transform of nothing is nothing
    size_t m = 1;
    while (m / 2 <= n) {
        if (m > std::numeric_limits<size_t>::max() / 2) throw SpectralError("Vector too large");
        m *= 2;
    }
    DftWork& work = dftWork(n, true, m);
    double* aRe = work.workRe.data();
    double* aIm = work.workIm.data();
    // a(k) = x(k) e^(-i theta(k)), zero beyond n.
    for (size_t k = 0; k < n; ++k) {
        aRe[k] = real[k] * work.chirpCos[k] + imag[k] * work.chirpSin[k];
        aIm[k] = -real[k] * work.chirpSin[k] + imag[k] * work.chirpCos[k];
    }
    std::fill(aRe + n, aRe + m, 0.0);
    std::fill(aIm + n, aIm + m, 0.0);
    work.plan.forward(aRe, aIm, aRe, aIm, work.tmpRe.data(), work.tmpIm.data());
    // Multiplied by the kernel's transform (already divided by m) and transformed back with the
    // swapped call: the cyclic convolution of a and b.
    for (size_t k = 0; k < m; ++k) {
        const double re = aRe[k] * work.kernelRe[k] - aIm[k] * work.kernelIm[k];
        aIm[k] = aIm[k] * work.kernelRe[k] + aRe[k] * work.kernelIm[k];
        aRe[k] = re;
    }
    work.plan.forward(aIm, aRe, aIm, aRe, work.tmpIm.data(), work.tmpRe.data());
    for (size_t k = 0; k < n; ++k) {
        real[k] = aRe[k] * work.chirpCos[k] + aIm[k] * work.chirpSin[k];
        imag[k] = -aRe[k] * work.chirpSin[k] + aIm[k] * work.chirpCos[k];
    }
}

void cyclicConvolve(std::span<const double> xReal, std::span<const double> xImag,
                    std::span<const double> yReal, std::span<const double> yImag, std::span<double> outReal,
                    std::span<double> outImag) {
    const size_t n = xReal.size();
    for (size_t size : {xImag.size(), yReal.size(), yImag.size(), outReal.size(), outImag.size()})
        requireSameLength(n, size);
    std::vector<double> xRe(xReal.begin(), xReal.end()), xIm(xImag.begin(), xImag.end());
    std::vector<double> yRe(yReal.begin(), yReal.end()), yIm(yImag.begin(), yImag.end());
    convolveInPlace(xRe, xIm, yRe, yIm, outReal, outImag);
}

void conditionWave(std::span<float> samples) {
    if (samples.empty()) return;
    // One pass for the sum, added in order (the mean's rounding depends on it), and both
    // extremes: the comparisons run beside the chain of additions.
    float sum = 0.0f, largest = samples[0], smallest = samples[0];
    for (float x : samples) {
        sum += x;
        largest = x > largest ? x : largest;
        smallest = x < smallest ? x : smallest;
    }
    const float mean = sum / static_cast<float>(samples.size());
    if (static_cast<double>(mean) >= -0.001 && static_cast<double>(mean) <= 0.001) return;
    // A sum that overflowed would turn every sample into NaN; such a wave stays as it is.
    if (!std::isfinite(mean)) return;
    const float extreme = mean > 0.0f ? largest : smallest;
    const float gain = std::fabs(0.5f / (mean + extreme));
    const float shift = mean * gain;
    for (float& x : samples)
        x = x * gain - shift;
}

void extendWave(std::vector<float>& samples) {
    if (samples.empty()) return;
    while (samples.size() < kBandTableLength) {
        const size_t n = samples.size();
        samples.resize(2 * n);
        doubleInPlace(samples.data(), n);
    }
}

void resampleCyclic(std::span<const float> in, std::span<float> out) {
    if (in.empty()) {
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }
    const size_t n = in.size();
    const double step = static_cast<double>(n) / static_cast<double>(out.size());
    for (size_t k = 0; k < out.size(); ++k) {
        const double position = static_cast<double>(k) * step;
        const size_t i = std::min(static_cast<size_t>(position), n - 1);
        const double f = position - static_cast<double>(i);
        const double a = in[i];
        const double b = in[i + 1 < n ? i + 1 : 0];
        out[k] = narrow((1.0 - f) * a + f * b);
    }
}

void bandLimit(std::span<const float> source, size_t cutoff, std::span<float> destination) {
    requireSameLength(source.size(), destination.size());
    const size_t m = source.size();
    std::vector<double> re(source.begin(), source.end()), im(m, 0.0);
    computeDft(re, im);
    for (size_t k = std::min(cutoff, m); k < m; ++k)
        re[k] = im[k] = 0.0;
    computeDft(im, re);
    const double scale = 1.0 / static_cast<double>(m);
    for (size_t k = 0; k < m; ++k)
        destination[k] = narrow(re[k] * scale);
}

namespace {

constexpr size_t kHalf = kBandTableLength / 2;
// Tables with at most this many harmonics (DC included) are summed directly: cheaper than a
// transform for so few terms.
constexpr size_t kDirectCutoff = 4;
static_assert(bandCutoff(kBandCount - 2) == kDirectCutoff && bandCutoff(kBandCount - 1) == 2,
              "the two last tables are the ones summed directly");

// What every builder reads and none writes, made once for the process: the 1024-point plans
// (their twiddles) and the circle of 2048 points. Builders in many instances then share one
// copy in the caches instead of each bringing its own.
struct SharedTables {
    dft::Plan best{kHalf, dft::Vectors::Best}, baseline{kHalf, dft::Vectors::Baseline};
    dft::FloatPlan floatBest{kHalf, dft::Vectors::Best}, floatBaseline{kHalf, dft::Vectors::Baseline};
    std::vector<double> cos, sin;
    SharedTables() { dft::unitCircle(kBandTableLength, cos, sin); }
};
const SharedTables& sharedTables() {
    static const SharedTables tables;
    return tables;
}

const bandsteps::StepTable& stepsFor(dft::Vectors vectors) {
    static constexpr bandsteps::StepTable baseline = bandsteps::stepsOf<V2>();
#if PQ_DFT_AVX
    if (vectors == dft::Vectors::Best && dft::wideVectorsAvailable()) return bandsteps::avxSteps();
#endif
    return baseline;
}

// Below this largest sample a wave's inverses run in single precision: every value they form
// is a sum of at most 1024 merged bins, each at most twice the largest sample, far inside the
// float range. Larger waves (and infinite ones) take them in double precision, where the
// narrowing at the end saturates.
constexpr double kSinglePrecisionPeak = 1e30;

} // namespace

struct BandTableRoom {
    alignas(64) std::array<float, BandTableBuilder::kRoomWaveLength> wave; // a blob's wave, decoded
    // Bins 0 .. 1023 of the source, scaled by 1 / 2048.
    alignas(64) std::array<double, kHalf> spectrumRe, spectrumIm;
    // The forward transform's working room, then that of the double-precision inverses.
    alignas(64) std::array<double, kHalf> re, im, outRe, outIm, tmpRe, tmpIm;
    // The single-precision inverses' working room.
    alignas(64) std::array<float, kHalf> reF, imF, outReF, outImF, tmpReF, tmpImF;
    // The inverses' input (re and im, or reF and imF) holds zeros from zeroFrom up to zeroTo
    // (none when equal); set by each build before its first inverse.
    size_t zeroFrom, zeroTo;
};

namespace {

// The room shared by every builder of the process, and whether a build is using it. Static
// storage, zero-initialised: nothing runs at load.
BandTableRoom sharedRoom;
std::atomic_flag sharedRoomTaken;

// The input and working room of an inverse in doubles or floats.
template <class T> struct InverseRoom { T *re, *im, *outRe, *outIm, *tmpRe, *tmpIm; };
template <class T> InverseRoom<T> inverseRoom(BandTableRoom& room) {
    if constexpr (std::is_same_v<T, float>)
        return {room.reF.data(),    room.imF.data(),    room.outReF.data(),
                room.outImF.data(), room.tmpReF.data(), room.tmpImF.data()};
    else
        return {room.re.data(),    room.im.data(),    room.outRe.data(),
                room.outIm.data(), room.tmpRe.data(), room.tmpIm.data()};
}

} // namespace

// The shared room when no other build holds it, else the builder's own; given back at the end.
class BandTableBuilder::Lease {
public:
    explicit Lease(BandTableBuilder& builder)
        : shared_(!sharedRoomTaken.test_and_set(std::memory_order_acquire)),
          room_(shared_ ? sharedRoom : *builder.ownRoom_) {}
    ~Lease() {
        if (shared_) sharedRoomTaken.clear(std::memory_order_release);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    BandTableRoom& room() const { return room_; }

private:
    bool shared_;
    BandTableRoom& room_;
};

namespace {

// The shared room's pages are written once, when the first builder is made, so that the first
// build on the audio thread does not meet them untouched (a page fault for each of them, there).
void touchSharedRoom() {
    static const bool touched = [] {
        if (sharedRoomTaken.test_and_set(std::memory_order_acquire)) return false;
        std::memset(static_cast<void*>(&sharedRoom), 0, sizeof sharedRoom);
        sharedRoomTaken.clear(std::memory_order_release);
        return true;
    }();
    (void)touched;
}

} // namespace

BandTableBuilder::BandTableBuilder(dft::Vectors vectors)
    : half_(vectors == dft::Vectors::Best ? &sharedTables().best : &sharedTables().baseline),
      halfFloat_(vectors == dft::Vectors::Best ? &sharedTables().floatBest : &sharedTables().floatBaseline),
      steps_(&stepsFor(vectors)), cos_(sharedTables().cos.data()), sin_(sharedTables().sin.data()),
      // Left uninitialised: the pages stay untouched until a build needs them (only while
      // another thread builds in the shared room).
      ownRoom_(new BandTableRoom) {
    touchSharedRoom();
}

BandTableBuilder::~BandTableBuilder() = default;
BandTableBuilder::BandTableBuilder(BandTableBuilder&&) noexcept = default;
BandTableBuilder& BandTableBuilder::operator=(BandTableBuilder&&) noexcept = default;

// The spectrum X[k], k < 1024, of the 2048 real samples: z[n] = x[2n] + i x[2n + 1] is
// transformed with 1024 points, and the transforms of the even and odd samples are split
// from it: E[k] = (Z[k] + conj Z[1024 - k]) / 2, O[k] = (Z[k] - conj Z[1024 - k]) / 2i,
// X[k] = E[k] + e^(-2 pi i k / 2048) O[k].
double BandTableBuilder::forwardReal(BandTableRoom& room, const float* source) {
    room.zeroFrom = room.zeroTo = 0; // the inverses' input is filled afresh
    const double peak = steps_->widen(source, room.re.data(), room.im.data());
    half_->forward(room.re.data(), room.im.data(), room.outRe.data(), room.outIm.data(), room.tmpRe.data(),
                   room.tmpIm.data());
    steps_->split(room.outRe.data(), room.outIm.data(), cos_, sin_, room.spectrumRe.data(),
                  room.spectrumIm.data());
    return peak;
}

// The table keeps bins 0 .. cutoff - 1 of the one-sided spectrum, and its samples are the real
// part of their inverse: the inverse of the Hermitian spectrum Y[0] = X[0], Y[k] = X[k] / 2
// and Y[2048 - k] = conj X[k] / 2 for 0 < k < cutoff. That real inverse is one 1024-point
// transform: z = IDFT(A + iB) with A[k] = Y[k] + conj Y[1024 - k] and
// B[k] = (Y[k] - conj Y[1024 - k]) e^(2 pi i k / 2048) gives x[2n] = Re z[n], x[2n+1] = Im z[n].
// The merged sequence is formed in double precision and kept in T, in which the transform runs.
template <class T> void BandTableBuilder::inverseReal(BandTableRoom& room, size_t cutoff, BandTable& table) {
    const InverseRoom<T> w = inverseRoom<T>(room);
    const bandsteps::Merges<T>& merge = [&]() -> const bandsteps::Merges<T>& {
        if constexpr (std::is_same_v<T, float>)
            return steps_->mergeNarrowed;
        else
            return steps_->merge;
    }();
    const double* xr = room.spectrumRe.data();
    const double* xi = room.spectrumIm.data();
    const double* c = cos_;
    const double* s = sin_;
    // Bin 0: Y[0] = X[0], which is real; Y[1024] is above every cut-off.
    w.re[0] = T(narrow(0.0 + (xr[0] * c[0] - 0.0 * s[0])));
    w.im[0] = T(narrow(xr[0] - (xr[0] * s[0] + 0.0 * c[0])));
    if (cutoff >= kHalf) {
        room.zeroFrom = room.zeroTo = 0;
        merge.both(1, kHalf, xr, xi, c, s, w.re, w.im);
    } else {
        // Below the cut-off only Y[k] is there, from 1024 - cut-off on only Y[1024 - k]; bins
        // cutoff .. 1024 - cutoff are zero. Tables come with falling cut-offs: after a cut
        // table the bins this one keeps are merged already (each from Y[k] or Y[1024 - k] alone,
        // as here), and only the part not cleared for the table before needs clearing.
        const size_t mirrored = kHalf - cutoff + 1;
        auto clear = [&](size_t from, size_t to) {
            std::fill(w.re + from, w.re + to, T(0));
            std::fill(w.im + from, w.im + to, T(0));
        };
        if (room.zeroFrom < room.zeroTo && cutoff <= room.zeroFrom && room.zeroTo <= mirrored) {
            clear(cutoff, room.zeroFrom);
            clear(room.zeroTo, mirrored);
        } else {
            merge.low(1, cutoff, xr, xi, c, s, w.re, w.im);
            clear(cutoff, mirrored);
            merge.high(mirrored, kHalf, xr, xi, c, s, w.re, w.im);
        }
        room.zeroFrom = cutoff;
        room.zeroTo = mirrored;
    }
    // Swapped in and out: the real parts land on the even samples, the imaginary ones on the
    // odd samples.
    const auto* plan = [&] {
        if constexpr (std::is_same_v<T, float>)
            return halfFloat_;
        else
            return half_;
    }();
    plan->forwardNarrowedSwapped(w.re, w.im, table.data(), w.outRe, w.outIm, w.tmpRe, w.tmpIm,
                                 std::min(cutoff, kHalf));
}

void BandTableBuilder::build(std::span<float> wave, BandTables& tables, BandTableStyle style) {
    if (wave.empty()) return;
    Lease lease(*this);
    buildIn(lease.room(), wave, tables, style);
}

bool BandTableBuilder::buildFromBlob(const char* bytes, size_t size, BandTables& tables,
                                     BandTableStyle style) {
    const size_t count = bytes == nullptr ? 0 : waveSampleCount(size);
    if (count == 0) return false;
    Lease lease(*this);
    BandTableRoom& room = lease.room();
    std::span<float> wave(room.wave.data(), count);
    if (count > kRoomWaveLength) {
        longWave_.resize(count);
        wave = longWave_;
    }
    if (!decodeWave(bytes, wave)) return false;
    buildIn(room, wave, tables, style);
    return true;
}

void BandTableBuilder::buildIn(BandTableRoom& room, std::span<float> wave, BandTables& tables,
                               BandTableStyle style) {
    constexpr size_t n = kBandTableLength;
    if (style.condition) conditionWave(wave);

    // A wave of 2048 samples is transformed where it stands; table 0 receives it only when it
    // is played unfiltered.
    const float* source = wave.data();
    if (wave.size() != n || !style.limitTable0) {
        BandTable& extended = tables[0];
        if (isPowerOfTwo(wave.size()) && wave.size() <= n) {
            std::copy(wave.begin(), wave.end(), extended.begin());
            for (size_t length = wave.size(); length < n; length *= 2)
                doubleInPlace(extended.data(), length);
        } else {
            resampleCyclic(wave, extended);
        }
        source = extended.data();
    }

    // One forward transform of the extended wave serves all ten tables; each table is the
    // inverse of the spectrum cut at its bin, as a separate forward transform of the same
    // source would give.
    const bool singlePrecision = forwardReal(room, source) <= kSinglePrecisionPeak;
    for (size_t j = style.limitTable0 ? 0 : 1; j < kBandCount; ++j) {
        const size_t cutoff = bandCutoff(j);
        if (cutoff <= kDirectCutoff) continue;
        if (singlePrecision)
            inverseReal<float>(room, cutoff, tables[j]);
        else
            inverseReal<double>(room, cutoff, tables[j]);
    }
    steps_->synthesiseLowest(room.spectrumRe.data(), room.spectrumIm.data(), cos_, sin_,
                             tables[kBandCount - 2].data(), tables[kBandCount - 1].data());
}

void buildBandTables(std::span<const float> wave, BandTables& tables, BandTableStyle style) {
    std::vector<float> samples(wave.begin(), wave.end());
    BandTableBuilder builder;
    builder.build(samples, tables, style);
}

void fillDefaultBandTables(BandTables& tables) {
    for (BandTable& table : tables)
        for (size_t i = 0; i < kBandTableLength; ++i)
            table[i] = 0.5f * exactSin(static_cast<float>(i) * 0.0030679617f);
}

} // namespace pq
