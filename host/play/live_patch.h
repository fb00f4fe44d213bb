// A patch running live: the audio modules on an audio thread, block by block at the patch's
// block size, the GUI modules on the GUI thread, and nothing shared between the two but
// lock-free rings and atomics.
//
//   pqhost::LivePatch live(patch);           // loads, creates and opens every module
//   live.startRecording(outputs);            // optional, before the audio starts
//   // audio thread, from the device's callback:
//   live.process(out, frames, channels);     // no allocation, no lock, no I/O
//   // GUI thread, a few dozen times a second:
//   for (const std::string& news : live.pump()) show(news);
//   live.stopRecording();                    // after the audio has stopped
//
// Values GUI modules send to audio modules travel through a bounded single-producer,
// single-consumer ring and land at the start of the next block the audio thread begins, as
// in a render; so do notes (sendNote), through a ring of their own. The patch's own timeline (timed values,
// gate patterns, scripted strokes) runs too: audio-module events at their samples in the audio thread, GUI
// events on the GUI thread once the audio has passed their time. Its length does not end a live run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/patch.h"
#include "host/patch_runner.h"
#include "host/patch_save.h"
#include "host/play/midi_notes.h"
#include "host/play/spsc_ring.h"

namespace pqhost {

class RunOutputs;

// The audio thread and the GUI thread share these without locks.
static_assert(std::atomic<float>::is_always_lock_free && std::atomic<double>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free);

class LivePatch {
public:
    // Room of the value ring and of each audio module's events per block: a value larger
    // than this (a wave of more than a quarter million samples) cannot be played live.
    static constexpr size_t kValueRoom = size_t(1) << 20;

    // Room of the scope's ring: what the window shows of the output, a good second of it.
    static constexpr size_t kScopeRoom = size_t(1) << 16;

    // Throws HostError as PatchRunner does.
    explicit LivePatch(const Patch& patch);
    ~LivePatch();
    LivePatch(const LivePatch&) = delete;
    LivePatch& operator=(const LivePatch&) = delete;

    const Patch& patch() const { return patch_; }
    PatchRunner& runner() { return *runner_; }
    int32_t outputs() const { return int32_t(patch_.outputs.size()); }

    // Plays the patch's timeline (timed values, strokes) again and again, from its start
    // each time its length has passed, rounded up to whole blocks. Call before the audio starts.
    void setLoop(bool loop);
    bool looping() const { return loopSamples_ > 0; }

    // ---- audio thread ----
    // Fills `frames` frames of `channels` interleaved channels: output c of the patch on
    // device channel c (a single output on every channel; channels beyond the outputs
    // silent). Runs as many blocks as needed, each starting with the values the GUI thread
    // sent. Never allocates, locks or calls the system.
    void process(float* out, int32_t frames, int32_t channels);

    // ---- GUI thread ----
    // A value for an input of an audio module, for the next block.
    void sendToAudio(size_t module, const PinInfo& pin, const void* data, size_t size);
    // A number the user gave an audio module's float, audio or integer input (a field of the
    // window): sent for the next block and kept for a saved patch.
    void setField(size_t module, const PinInfo& pin, double value);
    // Note `note` (0..127) starts (velocity > 0, up to 1) or ends (velocity 0) at the start
    // of the next block. Notes keep their order; none is dropped (a note that finds the ring
    // full waits for pump).
    void sendNote(int32_t note, float velocity);
    const std::vector<AudioValueEdit>& fieldEdits() const { return edits_; }
    // MIDI notes to play at their samples (null: none); set before the audio starts. The
    // notes must outlive the audio.
    void setMidi(MidiNotes* notes) { midi_ = notes; }
    // Hands over values that waited for room, runs the timeline's GUI events up to where the
    // audio has got, and answers news for the user: modules muted for a fault, values too
    // large to play, recording losses. Each is told once.
    std::vector<std::string> pump();
    // Takes up to `count` samples of the outputs' sum, the oldest first, as the audio thread
    // has run them (for a scope); answers how many. Samples the reader did not take in time
    // are lost, never waited for.
    size_t takeScope(float* out, size_t count) { return scope_.read(out, count); }
    // Writes what plays to the run's WAV (`outputs`, a 32-bit float WAV that outlives the
    // recording), from a writer thread fed by a lock-free ring: call before the audio starts.
    // Throws HostError when the file cannot be started.
    void startRecording(RunOutputs& outputs);
    // Writes the rest and ends the WAV (the run's output owner moves it into place); call
    // after the audio has stopped. Answers the frames written. Throws HostError when the file
    // cannot be written.
    int64_t stopRecording();

