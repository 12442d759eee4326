// The status of a job run over one tab, on the line of its tool window's controls: while it runs a
// bar with its percentage and Cancel; when the document changed since it ran, "stale (document
// changed)"; and Run again.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

struct JobLine {
    bool running = false;
    double fraction = 0;        // of the work done, while running
    float bar_width = 140;      // points
    bool stale = false;         // the document changed since the run
    bool run_again = true;      // a Run again button beside the stale note
    bool run_again_when_done = false;  // and once the run is done
    bool stale_first = false;   // the stale note before the bar
};

struct JobLineChoice {
    bool cancel = false;
    bool run_again = false;
};

// Draws the line's items after what is on the current line, each named "{prefix}/progress",
// "{prefix}/cancel", "{prefix}/stale" and "{prefix}/run-again" for tests.
JobLineChoice job_line(std::string_view prefix, const JobLine& line);

// The percentage a job line's bar shows: "42%".
std::string job_percent(double fraction);

}  // namespace quorvel
