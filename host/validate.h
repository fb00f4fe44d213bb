// A validator for module libraries: every catalogued module a library can create is put through
// a list of named checks (the factory's answers, the module's interfaces, hostile values, guard
// zones, ...), each check of each module in a process of its own so that a crash or a hang is
// a result of that check rather than the end of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/catalogue.h"
#include "host/host_error.h"

namespace pqhost {

// How a check of a module ended. Passed and skipped (the check does not apply to the module)
// are not failures; the four others are.
enum class CheckKind { passed, failed, crashed, hung, leaked, skipped };

// "passed", "failed", "crashed", "hung", "leaked", "skipped".
const char* kindName(CheckKind kind);
// Whether `kind` makes the module fail its validation.
bool isFailure(CheckKind kind);

// How many checks of each sort one module's run made; each check's process reports them to
// the validator as it ends, whether it passed or not.
struct CheckTally {
    uint64_t factory = 0;    // factory answers: interfaces, SDK text bounds, unknown identifiers
    uint64_t interfaces = 0; // the module's interfaces and the reference counts they answer
    uint64_t pinValues = 0;  // values of the hostile table delivered to pins, known or not
    uint64_t events = 0;     // events in the streams handed to process
    uint64_t blocks = 0;     // process calls, each checked against the buffers' guard zones
    uint64_t layouts = 0;    // measure and arrange
    uint64_t pointer = 0;    // pointer and mouse events
    uint64_t paints = 0;     // faces painted

    CheckTally& operator+=(const CheckTally& o);
};

// A check the validator makes, under a name that stays the same from release to release.
struct ValidationCheck {
    const char* name;    // kebab-case, for --check
    const char* summary; // one line on what it checks, for --list-checks
    bool audio;          // applies to audio modules (subtype 0)
    bool gui;            // applies to GUI modules (subtypes 1 and 2)
};

// Every check, in the order they run.
const std::vector<ValidationCheck>& validationChecks();
// The check named `name`, or null.
const ValidationCheck* findCheck(const std::string& name);

// Thrown by a check that finds nothing it applies to in the module (a GUI module without a
// selection list): the check is skipped, with this text as the reason.
struct CheckSkipped : HostError {
    using HostError::HostError;
};

// Thrown by validateLibrary when the library has no module of the identifier asked for.
struct NoSuchModule : HostError {
    using HostError::HostError;
};

// One check of one module: how it ended, and why when it did not pass.
struct CheckResult {
    std::string check;
    CheckKind kind = CheckKind::passed;
    std::string message; // empty when passed
    CheckTally tally;    // what its process counted (nothing when it crashed or hung)
};

// One validated module: its checks in the order they ran.
struct ModuleResult {
    std::string module; // "identifier" subtype N
    std::string id;     // the identifier alone, for --module
    int32_t subtype = gmpi::kSubtypeAudio;
    std::vector<CheckResult> checks;

    bool passed() const;
    CheckTally tally() const; // added up over the checks
};

// Runs check `check` on one module of a loaded library; throws (HostError, or CheckSkipped),
// crashes or hangs on a fault.
using CheckRunner = std::function<void(const std::string& libraryPath, const ModuleInfo& module,
                                       const ValidationCheck& check, uint32_t seed, int rounds)>;

// The runner the validator uses: the check's own code, with hostile input from `seed`. Each
// check counts what it did in the tally of its process.
void runCheck(const std::string& libraryPath, const ModuleInfo& module, const ValidationCheck& check,
              uint32_t seed, int rounds);

// The tally of this process's checks (a runner of its own may add to it).
CheckTally& processTally();

// How a library is validated.
using ModulesDone = std::function<void(size_t done, size_t total)>;
struct ValidationRun {
    uint32_t seed = 1;
    int rounds = 300;
    // A check whose process has not finished after this many seconds is hung.
    unsigned timeoutSeconds = 60;
    // The names of the checks to make (each a name of validationChecks()); empty for all.
    std::vector<std::string> checks;
    // Only the modules with this identifier (any subtype); empty for all.
    std::string module;
    // Every check in this process, one after the other: no timeout, no leak check, and a crash
    // ends the process (for a debugger to follow).
    bool inProcess = false;
    CheckRunner runner = runCheck;
    // Hears how many of how many modules have been checked, once before the first and after
    // each.
    ModulesDone moduleDone;
};

// Validates every catalogued module `libraryPath` creates (or the one `run.module` names):
// one result per module, in the catalogue's order. In the sanitizer build, a check whose
// process leaves memory unreleased is leaked. Throws HostError when the library cannot be
// loaded, and NoSuchModule when it has no module `run.module`.
std::vector<ModuleResult> validateLibrary(const std::string& libraryPath, const ValidationRun& run);

// The table of what was checked per module, one row each, with a header; counts above a
// million are shown in thousands ("k") or millions ("M") to keep the columns narrow.
std::string checkTable(const std::vector<ModuleResult>& modules);

// The fewest rounds with which check `check` of `module` (as ModuleResult::module names it)
// still fails under `run.seed`, found by halving: a check's rounds with a seed begin with the
// same sequence whatever their number, so the answer is the shortest failing sequence of that
// seed. `run.rounds` when it does not fail with fewer; 0 when it does not fail at all.
int shortestFailingRounds(const std::string& libraryPath, const std::string& module, const std::string& check,
                          const ValidationRun& run);

// The command line that repeats check `check` of `module` alone: pqhost validate with the
// library, --module, --check, --seed and --rounds, quoted for a POSIX shell.
std::string reproduceCommand(const std::string& libraryPath, const ModuleResult& module,
                             const std::string& check, uint32_t seed, int rounds);

} // namespace pqhost
