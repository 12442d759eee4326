// The one question on screen and the blocking error: an operation that would lose work or
// needs the user's word stores a PendingConfirm in the App and returns; the modal "confirm"
// (confirm_modal.h) shows it until a button answers, and run_confirmed_action carries out the
// branch of its action that the answer selects, as the feature that asks that kind of question
// says on its row (question_row.h). The blocking error (error.h) is shown by the modal
// "error" (error_modal.h) until OK. Asking again replaces an unanswered question without running any of
// its confirm branches (only its cancel-side cleanup runs, so nothing stays waiting on it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel {

struct App;
struct LowSpaceRequest;  // an unpack or a save held back by the free-space check (app/low_space.h)
struct ColumnFillEdit;   // a column put on every line from a start on (table/column_edit.h)
struct LineTest;         // a filter's test of one line (app/find/filter/line_test.h)
struct TableRewriteRequest;  // a sort, move or added column of a table tab (app/tables/table_rewrite.h)

enum class ConfirmAnswer : std::uint8_t { Cancel = 0, Confirm = 1, Save = 2, ChooseFolder = 3 };

namespace confirm {
// Closing a tab with unsaved changes.
struct CloseTab {
    std::uint64_t document_id = 0;
};
// Closing the window while documents are unsaved.
struct ExitDiscard {};
// A save that found its file changed on disk since it was opened.
struct SaveOverChange {
    std::uint64_t document_id = 0;
};
// An unpack or a write that needs more free space than its drive has: Continue runs it anyway,
// "Choose folder…" (unpacks only) moves the unpacked copies, Cancel drops it.
struct LowSpace {
    std::shared_ptr<LowSpaceRequest> request;
};
// Copying (or cutting) a selection of more than 100 MiB to the clipboard.
struct LargeCopy {
    std::uint64_t document_id = 0;
    bool cut = false;
};
// Deleting columns of a table tab (app/tables/table_rewrite.h); on disk (the check box keeps a
// backup) when the table is too large to change in memory.
struct DeleteColumns {
    std::uint64_t document_id = 0;
    std::vector<std::uint64_t> columns;
    bool on_disk = false;
};
// A sort, move or added column of a table too large to change in memory: the file is rewritten
// (app/tables/table_rewrite.h); the check box keeps a backup.
struct RewriteTable {
    std::uint64_t document_id = 0;
    std::shared_ptr<const TableRewriteRequest> request;
};
// A text operation on more text than is changed in memory: the file is rewritten with the range
// [start, end) transformed (app/find/textops/text_op_runner.h); the check box keeps a backup.
struct ChangeOnDisk {
    std::uint64_t document_id = 0;
    std::uint8_t text_op = 0;  // a TextOp
    std::uint64_t start = 0, end = 0;
};
// Sorting the whole text of a file too large for memory (with or without keeping each line
// once): the external sort writes the new file through temporary files.
struct SortOnDisk {
    std::uint64_t document_id = 0;
    std::string line_break;  // in the document's encoding
    bool reverse = false, numeric = false, ignore_case = false, count = false;
    std::uint8_t mode = 0;  // 0: every line; 1: each line once
};
// The column editor's fill of every line from the block's first row to the end of the file:
// the file is rewritten with the column put in (app/find/textops/column_editor.h).
struct FillColumnOnDisk {
    std::uint64_t document_id = 0;
    std::shared_ptr<const ColumnFillEdit> edit;
};
// Deleting the lines a filter selects when they form too many separate runs for one undo step:
// the file is rewritten without the lines whose test result differs from `keep`.
struct DeleteLinesOnDisk {
    std::uint64_t document_id = 0;
    std::shared_ptr<const LineTest> test;
    bool keep = false;
};
// Moving a file or folder of the side bar to the trash.
struct MoveToTrash {
    std::filesystem::path path;
};
// A Replace All too large for memory, streamed to the file on disk (the search bar's pending_disk_replace).
struct ReplaceOnDisk {
    std::uint64_t document_id = 0;
};
}  // namespace confirm

using ConfirmAction =
    std::variant<confirm::CloseTab, confirm::ExitDiscard, confirm::SaveOverChange, confirm::LowSpace,
                 confirm::LargeCopy, confirm::DeleteColumns, confirm::ChangeOnDisk, confirm::MoveToTrash,
                 confirm::ReplaceOnDisk, confirm::SortOnDisk, confirm::FillColumnOnDisk,
                 confirm::DeleteLinesOnDisk, confirm::RewriteTable>;

struct PendingConfirm {
    std::string title;    // translated
    std::string message;  // translated, placeholders filled
    std::optional<std::string> checkbox;  // label of a check box under the message
    bool checked = false;
    ConfirmAction action;
};

// The English text of the action's confirm button ("Discard", "Save anyway", "Continue", "Copy"),
// from its kind's row (app/ui/question_row.h).
std::string_view confirm_button_text(const ConfirmAction& action);

// Where a button of a modal was drawn (centre, window points).
struct DialogButton {
    std::string label;
    float x = 0, y = 0;  // centre, in points
    bool operator==(const DialogButton&) const = default;
};

// The question waiting for an answer, if any (one at a time), which the confirm modal keeps.
std::optional<PendingConfirm>& pending_confirm(App& app);
const std::optional<PendingConfirm>& pending_confirm(const App& app);

// Stores the question, replacing an unanswered one (whose cancel-side cleanup runs).
void ask_confirm(App& app, PendingConfirm question);
// Carries out the branch of the question's action that the answer selects (its kind's row).
void run_confirmed_action(App& app, ConfirmAnswer answer, PendingConfirm question);
// Empties the error text and the question, running nothing.
void clear_pending_confirm(App& app);
// The pending question's title, or none.
std::optional<std::string> pending_confirm_text(const App& app);
// Takes the pending question out and runs it with Confirm (nothing when none is pending).
void accept_pending_confirm(App& app);

}  // namespace quorvel
