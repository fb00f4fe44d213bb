/*
 * Plays a LivePatch either through an audio library stream or through a thread that paces silent
 * blocks in real time; in both cases LivePatch::process fills one block of interleaved floats at a
 * time. The constructor picks the device and opens the stream but starts nothing. start() starts
 * the stream, or the silent thread when there is no stream or it will not start, and stop() pauses
 * whichever runs. Each path that gives up on the device after Pa_Initialize succeeded calls
 * Pa_Terminate. A build without the library keeps only the silent path.
 */
#include "host/play/audio_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/host_error.h"
#include "host/play/live_patch.h"
#include "host/play/quiet_stderr.h"

#if PQ_HAVE_PORTAUDIO

#include <cstdlib>

#include <pa_jack.h>
#include <portaudio.h>
#endif

namespace pqhost {

#if PQ_HAVE_PORTAUDIO
namespace {

// The audio library calls this on its own thread for each buffer; `user` carries the patch and the
// channel count the stream was opened with, and the stream always continues.
int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
             PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<std::pair<LivePatch*, int32_t>*>(user);
    self->first->process(static_cast<float*>(output), static_cast<int32_t>(frames), self->second);
    return paContinue;
}

// The audio systems by the names --audio knows them by.
struct Api {
    const char* name;
    PaHostApiTypeId type;
};
// Only these three systems can be named with --audio; "default" is handled apart.
constexpr Api kApis[] = {{"jack", paJACK}, {"alsa", paALSA}, {"oss", paOSS}};

// The systems this audio library reaches here, by name: "alsa, oss".
std::string reachableApis() {
    std::string names;
    for (PaHostApiIndex i = 0; i < Pa_GetHostApiCount(); ++i)
        for (const Api& api : kApis)
            if (Pa_GetHostApiInfo(i)->type == api.type && Pa_GetHostApiInfo(i)->deviceCount > 0) {
                if (!names.empty()) names += ", ";
                names += api.name;
            }
    return names.empty() ? std::string("none") : names;
}

// The output device of the named system, or throws.
PaDeviceIndex deviceOf(const std::string& name) {
    const Api* api = nullptr;
    for (const Api& a : kApis)
        if (name == a.name) api = &a;
    if (api == nullptr)
        throw HostError("--audio " + name + ": no such audio system (jack, alsa, oss or default)");
    // A system the library does not have gives a negative index, which is reported the same way as
    // one without a default output.
    const PaHostApiIndex index = Pa_HostApiTypeIdToHostApiIndex(api->type);
    const PaHostApiInfo* info = index < 0 ? nullptr : Pa_GetHostApiInfo(index);
    if (info == nullptr || info->defaultOutputDevice == paNoDevice) {
        std::string message = "--audio " + name + ": ";
        message += api->type == paJACK ? "no JACK server runs, or it has no playback ports"
                                       : "this audio library reaches no output device there";
        message += "; the audio systems here: ";
        message += reachableApis();
        throw HostError(message);
    }
    return info->defaultOutputDevice;
}

// Keeps the stream together with the callback's user data, so the pointer given to Pa_OpenStream
// stays valid for as long as the stream lives.
struct DeviceStream {
    PaStream* stream = nullptr;
    std::pair<LivePatch*, int32_t> user;
};

} // namespace

bool AudioOutput::deviceSupport() {
    return true;
}

