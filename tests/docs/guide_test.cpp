// The user's guide (docs/modules.md) against what the built libraries say: every pin table
// against the module descriptions each library carries (read through the host's catalogue,
// as `pqhost info` reads them), each module's section naming the libraries that carry it, and
// the wave editor's menu tables against the menus each edition shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/catalogue.h"
#include "host/host_error.h"
#include "host/patch.h"
#include "host/patch_runner.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The ten libraries whose .so files under PQ_PLUGIN_DIR are read for the pin-table check. Each
// name is also matched in backticks against the section of every module that library carries.
const char* const kLibraries[] = {
    "pq_Modules",          "pq_ADSR3",        "pq_ArrayLFO",      "pq_ArrayOsc",  "pq_Tuner", "pq_BoolText",
    "pq_DoubleClickReset", "pq_FloatResetX2", "pq_TextRectangle", "pq_waveEditor"};

// Only spaces and tabs are stripped, from both ends. A blank string gives "", and "  a b\t" gives
// "a b".
std::string trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Drops every backtick, so a guide cell "`Gate`" compares equal to the described name "Gate".
std::string withoutBackticks(std::string text) {
    std::erase(text, '`');
    return text;
}

// Empty parts are kept, and at least one part is always returned. For example "|a|b|" split on "|"
// gives "", "a", "b", "". Text without the separator comes back whole.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// The cells of a table row "| a | b |", trimmed.
std::vector<std::string> cells(const std::string& row) {
    // "| a | b |" splits into "", " a ", " b ", "". Dropping the first and last parts leaves just
    // the cells.
    std::vector<std::string> out = split(row, "|");
    out.erase(out.begin()); // before the first bar
    out.pop_back();         // after the last
    for (std::string& cell : out)
        cell = trim(cell);
    return out;
}

// True only when strtod consumes the whole text. So "0.5" passes, while "0.5 Hz" and "" fail.
// `value` is written even when the result is false.
bool isNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

// A pin row: Id, Pin, Dir, Type, Range, Default, Unit, What it does.
struct GuideRow {
    std::vector<std::string> cells;
    // The 1-based line of the row in modules.md, quoted in messages about malformed rows.
    int lineNumber;
};

struct GuideModule {
    std::vector<GuideRow> rows;
    std::map<std::string, std::string> entries; // "Entries of `pin`: ..." lines, by pin
    std::string section;                        // the text of its "## " section
};

// What docs/modules.md says, parsed: pin tables by module identifier ("### Pins of `id`"),
// and the rows of every other "### " table by its heading.
struct Guide {
    // Pin tables are keyed by the identifier between backticks. The other tables are keyed by the
    // heading text after "### ".
    std::map<std::string, GuideModule> modules;
    std::map<std::string, std::vector<std::vector<std::string>>> tables;

