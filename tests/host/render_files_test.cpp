// The files of `pqhost render` and `pqhost play`: what every output option may replace, where
// faces may go, standard output, long names, failures with their reasons (leaving none of the
// run's files), the WAV header, and memory that does not grow with the length.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <sndfile.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kPqhost = std::string(PQ_BINARY_DIR) + "/pqhost";

// An envelope rendered for `seconds`, optionally with the click rectangle's face painted to
// each of `faces`.
std::string patchText(double seconds, const std::vector<std::string>& faces = {}) {
    std::string text = R"({"sampleRate": 48000, "blockSize": 4096, "length": )" + std::to_string(seconds) +
                       R"(, "modules": [{"name": "env", "library": "pq_Modules", "id": "PQADSR3"},
        {"name": "b", "library": "pq_Modules", "id": "QM pq_ClickRectangle", "subtype": 2}],
        "events": [{"pin": "env.Gate", "gate": {"start": 0.001, "high": 0.002}}],
        "output": ["env.Signal Out"], "faces": [)";
    for (size_t i = 0; i < faces.size(); ++i)
        text += (i ? ", " : "") + std::string(R"({"module": "b", "width": 8, "height": 8, "file": ")") +
                faces[i] + "\"}";
    return text + "]}";
}

struct RenderFiles : ::testing::Test {
    // One folder per test and process: ctest runs the cases side by side.
    static std::string caseName() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '.'); // a parameterised case's name
        return name;
    }
    fs::path root =
        fs::path(::testing::TempDir()) / ("pq_render_files." + std::to_string(::getpid()) + "." + caseName());
    fs::path dir = root / "work";     // the WAV's folder
    fs::path outside = root / "away"; // must stay empty
    void SetUp() override {
        fs::create_directories(dir);
        fs::create_directories(outside);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path write(const fs::path& file, const std::string& text) {
        std::ofstream(file) << text;
        return file;
    }
    std::set<std::string> listing(const fs::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }
    // Runs a shell command line; answers the exit status, standard error in `err`.
    int shell(const std::string& command, std::string* err = nullptr) const {
        const fs::path errFile = root / "stderr.txt";
        const int status = std::system(("(" + command + ") 2>" + errFile.string()).c_str());
        if (err) {
            std::ifstream in(errFile);
            *err = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int render(const fs::path& patch, const std::string& out, std::string* err = nullptr) const {
        return shell(kPqhost + " render '" + patch.string() + "' -o '" + out + "' >/dev/null", err);
    }
};

// A device, a FIFO, a socket, a directory or a symbolic link named by -o is refused with one
// line, and stays what it was; a regular file is replaced.
TEST_F(RenderFiles, OnlyRegularFilesOrNewNamesAreReplaced) {
    const fs::path patch = write(root / "p.json", patchText(0.01));
    const fs::path keep = write(outside / "keep.wav", "precious");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    fs::create_symlink(keep, dir / "link.wav");
    // A device node of our own where the system lets us make one (as root).
    const bool device = ::mknod((dir / "null").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    struct Case {
        const char* name;
        const char* kind;
        mode_t type;
    };
    std::vector<Case> cases = {{"fifo", "a FIFO", S_IFIFO},
                               {"folder", "a directory", S_IFDIR},
                               {"link.wav", "a symbolic link", S_IFLNK}};
    if (device) cases.push_back({"null", "a device", S_IFCHR});
    const std::set<std::string> before = listing(dir);
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(render(patch, (dir / c.name).string(), &err), 1) << c.name;
        EXPECT_THAT(err, ::testing::MatchesRegex("pqhost: render: -o .*: it is " + std::string(c.kind) +
                                                 "; only a regular file or a new name is replaced\n"));
        struct stat info {};
        ASSERT_EQ(::lstat((dir / c.name).c_str(), &info), 0) << c.name;
        EXPECT_EQ(info.st_mode & S_IFMT, c.type) << c.name;
        EXPECT_EQ(listing(dir), before) << c.name;
    }
    std::ifstream in(keep);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    const fs::path regular = write(dir / "old.wav", "old");
    EXPECT_EQ(render(patch, regular.string()), 0);
    EXPECT_GT(fs::file_size(regular), 44u);
}

// -o - writes the same WAV to standard output, its header first with the length known before
// the render; the report goes to standard error.
TEST_F(RenderFiles, StandardOutputCarriesTheWav) {
    const fs::path patch = write(root / "p.json", patchText(0.5));
    ASSERT_EQ(render(patch, (dir / "file.wav").string()), 0);
    std::string err;
    ASSERT_EQ(shell(kPqhost + " render " + patch.string() + " -o - > " + (dir / "piped.wav").string(), &err),
              0);
    EXPECT_THAT(err, ::testing::HasSubstr("rendered "));
    std::vector<std::vector<float>> samples;
    for (const char* name : {"file.wav", "piped.wav"}) {
        SF_INFO info{};
        SNDFILE* sound = sf_open((dir / name).c_str(), SFM_READ, &info);
        ASSERT_NE(sound, nullptr) << name << ": " << sf_strerror(nullptr);
        EXPECT_EQ(info.frames, 24000) << name;
        EXPECT_EQ(info.channels, 1) << name;
        EXPECT_EQ(info.samplerate, 48000) << name;
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT) << name;
        samples.emplace_back(size_t(info.frames));
        EXPECT_EQ(sf_readf_float(sound, samples.back().data(), info.frames), info.frames);
        sf_close(sound);
    }
    EXPECT_EQ(samples[0], samples[1]);
    EXPECT_GT(*std::max_element(samples[0].begin(), samples[0].end()), 0.0f); // the gate opened
    EXPECT_EQ(fs::file_size(dir / "file.wav"), fs::file_size(dir / "piped.wav"));
}

// Face files lie inside the WAV's folder and meet neither the patch, the WAV nor each other;
// a refused render names the patch and the face's place, and writes nothing anywhere.
TEST_F(RenderFiles, FacesStayInsideTheWavFolder) {
    fs::create_directory(dir / "sub");
    fs::create_directory_symlink(outside, dir / "escape");
    fs::create_directory_symlink(dir / "sub", dir / "inside");
    fs::create_symlink(outside / "face.png", dir / "pointer.png");
    struct Case {
        std::vector<std::string> faces;
        const char* message; // empty: accepted
    };
    const Case cases[] = {
        {{"escape/face.png"}, "leads outside the WAV's folder"},
        {{"pointer.png"}, "it is a symbolic link"},
        {{"p.json"}, "it is the patch file itself"},
        {{"out.wav"}, "it is also named by -o"},
        {{"a.png", "./a.png"}, "faces[1]: file \"./a.png\": it is also named by faces[0]"},
        {{"a.png", "sub/../a.png"}, "is a name with \"..\""},
        {{"sub"}, "it is a directory"},
        {{"sub/face.png", "inside/other.png", "a.png"}, ""},
    };
    for (const Case& c : cases) {
        const fs::path patch = write(dir / "p.json", patchText(0.01, c.faces));
        const std::set<std::string> before = listing(dir);
        std::string err;
        const int status = render(patch, (dir / "out.wav").string(), &err);
        const std::string shown = ::testing::PrintToString(c.faces);
        EXPECT_TRUE(listing(outside).empty()) << shown;
        if (*c.message == '\0') {
            EXPECT_EQ(status, 0) << shown << err;
            for (const std::string& face : c.faces)
                EXPECT_TRUE(fs::is_regular_file(dir / face)) << face;
            continue;
        }
        EXPECT_EQ(status, 1) << shown;
        // Named as every patch error is: the patch file and the place.
        EXPECT_THAT(err, ::testing::StartsWith("pqhost: " + patch.string() + ": faces[")) << shown;
        EXPECT_THAT(err, ::testing::HasSubstr(c.message)) << shown;
        EXPECT_EQ(listing(dir), before) << shown;
        EXPECT_TRUE(listing(dir / "sub").empty()) << shown;
    }
}

// The temporary files' names fit whatever the output's name.
TEST_F(RenderFiles, LongOutputNamesFit) {
    const fs::path patch = write(root / "p.json", patchText(0.01, {std::string(251, 'f') + ".png"}));
    const std::string name = std::string(251, 'w') + ".wav"; // 255 bytes, the longest a name can be
    std::string err;
    EXPECT_EQ(render(patch, (dir / name).string(), &err), 0) << err;
    EXPECT_EQ(listing(dir), (std::set<std::string>{name, std::string(251, 'f') + ".png"}));
}

// A write that fails says why, and leaves nothing behind.
TEST_F(RenderFiles, WriteFailuresGiveTheSystemsReason) {
    const fs::path patch = write(root / "p.json", patchText(1.0));
    std::string err;
    EXPECT_EQ(shell(kPqhost + " render " + patch.string() + " -o - > /dev/full", &err), 1);
    EXPECT_THAT(err, ::testing::HasSubstr("cannot write standard output: No space left on device"));
    // A file-size limit of 8 KiB stands for a full disk.
    EXPECT_EQ(
        shell("ulimit -f 8; " + kPqhost + " render " + patch.string() + " -o " + (dir / "out.wav").string(),
              &err),
        1);
    EXPECT_THAT(err, ::testing::HasSubstr("out.wav: File too large"));
    EXPECT_TRUE(listing(dir).empty());
}

// A patch with a wave editor whose first wave is read from `wave` (its face painted to `face`
// when given) and an envelope to render.
std::string editorPatch(const fs::path& wave, const std::string& face = {}) {
    std::string text = R"({"sampleRate": 48000, "blockSize": 64, "length": 0.01,
      "modules": [{"name": "ed", "library": "pq_Modules", "id": "pq WaveEditor", "subtype": 2,
                   "values": {"Wave Length": 64, "Wave1": {"wav": ")" +
                       wave.string() + R"("}}},
                  {"name": "env", "library": "pq_Modules", "id": "PQADSR3"}],
      "output": ["env.Signal Out"])";
    if (!face.empty())
        text += R"(, "faces": [{"module": "ed", "width": 64, "height": 20, "file": ")" + face + "\"}]";
    return text + "}";
}

