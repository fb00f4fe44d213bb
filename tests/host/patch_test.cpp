// Patch files: what the host refuses, and how values travel between modules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>

#include "host/audio_instance.h"
#include "host/host_error.h"
#include "host/patch.h"
#include "host/patch_runner.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Fixture that gives each test its own temporary folder; `load` writes the text to p.json in that
// folder and reads it with the plug-in folder, so every call overwrites the same file, and error
// messages can name "p.json".
struct PatchFiles : pqtest::TempFolderTest {
    PatchFiles() : TempFolderTest("pq_patch_test") {}
    // A reference to the base's `root`, bound after the base is built, so `dir / name` points into
    // the same temporary folder that `write` fills.
    const fs::path& dir = root;
    pqhost::Patch load(const std::string& text) {
        return pqhost::loadPatch(write("p.json", text), PQ_PLUGIN_DIR);
    }
};

// 0.01 s at 48000 Hz is 480 samples, which is 15 blocks of 32. The event at 0.005 s lands on
// sample 240, which is block 7, offset 16. Module b is listed before a, although a feeds b.
const char* kTwoTuners = R"({"sampleRate": 48000, "blockSize": 32, "length": 0.01,
  "modules": [
    {"name": "b", "library": "pq_Tuner", "id": "pq Tuner"},
    {"name": "a", "library": "pq_Modules", "id": "pq Tuner", "values": {"semitoneSelect": 12}}],
  "connections": [{"from": "a.pitchOut", "to": "b.fineOffset"}],
  "events": [{"time": 0.005, "pin": "a.semitoneSelect", "value": 0}]})";

// A value set by one module reaches the connected input at the same time, in the same block
// when the running order allows.
TEST_F(PatchFiles, ControlValuesTravelAlongConnections) {
    const pqhost::Patch patch = load(kTwoTuners);
    pqhost::PatchRunner runner(patch);
    runner.run();
    const pqhost::AudioInstance* b = runner.audioModule("b");
    ASSERT_NE(b, nullptr);
    // b: selection 0 (two octaves up) plus a's pitch as its fine offset, which is 1.0 and
    // then 2.0 from sample 240 on; graph start first announces b's initial 0.
    std::vector<std::pair<int64_t, float>> seen;
    // Each recorded value holds a block index and an offset within the block; block * 32 + time
    // turns that into an absolute sample, with 32 being the patch's blockSize (block 7, time 16
    // gives 240).
    for (const auto& v : b->values)
        seen.emplace_back(v.block * 32 + v.time, v.asFloat());
    // Three values in order: b's initial 0 from graph start, 3.0 at sample 0 once a's first pitch
    // arrives, and 4.0 at sample 240 after the event changes a's selection.
    EXPECT_THAT(seen, ::testing::ElementsAre(std::make_pair(0, 0.0f), std::make_pair(0, 3.0f),
                                             std::make_pair(240, 4.0f)));
    // 480 samples / 32 per block = 15 blocks, so the runner neither stops early nor runs a partial
    // extra block.
    EXPECT_EQ(runner.blocks(), 15);
    // Both tuners sleep in every block nothing reaches them.
    for (const auto& m : runner.report())
        EXPECT_EQ(m.blocksRun + m.blocksSlept, 15) << m.name;
    // The first report entry ran in only 2 of the 15 blocks and slept in the other 13; the loop
    // above already checked that run plus slept is 15 for every module.
    EXPECT_EQ(runner.report()[0].blocksRun, 2);
}

