// The filter of one document: what a run was started from (its options, main condition, further
// terms and level set), the state it shares with its worker (the kept line starts, their flags,
// counts and outcome) and the sink that fills that state in batches. A run is replaced as a
// whole by every new start; the worker of a replaced run keeps writing only into its own job.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/logs/fields/id_trace_summary.h"
#include "filter.h"
#include "jobs.h"
#include "log/levels.h"
#include "search/query.h"
#include "snippets.h"
#include "text/tree.h"

namespace quorvel {

struct FieldQuery;

// The most line starts one run lists; the next kept line stops it.
inline constexpr std::uint64_t kFilterListCap = 5'000'000;
// A batch is published when it holds this many starts, or after the flush interval.
inline constexpr std::size_t kFilterBatch = 4'096;
inline constexpr std::chrono::milliseconds kFilterFlushInterval{50};
// The most context lines before and after a kept line.
inline constexpr std::uint32_t kMaxContextLines = 999;

// Bits of a kept line's flag byte.
inline constexpr std::uint8_t kContextLineFlag = 1;  // kept for being near a match
inline constexpr std::uint8_t kGapBeforeFlag = 2;    // does not follow the previous kept line

// How a run ended.
enum class FilterOutcome : std::uint8_t { Completed = 0, Capped = 1, Cancelled = 2, ReadFailed = 3, Running = 255 };

// One further condition of a filter.
struct NarrowTerm {
    SearchQuery query;  // never multi-line
    std::shared_ptr<const Matcher> matcher;
    bool without = false;  // keep the lines that hold no match
};

// What the worker and the panel share, behind the job's mutex.
struct FilterJobState {
    std::vector<std::uint64_t> line_starts;
    std::vector<std::uint8_t> line_flags;  // empty unless the run records flags
    std::optional<std::chrono::nanoseconds> elapsed;  // set when the run has ended
    std::uint64_t matches = 0;  // kept lines that are not context lines
    bool capped = false;
    bool done = false;
    FilterOutcome outcome = FilterOutcome::Running;
    std::optional<IdTraceStats> id_trace;  // an id filter's figures, gathered as lines are kept
};

struct FilterJob {
    mutable std::mutex mutex;
    FilterJobState state;
    bool is_running() const {
        std::lock_guard lock(mutex);
        return !state.done;
    }
};

// What a run is started from.
struct FilterRequest {
    FilterSpec options;  // column, time range, context, invert, whole entries
    SearchQuery query;   // the main condition as the panel names it
    std::vector<NarrowTerm> terms;
    // For a field query: the plain text every line it can keep holds (the list highlights it),
    // while the query itself decides the lines.
    std::shared_ptr<const Matcher> matcher;
    std::shared_ptr<const FieldQuery> field_query;
    bool level_filter = false;
    Levels levels;
    std::optional<std::string> id_label;  // the id an id trace follows
};

// The filter of one document.
struct FilterRun {
    FilterRequest request;
    std::shared_ptr<FilterJob> job = std::make_shared<FilterJob>();
    CancelFlag cancel;
    ProgressPair progress;
    std::uint64_t version = 0;  // the document's version when the run started
};

// The conditions of the engine for a term list.
std::vector<LineCondition> term_conditions(const std::vector<NarrowTerm>& terms);
// The line test of a request: its main condition, its invert option and its terms.
struct LineTest;
LineTest request_line_test(const FilterRequest& request);

// The collector of one run's kept lines on the worker thread: counts, flags with their gap bit,
// the cap, and publication into the job every 4,096 starts or 50 ms.
class FilterJobSink {
public:
    using Clock = std::chrono::steady_clock;
    // `record_flags`: the run keeps a flag byte per line (not inverted, with context or entries).
    FilterJobSink(std::shared_ptr<FilterJob> job, bool record_flags, RepaintNotifier repaint,
               std::uint64_t cap = kFilterListCap);
    // Records one kept line [start, end); false once the list is full (the run stops there).
    bool push_line(std::uint64_t start, std::uint64_t end, bool context);
    // Publishes what is left and the end of the run.
    void finish(FilterOutcome outcome, std::chrono::nanoseconds elapsed);
    bool capped() const { return capped_; }
    // Gathers an id trace's figures over the kept lines of `text`: their first and last times,
    // and the lines `errors` finds in their first 64 KiB.
    void summarise(const PieceTree& text, std::shared_ptr<const Matcher> errors);

private:
    void publish();
    void note_summary(std::uint64_t start, std::uint64_t end);

    std::shared_ptr<FilterJob> job_;
    bool record_flags_;
    RepaintNotifier repaint_;
    std::uint64_t cap_;
    std::uint64_t count_ = 0;
    std::uint64_t matches_ = 0;
    bool capped_ = false;
    std::optional<std::uint64_t> previous_end_;
    std::vector<std::uint64_t> batch_;
    std::vector<std::uint8_t> flags_;
    Clock::time_point last_publish_ = Clock::now();
    const PieceTree* summary_text_ = nullptr;
    std::shared_ptr<const Matcher> error_matcher_;
    std::optional<IdTraceStats> summary_;
};

// The scan of one run over a snapshot: the candidate walk when `candidates` is given (the
// previous run's match lines, tested against the terms only), else the engine's walk with the
// main condition and the terms. Fills the job and ends it; never throws.
void run_filter_scan(const PieceTree& text, const FilterRequest& request,
                     const std::optional<std::vector<std::uint64_t>>& candidates, std::shared_ptr<FilterJob> job,
                     const CancelFlag& cancel, const ProgressPair& progress, RepaintNotifier repaint,
                     const FilterTools& tools = {});

// The line starts of a complete, current run's match lines (context lines left out), for
// narrowing; none when the run cannot serve (running, capped, failed, cancelled or stale).
std::optional<std::vector<std::uint64_t>> narrowing_candidates(const FilterRun& run, std::uint64_t version);

// The text of the time the run took, "in 0.42s", with " (cancelled)" after a cancelled run.
std::string elapsed_text(std::chrono::nanoseconds elapsed, FilterOutcome outcome);

}  // namespace quorvel
