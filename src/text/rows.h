// Rows and visual lines of a document text. A row is a line, or a piece of a long line cut at
// absolute 64 KiB boundaries, so that no row is much longer than 128 KiB; a visual line is a
// row or, with soft wrap on, one segment of it. Everything is computed on demand from a read
// of at most 128 KiB + 8 bytes around the offset, so a line of gigabytes scrolls like a short
// one; the same offset always gives the same row. Read failures are values: callers treat the
// row as not available yet and ask again on a later frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "encoding.h"
#include "text/tree.h"

namespace quorvel {

// How a row ends.
enum RowEnding : std::uint8_t {
    kRowNoBreak = 0,   // cut at a boundary, the end of the text, or the empty row past it
    kRowBreak = 1,     // ends with a line break
    kRowFailed = 2,    // a read failed; for stepping results: no such visual line
    kRowReadFailed = 255,  // stepping results only: a read failed
};

struct TextRow {
    std::uint64_t start = 0;  // offset of the row's first byte
    std::uint64_t end = 0;    // just after the visible content (before the break and its CR)
    std::uint64_t next = 0;   // start of the following row
    std::uint8_t first_in_line = 0;  // 1 when the row starts a line
    std::uint8_t ending = kRowNoBreak;
};

struct VisualLine {
    std::uint64_t start = 0;  // segment start
    std::uint64_t end = 0;    // segment end
    TextRow row;              // the row the segment belongs to
};

// 1 when `offset` is 0 or the unit before it is the break unit, 0 otherwise, 2 on a failed read.
std::uint8_t is_line_start(const PieceTree& text, std::uint64_t offset);
// The start of the row that holds `offset`, or none when a read failed.
std::optional<std::uint64_t> row_start_at(const PieceTree& text, std::uint64_t offset);
// The row starting at `row_start` (ending kRowFailed when a read failed).
TextRow row_at(const PieceTree& text, std::uint64_t row_start);

// Segment starts of a row whose bytes are `row` starting at absolute offset `row_start`, for a
// wrap width in columns (0 counts as 1); the first entry is the row start.
std::vector<std::uint64_t> wrap_offsets(const Encoding& encoding, std::string_view row,
                                        std::uint64_t row_start, std::uint32_t width);
// The visual lines of `row`: the whole row with wrap off; none when a read failed.
std::optional<std::vector<VisualLine>> wrap_row(const PieceTree& text, const TextRow& row, bool wrap,
                                                std::uint32_t width);

// The visual line that holds `offset` (row.ending kRowFailed on failure).
VisualLine visual_line_at(const PieceTree& text, std::uint64_t offset, bool wrap, std::uint32_t width);
// The following / preceding visual line: row.ending kRowFailed when there is none,
// kRowReadFailed when a read failed.
VisualLine next_visual_line(const PieceTree& text, const VisualLine& line, bool wrap, std::uint32_t width);
VisualLine prev_visual_line(const PieceTree& text, const VisualLine& line, bool wrap, std::uint32_t width);
// `count` steps forward (positive) or back; stops early at the first or last visual line
// (keeping the last one reached); a failed read gives row.ending kRowFailed.
VisualLine step_visual_lines(const PieceTree& text, const VisualLine& line, std::int64_t count, bool wrap,
                             std::uint32_t width);

// The end of the run of bytes from `from` on that are each a character one column wide in every
// encoding but UTF-16: ASCII other than TAB (control characters take a column too). The column
// walks step over such runs without decoding them; the caller checks the encoding.
std::size_t single_column_run_end(std::string_view bytes, std::size_t from);

// Display column of `offset` within the segment [start, end), tab stops counted from the
// segment start; none when a read failed.
std::optional<std::uint32_t> display_column(const PieceTree& text, std::uint64_t start, std::uint64_t end,
                                            std::uint64_t offset);
// Offset of the character at display `column` of the segment [start, end) (the nearer edge of
// a character the column falls inside); none when a read failed.
std::optional<std::uint64_t> offset_at_column(const PieceTree& text, std::uint64_t start, std::uint64_t end,
                                              std::uint32_t column);
// Whether the character at `offset` takes no columns (false at the end or on a failed read).
bool is_zero_width_at(const PieceTree& text, std::uint64_t offset);

}  // namespace quorvel
