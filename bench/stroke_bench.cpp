// What a user's stroke costs the players, measured from outside through `process`, as a host
// runs the oscillator it made from the pq_Modules library:
//   - a new wave: a `process` of 64 samples carrying a new 2048-sample wave blob on Wave A (a
//     different wave every time) minus a `process` without one, as a ratio to F (one
//     2048-point complex double transform by FFTW, same run); where the processor has AVX the
//     library's transforms and lanes use it, and the same module linked in directly and held
//     to the x86-64 baseline's SSE2 vectors gives the baseline figure;
//   - 16 voices take a stroke: 16 oscillators of one host each receive the same new wave in
//     one block of 64 samples at 48 kHz; the block's CPU time as a share of the block's real
//     time (1.33 ms), beside an ordinary block of the same 16.
// Ratios are taken on CPU time, from the medians when the run has repetitions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "host/audio_instance.h"
#include "host/catalogue.h"
#include "host/module_creation.h"
#include "host/plugin_library.h"
#include "modules/wavetable/array_osc.h"
#include "tests/support/direct_module.h"

// The oscillator linked in directly (for the baseline figures) is built as in pq_Modules.
const pq::LibraryInfo pq::libraryInfo = {30800, true};

namespace {

constexpr int32_t kBlock = 64;
constexpr float kRate = 48000.0f;
constexpr int kVoices = 16;
constexpr size_t kWaveLength = 2048;
constexpr int kWaveCount = 32; // played in turn: every call gets a wave unlike the one before
const std::string kLibrary = std::string(PQ_PLUGIN_DIR) + "/pq_Modules.so";

// Waves as a user's strokes leave them: a few harmonics whose mix changes from wave to wave,
// and an offset, so that the conditioning does its whole work.
const std::vector<std::vector<float>>& strokeWaves() {
    static const std::vector<std::vector<float>> waves = [] {
        std::vector<std::vector<float>> all(kWaveCount, std::vector<float>(kWaveLength));
        for (int w = 0; w < kWaveCount; ++w)
            for (size_t i = 0; i < kWaveLength; ++i) {
                const double x = 2.0 * std::numbers::pi * double(i) / double(kWaveLength);
                all[size_t(w)][i] =
                    float(0.3 * std::sin(x) + 0.1 * std::sin((3 + w % 5) * x + 0.1 * w) +
                          0.05 * std::cos((17 + w) * x) + 0.02 * std::sin(200.0 * x) + 0.01 * (w + 1));
            }
        return all;
    }();
    return waves;
}

// A wave blob event on Wave A at the block's start.
gmpi::MpEvent waveEvent(const std::vector<float>& wave) {
    gmpi::MpEvent e{};
    e.time = 0;
    e.type = gmpi::kEventPinSet;
    e.pinId = ArrayOsc::kWaveA;
    e.size = int32_t(wave.size() * sizeof(float));
    e.extraData = const_cast<char*>(reinterpret_cast<const char*>(wave.data()));
    return e;
}

// Oscillators in one host: made from the library as a host makes them, every audio pin the
// library describes given a buffer, a streaming pitch of 0.45, playing wave A alone, one
// wave delivered.
class Oscillators {
public:
    Oscillators(int count, bool linkedBaseline) : engine_(kRate, kBlock) {
        if (!linkedBaseline) {
            library_ = std::make_unique<pqhost::PluginLibrary>(kLibrary);
            catalogue_ = pqhost::readCatalogue(kLibrary);
        }
        for (int i = 0; i < count; ++i)
            instances_.push_back(linkedBaseline ? makeLinked() : makeFromLibrary());
        for (auto& instance : instances_) {
            instance->open();
            std::fill_n(instance->buffer(ArrayOsc::kPitch), kBlock, 0.45f);
            instance->queueGraphStart();
            instance->queueStreaming(0, ArrayOsc::kPitch, true); // playing, never asleep
            const auto& wave = strokeWaves()[0];
            instance->queueEvent(0, gmpi::kEventPinSet, ArrayOsc::kWaveA, wave.data(),
                                 int32_t(wave.size() * sizeof(float)));
            instance->runBlock();
            instance->runBlock();
        }
    }
    ~Oscillators() { instances_.clear(); } // the modules go before their library

