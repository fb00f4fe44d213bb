/*
 * Plans, checks and writes every file a run leaves on disk. The constructor collects each target,
 * checks it against the placement rules, and refuses duplicates, so a bad name fails before
 * anything is written. The streamed WAV goes through a FILE* with its header written first; its
 * header is rewritten at the end when the frame count changed. The other pieces are written whole
 * to private temporaries beside their targets, each queued in pending_. commit() checks every
 * target again and renames all the temporaries into place, and the destructor removes whatever was
 * never committed.
 */
#include "host/render_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/host_error.h"
#include "host/patch_save.h"

namespace pqhost {
namespace fs = std::filesystem;

namespace {

// Samples are written as the floats' in-memory bytes, so the host's byte order must already match
// the WAV's little-endian layout.
static_assert(std::endian::native == std::endian::little, "WAV samples are little-endian floats");

// Callers clear errno before calls that may fail without setting it, so zero has its own wording.
std::string reason(int error) {
    if (error == EPIPE) return "the output was closed";
    return error != 0 ? std::strerror(error) : "unknown error";
}

// What stands at `path`, for a message; empty when it is a regular file or nothing.
std::string occupant(const fs::path& path) {
    struct stat info {};
    // lstat rather than stat, so a symbolic link is reported as itself and not as what it points
    // to; a missing name is a new file and passes.
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return reason(errno);
    }
    if (S_ISREG(info.st_mode)) return {};
    if (S_ISDIR(info.st_mode)) return "a directory";
    if (S_ISLNK(info.st_mode)) return "a symbolic link";
    if (S_ISFIFO(info.st_mode)) return "a FIFO";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    // Every remaining file type (character or block special) falls here.
    return "a device";
}

fs::path folderOf(const fs::path& path) {
    // A bare name such as "out.wav" has no parent path, so it lives in the current folder.
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// Why the folder a file would be written into cannot take it; empty when it can.
std::string folderProblem(const fs::path& path) {
    const fs::path folder = folderOf(path);
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    // A missing folder is tested before the error so it gets its own message rather than the
    // system's wording.
    if (status.type() == fs::file_type::not_found) return "the folder " + folder.string() + " does not exist";
    if (error) return "the folder " + folder.string() + ": " + error.message();
    if (status.type() != fs::file_type::directory) return folder.string() + " is not a folder";
    return {};
}

// True when anything stands at `path` (a dangling symbolic link too).
bool taken(const fs::path& path) {
    struct stat info {};
    // Unlike fs::exists, lstat succeeds on a dangling link, so -n also refuses a broken symbolic
    // link.
    return ::lstat(path.c_str(), &info) == 0;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    // weakly_canonical resolves the existing prefix and keeps a missing tail, so not-yet-created
    // targets can be compared too.
    const fs::path ra = fs::weakly_canonical(fs::absolute(a, error), error);
    const fs::path rb = fs::weakly_canonical(fs::absolute(b, error), error);
    // A failed resolution leaves an empty path; the emptiness test keeps two failures from
    // counting as a match.
    if (!ra.empty() && ra == rb) return true;
    // Catches different names for one existing file, such as hard links, that canonical names
    // cannot show.
    return fs::exists(a, error) && fs::exists(b, error) && fs::equivalent(a, b, error);
}

// True when `inner` lies inside `outer` (both canonical) and is not `outer` itself.
bool strictlyInside(const fs::path& inner, const fs::path& outer) {
    // Compares whole components: with outer /a/b, the path /a/b/c is inside, /a/b itself is not,
    // and /a/bc fails at the third component.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o) return false;
    return i != inner.end();
}

// Low byte first; only the low 16 bits of `v` are kept.
void put16(std::vector<unsigned char>& out, uint32_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xff));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}

