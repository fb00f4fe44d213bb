// A JACK server of the test's own: `jackd --no-realtime -d dummy -r 48000 -p 64`, no sound
// card, in user space, under a name no other test uses, so that tests running side by side
// never meet. The name is set as JACK_DEFAULT_SERVER in the server's environment, in the
// test's own (for its JACK clients) and in environment() for the programs the test starts.
// The constructor waits until a client can connect (the server's readiness, not a time); the
// server is stopped by its process id however the test ends.
//
//   pqtest::JackServer server(folder);
//   ASSERT_TRUE(server.ready()) << server.log();
//   ChildProcess player({...}, out, {server.environment()});
#pragma once

#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_process.h"

namespace pqtest {

class JackServer {
public:
    static constexpr int kRate = 48000;
    static constexpr int kPeriod = 64;

    explicit JackServer(const std::filesystem::path& folder) : log_(folder / "jackd.log") {
        static std::atomic<int> count{0};
        name_ = "pq-test-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1); // a client never starts a server of its own
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/jackd", "--no-realtime", "-d", "dummy", "-r",
                                     std::to_string(kRate), "-p", std::to_string(kPeriod)},
            log_, std::vector<std::string>{environment()});
        if (!server_->started()) return;
        jack_set_error_function([](const char*) {}); // refusals while the server starts up
        jack_set_info_function([](const char*) {});
        ready_ = server_->waitFor([&] {
            jack_status_t status{};
            jack_client_t* probe = jack_client_open(
                "pq-test-probe", jack_options_t(JackNoStartServer | JackServerName), &status, name_.c_str());
            if (probe == nullptr) return false;
            jack_client_close(probe);
            return true;
        });
    }
    ~JackServer() {
        if (!server_) return;
        server_->signal(SIGTERM); // leaves no files behind, as a kill would
        if (!server_->waitFor([&] { return !server_->running(); })) server_->signal(SIGKILL);
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }
    std::string environment() const { return "JACK_DEFAULT_SERVER=" + name_; }
    std::string log() const { return readText(log_); }

private:
    std::filesystem::path log_;
    std::string name_;
    std::unique_ptr<ChildProcess> server_;
    bool ready_ = false;
};

} // namespace pqtest
