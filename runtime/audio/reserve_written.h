// Room reserved for the audio thread, written once by the thread that reserves it: the kernel
// gives a process its pages at their first write, and a page fault on the audio thread costs
// more than a block's work. The items already there are kept.
//
//   pq::reserveWritten(events, 1024); // capacity of at least 1024, every page written
#pragma once

#include <cstddef>
#include <vector>

namespace pq {

template <class T> void reserveWritten(std::vector<T>& items, size_t count) {
    const size_t size = items.size();
    items.reserve(count);
    items.resize(items.capacity());
    items.resize(size);
}

} // namespace pq
