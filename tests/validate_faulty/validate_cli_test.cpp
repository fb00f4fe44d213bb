// `pqhost validate` as a script sees it: the checks listed and chosen by name, the JSON report
// against its schema for a good library and the faulty one, and a run in one process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/json_schema.h"

#include "host/validate.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kPqhost = std::string(PQ_BINARY_DIR) + "/pqhost";
const std::string kTuner = std::string(PQ_PLUGIN_DIR) + "/pq_Tuner.so";
const std::string kModules = std::string(PQ_PLUGIN_DIR) + "/pq_Modules.so";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif

struct Result {
    int status = -1;
    std::string out, err;
};

std::string read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs pqhost with `arguments`, standard output and error apart.
Result pqhost(const std::string& arguments) {
    const fs::path base = fs::path(::testing::TempDir()) / ("pq_validate_cli." + std::to_string(::getpid()));
    const std::string out = base.string() + ".out", err = base.string() + ".err";
    const int status =
        std::system((kPqhost + " " + arguments + " >" + out + " 2>" + err + " </dev/null").c_str());
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
    fs::remove(out);
    fs::remove(err);
    return r;
}

// Empty when `report` follows docs/validate.schema.json, else the first complaint.
std::string complaint(const json& report) {
    static const pqtest::JsonSchema schema("validate.schema.json");
    return schema.complaint(report);
}

// The check `check` of module `id` in a report, or null.
const json* checkIn(const json& report, const std::string& id, const std::string& check) {
    for (const json& library : report["libraries"])
        for (const json& module : library["modules"])
            if (module["id"] == id)
                for (const json& c : module["checks"])
                    if (c["check"] == check) return &c;
    return nullptr;
}

// --list-checks names every check on a line of its own; --check takes names, repeated or
// separated by commas; a name that is no check is a usage error naming the nearest.
TEST(ValidateCommandLine, ChecksAreListedAndChosenByName) {
    const Result list = pqhost("validate --list-checks");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    for (const pqhost::ValidationCheck& check : pqhost::validationChecks())
        EXPECT_THAT(list.out, ::testing::ContainsRegex(std::string("(^|\n)") + check.name + " +[^\n]+\n"));
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), long(pqhost::validationChecks().size()));

    struct Case {
        std::string arguments;
        int status;
        std::string shows;               // on standard output when 0, else on standard error
        std::vector<std::string> checks; // the checks the JSON report names, when it succeeds
    };
    const Case cases[] = {
        {"--check sdk-text", 0, "", {"sdk-text"}},
        {"--check guard-zones,sdk-text", 0, "", {"sdk-text", "guard-zones"}},
        {"--check guard-zones --check create-unknown-id", 0, "", {"create-unknown-id", "guard-zones"}},
        {"--check gaurd-zones", 2, "no check named \"gaurd-zones\"; nearest: guard-zones", {}},
        {"--check sdk-text,frobnicate", 2, "no check named \"frobnicate\"", {}},
        {"--check ''", 2, "no check named \"\"", {}},
    };
    for (const Case& c : cases) {
        const Result r = pqhost("validate " + kTuner + " --rounds 5 --json " + c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << ": " << r.err;
        if (c.status != 0) {
            EXPECT_THAT(r.err, HasSubstr(c.shows)) << c.arguments;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.out, "");
            continue;
        }
        const json report = json::parse(r.out);
        EXPECT_EQ(report["checks"], json(c.checks)) << c.arguments;
        const json& checks = report["libraries"][0]["modules"][0]["checks"];
        ASSERT_EQ(checks.size(), c.checks.size()) << c.arguments;
        for (size_t i = 0; i < checks.size(); ++i)
            EXPECT_EQ(checks[i]["check"], c.checks[i]) << c.arguments;
    }
}

// A good library: every check passed or skipped, the JSON alone on standard output, and the
// document follows the schema.
TEST(ValidateCommandLine, TheJsonReportOfAGoodLibraryFollowsTheSchema) {
    const Result r = pqhost("validate " + kModules + " " + kTuner + " --rounds 10 --seed 5 --json");
    ASSERT_EQ(r.status, 0) << r.err;
    // The sanitizer build adds its own note of the suppressions it used.
    if (kLeakChecked)
        EXPECT_THAT(r.err, Not(HasSubstr("pqhost")));
    else
        EXPECT_EQ(r.err, "");
    const json report = json::parse(r.out);
    EXPECT_EQ(complaint(report), "");
    EXPECT_EQ(report["seed"], 5);
    EXPECT_EQ(report["rounds"], 10);
    EXPECT_EQ(report["passed"], true);
    EXPECT_EQ(report["totals"]["libraries"], 2);
    EXPECT_EQ(report["totals"]["modules"], 12);
    EXPECT_EQ(report["totals"]["modulesFailed"], 0);
    for (const char* kind : {"failed", "crashed", "hung", "leaked"})
        EXPECT_EQ(report["totals"]["checks"][kind], 0) << kind;
    EXPECT_GT(report["totals"]["checks"]["passed"].get<int>(), 60);
    EXPECT_EQ(checkIn(report, "Bool Text", "guard-zones")->at("kind"), "skipped");
    EXPECT_EQ(checkIn(report, "pq WaveEditor", "selection-lists")->at("kind"), "passed");
}

