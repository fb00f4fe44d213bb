// Wave values of a patch and the WAV files they name, with the check for a file cut short:
// see host/patch_waves.h.
#include "host/patch_waves.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <sndfile.h>

#include "host/bounded_file.h"
#include "host/host_error.h"
#include "host/patch.h"

namespace pqhost {

using nlohmann::json;

std::vector<uint8_t> waveValueBytes(const JsonChecks& checks, const std::string& pinName, const json& value,
                                    const std::string& place, const std::filesystem::path& folder,
                                    std::vector<std::filesystem::path>& wavesRead) {
    // `samples` starts as the value itself so a bare list needs no key; it is repointed at the
    // "samples" member when the object form is used.
    const json* samples = &value;
    checks.knownKeys(value, {"wav", "samples"}, place);
    if (value.is_object() && value.contains("wav") && value.contains("samples"))
        checks.fail(place, "a wave is given by \"wav\" or by \"samples\", not both");
    if (value.is_object() && value.contains("wav")) {
        const json& path = value["wav"];
        if (!path.is_string()) checks.fail(place, "\"wav\" takes a file name");
        std::filesystem::path wave = path.get<std::string>();
        if (wave.is_relative()) wave = folder / wave;
        wavesRead.push_back(wave);
        try {
            return readWaveBlob(wave);
        } catch (const HostError& e) {
            // A read failure from readWaveBlob is reported at the patch's place instead of as a
            // bare file error.
            checks.fail(place, e.what());
        }
    }
    if (value.is_object() && value.contains("samples")) samples = &value["samples"];
    if (!samples->is_array())
        checks.fail(place, "pin \"" + pinName + "\" takes a wave: a list of samples or { \"wav\": file }");
    std::vector<uint8_t> bytes;
    bytes.reserve(samples->size() * 4);
    for (size_t i = 0; i < samples->size(); ++i) {
        // Each sample goes through checks.singleFloat with its index in the place, e.g. "...
        // sample 3", and its four bytes are appended in the machine's own byte order; a list of
        // 256 samples gives 1024 bytes.
        const float f = checks.singleFloat((*samples)[i], place + " sample " + std::to_string(i));
        const auto* b = reinterpret_cast<const uint8_t*>(&f);
        bytes.insert(bytes.end(), b, b + 4);
    }
    return bytes;
}

namespace {

// Why a RIFF WAVE file is cut short, or empty when it is whole (or no RIFF file: other formats
// are the sound library's to check). The sound library reads a cut data chunk as a shorter
// wave without a word; its announced size tells.
std::string cutShort(int fd) {
    struct stat info {};
    // Any failure to stat or read the header returns empty, leaving the judgement to the sound
    // library.
    if (::fstat(fd, &info) != 0) return {};
    const uint64_t size = uint64_t(info.st_size);
    unsigned char header[12];
    if (::pread(fd, header, sizeof header, 0) != ssize_t(sizeof header) ||
        std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return {};
    // Walks the chunks after the 12-byte RIFF header: each has a 4-byte id and a 4-byte
    // little-endian length, and an odd length is followed by a pad byte, hence `length & 1`.
    for (uint64_t at = 12; at + 8 <= size;) {
        unsigned char chunk[8];
        if (::pread(fd, chunk, sizeof chunk, off_t(at)) != ssize_t(sizeof chunk)) return {};
        const uint32_t length = uint32_t(chunk[4]) | uint32_t(chunk[5]) << 8 | uint32_t(chunk[6]) << 16 |
                                uint32_t(chunk[7]) << 24;
        if (std::memcmp(chunk, "data", 4) == 0) {
            // 0 and 0xFFFFFFFF stand for a length unknown when the file was written (a stream).
            if (length == 0 || length == 0xFFFFFFFFu || at + 8 + length <= size) return {};
            return "the file is cut short: its data announces " + std::to_string(length) + " bytes, " +
                   std::to_string(size - at - 8) + " are there";
        }
        at += 8 + uint64_t(length) + (length & 1);
    }
    return {};
}

} // namespace

// The cut-data check runs before the descriptor is handed to the sound library, which would
// otherwise read the short data without complaint; only the first channel of each frame is kept.
std::vector<uint8_t> readWaveBlob(const std::filesystem::path& file) {
    const int fd = openBounded(file, "cannot read wave file " + file.string(), kFileSizeLimit);
    if (const std::string problem = cutShort(fd); !problem.empty()) {
        ::close(fd);
        throw HostError("cannot read wave file " + file.string() + ": " + problem);
    }
    SF_INFO info{};
    // With SF_TRUE, sf_close also closes the descriptor, so later error paths close only `sound`.
    SNDFILE* sound = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (sound == nullptr)
        throw HostError("cannot read wave file " + file.string() + ": " + sf_strerror(nullptr));
    // Caps the wave at 2^24 frames and at 2^26 samples over all channels.
    if (info.frames > 1 << 24 || info.channels < 1 || info.frames * info.channels > 1 << 26) {
        sf_close(sound);
        throw HostError("wave file " + file.string() + " is too long for a single cycle");
    }
    std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
    const sf_count_t read = sf_readf_float(sound, frames.data(), info.frames);
    sf_close(sound);
    // A read shorter than announced is a second check for truncation, covering formats cutShort
    // does not inspect.
    if (read != info.frames)
        throw HostError("cannot read wave file " + file.string() + ": the file is cut short: " +
                        std::to_string(read) + " of " + std::to_string(info.frames) + " frames are there");
    std::vector<uint8_t> bytes(size_t(read) * 4);
    for (sf_count_t i = 0; i < read; ++i)
        std::memcpy(&bytes[size_t(i) * 4], &frames[size_t(i * info.channels)], 4);
    return bytes;
}

} // namespace pqhost
