// Runs a shell command and answers what it wrote.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace pqtest {

// What it wrote to standard output and standard error together, with its exit status (-1 when
// it did not exit by itself, a signal say).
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

// What a shell command wrote to standard output alone (its error messages go where the test's go).
inline std::string standardOutput(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        ::pclose(pipe);
    }
    return output;
}

} // namespace pqtest
