// What each deliverable's file says about its modules, read without loading it, against what
// the modules register when they are made: ids, datatypes and directions of the pins they
// attach, names from their pin tables. Run once per edition, for the libraries of that
// edition. Also: the descriptions hosts rely on, and what the host makes of bad ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

#include "host/catalogue.h"
#include "host/module_creation.h"
#include "host/host_error.h"
#include "host/plugin_library.h"
#include "modules/envelope/envelope3.h"
#include "modules/guiutil/bool_text.h"
#include "modules/guiutil/click_rectangle.h"
#include "modules/guiutil/double_click_reset.h"
#include "modules/guiutil/float_reset_x2.h"
#include "modules/guiutil/preset_increment_fixer.h"
#include "modules/guiutil/text_rectangle.h"
#include "modules/tuner/pq_tuner.h"
#include "modules/wavetable/array_lfo.h"
#include "modules/wavetable/array_osc.h"
#include "modules/waveeditor/wave_editor.h"
#include "runtime/boundary/edition.h"
#include "tests/support/command_output.h"

namespace {

// One pin as a module attaches it when constructed. The defaulted equality compares datatype and
// direction together, so a single expectation can check a described pin against a registered one.
struct RegisteredPin {
    int32_t datatype;
    int32_t direction; // -1 for GUI pins, which do not know theirs
    bool operator==(const RegisteredPin&) const = default;
};

// What one construction of a module yields: the pins it attached, and the static pin table of its
// class that the catalogue text is built from.
struct Registered {
    // Keyed by pin id, so a pin attached twice under one id appears once, and lookups by the
    // described id are direct.
    std::map<int32_t, RegisteredPin> pins;
    // Points into the class's static kPins, so it stays valid after the module made in
    // registered() is destroyed.
    std::span<const pq::PinDescription> table;
};

// Makes the module as its constructor runs in this edition and collects what it attached.
template <class Module> Registered registered() {
    // Only the default constructor runs; whatever it attaches is what this test calls registered.
    auto module = std::make_unique<Module>();
    // The table is read from the class, not the instance, so it does not depend on the
    // constructor.
    Registered r{{}, Module::kPins};
    // Chosen at compile time. Classes derived from MpBase report each pin's direction. All others
    // are read through GuiPinOwner, and their direction is stored as -1.
    if constexpr (std::is_base_of_v<MpBase, Module>) {
        for (const auto& [id, pin] : module->pins())
            r.pins[id] = {pin->getDatatype(), pin->getDirection()};
    } else {
        // The static_cast only compiles for classes that derive from GuiPinOwner, so every
        // non-MpBase entry of kModules must be one.
        for (const auto& [id, pin] : static_cast<GuiPinOwner&>(*module).pins)
            r.pins[id] = {pin->getDatatype(), -1};
    }
    // Only ids, datatypes and directions are copied out before the module is destroyed here.
    return r;
}

// Maps the class name the catalogue reports to a maker. A described class missing here stops the
// first test at its lookup. The two entries under the edition guard exist only when
// PQ_EDITION_EARLIER is zero, in step with the later test's count of one case fewer in the earlier
// edition.
const std::map<std::string, std::function<Registered()>> kModules = {
    {"Envelope3", registered<Envelope3>},
    {"ArrayLFO", registered<ArrayLFO>},
    {"ArrayOsc", registered<ArrayOsc>},
    {"pqTuner", registered<pqTuner>},
    {"BoolText", registered<BoolText>},
    {"DoubleClickReset", registered<DoubleClickReset>},
    {"pq_FloatResetX2", registered<pq_FloatResetX2>},
    {"pq_TextRectangle", registered<pq_TextRectangle>},
    {"waveEditor", registered<waveEditor>},
#if !PQ_EDITION_EARLIER
    {"pq_ClickRectangleGui", registered<pq_ClickRectangleGui>},
    {"Pq_presetincrementfixerGui", registered<Pq_presetincrementfixerGui>},
#endif
};

// Collects the deliverables in PQ_PLUGIN_DIR that belong to the edition this test is built for, by
// opening each one.
std::vector<std::string> librariesOfThisEdition() {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(PQ_PLUGIN_DIR)) {
        // Anything that is not a shared object is skipped, whatever else lies in the directory.
        if (entry.path().extension() != ".so") continue;
        pqhost::PluginLibrary library(entry.path().string());
        // A library without factory2 counts as the earlier edition. The path is kept when that
        // agrees with pq::kEarlierEdition, so an earlier build keeps only libraries without it and
        // a newer build only those with it.
        if ((library.factory2() == nullptr) == pq::kEarlierEdition) paths.push_back(entry.path().string());
    }
    // The directory order is unspecified, so the paths come back in no particular order.
    return paths;
}