TEST_F(PatchFiles, BadPatchesNameThePlace) {
    // One refusal: the patch text and a substring the HostError message must contain. The message
    // is a substring, so a case pins only the part that matters.
    struct Case {
        const char* patch;
        const char* message;
    };
    const std::string lib = R"("library": "pq_Modules")";
    // Every entry must be refused with a HostError, either by `loadPatch` or by building the
    // runner. The loop below also requires "p.json" in the message and a length under 400 bytes.
    const Case cases[] = {
        {"{", "not valid JSON"},
        {R"({"modules": []})", "missing \"length\""},
        {R"({"length": -1, "modules": []})", "length: must not be negative"},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "pq Tuna"}]})",
         "modules[0]: unknown module \"pq Tuna\""},
        // An identifier that exists as another subtype, a plug-in list id, a slip.
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "pq WaveEditor"}]})",
         "modules[0]: unknown module \"pq WaveEditor\" of subtype 0; it exists as subtype 2 in library "
         "\"pq_Modules\""},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_ADSR3", "id": "QM ADSR3c"}]})",
         "modules[0]: unknown module \"QM ADSR3c\" of subtype 0; \"QM ADSR3c\" is the id of library "
         "\"pq_ADSR3\"'s plug-in list entry, not a module identifier: the module it lists is \"PQADSR3\" of "
         "subtype 0"},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "pqadsr3"}]})",
         "describes no such module; did you mean \"PQADSR3\"?"},
        // A list pin's fixed entries by their text.
        {R"({"length": 1, "modules": [{"name": "l", "library": "pq_Modules", "id": "pellquin ArrayLFO", "values": {"Mode": "Free Runn"}}]})",
         "modules[0]: value of \"Mode\": pin \"Mode\" has no entry \"Free Runn\"; nearest: \"Free Run\""},
        {R"({"length": 1, "modules": [{"name": "l", "library": "pq_Modules", "id": "pellquin ArrayLFO"}],
            "events": [{"time": 0, "pin": "l.Interpolate", "value": "cubic"}]})",
         "events[0]: pin \"Interpolate\" has no entry \"cubic\"; its entries: \"Off\", \"Linear\""},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Nowhere", "id": "pq Tuner"}]})",
         "modules[0]: library \"pq_Nowhere\" not found"},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "pq Tuner", "values": {"pitch": 1}}]})",
         "modules[0]: value of \"pitch\": module \"x\" has no pin \"pitch\""},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "pq Tuner", "values": {"fineOffset": "high"}}]})",
         "expected a number"},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "pq Tuner"},
            {"name": "y", "library": "pq_Modules", "id": "pq Tuner"}],
            "connections": [{"from": "x.pitchOut", "to": "y.semitoneSelect"}]})",
         "connections[0]: cannot connect float output \"pitchOut\" to int input \"semitoneSelect\""},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "pq Tuner"}],
            "events": [{"time": 2, "pin": "x.fineOffset", "value": 1}]})",
         "events[0]: time: time 2.000000 s lies beyond the patch's length"},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "pq Tuner"}],
            "output": ["x.pitchOut"]})",
         "output[0]: only audio outputs can be rendered"},
        // Found by feeding the reader mutated patches.
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "pq Tuner", "values": {"fineOffset": 1e39}}]})",
         "value of \"fineOffset\": 1e+39 lies beyond the range of a 32-bit float"},
        {R"({"length": 1, "modules": [{"name": "o", "library": "pq_Modules", "id": "pellquin ArrayOsc", "values": {"Wave A": [0, -1e300]}}]})",
         "value of \"Wave A\" sample 1: -1e+300 lies beyond the range of a 32-bit float"},
        {R"({"length": 1, "modules": [{"name": "b", "library": "pq_Modules", "id": "QM pq_ClickRectangle", "subtype": 2}],
            "pointer": [{"time": 0, "module": "b", "action": "down", "x": 0, "y": 3.5e38}]})",
         "pointer[0]: y: 3.5e+38 lies beyond the range of a 32-bit float"},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "PQADSR3", "subtype": 0.5}]})",
         "modules[0]: subtype: must be 0 (audio), 1 or 2 (GUI), not 0.5"},
        {R"({"length": 3600, "sampleRate": 768000, "modules": [{"name": "x", "library": "pq_Modules", "id": "PQADSR3"}],
            "output": ["x.Signal Out", "x.Signal Out"]})",
         "output: 2 channels of 2764800000 samples are more than a WAV file holds"},
        {R"({"length": 1, "modules": [{"name": "b", "library": "pq_Modules", "id": "QM pq_ClickRectangle", "subtype": 2}],
            "faces": [{"module": "b", "width": 8192, "height": 8192, "file": "1.png"},
                      {"module": "b", "width": 8192, "height": 8192, "file": "2.png"},
                      {"module": "b", "width": 1, "height": 1, "file": "3.png"}]})",
         "faces[2]: the faces hold more than 134217728 pixels together"},
        {R"({"length": 1, "modules": [{"name": "t", "library": "pq_Modules", "id": "Bool Text", "subtype": 1}],
            "faces": [{"module": "t", "width": 10, "height": 10, "file": "t.png"}]})",
         "module \"t\" has no face to paint"},
        {R"({"length": 1, "modules": [{"name": "o", "library": "pq_Modules", "id": "pellquin ArrayLFO", "values": {"Wave": {"wav": "."}}}]})",
         "modules[0]: value of \"Wave\": cannot read wave file"},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "PQADSR3"}],
            "events": [{"pin": "x.Gate", "gate": {"start": 0, "high": 1e-7, "low": 1e-7, "repeat": 600000}}]})",
         "events[0]: a patch holds at most 1048576 events"},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "pq Tuner"}],
            "events": [{"pin": "x.semitoneSelect", "gate": {"start": 2, "high": 0.5, "level": 0.5}}]})",
         "events[0]: pin \"semitoneSelect\" takes a 32-bit integer, found 0.5"},
        {R"({"length": 1, "modules": [{"name": "o", "library": "foreign.so", "id": "PQADSR3"}]})",
         "foreign.so: not an ELF file"},
        // Where the play window shows a module: whole pixels, x and y together.
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "PQADSR3", "window": {"x": -4, "y": 0}}]})",
         "modules[0]: window: x: expected a whole number from 0 to 16384"},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "PQADSR3", "window": {"x": 4, "width": 9}}]})",
         "modules[0]: window: missing \"y\""},
        // Whatever the JSON library throws comes with the file and the place.
        {R"({"sampleRate": 1e400, "length": 1})",
         "not valid JSON: line 1, column 20: number overflow parsing '1e400'"},
        // The WAV header holds whole hertz.
        {R"({"sampleRate": 44100.5, "length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "PQADSR3"}]})",
         "sampleRate: must be a whole number of Hz, not 44100.5"},
        // Unknown keys at every level, with the nearest known key.
        {R"({"samplerate": 96000, "length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "PQADSR3"}]})",
         "top level: unknown key \"samplerate\"; did you mean \"sampleRate\"?"},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "PQADSR3", "valeus": {}}]})",
         "modules[0]: unknown key \"valeus\"; did you mean \"values\"?"},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "PQADSR3"}],
            "events": [{"pin": "x.Gate", "gate": {"start": 0, "hihg": 0.5}}]})",
         "events[0]: gate: unknown key \"hihg\"; did you mean \"high\"?"},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "PQADSR3"}],
            "events": [{"pin": "x.Gate", "time": 0, "value": 1, "colour": "red"}]})",
         "events[0]: unknown key \"colour\""},
        {R"({"length": 1, "modules": [{"name": "o", "library": "pq_Modules", "id": "pellquin ArrayLFO", "values": {"Wave": {"wave": "saw.wav"}}}]})",
         "value of \"Wave\": unknown key \"wave\"; did you mean \"wav\"?"},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "pq Tuner", "values": {"semitoneselect": 1}}]})",
         "has no pin \"semitoneselect\"; did you mean \"semitoneSelect\"?"},
        {R"({"length": 1, "modules": [{"name": "b", "library": "pq_Modules", "id": "QM pq_ClickRectangle", "subtype": 2}],
            "faces": [{"module": "b", "width": 8, "height": 8, "file": "f.png", "tiem": 0.5}]})",
         "faces[0]: unknown key \"tiem\"; did you mean \"time\"?"},
        // Face files stay in the WAV's folder.
        {R"({"length": 1, "modules": [{"name": "b", "library": "pq_Modules", "id": "QM pq_ClickRectangle", "subtype": 2}],
            "faces": [{"module": "b", "width": 8, "height": 8, "file": "../f.png"}]})",
         "faces[0]: file: \"../f.png\" is a name with \"..\""},
        {R"({"length": 1, "modules": [{"name": "b", "library": "pq_Modules", "id": "QM pq_ClickRectangle", "subtype": 2}],
            "faces": [{"module": "b", "width": 8, "height": 8, "file": "/tmp/f.png"}]})",
         "faces[0]: file: \"/tmp/f.png\" is an absolute path"},
    };
    // Error messages stay one short line, however long or deep the fault in the file.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // `deep` is 200000 characters of nested brackets, and `longName` is 100000 characters. They
    // check that depth or length in the input does not get copied whole into the message or break
    // the reader.
    const std::string longName(100000, 'n');
    // Kept apart from `cases` because these texts are built at run time as std::string, while
    // `Case` holds only const char* literals.
    const std::vector<std::pair<std::string, const char*>> longCases = {
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "pq Tuner", "values": {"fineOffset": )" +
             deep + "}}]}",
         "value of \"fineOffset\": expected a number, found a list"},
        {"[" + deep + ",", "not valid JSON: parse error at line 1, column 200003: syntax error"},
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": ")" + longName + "\"}]}",
         "modules[0]: unknown module \"nnnnnnnn"},
        // Found by the patch fuzzer: looking up a library name longer than the system takes
        // threw past the reader.
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_)" + std::string(300, 'Q') +
             R"(", "id": "PQADSR3"}]})",
         "modules[0]: library \"pq_QQQ"},
    };
    // The long cases come first, then every fixed case, so one loop checks all of them.
    std::vector<std::pair<std::string, const char*>> all(longCases);
    for (const Case& c : cases)
        all.emplace_back(c.patch, c.message);
    // Gives the case that names "foreign.so" as its library a file that holds plain text rather
    // than a shared library; the expected message is "not an ELF file".
    write("foreign.so", "not a library");
    for (const auto& [patch, message] : all) {
        // Only the first 300 characters go into failure output, so the 200000-character cases keep
        // the test log readable.
        const std::string shown = patch.substr(0, 300);
        try {
            // Building a runner as well as loading means a fault found only when the graph is
            // built still counts as a refusal; if both succeed, the next line records the failure.
            pqhost::PatchRunner runner(load(patch));
            ADD_FAILURE() << "accepted: " << shown;
        } catch (const pqhost::HostError& e) {
            // The three checks hold for every case: the expected wording, the patch file's name,
            // and a message under 400 bytes, however large the input.
            EXPECT_THAT(e.what(), ::testing::HasSubstr(message)) << shown;
            EXPECT_THAT(e.what(), ::testing::HasSubstr("p.json")) << shown;
            EXPECT_LT(std::string(e.what()).size(), 400u) << shown;
        }
    }
    // Files the reader must not read: devices, FIFOs (which would wait for a writer forever),
    // files beyond the size limit; the same for wave files a patch names.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The file is grown to one byte past the limit without writing content, so the reader must
    // refuse it by its size rather than by what is in it.
    fs::resize_file(write("huge.json", ""), pqhost::kFileSizeLimit + 1);
    // A device, a FIFO and an oversized file. Each must be refused before any read, since reading
    // a FIFO with no writer would block the test forever.
    const std::pair<std::string, const char*> unreadable[] = {
        {"/dev/zero", "/dev/zero: cannot read the patch file: not a regular file"},
        {(dir / "fifo").string(), "fifo: cannot read the patch file: not a regular file"},
        {(dir / "huge.json").string(), "huge.json: cannot read the patch file: larger than 64 MiB"},
    };
    // These call `loadPatch` directly with each path instead of `load`, because the file under
    // test is not p.json.
    for (const auto& [file, message] : unreadable)
        EXPECT_THAT([&] { pqhost::loadPatch(file, PQ_PLUGIN_DIR); },
                    ::testing::ThrowsMessage<pqhost::HostError>(::testing::HasSubstr(message)));
    fs::resize_file(write("huge.wav", ""), pqhost::kFileSizeLimit + 1);
    // The relative names "fifo" and "huge.wav" match only the files made in `dir`. The test
    // therefore relies on a wave name being found next to p.json. "/dev/zero" checks an absolute
    // device path.
    for (const char* wave : {"/dev/zero", "fifo", "huge.wav"})
        EXPECT_THAT(
            [&] {
                // Builds an ArrayLFO patch whose Wave pin names the file under test. The expected
                // message may say either "not a regular file" or "larger than", depending on the
                // file.
                load(std::string(R"({"length": 1, "modules": [{"name": "o", "library": "pq_Modules",
                    "id": "pellquin ArrayLFO", "values": {"Wave": {"wav": ")") +
                     wave + "\"}}}]}");
            },
            ::testing::ThrowsMessage<pqhost::HostError>(
                ::testing::AllOf(::testing::HasSubstr("value of \"Wave\": cannot read wave file"),
                                 ::testing::AnyOf(::testing::HasSubstr("not a regular file"),
                                                  ::testing::HasSubstr("larger than")))))
            << wave;

    // The patch file itself: a directory, or none.
    fs::create_directories(dir / "folder.json");
    // A directory named like a patch file must be refused as a directory, not read as empty text.
    EXPECT_THAT([&] { pqhost::loadPatch(dir / "folder.json", PQ_PLUGIN_DIR); },
                ::testing::ThrowsMessage<pqhost::HostError>(
                    ::testing::HasSubstr("folder.json: cannot read the patch file: a directory")));
    // none.json is never created, so only the common prefix of the message is pinned, not the
    // reason given for the missing file.
    EXPECT_THAT([&] { pqhost::loadPatch(dir / "none.json", PQ_PLUGIN_DIR); },
                ::testing::ThrowsMessage<pqhost::HostError>(
                    ::testing::HasSubstr("none.json: cannot read the patch file")));
}

// A list pin with fixed entries takes an entry's text (any case) as well as its value.
TEST_F(PatchFiles, FixedEntriesAreNamedByText) {
    // Four ways of naming entries. "free run" is lower case and " 3 Voices" has a leading space,
    // yet both are found by their text. "Wave3" names the editor's entry in an event. The plain
    // number 4 passes through as a value.
    const pqhost::Patch patch = load(R"({"length": 0.01, "modules": [
        {"name": "l", "library": "pq_Modules", "id": "pellquin ArrayLFO", "values": {"Mode": "free run"}},
        {"name": "o", "library": "pq_ArrayOsc", "id": "pellquin ArrayOsc", "values": {"Voices A": " 3 Voices"}},
        {"name": "e", "library": "pq_Modules", "id": "pq WaveEditor", "subtype": 2}],
      "events": [{"time": 0.005, "pin": "e.Wave Select", "value": "Wave3"},
                 {"time": 0.005, "pin": "l.Mode", "value": 4}]})");
    // Reads a stored value as a native-order int32. It starts at -1 and copies at most 4 bytes, so
    // a value of the wrong size fails the size check without reading past the vector.
    const auto asInt = [](const std::vector<uint8_t>& bytes) {
        int32_t v = -1;
        EXPECT_EQ(bytes.size(), 4u);
        std::memcpy(&v, bytes.data(), std::min<size_t>(bytes.size(), 4));
        return v;
    };
    ASSERT_EQ(patch.modules[0].values.size(), 1u);
    // The text "free run" must store the same value as the entry "Free Run", here 1.
    EXPECT_EQ(asInt(patch.modules[0].values[0].second), 1);
    ASSERT_EQ(patch.modules[1].values.size(), 1u);
    // " 3 Voices" resolves to 2, so the leading space does not stop the match.
    EXPECT_EQ(asInt(patch.modules[1].values[0].second), 2);
    ASSERT_EQ(patch.events.size(), 2u);
    // Events keep their patch order: the text "Wave3" stores 2, and the numeric 4 stores 4
    // unchanged.
    EXPECT_EQ(asInt(patch.events[0].bytes), 2);
    EXPECT_EQ(asInt(patch.events[1].bytes), 4);
}

