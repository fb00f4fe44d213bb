/*
 * Carries out the validate command. Each named library is resolved to a file and run through
 * validateLibrary once per run of the level, with consecutive seeds. The runs are merged into one
 * LibraryOutcome, which also records each check's first failure with its shortest failing rounds
 * and a command that repeats it. Text mode prints FAILED lines as they are found, then a table and
 * summary per library; JSON mode prints one report at the end, built from the merged outcomes. The
 * exit code comes from the outcomes left after the libraries skipped for --module are dropped.
 */
#include "host/validate_command.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/host_error.h"
#include "host/patch.h"
#include "host/validate.h"

namespace pqhost {
namespace {

using json = nlohmann::ordered_json;

// A check that failed in some run, and how to repeat it.
struct Failure {
    // Positions in the merged results; they name the same check in every run because addRun pairs
    // runs by position.
    size_t module = 0, check = 0; // indexes into the library's results
    uint32_t seed = 0;
    // shortestFailingRounds's answer when positive; hangs and in-process runs are never shrunk and
    // keep the run's rounds.
    int rounds = 0; // the fewest that still fail, or the run's rounds
    std::string reproduce;
};

// One library's validation, added up over the level's runs.
struct LibraryOutcome {
    std::string name;  // as given on the command line
    std::string file;  // as found
    std::string error; // why it could not be validated, or empty
    std::vector<ModuleResult> modules;
    std::vector<Failure> failures;
    // Skipped outcomes are erased before failures are counted and before the JSON report, so they
    // never count as failed.
    bool skipped = false; // it has no module --module names (with several libraries)

