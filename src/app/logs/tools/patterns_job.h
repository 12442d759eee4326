// The message templates of one tab, mined by the "patterns" job over a snapshot: the state the
// job shares with the patterns window (snapshots of the 1000 most frequent templates while it
// runs, every template at the end), the orders the window lists them in, the text of one row,
// and the task that writes the list as CSV.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/task_outcome.h"
#include "jobs.h"
#include "log/templates.h"
#include "text/tree.h"

namespace quorvel {

// What the job has found so far. A fresh one has no list, no error and is not done.
struct PatternsState {
    std::optional<std::vector<MessagePattern>> list;  // a snapshot (1000 at most) or the final list
    std::uint64_t lines_seen = 0;
    std::uint64_t other_lines = 0;  // lines whose template came after the table was full
    std::optional<std::string> error;
    bool done = false;  // set at the end of every run: finished, failed or cancelled
    bool cancelled = false;  // it ended because it was stopped: the list is a snapshot
};

struct SharedPatterns {
    mutable std::mutex mutex;
    PatternsState state;
};

// One run on a tab. A new run cancels the one it replaces, whose worker then writes only into
// its own, no longer read, state.
struct PatternsRun {
    std::shared_ptr<SharedPatterns> shared = std::make_shared<SharedPatterns>();
    CancelFlag cancel;
    ProgressPair progress;
    std::uint64_t version = 0;  // the document's version the run was started for
    bool restricted = false;    // over the filter's hit lines, not the whole document
};

// The body of the "patterns" worker: mines `text` (or only the lines starting at `lines`) as
// the command does, in blocks on `blocks.threads` threads, publishing snapshots (once a block
// at most), and ends with the list, the error, or (cancelled) nothing new.
void run_patterns_job(const PieceTree& text, const std::optional<std::vector<std::uint64_t>>& lines,
                      const CancelFlag& cancel, const ProgressPair& progress, const std::shared_ptr<SharedPatterns>& shared,
                      const RepaintNotifier& repaint,
                      std::chrono::milliseconds publish_every = std::chrono::milliseconds(500),
                      const LineTimesOptions& blocks = {log_walk_threads()});

// Whether the run's job has not ended yet.
bool patterns_running(const PatternsRun& run);

// Row indices with the fewest lines first, equal counts by their first line.
std::vector<std::uint32_t> order_rarest_first(const std::vector<MessagePattern>& rows);

// The row as listed: the grouped count right-aligned in 10, two spaces, the level word padded
// to 5, two spaces, the template.
std::string template_row_text(const MessagePattern& row);
// "ERROR", "WARN", "INFO", "DEBUG", or empty for a row without a level.
std::string_view pattern_level_word(std::uint8_t level);

// The name an export proposes: "app.log" gives "app.log.patterns.csv".
std::string patterns_csv_name(std::string_view document_name);

// Writes `rows` as CSV to `target` (compressed when its name asks for it) through a temporary
// file beside it that replaces the target only when it is whole.
TaskOutcome export_patterns(const std::filesystem::path& target, const std::vector<MessagePattern>& rows);

}  // namespace quorvel