TEST(LibraryDescriptions, MatchWhatTheModulesRegister) {
    const auto libraries = librariesOfThisEdition();
    // Not an assertion: with no libraries the loop below does nothing, and this expectation alone
    // fails the test.
    EXPECT_FALSE(libraries.empty());
    for (const std::string& path : libraries) {
        // Every failure below carries the library path, then the class and pin name from the inner
        // traces.
        SCOPED_TRACE(path);
        // The catalogue is taken from the file's description text, independent of loading the
        // library at the next line.
        const pqhost::LibraryCatalogue catalogue = pqhost::readCatalogue(path);
        // An assertion in the test body ends the whole test, so later libraries go unchecked once
        // one has no modules.
        ASSERT_FALSE(catalogue.modules.empty());
        pqhost::PluginLibrary library(path);
        // Equal counts mean every described module can actually be created from the loaded
        // library.
        EXPECT_EQ(pqhost::creatableModules(library, catalogue).size(), catalogue.modules.size());
        for (const pqhost::ModuleInfo& module : catalogue.modules) {
            SCOPED_TRACE(module.className);
            const auto maker = kModules.find(module.className);
            ASSERT_NE(maker, kModules.end());
            // Each described module is constructed afresh here, in this test process.
            const Registered r = maker->second();
            // Described pins, registered pins and table rows must agree in number before the loop
            // indexes r.table[i].
            ASSERT_EQ(module.pins.size(), r.pins.size());
            // Comparing by position means the catalogue must list pins in the table's order, not
            // merely the same set.
            ASSERT_EQ(module.pins.size(), r.table.size());
            for (size_t i = 0; i < module.pins.size(); ++i) {
                const pqhost::PinInfo& described = module.pins[i];
                SCOPED_TRACE(described.name);
                // Registered pins are matched by id rather than by place, since the map orders
                // them by id.
                const auto pin = r.pins.find(described.id);
                ASSERT_NE(pin, r.pins.end());
                // Any subtype other than audio is treated as GUI. Its described direction is
                // replaced by -1 to match what registered() stores, so this split must agree with
                // the MpBase test there.
                const bool guiPin = module.subtype != gmpi::kSubtypeAudio;
                EXPECT_EQ((RegisteredPin{described.datatype, guiPin ? -1 : described.direction}),
                          pin->second);
                EXPECT_EQ(described.name, r.table[i].name);
                EXPECT_EQ(described.id, r.table[i].id);
                EXPECT_EQ(described.direction, r.table[i].direction);
                EXPECT_EQ(described.defaultValue, r.table[i].defaultValue);
                const pq::PinValues& values = r.table[i].values;
                // The table has a range exactly when its minimum text is non-empty. The maximum
                // text is only parsed when there is one.
                EXPECT_EQ(described.hasRange, !values.minimum.empty());
                if (described.hasRange) {
                    // Both sides are parsed from the same decimal text, so an exact comparison of
                    // doubles holds. For example, "1.25" gives the same double on each side.
                    EXPECT_EQ(described.minimum, std::stod(std::string(values.minimum)));
                    EXPECT_EQ(described.maximum, std::stod(std::string(values.maximum)));
                }
                EXPECT_EQ(described.unit, values.unit);
                // Rebuilds the parsed entries as the table spells them. For example,
                // {"Off",0},{"On",1} becomes "Off=0,On=1". A table written with spaces or numbers
                // such as "01" would therefore not match.
                std::string entries;
                for (const auto& [text, value] : described.entries) {
                    if (!entries.empty()) entries += ',';
                    entries += text;
                    entries += '=';
                    entries += std::to_string(value);
                }
                EXPECT_EQ(entries, values.entries);
                EXPECT_EQ(described.entriesPin, values.entriesPin);
            }
        }
    }
}