void writeWave(const fs::path& file, int frames) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* sound = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sound, nullptr) << file;
    std::vector<float> samples(size_t(frames), 0.25f);
    sf_writef_float(sound, samples.data(), frames);
    sf_close(sound);
}

// Everything under `folder` as it stands: each name with its type and, for a regular file, its
// size and a hash of its content, for a symbolic link, where it leads.
std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const fs::file_status status = fs::symlink_status(path);
        std::string what = std::to_string(int(status.type()));
        if (status.type() == fs::file_type::regular) {
            std::ifstream in(path, std::ios::binary);
            const std::string content(std::istreambuf_iterator<char>(in), {});
            what += ": " + std::to_string(content.size()) + " bytes #" +
                    std::to_string(std::hash<std::string>{}(content));
        } else if (status.type() == fs::file_type::symlink) {
            what += "->" + fs::read_symlink(path).string();
        }
        entries[fs::relative(path, folder).string()] = what;
    }
    return entries;
}

// Every output option of render and play against every kind of place it must not write. Each
// row builds its fixture from scratch: the patch `patch` reading the wave `wave`, with the
// place under test at `target`.
struct OutputOption {
    const char* name;    // the test case's name
    const char* option;  // as messages name it
    const char* command; // "render" or "play"; messages about faces name the patch instead
    std::string leaf;    // the target's name inside the work folder
    // The command line (after pqhost) writing `target`; `twice` names it by a second option too.
    std::function<std::string(const fs::path& patch, const fs::path& target, const fs::path& dir, bool twice)>
        arguments;
    // The faces row: the target is the patch's face file, relative to the work folder.
    bool isFace() const { return std::string(option).rfind("faces", 0) == 0; }
};