    // ---- any thread ----
    // Samples run so far.
    int64_t samplesRun() const { return samplesRun_.load(std::memory_order_acquire); }
    // The peak of each output over the blocks since the last call (GUI thread), 0 to 1 and above.
    float takePeak(int32_t output);
    // The audio callback's time as a share of the audio it delivered (0.25 is a quarter of
    // the real-time budget): over the last few dozen callbacks, over the whole run, and the
    // largest share of a single callback so far.
    double cpuLoad() const { return cpuLoad_.load(std::memory_order_relaxed); }
    double cpuMean() const;
    double cpuPeak() const { return cpuPeak_.load(std::memory_order_relaxed); }
    int64_t callbacks() const { return callbacks_.load(std::memory_order_relaxed); }
    // Callbacks that took longer than the audio they delivered (a device would have run dry).
    int64_t lateCallbacks() const { return lateCallbacks_.load(std::memory_order_relaxed); }
    // Frames the recording lost because the writer fell behind.
    int64_t framesLost() const { return framesLost_.load(std::memory_order_relaxed); }

private:
    struct ValueHeader {
        size_t module;
        const PinInfo* pin;
        size_t size;
    };
    struct Waiting {
        size_t module;
        const PinInfo* pin;
        std::vector<uint8_t> bytes;
    };
    struct NoteMessage {
        int32_t note;
        float velocity;
    };
    void runOneBlock();
    void takeValues();
    void takeNotes();
    bool offer(size_t module, const PinInfo* pin, const uint8_t* data, size_t size);
    void recordLoop();

    const Patch& patch_;
    std::unique_ptr<PatchRunner> runner_;
    int32_t blockSize_;

    // GUI thread -> audio thread.
    SpscRing<uint8_t> values_{kValueRoom * 2};
    std::vector<uint8_t> valueScratch_; // audio thread: one value taken from the ring
    std::deque<Waiting> waiting_;       // GUI thread: values that did not fit yet
    SpscRing<NoteMessage> notes_{1024};
    std::deque<NoteMessage> waitingNotes_; // GUI thread: notes that did not fit yet
    int64_t tooLarge_ = 0, toldTooLarge_ = 0;

    // Audio thread state.
    MidiNotes* midi_ = nullptr;
    // Probes around each callback that a checking library preloaded into the process may
    // define (pq_audio_callback_begin and _end: the tests count what callbacks do with them);
    // null in a normal run.
    void (*probeBegin_)() = nullptr;
    void (*probeEnd_)() = nullptr;
    int32_t left_ = 0;       // samples of the current block not yet delivered
    std::vector<float> mix_; // one block of the outputs' sum, for the scope

    // Audio thread -> GUI thread: the outputs' sum, block after block.
    SpscRing<float> scope_{kScopeRoom};
    // A looped timeline: its period in samples (0: played once), and the round the GUI
    // thread has reached.
    int64_t loopSamples_ = 0;
    int64_t guiRound_ = 0;
    std::vector<std::atomic<float>> peaks_;

    // Recording: audio thread -> writer thread, whole blocks (planar) per record.
    std::unique_ptr<SpscRing<float>> recordRing_;
    RunOutputs* writer_ = nullptr;
    std::thread writerThread_;
    std::atomic<bool> recording_{false};
    std::atomic<bool> stopWriter_{false};
    std::atomic<int64_t> framesLost_{0};
    bool toldLost_ = false;
    int64_t framesWritten_ = 0;
    std::string writerError_;

    std::atomic<int64_t> samplesRun_{0};
    std::atomic<double> cpuLoad_{0.0};
    std::atomic<double> cpuPeak_{0.0};
    std::atomic<double> busySeconds_{0.0};
    std::atomic<int64_t> framesDelivered_{0};
    std::atomic<int64_t> callbacks_{0};
    std::atomic<int64_t> lateCallbacks_{0};
    std::vector<bool> toldFault_;
    std::vector<AudioValueEdit> edits_;
};

// What a fault is called in messages.
const char* faultName(PatchRunner::Fault fault);

} // namespace pqhost
