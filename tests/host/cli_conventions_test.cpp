// The command line's conventions, as a script sees them: -q and -v on every command, -n on the
// commands that write, the progress line (on a terminal only), the exit codes and --version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kPqhost = std::string(PQ_BINARY_DIR) + "/pqhost";
const std::string kTuner = std::string(PQ_BINARY_DIR) + "/plugins/pq_Tuner.so";

// An envelope with a click rectangle whose face is painted to face.png.
constexpr const char* kPatch = R"({"sampleRate": 48000, "blockSize": 256, "length": 0.05,
    "modules": [{"name": "env", "library": "pq_Modules", "id": "PQADSR3"},
                {"name": "b", "library": "pq_Modules", "id": "QM pq_ClickRectangle", "subtype": 2}],
    "events": [{"pin": "env.Gate", "gate": {"start": 0.001, "high": 0.002}}],
    "faces": [{"module": "b", "width": 8, "height": 8, "file": "face.png"}],
    "output": ["env.Signal Out"]})";

struct Cli : ::testing::Test {
    fs::path root =
        fs::path(::testing::TempDir()) / ("pq_cli." + std::to_string(::getpid()) + "." +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path patch = root / "p.json";
    void SetUp() override {
        fs::create_directories(root);
        std::ofstream(patch) << kPatch;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    struct Result {
        int status = -1;
        std::string out, err;
    };
    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Runs a shell command line in the test's folder, standard output and error apart.
    Result shell(const std::string& command) const {
        const fs::path out = root / ".out", err = root / ".err";
        const int status = std::system(("cd '" + root.string() + "' && (" + command + ") >" + out.string() +
                                        " 2>" + err.string() + " </dev/null")
                                           .c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
    }
    Result pqhost(const std::string& arguments) const { return shell(kPqhost + " " + arguments); }
    // Runs pqhost with a pseudo-terminal as its standard output and error; `out` holds what
    // the terminal showed.
    Result onTerminal(const std::string& environment, const std::string& arguments) const {
        return shell("script -qec \"" + environment + " " + kPqhost + " " + arguments + "\" /dev/null");
    }
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(root))
            if (entry.path().filename().string()[0] != '.') names.insert(entry.path().filename().string());
        return names;
    }
};

// -n refuses every file a run would replace, before the run, with one line naming the option,
// and leaves what stood there; new names are written as without it.
TEST_F(Cli, NoClobberRefusesEveryFileThatExists) {
    const std::string play = "play p.json --headless --no-audio --quit-after 0 -n ";
    struct Case {
        std::string existing, arguments;
    };
    const Case cases[] = {
        {"out.wav", "render p.json -n -o out.wav"},
        {"face.png", "render p.json -n -o out.wav"},
        {"saved.json", "render p.json --no-clobber -o out.wav --save saved.json"},
        {"take.wav", play + "--record take.wav"},
        {"saved.json", play + "--save saved.json"},
    };
    for (const Case& c : cases) {
        std::ofstream(root / c.existing) << "precious";
        const std::set<std::string> before = listing();
        const Result r = pqhost(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_THAT(r.err,
                    ::testing::MatchesRegex("pqhost: [^\n]*" + c.existing +
                                            "[^\n]*: it exists; -n/--no-clobber refuses to replace a file\n"))
            << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments;
        EXPECT_EQ(listing(), before) << c.arguments;
        EXPECT_EQ(read(root / c.existing), "precious") << c.arguments;
        fs::remove(root / c.existing);
        // With the name free, the same command writes it.
        EXPECT_EQ(pqhost(c.arguments).status, 0) << c.arguments;
        EXPECT_TRUE(fs::exists(root / c.existing)) << c.arguments;
        for (const char* written : {"out.wav", "face.png", "saved.json", "take.wav"})
            fs::remove(root / written);
    }
}

// -q leaves only errors and the data asked for; -v says what the host does, on standard error;
// the two together are a usage error.
TEST_F(Cli, QuietAndVerboseOnEveryCommand) {
    struct Case {
        std::string arguments;
        std::string data;     // what standard output holds when quiet ("" for nothing)
        std::string normally; // what standard output holds without -q
        std::string verbose;  // what -v adds on standard error
    };
    const Case cases[] = {
        {"info " + kTuner, "module \"pq Tuner\" subtype 0", "module \"pq Tuner\"", "found at " + kTuner},
        {"info pq_Tuner", "pin 2 \"pitchOut\"", "pin 2", "found at " + kTuner},
        {"render p.json -o out.wav", "", "rendered p.json", "library pq_Modules loaded from "},
        {"validate " + kTuner + " --rounds 5", "", "0 failed", "module \"pq Tuner\" subtype 0: passed"},
        {"play p.json --headless --no-audio --quit-after 0", "", "played ",
         "library pq_Modules loaded from "},
    };
    for (const Case& c : cases) {
        Result r = pqhost(c.arguments);
        ASSERT_EQ(r.status, 0) << c.arguments << ": " << r.err;
        EXPECT_THAT(r.out, HasSubstr(c.normally)) << c.arguments;
        EXPECT_THAT(r.err, Not(HasSubstr(c.verbose))) << c.arguments;

        r = pqhost(c.arguments + " -q");
        ASSERT_EQ(r.status, 0) << c.arguments << " -q: " << r.err;
        EXPECT_EQ(r.err, "") << c.arguments << " -q";
        if (c.data.empty()) {
            EXPECT_EQ(r.out, "") << c.arguments << " -q";
        } else {
            EXPECT_THAT(r.out, HasSubstr(c.data)) << c.arguments << " -q";
        }

        r = pqhost(c.arguments + " --verbose");
        ASSERT_EQ(r.status, 0) << c.arguments << " -v: " << r.err;
        EXPECT_THAT(r.out, HasSubstr(c.normally)) << c.arguments << " -v";
        EXPECT_THAT(r.err, HasSubstr(c.verbose)) << c.arguments << " -v";

        r = pqhost(c.arguments + " -q -v");
        EXPECT_EQ(r.status, 2) << c.arguments << " -q -v";
        EXPECT_THAT(r.err, HasSubstr("--quiet excludes --verbose")) << c.arguments;
    }
    // A quiet render to standard output writes the WAV alone.
    const Result r = pqhost("render p.json -o - -q");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, 4), "RIFF");
}