std::vector<OutputOption> outputOptions() {
    const auto q = [](const fs::path& p) { return "'" + p.string() + "'"; };
    const std::string live = " --no-audio --quit-after 0";
    return {
        {"render_o", "-o", "render", "out.wav",
         [=](const fs::path& p, const fs::path& t, const fs::path&, bool twice) {
             return "render " + q(p) + " -o " + q(t) + (twice ? " --save " + q(t) : "");
         }},
        {"render_save", "--save", "render", "saved.json",
         [=](const fs::path& p, const fs::path& t, const fs::path& d, bool twice) {
             return "render " + q(p) + " -o " + q(twice ? t : d / "out.wav") + " --save " + q(t);
         }},
        {"render_export_waves", "--export-waves", "render", "waves/ed-Wave1.wav",
         [=](const fs::path& p, const fs::path& t, const fs::path& d, bool twice) {
             return "render " + q(p) + " -o " + q(d / "out.wav") + " --export-waves " + q(t.parent_path()) +
                    (twice ? " --save " + q(t) : "");
         }},
        {"render_face", "faces[0]: file", "", "face.png",
         [=](const fs::path& p, const fs::path& t, const fs::path& d, bool twice) {
             return "render " + q(p) + " -o " + q(twice ? t : d / "out.wav");
         }},
        {"play_record", "--record", "play", "take.wav",
         [=](const fs::path& p, const fs::path& t, const fs::path&, bool twice) {
             return "play " + q(p) + " --headless" + live + " --record " + q(t) +
                    (twice ? " --save " + q(t) : "");
         }},
        {"play_save", "--save", "play", "saved.json",
         [=](const fs::path& p, const fs::path& t, const fs::path&, bool twice) {
             return "play " + q(p) + " --headless" + live + " --save " + q(t) +
                    (twice ? " --record " + q(t) : "");
         }},
        // Without a display: the places are checked before the display is looked for.
        {"play_screenshot", "--screenshot", "play", "window.png",
         [=](const fs::path& p, const fs::path& t, const fs::path&, bool twice) {
             return "play " + q(p) + live + " --screenshot " + q(t) + (twice ? " --record " + q(t) : "");
         }},
    };
}

