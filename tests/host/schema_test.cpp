// The patch schema that editors use: every example patch follows it, and it refuses what the
// host refuses for the same reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/json_schema.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// json::parse throws on a malformed file, so a broken example fails the test with an exception
// instead of yielding a complaint.
json readJson(const fs::path& file) {
    std::ifstream in(file);
    return json::parse(in);
}

struct PatchSchema : ::testing::Test {
    // Empty when `patch` follows docs/patch.schema.json, else the first complaint.
    static std::string complaint(const json& patch) {
        // The schema is built once, on the first call, and is shared by every test of the fixture;
        // C++ makes this static initialization run only once even across threads.
        static const pqtest::JsonSchema schema("patch.schema.json");
        return schema.complaint(patch);
    }
};

TEST_F(PatchSchema, EveryExamplePatchFollowsIt) {
    int examples = 0;
    // The search is recursive, so examples in subfolders of examples are checked too.
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(PQ_SOURCE_DIR) / "examples")) {
        if (entry.path().extension() != ".json") continue;
        ++examples;
        // The path is streamed after the check so a failure names the example that broke the
        // schema.
        EXPECT_EQ(complaint(readJson(entry.path())), "") << entry.path();
    }
    // Without this count, a folder holding no .json files would make the loop, and so the test,
    // pass with nothing checked.
    EXPECT_GT(examples, 0);
}

TEST_F(PatchSchema, RefusesWhatTheHostRefuses) {
    const json base =
        json::parse(R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "PQADSR3"}],
        "output": ["x.Signal Out"]})");
    // The base must pass first, so each complaint below comes from its fault's change alone.
    ASSERT_EQ(complaint(base), "");
    // Each fault is a JSON Patch applied to the base. The two-operation entries add "notes" first,
    // because voices need notes, which leaves the voice count or the empty module list as the only
    // fault.
    const char* faults[] = {
        R"([{"op": "add", "path": "/samplerate", "value": 96000}])",
        R"([{"op": "add", "path": "/sampleRate", "value": 44100.5}])",
        R"([{"op": "add", "path": "/modules/0/valeus", "value": {}}])",
        R"([{"op": "add", "path": "/faces", "value": [{"module": "x", "width": 8, "height": 8, "file": "../x.png"}]}])",
        R"([{"op": "add", "path": "/faces", "value": [{"module": "x", "width": 8, "height": 8, "file": "/x.png"}]}])",
        R"([{"op": "add", "path": "/events", "value": [{"pin": "x.Gate", "gate": {"start": 0, "high": 0}}]}])",
        R"([{"op": "remove", "path": "/length"}])",
        R"([{"op": "add", "path": "/modules/0/values", "value": {"Attack": {"wav": "a.wav", "samples": [0]}}}])",
        R"([{"op": "add", "path": "/notes", "value": {"pitch": "x.Attack"}}])",
        R"([{"op": "add", "path": "/notes", "value": {"gate": "x.Gate", "perOctave": "0.1"}}])",
        R"([{"op": "add", "path": "/voices", "value": {"count": 2, "modules": ["x"]}}])",
        R"([{"op": "add", "path": "/notes", "value": {"gate": "x.Gate"}},
            {"op": "add", "path": "/voices", "value": {"count": 65, "modules": ["x"]}}])",
        R"([{"op": "add", "path": "/notes", "value": {"gate": "x.Gate"}},
            {"op": "add", "path": "/voices", "value": {"count": 2, "modules": []}}])",
        R"([{"op": "add", "path": "/events", "value": [{"time": 0, "note": 128, "length": 1}]}])",
        R"([{"op": "add", "path": "/events", "value": [{"time": 0, "note": 60, "length": 0}]}])",
        R"([{"op": "add", "path": "/events", "value": [{"time": 0, "note": 60, "length": 1, "velocity": 0}]}])",
        R"([{"op": "add", "path": "/events", "value": [{"time": 0, "note": 60, "lenght": 1}]}])",
    };
    // json::patch returns a patched copy and leaves base as it is, so every fault starts from the
    // same valid patch.
    for (const char* fault : faults)
        EXPECT_NE(complaint(base.patch(json::parse(fault))), "") << fault;
}

} // namespace
