// The text view's geometry and row logic, free of the toolkit: the layout of the view's
// rectangle, the table of visible rows, the display cells of a row, the row a caret sits on,
// scrolling the caret into sight and turning a pointer position into an offset. The drawing
// (text_view.h) and the tests use these over any PieceTree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/rows.h"
#include "text/tree.h"

namespace quorvel {

struct Fold;

// The measures of the text view's rectangle for one frame (points).
struct TextViewLayout {
    float gutter = 6;
    float text_left = 0, text_top = 0, text_right = 0, text_bottom = 0;
    std::uint64_t rows_visible = 1;  // whole rows that fit, at least 1
    std::uint64_t cols_visible = 4;  // whole columns that fit, at least 4
    std::uint32_t wrap_columns = 0;  // with wrap on: the columns a row wraps at (at least 1)
    bool hbar = false;               // the horizontal bar is shown
};

struct TextViewGeometryInput {
    float left = 0, top = 0, right = 0, bottom = 0;  // the rectangle
    float char_width = 8;
    float pitch = 16;  // row height
    std::uint64_t line_count = 1;
    bool line_numbers = true;
    bool wrap = false;
    std::optional<std::uint32_t> wrap_at_column;
};

inline constexpr float kVerticalBarWidth = 14;
inline constexpr float kHorizontalBarHeight = 14;

TextViewLayout text_view_layout(const TextViewGeometryInput& in);

// The visible visual lines from `top` on: at most `count`, fewer at the end of the text; none
// when a read failed (the caller shows "Loading…" and asks again soon).
// With `folds`, hidden lines get no rows.
std::optional<std::vector<VisualLine>> visible_rows(const PieceTree& tree, std::uint64_t top, std::uint64_t count,
                                                    bool wrap, std::uint32_t wrap_columns,
                                                    const std::vector<Fold>* folds = nullptr);

// One character of the visible part of a row.
enum class CellKind : std::uint8_t { Normal, Tab, Control, Invalid, ZeroWidth };
struct DisplayCell {
    std::uint64_t offset = 0;
    char32_t code_point = 0;
    std::uint32_t len = 0;     // bytes
    std::uint32_t column = 0;  // from the row start
    std::uint32_t width = 0;   // columns
    CellKind kind = CellKind::Normal;
};

struct RowCells {
    std::vector<DisplayCell> cells;  // from the first visible column on
    std::uint32_t end_column = 0;    // the column after the last cell laid out
    bool whole_row = true;           // the row fit into the columns asked for
};

// Lays out the bytes of a row (starting at absolute offset `start`) from column `first_column`
// over `columns` columns. TAB stops every 4 columns; a byte-order mark at offset 0 takes no
// column; control characters and invalid bytes take one.
RowCells layout_row_cells(const Encoding& encoding, std::string_view bytes, std::uint64_t start,
                          std::uint32_t first_column, std::uint32_t columns);

// The cells of the visible part of the row [start, end) of `tree`, reading only as many bytes
// as those columns can take (more only when zero-width characters crowd them); none when a
// read failed.
std::optional<RowCells> layout_visible_cells(const PieceTree& tree, std::uint64_t start, std::uint64_t end,
                                             std::uint32_t first_column, std::uint32_t columns);

// What a cell shows (UTF-8): marks for blanks when `marks`, symbols for control characters,
// U+FFFD for invalid bytes.
std::string cell_display_text(const DisplayCell& cell, bool marks);

// Where the clusters of a row's cells begin (one flag per cell): extended grapheme clusters,
// kept together after the joiners of scripts that stack consonants and before the vowel and
// tone signs that the grapheme rules would cut off; a TAB, control or invalid cell stands
// alone. Marks of no width stay with the character before them, so that the shaper places
// them on it.
std::vector<bool> cluster_starts(const std::vector<DisplayCell>& cells);

// Whether the code point starts right-to-left text.
bool is_right_to_left(char32_t c);

// The index of the row that holds the caret, or none when it is not on screen.
std::optional<std::size_t> caret_row(const std::vector<VisualLine>& rows, std::uint64_t caret, std::uint64_t text_len);

// The new top that brings the caret into sight: centred, or the least move (none: no move).
std::optional<std::uint64_t> top_for_caret(const PieceTree& tree, std::uint64_t top, std::uint64_t caret,
                                           std::uint64_t rows_visible, bool center, bool wrap,
                                           std::uint32_t wrap_columns, const std::vector<Fold>* folds = nullptr);

// The offset under a point in the text area: the row by y (the last row below the text), the
// nearest character edge by x; none without rows.
std::optional<std::uint64_t> offset_at_point(const PieceTree& tree, const std::vector<VisualLine>& rows,
                                             const TextViewLayout& layout, float char_width, float pitch,
                                             float hscroll, float x, float y);

// Moves the top by whole visual lines (negative: up), staying inside the text.
std::uint64_t scroll_top_by(const PieceTree& tree, std::uint64_t top, std::int64_t rows, bool wrap,
                            std::uint32_t wrap_columns, const std::vector<Fold>* folds = nullptr);

// A word character: an ASCII letter or digit, '_', or a character Unicode calls alphabetic or
// numeric (combining marks count with the letters they join). Double clicks and word moves stop
// at every other character.
bool is_word_char(char32_t c);
// Whether the UTF-8 text holds a character that is not a word character.
bool has_non_word_char(std::string_view utf8);

// The run of digits and '.' around byte `at` of `text` (ASCII), when `at` holds a digit: what the
// hover hint hands to the epoch-number reading. Empty otherwise.
std::string_view number_run_at(std::string_view text, std::size_t at);

// The line number text of a row: "12", "~12" while estimated.
std::string line_number_text(std::uint64_t one_based, bool exact);

}  // namespace quorvel