struct HostileKind {
    const char* name;
    const char* reason; // what the refusal says
    // Makes the place at `target` (false: cannot be made here). The patch and the wave it
    // reads are placed at the target by the row itself.
    std::function<bool(const fs::path& target, const fs::path& outside)> make;
};

// One option per case: the cases run side by side.
struct OutputTargets : RenderFiles, ::testing::WithParamInterface<size_t> {
    const OutputOption option = outputOptions().at(GetParam());
    // Runs one row; answers false when the kind cannot be made on this machine.
    bool refuses(const OutputOption& o, const HostileKind& kind) {
        const std::string shown = std::string(o.command) + " " + o.option + " against " + kind.name;
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        fs::remove_all(outside, ignored);
        fs::create_directories(dir);
        fs::create_directories(outside);
        write(outside / "keep.txt", "precious");
        const bool missing = std::string(kind.name) == "a missing folder";
        fs::path target = (missing ? dir / "missing" : dir) / o.leaf;
        if (!missing) fs::create_directories(target.parent_path());
        const bool isPatch = std::string(kind.name) == "the patch",
                   isWave = std::string(kind.name) == "a wave it reads";
        const fs::path patch = isPatch ? target : dir / "p.json";
        const fs::path wave = isWave ? target : dir / "read.wav";
        writeWave(wave, 64);
        const std::string face = !o.isFace() ? std::string() : missing ? "missing/" + o.leaf : o.leaf;
        if (!isPatch && !isWave && !kind.make(target, outside)) return false;
        write(patch, editorPatch(wave, face));
        const bool twice = std::string(kind.name) == "another output of the run";
        const std::map<std::string, std::string> before = tree(dir), away = tree(outside);
        std::string err;
        const std::string environment =
            std::string(o.option) == "--screenshot" ? "env -u DISPLAY -u WAYLAND_DISPLAY " : "";
        const int status =
            shell(environment + kPqhost + " " + o.arguments(patch, target, dir, twice) + " 1>&2", &err);
        // Standard output went to standard error too: a refusal prints nothing else.
        EXPECT_EQ(status, 1) << shown << "\n" << err;
        const std::string place = *o.command ? std::string(o.command) + ": " : patch.string() + ": ";
        EXPECT_THAT(err, ::testing::StartsWith("pqhost: " + place)) << shown;
        EXPECT_THAT(err, ::testing::HasSubstr(o.option)) << shown;
        EXPECT_THAT(err, ::testing::HasSubstr(kind.reason)) << shown;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << shown << "\n" << err;
        EXPECT_EQ(err.find("playing"), std::string::npos) << shown;
        EXPECT_EQ(tree(dir), before) << shown << "\n" << err;
        EXPECT_EQ(tree(outside), away) << shown;
        return true;
    }
};

