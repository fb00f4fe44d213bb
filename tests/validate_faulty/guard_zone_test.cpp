// The validator's guard zones find a module that writes past the block it was given, and a
// failure is shrunk to the fewest rounds that still fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/host_error.h"
#include "host/validate.h"

namespace {

TEST(GuardZones, AWritePastTheBlockIsAResultOfTheCheck) {
    pqhost::ValidationRun run;
    run.rounds = 20;
    run.module = "PQADSR3";
    run.checks = {"module-interfaces", "guard-zones"};
    const auto results = pqhost::validateLibrary(PQ_FAULTY_LIBRARY, run);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].module, "\"PQADSR3\" subtype 0");
    ASSERT_EQ(results[0].checks.size(), 2u);
    EXPECT_EQ(results[0].checks[0].kind, pqhost::CheckKind::passed);
    // The zones are marked (a failure the check tells) or, in the sanitizer build, poisoned
    // (the sanitizer ends the process in the middle of the check); a write past a short
    // block's count lands inside the buffer, where the marker still finds it.
    const pqhost::CheckResult& zones = results[0].checks[1];
#if defined(__SANITIZE_ADDRESS__)
    if (zones.kind == pqhost::CheckKind::crashed) return;
#endif
    EXPECT_EQ(zones.kind, pqhost::CheckKind::failed);
    EXPECT_THAT(zones.message, ::testing::StartsWith("wrote past the "));
}

// A failure is shrunk to the fewest rounds of its seed that still fail.
TEST(Shrinking, FindsTheFewestRoundsThatStillFail) {
    const std::string modules = std::string(PQ_PLUGIN_DIR) + "/pq_Modules.so";
    // Fails once it has run at least `from` rounds.
    const auto failingFrom = [](int from) {
        return [from](const std::string&, const pqhost::ModuleInfo&, const pqhost::ValidationCheck&, uint32_t,
                      int rounds) {
            if (rounds >= from) throw pqhost::HostError("failed at round " + std::to_string(from));
        };
    };
    struct Case {
        std::string library, module, check;
        int rounds;
        pqhost::CheckRunner runner;
        int shortest;
    };
    const Case cases[] = {
        {PQ_FAULTY_LIBRARY, "\"PQADSR3\" subtype 0", "guard-zones", 20, pqhost::runCheck, 1},
        {PQ_FAULTY_LIBRARY, "\"PQADSR3\" subtype 0", "module-interfaces", 20, pqhost::runCheck, 0},
        {modules, "\"pq Tuner\" subtype 0", "sdk-text", 40, failingFrom(7), 7},
        {modules, "\"pq Tuner\" subtype 0", "sdk-text", 40, failingFrom(40), 40},
        {modules, "\"pq Tuner\" subtype 0", "sdk-text", 40, failingFrom(41), 0}, // never fails
    };
    for (const Case& c : cases) {
        pqhost::ValidationRun run;
        run.rounds = c.rounds;
        run.runner = c.runner;
        EXPECT_EQ(pqhost::shortestFailingRounds(c.library, c.module, c.check, run), c.shortest)
            << c.module << " " << c.check << " " << c.rounds;
    }
}

} // namespace
