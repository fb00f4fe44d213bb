/*
 * Runs a patch live across three threads. The audio thread calls process, which cuts each device
 * callback into the patch's fixed blocks and runs a new block through runOneBlock each time the
 * last one is used up. The GUI thread sends values and notes through bounded rings, and calls pump
 * to retry what did not fit, advance the GUI side of the timeline and collect news. A writer
 * thread started by startRecording drains whole planar blocks into the WAV. samplesRun_ is stored
 * with release after each block and read with acquire elsewhere; it tells the GUI thread how far
 * the timeline may go.
 */
#include "host/play/live_patch.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "host/host_error.h"
#include "host/render_output.h"

namespace pqhost {

// Fault::None, and any value the cases do not name, falls through to "no fault".
const char* faultName(PatchRunner::Fault fault) {
    switch (fault) {
    case PatchRunner::Fault::OpenFailed:
        return "its open failed";
    case PatchRunner::Fault::NotFinite:
        return "it wrote samples that are not finite numbers";
    case PatchRunner::Fault::Runaway:
        return "its output ran away beyond 100000";
    case PatchRunner::Fault::None:
        break;
    }
    return "no fault";
}

LivePatch::LivePatch(const Patch& patch)
    : patch_(patch), runner_(std::make_unique<PatchRunner>(patch)), blockSize_(patch.blockSize),
      valueScratch_(kValueRoom), mix_(size_t(std::max(patch.blockSize, 1))), peaks_(patch.outputs.size()),
      toldFault_(patch.modules.size(), false) {
    // Values the runner hands to this callback go through sendToAudio, so they meet the same size
    // limit, ring and waiting queue as values from the window.
    runner_->goLive([this](size_t module, const PinInfo& pin, const uint8_t* data,
                           size_t size) { sendToAudio(module, pin, data, size); },
                    kValueRoom);
    // dlsym over the whole process answers null when no preloaded library defines the probe, and
    // process then skips it.
    probeBegin_ = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "pq_audio_callback_begin"));
    probeEnd_ = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "pq_audio_callback_end"));
}

// A thread that stopRecording never joined is stopped and joined here, because destroying a
// joinable std::thread terminates the program.
LivePatch::~LivePatch() {
    if (writerThread_.joinable()) {
        stopWriter_.store(true);
        writerThread_.join();
    }
}

// ---- audio thread ----