const std::vector<HostileKind>& hostileKinds() {
    static const std::vector<HostileKind> kinds = {
        {"the patch", "it is the patch file itself", nullptr},
        {"a wave it reads", "it is a file the patch reads", nullptr},
        {"a FIFO", "it is a FIFO",
         [](const fs::path& t, const fs::path&) { return ::mkfifo(t.c_str(), 0600) == 0; }},
        {"a symbolic link", "it is a symbolic link",
         [](const fs::path& t, const fs::path& outside) {
             fs::create_symlink(outside / "keep.txt", t);
             return true;
         }},
        {"a dangling symbolic link", "it is a symbolic link",
         [](const fs::path& t, const fs::path& outside) {
             fs::create_symlink(outside / "nothing.txt", t);
             return true;
         }},
        {"a directory", "it is a directory",
         [](const fs::path& t, const fs::path&) { return fs::create_directory(t); }},
        {"a missing folder", "missing does not exist", [](const fs::path&, const fs::path&) { return true; }},
        {"another output of the run", "it is also named by",
         [](const fs::path&, const fs::path&) { return true; }},
    };
    return kinds;
}

TEST_P(OutputTargets, RefusesWhatItMustNotWriteBeforeTheRun) {
    const OutputOption& o = option;
    for (const HostileKind& kind : hostileKinds())
        EXPECT_TRUE(refuses(o, kind));
    // And it takes a new name (the window's picture needs a display: the window's test).
    if (std::string(o.option) == "--screenshot") return;
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    fs::create_directories(dir);
    writeWave(dir / "read.wav", 64);
    const fs::path target = dir / o.leaf;
    const std::string face = o.isFace() ? o.leaf : std::string();
    const fs::path patch = write(dir / "p.json", editorPatch(dir / "read.wav", face));
    std::string err;
    EXPECT_EQ(shell(kPqhost + " " + o.arguments(patch, target, dir, false) + " >/dev/null", &err), 0) << err;
    EXPECT_TRUE(fs::is_regular_file(target));
}

