// What the wave-table benchmarks share: F, the yardstick of the transforms (one 2048-point
// complex double forward transform by FFTW, estimate plan; only when pkg-config finds FFTW,
// nothing of the pack links it), and a reporter that keeps every benchmark's CPU time so that
// the program can print ratios of the same run after the table.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#if PQ_BENCH_FFTW
#include <fftw3.h>
#endif

namespace pqbench {

inline std::vector<double> testSignal(size_t n) {
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = std::sin(0.1 * double(i)) + 0.25 * std::cos(0.37 * double(i));
    return x;
}

#if PQ_BENCH_FFTW
// One complex forward transform of range(0) points by FFTW.
inline void fftwBench(benchmark::State& state) {
    const int n = int(state.range(0));
    const auto source = testSignal(size_t(n));
    fftw_complex* in = fftw_alloc_complex(size_t(n));
    fftw_complex* out = fftw_alloc_complex(size_t(n));
    fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            in[i][0] = source[size_t(i)];
            in[i][1] = 0.0;
        }
        fftw_execute(plan);
        benchmark::DoNotOptimize(out[0][0]);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}
#endif

// Keeps each benchmark's CPU time per iteration, by name: the median of its repetitions when
// there are any, else its one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration)
                singles[name] = run.GetAdjustedCPUTime();
        }
    }
    // The time of `name` in the run's time unit, or a negative number when it did not run.
    double time(const std::string& name) const {
        if (auto it = medians.find(name); it != medians.end()) return it->second;
        if (auto it = singles.find(name); it != singles.end()) return it->second;
        return -1.0;
    }

    // Prints x / y beside its target (target <= 0: no target, the ratio is for information).
    // Nothing when either did not run.
    void ratio(const char* label, double x, double y, double target) const {
        if (x < 0 || y <= 0) return;
        const double r = x / y;
        if (target > 0)
            std::printf("%-56s %9.3g   target <= %-5g %s\n", label, r, target,
                        r <= target ? "met" : "MISSED");
        else
            std::printf("%-56s %9.3g\n", label, r);
    }
    void ratio(const char* label, const std::string& a, const std::string& b, double target) const {
        ratio(label, time(a), time(b), target);
    }

private:
    std::map<std::string, double> medians, singles;
};

} // namespace pqbench
