/*
 * Builds the ordered list of folders to search for a module library and picks the first regular
 * file among the candidates. pluginSearchPlaces gathers the environment variable and the
 * executable's folder. pluginSearchDirs turns those into folders without touching the disk, and
 * findPluginLibrary probes each candidate. lookedFor turns a failed look-up into one line of text.
 */
#include "host/plugin_search.h"

#include "host/plugin_library.h"

#include <cstdlib>
#include <system_error>

namespace pqhost {

std::vector<std::filesystem::path> pluginSearchDirs(const PluginSearchPlaces& places) {
    std::vector<std::filesystem::path> dirs;
    // The base always comes first, even with --plugins; an empty base stands for the current
    // folder.
    dirs.push_back(places.base.empty() ? std::filesystem::path(".") : places.base);
    if (!places.explicitDir.empty()) {
        dirs.push_back(places.explicitDir);
        // An explicit folder replaces the path variable and both executable-relative folders.
        return dirs;
    }
    size_t start = 0;
    // The <= lets the piece after the last colon be taken. With "a::b:", the pieces are a, empty,
    // b and empty, and the empty ones are skipped.
    while (start <= places.pathVariable.size()) {
        size_t end = places.pathVariable.find(':', start);
        if (end == std::string::npos) end = places.pathVariable.size();
        if (end > start) dirs.emplace_back(places.pathVariable.substr(start, end - start));
        start = end + 1;
    }
    if (!places.executableDir.empty()) {
        // executableDir is the folder holding pqhost, so parent_path() steps up one level:
        // /opt/pq/bin gives /opt/pq/lib/pq-modules.
        dirs.push_back(places.executableDir.parent_path() / "lib" / "pq-modules");
        dirs.push_back(places.executableDir / "plugins");
    }
    return dirs;
}

PluginSearchPlaces pluginSearchPlaces(const std::filesystem::path& base,
                                      const std::filesystem::path& explicitDir) {
    PluginSearchPlaces places{base, explicitDir, {}, {}};
    if (const char* variable = std::getenv("PQ_PLUGIN_PATH")) places.pathVariable = variable;
    std::error_code error;
    // When the link cannot be read, executableDir stays empty and pluginSearchDirs drops the last
    // two places.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) places.executableDir = self.parent_path();
    return places;
}

PluginLookup findPluginLibrary(const std::string& name, const PluginSearchPlaces& places) {
    PluginLookup lookup;
    const std::filesystem::path base = places.base.empty() ? std::filesystem::path(".") : places.base;
    if (name.find('/') != std::string::npos) {
        std::filesystem::path path(name);
        // A path is not searched; a relative one is joined to the base, and lookup.file stays
        // empty.
        lookup.looked.push_back(path.is_relative() ? base / path : path);
    } else {
        // Adds .so only when the extension is not already .so: "pq_ADSR3" and "pq_ADSR3.so" both
        // look for pq_ADSR3.so, while "x.so.1" looks for x.so.1.so.
        lookup.file = std::filesystem::path(name).extension() == ".so" ? name : name + ".so";
        for (const std::filesystem::path& dir : pluginSearchDirs(places))
            lookup.looked.push_back(dir / lookup.file);
    }
    for (const std::filesystem::path& candidate : lookup.looked) {
        // A name the system cannot even look up (too long, say) is not found either.
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            lookup.found = candidate;
            break;
        }
        // Only the first candidate that exists but is not a regular file is kept, to explain a
        // failure.
        if (!lookup.unusable && std::filesystem::exists(candidate, error)) {
            lookup.unusable = candidate;
            lookup.unusableProblem = libraryFileProblem(candidate.string());
        }
    }
    // A later regular file wins, and the earlier unusable candidate is forgotten.
    if (lookup.found) lookup.unusable.reset();
    return lookup;
}

std::string lookedFor(const PluginLookup& lookup) {
    // Cuts a name longer than 80 characters to its first 77 plus "...", 80 in all.
    auto cut = [](const std::string& text) { return text.size() > 80 ? text.substr(0, 77) + "..." : text; };
    if (lookup.unusable) {
        // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) of a literal
        // followed by + on a std::string.
        std::string text = "(";
        text += cut(lookup.unusable->string());
        text += ") cannot be loaded: ";
        text += lookup.unusableProblem;
        return text;
    }
    std::string text = "not found (looked for ";
    // A path's candidates are listed whole; a searched name is given once, and each candidate adds
    // only its folder, the first after a space and the rest after commas.
    if (lookup.file.empty()) {
        for (size_t i = 0; i < lookup.looked.size(); ++i)
            text += (i ? ", " : "") + cut(lookup.looked[i].string());
    } else {
        text += cut(lookup.file) + " in";
        for (size_t i = 0; i < lookup.looked.size(); ++i)
            text += (i ? ", " : " ") + cut(lookup.looked[i].parent_path().string());
    }
    return text + ")";
}

} // namespace pqhost
