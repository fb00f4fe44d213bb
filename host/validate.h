// A validator for module libraries: every catalogued module a library can create is driven
// through every entry point with good and hostile input, each module in a process of its own
// so that a crash is a finding rather than the end of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/catalogue.h"

namespace pqhost {

struct ValidationFinding {
    std::string module; // identifier and subtype
    std::string what;   // how its process ended
};

// How many checks of each kind one module's run made; its process reports them to the
// validator as it ends, whether it passed or not.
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

// One validated module: what its runs checked, added up, and whether it passed.
struct ModuleChecks {
    std::string module;
    CheckTally checks;
    bool passed = true;
};

// Drives one module of a loaded library; throws or crashes on a fault.
using ModuleExerciser =
    std::function<void(const std::string& libraryPath, const ModuleInfo& module, uint32_t seed, int rounds)>;

// The exerciser the validator uses: creation through every factory operation, values of every
// type and odd size to known and unknown pins, NaN, infinite, huge and negative numbers,
// events out of order and past the block, streaming changes, block sizes from 1 to 512;
// GUI modules get deliveries, layouts, pointer events and paints.
// Before it drives the module it checks the factory's answers (interfaces, SDK text within its
// capacity, unknown identifiers and subtypes refused with a null object) and the module's
// interfaces and reference counts. Counts what it checked in the tally of its process.
void exerciseModule(const std::string& libraryPath, const ModuleInfo& module, uint32_t seed, int rounds);

// The tally of this process's exerciseModule calls (an exerciser of its own may add to it).
CheckTally& processTally();

// Validates every catalogued module `libraryPath` creates; an empty answer means all passed.
// A module whose process has not finished after `timeoutSeconds` counts as hung; in the
// sanitizer build, one whose process leaves memory unreleased counts as leaking. `checks`, when
// given, receives one entry per module (in `validated` order) with what its process checked.
// `moduleDone`, when given, hears how many of how many modules have been driven, once before the
// first and after each. Throws HostError when the library cannot be loaded.
using ModulesDone = std::function<void(size_t done, size_t total)>;
std::vector<ValidationFinding> validateLibrary(const std::string& libraryPath, uint32_t seed, int rounds,
                                               std::vector<std::string>* validated = nullptr,
                                               const ModuleExerciser& exerciser = exerciseModule,
                                               unsigned timeoutSeconds = 60,
                                               std::vector<ModuleChecks>* checks = nullptr,
                                               const ModulesDone& moduleDone = {});

// The table of what was checked per module, one row each, with a header; counts above a
// million are shown in thousands ("k") or millions ("M") to keep the columns narrow.
std::string checkTable(const std::vector<ModuleChecks>& checks);

// The fewest rounds with which `module` (as validateLibrary names it) still fails under `seed`,
// found by halving: a module's rounds with a seed begin with the same sequence whatever their
// number, so the answer is the shortest failing sequence of that seed. `rounds` when it does
// not fail with fewer; 0 when it does not fail at all.
int shortestFailingRounds(const std::string& libraryPath, const std::string& module, uint32_t seed,
                          int rounds, const ModuleExerciser& exerciser = exerciseModule,
                          unsigned timeoutSeconds = 60);

} // namespace pqhost