// A render that fails leaves no file behind, not even the faces painted before the fault;
// one that succeeds leaves its WAV and its faces and no temporary file.
TEST_F(PatchFiles, RenderWritesNoPartialFileOnError) {
    // The real command-line tool is run as a child process, so the check covers what a user sees
    // on disk, not just the library calls.
    const std::string pqhost = std::string(PQ_BINARY_DIR) + "/pqhost";
    // The first face is always valid. FACE is a placeholder for the second face, so each case can
    // make the fault happen after one face could already have been painted.
    const std::string withFace = R"({"length": 0.01, "modules": [
        {"name": "b", "library": "pq_Modules", "id": "QM pq_ClickRectangle", "subtype": 2},
        {"name": "x", "library": "pq_Modules", "id": "PQADSR3"}], "output": ["x.Signal Out"],
        "faces": [{"module": "b", "width": 8, "height": 8, "file": "face.png"}, FACE]})";
    const auto withSecondFace = [&](const std::string& face) {
        std::string text = withFace;
        // Replaces the 4 characters of the first "FACE" with the given face object.
        return text.replace(text.find("FACE"), 4, face);
    };
    struct Case {
        std::string patch;
        std::string out; // relative to the test directory
        bool succeeds;
    };
    // The failing cases are a patch with no output, a face in a folder that does not exist, a face
    // named like the WAV, a face named ".", the WAV aimed at the folder "sub", and the WAV aimed
    // at the patch file itself. The last case is the single success.
    const Case cases[] = {
        {R"({"length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "pq Tuner"}]})", "out.wav",
         false},
        {withSecondFace(R"({"module": "b", "width": 8, "height": 8, "file": "missing/face.png"})"), "out.wav",
         false},
        {withSecondFace(R"({"module": "b", "width": 8, "height": 8, "file": "out.wav"})"), "out.wav", false},
        {withSecondFace(R"({"module": "b", "width": 8, "height": 8, "file": "."})"), "out.wav", false},
        {withSecondFace(R"({"module": "b", "width": 8, "height": 8, "file": "face2.png"})"), "sub", false},
        {withSecondFace(R"({"module": "b", "width": 8, "height": 8, "file": "face2.png"})"), "p.json", false},
        {withSecondFace(R"({"module": "b", "width": 8, "height": 8, "file": "face2.png"})"), "out.wav", true},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty folder holding only "sub", so files left by an earlier
        // case cannot pass or fail a later one.
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
        const fs::path patch = write("p.json", c.patch);
        // Both output streams are discarded. Only the exit status and the files left in the folder
        // are checked.
        const int status = std::system((pqhost + " render " + patch.string() + " -o " +
                                        (dir / c.out).string() + " 2>/dev/null >/dev/null")
                                           .c_str());
        // std::system returns 0 only when the tool exited with status 0, so any nonzero status
        // counts as a failed render.
        EXPECT_EQ(status == 0, c.succeeds) << c.patch;
        std::set<std::string> files;
        for (const auto& entry : fs::directory_iterator(dir))
            files.insert(entry.path().filename().string());
        // A success leaves both faces and the WAV. A failure leaves exactly what was there before
        // the run, with no temporary file in either case.
        const std::set<std::string> expected =
            c.succeeds ? std::set<std::string>{"face.png", "face2.png", "out.wav", "p.json", "sub"}
                       : std::set<std::string>{"p.json", "sub"};
        EXPECT_EQ(files, expected) << c.patch;
        std::ifstream in(patch);
        // The patch must be unchanged after every case, which matters most for the case that names
        // p.json as the output.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.patch);
    }
}

} // namespace

