// pqhost: the substitute host's command line.
//
//   pqhost info <library> [--json]        SDK version and text, and every module it describes and creates
//                                         with its pins' ranges, units and entries (a library named
//                                         without a path is searched for, host/plugin_search.h);
//                                         --json: one JSON document (host/info_report.h)
//   pqhost render <patch.json|-> -o <file.wav|-> [--plugins <dir>] [--save <patch.json>]
//                [--export-waves <dir>]   renders a patch's outputs to a 32-bit float WAV file;
//                                         --save writes the patch as it stands at the end,
//                                         --export-waves the GUI modules' waves as WAV files
//   pqhost play <patch.json|-> [--record <file.wav>] [--quit-after S] [--save <patch.json>]
//              [--headless] [--no-audio] [--screenshot <file.png>] [--loop]
//              [--audio jack|alsa|oss|default] [--midi <port pattern>]
//                                         plays a patch live in a window: faces to draw on,
//                                         controls for every module, a scope, notes from the
//                                         computer keyboard and MIDI, sound on the default device
//                                         or JACK; --loop plays its timeline again and again
//   pqhost validate <library>... [--seed N] [--rounds N] [--timeout S] [--level quick|thorough]
//                   [--check NAME]... [--module ID] [--json] [--in-process] | --list-checks
//                                         puts every module of each library through the named checks
//                                         with good and hostile input, each check in a process of its
//                                         own; a failure is reported with its kind, seed, fewest rounds
//                                         and the command that repeats it; thorough runs eight seeds
//
// Every command takes -q (only errors and the data asked for) and -v (also what the host does);
// render and play take -n (refuse to replace a file). Long renders and validations show a
// progress line on a terminal (host/console.h). Exit codes: 0 done, 1 failed, 2 usage.
//
// `pqhost --help`, `pqhost <command> --help` and `pqhost --version` answer on standard output.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/console.h"
#include "host/host_error.h"
#include "host/info_report.h"
#include "host/patch.h"
#include "host/patch_runner.h"
#include "host/patch_save.h"
#include "host/play/play_command.h"
#include "host/plugin_library.h"
#include "host/plugin_search.h"
#include "host/render_output.h"
#include "host/validate.h"
#include "host/validate_command.h"