AudioOutput::AudioOutput(LivePatch& live, bool useDevice, const std::string& api) : live_(live) {
    const Patch& patch = live.patch();
    // At least two channels, so a patch with one output still plays on a stereo pair; the count is
    // later cut to what the device offers, e.g. 4 outputs on a 2-channel device give 2.
    channels_ = std::max(live.outputs(), 2);
    if (!useDevice) {
        description_ = "no audio device asked for: playing silently";
        return;
    }
    PaError error = paNoError;
    {
        // A player uses the sound servers that run; it starts none of its own.
        ::setenv("JACK_NO_START_SERVER", "1", 0);
        PaJack_SetClientName("pqhost");
        QuietStderr quiet;
        error = Pa_Initialize();
    }
    // An explicit --audio choice turns each failure into an error, while "default" falls back to
    // silent play with the reason in the description.
    if (error != paNoError) {
        if (api != "default")
            throw HostError("--audio " + api + ": the audio library does not start (" +
                            Pa_GetErrorText(error) + ")");
        description_ = std::string("no audio device (") + Pa_GetErrorText(error) + "): playing silently";
        return;
    }
    PaDeviceIndex index = paNoDevice;
    if (api == "default") {
        index = Pa_GetDefaultOutputDevice();
    } else {
        try {
            index = deviceOf(api);
        } catch (...) {
            Pa_Terminate();
            throw;
        }
    }
    const PaDeviceInfo* info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
    if (info == nullptr || info->maxOutputChannels < 1) {
        Pa_Terminate();
        if (api != "default") throw HostError("--audio " + api + ": no output device");
        description_ = "no audio output device: playing silently";
        return;
    }
    channels_ = std::min(channels_, info->maxOutputChannels);
    PaStreamParameters parameters{};
    parameters.device = index;
    parameters.channelCount = channels_;
    parameters.sampleFormat = paFloat32;
    // Asks for the device's low latency and buffers of exactly the patch's block size, so each
    // callback runs one block.
    parameters.suggestedLatency = info->defaultLowOutputLatency;
    auto* device = new DeviceStream;
    device->user = {&live_, channels_};
    {
        QuietStderr quiet;
        error = Pa_OpenStream(&device->stream, nullptr, &parameters, double(patch.sampleRate),
                              static_cast<unsigned long>(patch.blockSize), paNoFlag, callback, &device->user);
    }
    if (error != paNoError) {
        // `info` belongs to the library and stays readable until Pa_Terminate, which is why the
        // message is built before terminating.
        delete device;
        std::string refusal = std::string("audio device \"") + info->name + "\" refused " +
                              std::to_string(int(patch.sampleRate)) + " Hz, " + std::to_string(channels_) +
                              " channel(s) (" + Pa_GetErrorText(error) + ")";
        Pa_Terminate();
        if (api != "default") throw HostError("--audio " + api + ": " + refusal);
        description_ = refusal + ": playing silently";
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
        // A stream that will not start is dropped entirely and the method falls through to the
        // silent thread, so start() always leaves something running.
        Pa_CloseStream(static_cast<DeviceStream*>(device_)->stream);
        delete static_cast<DeviceStream*>(device_);
        device_ = nullptr;
        Pa_Terminate();
        description_ +=
            std::string(", which would not start (") + Pa_GetErrorText(error) + "): playing silently";
    }
    // Cleared before the thread starts, so the flag left by a previous stop() does not end the new
    // loop at once.
    stopSilent_.store(false);
    silent_ = std::thread([this] { silentLoop(); });
}

void AudioOutput::stop() {
    if (!started_) return;
    started_ = false;
    if (device_ != nullptr) {
        // The device stream is only stopped here; it stays open so a later start() can restart it,
        // and the destructor closes it.
        Pa_StopStream(static_cast<DeviceStream*>(device_)->stream);
        return;
    }
    stopSilent_.store(true);
    if (silent_.joinable()) silent_.join();
}

AudioOutput::~AudioOutput() {
    // stop() joins the silent thread, which must end before the members it uses are destroyed.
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

AudioOutput::AudioOutput(LivePatch& live, bool useDevice, const std::string& api) : live_(live) {
    // Without an audio library only "default" turns into silent play; a named system is an error.
    if (useDevice && api != "default")
        throw HostError("--audio " + api + ": this pqhost was built without an audio library");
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
    // One block for every channel, overwritten on each pass; nothing plays it.
    silentBuffer_.assign(size_t(block) * size_t(channels_), 0.0f);
    // The real duration of one block, e.g. 64 frames at 48000 Hz is about 1.33 ms.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(double(block) / double(live_.patch().sampleRate)));
    auto next = std::chrono::steady_clock::now();
    while (!stopSilent_.load(std::memory_order_relaxed)) {
        live_.process(silentBuffer_.data(), block, channels_);
        next += period;
        const auto now = std::chrono::steady_clock::now();
        // When the loop is more than eight periods late, the schedule restarts from now instead of
        // running a burst of blocks to catch up.
        if (next < now - period * 8) next = now; // fell far behind: catch up no more
        std::this_thread::sleep_until(next);
    }
}

} // namespace pqhost
