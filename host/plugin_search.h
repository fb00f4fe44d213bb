// Where a module library named without a folder is found.
//
// A patch or a command line may name a library by its file ("pq_ADSR3.so") or by its bare
// name ("pq_ADSR3", the ".so" added); a name with a '/' in it is a path and is not searched.
// Without --plugins the places are, in order:
//   1. the folder the name is relative to (the patch's folder, or the current folder for a
//      library named on the command line);
//   2. each folder of PQ_PLUGIN_PATH (colon separated, empty entries skipped);
//   3. ../lib/pq-modules relative to the running pqhost (an installed or unpacked package);
//   4. plugins/ beside the running pqhost (the build tree).
// With --plugins, its folder takes the place of 2 to 4.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pqhost {

struct PluginSearchPlaces {
    std::filesystem::path base;          // what a relative name is relative to
    std::filesystem::path explicitDir;   // --plugins; empty when not given
    std::string pathVariable;            // the value of PQ_PLUGIN_PATH
    std::filesystem::path executableDir; // the running pqhost's folder; empty when unknown
};

// The folders searched, in order (no file system access).
std::vector<std::filesystem::path> pluginSearchDirs(const PluginSearchPlaces& places);

// The places of the running program: PQ_PLUGIN_PATH from the environment and the folder of
// /proc/self/exe.
PluginSearchPlaces pluginSearchPlaces(const std::filesystem::path& base,
                                      const std::filesystem::path& explicitDir);

struct PluginLookup {
    std::optional<std::filesystem::path> found; // the first regular file, when there is one
    std::vector<std::filesystem::path> looked;  // every candidate, in order
    std::string file;                           // the file searched for; empty for a path
    // When nothing was found: the first candidate that exists but is no regular file (a
    // directory, FIFO or device), and what it is.
    std::optional<std::filesystem::path> unusable;
    std::string unusableProblem;
};

// Finds the library `name` in `places`: a name with a '/' is taken as a path relative to the
// base; any other is searched, with ".so" added when it does not end so.
PluginLookup findPluginLibrary(const std::string& name, const PluginSearchPlaces& places);

// "not found (looked for f.so in a, b, c)" or "not found (looked for a/f.so)", or
// "(a/f.so) cannot be loaded: it is a directory" when a candidate exists but is no regular
// file: a failed look-up for a one-line error, each name cut short.
std::string lookedFor(const PluginLookup& lookup);

} // namespace pqhost