// Renders and validations show their progress on a terminal once they have run a while
// (PQ_PROGRESS_AFTER seconds), and clear it at the end; never when standard error is not a
// terminal, never when quiet, and not for a run shorter than the wait.
TEST_F(Cli, ProgressOnlyOnATerminal) {
    const std::string runs[] = {"render p.json -o out.wav", "validate " + kTuner + " --rounds 5"};
    for (const std::string& run : runs) {
        const std::string what = run.substr(0, 6) == "render" ? "rendering" : "validating";
        const ::testing::Matcher<std::string> line =
            ::testing::ContainsRegex(what + " +[0-9]+%  [0-9]+:[0-9][0-9] done, ");
        Result r = onTerminal("PQ_PROGRESS_AFTER=0", run);
        ASSERT_EQ(r.status, 0) << run << ": " << r.out;
        EXPECT_THAT(r.out, line) << run;
        EXPECT_THAT(r.out, HasSubstr("\r\033[K")) << run; // cleared at the end

        r = onTerminal("PQ_PROGRESS_AFTER=0", run + " -q");
        ASSERT_EQ(r.status, 0) << run << " -q: " << r.out;
        EXPECT_EQ(r.out, "") << run << " -q";

        r = onTerminal("PQ_PROGRESS_AFTER=3600", run);
        ASSERT_EQ(r.status, 0) << run;
        EXPECT_THAT(r.out, Not(line)) << run;
        EXPECT_THAT(r.out, Not(HasSubstr("\r\033[K"))) << run;

        // Standard error into a file: no line there, whatever the wait.
        r = shell("PQ_PROGRESS_AFTER=0 script -qec \"" + kPqhost + " " + run + " 2>" +
                  (root / "e.txt").string() + "\" /dev/null");
        ASSERT_EQ(r.status, 0) << run;
        EXPECT_EQ(read(root / "e.txt"), "") << run;
    }
    // The line is time done and time left, from the part done.
    const Result r = onTerminal("PQ_PROGRESS_AFTER=0", "render p.json -o out.wav");
    EXPECT_THAT(r.out, ::testing::ContainsRegex("rendering +[0-9]+%  0:0[0-9] done, 0:0[0-9] left"));
}

