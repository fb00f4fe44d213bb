// The validator: every deliverable passes every check under hostile input, and a check that
// crashes, fails, hangs or leaks is a result of its own without ending the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <unistd.h>
#include <filesystem>
#include <stdexcept>

#include "host/host_error.h"
#include "host/validate.h"

#if defined(__SANITIZE_ADDRESS__)
// Leak checking is taken to be on only under AddressSanitizer, which GCC signals with
// __SANITIZE_ADDRESS__ and Clang through __has_feature, so the leak case and its expected counts
// exist only in such builds.
#define PQ_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PQ_LEAK_CHECKED 1
#endif
#endif

namespace {

using ::testing::HasSubstr;

const std::string kModules = std::string(PQ_PLUGIN_DIR) + "/pq_Modules.so";

#ifdef PQ_LEAK_CHECKED
// Memory nothing points to any more.
void* volatile lastBlock = nullptr;
// noinline and the volatile pointer keep the allocations from being removed. Each new overwrites
// the pointer to the block before it, and clearing it at the end drops the last one, which leaves
// eight unreachable 100-byte blocks for the leak checker to report.
[[gnu::noinline]] void leak() {
    for (int i = 0; i < 8; ++i)
        lastBlock = new char[100];
    lastBlock = nullptr;
}
#endif

// The result of `check` of the module `module` names, or null.
const pqhost::CheckResult* resultOf(const std::vector<pqhost::ModuleResult>& results,
                                    const std::string& module, const std::string& check) {
    // The first match wins. The pointer points into results and stays valid only as long as
    // results does.
    for (const pqhost::ModuleResult& m : results)
        if (m.module == module)
            for (const pqhost::CheckResult& c : m.checks)
                if (c.check == check) return &c;
    return nullptr;
}

TEST(Validate, EveryDeliverablePassesEveryCheck) {
    int libraries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(PQ_PLUGIN_DIR)) {
        if (entry.path().extension() != ".so") continue;
        ++libraries;
        // Two seeds at 150 rounds each give every library two different streams of hostile input.
        for (const uint32_t seed : {1u, 2u}) {
            pqhost::ValidationRun run;
            run.seed = seed;
            run.rounds = 150;
            const auto results = pqhost::validateLibrary(entry.path().string(), run);
            // A library that yields no modules would otherwise pass with no checks made.
            EXPECT_FALSE(results.empty()) << entry.path();
            for (const pqhost::ModuleResult& m : results)
                for (const pqhost::CheckResult& c : m.checks)
                    if (pqhost::isFailure(c.kind))
                        ADD_FAILURE() << entry.path() << " seed " << seed << ": " << m.module << " "
                                      << c.check << " " << pqhost::kindName(c.kind) << ": " << c.message;
        }
    }
    // The plugin folder must hold at least two libraries.
    EXPECT_GE(libraries, 2);
}

