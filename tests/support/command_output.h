// Runs a shell command and answers what it wrote to standard output and standard error
// together, with its exit status (-1 when it did not exit by itself, a signal say).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace pqtest {

inline std::string commandOutput(const std::string& command, int& status) {
    std::string output;
    status = -1;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int waited = ::pclose(pipe);
    status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
    return output;
}

} // namespace pqtest