    // One block of every oscillator, each receiving `wave` when it is not null.
    void block(const std::vector<float>* wave) {
        if (wave == nullptr) {
            for (auto& instance : instances_)
                instance->processRaw(kBlock, nullptr);
            return;
        }
        gmpi::MpEvent e = waveEvent(*wave);
        for (auto& instance : instances_)
            instance->processRaw(kBlock, &e);
    }
    float lastSample() { return instances_.back()->buffer(ArrayOsc::kSignalOut)[kBlock - 1]; }

private:
    std::unique_ptr<pqhost::AudioInstance> makeFromLibrary() {
        auto instance = std::make_unique<pqhost::AudioInstance>(engine_, "osc");
        const pqhost::CreatedModule made = pqhost::createModule(*library_, u"pellquin ArrayOsc",
                                                                gmpi::kSubtypeAudio, instance->hostObject());
        if (made.object == nullptr) throw std::runtime_error("pq_Modules made no ArrayOsc");
        instance->attach(made.object, made.hostGivenAtCreation);
        const pqhost::ModuleInfo* info = catalogue_.findModule(u"pellquin ArrayOsc", gmpi::kSubtypeAudio);
        if (info == nullptr) throw std::runtime_error("pq_Modules describes no ArrayOsc");
        for (const pqhost::PinInfo& pin : info->pins)
            if (pin.datatype == gmpi::kDatatypeAudio) instance->addAudioPin(pin.id);
        return instance;
    }
    std::unique_ptr<pqhost::AudioInstance> makeLinked() {
        auto instance = pqtest::makeDirect<ArrayOsc>(engine_, "osc");
        for (const pq::PinDescription& pin : ArrayOsc::kPins)
            if (pin.datatype == gmpi::kDatatypeAudio) instance->addAudioPin(pin.id);
        pqtest::moduleOf<ArrayOsc>(*instance).setWideLanes(false);
        return instance;
    }

    std::unique_ptr<pqhost::PluginLibrary> library_;
    pqhost::LibraryCatalogue catalogue_;
    pqhost::AudioEngine engine_;
    std::vector<std::unique_ptr<pqhost::AudioInstance>> instances_;
};

// Argument 1 (of "baseline"): the module linked in, held to the SSE2 baseline.
void processNewWave(benchmark::State& state) {
    Oscillators osc(1, state.range(0) != 0);
    size_t next = 1;
    for (auto _ : state) {
        osc.block(&strokeWaves()[next]);
        next = (next + 1) % kWaveCount;
        benchmark::DoNotOptimize(osc.lastSample());
    }
}

void processPlain(benchmark::State& state) {
    Oscillators osc(1, state.range(0) != 0);
    for (auto _ : state) {
        osc.block(nullptr);
        benchmark::DoNotOptimize(osc.lastSample());
    }
}

// 16 oscillators, one block in which all receive the same new wave; the wave changes from one
// iteration to the next.
void sixteenVoicesStroke(benchmark::State& state) {
    Oscillators osc(kVoices, state.range(0) != 0);
    size_t next = 1;
    for (auto _ : state) {
        osc.block(&strokeWaves()[next]);
        next = (next + 1) % kWaveCount;
        benchmark::DoNotOptimize(osc.lastSample());
    }
}

void sixteenVoicesBlock(benchmark::State& state) {
    Oscillators osc(kVoices, state.range(0) != 0);
    for (auto _ : state) {
        osc.block(nullptr);
        benchmark::DoNotOptimize(osc.lastSample());
    }
}

} // namespace

BENCHMARK(processNewWave)->ArgName("baseline")->Arg(0)->Arg(1);
BENCHMARK(processPlain)->ArgName("baseline")->Arg(0)->Arg(1);
BENCHMARK(sixteenVoicesStroke)->ArgName("baseline")->Arg(0)->Arg(1);
BENCHMARK(sixteenVoicesBlock)->ArgName("baseline")->Arg(0)->Arg(1);
#if PQ_BENCH_FFTW
BENCHMARK(pqbench::fftwBench)->Name("fftwBench")->Arg(2048);
#endif

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    pqbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto t = [&](const char* name, int baseline) {
        return reporter.time(std::string(name) + "/baseline:" + std::to_string(baseline));
    };
    std::printf("\nRatios (CPU time / baseline CPU time, same run; medians when repeated)\n");
#if PQ_BENCH_FFTW
    const double f = reporter.time("fftwBench/2048");
    for (int baseline : {0, 1}) {
        const double newWave = t("processNewWave", baseline), plain = t("processPlain", baseline);
        if (newWave < 0 || plain < 0) continue;
        reporter.ratio(baseline ? "  the same linked in, at the SSE2 baseline"
                                : "a new 2048-sample wave through process / F",
                       newWave - plain, f, baseline ? 10.0 : 8.0);
    }
#else
    std::printf("(FFTW not found by pkg-config: the ratios against F are left out)\n");
#endif
    // The benchmark library's time unit is nanoseconds here.
    const double blockTime = 1e9 * double(kBlock) / double(kRate);
    std::printf("Share of a 64-sample block at 48 kHz (%.0f us), 16 oscillators in one host:\n",
                blockTime / 1e3);
    for (int baseline : {0, 1}) {
        const char* where = baseline ? " (linked in, SSE2 baseline)" : "";
        const double stroke = t("sixteenVoicesStroke", baseline), plain = t("sixteenVoicesBlock", baseline);
        if (stroke >= 0)
            reporter.ratio((std::string("  the block in which all take a new wave") + where).c_str(), stroke,
                           blockTime, 0.35);
        if (plain >= 0)
            reporter.ratio((std::string("  an ordinary block") + where).c_str(), plain, blockTime, 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
