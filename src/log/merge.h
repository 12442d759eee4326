// Merging logs by time: the lines of several logs in one stream in time order, each line
// prefixed with the label of its log padded to the widest label and " │ ". Lines without a
// time (stack traces, wrapped messages) stay directly below the line before them in their own
// log. The output is UTF-8 with LF breaks whatever the inputs' encodings and breaks were.
//
// Times are compared as UTC when every input's first timed line has a zone, as dates when every
// one has a date; otherwise as times of day, each input rolling over to its next day on its own
// when its time falls back by more than 12 hours. Logs stream through one pending line each;
// behind it, each input's next lines are read, decoded and timed a few batches ahead on
// threads of their own while there are few inputs (log/merge_read_ahead.h), and the output is
// written by a writing thread in large chunks, so memory stays bounded whatever the logs' sizes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "jobs.h"
#include "lines.h"
#include "log/merge_line_time.h"
#include "log/timestamp.h"
#include "log/walk.h"
#include "text/tree.h"

namespace quorvel {

struct MergeInput {
    std::string label;
    PieceTree snapshot;  // with its encoding
};

struct MergeReader {
    bool has_prev = false;
    std::int64_t prev_key = 0;
    std::int64_t day = 0;
    LineReader reader;
    bool has_pending = false;
    // Decoded UTF-8 text of the next line, without its break: the reader's own bytes when they
    // are valid UTF-8 (they stay valid until the reader's next call), else `decoded`.
    std::string_view pending;
    std::string decoded;
    std::int64_t pending_key = 0;
    bool had_time = false;
};

struct MergeDone {
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    std::uint64_t untimed_files = 0;  // inputs without any timed line, empty ones included
};

struct MergeOutcome {
    enum class Kind { Done, Cancelled, Failed } kind = Kind::Done;
    MergeDone done;
    IoError error;  // when failed
};

// Labels made unique for the command line: a name that an earlier label already is becomes
// "{name} (2)", else "{name} (3)" and so on, the first candidate that no label made so far is
// (so "x (2)", "x", "x" gives "x (2)", "x", "x (3)").
std::vector<std::string> unique_merge_labels(const std::vector<std::string>& names);
// One prefix per input: the label padded with spaces to `width` characters, then " │ ".
std::vector<std::string> merge_label_prefixes(const std::vector<MergeInput>& inputs, std::size_t width);
std::vector<MergeReader> merge_readers(const std::vector<MergeInput>& inputs);
// The pending reader with the smallest key (the lower index on equal keys), from index `first`.
std::optional<std::size_t> pick_earliest_input(const std::vector<MergeReader>& readers, std::size_t first = 0);

// The sink is handed the output in chunks of about `chunk` bytes: small ones make a slow sink
// (a window's) hold the merge back soon, large ones (a command's output) keep the hand-overs
// between the merge and its writing thread few.
MergeOutcome merge_logs(const std::vector<MergeInput>& inputs, const ByteSink& sink, const CancelFlag& cancel,
                        const ProgressPair* progress = nullptr, std::size_t chunk = 65'536);
// The same into a new file at `path` through a buffer of `buffer_size` bytes. A cancelled or
// failed merge removes the partial file.
MergeOutcome merge_logs_to_file(const std::vector<MergeInput>& inputs, const std::filesystem::path& path,
                                std::size_t buffer_size, const CancelFlag& cancel,
                                const ProgressPair* progress = nullptr);

// For fault-injection tests only: called on the thread that reads a batch, before it reads it,
// and on the thread that finds a batch's times, before it scans; a hook that throws stands for a
// worker that dies there, which ends the merge as failed instead of leaving it waiting.
enum class MergeStep { Read, Scan };
using MergeStepHook = void (*)(MergeStep step);
void set_merge_step_hook(MergeStepHook hook);

// The text of document bytes [start, end) as UTF-8, in chunks of at most 1 MiB, never the
// byte-order mark; "could not read the document" on a read failure.
IoStatus visit_lines_in_range(const PieceTree& snapshot, std::uint64_t start, std::uint64_t end,
                              const ByteSink& sink);

}  // namespace quorvel
