// The lines between two times of a time-ordered log written to a file: each end found by a
// binary search over the lines' times (an absent end is the start or the end of the document),
// the bytes between copied through a temporary file and an atomic replace, compressed when the
// target's name asks for it.
#pragma once

#include <filesystem>
#include <optional>

#include "app/task_outcome.h"
#include "jobs.h"
#include "log/timestamp.h"
#include "text/tree.h"

namespace quorvel {

struct App;

// An end without a date after a start with one takes the start's date, and the next day when it
// would lie before the start: 2024-05-01 23:00 to 01:00 means up to 01:00 on May 2.
std::optional<Timestamp> end_on_start_day(const std::optional<Timestamp>& from, const std::optional<Timestamp>& to);

// The task body: the lines from the first at or after `from` up to and including the whole
// second of `to` into `target`. "The document has no timestamps to go by." when a time cannot
// be placed, "No lines between these times." when nothing lies between them.
TaskOutcome export_between_times(const PieceTree& text, const std::optional<Timestamp>& from,
                                 const std::optional<Timestamp>& to, const std::filesystem::path& target,
                                 const ProgressPair* progress, const CancelFlag& cancel);

// Asks for the file (unless `target` is given) and starts the task "Exporting lines between
// times" over a snapshot of the active document.
void export_lines_between_times(App& app, std::optional<Timestamp> from, std::optional<Timestamp> to,
                                std::optional<std::filesystem::path> target = std::nullopt);

}  // namespace quorvel
