/*
 * Writes what the host says on standard error besides the data asked for: verbose lines, one
 * summary line per loaded library file, and a progress line that rewrites itself in place. The
 * static shown_ records which ProgressLine is on the terminal, so tellVerbose can clear it first
 * and the next update redraws it below the new text.
 */
#include "host/console.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace pqhost {

void tellVerbose(Verbosity verbosity, const std::string& text) {
    if (verbosity != Verbosity::verbose) return;
    ProgressLine::clear();
    std::fprintf(stderr, "pqhost: %s\n", text.c_str());
}

std::vector<std::string> loadedLibraryLines(const Patch& patch) {
    struct Loaded {
        std::string library;
        std::filesystem::path file;
        std::string modules;
    };
    std::vector<Loaded> loaded;
    for (const PatchModule& module : patch.modules) {
        Loaded* same = nullptr;
        for (Loaded& l : loaded)
            if (l.file == module.libraryPath) same = &l;
        if (same == nullptr) {
            loaded.push_back({module.library, module.libraryPath, module.name});
        } else {
            same->modules += ", " + module.name;
        }
    }
    std::vector<std::string> lines;
    for (const Loaded& l : loaded)
        lines.push_back("library " + l.library + " loaded from " + l.file.string() + " (modules " +
                        l.modules + ")");
    return lines;
}

namespace {

// m:ss, or h:mm:ss from an hour on.
std::string clockText(double seconds) {
    // Negative times count as 0; for example 65 s gives "1:05" and 3725 s gives "1:02:05".
    const long total = std::lround(std::max(seconds, 0.0));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

} // namespace

ProgressLine* ProgressLine::shown_ = nullptr;

double ProgressLine::delaySeconds() {
    const char* text = std::getenv("PQ_PROGRESS_AFTER");
    if (text == nullptr || *text == '\0') return 2;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Trailing text, infinities, NaN and negatives all fall back to 2; "1.5" is taken, "1.5s" is
    // not.
    return *end == '\0' && std::isfinite(value) && value >= 0 ? value : 2;
}

ProgressLine::ProgressLine(std::string what, bool shown)
    : what_(std::move(what)), enabled_(shown && ::isatty(STDERR_FILENO) == 1), delay_(delaySeconds()),
      start_(Clock::now()) {}

void ProgressLine::update(double done) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Before the delay nothing is drawn, so short runs leave the terminal untouched.
    if (elapsed < delay_) return;
    // A few times a second is enough for the eye and costs the run nothing.
    if (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(250)) return;
    done = std::isfinite(done) ? std::clamp(done, 0.0, 1.0) : 0.0;
    // Remaining time scales elapsed time by the part still to do: 6 s at 0.6 done gives 4 s, shown
    // as "0:04 left".
    const std::string left =
        done > 0 ? clockText(elapsed * (1 - done) / done) + " left" : "time left unknown";
    std::fprintf(stderr, "\r%s %3d%%  %s done, %s\033[K", what_.c_str(), int(done * 100),
                 clockText(elapsed).c_str(), left.c_str());
    std::fflush(stderr);
    drawn_ = true;
    shown_ = this;
    lastDrawn_ = now;
}

void ProgressLine::finish() {
    if (!drawn_) return;
    drawn_ = false;
    // Another line may have drawn since, so shown_ is reset only when it still points here.
    if (shown_ == this) shown_ = nullptr;
    std::fflush(stdout); // what went before stands above the cleared line
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

void ProgressLine::clear() {
    if (shown_ != nullptr) shown_->finish();
}

} // namespace pqhost
