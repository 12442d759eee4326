// Editing many places at once: extra cursors and selections beside the main one, and block
// (column) selections. Every keystroke at several places is one bulk edit of the piece tree and
// one undo step; a block covers at most 10,000 rows and a multi-cursor copy takes ranges of at
// most 1 MiB each, so no keystroke reads an unbounded amount of text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/document/document.h"
#include "app/input/input_events.h"
#include "text/rows.h"

namespace quorvel {

inline constexpr std::size_t kBlockRowLimit = 10'000;
inline constexpr std::uint64_t kCursorCopyLimit = 1'048'576;

struct SortedSelection {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool primary = false;
    bool operator==(const SortedSelection&) const = default;
};

struct SelectionRecord {
    std::uint64_t anchor = 0;
    std::uint64_t caret = 0;
    bool primary = false;
};

// The edit applied at every cursor or every row of a block.
struct ColumnEdit {
    enum class Kind : std::uint8_t { Insert, InsertEach, Backspace, Delete };
    Kind kind = Kind::Insert;
    std::string text;                // Insert (UTF-8)
    std::vector<std::string> texts;  // InsertEach (UTF-8), one per row or cursor

    static ColumnEdit insert(std::string t) { return {Kind::Insert, std::move(t), {}}; }
    static ColumnEdit insert_each(std::vector<std::string> t) { return {Kind::InsertEach, {}, std::move(t)}; }
    static ColumnEdit backspace() { return {Kind::Backspace, {}, {}}; }
    static ColumnEdit del() { return {Kind::Delete, {}, {}}; }
};

// Adds a cursor or selection: the old main selection becomes an extra one unless (anchor,
// caret) is already a selection; an extra equal to it becomes the main one.
void add_selection(Document& doc, std::uint64_t anchor, std::uint64_t caret);
// The main and the extra selections, sorted by start and end, overlapping or equal ones merged.
std::vector<SortedSelection> sorted_selections(const Document& doc);
// Replaces all selections: the first primary record is the main one (else the last record).
void set_selections(Document& doc, const std::vector<SelectionRecord>& records);
// Applies the edit at every selection; answers whether anything changed.
bool edit_selections(Document& doc, const ColumnEdit& edit);

// What an event did with several cursors: whether it was handled, and the text to put on the
// clipboard (copy and cut). `cut`: the selections are to be removed, which the caller does once
// the clipboard took `copied` (edit_selections with an empty insert).
struct CursorInput {
    bool handled = false;
    std::optional<std::string> copied;
    bool cut = false;
};
// Handles an event at every cursor while extra selections exist. `pasted`: the clipboard's text
// for a paste event.
CursorInput type_at_cursors(Document& doc, const InputEvent& event, bool wrap, std::uint32_t wrap_columns,
                            const std::string& pasted);

// The rows (without word wrap) a block covers, at most 10,000; none on a failed read.
std::optional<std::vector<VisualLine>> block_rows(const Document& doc, const Block& block);
// The block's text: each row's part between the two columns, rows joined by the document's
// break (CR LF for CR LF documents, else LF); none on a failed read.
std::optional<std::string> block_selection_text(const Document& doc, const Block& block);
// Applies the edit to every row of the block; afterwards the block is a zero-width column just
// after the first row's change. Answers whether anything changed.
bool apply_column_edit(Document& doc, Block& block, const ColumnEdit& edit);

}  // namespace quorvel