    // Reads the file once, line by line. A "## " heading closes the current section, and its
    // collected text goes to every module whose pin table appeared in it. Any "#" line ends the
    // current table. Bar lines feed the open pin table or named table. "Entries of" lines attach
    // to the last pin table of the current section.
    explicit Guide(const fs::path& file) {
        std::ifstream in(file);
        std::string line, section, table, moduleId;
        std::vector<std::string> sectionModules;
        int number = 0, rowInTable = 0;
        // Copies the collected section text into each module declared in it, then starts an empty
        // section.
        auto endSection = [&] {
            for (const std::string& id : sectionModules)
                modules[id].section = section;
            sectionModules.clear();
            section.clear();
        };
        while (std::getline(in, line)) {
            ++number;
            if (line.rfind("## ", 0) == 0) endSection();
            // Appended after endSection, so a "## " heading becomes the first line of the section
            // it opens.
            section += line + "\n";
            if (line.rfind("#", 0) == 0) {
                table.clear();
                moduleId.clear();
                rowInTable = 0;
                static const std::string pinsOf = "### Pins of `";
                if (line.rfind(pinsOf, 0) == 0) {
                    // The identifier runs up to the last backtick on the line, so "### Pins of `pq
                    // Tuner`" gives "pq Tuner".
                    moduleId = line.substr(pinsOf.size(), line.rfind('`') - pinsOf.size());
                    sectionModules.push_back(moduleId);
                    // Creates the entry even if no rows follow, so an empty pin table still counts
                    // among the modules.
                    modules[moduleId];
                } else if (line.rfind("### ", 0) == 0) {
                    table = line.substr(4);
                }
                continue;
            }
            if (line.rfind("|", 0) == 0) {
                // rowInTable restarts at each heading. The first two bar lines are the column
                // names and the dashes.
                if (++rowInTable <= 2) continue; // the header and its rule
                // Rows under headings that are neither "Pins of" nor "### " (for example "####")
                // are dropped.
                if (!moduleId.empty())
                    modules[moduleId].rows.push_back({cells(line), number});
                else if (!table.empty())
                    tables[table].push_back(cells(line));
                continue;
            }
            static const std::string entriesOf = "Entries of `";
            // For "Entries of `mode`: a=0, b=1" this stores "a=0, b=1" under "mode". Such lines
            // before any pin table of the section are ignored.
            if (line.rfind(entriesOf, 0) == 0 && !sectionModules.empty()) {
                const size_t close = line.find("`:", entriesOf.size());
                if (close != std::string::npos)
                    modules[sectionModules.back()]
                        .entries[line.substr(entriesOf.size(), close - entriesOf.size())] =
                        trim(line.substr(close + 2));
            }
        }
        // Flushes the last section, which no following "## " heading closes.
        endSection();
    }
};

// Parsed on first use and shared by every test in this executable.
const Guide& guide() {
    static const Guide parsed(fs::path(PQ_SOURCE_DIR) / "docs" / "modules.md");
    return parsed;
}

// A cell that differs by library reads "value [library]; other [library]"; "—" says nothing.
std::string cellFor(const std::string& cell, const std::string& library) {
    std::string unlabelled;
    bool labelled = false;
    for (const std::string& alternative : split(cell, "; ")) {
        const size_t open = alternative.rfind(" [");
        if (open != std::string::npos && alternative.back() == ']') {
            labelled = true;
            if (alternative.substr(open + 2, alternative.size() - open - 3) == library)
                return withoutBackticks(trim(alternative.substr(0, open)));
        } else {
            unlabelled = alternative;
        }
    }
    if (labelled && unlabelled.empty()) return "<no value for " + library + ">";
    return withoutBackticks(trim(unlabelled));
}

// Shows an empty described value the way the guide writes nothing.
std::string said(const std::string& text) {
    return text.empty() ? "—" : text;
}

// A list of entries wins over a list held in another pin, which wins over a numeric range. For
// example, minimum 0 and maximum 10 give "0 to 10", printed with the stream's default formatting.
std::string rangeText(const pqhost::PinInfo& pin) {
    if (!pin.entries.empty()) return "list";
    if (!pin.entriesPin.empty()) return "list in " + pin.entriesPin;
    if (!pin.hasRange) return "—";
    std::ostringstream text;
    text << pin.minimum << " to " << pin.maximum;
    return text.str();
}

// Lists and pins without a range compare as text. Numeric ranges parse both ends, so "0.0 to 10"
// matches 0 and 10 exactly.
bool sameRange(const std::string& guideCell, const pqhost::PinInfo& pin) {
    const std::string expected = rangeText(pin);
    if (!pin.hasRange || !pin.entries.empty() || !pin.entriesPin.empty()) return guideCell == expected;
    const std::vector<std::string> ends = split(guideCell, " to ");
    double low = 0, high = 0;
    return ends.size() == 2 && isNumber(ends[0], low) && isNumber(ends[1], high) && low == pin.minimum &&
           high == pin.maximum;
}