    // Decided by the failures list, not by the merged kinds: every failing check of every run
    // either adds a Failure or already has one.
    bool passed() const { return error.empty() && failures.empty(); }
    // At most one Failure exists per module and check pair, because validateOne looks it up before
    // adding one.
    const Failure* failureOf(size_t module, size_t check) const {
        for (const Failure& f : failures)
            if (f.module == module && f.check == check) return &f;
        return nullptr;
    }
};

// The runs of a level: quick runs each check once with the seed, thorough runs it with eight
// seeds in turn, each choosing its own block size and sample rate, four times the rounds each.
int runsOf(const ValidateOptions& o) {
    // Any level other than "thorough" counts as quick: with --rounds 300, thorough makes 8 runs of
    // 1200 rounds and quick makes 1 run of 300.
    return o.level == "thorough" ? 8 : 1;
}
int roundsOf(const ValidateOptions& o) {
    return o.level == "thorough" ? o.rounds * 4 : o.rounds;
}

// Adds one run's results to the library's: the first failure of a check is the one kept, the
// counts add up.
void addRun(LibraryOutcome& outcome, const std::vector<ModuleResult>& run) {
    // The first run is copied whole, and later runs are matched to it by index. The bounds on both
    // sizes ignore entries that one run has and the other lacks.
    if (outcome.modules.empty()) {
        outcome.modules = run;
        return;
    }
    for (size_t m = 0; m < run.size() && m < outcome.modules.size(); ++m) {
        for (size_t c = 0; c < run[m].checks.size() && c < outcome.modules[m].checks.size(); ++c) {
            CheckResult& total = outcome.modules[m].checks[c];
            const CheckResult& now = run[m].checks[c];
            // A check that failed in any run stays failed, with the kind and message of the first
            // failing run; a later failure of another kind does not replace them. Tallies add up
            // over all runs.
            if (!isFailure(total.kind) && isFailure(now.kind)) {
                total.kind = now.kind;
                total.message = now.message;
            }
            total.tally += now.tally;
        }
    }
}

// The HostError or NoSuchModule that validateLibrary throws is not caught here; it reaches
// validateCommand, leaving the runs merged so far in the outcome.
void validateOne(const ValidateOptions& o, LibraryOutcome& outcome,
                 const std::function<void(double)>& progress) {
    const int runs = runsOf(o);
    const int rounds = roundsOf(o);
    for (int run = 0; run < runs; ++run) {
        ValidationRun settings;
        // The seed arithmetic is unsigned, so it wraps: seed 4294967295 is followed by seed 0.
        settings.seed = o.seed + uint32_t(run);
        settings.rounds = rounds;
        settings.timeoutSeconds = o.timeout;
        settings.checks = o.checks;
        settings.module = o.module;
        settings.inProcess = o.inProcess;
        tellVerbose(o.verbosity, "validating " + outcome.file + ": run " + std::to_string(run + 1) + " of " +
                                     std::to_string(runs) + ", seed " + std::to_string(settings.seed) + ", " +
                                     std::to_string(rounds) + " rounds, " +
                                     (o.inProcess ? "every check in this process"
                                                  : "each check of each module in a process of its own"));
        // Reports this library's overall fraction: in run index 2 of 8, with 3 of 12 modules done,
        // it is (2 + 0.25) / 8 = 0.28125. A run with no modules counts as complete.
        settings.moduleDone = [&](size_t done, size_t all) {
            progress((run + (all > 0 ? double(done) / double(all) : 1.0)) / runs);
        };
        const std::vector<ModuleResult> results = validateLibrary(outcome.file, settings);
        for (const ModuleResult& m : results) {
            std::string line = "module " + m.module + ": " + (m.passed() ? "passed" : "FAILED");
            for (const CheckResult& c : m.checks)
                if (isFailure(c.kind)) line += std::string(", ") + c.check + " " + kindName(c.kind);
            tellVerbose(o.verbosity, line);
        }
        ProgressLine::clear();
        for (size_t m = 0; m < results.size(); ++m) {
            for (size_t c = 0; c < results[m].checks.size(); ++c) {
                const CheckResult& check = results[m].checks[c];
                // Only a check's first failure over the runs is shrunk, printed and recorded.
                // Later failures of the same check reach the merged results only through addRun.
                if (!isFailure(check.kind) || outcome.failureOf(m, c) != nullptr) continue;
                // The shortest sequence of this seed that still fails is the one worth reading;
                // a hang is not shrunk (each try would wait for the timeout), nor a run in
                // this process (a try would need a process of its own).
                int shortest = rounds;
                if (check.kind != CheckKind::hung && !o.inProcess) {
                    // The same settings are passed, so the shrinking uses this run's seed, timeout
                    // and check selection. An answer of 0 means it did not fail again, and the
                    // full rounds are kept.
                    const int found =
                        shortestFailingRounds(outcome.file, results[m].module, check.check, settings);
                    if (found > 0) shortest = found;
                }
                const Failure failure{
                    m, c, settings.seed, shortest,
                    reproduceCommand(outcome.file, results[m], check.check, settings.seed, shortest)};
                // In JSON mode the failure appears only in the report, under the check's entry.
                if (!o.json)
                    std::printf("FAILED module %s, %s: %s: %s (reproduce: %s)\n", results[m].module.c_str(),
                                check.check.c_str(), kindName(check.kind), check.message.c_str(),
                                failure.reproduce.c_str());
                outcome.failures.push_back(failure);
            }
        }
        std::fflush(stdout);
        addRun(outcome, results);
    }
}

// ordered_json keeps these keys in the order written here.
json tallyJson(const CheckTally& t) {
    return {{"factory", t.factory}, {"interfaces", t.interfaces}, {"pinValues", t.pinValues},
            {"events", t.events},   {"blocks", t.blocks},         {"layouts", t.layouts},
            {"pointer", t.pointer}, {"paints", t.paints}};
}

// Every kind starts at zero, so each appears in the totals even when no check ended that way. A
// check entry gains seed, rounds and reproduce only when a Failure was recorded for it.
json reportJson(const ValidateOptions& o, const std::vector<LibraryOutcome>& outcomes) {
    json kinds = json::object();
    for (const CheckKind kind : {CheckKind::passed, CheckKind::failed, CheckKind::crashed, CheckKind::hung,
                                 CheckKind::leaked, CheckKind::skipped})
        kinds[kindName(kind)] = 0;
    size_t modules = 0, modulesFailed = 0, librariesFailed = 0;
    json libraries = json::array();
    for (const LibraryOutcome& outcome : outcomes) {
        json library = {{"library", outcome.name}, {"file", outcome.file}};
        if (!outcome.error.empty()) library["error"] = outcome.error;
        json moduleList = json::array();
        for (size_t m = 0; m < outcome.modules.size(); ++m) {
            const ModuleResult& result = outcome.modules[m];
            json checks = json::array();
            for (size_t c = 0; c < result.checks.size(); ++c) {
                const CheckResult& check = result.checks[c];
                json entry = {
                    {"check", check.check}, {"kind", kindName(check.kind)}, {"message", check.message}};
                if (const Failure* f = outcome.failureOf(m, c)) {
                    entry["seed"] = f->seed;
                    entry["rounds"] = f->rounds;
                    entry["reproduce"] = f->reproduce;
                }
                kinds[kindName(check.kind)] = kinds[kindName(check.kind)].get<size_t>() + 1;
                checks.push_back(std::move(entry));
            }
            ++modules;
            if (!result.passed()) ++modulesFailed;
            moduleList.push_back({{"module", result.module},
                                  {"id", result.id},
                                  {"subtype", result.subtype},
                                  {"passed", result.passed()},
                                  {"checks", std::move(checks)},
                                  {"counts", tallyJson(result.tally())}});
        }
        library["passed"] = outcome.passed();
        library["modules"] = std::move(moduleList);
        if (!outcome.passed()) ++librariesFailed;
        libraries.push_back(std::move(library));
    }
    // Listed in validationChecks order, whatever the order on the command line.
    json chosen = json::array();
    for (const ValidationCheck& check : validationChecks())
        if (o.checks.empty() || std::find(o.checks.begin(), o.checks.end(), check.name) != o.checks.end())
            chosen.push_back(check.name);
    // runs and rounds are the level's values, so a thorough report shows 8 runs and four times
    // --rounds.
    json report = {{"level", o.level},           {"seed", o.seed},       {"runs", runsOf(o)},
                   {"rounds", roundsOf(o)},      {"timeout", o.timeout}, {"inProcess", o.inProcess},
                   {"checks", std::move(chosen)}};
    if (!o.module.empty()) report["module"] = o.module;
    report["libraries"] = std::move(libraries);
    report["totals"] = {{"libraries", outcomes.size()},
                        {"librariesFailed", librariesFailed},
                        {"modules", modules},
                        {"modulesFailed", modulesFailed},
                        {"checks", std::move(kinds)}};
    report["passed"] = librariesFailed == 0;
    return report;
}

} // namespace

// Every name is padded to the longest name plus two spaces. With a longest name of 12 characters,
// each scope column starts at column 14.
std::string checkListText() {
    std::string text;
    size_t width = 0;
    for (const ValidationCheck& check : validationChecks())
        width = std::max(width, std::string(check.name).size());
    for (const ValidationCheck& check : validationChecks()) {
        std::string line = check.name;
        line.resize(width + 2, ' ');
        // A check is labelled "all modules" only when it applies to both audio and GUI modules.
        line += check.audio && check.gui ? "all modules  " : check.audio ? "audio only   " : "GUI only     ";
        line += check.summary;
        text += line;
        text += '\n';
    }
    return text;
}

// An empty answer means the name is known; the caller treats anything else as the problem to
// report.
std::string unknownCheckProblem(const std::string& name) {
    if (findCheck(name) != nullptr) return {};
    std::vector<std::string> names;
    for (const ValidationCheck& check : validationChecks())
        names.push_back(check.name);
    std::string problem = "no check named \"";
    problem += name;
    problem += "\"";
    // No suggestion is added when nearestName answers empty.
    if (const std::string near = nearestName(name, names); !near.empty()) problem += "; nearest: " + near;
    problem += "; validate --list-checks lists them";
    return problem;
}

int validateCommand(const ValidateOptions& o,
                    const std::function<std::string(const std::string&)>& findLibrary) {
    std::vector<LibraryOutcome> outcomes;
    const bool quiet = o.verbosity == Verbosity::quiet;
    ProgressLine progress("validating", !quiet);
    // Each library in turn, so that `pqhost validate plugins/*.so` checks a whole folder: one
    // that cannot be loaded is reported and counted as failed, and the others are still
    // validated.
    for (size_t i = 0; i < o.libraries.size(); ++i) {
        LibraryOutcome& outcome = outcomes.emplace_back();
        outcome.name = o.libraries[i];
        // Maps one library's fraction onto the whole command: with 3 libraries, library index 1
        // half done is (1 + 0.5) / 3 = 0.5.
        const auto part = [&](double done) {
            progress.update((double(i) + done) / double(o.libraries.size()));
        };
        try {
            outcome.file = findLibrary(outcome.name);
            validateOne(o, outcome, part);
        } catch (const NoSuchModule& e) {
            progress.finish();
            // Drops any results merged before the throw, so a skipped or failed library reports no
            // modules.
            outcome.modules.clear();
            if (o.libraries.size() > 1) {
                // With several libraries, --module picks the one that has the module.
                outcome.skipped = true;
                tellVerbose(o.verbosity, e.what());
            } else {
                outcome.error = e.what();
                std::fprintf(stderr, "pqhost: %s\n", e.what());
            }
            continue;
        } catch (const HostError& e) {
            progress.finish();
            outcome.error = e.what();
            std::fprintf(stderr, "pqhost: %s\n", e.what());
            continue;
        }
        progress.finish(); // the line returns below what this library printed
        // In quiet or JSON mode, no per-library table or summary is printed.
        if (quiet || o.json) continue;
        std::fputs(checkTable(outcome.modules).c_str(), stdout);
        std::printf("validated %zu module(s) of %s at the %s level, %d run(s) of %d rounds from seed %u: %zu "
                    "failed\n",
                    outcome.modules.size(), outcome.file.c_str(), o.level.c_str(), runsOf(o), roundsOf(o),
                    o.seed,
                    size_t(std::count_if(outcome.modules.begin(), outcome.modules.end(),
                                         [](const ModuleResult& m) { return !m.passed(); })));
        std::fflush(stdout);
    }
    // Computed before skipped outcomes are erased, because it needs their flags. If every library
    // is skipped, outcomes becomes empty and failed is 0, so this flag alone makes the exit code
    // 1.
    const bool noneHasIt = !o.module.empty() && o.libraries.size() > 1 &&
                           std::all_of(outcomes.begin(), outcomes.end(),
                                       [](const LibraryOutcome& l) { return l.skipped || !l.error.empty(); });
    if (noneHasIt) std::fprintf(stderr, "pqhost: no library has a module \"%s\"\n", o.module.c_str());
    std::erase_if(outcomes, [](const LibraryOutcome& l) { return l.skipped; });
    const size_t failed = size_t(
        std::count_if(outcomes.begin(), outcomes.end(), [](const LibraryOutcome& l) { return !l.passed(); }));
    if (o.json) {
        std::fputs((reportJson(o, outcomes).dump(2) + "\n").c_str(), stdout);
    } else if (outcomes.size() > 1 && !quiet) {
        std::printf("validated %zu libraries: %zu failed\n", outcomes.size(), failed);
    }
    std::fflush(stdout);
    // Exits 1 when any remaining library has an error or a failure, or when no library had the
    // module --module names.
    return failed == 0 && !noneHasIt ? 0 : 1;
}

} // namespace pqhost
