// Bounded file reading for the patch reader: see host/bounded_file.h.
#include "host/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_error.h"

namespace pqhost {

int openBounded(const std::filesystem::path& file, const std::string& cannotRead, uint64_t limit) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw HostError(cannotRead + ": " + std::strerror(errno));
    struct stat info {};
    std::string problem;
    if (::fstat(fd, &info) != 0)
        problem = std::strerror(errno);
    else if (S_ISDIR(info.st_mode))
        problem = "a directory";
    else if (!S_ISREG(info.st_mode))
        problem = "not a regular file";
    else if (uint64_t(info.st_size) > limit)
        problem = "larger than " + std::to_string(limit >> 20) + " MiB";
    if (!problem.empty()) {
        ::close(fd);
        throw HostError(cannotRead + ": " + problem);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string readBoundedStream(int fd, const std::string& cannotRead, uint64_t limit) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw HostError(cannotRead + ": " + std::strerror(errno));
        if (n == 0) return text;
        if (text.size() + size_t(n) > limit)
            throw HostError(cannotRead + ": larger than " + std::to_string(limit >> 20) + " MiB");
        text.append(buffer, size_t(n));
    }
}

// Reads a whole file that openBounded accepts, stopping should it grow past `limit` while read.
std::string readBounded(const std::filesystem::path& file, const std::string& cannotRead, uint64_t limit) {
    const int fd = openBounded(file, cannotRead, limit);
    try {
        std::string text = readBoundedStream(fd, cannotRead, limit);
        ::close(fd);
        return text;
    } catch (const HostError&) {
        ::close(fd); // a read that failed, or a file that outgrew the limit while read
        throw;
    }
}

} // namespace pqhost