// What a player needs to make a control of a pin, as the libraries of this edition carry it.
TEST(LibraryDescriptions, SayTheRangeUnitAndEntriesOfTheirPins) {
    using Entry = std::pair<std::string, int32_t>;
    // One expectation about a pin: its range printed as "min..max", unit, number of fixed entries,
    // some entries checked by position, and its list pin.
    struct Case {
        std::string module, pin; // class and pin name
        std::string range;       // "min..max", or "" for none
        std::string unit;
        size_t entries;                             // how many fixed entries
        std::vector<std::pair<size_t, Entry>> some; // a few of them, by place
        std::string entriesPin;
    };
    // Some cases differ between editions, and one class exists only in the newer one.
    const bool earlier = pq::kEarlierEdition;
    const Case cases[] = {
        {"Envelope3", "Attack", "0..1", "log 1 ms..10 s", 0, {}, ""},
        {"Envelope3", "Release Curve", "-5..5", "", 0, {}, ""},
        {"Envelope3", "Signal Out", "", "", 0, {}, ""},
        {"ArrayLFO", "Mode", "", "", 5, {{0, {"Off", 0}}, {4, {"Tempo Sync", 4}}}, ""},
        {"ArrayLFO", "Rate", "0..10", "", 0, {}, ""},
        {"ArrayOsc", "Pitch", "0..1", "oct/10 (0.5 = 440 Hz)", 0, {}, ""},
        {"ArrayOsc", "Spread B", "0..0.1", "oct/10", 0, {}, ""},
        {"ArrayOsc", "Voices A", "", "", 7, {{0, {"1 voice", 0}}, {6, {"7 voices", 6}}}, ""},
        {"ArrayOsc", "Warp Mode", "", "", 2, {{1, {"On", 1}}}, ""},
        {"pqTuner",
         "semitoneSelect",
         "",
         "",
         49,
         {{0, {"+24 st", 0}}, {24, {"0 st", 24}}, {48, {"-24 st", 48}}},
         ""},
        {"pqTuner", "fineOffset", "-1..1", "oct", 0, {}, ""},
        {"waveEditor", "Wave Select", "", "", 4, {{3, {"Wave4", 3}}}, ""},
        {"waveEditor", "Generate", "", "", 0, {}, "Generator List"},
        {"waveEditor", "Modify", "", "", 0, {}, "Modifier List"},
        {"waveEditor", "A", earlier ? "" : "0..1", "", 0, {}, ""},
        {"waveEditor", "Line Colour", "", earlier ? "hex BBGGRR" : "hex RRGGBB", 0, {}, ""},
        {"DoubleClickReset", "Double-Click Time", "0..2000", "ms", 0, {}, ""},
        {"pq_TextRectangle", "Gradient Colour", "", "hex AARRGGBB", 0, {}, ""},
        {"pq_ClickRectangleGui", "Corner Radius", "", "px", 0, {}, ""},
    };
    // Names "module.pin" of cases that met at least one library. Being a set, a class present in
    // several libraries counts once.
    std::set<std::string> seen;
    for (const std::string& path : librariesOfThisEdition()) {
        const pqhost::LibraryCatalogue catalogue = pqhost::readCatalogue(path);
        // A case is checked against every library carrying its class, not just the first one
        // found.
        for (const Case& c : cases) {
            for (const pqhost::ModuleInfo& module : catalogue.modules) {
                if (module.className != c.module) continue;
                SCOPED_TRACE(path + ": " + c.module + "." + c.pin);
                seen.insert(c.module + "." + c.pin);
                // Pins are found by name. A missing pin ends the test.
                const pqhost::PinInfo* pin = module.findPin(c.pin);
                ASSERT_NE(pin, nullptr);
                std::ostringstream range;
                // Default stream formatting prints the shortest form. For example, 0 and 10 give
                // "0..10", and 0 and 0.1 give "0..0.1". A pin without a range leaves the text
                // empty, matching "".
                if (pin->hasRange) range << pin->minimum << ".." << pin->maximum;
                EXPECT_EQ(range.str(), c.range);
                EXPECT_EQ(pin->unit, c.unit);
                // Asserted before indexing, so every place in c.some is within the parsed entries.
                ASSERT_EQ(pin->entries.size(), c.entries);
                for (const auto& [place, entry] : c.some)
                    EXPECT_EQ(pin->entries[place], entry);
                EXPECT_EQ(pin->entriesPin, c.entriesPin);
            }
        }
    }
    // Every case met a library of this edition (the click rectangle only the newest).
    EXPECT_EQ(seen.size(), std::size(cases) - (earlier ? 1 : 0));
}

