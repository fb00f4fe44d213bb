// Where a library named without a folder is found: the folders in order for each setting, the
// first file that exists, and pqhost finding a bare name through them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "host/plugin_search.h"
#include "tests/support/temp_folder.h"
#include "tests/support/command_output.h"

namespace {

using Paths = std::vector<std::filesystem::path>;

// Each case's places read, as the expectations show, base folder, --plugins, PQ_PLUGIN_PATH and
// the executable's folder. The base comes first, or "." when it is empty. --plugins, when set,
// replaces everything after it. Otherwise the variable's non-empty entries follow in order
// ("/a::/b/:" gives "/a" then "/b/"), then the executable folder's ../lib/pq-modules and plugins.
TEST(PluginSearch, FoldersInOrder) {
    struct Case {
        const char* what;
        pqhost::PluginSearchPlaces places;
        Paths dirs;
    };
    const Case cases[] = {
        {"installed, nothing set",
         {"/songs", "", "", "/opt/pq/bin"},
         {"/songs", "/opt/pq/bin/../lib/pq-modules", "/opt/pq/bin/plugins"}},
        {"PQ_PLUGIN_PATH before the package's folder, empty entries skipped",
         {"/songs", "", "/a::/b/:", "/usr/bin"},
         {"/songs", "/a", "/b/", "/usr/bin/../lib/pq-modules", "/usr/bin/plugins"}},
        {"--plugins replaces the variable and the program's folders",
         {"/songs", "/mine", "/a", "/usr/bin"},
         {"/songs", "/mine"}},
        {"no base: the current folder; program unknown", {"", "", "/a", ""}, {".", "/a"}},
    };
    for (const Case& c : cases) {
        Paths dirs = pqhost::pluginSearchDirs(c.places);
        // parent_path of an executable folder is taken literally: compare lexically normal forms.
        for (auto& d : dirs)
            d = d.lexically_normal();
        // The expectations are normalised too, so "/opt/pq/bin/../lib/pq-modules" becomes
        // "/opt/pq/lib/pq-modules" on both sides; whole vectors are compared, so order and count
        // both matter.
        Paths expected = c.dirs;
        for (auto& d : expected)
            d = d.lexically_normal();
        EXPECT_EQ(dirs, expected) << c.what;
    }
}

// Each test gets its own temporary folder, reached as root; write's relative names land beneath
// it, as the expected paths show.
class PluginFind : public pqtest::TempFolderTest {
protected:
    PluginFind() : TempFolderTest("plugin_search") {}
};

// A name without ".so" is looked up with it added. pq_Both exists in both env and lib/pq-modules,
// and env wins because PQ_PLUGIN_PATH is searched before the package's folder.
TEST_F(PluginFind, FirstExistingFileWins) {
    std::filesystem::create_directories(root / "patch");
    std::filesystem::create_directories(root / "env");
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_directories(root / "lib" / "pq-modules");
    write("patch/pq_Beside.so", "x");
    write("env/pq_Env.so", "x");
    write("env/pq_Both.so", "x");
    write("lib/pq-modules/pq_Both.so", "x");
    write("lib/pq-modules/pq_Package.so", "x");
    // This entry exists under a library's name but is not a regular file, so the search passes it
    // over and the lookup reports it.
    std::filesystem::create_directories(root / "env" / "pq_Folder.so"); // not a regular file
    // With bin as the executable's folder, the package folder bin/../lib/pq-modules is
    // root/lib/pq-modules.
    const pqhost::PluginSearchPlaces places{root / "patch", "", (root / "env").string(), root / "bin"};
    struct Case {
        std::string name;
        std::filesystem::path found; // empty: not found
    };
    const Case cases[] = {
        {"pq_Beside", root / "patch/pq_Beside.so"},
        {"pq_Beside.so", root / "patch/pq_Beside.so"},
        {"pq_Env", root / "env/pq_Env.so"},
        {"pq_Both", root / "env/pq_Both.so"},
        {"pq_Package.so", root / "lib/pq-modules/pq_Package.so"},
        {"pq_Folder", ""},
        {"pq_Nowhere", ""},
        {"../env/pq_Env.so", root / "patch/../env/pq_Env.so"}, // a path, relative to the patch
        {"sub/pq_Package.so", ""},                             // a path is not searched
        {std::string(5000, 'n'), ""},                          // too long to look up
    };
    for (const Case& c : cases) {
        const pqhost::PluginLookup lookup = pqhost::findPluginLibrary(c.name, places);
        // value_or("") turns a failed lookup into the empty path that the not-found rows expect;
        // substr keeps the 5000-character name out of the failure label.
        EXPECT_EQ(lookup.found.value_or(""), c.found) << c.name.substr(0, 40);
        if (!lookup.found) {
            // A candidate that exists but is no library is named as what it is.
            const std::string message = pqhost::lookedFor(lookup);
            if (c.name == "pq_Folder")
                EXPECT_THAT(message,
                            ::testing::EndsWith("pq_Folder.so) cannot be loaded: it is a directory"));
            else
                EXPECT_THAT(message, ::testing::StartsWith("not found (looked for "));
            // The bound holds even for the 5000-character name, so a message never echoes an
            // over-long name whole.
            EXPECT_LT(message.size(), 400u);
        }
    }
}

std::string run(const std::string& command, int& status) {
    return pqtest::commandOutput(command, status);
}

// pqhost finds a bare name in the plug-in folder beside it, and in PQ_PLUGIN_PATH first.
TEST_F(PluginFind, PqhostInfoFindsABareName) {
    const std::string pqhost = std::string(PQ_BINARY_DIR) + "/pqhost";
    // The copy in root gives the PQ_PLUGIN_PATH row a second pq_Tuner.so, so the output shows
    // which folder was chosen.
    std::filesystem::copy_file(std::string(PQ_PLUGIN_DIR) + "/pq_Tuner.so", root / "pq_Tuner.so");
    struct Case {
        std::string environment;
        std::string name;
        int status;
        std::string shows;
    };
    // The /nonexistent entry is passed over, and root's copy wins over the plug-in folder beside
    // pqhost. An unknown name exits 1, and its message lists "." first because no base folder is
    // given.
    const Case cases[] = {
        {"", "pq_Tuner", 0, "library: " + std::string(PQ_PLUGIN_DIR) + "/pq_Tuner.so"},
        {"", "pq_Tuner.so", 0, "library: " + std::string(PQ_PLUGIN_DIR) + "/pq_Tuner.so"},
        {"PQ_PLUGIN_PATH=/nonexistent:" + root.string(), "pq_Tuner", 0,
         "library: " + root.string() + "/pq_Tuner.so"},
        {"", "pq_Nowhere", 1, "pqhost: library 'pq_Nowhere' not found (looked for pq_Nowhere.so in ., "},
    };
    for (const Case& c : cases) {
        int status = -1;
        const std::string output =
            run("env -u PQ_PLUGIN_PATH " + c.environment + " " + pqhost + " info " + c.name, status);
        EXPECT_EQ(status, c.status) << c.name << ": " << output;
        EXPECT_THAT(output, ::testing::HasSubstr(c.shows)) << c.name;
        // A found library is also loaded, and info names its module.
        if (c.status == 0) {
            EXPECT_THAT(output, ::testing::HasSubstr("module \"pq Tuner\" subtype 0"));
        }
    }
}

} // namespace