namespace {
// A single-module text rectangle that writes "XX" in the style "big", painted at the end.
std::string labelPatch(const std::string& skin) {
    // `skin` is spliced in just before "modules", so it must be empty or a complete key ending in
    // a comma.
    return R"({"length": 0.01,)" + skin + R"(
      "modules": [{"name": "t", "library": "pq_Modules", "id": "pq Tuner"},
        {"name": "label", "library": "pq_TextRectangle", "id": "QM pq_TextRectangle", "subtype": 1,
         "values": {"Text": "XX", "Style": "big", "Top Colour": "FF000000"}}],
      "faces": [{"module": "label", "width": 60, "height": 30, "file": "label.png"}]})";
}
// Reads each pixel as alpha in the top byte, red in bits 16 to 23, green in bits 8 to 15 and blue
// in the low byte. It looks for an opaque pixel with green above 200 and red and blue below 60.
bool hasGreen(const pqhost::FaceImage& face) {
    return std::any_of(face.pixels.begin(), face.pixels.end(), [](uint32_t p) {
        return (p >> 24) == 0xFF && ((p >> 8) & 0xFF) > 200 && ((p >> 16) & 0xFF) < 60 && (p & 0xFF) < 60;
    });
}
} // namespace

TEST_F(PatchFiles, TheSkinsStyleSheetReachesTheFaces) {
    // The style sheet sets green text for the category "Big", while the label asks for the style
    // "big"; the test expects the skin to reach the face.
    write("skin.txt", "FONT_CATEGORY Big\nfont-size 20\nfont-color #00FF00\n");
    for (const bool withSkin : {true, false}) {
        const pqhost::Patch patch = load(labelPatch(withSkin ? R"("skin": "skin.txt",)" : ""));
        pqhost::PatchRunner runner(patch);
        runner.run();
        // Exactly one face, label.png, is expected from the run, because the patch lists one face.
        ASSERT_EQ(runner.faces().size(), 1u);
        EXPECT_EQ(hasGreen(runner.faces()[0].second), withSkin); // without a skin: black text
    }
}

