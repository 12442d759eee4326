// Folds in the text view: hidden lines get no rows, row steps pass over a hidden part as if it
// were not there, the top of the view and the caret never stay inside one, and the first line
// of a fold carries a marker that opens it when clicked.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "snippets.h"  // Fold
#include "text/rows.h"
#include "text/tree.h"

struct ImDrawList;

namespace quorvel {

class Document;

// The fold whose hidden part holds `offset` (the last one whose hide_from <= offset), if any.
std::optional<Fold> hiding_fold(const std::vector<Fold>& folds, std::uint64_t offset);
// The fold that starts at `start`, if any.
const Fold* fold_starting_at(const std::vector<Fold>& folds, std::uint64_t start);

// The visual line after `line`, skipping hidden parts; ending kRowFailed at the end of the
// text, kRowReadFailed when a read failed.
VisualLine next_visual_line_unfolded(const PieceTree& tree, const VisualLine& line, bool wrap, std::uint32_t columns,
                                     const std::vector<Fold>& folds);
// `n` visual lines on (negative: back) with hidden parts counting as no lines; a read error
// gives ending kRowFailed (callers stay where they are).
VisualLine step_rows(const PieceTree& tree, const VisualLine& line, std::int64_t n, bool wrap, std::uint32_t columns,
                     const std::vector<Fold>& folds);

// Removes every fold whose start is in `starts`.
void retain_unclicked_folds(std::vector<Fold>& folds, const std::vector<std::uint64_t>& starts);

// Before a frame's rows are built: folds of an older version go, a fold whose hidden part holds
// the caret opens, a top inside a hidden part moves to its fold's first line, and a block
// selection is dropped while folds exist.
void settle_folds(Document& doc);

// Draws the marker of `fold` on its first row (the gutter chevron when line numbers show, the
// "… n lines …" label after the text at `label_x`); true when it was clicked this frame.
bool draw_fold_marker(ImDrawList* list, const Fold& fold, float gutter_right, float label_x, float y, float row_height,
                      bool line_numbers, std::uint32_t gutter_colour);

}  // namespace quorvel
