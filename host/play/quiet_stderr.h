// Standard error silenced for a scope: the audio and MIDI libraries and the sound systems below
// them report every device they probe there, and the user gets one line from pqhost instead.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace pqhost {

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

} // namespace pqhost