void LivePatch::process(float* out, int32_t frames, int32_t channels) {
    if (probeBegin_ != nullptr) probeBegin_();
    const auto started = std::chrono::steady_clock::now();
    const int32_t outputs = this->outputs();
    // The callback's first frame on the timeline is the samples run so far minus those still left
    // in the last block: 512 run with 64 left puts it at 448.
    if (midi_ != nullptr)
        midi_->callbackStarted(samplesRun_.load(std::memory_order_relaxed) - left_, frames, blockSize_);
    int32_t done = 0;
    while (done < frames) {
        // A block runs only when the previous one is used up. A callback of 100 frames with blocks
        // of 64 and left_ at 0 runs a block and delivers 64, then runs another and delivers 36,
        // leaving 28 for the next callback.
        if (left_ == 0) {
            runOneBlock();
            left_ = blockSize_;
        }
        const int32_t n = std::min(frames - done, left_);
        // Offset, within the current block's buffers, of its first undelivered sample.
        const int32_t from = blockSize_ - left_;
        const float* const* buffers = runner_->outputBuffers();
        for (int32_t i = 0; i < n; ++i) {
            float* frame = out + size_t(done + i) * size_t(channels);
            for (int32_t c = 0; c < channels; ++c) {
                // A single output feeds every channel; otherwise channel c takes output c, and
                // channels past the last output get silence.
                const int32_t source = outputs == 1 ? 0 : c;
                frame[c] = source < outputs ? buffers[source][from + i] : 0.0f;
            }
        }
        done += n;
        left_ -= n;
    }
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Seconds spent per second of audio delivered: 2 ms for 256 frames at 48000 Hz (5.33 ms of
    // audio) gives 0.375.
    const double share = frames > 0 ? spent * double(patch_.sampleRate) / double(frames) : 0.0;
    const double smoothed = cpuLoad_.load(std::memory_order_relaxed);
    // The first callback sets the load outright. After that, each callback moves it 2% toward its
    // own share, which amounts to an average over roughly the last fifty callbacks.
    cpuLoad_.store(callbacks_.load(std::memory_order_relaxed) == 0 ? share : smoothed * 0.98 + share * 0.02,
                   std::memory_order_relaxed);
    if (share > cpuPeak_.load(std::memory_order_relaxed)) cpuPeak_.store(share, std::memory_order_relaxed);
    // This is a load followed by a store rather than an atomic add, which works because only the
    // audio thread writes these totals.
    busySeconds_.store(busySeconds_.load(std::memory_order_relaxed) + spent, std::memory_order_relaxed);
    framesDelivered_.store(framesDelivered_.load(std::memory_order_relaxed) + frames,
                           std::memory_order_relaxed);
    if (share > 1.0) lateCallbacks_.fetch_add(1, std::memory_order_relaxed);
    callbacks_.fetch_add(1, std::memory_order_relaxed);
    if (probeEnd_ != nullptr) probeEnd_();
}

void LivePatch::setLoop(bool loop) {
    const int64_t block = blockSize_;
    // The loop can wrap only at a block's start, so the length is rounded up to whole blocks: 1000
    // samples with blocks of 64 gives 1024. Without loop, or with no length, the value is 0 and
    // the timeline plays once.
    loopSamples_ = loop && patch_.lengthSamples > 0 ? (patch_.lengthSamples + block - 1) / block * block : 0;
}

void LivePatch::runOneBlock() {
    takeValues();
    takeNotes();
    const int64_t start = samplesRun_.load(std::memory_order_relaxed);
    if (midi_ != nullptr)
        midi_->place(start, blockSize_, [this](int32_t offset, int32_t note, float velocity) {
            runner_->playNote(offset, note, velocity);
        });
    int64_t at = start; // where on the timeline this block lies
    if (loopSamples_ > 0) {
        // loopSamples_ is a whole number of blocks, so at becomes 0 exactly at a block start. The
        // start > 0 test keeps the very first block from rewinding the runner's audio-side
        // timeline.
        at = start % loopSamples_;
        if (at == 0 && start > 0) runner_->rewindLiveAudio();
    }
    runner_->runLiveBlock(at, blockSize_);
    const float* const* buffers = runner_->outputBuffers();
    const int32_t outputs = this->outputs();
    // mix_ collects the sum of all outputs for the scope. Each peak keeps rising across blocks
    // until takePeak resets it.
    std::fill(mix_.begin(), mix_.end(), 0.0f);
    for (int32_t c = 0; c < outputs; ++c) {
        float peak = peaks_[size_t(c)].load(std::memory_order_relaxed);
        for (int32_t i = 0; i < blockSize_; ++i) {
            peak = std::max(peak, std::fabs(buffers[c][i]));
            mix_[size_t(i)] += buffers[c][i];
        }
        peaks_[size_t(c)].store(peak, std::memory_order_relaxed);
    }
    scope_.write(mix_.data(), size_t(blockSize_)); // refused whole when the window lags
    if (recording_.load(std::memory_order_acquire)) {
        // One record per block, the outputs one after the other.
        bool fits = recordRing_->writable() >= size_t(blockSize_) * size_t(outputs);
        // Room for every output is checked before any is written, so a record is a whole block or
        // nothing and the writer's planar reads stay aligned. A block without room is dropped and
        // counted in framesLost_.
        for (int32_t c = 0; c < outputs && fits; ++c)
            fits = recordRing_->write(buffers[c], size_t(blockSize_));
        if (!fits) framesLost_.fetch_add(blockSize_, std::memory_order_relaxed);
    }
    // This store is published after the block's outputs, so a thread that acquires samplesRun sees
    // what this block wrote before it.
    samplesRun_.store(start + blockSize_, std::memory_order_release);
}

// Every value the GUI thread has sent so far lands at the start of this block.
void LivePatch::takeValues() {
    ValueHeader header;
    auto* raw = reinterpret_cast<uint8_t*>(&header);
    // Nothing is read until the header and its whole payload are readable; a value still half
    // written waits for a later block.
    while (values_.peek(raw, sizeof header)) {
        if (values_.readable() < sizeof header + header.size) break; // not written whole yet
        values_.read(raw, sizeof header);
        values_.read(valueScratch_.data(), header.size);
        // valueScratch_ holds kValueRoom bytes and sendToAudio refuses anything larger, so every
        // payload fits.
        runner_->deliverLive(header.module, *header.pin, valueScratch_.data(), header.size);
    }
}

void LivePatch::takeNotes() {
    NoteMessage message;
    // Every note from the GUI thread is played at offset 0, the block's first sample.
    while (notes_.read(&message, 1) == 1)
        runner_->playNote(0, message.note, message.velocity);
}

// ---- GUI thread ----

bool LivePatch::offer(size_t module, const PinInfo* pin, const uint8_t* data, size_t size) {
    const ValueHeader header{module, pin, size};
    // Header and payload go in one write. Its answer tells the caller whether to queue the value
    // instead.
    return values_.write(reinterpret_cast<const uint8_t*>(&header), sizeof header, data, size);
}

void LivePatch::sendToAudio(size_t module, const PinInfo& pin, const void* data, size_t size) {
    // A value over kValueRoom could not fit the audio thread's scratch buffer. It is only counted
    // here, and pump reports the count.
    if (size > kValueRoom) {
        ++tooLarge_;
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Values keep their order: once one waits, those after it wait too.
    if (waiting_.empty() && offer(module, &pin, bytes, size)) return;
    // A newer wave for the pin of the last waiting value replaces it; numbers all travel, so
    // that a press and its release both arrive.
    if (size > 8 && !waiting_.empty() && waiting_.back().module == module && waiting_.back().pin == &pin) {
        // Only the bytes change, so the replaced wave keeps its place in the queue.
        waiting_.back().bytes.assign(bytes, bytes + size);
        return;
    }
    waiting_.push_back({module, &pin, std::vector<uint8_t>(bytes, bytes + size)});
}

void LivePatch::setField(size_t module, const PinInfo& pin, double value) {
    if (pin.datatype == gmpi::kDatatypeInt) {
        // Integer pins get the value rounded and clamped to the int32 range before the cast, so
        // 3.6 sends 4 and 1e12 sends 2147483647. Every other pin gets a 4-byte float.
        const auto whole = static_cast<int32_t>(std::clamp(std::round(value), -2147483648.0, 2147483647.0));
        sendToAudio(module, pin, &whole, 4);
    } else {
        const auto number = static_cast<float>(value);
        sendToAudio(module, pin, &number, 4);
    }
    // fieldEdits keeps one entry per pin holding its latest value; the first edit to a pin appends
    // the entry.
    for (AudioValueEdit& edit : edits_)
        if (edit.module == module && edit.pin == &pin) {
            edit.value = value;
            return;
        }
    edits_.push_back({module, &pin, value});
}

void LivePatch::sendNote(int32_t note, float velocity) {
    // Notes outside 0..127 are ignored. Velocity is capped at 1, and a zero, negative or NaN
    // velocity becomes 0, which ends the note.
    if (note < 0 || note > 127) return;
    const NoteMessage message{note, velocity > 0 ? std::min(velocity, 1.0f) : 0.0f};
    // A note goes straight into the ring only when none is waiting, so a later note never
    // overtakes an earlier one.
    if (waitingNotes_.empty() && notes_.write(&message, 1)) return;
    waitingNotes_.push_back(message);
}

std::vector<std::string> LivePatch::pump() {
    std::vector<std::string> news;
    // Waiting values go oldest first, stopping at the first one that still does not fit so their
    // order holds.
    while (!waiting_.empty() && offer(waiting_.front().module, waiting_.front().pin,
                                      waiting_.front().bytes.data(), waiting_.front().bytes.size()))
        waiting_.pop_front();
    while (!waitingNotes_.empty() && notes_.write(&waitingNotes_.front(), 1))
        waitingNotes_.pop_front();
    // The GUI side follows samplesRun, which is published only after a block has run, so GUI
    // events never run ahead of the audio.
    const int64_t run = samplesRun();
    if (loopSamples_ > 0) {
        // The rest of each round the audio has finished, then this round so far; a window
        // that stalled for rounds plays the last finished one only.
        const int64_t round = run / loopSamples_;
        // With a loop of 1024 and run at 5000, round is 4. A guiRound_ of 1 jumps to 3, so round 3
        // is run and rewound, then 5000 % 1024 = 904 samples of round 4 run.
        guiRound_ = std::max(guiRound_, round - 1);
        for (; guiRound_ < round; ++guiRound_) {
            runner_->runLiveGui(loopSamples_);
            runner_->rewindLiveGui();
        }
        runner_->runLiveGui(run % loopSamples_);
    } else {
        runner_->runLiveGui(run);
    }
    for (size_t m = 0; m < patch_.modules.size(); ++m) {
        const PatchRunner::Fault fault = runner_->fault(m);
        // toldFault_ makes each muted module's news appear once, however long it stays muted.
        if (fault == PatchRunner::Fault::None || toldFault_[m]) continue;
        toldFault_[m] = true;
        news.push_back("module \"" + patch_.modules[m].name + "\" is muted: " + faultName(fault));
    }
    if (tooLarge_ > toldTooLarge_) {
        // Only values refused since the last report are counted.
        news.push_back(std::to_string(tooLarge_ - toldTooLarge_) +
                       " value(s) too large to play live were not sent to the audio modules");
        toldTooLarge_ = tooLarge_;
    }
    if (!toldLost_ && framesLost() > 0) {
        news.push_back("the recording is losing frames: the disk does not keep up");
        toldLost_ = true;
    }
    return news;
}

double LivePatch::cpuMean() const {
    // Total busy time over total audio delivered, unlike the smoothed cpuLoad; the answer is 0
    // before any frame has been delivered.
    const int64_t frames = framesDelivered_.load(std::memory_order_relaxed);
    return frames > 0
               ? busySeconds_.load(std::memory_order_relaxed) * double(patch_.sampleRate) / double(frames)
               : 0.0;
}

float LivePatch::takePeak(int32_t output) {
    if (output < 0 || output >= outputs()) return 0.0f;
    // Answers the peak and resets it to 0, so the next call covers only the blocks run since this
    // one.
    return peaks_[size_t(output)].exchange(0.0f, std::memory_order_relaxed);
}

void LivePatch::startRecording(RunOutputs& run) {
    if (recording_.load() || writerThread_.joinable()) throw HostError("already recording");
    if (patch_.outputs.empty()) throw HostError("cannot record: the patch names no audio output");
    run.startAudio(outputs(), int32_t(patch_.sampleRate), -1); // the length is known at the end
    writer_ = &run;
    // Two seconds of every output: the writer wakes every 20 ms.
    const size_t frames = std::max<size_t>(size_t(patch_.sampleRate) * 2, size_t(blockSize_) * 4);
    // Each record holds one block of every output, so the room is frames times outputs.
    recordRing_ = std::make_unique<SpscRing<float>>(frames * size_t(outputs()));
    stopWriter_.store(false);
    writerThread_ = std::thread([this] { recordLoop(); });
    // recording_ is set last, with release, so the audio thread reaches the ring only after the
    // ring, the writer and the thread all exist.
    recording_.store(true, std::memory_order_release);
}

void LivePatch::recordLoop() {
    const size_t block = size_t(blockSize_) * size_t(outputs());
    std::vector<float> planar(block);
    std::vector<const float*> channels(static_cast<size_t>(outputs()));
    for (int32_t c = 0; c < outputs(); ++c)
        channels[size_t(c)] = planar.data() + size_t(c) * size_t(blockSize_);
    for (;;) {
        // The stop flag is read before the drain, so the last pass still drains everything the
        // audio thread wrote before it stopped.
        const bool last = stopWriter_.load(std::memory_order_acquire);
        while (recordRing_->readable() >= block) {
            recordRing_->read(planar.data(), block);
            // After a failed write the ring is still drained, so the audio thread keeps finding
            // room.
            if (!writerError_.empty()) continue; // a failed file takes nothing more
            try {
                writer_->writeAudio(channels.data(), blockSize_);
                framesWritten_ += blockSize_;
            } catch (const std::exception& e) {
                writerError_ = e.what();
            }
        }
        if (last) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int64_t LivePatch::stopRecording() {
    // Without a writer thread there is no recording, and the answer is 0 frames.
    if (!writerThread_.joinable()) return 0;
    recording_.store(false, std::memory_order_release);
    stopWriter_.store(true, std::memory_order_release);
    // Joining before reading writerError_ and framesWritten_ makes the writer thread's last values
    // visible here.
    writerThread_.join();
    RunOutputs* writer = std::exchange(writer_, nullptr);
    // On a writer error the file is left unfinished and the error is thrown.
    if (!writerError_.empty()) throw HostError(writerError_ + "; nothing was written");
    writer->finishAudio();
    return framesWritten_;
}

} // namespace pqhost
