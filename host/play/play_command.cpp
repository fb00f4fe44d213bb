/*
 * Runs `play`: loads the patch, checks every output file and the display before any sound, builds
 * the live patch with MIDI input when asked, then starts the audio and runs either the headless
 * loop or the window until quit. After the audio stops it drains the last news, prints the run's
 * figures and writes the recording and the saved patch together. A HostError from the window is
 * held until the audio has stopped, then thrown with no file committed; any other exception stops
 * the audio and propagates.
 */
#include "host/play/play_command.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <memory>

#include "host/host_error.h"
#include "host/patch.h"
#include "host/patch_save.h"
#include "host/play/audio_output.h"
#include "host/play/live_patch.h"
#include "host/play/midi_input.h"
#include "host/play/play_window.h"
#include "host/render_output.h"

namespace pqhost {
namespace {

// Set only by the signal handler and read by the headless loop; atomic so both can touch it.
std::atomic<bool> gInterrupted{false};

void onInterrupt(int) {
    gInterrupted.store(true);
}

void tell(const std::vector<std::string>& news) {
    for (const std::string& line : news)
        std::fprintf(stderr, "pqhost: %s\n", line.c_str());
}

// Without a window: the patch plays until --quit-after or an interrupt.
void runHeadless(LivePatch& live, double quitAfter) {
    // Cleared first, so an interrupt left over from an earlier headless run does not end this one
    // at once.
    gInterrupted.store(false);
    // The handlers in place before are kept and put back once the loop ends.
    auto previousInt = std::signal(SIGINT, onInterrupt);
    auto previousTerm = std::signal(SIGTERM, onInterrupt);
    const auto start = std::chrono::steady_clock::now();
    while (!gInterrupted.load()) {
        // Each pass prints the live patch's news lines to standard error.
        tell(live.pump());
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A negative quitAfter never ends the loop. The check follows the pump, so with 0 the
        // patch is pumped once before the loop breaks.
        if (quitAfter >= 0 && elapsed >= quitAfter) break;
        // The 10 ms sleep sets how often news is pumped and how soon an interrupt or the time
        // limit is noticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
}

// For scripts that send notes through JACK: where the recording meets the server's frame
// counter (again after every stretch of cycles the audio missed) and how long after its frame
// a message sounds.
void printMidiClock(const MidiNotes& notes) {
    // Called only after the audio has stopped, when the audio thread no longer adds clock points.
    for (const MidiNotes::ClockPoint& point : notes.clockPoints())
        std::printf("midi clock: sample %lld is JACK frame %lld\n", static_cast<long long>(point.sample),
                    static_cast<long long>(point.frame));
    std::printf("midi latency: %d frames\n", notes.latency());
    std::printf("midi notes received: %lld messages\n", static_cast<long long>(notes.received()));
}

} // namespace

int play(const PlayOptions& o) {
    const Patch patch = loadPatch(o.patch, o.plugins);
    if (o.headless && !o.screenshot.empty())
        throw HostError("play: --screenshot needs the window (no --headless)");
    // Every file the run will leave is checked before anything plays.
    RunOutputs outputs({"play", o.record, "--record", o.save, {}, o.screenshot, false, o.noClobber}, patch);
    if (!o.headless) openDisplay(); // before anything plays
    const bool quiet = o.verbosity == Verbosity::quiet;
    if (!quiet)
        for (const std::string& warning : patch.warnings) // once the run is sure to start
            std::fprintf(stderr, "pqhost: warning: %s\n", warning.c_str());
    for (const std::string& line : loadedLibraryLines(patch))
        tellVerbose(o.verbosity, line);

    LivePatch live(patch);
    // MIDI through JACK when the audio goes there, else through the ALSA sequencer.
    std::unique_ptr<MidiInput> midi;
    if (o.midi) {
        midi =
            std::make_unique<MidiInput>(o.audio == "jack" ? MidiInput::System::Jack : MidiInput::System::Alsa,
                                        o.midiPattern, patch.sampleRate);
        // The live patch keeps a pointer to the MIDI notes. midi is declared after live, so it is
        // destroyed first, after output.stop has ended the audio.
        live.setMidi(&midi->notes());
    }
    live.setLoop(o.loop);
    if (outputs.hasAudio()) live.startRecording(outputs);
    AudioOutput output(live, !o.silent, o.audio);
    if (!quiet) std::printf("playing %s: %s\n", patch.file.c_str(), output.description().c_str());
    if (!quiet && midi) std::printf("  %s\n", midi->description().c_str());
    std::fflush(stdout);

    // Captures by reference, so Ctrl+S and the final write both build the text from the live field
    // edits at the moment they run.
    const auto savedText = [&] { return savedPatchText(patch, live.runner(), o.save, live.fieldEdits()); };
    output.start();
    // Held rather than thrown, so the audio stops, the last news is pumped and the recording is
    // closed first.
    std::string windowError; // told after the audio has stopped
    try {
        if (o.headless) {
            runHeadless(live, o.quitAfter);
        } else {
            WindowOptions window;
            window.title = "pqhost play " + patch.file.filename().string();
            window.quitAfter = o.quitAfter;
            if (!o.screenshot.empty())
                window.screenshot = [&](const std::string& png) { outputs.writeScreenshot(png); };
            window.printLayout = o.printLayout;
            window.printNotes = o.printNotes;
            if (!o.save.empty())
                window.save = [&]() -> std::string {
                    outputs.saveNow(savedText());
                    return "saved " + o.save;
                };
            runWindow(live, output, window);
        }
    } catch (const HostError& e) {
        windowError = e.what();
    } catch (...) {
        output.stop();
        throw;
    }
    output.stop();
    // One last pump after the stop collects news from the final callbacks.
    tell(live.pump());
    // Only in JACK runs, as the printed points name JACK frames.
    if (o.printNotes && midi && o.audio == "jack") printMidiClock(midi->notes());

    // For example, 96000 samples run at 48000 Hz print 2.00 s; with 256-sample blocks the count is
    // 96000 / 256 = 375, with any partial block dropped.
    const double seconds = double(live.samplesRun()) / double(patch.sampleRate);
    if (!quiet)
        std::printf(
            "played %.2f s (%lld blocks of %d); audio callback load %.1f%% on average, %.1f%% at most, "
            "%lld of %lld callbacks late\n",
            seconds, static_cast<long long>(live.samplesRun() / patch.blockSize), patch.blockSize,
            live.cpuMean() * 100.0, live.cpuPeak() * 100.0, static_cast<long long>(live.lateCallbacks()),
            static_cast<long long>(live.callbacks()));
    if (midi && midi->notes().lost() > 0 && !quiet)
        std::printf("  %lld MIDI message(s) came faster than the audio took them and were lost\n",
                    static_cast<long long>(midi->notes().lost()));
    if (live.runner().droppedEvents() > 0 && !quiet)
        std::printf("  %lld event(s) did not fit a block and were dropped\n",
                    static_cast<long long>(live.runner().droppedEvents()));
    // The run's files land together at quit, or none of them.
    const int64_t frames = live.stopRecording();
    // Thrown after stopRecording and before commit, so a window failure leaves none of the run's
    // files.
    if (!windowError.empty()) throw HostError(windowError + "; nothing was written");
    if (!o.save.empty()) outputs.writeSavedPatch(savedText());
    outputs.commit();
    // Quiet runs return only after commit, so their files are still written; only the report is
    // skipped.
    if (quiet) return 0;
    if (outputs.hasAudio()) {
        std::printf("  recorded %s: %lld frames, %d channel(s)", o.record.c_str(),
                    static_cast<long long>(frames), live.outputs());
        if (live.framesLost() > 0)
            std::printf(", %lld frames lost", static_cast<long long>(live.framesLost()));
        std::printf("\n");
    }
    if (!o.save.empty()) std::printf("  saved %s\n", o.save.c_str());
    if (!o.screenshot.empty()) std::printf("  window picture %s\n", o.screenshot.c_str());
    return 0;
}

} // namespace pqhost
