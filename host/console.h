// What the host tells the person at the console besides the data asked for: how much it says
// (-q, -v) and the progress line of long runs.
//
// Quiet runs write only errors on standard error and the data asked for; verbose runs also say
// what the host does (which library file it loaded from where, block counts), on standard
// error so that standard output keeps the data alone.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host/patch.h"

namespace pqhost {

enum class Verbosity { quiet, normal, verbose };

// A line "pqhost: <text>" on standard error, when `verbosity` is verbose (the progress line
// is cleared first).
void tellVerbose(Verbosity verbosity, const std::string& text);

// One line per library a patch loads: its name in the patch, the file and the modules using it.
std::vector<std::string> loadedLibraryLines(const Patch& patch);

// The line "<what>  42%  0:03 done, 0:04 left" on standard error, rewritten in place, for runs
// that last longer than a while (2 s, or PQ_PROGRESS_AFTER seconds) and only when standard
// error is a terminal; it is cleared when the run ends, so that what follows starts on a clean
// line.
class ProgressLine {
public:
    // `shown`: false for quiet runs; the line is shown only on a terminal anyway.
    ProgressLine(std::string what, bool shown);
    ~ProgressLine() { finish(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `done` from 0 to 1.
    void update(double done);
    // Clears the line when it was shown.
    void finish();
    // Clears the progress line being shown, if any, before other text goes to the terminal;
    // the next update draws it again below that text.
    static void clear();

    // The seconds a run lasts before its line is shown: PQ_PROGRESS_AFTER when it is a number
    // of 0 or more, else 2.
    static double delaySeconds();

private:
    using Clock = std::chrono::steady_clock;
    std::string what_;
    bool enabled_ = false, drawn_ = false;
    double delay_ = 2;
    Clock::time_point start_, lastDrawn_;
    static ProgressLine* shown_; // the line on the terminal now
};

} // namespace pqhost