TEST_F(PatchFiles, ASkinThatCannotBeReadIsRefused) {
    fs::create_directories(dir / "folder");
    // Four skins that cannot be used: a missing file, a directory, a number where a name is
    // expected, and an empty name. Only the word "skin" is pinned in the message.
    for (const char* skin :
         {R"("skin": "missing.txt",)", R"("skin": "folder",)", R"("skin": 3,)", R"("skin": "",)"}) {
        try {
            load(labelPatch(skin));
            ADD_FAILURE() << skin;
        } catch (const pqhost::HostError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr("skin")) << skin;
        }
    }
}

namespace {

// A 32-bit float WAV file of one channel, its data chunk announcing `announced` samples
// (the samples given, unless the file is to look cut short).
std::string floatWav(const std::vector<float>& samples, size_t announced) {
    // Appends the low `bytes` bytes of v, least significant first, as RIFF headers require.
    const auto word = [](std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += char((v >> (8 * i)) & 0xFF);
    };
    // The sample bytes are copied exactly as the floats lie in memory, and all of them are
    // written, however many the header announces.
    std::string data(samples.size() * 4, '\0');
    std::memcpy(data.data(), samples.data(), data.size());
    std::string wav = "RIFF";
    // The RIFF size covers "WAVE" (4), the fmt chunk with its header (8 + 16 = 24), the data chunk
    // header (8) and the announced data. It uses `announced`, not the real count, so a cut file's
    // header claims more than it holds.
    word(wav, uint32_t(4 + 24 + 8 + announced * 4), 4);
    wav += "WAVEfmt ";
    word(wav, 16, 4);
    word(wav, 3, 2); // IEEE float
    // One channel, 48000 Hz. The byte rate is 48000 * 4 and the block alignment 4, because each
    // frame is one 4-byte float.
    word(wav, 1, 2);
    word(wav, 48000, 4);
    word(wav, 48000 * 4, 4);
    word(wav, 4, 2);
    word(wav, 32, 2);
    wav += "data";
    // The announced data size: for cut.wav, 64 samples * 4 = 256 bytes are announced, while only
    // 10 * 4 = 40 follow, which gives the expected message.
    word(wav, uint32_t(announced * 4), 4);
    return wav + data;
}

} // namespace