void put32(std::vector<unsigned char>& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

void putTag(std::vector<unsigned char>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

// 12 bytes of RIFF header, 8+18 for fmt, 8+4 for fact and 8 for the data chunk's header:
// 12+26+12+8 = 58.
constexpr size_t kWavHeaderSize = 58;

// Writes all of `size` bytes to `fd`; false with errno set when it cannot.
bool writeAll(int fd, const void* data, size_t size) {
    // Loops because write may accept fewer bytes than asked; EINTR retries the same call.
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

std::vector<unsigned char> floatWavHeader(int32_t channels, int32_t sampleRate, int64_t frames) {
    const uint64_t blockAlign = uint64_t(channels) * 4;
    // A negative frame count (length unknown) gives an empty data chunk.
    const uint64_t dataBytes = uint64_t(std::max<int64_t>(frames, 0)) * blockAlign;
    // The RIFF size field counts everything after its own 8 bytes and must fit 32 bits: with 2
    // channels (8 bytes a frame) the data may hold at most (0xffffffff - 50) / 8 frames.
    if (channels < 1 || channels > 65535 || sampleRate < 1 || dataBytes + kWavHeaderSize - 8 > 0xffffffffu)
        throw HostError("a WAV file holds at most 4 GiB: " + std::to_string(frames) + " frames of " +
                        std::to_string(channels) + " channel(s) do not fit");
    std::vector<unsigned char> h;
    h.reserve(kWavHeaderSize);
    putTag(h, "RIFF");
    put32(h, uint32_t(kWavHeaderSize - 8 + dataBytes));
    putTag(h, "WAVE");
    putTag(h, "fmt ");
    // 16 bytes of the basic format plus the 2-byte extension size written below.
    put32(h, 18);
    put16(h, 3); // IEEE float
    put16(h, uint32_t(channels));
    put32(h, uint32_t(sampleRate));
    // Byte rate: at 48000 Hz in stereo, 48000 * 8 = 384000.
    put32(h, uint32_t(uint64_t(sampleRate) * blockAlign));
    put16(h, uint32_t(blockAlign));
    put16(h, 32);
    put16(h, 0); // the extension's size: a format other than integer PCM says it has none
    putTag(h, "fact");
    put32(h, 4);
    put32(h, uint32_t(frames < 0 ? 0 : frames)); // frames per channel
    putTag(h, "data");
    put32(h, uint32_t(dataBytes));
    return h;
}

RunOutputs::RunOutputs(OutputRequest request, const Patch& patch)
    : request_(std::move(request)), patch_(patch) {
    std::vector<Target> all;
    // "-" gets no Target: standard output is neither checked nor renamed.
    if (!request_.audio.empty() && request_.audio != "-") {
        audio_ = {request_.audio, request_.audioOption};
        all.push_back(audio_);
    } else if (request_.audio == "-" && request_.command != "render") {
        throw HostError(request_.command + ": " + request_.audioOption +
                        " -: standard output carries the messages; name a file");
    }
    // Faces lie in the WAV's folder (the current one when the WAV goes to standard output).
    if (request_.faces && !patch.faces.empty()) {
        std::error_code error;
        const fs::path folder = audio_.path.empty() ? fs::path(".") : folderOf(audio_.path);
        // The folder is resolved once so each face's resolved path can be compared with it.
        const fs::path realFolder = fs::weakly_canonical(fs::absolute(folder, error), error);
        for (const PatchFace& face : patch.faces) {
            const Target target{folder / face.file, face.place + ": file \"" + face.file + "\""};
            const std::string problem = faceFileProblem(face.file);
            if (!problem.empty()) refuse(target, "it is " + problem);
            check(target); // what stands there first: a symbolic link is named as one
            // Resolving follows symbolic links along the way, so "../x" or a linked subfolder that
            // leads elsewhere fails the test below.
            const fs::path real = fs::weakly_canonical(fs::absolute(target.path, error), error);
            if (!strictlyInside(real, realFolder))
                refuse(target, "it leads outside the WAV's folder " + folder.string());
            faces_.push_back(target);
            all.push_back(target);
        }
    }
    if (!request_.waves.empty()) {
        wavesFolder_ = request_.waves;
        const Target folder{wavesFolder_, "--export-waves"};
        if (!patch.fromStandardInput && sameFile(wavesFolder_, patch.file))
            refuse(folder, "it is the patch file itself");
        struct stat info {};
        // lstat, so a symbolic link to a folder is refused as a link.
        if (::lstat(wavesFolder_.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                refuse(folder, "it is " +
                                   (S_ISREG(info.st_mode) ? std::string("a file") : occupant(wavesFolder_)) +
                                   "; the waves go into a folder");
        } else if (const std::string problem = folderProblem(wavesFolder_); !problem.empty()) {
            refuse(folder, problem);
        }
        // Every name the export may write is planned now, so each is checked like any other
        // target.
        for (const std::string& name : exportedWaveNames(patch)) {
            waves_.push_back({wavesFolder_ / name, "--export-waves"});
            all.push_back(waves_.back());
        }
    }
    if (!request_.save.empty()) {
        save_ = {request_.save, "--save"};
        all.push_back(save_);
    }
    if (!request_.screenshot.empty()) {
        screenshot_ = {request_.screenshot, "--screenshot"};
        all.push_back(screenshot_);
    }
    // Each target is checked, then compared with every earlier one; the message names the earlier
    // option.
    for (size_t i = 0; i < all.size(); ++i) {
        check(all[i]);
        for (size_t j = 0; j < i; ++j)
            if (sameFile(all[i].path, all[j].path)) refuse(all[i], "it is also named by " + all[j].option);
    }
}

RunOutputs::~RunOutputs() {
    // Standard output is flushed by finishAudio but never closed here.
    if (audioFile_ != nullptr && audioFile_ != stdout) std::fclose(audioFile_);
    // Runs after the close so the temporary WAV is no longer open when it is removed.
    if (!committed_) removeTemporaries();
}

void RunOutputs::refuse(const Target& target, const std::string& why) const {
    // A face's name comes from the patch, so its message points at the patch file and the face's
    // place.
    if (target.option.rfind("faces[", 0) == 0)
        throw HostError(patch_.file.string() + ": " + target.option + ": " + why);
    throw HostError(request_.command + ": " + target.option + " " + target.path.string() + ": " + why);
}

void RunOutputs::check(const Target& target) const {
    if (target.path.empty()) refuse(target, "an empty name");
    // The waves' folder is made at the end of the run when it is missing (its own folder is
    // checked above).
    const bool folderToMake = !wavesFolder_.empty() && target.path.parent_path() == wavesFolder_;
    if (const std::string problem = folderProblem(target.path); !problem.empty() && !folderToMake)
        refuse(target, problem);
    if (const std::string what = occupant(target.path); !what.empty())
        refuse(target, "it is " + what + "; only a regular file or a new name is replaced");
    // Once saveNow has placed the saved patch, that file exists because of this run, so -n does
    // not refuse it again.
    if (request_.noClobber && taken(target.path) && !(savedNow_ && target.path == save_.path))
        refuse(target, "it exists; -n/--no-clobber refuses to replace a file");
    if (!patch_.fromStandardInput && sameFile(target.path, patch_.file))
        refuse(target, "it is the patch file itself");
    for (const fs::path& read : patch_.filesRead)
        if (sameFile(target.path, read))
            refuse(target, "it is a file the patch reads (" + read.string() + ")");
}

void RunOutputs::removeTemporaries() {
    std::error_code ignored;
    if (!audioPending_.temporary.empty()) fs::remove(audioPending_.temporary, ignored);
    audioPending_.temporary.clear();
    for (Pending& p : pending_)
        if (!p.temporary.empty()) fs::remove(p.temporary, ignored);
    pending_.clear();
    if (madeWavesFolder_) fs::remove(wavesFolder_, ignored); // only when it is empty
}

// A temporary file beside the target, its name short enough for any folder: a long output
// name never makes the temporary name too long.
RunOutputs::Pending RunOutputs::temporaryFor(const Target& target) {
    // The temporary's name does not depend on the target's name, only on its folder; being in the
    // same folder lets the final rename stay on one file system.
    std::string name = (folderOf(target.path) / ".pqhost-XXXXXX.partial").string();
    // The suffix length 8 is ".partial"; mkstemps replaces the six X's and creates the file
    // exclusively.
    const int fd = ::mkstemps(name.data(), 8);
    // After this, the umask is read by setting it and putting it back, since umask has no
    // read-only form; with 022 the file gets 0644.
    if (fd < 0) throw HostError("cannot write " + target.path.string() + ": " + reason(errno));
    // mkstemps makes the file private; the output gets the mode a new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    // The descriptor is closed; writers reopen the temporary by name.
    return {name, target.path, target.path.string()};
}

RunOutputs::Pending RunOutputs::writeFile(const Target& target, const std::string& bytes) {
    // Queued before writing, so a failed write still leaves its temporary for removeTemporaries.
    pending_.push_back(temporaryFor(target));
    const Pending& p = pending_.back();
    const int fd = ::open(p.temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    errno = 0;
    const bool written = fd >= 0 && writeAll(fd, bytes.data(), bytes.size());
    // Kept before close can overwrite errno.
    const int error = errno;
    // A close error is reported only when the write succeeded; otherwise the write's own error is
    // the one shown.
    if (fd >= 0 && ::close(fd) != 0 && written)
        throw HostError("cannot write " + p.shown + ": " + reason(errno));
    if (!written) throw HostError("cannot write " + p.shown + ": " + reason(error));
    return p;
}

void RunOutputs::startAudio(int32_t channels, int32_t sampleRate, int64_t frames) {
    if (request_.audio.empty()) return;
    if (channels < 1) throw HostError("nothing to write: the patch names no output");
    channels_ = channels;
    sampleRate_ = sampleRate;
    // An unknown length (-1) writes a header of zero frames, which finishAudio corrects for a
    // file.
    headerFrames_ = std::max<int64_t>(frames, 0);
    const std::vector<unsigned char> header = floatWavHeader(channels, sampleRate, headerFrames_);
    const std::string shown = toStandardOutput() ? "standard output" : audio_.path.string();
    if (toStandardOutput()) {
        audioFile_ = stdout;
    } else {
        audioPending_ = temporaryFor(audio_);
        audioFile_ = std::fopen(audioPending_.temporary.c_str(), "wb");
        if (audioFile_ == nullptr) throw HostError("cannot write " + shown + ": " + reason(errno));
    }
    errno = 0;
    if (std::fwrite(header.data(), 1, header.size(), audioFile_) != header.size())
        throw HostError("cannot write " + shown + ": " + reason(errno));
}

void RunOutputs::writeAudio(const float* const* channels, int32_t count) {
    if (audioFile_ == nullptr || count <= 0) return;
    const std::string shown = toStandardOutput() ? "standard output" : audio_.path.string();
    // Checked before anything is written, so a block that would overflow the 32-bit sizes leaves
    // the file as it was.
    if (uint64_t(audioFrames_ + count) * uint64_t(channels_) * 4 + kWavHeaderSize - 8 > 0xffffffffu)
        throw HostError("cannot write " + shown + ": a WAV file holds at most 4 GiB");
    // The buffer is reused across blocks; only its size follows `count`.
    interleaved_.resize(size_t(count) * size_t(channels_));
    for (int32_t i = 0; i < count; ++i)
        for (int32_t c = 0; c < channels_; ++c)
            interleaved_[size_t(i) * size_t(channels_) + size_t(c)] = channels[c][i];
    errno = 0;
    if (std::fwrite(interleaved_.data(), sizeof(float), interleaved_.size(), audioFile_) !=
        interleaved_.size())
        throw HostError("cannot write " + shown + ": " + reason(errno));
    audioFrames_ += count;
}

void RunOutputs::finishAudio() {
    // Repeated calls, such as commit() after an explicit finish, do nothing.
    if (audioFile_ == nullptr || audioFinished_) return;
    audioFinished_ = true;
    // Standard output cannot be rewound, so its header keeps the frame count given to startAudio.
    if (toStandardOutput()) {
        errno = 0;
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            throw HostError("cannot write standard output: " + reason(errno));
        return;
    }
    const std::string shown = audio_.path.string();
    // audioFile_ is cleared first so the destructor never closes the file a second time.
    std::FILE* file = std::exchange(audioFile_, nullptr);
    errno = 0;
    bool ok = true;
    // The header is rewritten only when the frames written differ from the count it holds.
    if (headerFrames_ != audioFrames_) {
        const std::vector<unsigned char> header = floatWavHeader(channels_, sampleRate_, audioFrames_);
        ok = std::fseek(file, 0, SEEK_SET) == 0 &&
             std::fwrite(header.data(), 1, header.size(), file) == header.size();
    }
    // fflush runs even when the header rewrite failed, so buffered data is still pushed out before
    // the error is judged.
    ok = std::fflush(file) == 0 && ok && !std::ferror(file);
    const int error = errno;
    if (std::fclose(file) != 0 && ok) throw HostError("cannot write " + shown + ": " + reason(errno));
    if (!ok) throw HostError("cannot write " + shown + ": " + reason(error));
}

void RunOutputs::writeFaces(const std::vector<std::pair<std::string, FaceImage>>& faces) {
    if (!request_.faces) return;
    // Images are matched to the planned targets by position, so they must arrive in the plan's
    // order.
    if (faces.size() != faces_.size()) throw HostError("the faces painted are not the faces planned");
    for (size_t i = 0; i < faces.size(); ++i) {
        pending_.push_back(temporaryFor(faces_[i]));
        errno = 0;
        // savePng answers only true or false, so errno is cleared first and added to the message
        // only when set.
        if (!faces[i].second.savePng(pending_.back().temporary.string()))
            throw HostError("cannot write face picture " + faces_[i].path.string() +
                            (errno != 0 ? ": " + reason(errno) : std::string()));
    }
}

void RunOutputs::writeWaves(const std::vector<ExportedWave>& waves, int32_t sampleRate) {
    if (wavesFolder_.empty()) return;
    std::error_code error;
    if (!fs::is_directory(wavesFolder_, error)) {
        if (!fs::create_directory(wavesFolder_, error))
            throw HostError("cannot make the folder " + wavesFolder_.string() + ": " + error.message());
        // Remembered so a run that is not committed removes the folder it made.
        madeWavesFolder_ = true;
    }
    for (const ExportedWave& wave : waves) {
        // Waves are matched by file name; a name not planned in the constructor was never checked
        // and is refused.
        const auto target = std::find_if(waves_.begin(), waves_.end(),
                                         [&](const Target& t) { return t.path.filename() == wave.file; });
        if (target == waves_.end()) throw HostError("the wave " + wave.file + " was not planned");
        std::string bytes;
        const std::vector<unsigned char> header =
            floatWavHeader(1, sampleRate, static_cast<int64_t>(wave.samples.size()));
        bytes.assign(header.begin(), header.end());
        bytes.append(reinterpret_cast<const char*>(wave.samples.data()), wave.samples.size() * sizeof(float));
        writeFile(*target, bytes);
    }
}

void RunOutputs::writeSavedPatch(const std::string& text) {
    if (!save_.path.empty()) writeFile(save_, text);
}

void RunOutputs::writeScreenshot(const std::string& png) {
    if (!screenshot_.path.empty()) writeFile(screenshot_, png);
}

void RunOutputs::saveNow(const std::string& text) {
    if (save_.path.empty()) return;
    // Checked again because the place may have changed since the run began.
    check(save_);
    // Not one of the files placed at the end: a failure here leaves nothing for commit().
    const size_t before = pending_.size();
    try {
        // writeFile queues the file in pending_ and place() renames it at once; the pop below
        // keeps commit() from placing it again.
        std::vector<Pending> one{writeFile(save_, text)};
        place(one);
        pending_.pop_back();
        savedNow_ = true;
    } catch (...) {
        std::error_code ignored;
        for (size_t i = before; i < pending_.size(); ++i)
            fs::remove(pending_[i].temporary, ignored);
        pending_.resize(before);
        throw;
    }
}

void RunOutputs::place(std::vector<Pending>& pending) {
    for (Pending& p : pending) {
        // rename replaces an existing regular file in one step; if one fails, the files already
        // placed stay placed.
        if (std::rename(p.temporary.c_str(), p.target.c_str()) != 0)
            throw HostError("cannot write " + p.shown + ": " + reason(errno));
        // Cleared so removeTemporaries never removes a path that is now the placed file.
        p.temporary.clear();
    }
}

std::vector<std::string> RunOutputs::commit() {
    finishAudio();
    std::vector<Pending> all;
    std::vector<std::string> placed;
    // The WAV is placed first, so it leads the list of paths placed.
    if (!audioPending_.temporary.empty()) all.push_back(audioPending_);
    if (toStandardOutput()) placed.push_back("-");
    all.insert(all.end(), pending_.begin(), pending_.end());
    // The places are checked again: something may have appeared there while the run went on.
    for (const Pending& p : all)
        if (const std::string what = occupant(p.target); !what.empty())
            throw HostError("cannot write " + p.shown + ": it is " + what + " now; nothing was written");
        else if (request_.noClobber && taken(p.target) && !(savedNow_ && p.target == save_.path))
            throw HostError(
                "cannot write " + p.shown +
                ": it exists now; -n/--no-clobber refuses to replace a file; nothing was written");
    // Reached only when every target passed the new checks, so a refusal here leaves every file
    // unwritten.
    place(all);
    audioPending_.temporary.clear();
    pending_.clear();
    // From now on the destructor leaves the placed files alone.
    committed_ = true;
    for (const Pending& p : all)
        placed.push_back(p.shown);
    return placed;
}

} // namespace pqhost