// The faulty library: each faulty module's report names the check that found it, its kind and
// the command that repeats it; the exit code is 1; the report still follows the schema.
TEST(ValidateCommandLine, TheJsonReportOfAFaultyLibraryNamesEachCheckAndKind) {
    const Result r =
        pqhost(std::string("validate ") + PQ_FAULTY_LIBRARY +
               " --json --rounds 20 --timeout 3 --check module-interfaces,hostile-values,guard-zones");
    EXPECT_EQ(r.status, 1) << r.err;
    const json report = json::parse(r.out);
    EXPECT_EQ(complaint(report), "");
    EXPECT_EQ(report["passed"], false);
    struct Case {
        std::string id, check, kind, message; // `kind` a pattern
    };
    const Case cases[] = {
        {"PQADSR3", "module-interfaces", "passed", ""},
        // In the sanitizer build a write into the poisoned zone ends the process; one past a
        // short block's count is still caught by the marker.
        {"PQADSR3", "guard-zones", kLeakChecked ? "(failed|crashed)" : "failed",
         kLeakChecked ? "" : "wrote past the "},
        {"pq Faulty Crash", "module-interfaces", "passed", ""},
        {"pq Faulty Crash", "hostile-values", "crashed", ""},
        {"pq Faulty Crash", "guard-zones", "crashed", ""},
        {"pq Faulty Hang", "module-interfaces", "passed", ""},
        {"pq Faulty Hang", "guard-zones", "hung", "no answer within 3 s"},
        {"pq Faulty Leak", "module-interfaces", kLeakChecked ? "leaked" : "passed", ""},
    };
    for (const Case& c : cases) {
        const json* check = checkIn(report, c.id, c.check);
        ASSERT_NE(check, nullptr) << c.id << " " << c.check;
        EXPECT_THAT(check->at("kind").get<std::string>(), ::testing::MatchesRegex(c.kind))
            << c.id << " " << c.check << ": " << check->dump();
        EXPECT_THAT(check->at("message").get<std::string>(), HasSubstr(c.message)) << c.id << " " << c.check;
        if (check->at("kind") == "passed") {
            EXPECT_FALSE(check->contains("reproduce")) << c.id << " " << c.check;
            continue;
        }
        EXPECT_EQ(check->at("seed"), 1) << c.id;
        const std::string reproduce = check->at("reproduce");
        EXPECT_THAT(reproduce,
                    ::testing::MatchesRegex("pqhost validate [^ ]*pq_test_faulty.so --module '?" + c.id +
                                            "'? --check " + c.check + " --seed 1 --rounds [0-9]+"));
    }
    // A write past the block fails from the first block on: the reproduce command says so, and
    // repeats that failure alone.
    const json& past = *checkIn(report, "PQADSR3", "guard-zones");
    EXPECT_EQ(past.at("rounds"), 1);
    const Result again =
        pqhost(past.at("reproduce").get<std::string>().substr(std::string("pqhost ").size()));
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.out, ::testing::StartsWith("FAILED module \"PQADSR3\" subtype 0, guard-zones: " +
                                                 past.at("kind").get<std::string>() + ": "));
    EXPECT_THAT(again.out, HasSubstr("validated 1 module(s)"));
    EXPECT_EQ(report["totals"]["modulesFailed"], kLeakChecked ? 4 : 3);
    EXPECT_EQ(report["totals"]["checks"]["hung"], 2);
}

// In one process: the checks run as they do in processes of their own, for one library; the
// report says so; several libraries are a usage error.
TEST(ValidateCommandLine, InProcessValidatesOneModuleHere) {
    Result r = pqhost("validate " + kModules + " --module 'pq Tuner' --in-process --rounds 20 --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const json report = json::parse(r.out);
    EXPECT_EQ(complaint(report), "");
    EXPECT_EQ(report["inProcess"], true);
    ASSERT_EQ(report["libraries"][0]["modules"].size(), 1u);
    EXPECT_EQ(report["libraries"][0]["modules"][0]["module"], "\"pq Tuner\" subtype 0");
    EXPECT_GT(report["libraries"][0]["modules"][0]["counts"]["blocks"].get<int>(), 20);

    r = pqhost("validate " + kModules + " --module 'pq Tuner' --in-process --rounds 20 -v");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("every check in this process"));
    EXPECT_THAT(r.out, HasSubstr("validated 1 module(s)"));

    r = pqhost("validate " + kModules + " " + kTuner + " --in-process");
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("--in-process validates one library"));
    r = pqhost("validate " + kModules + " --module 'pq Tunr'");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("no module \"pq Tunr\" (nearest: \"pq Tuner\")"));
    EXPECT_THAT(pqhost("validate --help").out, HasSubstr("a crash then ends the validator"));
}

} // namespace