// Each check's process reports what it checked; the table shows it per module; a check that
// does not apply to a module is skipped, and the names chosen are the checks made.
TEST(Validate, EachModuleReportsWhatItsChecksDid) {
    pqhost::ValidationRun run;
    run.seed = 3;
    run.rounds = 20;
    const auto results = pqhost::validateLibrary(kModules, run);
    // pq_Modules holds eleven modules.
    ASSERT_EQ(results.size(), 11u);
    for (const pqhost::ModuleResult& m : results) {
        SCOPED_TRACE(m.module);
        EXPECT_TRUE(m.passed());
        // A check that does not apply still gets a result, a skipped one, so each module has
        // exactly one entry per known check.
        ASSERT_EQ(m.checks.size(), pqhost::validationChecks().size());
        const pqhost::CheckTally t = m.tally();
        EXPECT_GT(t.factory, 20u);
        EXPECT_GT(t.interfaces, 3u);
        // Audio modules get guard-zones but not face-interaction; the other modules get the
        // reverse.
        const bool audio = m.subtype == gmpi::kSubtypeAudio;
        EXPECT_EQ(resultOf(results, m.module, "guard-zones")->kind,
                  audio ? pqhost::CheckKind::passed : pqhost::CheckKind::skipped);
        EXPECT_EQ(resultOf(results, m.module, "face-interaction")->kind,
                  audio ? pqhost::CheckKind::skipped : pqhost::CheckKind::passed);
        if (audio) {
            EXPECT_GE(t.blocks, 60u); // hostile values in two creations and guard zones, 20 rounds each
            EXPECT_GT(t.events, 0u);
            // An audio module receives no pointer strokes or paints.
            EXPECT_EQ(t.pointer + t.paints, 0u);
        } else {
            EXPECT_GE(t.pinValues, 40u);
            EXPECT_EQ(t.blocks, 0u);
        }
    }
    // Only the wave editor has selection lists.
    EXPECT_EQ(resultOf(results, "\"pq WaveEditor\" subtype 2", "selection-lists")->kind,
              pqhost::CheckKind::passed);
    EXPECT_EQ(resultOf(results, "\"Bool Text\" subtype 1", "selection-lists")->kind,
              pqhost::CheckKind::skipped);
    // The table begins with its header, and an all-passing run never prints FAILED.
    const std::string table = pqhost::checkTable(results);
    EXPECT_THAT(table, ::testing::StartsWith("module "));
    EXPECT_THAT(table, HasSubstr("\"pq WaveEditor\" subtype 2"));
    EXPECT_THAT(table, ::testing::Not(HasSubstr("FAILED")));

    // The chosen checks come back in the order given, for only the module whose id matches.
    run.checks = {"sdk-text", "guard-zones"};
    run.module = "pq Tuner";
    const auto chosen = pqhost::validateLibrary(kModules, run);
    ASSERT_EQ(chosen.size(), 1u);
    ASSERT_EQ(chosen[0].checks.size(), 2u);
    EXPECT_EQ(chosen[0].checks[0].check, "sdk-text");
    EXPECT_EQ(chosen[0].checks[1].check, "guard-zones");
    // A misspelled module name throws NoSuchModule naming the nearest real module; any other
    // exception escapes and fails the test.
    run.module = "pq Tunr";
    try {
        pqhost::validateLibrary(kModules, run);
        // This line is reached only when no exception is thrown.
        ADD_FAILURE() << "an unknown module was validated";
    } catch (const pqhost::NoSuchModule& e) {
        EXPECT_THAT(e.what(), HasSubstr("no module \"pq Tunr\" (nearest: \"pq Tuner\")"));
    }
}