// A table's checks, made when a library is built: a range holds its default and stands on a
// pin that takes numbers; fixed entries list the default; an entries pin is a text pin.
constexpr pq::PinDescription kGood[] = {
    pq::PinDescription{0, "Level", gmpi::kGuiPinFloat, gmpi::kDirectionIn, "0.5"}.range("-0.5", "1.25"),
    pq::PinDescription{1, "Mode", gmpi::kGuiPinInt, gmpi::kDirectionIn, "2"}.entries("A=0,B=2"),
    pq::PinDescription{2, "Pick", gmpi::kGuiPinInt, gmpi::kDirectionIn}.entriesFrom("List"),
    pq::PinDescription{3, "List", gmpi::kGuiPinText, gmpi::kDirectionOut}.unit("items"),
};
// valuesAreWellFormed is evaluated at compile time, so a table that breaks these rules stops the
// build. Here every rule is met: 0.5 lies in -0.5..1.25, default 2 is listed as B=2, and Pick
// takes its entries from the text pin List.
static_assert(pq::valuesAreWellFormed({"g", gmpi::kSubtypeGuiGraphics, "G", kGood}));
// Default 2 lies outside the range 0..1.
constexpr pq::PinDescription kDefaultOutside[] = {
    pq::PinDescription{0, "Level", gmpi::kGuiPinFloat, gmpi::kDirectionIn, "2"}.range("0", "1")};
static_assert(!pq::valuesAreWellFormed({"g", gmpi::kSubtypeGuiGraphics, "G", kDefaultOutside}));
// A range on a text pin, which takes no numbers.
constexpr pq::PinDescription kRangeOnText[] = {
    pq::PinDescription{0, "Name", gmpi::kGuiPinText, gmpi::kDirectionIn}.range("0", "1")};
static_assert(!pq::valuesAreWellFormed({"g", gmpi::kSubtypeGuiGraphics, "G", kRangeOnText}));
// The audio datatype takes numbers, so the only fault is a minimum of 1 above a maximum of 0.
constexpr pq::PinDescription kRangeUpsideDown[] = {
    pq::PinDescription{0, "Level", gmpi::kDatatypeAudio, gmpi::kDirectionIn}.range("1", "0")};
static_assert(!pq::valuesAreWellFormed({"a", gmpi::kSubtypeAudio, "A", kRangeUpsideDown}));
// The maximum "1." is refused as a number by this check.
constexpr pq::PinDescription kRangeNoNumber[] = {
    pq::PinDescription{0, "Level", gmpi::kDatatypeAudio, gmpi::kDirectionIn}.range("0", "1.")};
static_assert(!pq::valuesAreWellFormed({"a", gmpi::kSubtypeAudio, "A", kRangeNoNumber}));
// Default 3 is not among the listed values 0 and 1.
constexpr pq::PinDescription kDefaultUnlisted[] = {
    pq::PinDescription{0, "Mode", gmpi::kDatatypeInt, gmpi::kDirectionIn, "3"}.entries("Off=0,On=1")};
static_assert(!pq::valuesAreWellFormed({"a", gmpi::kSubtypeAudio, "A", kDefaultUnlisted}));
// "On" has no "=value" part.
constexpr pq::PinDescription kEntryWithoutValue[] = {
    pq::PinDescription{0, "Mode", gmpi::kDatatypeInt, gmpi::kDirectionIn}.entries("Off=0,On")};
static_assert(!pq::valuesAreWellFormed({"a", gmpi::kSubtypeAudio, "A", kEntryWithoutValue}));
// The entries source names an int pin, not a text pin.
constexpr pq::PinDescription kListNotText[] = {
    pq::PinDescription{0, "Pick", gmpi::kGuiPinInt, gmpi::kDirectionIn}.entriesFrom("Other"),
    pq::PinDescription{1, "Other", gmpi::kGuiPinInt, gmpi::kDirectionIn}};
static_assert(!pq::valuesAreWellFormed({"g", gmpi::kSubtypeGuiGraphics, "G", kListNotText}));