namespace {

constexpr const char* kLibraryHelp =
    "A module library: a path, or a name (pq_ADSR3 or pq_ADSR3.so) looked for in the current folder, "
    "the folders of PQ_PLUGIN_PATH, ../lib/pq-modules beside pqhost and plugins/ beside pqhost";
constexpr const char* kPluginsHelp =
    "Where libraries named without a path are found after the patch's folder (without it: the folders "
    "of PQ_PLUGIN_PATH, ../lib/pq-modules beside pqhost, then plugins/ beside pqhost)";

struct InfoOptions {
    std::string library;
    bool json = false;
    pqhost::Verbosity verbosity = pqhost::Verbosity::normal;
};

struct RenderOptions {
    std::string patch;
    std::string output;
    std::filesystem::path plugins;
    std::string save;        // --save: the patch as it stands at the end
    std::string exportWaves; // --export-waves: a folder for the GUI modules' waves
    bool noClobber = false;
    pqhost::Verbosity verbosity = pqhost::Verbosity::normal;
};

// A library named on the command line: a path, or a name found in the current folder and then
// in the plug-in folders (host/plugin_search.h).
std::string libraryFile(const std::string& name, pqhost::Verbosity verbosity) {
    const pqhost::PluginLookup lookup = pqhost::findPluginLibrary(name, pqhost::pluginSearchPlaces(".", {}));
    if (!lookup.found) throw pqhost::HostError("library '" + name + "' " + pqhost::lookedFor(lookup));
    pqhost::tellVerbose(
        verbosity, "library " + name + " found at " + lookup.found->string() + " (place " +
                       std::to_string(std::find(lookup.looked.begin(), lookup.looked.end(), *lookup.found) -
                                      lookup.looked.begin() + 1) +
                       " of " + std::to_string(lookup.looked.size()) + " looked at)");
    return lookup.found->string();
}

int render(const RenderOptions& o) {
    const pqhost::Patch patch = pqhost::loadPatch(o.patch, o.plugins);
    if (o.output.empty()) throw pqhost::HostError("render: -o: an empty name");
    if (patch.outputs.empty())
        throw pqhost::HostError(patch.file.string() + ": output: the patch names no audio output to render");
    // Every place is checked before the render starts, so that a refusal costs no time and
    // writes nothing.
    pqhost::RunOutputs outputs({"render", o.output, "-o", o.save, o.exportWaves, {}, true, o.noClobber},
                               patch);
    const bool quiet = o.verbosity == pqhost::Verbosity::quiet;
    if (!quiet)
        for (const std::string& warning : patch.warnings) // once the run is sure to start
            std::fprintf(stderr, "pqhost: warning: %s\n", warning.c_str());
    for (const std::string& line : pqhost::loadedLibraryLines(patch))
        pqhost::tellVerbose(o.verbosity, line);
    pqhost::tellVerbose(o.verbosity, "rendering " + std::to_string(patch.lengthSamples) + " samples at " +
                                         std::to_string(int64_t(patch.sampleRate)) + " Hz in blocks of " +
                                         std::to_string(patch.blockSize) + " samples");
    pqhost::PatchRunner runner(patch);
    outputs.startAudio(int32_t(patch.outputs.size()), int32_t(patch.sampleRate), patch.lengthSamples);
    pqhost::ProgressLine progress("rendering", !quiet);
    runner.stream([&](const float* const* channels, int32_t count) { outputs.writeAudio(channels, count); },
                  [&](double done) { progress.update(done); });
    progress.finish();
    outputs.finishAudio();
    outputs.writeFaces(runner.faces());
    std::vector<pqhost::ExportedWave> waves;
    if (!o.exportWaves.empty()) {
        waves = pqhost::exportedWaves(patch, runner);
        outputs.writeWaves(waves, int32_t(patch.sampleRate));
    }
    if (!o.save.empty()) outputs.writeSavedPatch(pqhost::savedPatchText(patch, runner, o.save));
    const std::vector<std::string> written = outputs.commit();
    if (quiet) return 0;
    // With the WAV on standard output, the report goes to standard error.
    std::FILE* report = o.output == "-" ? stderr : stdout;
    std::fprintf(report, "rendered %s: %lld samples at %g Hz in %lld blocks of %d, %zu channel(s) to %s\n",
                 patch.file.c_str(), static_cast<long long>(patch.lengthSamples), double(patch.sampleRate),
                 static_cast<long long>(runner.blocks()), patch.blockSize, patch.outputs.size(),
                 o.output.c_str());
    for (const pqhost::ModuleReport& m : runner.report()) {
        if (m.gui)
            std::fprintf(report, "  GUI module %s: set %lld values\n", m.name.c_str(),
                         static_cast<long long>(m.valuesSent));
        else if (m.voices == 1)
            std::fprintf(report, "  module %s: ran %lld blocks, slept %lld\n", m.name.c_str(),
                         static_cast<long long>(m.blocksRun), static_cast<long long>(m.blocksSlept));
        else
            std::fprintf(report, "  module %s: %d voices ran %lld blocks, slept %lld\n", m.name.c_str(),
                         m.voices, static_cast<long long>(m.blocksRun),
                         static_cast<long long>(m.blocksSlept));
    }
    // The files in the order written: the WAV, the faces, the waves, the saved patch.
    size_t next = 1;
    for (size_t i = 0; i < runner.faces().size(); ++i, ++next) {
        const pqhost::FaceImage& image = runner.faces()[i].second;
        std::fprintf(report, "  face %s (%dx%d)\n", written[next].c_str(), image.width, image.height);
    }
    for (size_t i = 0; i < waves.size(); ++i, ++next)
        std::fprintf(report, "  wave %s\n", written[next].c_str());
    if (!o.save.empty()) std::fprintf(report, "  saved patch %s\n", o.save.c_str());
    return 0;
}

int info(const InfoOptions& o) {
    const std::string file = libraryFile(o.library, o.verbosity);
    const std::string report = o.json ? pqhost::infoJson(file) : pqhost::infoText(file);
    std::fputs(report.c_str(), stdout);
    return 0;
}

// A number's range that NaN and the infinities fail too (a range check alone lets NaN pass,
// since it compares false with any bound).
CLI::Validator finiteIn(double low, double high) {
    const std::string range = "[" + CLI::detail::to_string(low) + " - " + CLI::detail::to_string(high) + "]";
    return CLI::Validator(
        [low, high, range](std::string& text) -> std::string {
            double value = 0;
            if (!CLI::detail::lexical_cast(text, value)) return "not a number: " + text;
            if (!std::isfinite(value) || value < low || value > high)
                return "value " + text + " not a finite number in " + range;
            return {};
        },
        "FINITE in " + range);
}

// -q and -v on a command; they exclude each other.
void addVerbosity(CLI::App* command, pqhost::Verbosity& verbosity) {
    CLI::Option* quiet = command->add_flag_callback(
        "-q,--quiet", [&verbosity] { verbosity = pqhost::Verbosity::quiet; },
        "Write only errors (on standard error) and the data asked for");
    CLI::Option* verbose = command->add_flag_callback(
        "-v,--verbose", [&verbosity] { verbosity = pqhost::Verbosity::verbose; },
        "Also say what the host does (libraries loaded and from where, runs, block counts) on standard "
        "error");
    quiet->excludes(verbose);
}

// The vector instructions the modules choose on this processor. The host runs no module code
// to ask: it tests the processor as the modules do when they choose (the oscillator's voices in
// eight AVX2 lanes or four SSE2 lanes, the band tables' transforms in AVX or SSE2).
std::string vectorInstructions() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool avx = __builtin_cpu_supports("avx");
    return std::string("the oscillator's voices in ") + (avx2 ? "AVX2 (8 lanes)" : "SSE2 (4 lanes)") +
           ", its band tables' transforms in " + (avx ? "AVX" : "SSE2") +
           " (this processor's support, tested as the modules test it)";
#else
    return "the modules' portable code (no x86-64 vector instructions in this build)";
#endif
}

