// What the filter results panel does with the kept lines: save them to a file (compressed by its
// name), copy them to the clipboard, or delete them (or every other line) from the document.
// Each scans a snapshot again with the filter's options, main condition and terms, so a save
// writes every kept line even when the panel's list stopped at its cap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <variant>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/find/filter/filter_run.h"
#include "app/find/filter/line_test.h"
#include "app/kit/message_route.h"
#include "app/ui/confirm.h"
#include "app/kit/question_row.h"
#include "app/task_outcome.h"
#include "filter/output.h"
#include "jobs.h"
#include "text/edit.h"
#include "text/tree.h"

namespace quorvel {

struct App;

// The most bytes a copy of kept lines may hold (100 MiB).
inline constexpr std::uint64_t kCopyLinesLimit = 104'857'600;
// The most separate runs of lines one undo step deletes.
inline constexpr std::size_t kMaxDeleteRuns = 50'000;

// The request of a save, a copy or a deletion.
struct KeptLinesScan {
    PieceTree text;  // a snapshot
    std::shared_ptr<const Matcher> matcher;
    FilterSpec options;
    std::vector<NarrowTerm> terms;
    std::shared_ptr<const FieldQuery> field_query;  // decides the lines instead of the matcher
};

// The line test of a request (main condition or field query, invert, terms).
LineTest scan_line_test(const KeptLinesScan& request);

// The kept lines' raw bytes (byte-order mark first) as the filter list keeps them: through the
// search engine for a search filter, line by line for a field query.
IoResult<KeptOutput> write_kept_lines(const KeptLinesScan& request, const CancelFlag& cancel,
                                      const ProgressPair* progress, const ByteWriter& out);

// A new output file: `body` writes into a temporary file beside `target` (through the
// compression its name asks for), which is forced to disk and put in the target's place in one
// step. Cancelled or failed, the temporary file is gone and the target is as it was; the
// outcome then says which. Done: the lines and bytes the body reports, and the size on disk of a
// compressed output.
struct OutputWritten {
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> compressed;
};
using OutputBody = std::function<IoResult<KeptOutput>(const ByteWriter& out)>;
std::variant<OutputWritten, TaskOutcome> write_output_file(const std::filesystem::path& target, const OutputBody& body);

// The save: a temporary file beside `target`, the kept lines written through the compression
// the name asks for, forced to disk and put in the target's place in one step. Cancelled or
// failed, the temporary file is gone and the target is as it was.
TaskOutcome save_kept_lines_to(const KeptLinesScan& request, const std::filesystem::path& target,
                               const CancelFlag& cancel, const ProgressPair* progress);
// Asks where to save the lines (the dialog runs beside the window, `name` suggested), then saves
// them there as a task of the status bar.
void ask_and_save_kept_lines(App& app, KeptLinesScan request, const std::string& name);

// The copy: the kept lines decoded to UTF-8, or the text of the error that stopped it (the limit
// is a parameter so that tests can reach it).
struct CopiedLines {
    bool is_error = false;
    std::string text;
};
CopiedLines copy_kept_lines(const KeptLinesScan& request, std::uint64_t limit = kCopyLinesLimit);
// Puts the lines `copy` gathers on a worker on the clipboard (or shows its error); the input
// typed meanwhile waits for them.
void copy_lines_to_clipboard(App& app, std::uint64_t document_id, std::function<CopiedLines()> copy);

// The deletion: the edit that removes the kept lines (mode 0) or every other line (mode 1) and
// how many lines it removes; none when more than `max_runs` separate runs would go, or the text
// could not be read. Each line is decided alone by the request's line test, exactly as the
// rewrite on disk decides it (a deletion is refused while context lines, a column or a time
// range shape the list, so the list holds exactly these lines).
struct LinesDeletion {
    std::vector<BatchEdit> edits;
    std::uint64_t lines = 0;
};
enum class CollectMode : std::uint8_t { DeleteKept = 0, KeepOnly = 1 };
struct CollectResult {
    std::optional<LinesDeletion> deletion;
    bool too_many_runs = false;
};
CollectResult collect_lines_to_delete(const KeptLinesScan& request, CollectMode mode,
                                      std::size_t max_runs = kMaxDeleteRuns);

// Why the kept lines of the active document's filter cannot be deleted now; none when they can
// (or there is no filter).
std::optional<std::string> collect_lines_refusal(const App& app);

// The panel's starters over the active document's filter.
void save_kept_lines(App& app);
void copy_kept_lines_to_clipboard(App& app);
void collect_lines(App& app, CollectMode mode);

// The rewrite of a file without the lines whose test result differs from `keep`: every line is
// read and tested once, the others copied as they are (the byte-order mark first).
EngineSave delete_lines_save_op(std::shared_ptr<const LineTest> test, bool keep);
// The collect job found too many runs for one undo step: the question whether to rewrite the file.
void apply_delete_runs_on_disk(App& app, Document* doc, AppMessage& message);

namespace confirm {
// Deleting the lines a filter selects when they form too many separate runs for one undo step:
// the file is rewritten without the lines whose test result differs from `keep`.
struct DeleteLinesOnDisk {
    static constexpr std::string_view kKind = "delete lines on disk";
    static const QuestionRow kRow;  // its row, after the answers below
    std::uint64_t document_id = 0;
    std::shared_ptr<const LineTest> test;
    bool keep = false;
};
}  // namespace confirm

// The confirmed rewrite (backup kept when asked).
void delete_lines_on_disk(App& app, const confirm::DeleteLinesOnDisk& request, bool keep_backup);

inline constexpr QuestionRow confirm::DeleteLinesOnDisk::kRow =
    confirmed_question_of<confirm::DeleteLinesOnDisk, delete_lines_on_disk>("Delete on disk");
inline constexpr QuestionRow kKeptLinesQuestions[] = {
    confirm::DeleteLinesOnDisk::kRow,
};

inline constexpr MessageRoute kKeptLinesRoutes[] = {
    route_of<msg::DeleteRunsOnDisk>({.name = "DeleteRunsOnDisk", .lookup = drain::Lookup::Tabs,
        .checks = drain::kVersion}, apply_delete_runs_on_disk),
};

}  // namespace quorvel