// A copy of a device node, where the system lets us make one (as root).
TEST_P(OutputTargets, RefusesADeviceNode) {
    const HostileKind device{"a device node", "it is a device", [](const fs::path& t, const fs::path&) {
                                 return ::mknod(t.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
                             }};
    if (!refuses(option, device)) GTEST_SKIP() << "device nodes cannot be made here (not root)";
}

INSTANTIATE_TEST_SUITE_P(EveryOption, OutputTargets, ::testing::Range(size_t(0), outputOptions().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(outputOptions().at(info.param).name);
                         });

// The run's files land together or not at all: when the last of them (the saved patch) cannot
// be written, neither the WAV, the faces nor the waves are left, and what stood there before
// is untouched.
TEST_F(RenderFiles, ALastWriteThatFailsLeavesNoneOfTheRunsFiles) {
    writeWave(dir / "read.wav", 2048);
    const fs::path patch = write(root / "p.json", R"({"sampleRate": 48000, "blockSize": 64, "length": 0.01,
      "modules": [{"name": "ed", "library": "pq_Modules", "id": "pq WaveEditor", "subtype": 2,
                   "values": {"Wave Length": 2048, "Wave2": {"wav": ")" +
                                                      (dir / "read.wav").string() + R"("}}},
                  {"name": "env", "library": "pq_Modules", "id": "PQADSR3"}],
      "events": [{"time": 0.001, "pin": "ed.Generate", "value": "SINE"}],
      "faces": [{"module": "ed", "width": 64, "height": 20, "file": "ed.png"}],
      "output": ["env.Signal Out"]})");
    const fs::path old = write(dir / "out.wav", "old");
    const std::map<std::string, std::string> before = tree(dir);
    // 24 KiB: the WAV (2 KiB), the face and each wave (8 KiB) fit; the saved patch's lists of
    // samples do not.
    std::string err;
    EXPECT_EQ(shell("ulimit -f 24; " + kPqhost + " render " + patch.string() + " -o " + old.string() +
                        " --export-waves " + (dir / "waves").string() + " --save " +
                        (dir / "saved.json").string(),
                    &err),
              1);
    EXPECT_THAT(err, ::testing::HasSubstr("saved.json: File too large"));
    EXPECT_EQ(tree(dir), before);
    // The same run without the limit leaves every file.
    ASSERT_EQ(shell(kPqhost + " render " + patch.string() + " -o " + old.string() + " --export-waves " +
                        (dir / "waves").string() + " --save " + (dir / "saved.json").string() + " >/dev/null",
                    &err),
              0)
        << err;
    EXPECT_EQ(listing(dir), (std::set<std::string>{"ed.png", "out.wav", "read.wav", "saved.json", "waves"}));
    EXPECT_GT(fs::file_size(dir / "waves" / "ed-Wave2.wav"), 2048u * 4);
    EXPECT_GT(fs::file_size(dir / "saved.json"), 24u * 1024);
}

// play's files land together at quit or not at all: when the saved patch cannot be written,
// the recording is not left either.
TEST_F(RenderFiles, PlayLeavesNoneOfItsFilesWhenOneFails) {
    std::string wave;
    for (int i = 0; i < 2048; ++i)
        wave += (i ? ", " : "") + std::to_string(0.123456789 * std::sin(i * 0.01));
    const fs::path patch = write(root / "p.json", R"({"sampleRate": 48000, "blockSize": 64, "length": 1,
      "modules": [{"name": "ed", "library": "pq_Modules", "id": "pq WaveEditor", "subtype": 2,
                   "values": {"Wave Length": 2048, "Wave1": [)" +
                                                      wave + R"(]}},
                  {"name": "env", "library": "pq_Modules", "id": "PQADSR3"}],
      "output": ["env.Signal Out"]})");
    const std::string run = kPqhost + " play " + patch.string() +
                            " --headless --no-audio --quit-after 0 --record " + (dir / "take.wav").string() +
                            " --save " + (dir / "saved.json").string();
    std::string err;
    // 16 KiB: the few blocks recorded fit, the saved patch's list of samples does not.
    EXPECT_EQ(shell("ulimit -f 16; " + run + " >/dev/null", &err), 1);
    EXPECT_THAT(err, ::testing::HasSubstr("saved.json: File too large"));
    EXPECT_TRUE(listing(dir).empty());
    ASSERT_EQ(shell(run + " >/dev/null", &err), 0) << err;
    EXPECT_EQ(listing(dir), (std::set<std::string>{"saved.json", "take.wav"}));
    EXPECT_GT(fs::file_size(dir / "saved.json"), 16u * 1024);
    EXPECT_LT(fs::file_size(dir / "take.wav"), 16u * 1024);
}

// A reader that closes the pipe early ends the render with a message and exit 1, not a signal.
TEST_F(RenderFiles, AClosedPipeIsToldNotASignal) {
    const fs::path patch = write(root / "p.json", patchText(10.0));
    const fs::path status = root / "status.txt";
    ASSERT_EQ(shell("(" + kPqhost + " render " + patch.string() + " -o - 2>" +
                    (root / "render.err").string() + "; echo $? >" + status.string() +
                    ") | head -c 100 >/dev/null"),
              0);
    std::ifstream code(status);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(code), {}), "1\n");
    std::ifstream in(root / "render.err");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "pqhost: cannot write standard output: the output was closed\n");
}

