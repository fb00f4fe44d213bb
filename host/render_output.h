// Everything a `render` or `play` run leaves on disk, in one owner: the WAV (streamed as the
// run goes: `render -o`, `play --record`), the face pictures, the saved patch (`--save`), the
// GUI modules' waves (`--export-waves`) and the window's picture (`--screenshot`).
//
//   RunOutputs outputs(request, patch);      // every target checked; nothing written yet
//   outputs.startAudio(channels, rate, frames);
//   outputs.writeAudio(block, count);        // as the run goes
//   outputs.writeFaces(...); outputs.writeSavedPatch(...); outputs.writeWaves(...);
//   outputs.commit();                        // every file moved into place together
//
// Every target follows the same rules, checked before the run starts: a regular file is
// replaced and a new name is created; a device, FIFO, socket, directory or symbolic link, the
// patch file, a file the patch reads (a wave, the skin, a library) and another target of the
// same run are refused, as is a folder that does not exist; with -n (no clobber) so is every
// name that exists. Each file is written to a
// temporary file beside its target (`.pqhost-XXXXXX.partial`) and the temporary files are
// moved into place only when all of them were written; a run that fails or is dropped leaves
// none of its files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/gui/gui_module_instance.h"
#include "host/patch.h"

namespace pqhost {

// What a run is asked to write, as its command line names it. Empty names are not written.
struct OutputRequest {
    std::string command;     // "render" or "play", for messages
    std::string audio;       // the streamed WAV: a path, or "-" for standard output (render)
    std::string audioOption; // the option naming it: "-o" or "--record"
    std::string save;        // --save: the patch as it stands at the end
    std::string waves;       // --export-waves: the folder of the GUI modules' waves
    std::string screenshot;  // --screenshot: the window's picture (PNG)
    bool faces = false;      // the patch's faces are painted beside the WAV (render)
    bool noClobber = false;  // -n: a file that exists is refused, not replaced
};

// One wave a GUI module holds, for --export-waves.
struct ExportedWave {
    std::string file; // the file's name inside the folder
    std::vector<float> samples;
};

// The 32-bit float WAV header (format 3 with its extension size, a fact chunk, then the data
// chunk's header) for `frames` frames of `channels` channels. Throws HostError when the data
// would not fit the format's 32-bit sizes.
std::vector<unsigned char> floatWavHeader(int32_t channels, int32_t sampleRate, int64_t frames);

class RunOutputs {
public:
    // Plans every target of `request` for `patch` and checks it against the rules. Throws
    // HostError naming the command (or, for a face, the patch file and the place), the
    // option, the name and the reason; nothing is written then.
    RunOutputs(OutputRequest request, const Patch& patch);
    // Removes every temporary file unless commit() moved it into place.
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    const OutputRequest& request() const { return request_; }
    bool hasAudio() const { return !request_.audio.empty(); }
    bool toStandardOutput() const { return request_.audio == "-"; }

    // Opens the WAV's temporary file (or starts standard output) with its header; `frames`
    // is the length when known before the run, or -1 (the header is finished at commit).
    void startAudio(int32_t channels, int32_t sampleRate, int64_t frames);
    // One block of every channel (may be called from one other thread than the rest, between
    // startAudio and finishAudio). Throws HostError with the system's reason.
    void writeAudio(const float* const* channels, int32_t count);
    int64_t audioFrames() const { return audioFrames_; }
    // Ends the WAV: its header gets the frames written. Called by commit() when not before.
    void finishAudio();

    // The pieces written at the end of the run, each to its temporary file at once, in the
    // plan's order. Throw HostError with the system's reason.
    void writeFaces(const std::vector<std::pair<std::string, FaceImage>>& faces);
    void writeWaves(const std::vector<ExportedWave>& waves, int32_t sampleRate);
    void writeSavedPatch(const std::string& text);
    void writeScreenshot(const std::string& png);

    // Writes the saved patch and moves it into place at once, alone (play's Ctrl+S).
    void saveNow(const std::string& text);

    // Moves every file written into place together, after checking the places again.
    // Answers the paths placed, in the order written (the WAV first, "-" for standard output).
    std::vector<std::string> commit();

private:
    struct Target {
        std::filesystem::path path;
        std::string option; // for messages: "-o", "--save", "faces[0]: file", ...
    };
    struct Pending {
        std::filesystem::path temporary, target;
        std::string shown;
    };
    [[noreturn]] void refuse(const Target& target, const std::string& reason) const;
    void check(const Target& target) const;
    Pending writeFile(const Target& target, const std::string& bytes);
    Pending temporaryFor(const Target& target);
    void place(std::vector<Pending>& pending);
    void removeTemporaries();

    OutputRequest request_;
    const Patch& patch_;
    Target audio_, save_, screenshot_;
    std::filesystem::path wavesFolder_;
    std::vector<Target> faces_, waves_; // waves_: every file --export-waves may write
    bool madeWavesFolder_ = false;

    std::FILE* audioFile_ = nullptr; // the temporary WAV, or standard output
    Pending audioPending_;
    int32_t channels_ = 0, sampleRate_ = 0;
    int64_t audioFrames_ = 0, headerFrames_ = 0;
    std::vector<float> interleaved_;
    bool audioFinished_ = false;

    std::vector<Pending> pending_; // written, waiting for commit()
    bool committed_ = false;
    bool savedNow_ = false; // saveNow() placed the saved patch: the run may replace its own file
};

} // namespace pqhost
