// A bounded single-producer, single-consumer ring of trivially copyable items, lock-free:
// one thread writes, one other thread reads, neither ever waits, allocates or calls the
// system once the ring is made. Writes and reads move whole runs of items; a write that does
// not fit is refused whole, so that a record written as one run is read as one run.
//
//   pqhost::SpscRing<float> ring(1 << 16);   // room for at least 65536 items
//   ring.write(block, 64);                   // producer: false when it does not fit
//   size_t got = ring.read(out, 256);        // consumer: up to 256 items, the oldest first
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace pqhost {

template <class T> class SpscRing {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    // Room for at least `capacity` items (a power of two at least 2). Allocates here only.
    explicit SpscRing(size_t capacity) {
        size_t size = 2;
        while (size < capacity)
            size *= 2;
        mask_ = size - 1;
        items_ = std::make_unique<T[]>(size);
    }
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    size_t capacity() const { return mask_ + 1; }

    // [producer] Items that can be written now.
    size_t writable() const {
        return capacity() - (head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire));
    }
    // [consumer] Items that can be read now.
    size_t readable() const {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed);
    }

    // [producer] Writes all `count` items, or nothing when they do not fit.
    bool write(const T* items, size_t count) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (capacity() - (head - tail_.load(std::memory_order_acquire)) < count) return false;
        copyIn(head, items, count);
        head_.store(head + count, std::memory_order_release);
        return true;
    }
    // [producer] Writes two runs as one record (a header and its data), or nothing.
    bool write(const T* first, size_t firstCount, const T* second, size_t secondCount) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (capacity() - (head - tail_.load(std::memory_order_acquire)) < firstCount + secondCount)
            return false;
        copyIn(head, first, firstCount);
        copyIn(head + firstCount, second, secondCount);
        head_.store(head + firstCount + secondCount, std::memory_order_release);
        return true;
    }

    // [consumer] Reads up to `count` items into `out`; answers how many.
    size_t read(T* out, size_t count) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        const size_t n = std::min(count, head_.load(std::memory_order_acquire) - tail);
        copyOut(tail, out, n);
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }
    // [consumer] Copies `count` items from the front without reading them; false when fewer
    // are there.
    bool peek(T* out, size_t count) const {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) - tail < count) return false;
        copyOut(tail, out, count);
        return true;
    }

private:
    void copyIn(size_t at, const T* items, size_t count) {
        const size_t start = at & mask_;
        const size_t first = std::min(count, capacity() - start);
        if (first > 0) std::memcpy(&items_[start], items, first * sizeof(T));
        if (count > first) std::memcpy(&items_[0], items + first, (count - first) * sizeof(T));
    }
    void copyOut(size_t at, T* out, size_t count) const {
        const size_t start = at & mask_;
        const size_t first = std::min(count, capacity() - start);
        if (first > 0) std::memcpy(out, &items_[start], first * sizeof(T));
        if (count > first) std::memcpy(out + first, &items_[0], (count - first) * sizeof(T));
    }

    size_t mask_ = 0;
    std::unique_ptr<T[]> items_;
    // Counts of items ever written and read; they wrap together, so their difference holds.
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};

} // namespace pqhost