// Every WAV the host writes has the 32-bit float header in full: the fmt chunk with its
// extension size (0), a fact chunk with the frames, then the data, whichever writes it.
TEST_F(RenderFiles, EveryWavHasTheFullFloatHeader) {
    writeWave(dir / "read.wav", 64);
    const fs::path patch = write(root / "p.json", editorPatch(dir / "read.wav"));
    std::string err;
    ASSERT_EQ(shell(kPqhost + " render " + patch.string() + " -o " + (dir / "out.wav").string() +
                        " --export-waves " + (dir / "waves").string() + " >/dev/null",
                    &err),
              0)
        << err;
    ASSERT_EQ(shell(kPqhost + " render " + patch.string() + " -o - >" + (dir / "piped.wav").string(), &err),
              0)
        << err;
    ASSERT_EQ(shell(kPqhost + " play " + patch.string() +
                        " --headless --no-audio --quit-after 0.05 --record " + (dir / "take.wav").string() +
                        " >/dev/null",
                    &err),
              0)
        << err;
    for (const fs::path& file :
         {dir / "out.wav", dir / "piped.wav", dir / "waves" / "ed-Wave1.wav", dir / "take.wav"}) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        ASSERT_GE(bytes.size(), 58u) << file;
        const auto u16 = [&](size_t at) {
            return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8;
        };
        const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
        const uint32_t frames = uint32_t((bytes.size() - 58) / 4); // every file here is mono
        EXPECT_EQ(bytes.substr(0, 4), "RIFF") << file;
        EXPECT_EQ(u32(4), bytes.size() - 8) << file;
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ") << file;
        EXPECT_EQ(u32(16), 18u) << file;        // the fmt chunk with its extension size
        EXPECT_EQ(u16(20), 3u) << file;         // IEEE float
        EXPECT_EQ(u16(22), 1u) << file;         // channels
        EXPECT_EQ(u32(24), 48000u) << file;     // sample rate
        EXPECT_EQ(u32(28), 48000u * 4) << file; // bytes per second
        EXPECT_EQ(u16(32), 4u) << file;         // block align
        EXPECT_EQ(u16(34), 32u) << file;        // bits
        EXPECT_EQ(u16(36), 0u) << file;         // no extension
        EXPECT_EQ(bytes.substr(38, 4), "fact") << file;
        EXPECT_EQ(u32(42), 4u) << file;
        EXPECT_EQ(u32(46), frames) << file;
        EXPECT_EQ(bytes.substr(50, 4), "data") << file;
        EXPECT_EQ(u32(54), frames * 4) << file;
        EXPECT_GT(frames, 0u) << file;
    }
}

// The peak memory of a render of 10 minutes, against one of 10 seconds measured the same way.
long peakKilobytes(const fs::path& patch, const fs::path& out) {
    const std::string patchArg = patch.string(), outArg = out.string();
    std::vector<char*> argv = {const_cast<char*>(kPqhost.c_str()),  const_cast<char*>("render"),
                               const_cast<char*>(patchArg.c_str()), const_cast<char*>("-o"),
                               const_cast<char*>(outArg.c_str()),   nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, kPqhost.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

TEST_F(RenderFiles, MemoryStaysFlatInTheRenderLength) {
    const long shortRender = peakKilobytes(write(root / "short.json", patchText(10)), dir / "short.wav");
    const long longRender = peakKilobytes(write(root / "long.json", patchText(600)), dir / "long.wav");
    ASSERT_GT(shortRender, 0);
    ASSERT_GT(longRender, 0);
    EXPECT_EQ(fs::file_size(dir / "long.wav") - fs::file_size(dir / "short.wav"), 590u * 48000 * 4);
    // Keeping the output whole would take 110 MiB more for the long render.
    EXPECT_LT(longRender - shortRender, 16 * 1024) << shortRender << " KiB against " << longRender << " KiB";
    std::printf("peak memory: %ld KiB for 10 s, %ld KiB for 10 min\n", shortRender, longRender);
}

} // namespace