// 0 done, 1 failed, 2 usage: from the command line's parser, the patch, the libraries and the
// files alike, and the help says so.
TEST_F(Cli, ExitCodesAreTheDocumentedOnes) {
    std::ofstream(root / "bad.json") << R"({"modules": [}})";
    std::ofstream(root / "unknown.json") << R"({"length": 0.01, "sampleRat": 48000})";
    std::ofstream(root / "taken.wav") << "old";
    struct Case {
        std::string arguments;
        int status;
    };
    const Case cases[] = {
        {"--help", 0},
        {"render --help", 0},
        {"--version", 0},
        {"render p.json -o out.wav", 0},
        {"info " + kTuner, 0},
        {"render bad.json -o x.wav", 1},
        {"render unknown.json -o x.wav", 1},
        {"render missing.json -o x.wav", 1},
        {"render p.json -o taken.wav -n", 1},
        {"render p.json -o no/such/folder/x.wav", 1},
        {"info pq_NoSuchLibrary", 1},
        {"info p.json", 1},
        {"validate pq_NoSuchLibrary", 1},
        {"play bad.json --headless --no-audio", 1},
        {"", 2},
        {"frobnicate", 2},
        {"render", 2},
        {"render p.json", 2},
        {"render p.json -o x.wav --frobnicate", 2},
        {"render p.json -o x.wav -q -v", 2},
        {"validate x.so --rounds many", 2},
        {"info", 2},
        {"info a b", 2},
    };
    for (const Case& c : cases) {
        const Result r = pqhost(c.arguments);
        EXPECT_EQ(r.status, c.status) << "pqhost " << c.arguments << ": " << r.err;
        if (c.status != 0) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.arguments << ": " << r.err;
        }
    }
    EXPECT_THAT(pqhost("--help").out,
                ::testing::ContainsRegex("Exit status:\n  0 +Done\n  1 +Failed[^\n]*\n  2 +Usage"));
}

// "-" as the patch reads it from standard input: it renders as the same patch from a file
// does, its relative names resolve against the current folder (and a saved copy's against its
// own), and an empty or bad input is one clear error.
TEST_F(Cli, APatchFromStandardInput) {
    Result r = pqhost("render - -o piped.wav < p.json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("rendered standard input: "));
    ASSERT_EQ(pqhost("render p.json -o named.wav").status, 0);
    EXPECT_EQ(read(root / "piped.wav"), read(root / "named.wav"));
    EXPECT_EQ(shell("cat p.json | " + kPqhost + " render - -o - -q").out, read(root / "named.wav"));

    // A library named by a relative path: from the current folder when piped, from the patch's
    // folder when named.
    fs::create_directories(root / "lib");
    fs::create_directories(root / "sub");
    fs::copy_file(fs::path(PQ_BINARY_DIR) / "plugins" / "pq_ADSR3.so", root / "lib" / "pq_ADSR3.so");
    std::ofstream(root / "sub" / "q.json") << R"({"length": 0.01,
        "modules": [{"name": "env", "library": "lib/pq_ADSR3.so", "id": "PQADSR3"}],
        "output": ["env.Signal Out"]})";
    r = pqhost("render - -o q.wav --save sub/saved.json < sub/q.json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(read(root / "sub" / "saved.json"), HasSubstr("\"../lib/pq_ADSR3.so\""));
    EXPECT_EQ(pqhost("render sub/saved.json -o saved.wav").status, 0);
    EXPECT_EQ(read(root / "saved.wav"), read(root / "q.wav"));
    r = pqhost("render sub/q.json -o q.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("lib/pq_ADSR3.so"));

    struct Case {
        std::string input, error;
    };
    const Case cases[] = {
        {"", "pqhost: standard input: no patch: it was empty\n"},
        {"\n  \n", "pqhost: standard input: no patch: it was empty\n"},
        {"{\"modules\": [}", "pqhost: standard input: not valid JSON: "},
        {"{\"length\": 0.01, \"sampleRat\": 48000}", "pqhost: standard input: "},
    };
    for (const Case& c : cases) {
        std::ofstream(root / "in.txt") << c.input;
        for (const char* command : {"render - -o x.wav", "play - --headless --no-audio --quit-after 0"}) {
            r = pqhost(std::string(command) + " < in.txt");
            EXPECT_EQ(r.status, 1) << command << " < " << c.input;
            EXPECT_THAT(r.err, ::testing::StartsWith(c.error)) << command << " < " << c.input;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_FALSE(fs::exists(root / "x.wav"));
        }
    }
}

// --version: the version, the commit, the compiler, and the vector instructions the modules
// choose on this processor (the test asks the processor the same way).
TEST_F(Cli, VersionNamesCommitCompilerAndVectors) {
    const Result r = pqhost("--version");
    ASSERT_EQ(r.status, 0);
    EXPECT_THAT(r.out, ::testing::ContainsRegex("^pqhost [0-9]+\\.[0-9]+\\.[0-9]+\n"
                                                "commit: [^\n]+\n"
                                                "compiler: (GCC|clang) [0-9][^\n]*\n"
                                                "vector instructions: [^\n]+\n$"));
    EXPECT_THAT(r.out, Not(HasSubstr("commit: \n")));
#if defined(__x86_64__)
    EXPECT_THAT(r.out, HasSubstr(__builtin_cpu_supports("avx2") ? "voices in AVX2 (8 lanes)"
                                                                : "voices in SSE2 (4 lanes)"));
    EXPECT_THAT(r.out,
                HasSubstr(__builtin_cpu_supports("avx") ? "transforms in AVX " : "transforms in SSE2 "));
#endif
}

} // namespace
