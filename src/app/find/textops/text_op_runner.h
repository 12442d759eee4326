// The text operations of Edit → Text on the active document: what they work on (the selection,
// the whole text, or the word at the caret), and where they run: a "text-op" worker over a
// snapshot for ranges up to 64 MiB, whose result comes back as one undoable edit, or, above that,
// a rewrite of the file on disk after the user's confirmation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/app_message.h"
#include "app/task_outcome.h"
#include "app/ui/confirm.h"
#include "app/kit/question_row.h"
#include "textops.h"

namespace quorvel {

struct App;
class PieceTree;

// Ranges up to this many bytes (inclusive) are changed in memory.
inline constexpr std::uint64_t kInMemoryTextOpLimit = 67'108'864;

// The work of the "text-op" worker on [start, end) of a snapshot: the new bytes, "nothing to
// change", a result to show instead of putting it into the document, or the reason it failed.
TextOpOutcome text_op_outcome(const PieceTree& text, std::uint64_t start, std::uint64_t end, TextOp op, bool crlf,
                              bool cr);

// The count-duplicates task's work: `output` (a new file in a new folder) gets "count,line" and
// one CSV row per distinct line of the whole text, most frequent first; the outcome opens it as
// a table tab named `title`. Cancelled or failed, the file is removed.
TaskOutcome count_duplicate_lines(const PieceTree& text, const std::filesystem::path& output, const std::string& title,
                                  const CancelFlag& cancel, const ProgressPair& progress);

// Runs the operation on the active document (the `Text` command).
void run_text_op(App& app, TextOp op);

namespace confirm {
// A text operation on more text than is changed in memory: the file is rewritten with the range
// [start, end) transformed; the check box keeps a backup.
struct ChangeOnDisk {
    static constexpr std::string_view kKind = "change on disk";
    static const QuestionRow kRow;  // its row, after the answers below
    std::uint64_t document_id = 0;
    std::uint8_t text_op = 0;  // a TextOp
    std::uint64_t start = 0, end = 0;
};
// Sorting the whole text of a file too large for memory (with or without keeping each line
// once): the external sort writes the new file through temporary files.
struct SortOnDisk {
    static constexpr std::string_view kKind = "sort on disk";
    static const QuestionRow kRow;  // its row, after the answers below
    std::uint64_t document_id = 0;
    std::string line_break;  // in the document's encoding
    bool reverse = false, numeric = false, ignore_case = false, count = false;
    std::uint8_t mode = 0;  // 0: every line; 1: each line once
};
}  // namespace confirm

// The confirmed rewrite of a file with a range transformed (backup kept when asked).
void change_text_on_disk(App& app, const confirm::ChangeOnDisk& change, bool keep_backup);
// The confirmed rewrite of a file with its lines sorted by the external sort.
void sort_text_on_disk(App& app, const confirm::SortOnDisk& sort, bool keep_backup);

inline constexpr QuestionRow confirm::ChangeOnDisk::kRow =
    confirmed_question_of<confirm::ChangeOnDisk, change_text_on_disk>("Change on disk");
inline constexpr QuestionRow confirm::SortOnDisk::kRow =
    confirmed_question_of<confirm::SortOnDisk, sort_text_on_disk>("Sort on disk");
inline constexpr QuestionRow kTextOpQuestions[] = {
    confirm::ChangeOnDisk::kRow,
    confirm::SortOnDisk::kRow,
};

// The sorts that run on disk above the in-memory limit: the three sorts and "Remove duplicate lines".
constexpr bool sorts_on_disk(TextOp op) {
    return op == TextOp::SortAsc || op == TextOp::SortDesc || op == TextOp::SortNumeric || op == TextOp::Unique;
}

}  // namespace quorvel