// A time in the patch's last half sample lies within it: it lands on the last sample (rounded
// to the nearest sample it would lie one past the end). The end itself is beyond.
TEST_F(PatchFiles, ATimeInTheLastHalfSampleIsTheLastSample) {
    const auto patchWith = [](const std::string& events) {
        return R"({"sampleRate": 48000, "length": 1, "modules": [{"name": "x", "library": "pq_Modules", "id": "PQADSR3"}],
                   "events": [)" +
               events + "]}";
    };
    // 0.99999 s * 48000 = 47999.52. Rounding to the nearest sample would give 48000, one past the
    // last, so the time must land on 47999 instead.
    pqhost::Patch patch = load(patchWith(R"({"time": 0.99999, "pin": "x.Gate", "value": 1})"));
    ASSERT_EQ(patch.events.size(), 1u);
    EXPECT_EQ(patch.events[0].sample, 47999);
    // The gate rises at 0.5 s and falls after 0.49999 s, at 0.99999 s. That second event must land
    // on sample 47999 by the same rule.
    patch = load(patchWith(R"({"pin": "x.Gate", "gate": {"start": 0.5, "high": 0.49999, "low": 1}})"));
    ASSERT_EQ(patch.events.size(), 2u);
    EXPECT_EQ(patch.events[1].sample, 47999);
    // Time 1 is sample 48000 exactly, the end of the patch, and is refused rather than clamped.
    EXPECT_THAT(
        [&] { load(patchWith(R"({"time": 1, "pin": "x.Gate", "value": 1})")); },
        ::testing::ThrowsMessage<pqhost::HostError>(::testing::HasSubstr("beyond the patch's length")));
}

