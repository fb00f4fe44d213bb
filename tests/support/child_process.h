// A program run by a test as a child process, its standard output and error in a file, and
// waits for what it does: each wait polls for the event with a limit that only a hang
// reaches, so that a loaded machine makes a test slower, never failed. The child is killed
// and reaped however the test leaves (a failed assertion returns early), so that it never
// outlives the test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pqtest {

// Only a hang takes this long: the slowest step, under the sanitizers on a loaded machine, is
// far quicker.
inline constexpr std::chrono::minutes kHang{3};

inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ChildProcess {
public:
    // Runs `arguments` (the program's path first) with the test's environment and `extra`
    // ("NAME=value", replacing variables of the same name); output and errors go to `output`.
    ChildProcess(const std::vector<std::string>& arguments, const std::filesystem::path& output,
                 const std::vector<std::string>& extra = {}) {
        std::vector<std::string> environment(extra);
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string& x : extra)
                replaced = replaced || x.compare(0, name.size(), name) == 0;
            if (!replaced) environment.push_back(entry);
        }
        std::vector<char*> argv, envp;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0 || status_ >= 0; }
    // Whether the child still runs; once it has ended, its exit status is kept.
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    void signal(int number) {
        if (running()) ::kill(pid_, number);
    }
    // Polls `ready` until it holds, the child ends, or only a hang would take longer.
    template <class Ready> bool waitFor(Ready ready) {
        const auto limit = std::chrono::steady_clock::now() + kHang;
        while (std::chrono::steady_clock::now() < limit) {
            if (ready()) return true;
            if (!running()) return ready();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The exit status (128 + the signal for a child ended by one), or -1 when the child did
    // not end before the limit.
    int wait() {
        waitFor([] { return false; });
        return running() ? -1 : status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// The bytes of the files in `folder` other than `known`: a file being written there (an
// output still under its temporary name) shows its progress.
inline uintmax_t bytesBeing(const std::filesystem::path& folder, const std::vector<std::string>& known) {
    uintmax_t bytes = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        bool old = false;
        for (const std::string& k : known)
            old = old || name == k;
        std::error_code sizeError;
        const uintmax_t size = entry.is_regular_file(sizeError) ? entry.file_size(sizeError) : 0;
        if (!old && !sizeError) bytes += size;
    }
    return bytes;
}

} // namespace pqtest
