// `pqhost info`: what a user reads of each pin (range, default, unit, entries), what it says of
// a plug-in list entry, and the JSON report against its schema for every library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/json_schema.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

struct Output {
    int status = -1;
    std::string out; // standard output alone
};

// Runs pqhost from PQ_BINARY_DIR through the shell and reads its standard output to the end before
// pclose waits for it; the arguments are appended unchanged. Standard error is not captured, so it
// reaches the test's own error stream.
Output pqhost(const std::string& arguments) {
    Output run;
    const std::string command = std::string(PQ_BINARY_DIR) + "/pqhost " + arguments;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n = 0;
    // Reading 4096-byte chunks until fread returns 0 gathers output of any length.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int waited = ::pclose(pipe);
    // pclose gives a wait status. A process killed by a signal is not WIFEXITED, so a crash yields
    // -1 and fails any check for status 0.
    run.status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
    return run;
}

// For example, "pq_Tuner" becomes PQ_PLUGIN_DIR + "/pq_Tuner.so".
std::string library(const char* name) {
    return std::string(PQ_PLUGIN_DIR) + "/" + name + ".so";
}

// Each case pairs a library with one whole line of the text report. The two-space indent and the
// closing newline are part of it, so a line with more text after the expected end does not match.
TEST(Info, SaysEachPinsRangeDefaultUnitAndEntries) {
    const struct {
        const char* library;
        const char* line;
    } cases[] = {
        {"pq_ArrayLFO",
         "  pin 0 \"Mode\" int in, default 0, entries: \"Off\"=0, \"Free Run\"=1, \"One Shot\"=2, "
         "\"Step\"=3, \"Tempo Sync\"=4\n"},
        {"pq_ArrayLFO", "  pin 1 \"Rate\" audio in, range 0 to 10\n"},
        {"pq_ArrayOsc", "  pin 2 \"Pitch\" audio in, range 0 to 1, unit oct/10 (0.5 = 440 Hz)\n"},
        {"pq_ADSR3", "  pin 2 \"Attack\" audio in, default 0.075, range 0 to 1, unit log 1 ms..10 s\n"},
        {"pq_Tuner", "  pin 1 \"fineOffset\" float in, default 0, range -1 to 1, unit oct\n"},
        {"pq_Tuner", "  pin 2 \"pitchOut\" float out, unit oct\n"},
        {"pq_Modules",
         "  pin 14 \"Generate\" int in, default 0, entries: the items of pin \"Generator List\" (the "
         "module lists them; the value counts every item from 0)\n"},
        {"pq_waveEditor", "  pin 20 \"Line Colour\" text in, unit hex BBGGRR\n"},
        {"pq_BoolText", "  pin 3 \"Text Out\" text out\n"},
    };
    // pqhost is run again for every case, so a library named twice is loaded twice. Streaming the
    // library name into each check tells the failing case apart.
    for (const auto& c : cases) {
        const Output run = pqhost("info " + library(c.library));
        EXPECT_EQ(run.status, 0) << c.library;
        EXPECT_THAT(run.out, HasSubstr(c.line)) << c.library;
    }
}

// The envelope's plug-in list entry (a document of its own among the library's descriptions):
// the report says what that is for and which identifier creates the module.
TEST(Info, ExplainsThePluginListEntry) {
    for (const char* name : {"pq_ADSR3", "pq_Modules"}) {
        const Output run = pqhost("info " + library(name));
        EXPECT_EQ(run.status, 0) << name;
        // The description number is not fixed, so a regex matches any digits. The leading newline
        // makes the match start at the beginning of a line.
        EXPECT_THAT(run.out, ::testing::ContainsRegex("\ndescription [0-9]+: plug-in list entry")) << name;
        // Compares the full four-line block for the entry, including its line breaks and indents.
        EXPECT_THAT(
            run.out,
            HasSubstr(": plug-in list entry \"QM ADSR3c\" (name \"ADSR3\", category \"Waveform\", help page "
                      "\"EnveloperAdsr.htm\")\n"
                      "  A plug-in list is the form some hosts read to list a library's modules in their "
                      "menus.\n"
                      "  This entry lists module \"PQADSR3\" of subtype 0 again, with the same pins.\n"
                      "  \"QM ADSR3c\" names the entry in that list; it is no module identifier, and the "
                      "library\n  creates nothing under it (create \"PQADSR3\").\n"))
            << name;
    }
}

struct InfoSchema : ::testing::Test {
    // Empty when `report` follows docs/info.schema.json, else the first complaint.
    static std::string complaint(const json& report) {
        // As a function-local static, the schema is loaded once, on the first call, and serves
        // every test of the fixture.
        static const pqtest::JsonSchema schema("info.schema.json");
        return schema.complaint(report);
    }
};

// Returns the first module whose identifier matches, or nullptr when none does.
const json* findModule(const json& report, const std::string& identifier) {
    for (const json& module : report["modules"])
        if (module["identifier"] == identifier) return &module;
    return nullptr;
}

