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
    std::string bar_text;       // what the bar shows in place of the percentage ("searching 42%")
    bool cancel = true;         // a Cancel button beside the bar (off: the job is cancelled elsewhere)
    bool stale = false;         // the document changed since the run
    bool run_again = true;      // a Run again button beside the stale note
    bool run_again_when_done = false;  // and once the run is done
    bool stale_first = false;   // the stale note before the bar
    // Where the line goes: after what is on the current line, `spacing` points before the bar
    // and before the stale note (negative: the style's item spacing), or beginning the line when
    // nothing is on it yet.
    bool starts_line = false;
    float spacing = -1;
    // The bar with its Cancel and the stale note with its Run again each go onto the next line
    // when the row has no room for them, instead of being cut at the window's edge.
    bool wrap = false;
    bool small_buttons = false;  // Cancel and Run again as small buttons, for a row of small ones
    // A tool that says it in its own words: the stale note's text (empty: the one above), and the
    // last parts of the items' names.
    std::string_view stale_text;
    std::string_view progress_id = "progress";
    std::string_view stale_id = "stale";
    std::string_view run_again_id = "run-again";
};

struct JobLineChoice {
    bool cancel = false;
    bool run_again = false;
};

// Draws the line's items, named "{prefix}/progress", "{prefix}/cancel", "{prefix}/stale" and
// "{prefix}/run-again" for tests unless the line names them otherwise. What follows on the same line starts with SameLine.
JobLineChoice job_line(std::string_view prefix, const JobLine& line);

// The percentage a job line's bar shows: "42%".
std::string job_percent(double fraction);

}  // namespace quorvel