// Two numbers compare by value, so "0" and "0.0" agree. Otherwise the text must match, with an
// empty default read as "—".
bool sameDefault(const std::string& guideCell, const std::string& described) {
    double a = 0, b = 0;
    if (isNumber(guideCell, a) && isNumber(described, b)) return a == b;
    return guideCell == said(described);
}

// For example {{"up",0},{"down",1}} gives "up=0, down=1", in the order pin.entries iterates.
std::string entriesText(const pqhost::PinInfo& pin) {
    std::string text;
    for (const auto& [name, value] : pin.entries)
        text += (text.empty() ? "" : ", ") + name + "=" + std::to_string(value);
    return text;
}

// Differences between the guide's table for `module` and what `library` describes, one line
// each ("" when they agree).
std::string disagreements(const pqhost::ModuleInfo& module, const std::string& library) {
    const std::string id = pqhost::toUtf8(module.id);
    const auto found = guide().modules.find(id);
    if (found == guide().modules.end()) return "no pin table for \"" + id + "\"\n";
    const GuideModule& written = found->second;
    std::string out;
    auto differ = [&](const std::string& pin, const std::string& what, const std::string& guideSays,
                      const std::string& librarySays) {
        out += "\"" + id + "\" pin \"" + pin + "\": " + what + ": the guide says \"" + guideSays + "\", " +
               library + " says \"" + librarySays + "\"\n";
    };
    // A later row with the same id replaces an earlier one. A fractional id such as 2.5 is
    // truncated to 2.
    std::map<int32_t, const GuideRow*> rows;
    for (const GuideRow& row : written.rows) {
        // Eight cells, one per column of the pin table.
        if (row.cells.size() != 8) {
            out += "line " + std::to_string(row.lineNumber) + ": a pin row of \"" + id + "\" needs 8 cells\n";
            continue;
        }
        double number = 0;
        if (!isNumber(row.cells[0], number)) {
            out += "line " + std::to_string(row.lineNumber) + ": no pin id\n";
            continue;
        }
        rows[int32_t(number)] = &row;
    }
    for (const pqhost::PinInfo& pin : module.pins) {
        const auto row = rows.find(pin.id);
        if (row == rows.end()) {
            out += "\"" + id + "\": pin " + std::to_string(pin.id) + " \"" + pin.name + "\" is missing\n";
            continue;
        }
        const std::vector<std::string>& c = row->second->cells;
        // Each column is resolved to this library's alternative before comparing.
        auto cell = [&](size_t i) { return cellFor(c[i], library); };
        if (cell(1) != pin.name) differ(pin.name, "name", cell(1), pin.name);
        // Any direction other than kDirectionIn counts as "out".
        const std::string direction = pin.direction == gmpi::kDirectionIn ? "in" : "out";
        if (cell(2) != direction) differ(pin.name, "direction", cell(2), direction);
        const std::string type = pqhost::datatypeName(pin.datatype, module.subtype);
        if (cell(3) != type) differ(pin.name, "type", cell(3), type);
        if (!sameRange(cell(4), pin)) differ(pin.name, "range", cell(4), rangeText(pin));
        if (!sameDefault(cell(5), pin.defaultValue))
            differ(pin.name, "default", cell(5), said(pin.defaultValue));
        if (cell(6) != said(pin.unit)) differ(pin.name, "unit", cell(6), said(pin.unit));
        const auto entries = written.entries.find(pin.name);
        const std::string guideEntries = entries == written.entries.end() ? "" : entries->second;
        // Compared even when neither side has entries: an absent line and an empty list agree.
        if (guideEntries != entriesText(pin))
            differ(pin.name, "entries", said(guideEntries), said(entriesText(pin)));
        // Matched rows are removed, so the loop below sees only rows with no described pin.
        rows.erase(row);
    }
    for (const auto& [pinId, row] : rows)
        out += "\"" + id + "\": the guide lists pin " + std::to_string(pinId) + " \"" +
               withoutBackticks(row->cells[1]) + "\", which " + library + " does not describe\n";
    for (const auto& [pin, text] : written.entries)
        if (module.findPin(pin) == nullptr)
            out += "\"" + id + "\": entries of \"" + pin + "\", a pin " + library + " does not describe\n";
    // The library must appear in backticks somewhere in the module's "## " section.
    if (written.section.find("`" + library + "`") == std::string::npos)
        out += "\"" + id + "\": its section does not name the library `" + library + "` that carries it\n";
    return out;
}

