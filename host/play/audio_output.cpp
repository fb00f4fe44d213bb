#include "host/play/audio_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/play/live_patch.h"

#if PQ_HAVE_PORTAUDIO
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include <portaudio.h>
#endif

namespace pqhost {

#if PQ_HAVE_PORTAUDIO
namespace {

// The audio library and the sound system below it report every device they probe on
// standard error; the user gets one line from us instead.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

private:
    int saved_ = -1;
};

int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
             PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<std::pair<LivePatch*, int32_t>*>(user);
    self->first->process(static_cast<float*>(output), static_cast<int32_t>(frames), self->second);
    return paContinue;
}

struct DeviceStream {
    PaStream* stream = nullptr;
    std::pair<LivePatch*, int32_t> user;
};

} // namespace

bool AudioOutput::deviceSupport() {
    return true;
}

AudioOutput::AudioOutput(LivePatch& live, bool useDevice) : live_(live) {
    const Patch& patch = live.patch();
    channels_ = std::max(live.outputs(), 2);
    if (!useDevice) {
        description_ = "no audio device asked for: playing silently";
        return;
    }
    PaError error = paNoError;
    {
        // A player uses the sound servers that run; it starts none of its own.
        ::setenv("JACK_NO_START_SERVER", "1", 0);
        QuietStderr quiet;
        error = Pa_Initialize();
    }
    if (error != paNoError) {
        description_ = std::string("no audio device (") + Pa_GetErrorText(error) + "): playing silently";
        return;
    }
    const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
    if (info == nullptr || info->maxOutputChannels < 1) {
        Pa_Terminate();
        description_ = "no audio output device: playing silently";
        return;
    }
    channels_ = std::min(channels_, info->maxOutputChannels);
    PaStreamParameters parameters{};
    parameters.device = index;
    parameters.channelCount = channels_;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = info->defaultLowOutputLatency;
    auto* device = new DeviceStream;
    device->user = {&live_, channels_};
    {
        QuietStderr quiet;
        error = Pa_OpenStream(&device->stream, nullptr, &parameters, double(patch.sampleRate),
                              static_cast<unsigned long>(patch.blockSize), paNoFlag, callback, &device->user);
    }
    if (error != paNoError) {
        delete device;
        Pa_Terminate();
        description_ = std::string("audio device \"") + info->name + "\" refused " +
                       std::to_string(int(patch.sampleRate)) + " Hz, " + std::to_string(channels_) +
                       " channel(s) (" + Pa_GetErrorText(error) + "): playing silently";
        return;
    }
    device_ = device;
    description_ = std::string("audio device \"") + info->name + "\" (" +
                   Pa_GetHostApiInfo(info->hostApi)->name + ") at " + std::to_string(int(patch.sampleRate)) +
                   " Hz, " + std::to_string(channels_) + " channel(s), blocks of " +
                   std::to_string(patch.blockSize);
}

void AudioOutput::start() {
    if (started_) return;
    started_ = true;
    if (device_ != nullptr) {
        const PaError error = Pa_StartStream(static_cast<DeviceStream*>(device_)->stream);
        if (error == paNoError) return;
        Pa_CloseStream(static_cast<DeviceStream*>(device_)->stream);
        delete static_cast<DeviceStream*>(device_);
        device_ = nullptr;
        Pa_Terminate();
        description_ +=
            std::string(", which would not start (") + Pa_GetErrorText(error) + "): playing silently";
    }
    stopSilent_.store(false);
    silent_ = std::thread([this] { silentLoop(); });
}

void AudioOutput::stop() {
    if (!started_) return;
    started_ = false;
    if (device_ != nullptr) {
        Pa_StopStream(static_cast<DeviceStream*>(device_)->stream);
        return;
    }
    stopSilent_.store(true);
    if (silent_.joinable()) silent_.join();
}

AudioOutput::~AudioOutput() {
    stop();
    if (device_ != nullptr) {
        Pa_CloseStream(static_cast<DeviceStream*>(device_)->stream);
        delete static_cast<DeviceStream*>(device_);
        Pa_Terminate();
    }
}

#else

bool AudioOutput::deviceSupport() {
    return false;
}

AudioOutput::AudioOutput(LivePatch& live, bool useDevice) : live_(live) {
    channels_ = std::max(live.outputs(), 2);
    description_ = useDevice ? "this pqhost was built without an audio library: playing silently"
                             : "no audio device asked for: playing silently";
}

void AudioOutput::start() {
    if (started_) return;
    started_ = true;
    stopSilent_.store(false);
    silent_ = std::thread([this] { silentLoop(); });
}

void AudioOutput::stop() {
    if (!started_) return;
    started_ = false;
    stopSilent_.store(true);
    if (silent_.joinable()) silent_.join();
}

AudioOutput::~AudioOutput() {
    stop();
}

#endif

// Without a device the patch still runs in real time, one block per block's duration, so that
// the window, the meters and a recording behave as with sound.
void AudioOutput::silentLoop() {
    const int32_t block = live_.patch().blockSize;
    silentBuffer_.assign(size_t(block) * size_t(channels_), 0.0f);
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(double(block) / double(live_.patch().sampleRate)));
    auto next = std::chrono::steady_clock::now();
    while (!stopSilent_.load(std::memory_order_relaxed)) {
        live_.process(silentBuffer_.data(), block, channels_);
        next += period;
        const auto now = std::chrono::steady_clock::now();
        if (next < now - period * 8) next = now; // fell far behind: catch up no more
        std::this_thread::sleep_until(next);
    }
}

} // namespace pqhost