// Returns the first pin with that name, or nullptr when none has it.
const json* findPin(const json& module, const std::string& name) {
    for (const json& pin : module["pins"])
        if (pin["name"] == name) return &pin;
    return nullptr;
}

TEST_F(InfoSchema, EveryLibrarysReportFollowsIt) {
    std::map<std::string, json> reports;
    // Directory order is unspecified, so each report is stored under its file stem rather than by
    // position.
    for (const auto& entry : fs::directory_iterator(PQ_PLUGIN_DIR)) {
        if (entry.path().extension() != ".so") continue;
        const Output run = pqhost("info --json " + entry.path().string());
        // ASSERT stops at the first failing library, before json::parse sees output that may not
        // be JSON.
        ASSERT_EQ(run.status, 0) << entry.path();
        // json::parse throws on text after the document, so any extra printing on standard output
        // fails the test.
        const json report = json::parse(run.out); // one document and nothing else
        EXPECT_EQ(complaint(report), "") << entry.path();
        reports[entry.path().stem().string()] = report;
    }
    // Exactly ten libraries are expected in the plug-in folder.
    EXPECT_EQ(reports.size(), 10u);

    // A few facts as the text report gives them.
    const json& envelope = reports.at("pq_ADSR3");
    EXPECT_EQ(envelope["sdk"]["factory"], "IMpFactory");
    ASSERT_EQ(envelope["otherDescriptions"].size(), 1u);
    const json& listed = envelope["otherDescriptions"][0];
    EXPECT_EQ(listed["form"], "plugin-list");
    EXPECT_EQ(listed["entry"]["id"], "QM ADSR3c");
    EXPECT_EQ(listed["lists"], json::parse(R"({"identifier": "PQADSR3", "subtype": 0})"));
    const json* attack = findPin(envelope["modules"][0], "Attack");
    ASSERT_NE(attack, nullptr);
    // The pin is compared as a whole object, so an extra or missing key fails the test as surely
    // as a wrong value.
    EXPECT_EQ(*attack, json::parse(R"({"id": 2, "name": "Attack", "direction": "in", "datatype": "audio",
        "default": 0.075, "range": {"min": 0, "max": 1}, "unit": "log 1 ms..10 s"})"));

    const json& all = reports.at("pq_Modules");
    const json* lfo = findModule(all, "pellquin ArrayLFO");
    ASSERT_NE(lfo, nullptr);
    // The pin lookups here are not checked for nullptr. Index 1 is the second entry, "Free Run".
    EXPECT_EQ((*findPin(*lfo, "Mode"))["entries"][1], json::parse(R"({"text": "Free Run", "value": 1})"));
    const json* editor = findModule(all, "pq WaveEditor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ((*editor)["subtype"], 2);
    EXPECT_EQ((*findPin(*editor, "Modify"))["entriesPin"], "Modifier List");
    EXPECT_EQ((*findPin(*editor, "Copy"))["default"], false);
    // A pin with no default still carries the key, with a null value.
    EXPECT_EQ((*findPin(*editor, "Wave Names"))["default"], nullptr);
}

// The schema holds a reader to what the report promises.
TEST_F(InfoSchema, RefusesWhatTheReportNeverWrites) {
    const json pin =
        json::parse(R"({"id": 0, "name": "Mode", "direction": "in", "datatype": "int", "default": 0})");
    // A smallest report that passes the schema, with one module holding one pin.
    const json base = {
        {"library", "x.so"},
        {"sdk", {{"version", 1}, {"text", "t"}, {"factory", "IMpFactory"}}},
        {"modules",
         {{{"identifier", "m"}, {"subtype", 0}, {"class", "M"}, {"creatable", true}, {"pins", {pin}}}}},
        {"otherDescriptions", json::array()}};
    // The base must pass first, so that each complaint below comes from its patch alone.
    ASSERT_EQ(complaint(base), "");
    // Each fault is a JSON Patch applied to the base. The faults are: a pin given both entries and
    // entriesPin, a range without max, a pin without a default, a plug-in list description with
    // only description, form and text, and an empty modules list.
    const char* faults[] = {
        R"([{"op": "add", "path": "/modules/0/pins/0/entries", "value": [{"text": "Off", "value": 0}]},
            {"op": "add", "path": "/modules/0/pins/0/entriesPin", "value": "List"}])",
        R"([{"op": "add", "path": "/modules/0/pins/0/range", "value": {"min": 0}}])",
        R"([{"op": "remove", "path": "/modules/0/pins/0/default"}])",
        R"([{"op": "add", "path": "/otherDescriptions/0", "value": {"description": 2, "form": "plugin-list", "text": ""}}])",
        R"([{"op": "replace", "path": "/modules", "value": []}])",
    };
    // patch returns a changed copy, so the base stays intact for the next fault.
    for (const char* fault : faults)
        EXPECT_NE(complaint(base.patch(json::parse(fault))), "") << fault;
}

} // namespace