// Texts of any kind survive the way into the file and back.
constexpr pq::PinDescription kMarkup[] = {
    pq::PinDescription{0, "Amount", gmpi::kGuiPinFloat, gmpi::kDirectionIn, "0"}
        .range("0", "100")
        .unit("\"%\" <of> A & B"),
    pq::PinDescription{1, "Mode", gmpi::kGuiPinInt, gmpi::kDirectionIn}.entries("a<b=1,\"q\"=-2,x & y=7"),
};
// The unit and entry texts carry quotes, angle brackets and ampersands, which the XML has to
// escape and the parser has to restore.
constexpr pq::ModuleDescription kMarkupModule{"m", gmpi::kSubtypeGuiGraphics, "M", kMarkup};

TEST(LibraryDescriptions, ValuesTravelThroughTheXmlUnchanged) {
    // The description is produced as a constant byte array from the module description at compile
    // time.
    constexpr auto bytes = pq::descriptionText<kMarkupModule>();
    // The std::string stops at the first NUL, so the array must end with one.
    const std::string document(bytes.data()); // up to its NUL
    // parseCatalogue takes the description documents plus the library name it uses in its
    // messages.
    const auto catalogue = pqhost::parseCatalogue({document}, "lib.so");
    ASSERT_EQ(catalogue.modules.size(), 1u);
    const pqhost::PinInfo& amount = catalogue.modules[0].pins[0];
    EXPECT_TRUE(amount.hasRange);
    EXPECT_EQ(amount.maximum, 100.0);
    EXPECT_EQ(amount.unit, "\"%\" <of> A & B");
    using Entries = std::vector<std::pair<std::string, int32_t>>;
    // Entry texts come back unescaped, and negative values survive, as in "\"q\"" mapped to -2.
    EXPECT_EQ(catalogue.modules[0].pins[1].entries, (Entries{{"a<b", 1}, {"\"q\"", -2}, {"x & y", 7}}));
}

// A copy of a deliverable with its description section replaced (or removed: empty text).
std::string libraryWithDescription(const std::string& text) {
    // The directory is named after the process id so concurrent runs of the test binary do not
    // share it. Every call writes the same output path, replacing the previous copy.
    const std::string dir = ::testing::TempDir() + "/pq_descriptions." + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string out = dir + "/pq_Tuner.so";
    std::string command;
    // An empty text stands for a library whose description section is removed rather than emptied.
    if (text.empty()) {
        // PQ_PLUGIN_DIR is joined by literal concatenation, so it must expand to a string literal.
        command = "objcopy --remove-section=pq_plugin_xml " PQ_PLUGIN_DIR "/pq_Tuner.so " + out;
    } else {
        const std::string section = dir + "/section.xml";
        FILE* f = std::fopen(section.c_str(), "wb");
        // One byte past size() is written: the terminating NUL of std::string, so the section ends
        // as a compiled description does.
        std::fwrite(text.data(), 1, text.size() + 1, f); // with its NUL
        std::fclose(f);
        command =
            "objcopy --update-section pq_plugin_xml=" + section + " " PQ_PLUGIN_DIR "/pq_Tuner.so " + out;
    }
    // A failing objcopy is reported, but the path is still returned and the caller goes on with
    // it.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
}

// Runs the command and gives its output, with the exit status placed in status.
std::string run(const std::string& command, int& status) {
    return pqtest::commandOutput(command, status);
}

TEST(LibraryDescriptions, ALibraryWithoutThemIsSaidToCarryNone) {
    // One case has no section at all. The other has a section holding only a document that is not
    // a <Module>, which is counted but names no module.
    const struct {
        std::string section, said;
    } cases[] = {
        {"", "carries no module descriptions: "},
        {"<PluginList/>", "carries no module descriptions (only 1 in other forms, which name no modules): "},
    };
    for (const auto& c : cases) {
        const std::string library = libraryWithDescription(c.section);
        // Reading such a library yields an empty catalogue instead of an exception. Only the
        // command line turns this into an error.
        EXPECT_TRUE(pqhost::readCatalogue(library).modules.empty());
        // Both subcommands must exit with status 1 and say why.
        for (const char* command : {"info", "validate"}) {
            int status = 0;
            const std::string output =
                run(std::string(PQ_BINARY_DIR) + "/pqhost " + command + " " + library, status);
            EXPECT_EQ(status, 1) << output;
            EXPECT_THAT(output, ::testing::HasSubstr(c.said)) << output;
        }
    }
}