// A wave file cut short (the sound library would read it as a shorter, near silent wave) and
// a wave given both as a file and as samples are refused.
TEST_F(PatchFiles, WavesThatAreNotWhatTheySayAreRefused) {
    // whole.wav announces and holds 64 samples. cut.wav holds 10 but announces 64.
    write("whole.wav", floatWav(std::vector<float>(64, 0.5f), 64));
    write("cut.wav", floatWav(std::vector<float>(10, 0.5f), 64));
    const auto lfoWith = [](const std::string& wave) {
        return R"({"length": 1, "modules": [{"name": "o", "library": "pq_Modules", "id": "pellquin ArrayLFO", "values": {"Wave": )" +
               wave + "}}]}";
    };
    // 64 samples of 4 bytes each: the stored value is the raw float data, 256 bytes.
    EXPECT_EQ(load(lfoWith(R"({"wav": "whole.wav"})")).modules[0].values[0].second.size(), 64u * 4);
    const std::pair<std::string, std::string> refused[] = {
        {R"({"wav": "cut.wav"})",
         "cut.wav: the file is cut short: its data announces 256 bytes, 40 are there"},
        {R"({"wav": "whole.wav", "samples": [0, 1]})",
         "a wave is given by \"wav\" or by \"samples\", not both"},
    };
    // Each refusal must name the pin ("value of \"Wave\"") as well as the reason.
    for (const auto& [wave, message] : refused)
        EXPECT_THAT([&] { load(lfoWith(wave)); },
                    ::testing::ThrowsMessage<pqhost::HostError>(::testing::AllOf(
                        ::testing::HasSubstr("value of \"Wave\""), ::testing::HasSubstr(message))))
            << wave;
}

