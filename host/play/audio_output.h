// Where a live patch plays: the default audio device, or a paced silent stream when there is
// no device, the device refuses the patch's rate, or the user asked for none. Either way the
// same callback runs the patch block by block on a thread of its own.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pqhost {

class LivePatch;

class AudioOutput {
public:
    // Opens the default output device at the patch's sample rate, asking for buffers of the
    // patch's block size, with one channel per chosen output (two for a single output, as far
    // as the device has them); with `useDevice` false, or when no device takes the stream,
    // plays silently. `api` names the audio system: "default" (the audio library's default
    // device, which reaches PulseAudio and PipeWire through ALSA's default), or one of
    // "jack", "alsa" and "oss"; through JACK the outputs are pqhost's ports out_0, out_1, ... connected to
    // the server's playback ports. A system named but not reachable, or without an output,
    // throws HostError naming the ones there are. Nothing runs before start().
    AudioOutput(LivePatch& live, bool useDevice, const std::string& api = "default");
    ~AudioOutput(); // stops
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    void start();
    void stop();
    // Whether sound reaches a device.
    bool audible() const { return device_ != nullptr; }
    // For the user: the device and its format, or why the patch plays silently.
    const std::string& description() const { return description_; }

    // Whether this build can reach audio devices at all.
    static bool deviceSupport();

private:
    void silentLoop();

    LivePatch& live_;
    void* device_ = nullptr; // the device's stream, when there is one
    int32_t channels_ = 2;
    std::string description_;
    std::thread silent_;
    std::atomic<bool> stopSilent_{false};
    std::vector<float> silentBuffer_;
    bool started_ = false;
};

} // namespace pqhost