// A check that crashes, throws, hangs or leaks is a result of that kind, with its message;
// the checks and modules after it still run.
TEST(Validate, EachWayAModuleFailsIsAKindOfResult) {
    pqhost::ValidationRun run;
    // One round and a one-second timeout keep the hanging case short.
    run.rounds = 1;
    run.timeoutSeconds = 1;
    // The runner picks modules by className, while results are named by their display string:
    // className "Envelope3" shows up as "\"PQADSR3\" subtype 0". Every other pairing returns at
    // once and passes.
    run.runner = [](const std::string&, const pqhost::ModuleInfo& module,
                    const pqhost::ValidationCheck& check, uint32_t, int) {
        const std::string name = check.name;
        // The abort ends only the process running the check, which is reported as crashed with the
        // message "Aborted".
        if (module.className == "pqTuner" && name == "sdk-text") std::abort();
        if (module.className == "Envelope3" && name == "hostile-values") throw std::runtime_error("a fault");
        // This loop never returns, so the timeout reports hung.
        if (module.className == "ArrayLFO" && name == "guard-zones")
            for (;;)
                ::pause();
#ifdef PQ_LEAK_CHECKED
        if (module.className == "ArrayOsc" && name == "module-interfaces") leak();
#endif
        // A thrown CheckSkipped becomes a skipped result rather than a failure.
        if (module.className == "BoolText" && name == "hostile-values")
            throw pqhost::CheckSkipped("nothing here");
    };
    const auto results = pqhost::validateLibrary(kModules, run);
    ASSERT_EQ(results.size(), 11u); // the modules after the crash and the failure were validated too
    struct Case {
        std::string module, check;
        pqhost::CheckKind kind;
        std::string message;
    };
    // Messages are compared by prefix, so details after them may vary.
    const Case cases[] = {
        {"\"pq Tuner\" subtype 0", "sdk-text", pqhost::CheckKind::crashed, "Aborted"},
        {"\"pq Tuner\" subtype 0", "create-unknown-id", pqhost::CheckKind::passed, ""},
        {"\"PQADSR3\" subtype 0", "hostile-values", pqhost::CheckKind::failed, "a fault"},
        {"\"pellquin ArrayLFO\" subtype 0", "guard-zones", pqhost::CheckKind::hung, "no answer within 1 s"},
        {"\"Bool Text\" subtype 1", "hostile-values", pqhost::CheckKind::skipped, "nothing here"},
#ifdef PQ_LEAK_CHECKED
        {"\"pellquin ArrayOsc\" subtype 0", "module-interfaces", pqhost::CheckKind::leaked, "leaked memory"},
#else
        {"\"pellquin ArrayOsc\" subtype 0", "module-interfaces", pqhost::CheckKind::passed, ""},
#endif
    };
    for (const Case& c : cases) {
        const pqhost::CheckResult* r = resultOf(results, c.module, c.check);
        ASSERT_NE(r, nullptr) << c.module << " " << c.check;
        EXPECT_EQ(r->kind, c.kind) << c.module << " " << c.check << ": " << r->message;
        EXPECT_THAT(r->message, ::testing::StartsWith(c.message)) << c.module << " " << c.check;
    }
    // The failing modules are Tuner, PQADSR3 and ArrayLFO, three in all; the leaking ArrayOsc
    // makes four. Bool Text's skipped check does not count, so m.passed() treats skipped as
    // passing.
    const size_t failing = size_t(std::count_if(results.begin(), results.end(),
                                                [](const pqhost::ModuleResult& m) { return !m.passed(); }));
#ifdef PQ_LEAK_CHECKED
    EXPECT_EQ(failing, 4u);
#else
    EXPECT_EQ(failing, 3u);
#endif
    EXPECT_THAT(pqhost::checkTable(results), HasSubstr("FAILED"));
    // Even with a runner set, a missing library throws HostError instead of returning results.
    EXPECT_THROW(pqhost::validateLibrary("/nonexistent.so", run), pqhost::HostError);
}

// In this process, checks run one after the other with their results as in child processes.
TEST(Validate, InProcessRunsTheChecksHere) {
    pqhost::ValidationRun run;
    run.rounds = 10;
    run.module = "PQADSR3";
    // With inProcess set, the runner is called in the test's own process, which the getpid
    // comparison confirms.
    run.inProcess = true;
    const pid_t self = ::getpid();
    std::vector<std::string> ran;
    run.runner = [&](const std::string& library, const pqhost::ModuleInfo& module,
                     const pqhost::ValidationCheck& check, uint32_t seed, int rounds) {
        EXPECT_EQ(::getpid(), self);
        ran.push_back(check.name);
        // The thrown HostError becomes a failed sdk-text result, and later checks still run; every
        // other check goes to the real runCheck.
        if (std::string(check.name) == "sdk-text") throw pqhost::HostError("a fault");
        pqhost::runCheck(library, module, check, seed, rounds);
    };
    const auto results = pqhost::validateLibrary(kModules, run);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(ran.size(), 6u); // the checks of audio modules
    EXPECT_EQ(resultOf(results, results[0].module, "sdk-text")->kind, pqhost::CheckKind::failed);
    EXPECT_EQ(resultOf(results, results[0].module, "guard-zones")->kind, pqhost::CheckKind::passed);
    // Counts from the real check reach the result in-process as well.
    EXPECT_GT(resultOf(results, results[0].module, "guard-zones")->tally.blocks, 0u);
}

TEST(Validate, TheReproduceCommandQuotesForTheShell) {
    pqhost::ModuleResult module;
    module.id = "it's a module";
    // The module's id, not its display name, goes into the command. Its single quote is written as
    // '\'' (close the quote, an escaped quote, reopen), so a shell sees the whole id as one
    // argument.
    EXPECT_EQ(
        pqhost::reproduceCommand("/lib/pq_x.so", module, "guard-zones", 3, 12),
        "pqhost validate /lib/pq_x.so --module 'it'\\''s a module' --check guard-zones --seed 3 --rounds 12");
}

} // namespace