// A wave a module will ignore renders on, with one warning naming the module, the pin and
// why: a length other than the editor's Wave Length, a sample that is not a finite number.
TEST_F(PatchFiles, WavesAModuleIgnoresAreWarnedOf) {
    std::vector<float> withNan(32, 0.25f);
    // Sample 5 is NaN, so the osc's Wave A must draw the warning about a sample that is not a
    // finite number.
    withNan[5] = std::numeric_limits<float>::quiet_NaN();
    write("nan.wav", floatWav(withNan, withNan.size()));
    const std::string eight = "[0, 0.1, 0.2, 0.3, 0.4, 0.3, 0.2, 0.1]";
    // The editor starts with a Wave Length of 8, so the 8-sample Wave1 passes and the 3-sample
    // Wave2 warns. At 0.005 s the length becomes 3, so Wave2 at 0.006 s passes and Wave1 at 0.007
    // s warns.
    const std::string text = R"({"length": 0.01, "output": ["osc.Signal Out"], "modules": [
        {"name": "editor", "library": "pq_Modules", "id": "pq WaveEditor", "subtype": 2,
         "values": {"Wave Length": 8, "Wave1": )" +
                             eight +
                             R"(, "Wave2": [0, 1, 0]}},
        {"name": "osc", "library": "pq_Modules", "id": "pellquin ArrayOsc", "values": {"Wave A": {"wav": "nan.wav"}, "Wave B": )" +
                             eight + R"(}}],
        "events": [{"time": 0.005, "pin": "editor.Wave Length", "value": 3},
                   {"time": 0.006, "pin": "editor.Wave2", "value": [0, 1, 0]},
                   {"time": 0.007, "pin": "editor.Wave1", "value": )" +
                             eight + "}]}";
    // This load also leaves p.json in `dir`, and the render below reads that same file.
    const pqhost::Patch patch = load(text);
    // The order is initial values in module order, then events in time order. Only event warnings
    // carry a time, here "at 0.007 s".
    EXPECT_THAT(
        patch.warnings,
        ::testing::ElementsAre(
            "module \"editor\", pin \"Wave2\": a wave of 3 samples, not the module's Wave Length of 8: "
            "the module ignores it",
            "module \"osc\", pin \"Wave A\": sample 5 of the wave is not a finite number: the module "
            "ignores the wave",
            "module \"editor\", pin \"Wave1\" at 0.007 s: a wave of 8 samples, not the module's Wave "
            "Length of 3: the module ignores it"));
    // The render goes on and tells each warning in one line on standard error.
    const std::string pqhost = std::string(PQ_BINARY_DIR) + "/pqhost";
    const fs::path err = dir / "err.txt";
    // Standard output is discarded, and standard error goes to err.txt so its lines can be
    // compared one by one.
    const int status = std::system((pqhost + " render " + (dir / "p.json").string() + " -o " +
                                    (dir / "out.wav").string() + " >/dev/null 2>" + err.string())
                                       .c_str());
    // Warnings must not make the render fail: the tool must still exit with status 0.
    EXPECT_EQ(status, 0);
    std::ifstream in(err);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Exactly three lines, so nothing but the warnings is written to standard error.
    ASSERT_EQ(lines.size(), 3u);
    // Each line is the loader's warning text with the prefix "pqhost: warning: ", in the same
    // order as patch.warnings.
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], "pqhost: warning: " + patch.warnings[i]);
}