// Counts distinct "### Pins of" headings, not libraries.
TEST(Guide, HasAPinTableForEachOfTheElevenModules) {
    EXPECT_EQ(guide().modules.size(), 11u);
    for (const auto& [id, module] : guide().modules)
        EXPECT_FALSE(module.rows.empty()) << id;
}

// Every pin of every module of every library, as its description says it: id, name,
// direction, type, range, default, unit and a list's entries.
TEST(Guide, PinTablesAgreeWithTheLibrariesDescriptions) {
    // A library whose catalogue holds no modules stops the whole test at the ASSERT.
    for (const char* library : kLibraries) {
        const fs::path file = fs::path(PQ_PLUGIN_DIR) / (std::string(library) + ".so");
        const pqhost::LibraryCatalogue catalogue = pqhost::readCatalogue(file.string());
        ASSERT_FALSE(catalogue.modules.empty()) << library;
        for (const pqhost::ModuleInfo& module : catalogue.modules)
            EXPECT_EQ(disagreements(module, library), "") << library;
    }
}

// The agreement check itself: a guide that says something else is caught.
TEST(Guide, ADisagreementIsNamed) {
    // Expects pq_Tuner to carry one module with pins semitoneSelect, fineOffset and pitchOut at
    // indexes 0 to 2. Each case starts from a fresh copy, so exactly one field differs.
    pqhost::LibraryCatalogue catalogue =
        pqhost::readCatalogue((fs::path(PQ_PLUGIN_DIR) / "pq_Tuner.so").string());
    ASSERT_EQ(catalogue.modules.size(), 1u);
    pqhost::ModuleInfo tuner = catalogue.modules[0];
    ASSERT_EQ(disagreements(tuner, "pq_Tuner"), "");

    pqhost::ModuleInfo changed = tuner;
    changed.pins[1].defaultValue = "0.5";
    EXPECT_THAT(
        disagreements(changed, "pq_Tuner"),
        ::testing::HasSubstr("pin \"fineOffset\": default: the guide says \"0\", pq_Tuner says \"0.5\""));
    changed = tuner;
    changed.pins[2].direction = gmpi::kDirectionIn;
    EXPECT_THAT(disagreements(changed, "pq_Tuner"), ::testing::HasSubstr("\"pitchOut\": direction"));
    changed = tuner;
    changed.pins[1].unit = "cents";
    EXPECT_THAT(disagreements(changed, "pq_Tuner"), ::testing::HasSubstr("\"fineOffset\": unit"));
    changed = tuner;
    changed.pins[1].hasRange = true;
    changed.pins[1].minimum = -3;
    changed.pins[1].maximum = 3;
    EXPECT_THAT(disagreements(changed, "pq_Tuner"), ::testing::HasSubstr("\"fineOffset\": range"));
    changed = tuner;
    // Gives entries to a pin the guide writes no Entries line for.
    changed.pins[0].entries = {{"up", 0}, {"down", 1}};
    EXPECT_THAT(disagreements(changed, "pq_Tuner"), ::testing::HasSubstr("\"semitoneSelect\": entries"));
    changed = tuner;
    pqhost::PinInfo extra = tuner.pins[1];
    // Id 3 has no row in the guide, so the pin is reported missing.
    extra.id = 3;
    extra.name = "extra";
    changed.pins.push_back(extra);
    EXPECT_THAT(disagreements(changed, "pq_Tuner"), ::testing::HasSubstr("pin 3 \"extra\" is missing"));
    changed = tuner;
    // Dropping the last pin, pitchOut (id 2), leaves its guide row unmatched.
    changed.pins.pop_back();
    EXPECT_THAT(disagreements(changed, "pq_Tuner"), ::testing::HasSubstr("lists pin 2 \"pitchOut\""));
    // A library name that appears nowhere in the section.
    EXPECT_THAT(disagreements(tuner, "pq_Elsewhere"), ::testing::HasSubstr("does not name the library"));
}

