// `pqhost validate`: the libraries named on the command line validated in turn, the results
// told as text (FAILED lines, the table of what was checked, a summary) or as one JSON
// document (--json, docs/validate.schema.json).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/console.h"

namespace pqhost {

struct ValidateOptions {
    std::vector<std::string> libraries;
    uint32_t seed = 1;
    int rounds = 300;
    unsigned timeout = 60;
    std::string level = "quick";
    std::vector<std::string> checks; // --check: names of validationChecks(); empty for all
    std::string module;              // --module: one identifier
    bool json = false;
    bool inProcess = false;
    Verbosity verbosity = Verbosity::normal;
};

// The lines of --list-checks: each check's name, the modules it applies to and what it checks.
std::string checkListText();

// Why `name` names no check (with the nearest name when there is one), or empty when it names
// one.
std::string unknownCheckProblem(const std::string& name);

// Validates each library in turn (`findLibrary` turns a name on the command line into a file,
// throwing HostError) and answers the exit code: 0 when every library passed, 1 when any failed
// or could not be loaded.
int validateCommand(const ValidateOptions& options,
                    const std::function<std::string(const std::string&)>& findLibrary);

} // namespace pqhost