// Descriptions come from a file anybody may have written: every fault is one clear error.
TEST(LibraryDescriptions, MalformedOnesAreRefusedWithTheirFault) {
    const auto module = [](const std::string& pins,
                           const std::string& head = R"(identifier="x" subtype="0")") {
        return "<Module " + head + ">" + pins + "</Module>";
    };
    // Each document is paired with a part of the message it must be refused with. Matching is by
    // substring, so some cases give only the tail of the message.
    const struct {
        std::string document;
        std::string fault;
    } cases[] = {
        {"<Module identifier=\"x\" subtype=\"0\">", "not well-formed XML"},
        {module("", R"(subtype="0")"), "<Module> without identifier"},
        {module("", R"(identifier="" subtype="0")"), "an empty identifier"},
        {module("", R"(identifier="x" subtype="3")"), "subtype must be 0, 1 or 2"},
        {module("", R"(identifier="x" subtype="0x1")"), "subtype must be 0, 1 or 2"},
        {module(R"(<Pin id="1.5" name="a" datatype="int" direction="in"/>)"),
         "pin id \"1.5\" is no whole number"},
        {module(R"(<Pin id="99999999999" name="a" datatype="int" direction="in"/>)"), "is no whole number"},
        {module(R"(<Pin id="0" name="" datatype="int" direction="in"/>)"), "empty name"},
        {module(R"(<Pin id="0" name="a" datatype="text" direction="in"/>)"),
         "datatype \"text\" is not one of"},
        {module(R"(<Pin id="0" name="a" datatype="int" direction="up"/>)"), "direction must be in or out"},
        {module(R"(<Pin id="0" name="a" datatype="audio" direction="in" default="loud"/>)"),
         "default \"loud\" is no finite number"},
        {module(R"(<Pin id="0" name="a" datatype="float" direction="in" default="nan"/>)"),
         "no finite number"},
        {module(
             R"(<Pin id="0" name="a" datatype="int" direction="in"/><Pin id="0" name="b" datatype="int" direction="in"/>)"),
         "pin id 0 described twice"},
        // What a module says of a pin's values.
        {module(R"(<Pin id="0" name="a" datatype="float" direction="in" min="0"/>)"),
         "pin \"a\": a range needs both min and max"},
        {module(R"(<Pin id="0" name="a" datatype="float" direction="in" min="0" max="inf"/>)"),
         "pin \"a\": max \"inf\" is no finite number"},
        {module(R"(<Pin id="0" name="a" datatype="float" direction="in" min="low" max="1"/>)"),
         "pin \"a\": min \"low\" is no finite number"},
        {module(R"(<Pin id="0" name="a" datatype="float" direction="in" min="1" max="1"/>)"),
         "pin \"a\": min 1 is not below max 1"},
        {module(R"(<Pin id="0" name="a" datatype="blob" direction="in" min="0" max="1"/>)"),
         "pin \"a\": a range on a pin that takes no numbers"},
        {module(R"(<Pin id="0" name="a" datatype="int" direction="in" entries="Off=0,On"/>)"),
         "pin \"a\": entry \"On\" is no text=whole number"},
        {module(R"(<Pin id="0" name="a" datatype="int" direction="in" entries="=0"/>)"),
         "pin \"a\": entry \"=0\" is no text=whole number"},
        {module(R"(<Pin id="0" name="a" datatype="int" direction="in" entries="Off=0.5"/>)"),
         "pin \"a\": entry \"Off=0.5\" is no text=whole number"},
        {module(R"(<Pin id="0" name="a" datatype="int" direction="in" entries="Off=0,"/>)"),
         "pin \"a\": entry \"\" is no text=whole number"},
        {module(R"(<Pin id="0" name="a" datatype="int" direction="in" entries=""/>)"), "entry \"\" is no"},
        {module(R"(<Pin id="0" name="a" datatype="int" direction="in" entries="On=1,On=2"/>)"),
         "pin \"a\": entry \"On\" listed twice"},
        {module(R"(<Pin id="0" name="a" datatype="int" direction="in" entries="On=1" entriesPin="b"/>)"),
         "pin \"a\": both entries and entriesPin"},
        {module(R"(<Pin id="0" name="a" datatype="int" direction="in" entriesPin="b"/>)",
                R"(identifier="x" subtype="2")"),
         "pin \"a\": entriesPin \"b\" names no text pin of the module"},
        {module(
             R"(<Pin id="0" name="a" datatype="int" direction="in" entriesPin="b"/><Pin id="1" name="b" datatype="float" direction="out"/>)",
             R"(identifier="x" subtype="2")"),
         "entriesPin \"b\" names no text pin"},
        {module(R"(<Pin id="0" name="a" datatype="bool" direction="in" entries="Off=0" />)",
                R"(identifier="x" subtype="1")"),
         "pin \"a\": entries on a pin that takes no numbers"},
        {module(
             R"(<Pin id="0" name="a" datatype="int" direction="in"/><Pin id="1" name="a" datatype="int" direction="in"/>)"),
         "pin name \"a\" described twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        // A document that parses fails the case. An exception of any type other than HostError
        // propagates out of the test and fails it.
        try {
            pqhost::parseCatalogue({c.document}, "lib.so");
            ADD_FAILURE() << "accepted";
        } catch (const pqhost::HostError& e) {
            // Messages start with the library name and the one-based position of the document in
            // the list.
            EXPECT_THAT(e.what(), ::testing::StartsWith("lib.so: description 1: "));
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.fault));
        }
    }
    // Two separate documents each describing identifier x are refused as a whole.
    EXPECT_THROW(pqhost::parseCatalogue({module(""), module("")}, "lib.so"), pqhost::HostError);
    // Other forms are counted and left alone; a GUI module's pins use the GUI datatypes.
    const auto other = pqhost::parseCatalogue(
        {"<PluginList/>", module(R"(<Pin id="0" name="a" datatype="text" direction="out"/>)",
                                 R"(identifier="g" subtype="1" class="G")")},
        "lib.so");
    EXPECT_EQ(other.otherDescriptions, 1u);
    ASSERT_EQ(other.modules.size(), 1u);
    EXPECT_EQ(other.modules[0].pins[0].datatype, gmpi::kGuiPinText);
    // Values as a module says them: a range, a unit, entries, a list pin.
    const auto said = pqhost::parseCatalogue(
        {module(R"(<Pin id="0" name="a" datatype="float" direction="in" min="-0.5" max="2e3" unit="ms"/>)"
                R"(<Pin id="1" name="m" datatype="int" direction="in" entries="Off=0, Free Run=-1,a=b=3"/>)"
                R"(<Pin id="2" name="g" datatype="int" direction="in" entriesPin="l"/>)"
                R"(<Pin id="3" name="l" datatype="text" direction="out" unit="items"/>)",
                R"(identifier="g" subtype="2" class="G")")},
        "lib.so");
    // at() throws if the document gave no module, instead of indexing past the end.
    const auto& pins = said.modules.at(0).pins;
    EXPECT_TRUE(pins[0].hasRange);
    EXPECT_EQ(pins[0].minimum, -0.5);
    EXPECT_EQ(pins[0].maximum, 2000.0);
    EXPECT_EQ(pins[0].unit, "ms");
    using Entries = std::vector<std::pair<std::string, int32_t>>;
    EXPECT_EQ(pins[1].entries, (Entries{{"Off", 0}, {" Free Run", -1}, {"a=b", 3}}));
    // Fixed entries alone do not give a pin a range.
    EXPECT_FALSE(pins[1].hasRange);
    EXPECT_EQ(pins[2].entriesPin, "l");
    // A unit is accepted on a text pin.
    EXPECT_EQ(pins[3].unit, "items");

    // The same through the command line, from a library file.
    int status = 0;
    // Subtype 7 is written into a copy of a real deliverable, so pqhost info must refuse it while
    // reading the file, with the same wording parseCatalogue uses.
    const std::string broken = libraryWithDescription(module("", R"(identifier="x" subtype="7")"));
    const std::string output = run(std::string(PQ_BINARY_DIR) + "/pqhost info " + broken, status);
    EXPECT_EQ(status, 1) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("description 1: subtype must be 0, 1 or 2")) << output;
}

} // namespace