std::string versionText() {
#if defined(__clang__)
    const std::string compiler = "clang " __clang_version__;
#elif defined(__GNUC__)
    const std::string compiler = "GCC " __VERSION__;
#else
    const std::string compiler = "unknown";
#endif
    return "pqhost " PQHOST_VERSION "\ncommit: " PQHOST_COMMIT "\ncompiler: " + compiler +
           "\nvector instructions: " + vectorInstructions();
}

constexpr const char* kFooter =
    "Exit status:\n"
    "  0                           Done\n"
    "  1                           Failed: bad input (a patch, a library, a file), a refused or failed "
    "write, a "
    "module that failed validation\n"
    "  2                           Usage: an unknown command or option, a missing or malformed argument\n"
    "\n"
    "Environment:\n"
    "  PQ_PLUGIN_PATH              Colon-separated folders where module libraries are looked for\n"
    "  PQ_PROGRESS_AFTER           Seconds a render or validation runs before it shows a progress line on a "
    "terminal (2)";

} // namespace

int main(int argc, char** argv) {
    // A file-size limit makes a write fail with its reason instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // So does a closed pipe: `pqhost render p.json -o - | head` says the output was closed.
    std::signal(SIGPIPE, SIG_IGN);

    CLI::App app{"The substitute host: loads module libraries as a real host does.", "pqhost"};
    app.set_version_flag(
        "--version", versionText,
        "Show the version, the commit, the compiler and the vector instructions chosen here");
    app.footer(kFooter);
    app.require_subcommand(0, 1); // none is answered below, so that a stray word is named

    InfoOptions infoOptions;
    CLI::App* infoCommand = app.add_subcommand("info", "List a library's SDK information, modules and pins.");
    infoCommand->add_option("library", infoOptions.library, kLibraryHelp)->required();
    infoCommand->add_flag("--json", infoOptions.json,
                          "Write the report as one JSON document (docs/info.schema.json) on standard output");
    addVerbosity(infoCommand, infoOptions.verbosity);

    RenderOptions renderOptions;
    CLI::App* renderCommand =
        app.add_subcommand("render", "Render a patch's outputs to a 32-bit float WAV file.");
    renderCommand
        ->add_option("patch", renderOptions.patch, "The patch (JSON), or - to read it from standard input")
        ->required();
    renderCommand
        ->add_option("-o,--output", renderOptions.output,
                     "The WAV file to write (a new name or a regular file), or - for standard output")
        ->required();
    renderCommand->add_option("--plugins", renderOptions.plugins, kPluginsHelp);
    renderCommand->add_option(
        "--save", renderOptions.save,
        "Write the patch as it stands at the end of the render (GUI modules' final values)");
    renderCommand->add_option("--export-waves", renderOptions.exportWaves,
                              "Write each wave editor's waves as single-cycle 32-bit float WAV files here");
    renderCommand->add_flag("-n,--no-clobber", renderOptions.noClobber,
                            "Refuse to replace a file that exists (any file the render writes)");
    addVerbosity(renderCommand, renderOptions.verbosity);

    pqhost::PlayOptions playOptions;
    CLI::App* playCommand = app.add_subcommand(
        "play", "Play a patch live: its faces in a window, its outputs on the default audio device.");
    playCommand
        ->add_option("patch", playOptions.patch, "The patch (JSON), or - to read it from standard input")
        ->required();
    playCommand->add_option("--plugins", playOptions.plugins, kPluginsHelp);
    playCommand->add_option("--record", playOptions.record, "Write what plays to this 32-bit float WAV file");
    playCommand->add_option("--quit-after", playOptions.quitAfter, "Close by itself after this many seconds")
        ->check(finiteIn(0.0, 1.0e6));
    playCommand->add_option(
        "--save", playOptions.save,
        "On quit (and Ctrl+S) write the patch with the GUI modules' values and the fields");
    playCommand->add_flag("--headless", playOptions.headless, "Play without a window");
    playCommand->add_flag("--no-audio", playOptions.silent, "Play silently, without an audio device");
    playCommand
        ->add_option(
            "--audio", playOptions.audio,
            "The audio system: default (the audio library's default device; PulseAudio and "
            "PipeWire are reached through ALSA's default device, or PipeWire through its JACK), "
            "jack (ports pqhost:out_0, out_1... connected to the server's playback ports), alsa or oss")
        ->check(CLI::IsMember({"default", "jack", "alsa", "oss"}))
        ->default_str("default");
    CLI::Option* midiOption = playCommand->add_option(
        "--midi", playOptions.midiPattern,
        "Take notes from every MIDI port whose name contains this text (ignoring case), "
        "through JACK with --audio jack, else through the ALSA sequencer; \"virtual\" (or "
        "\"\") connects to nothing and waits for other programs to connect to pqhost's port");
    midiOption->expected(0, 1);
    playCommand->add_flag("--print-notes", playOptions.printNotes,
                          "Print each note typed on the keyboard with the sample it reached the audio at, "
                          "and on quit where the recording meets the JACK frame counter (for scripts)");
    playCommand->add_option("--screenshot", playOptions.screenshot, "Write a PNG of the window as it closes");
    playCommand->add_flag(
        "--print-layout", playOptions.printLayout,
        "Print where each face and control lies in the window once it is shown (for scripts)");
    playCommand->add_flag("--loop", playOptions.loop,
                          "Play the patch's timeline (timed values, strokes) again and again");
    playCommand->add_flag("-n,--no-clobber", playOptions.noClobber,
                          "Refuse to replace a file that exists (--record, --save, --screenshot)");
    addVerbosity(playCommand, playOptions.verbosity);

    pqhost::ValidateOptions validateOptions;
    bool listChecks = false;
    CLI::App* validateCommand =
        app.add_subcommand("validate", "Put every module of each library through the validator's checks.");
    validateCommand->add_option("library", validateOptions.libraries, kLibraryHelp);
    validateCommand->add_flag_callback(
        "--list-checks",
        [&listChecks] {
            listChecks = true;
            throw CLI::Success();
        },
        "List the checks by name, with the modules each applies to and what it checks");
    validateCommand
        ->add_option("--check", validateOptions.checks,
                     "Make only this check (repeat the option or separate names with commas)")
        ->delimiter(',')
        ->check(CLI::Validator([](std::string& name) { return pqhost::unknownCheckProblem(name); }, "NAME"));
    validateCommand->add_option("--module", validateOptions.module,
                                "Validate only the module of this identifier (any subtype)");
    validateCommand->add_flag("--json", validateOptions.json,
                              "Write the results as one JSON document on standard output "
                              "(docs/validate.schema.json); messages go to standard error");
    validateCommand->add_flag(
        "--in-process", validateOptions.inProcess,
        "Run every check in this process, without the processes that isolate each check, so that a "
        "debugger can follow it: a crash then ends the validator, a hang waits for ever, and leaks are not "
        "told per check. One library only (--module to pick one module)");
    validateCommand->add_option("--seed", validateOptions.seed, "Seed of the hostile input")
        ->check(CLI::Range(uint32_t(0), uint32_t(4294967295u)))
        ->capture_default_str();
    validateCommand->add_option("--rounds", validateOptions.rounds, "Rounds per check")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    validateCommand
        ->add_option("--timeout", validateOptions.timeout,
                     "Seconds a check may take before it counts as hung")
        ->check(CLI::Range(1u, 86400u))
        ->capture_default_str();
    validateCommand->add_option("--level", validateOptions.level, "quick: one run; thorough: eight seeds")
        ->check(CLI::IsMember({"quick", "thorough"}))
        ->capture_default_str();
    addVerbosity(validateCommand, validateOptions.verbosity);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        if (listChecks) {
            std::fputs(pqhost::checkListText().c_str(), stdout);
            return 0;
        }
        return app.exit(e); // --help, --version
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "pqhost: %s (pqhost --help shows the usage)\n", e.what());
        return 2;
    }
    try {
        if (*infoCommand) return info(infoOptions);
        if (*renderCommand) return render(renderOptions);
        if (*playCommand) {
            playOptions.midi = midiOption->count() > 0;
            return pqhost::play(playOptions);
        }
        if (*validateCommand) {
            if (validateOptions.libraries.empty()) {
                std::fputs("pqhost: validate: a library is needed (pqhost validate --help shows the usage)\n",
                           stderr);
                return 2;
            }
            if (validateOptions.inProcess && validateOptions.libraries.size() > 1) {
                std::fputs(
                    "pqhost: validate: --in-process validates one library (pqhost validate --help shows "
                    "the usage)\n",
                    stderr);
                return 2;
            }
            return pqhost::validateCommand(validateOptions, [&](const std::string& name) {
                return libraryFile(name, validateOptions.verbosity);
            });
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pqhost: %s\n", e.what());
        return 1;
    } catch (...) { // exit 1 is "failed", whatever failed
        std::fputs("pqhost: failed with an unknown error\n", stderr);
        return 1;
    }
    std::fputs(
        "pqhost: a command is needed: info, render, play or validate (pqhost --help shows the usage)\n",
        stderr);
    return 2;
}