struct EditorMenus : pqtest::TempFolderTest {
    EditorMenus() : TempFolderTest("pq_guide_menus") {}
    // The items of the list pin `listPin` that the editor of `library` shows after it starts.
    std::vector<std::string> shown(const std::string& library, int subtype, int32_t listPin) {
        // A patch with the wave editor of the chosen library and subtype, plus an ArrayOsc from
        // pq_Modules whose output is the patch output.
        const std::string text = R"({"length": 0.01, "modules": [{"name": "ed", "library": ")" + library +
                                 R"(", "id": "pq WaveEditor", "subtype": )" + std::to_string(subtype) +
                                 R"(, "values": {"Wave Length": 8}}, {"name": "osc", "library": "pq_Modules",
            "id": "pellquin ArrayOsc"}], "output": ["osc.Signal Out"]})";
        const pqhost::Patch patch = pqhost::loadPatch(write("menus.json", text), PQ_PLUGIN_DIR);
        pqhost::PatchRunner runner(patch);
        runner.run();
        // The list arrives as UTF-16 bytes. A missing value gives an empty string, which splits
        // into one empty item rather than none.
        const std::vector<uint8_t>* bytes = runner.guiModule("ed")->pinValue(listPin);
        // Two bytes per code unit; an odd trailing byte is dropped.
        std::u16string list(bytes == nullptr ? 0 : bytes->size() / 2, u'\0');
        if (!list.empty()) std::memcpy(list.data(), bytes->data(), list.size() * 2);
        std::vector<std::string> items;
        for (const std::string& item : split(pqhost::toUtf8(list), ","))
            items.push_back(trim(item));
        return items;
    }
    // Item names from the table's second column, in row order. A heading not found gives an empty
    // list, which never equals a shown list, since that always has at least one item.
    static std::vector<std::string> written(const std::string& heading) {
        std::vector<std::string> items;
        const auto table = guide().tables.find(heading);
        if (table == guide().tables.end()) return items;
        for (const std::vector<std::string>& row : table->second) {
            EXPECT_EQ(row.size(), 3u) << heading;
            // The first cell must read exactly "0", "1", ... in row order.
            EXPECT_EQ(row[0], std::to_string(items.size())) << heading << ": rows are numbered from 0";
            items.push_back(row.size() > 1 ? row[1] : "");
        }
        return items;
    }
};

// The generator and modifier tables list every entry of both editions' menus, in order, with
// the index that chooses it.
TEST_F(EditorMenus, TablesListEveryEntryOfBothEditions) {
    // Subtype 2 with pq_Modules and subtype 1 with pq_waveEditor. Pin 15 holds the generators list
    // and pin 17 the modifiers list.
    EXPECT_EQ(written("Generators of the newest edition (`pq_Modules`)"), shown("pq_Modules", 2, 15));
    EXPECT_EQ(written("Modifiers of the newest edition (`pq_Modules`)"), shown("pq_Modules", 2, 17));
    EXPECT_EQ(written("Generators of the earlier edition (`pq_waveEditor`)"), shown("pq_waveEditor", 1, 15));
    EXPECT_EQ(written("Modifiers of the earlier edition (`pq_waveEditor`)"), shown("pq_waveEditor", 1, 17));
}

} // namespace
