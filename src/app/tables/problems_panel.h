// The table problems panel: the records of a table tab that look wrong (another field count
// than the table's, stray or unclosed quotes, control characters, text in columns that should
// hold numbers, records too long to check), filled while a "check-rows" job walks a snapshot;
// a click goes to the record, and "Save rows…" writes the listed records as a table file of
// their own. Each tab keeps its latest check with the document version it was made for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/tables/problems_commands.h"
#include "app/ui/tab_states.h"
#include "app/ui/window.h"
#include "jobs.h"
#include "jobs/job_slot.h"
#include "table/checks.h"
#include "table/dialect_types.h"
#include "text/buffer.h"

namespace quorvel {

class PieceTree;

// The zero-based columns of a "Number columns:" text: pieces between commas, trimmed, read as
// unsigned decimals with an optional "+"; other pieces and 0 are skipped; n gives n - 1.
std::vector<std::uint64_t> parse_number_columns(std::string_view text);

// The translated text of one problem ("3 fields instead of 5", "column 2: not a number", …).
std::string row_problem_text(const RowProblem& problem);

struct ProblemsState {
    std::vector<ProblemRow> rows;  // in document order
    std::uint64_t records = 0;     // examined, the header included
    std::uint64_t fields_per_row = 0;  // 0: none found
    bool capped = false;
    bool cancelled = false;
    std::optional<std::string> error;
    bool done = false;  // ended in any way
};

struct ProblemsJob {
    JobSlot<ProblemsState> state;
    CancelFlag cancel;
    ProgressPair progress;
    std::uint64_t version = 0;
};

// The body of the "check-rows" thread: runs the check over `tree`, handing rows found to `state`
// at most every `batch_every` while it runs, then stores the outcome (the final list and its
// counts; on a cancel the rows found so far; on a failed read the error) and marks it done.
void check_rows_job(const PieceTree& tree, const CheckOptions& options, const JobSlot<ProblemsState>& state,
                    const CancelFlag& cancel, const ProgressPair& progress, const RepaintNotifier& repaint,
                    std::chrono::milliseconds batch_every = std::chrono::milliseconds(100),
                    std::uint64_t window = kWalkWindow);

// The header line's main text for a state: "{n} of {records} rows have problems" with
// "({fields} fields per row)" once finished without error, else "{n} rows with problems".
std::string problems_summary(const ProblemsState& state);

// Writes the saved rows: the bytes before the data start (a "sep=" line), the header record when
// the table has one and the first row does not start at or before the data start, then each
// row's bytes in list order. `ranges` are [start, end) offsets. False when a read failed.
struct SavedRows {
    bool cancelled = false;
    std::optional<IoError> error;
};
SavedRows write_problem_rows(const PieceTree& tree, const Dialect& dialect, bool header,
                             const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges, const ByteWriter& out,
                             const CancelFlag& cancel, const ProgressPair* progress);

class ProblemsPanel : public Panel {
public:
    std::string_view id() const override { return "problems"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // Cancels the active tab's check and starts a new one with the current number columns; says
    // in the status bar when the active tab is not a loaded table.
    void start(App& app);
    const ProblemsJob* job_of(std::uint64_t document_id) const;
    bool running() const;

    std::string number_columns;

private:
    void save_rows(App& app);

    TabStates<ProblemsJob> jobs_;
    struct Close {};
    struct Cancel {};
    struct RunAgain {};
    struct Save {};
    struct Jump {
        std::uint64_t offset = 0;
    };
    // What the last frame chose, carried out after it, and the number columns as typed when the
    // text changed.
    std::optional<std::variant<Close, Cancel, RunAgain, Save, Jump>> choice_;
    std::optional<std::string> typed_columns_;
};

bool check_rows_running(const App& app);

}  // namespace quorvel
