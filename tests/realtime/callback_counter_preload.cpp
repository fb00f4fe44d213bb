// Preloaded into pqhost by tests (LD_PRELOAD): counts the allocations, locks and blocking or
// I/O calls of every live audio callback, through the probes the live patch calls around each
// one, and the page faults the callback's thread took meanwhile (memory the audio thread is
// the first to write, or that a fork left copy-on-write), and reports the totals on standard
// error as the process exits:
//   audio callbacks: 1200 counted, 0 allocations, 0 locks, 0 system calls, 2 page faults
#include "tests/realtime/audio_thread_counter.h"

#include <sys/resource.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<int64_t> gCallbacks{0}, gAllocations{0}, gLocks{0}, gSystemCalls{0}, gPageFaults{0};
thread_local long tFaultsAtStart = 0;

// The page faults of the calling thread so far (the counter's own call, outside the counting).
long threadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

__attribute__((destructor)) void report() {
    std::fprintf(stderr,
                 "audio callbacks: %lld counted, %lld allocations, %lld locks, %lld system calls, %lld page "
                 "faults\n",
                 static_cast<long long>(gCallbacks.load()), static_cast<long long>(gAllocations.load()),
                 static_cast<long long>(gLocks.load()), static_cast<long long>(gSystemCalls.load()),
                 static_cast<long long>(gPageFaults.load()));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void pq_audio_callback_begin() {
    tFaultsAtStart = threadPageFaults();
    rtcount::start();
}

__attribute__((visibility("default"))) void pq_audio_callback_end() {
    const rtcount::Counts counts = rtcount::stop();
    gPageFaults.fetch_add(threadPageFaults() - tFaultsAtStart, std::memory_order_relaxed);
    gCallbacks.fetch_add(1, std::memory_order_relaxed);
    gAllocations.fetch_add(counts.allocations, std::memory_order_relaxed);
    gLocks.fetch_add(counts.locks, std::memory_order_relaxed);
    gSystemCalls.fetch_add(counts.systemCalls, std::memory_order_relaxed);
}

} // extern "C"
