// Reading the files a patch names: regular files of a bounded size, opened so that a device,
// a FIFO or a directory is refused rather than waited on or read without end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace pqhost {

// Opens a file the patch reader reads: a regular file of at most `limit` bytes, never a
// device, a FIFO or a directory (opened without waiting for a writer, then checked).
// Answers the descriptor; a failure throws HostError with `cannotRead` and the reason.
int openBounded(const std::filesystem::path& file, const std::string& cannotRead, uint64_t limit);

// Reads a whole file that openBounded accepts, stopping should it grow past `limit` while read.
std::string readBounded(const std::filesystem::path& file, const std::string& cannotRead, uint64_t limit);

// Reads descriptor `fd` to its end (a pipe, a terminal, a file on standard input), refusing
// more than `limit` bytes; a failure throws HostError with `cannotRead` and the reason.
std::string readBoundedStream(int fd, const std::string& cannotRead, uint64_t limit);

} // namespace pqhost
