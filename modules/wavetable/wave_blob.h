// The wave blob: one single-cycle wave as little-endian 32-bit floats, no header. Trailing
// bytes beyond a multiple of four belong to no sample.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace pq {

inline size_t waveSampleCount(size_t bytes) {
    return bytes / 4;
}

// Copies the first samples.size() samples of the blob into `samples` (the blob holds at least
// that many). Answers false when one of them is NaN or infinite: such a wave is not played and
// the caller keeps what it had (`samples` then holds scratch).
inline bool decodeWave(const char* bytes, std::span<float> samples) {
    if (samples.empty()) return true;
    std::memcpy(samples.data(), bytes, 4 * samples.size());
    // One pass without early exit, so that it runs in vectors: a sample whose exponent bits
    // are all set is NaN or infinite.
    uint32_t notFinite = 0;
    for (float& sample : samples) {
        uint32_t word = std::bit_cast<uint32_t>(sample);
        if constexpr (std::endian::native == std::endian::big) {
            word = (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
            sample = std::bit_cast<float>(word);
        }
        notFinite |= static_cast<uint32_t>((word & 0x7F800000u) == 0x7F800000u);
    }
    return notFinite == 0;
}

// Copies the blob's samples into `samples` (resized to their count; no allocation while the
// vector's capacity suffices), with the answer of the call above.
inline bool decodeWave(const char* bytes, size_t size, std::vector<float>& samples) {
    samples.resize(bytes == nullptr ? 0 : waveSampleCount(size));
    return decodeWave(bytes, samples);
}

} // namespace pq
