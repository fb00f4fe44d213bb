// Preloaded into pqhost by tests (LD_PRELOAD): counts the allocations, locks and blocking or
// I/O calls of every live audio callback, through the probes the live patch calls around each
// one, and reports the totals on standard error as the process exits:
//   audio callbacks: 1200 counted, 0 allocations, 0 locks, 0 system calls
#include "tests/realtime/audio_thread_counter.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<int64_t> gCallbacks{0}, gAllocations{0}, gLocks{0}, gSystemCalls{0};

__attribute__((destructor)) void report() {
    std::fprintf(stderr, "audio callbacks: %lld counted, %lld allocations, %lld locks, %lld system calls\n",
                 static_cast<long long>(gCallbacks.load()), static_cast<long long>(gAllocations.load()),
                 static_cast<long long>(gLocks.load()), static_cast<long long>(gSystemCalls.load()));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void pq_audio_callback_begin() {
    rtcount::start();
}

__attribute__((visibility("default"))) void pq_audio_callback_end() {
    const rtcount::Counts counts = rtcount::stop();
    gCallbacks.fetch_add(1, std::memory_order_relaxed);
    gAllocations.fetch_add(counts.allocations, std::memory_order_relaxed);
    gLocks.fetch_add(counts.locks, std::memory_order_relaxed);
    gSystemCalls.fetch_add(counts.systemCalls, std::memory_order_relaxed);
}

} // extern "C"
