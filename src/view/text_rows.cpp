/*
 * Works out what the text view shows and where. text_view_layout settles the gutter, text area and
 * bars and yields a row count and wrap width of the kind the row functions take; visible_rows then
 * lists the visual lines, and layout_visible_cells cuts one line into cells that cluster_starts
 * groups and cell_display_text turns into text. The other direction goes from a caret or a point
 * back to a row, an offset or a new top. Nothing is kept between calls: places are byte offsets,
 * and the wrap settings and folds come in with each call, so they have to agree from one call to
 * the next.
 */
#include "view/text_rows.h"
#include "view/view_frame.h"

#include "view/folds.h"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <utf8proc.h>

#include "utf8.h"

namespace quorvel {

namespace {

std::uint32_t digits(std::uint64_t n) {
    std::uint32_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// TAB is in this range too, so layout_row_cells has to test for it first.
bool is_control(char32_t c) { return c < 32 || (c >= 127 && c < 160); }

}  // namespace

TextViewLayout text_view_layout(const TextViewGeometryInput& in) {
    TextViewLayout out;
    // Both measures are divisors below; the floor of 1 keeps a zero from spoiling the row and
    // column counts.
    const float cw = std::max(in.char_width, 1.0f);
    const float pitch = std::max(in.pitch, 1.0f);
    if (in.line_numbers) {
        std::uint32_t n = digits(std::max<std::uint64_t>(in.line_count, 1));
        if (n < 3) n = 2;
        // Room for the digits, one spare column and 24 of padding: 12345 lines at a character
        // width of 8 give 6 * 8 + 24 = 72.
        out.gutter = cw * float(n + 1) + 24;
    }
    const float width = in.right - in.left;
    out.text_left = in.left + out.gutter + 6;
    out.text_right = in.right - kVerticalBarWidth;
    out.text_top = in.top;
    const long fit = std::lround(std::floor((width - out.gutter - 6 - kVerticalBarWidth) / cw));
    // In a very narrow view fit is negative. It is raised to 4 while still signed, since a direct
    // conversion to unsigned would make it huge.
    const std::uint64_t columns_fit = std::uint64_t(std::max<long>(fit, 4));
    // Unwrapped rows can have any width. Wrapped ones need the bar only when the fixed wrap column
    // reaches what fits: where 80 columns fit, wrapping at 100 shows it and wrapping at 60 does
    // not. This is settled before text_bottom because the bar takes its height from the rows.
    out.hbar = !in.wrap || (in.wrap_at_column && *in.wrap_at_column >= columns_fit);
    out.text_bottom = out.hbar ? in.bottom - kHorizontalBarHeight : in.bottom;
    const float text_height = std::max(out.text_bottom - out.text_top, 0.0f);
    const float text_width = std::max(out.text_right - out.text_left, 0.0f);
    // A partly visible last row is not counted: a height of 605 at pitch 20 gives 30 rows. A view
    // too low for one row still reports 1.
    out.rows_visible = std::max<std::uint64_t>(std::uint64_t(std::floor(text_height / pitch)), 1);
    const std::uint64_t cols = std::uint64_t(std::floor(text_width / cw));
    out.cols_visible = cols < 5 ? 4 : cols;
    if (in.wrap) {
        // Without a fixed column, rows wrap one short of the visible columns: 80 visible wrap at
        // 79.
        const std::uint64_t w = in.wrap_at_column ? *in.wrap_at_column : out.cols_visible - 1;
        out.wrap_columns = std::uint32_t(std::max<std::uint64_t>(w, 1));
    }
    return out;
}

// Returns fewer than count lines when the text ends first, and at least the line at top even for a
// count of 0. A read that fails while stepping discards the lines already collected, so a short
// result means the end of the text and not an error.
std::optional<std::vector<VisualLine>> visible_rows(const PieceTree& tree, std::uint64_t top, std::uint64_t count,
                                                    bool wrap, std::uint32_t wrap_columns,
                                                    const std::vector<Fold>* folds) {
    std::vector<VisualLine> rows;
    rows.reserve(std::size_t(count) + 1);
    VisualLine line = visual_line_at(tree, top, wrap, wrap_columns);
    if (line.row.ending == kRowFailed) return std::nullopt;
    rows.push_back(line);
    while (rows.size() < count) {
        line = folds && !folds->empty() ? next_visual_line_unfolded(tree, line, wrap, wrap_columns, *folds)
                                        : next_visual_line(tree, line, wrap, wrap_columns);
        if (line.row.ending == kRowReadFailed) return std::nullopt;
        if (line.row.ending == kRowFailed) break;  // the end of the text
        rows.push_back(line);
    }
    return rows;
}

// Keeps a running column from the start of the row, also for cells left of the screen, because tab
// widths depend on it. The walk stops at the first character that would start at or past
// last_column; whole_row is then false and end_column is only the column reached, not the width of
// the row.
RowCells layout_row_cells(const Encoding& encoding, std::string_view bytes, std::uint64_t start,
                          std::uint32_t first_column, std::uint32_t columns) {
    RowCells out;
    const std::uint32_t last_column = first_column + columns;
    out.cells.reserve(std::min<std::size_t>(bytes.size(), std::size_t(columns) + 8));
    // Printable ASCII is one byte, one column, in every encoding but UTF-16: the common case
    // skips the decoder and the width table.
    const bool ascii_units = !encoding.utf16();
    std::uint32_t column = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (ascii_units && column < first_column) {
            // Left of the screen only the columns count: a run of one-column characters (ASCII
            // but TAB, controls included) is stepped over up to the first visible column.
            const std::size_t run = single_column_run_end(bytes, i);
            if (run > i) {
                // The cap keeps the skip from running into the visible part: at column 0 with
                // first_column 100 and a run of 300 bytes, 100 are skipped.
                const std::size_t skipped = std::min<std::size_t>(run - i, first_column - column);
                column += static_cast<std::uint32_t>(skipped);
                i += skipped;
                continue;
            }
        }
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (ascii_units && byte >= 0x20 && byte < 0x7F) {
            if (column >= last_column) {
                out.whole_row = false;
                break;
            }
            if (column >= first_column) out.cells.push_back(DisplayCell{start + i, char32_t(byte), 1, column, 1, CellKind::Normal});
            ++column;
            ++i;
            continue;
        }
        const DecodedChar d = encoding.decode_char(bytes.substr(i));
        // Counting at least one byte keeps the loop moving when the decoder reports a length of 0.
        const std::uint32_t len = std::uint32_t(std::max<std::size_t>(d.len, 1));
        const std::uint64_t offset = start + i;
        DisplayCell cell{offset, d.code_point, len, column, 0, CellKind::Normal};
        if (d.code_point == U'\t') {
            cell.kind = CellKind::Tab;
            // Tab stops lie every 4 columns: a tab at column 5 is 3 wide and ends at 8.
            cell.width = 4 - column % 4;
        } else if (d.code_point == 0xFEFF && offset == 0) {
            // Only at the very start of the text is U+FEFF taken as a mark without width here;
            // further in it goes on to the checks below.
            cell.kind = CellKind::ZeroWidth;
        } else if (is_control(d.code_point)) {
            cell.kind = CellKind::Control;
            cell.width = 1;
        } else if (d.code_point == 0xFFFD) {
            cell.kind = CellKind::Invalid;
            cell.width = 1;
        } else {
            cell.width = char_display_width(d.code_point, column, offset == 0);
            if (cell.width == 0) cell.kind = CellKind::ZeroWidth;
        }
        i += len;
        if (column >= last_column) {
            out.whole_row = false;
            break;
        }
        // A zero-width character belongs to the visible character before it.
        const bool visible = column >= first_column || (cell.width == 0 && !out.cells.empty());
        if (visible) out.cells.push_back(cell);
        column += cell.width;
    }
    out.end_column = column;
    return out;
}

// Reads only as much of the row as the columns up to the right edge need, so a very long line
// stays cheap: columns 0 to 80 start with a read of 82 * 4 = 328 bytes. Failure to read gives
// none.
std::optional<RowCells> layout_visible_cells(const PieceTree& tree, std::uint64_t start, std::uint64_t end,
                                             std::uint32_t first_column, std::uint32_t columns) {
    // A column takes at most 4 bytes (one UTF-8 character, or a UTF-16 pair); more are read
    // only when zero-width characters crowd the columns.
    std::uint64_t want = (std::uint64_t(first_column) + columns + 2) * 4;
    for (;;) {
        const std::uint64_t b = std::min(end, start + want);
        const MaybeView view = tree.read_range(start, b);
        if (!view) return std::nullopt;
        const auto slice = view->as_slice();
        const std::string_view bytes(reinterpret_cast<const char*>(slice.data()), slice.size());
        RowCells cells = layout_row_cells(tree.encoding(), bytes, start, first_column, columns);
        if (b == end) return cells;
        // Every character laid out was read whole when the last one ends 4 bytes before the read.
        if (!cells.whole_row && !cells.cells.empty() &&
            cells.cells.back().offset + cells.cells.back().len + 4 <= b)
            return cells;
        // The read may have ended before the right edge or inside a character, which would be laid
        // out as invalid. The layout starts over with twice the bytes, and ends at the latest when
        // the read reaches the end of the row.
        want *= 2;
    }
}

// marks affects only tabs and spaces; controls and invalid bytes show a sign either way.
std::string cell_display_text(const DisplayCell& cell, bool marks) {
    std::string out;
    switch (cell.kind) {
    case CellKind::Tab:
        if (marks) {
            out = "\xE2\x86\x92";  // →
            // The arrow fills one column and spaces the rest, so the text after the tab stays in
            // place: a width of 3 gives the arrow and two spaces.
            out.append(cell.width > 0 ? cell.width - 1 : 0, ' ');
        } else {
            out.assign(cell.width, ' ');
        }
        return out;
    case CellKind::Control:
        if (cell.code_point == 0) return "\xE2\x88\x85";      // ∅
        if (cell.code_point == 0x1B) return "\xE2\x8E\x8B";   // ⎋
        if (cell.code_point == U'\r') return "\xE2\x86\x90";  // ←
        return "\xC2\xB7";                                    // ·
    case CellKind::Invalid:
        return "\xEF\xBF\xBD";
    case CellKind::ZeroWidth:
        // Other zero-width characters are returned as they are, so that they can combine with the
        // character before them.
        if (cell.code_point == 0xFEFF) return {};
        break;
    case CellKind::Normal:
        if (cell.code_point == U' ' && marks) return "\xC2\xB7";
        break;
    }
    utf8::append(out, cell.code_point);
    return out;
}

namespace {

// Joiners after which a cluster goes on, and signs before which it does not break.
bool joins_next(char32_t c) {
    switch (c) {
    case 0x0A4D: case 0x0CCD: case 0x1039: case 0x17D2: case 0x1A60: case 0x1B44: case 0x1BAB: case 0xA9C0:
        return true;
    default:
        return false;
    }
}

bool joins_previous(char32_t c) {
    return c == 0x102B || c == 0x102C || c == 0x1038 || (c >= 0x1062 && c <= 0x1064) || (c >= 0x1067 && c <= 0x106D) ||
           c == 0x1083 || (c >= 0x1087 && c <= 0x108C) || c == 0x108F || (c >= 0x109A && c <= 0x109C) ||
           c == 0x1A61 || c == 0x1A63 || c == 0x1A64 || c == 0xAA7B || c == 0xAA7D;
}

// These cells are shown by a sign, by blanks or not at all instead of by their character, so no
// neighbour may form a cluster with them.
bool stands_alone(const DisplayCell& c) {
    return c.kind == CellKind::Tab || c.kind == CellKind::Control || c.kind == CellKind::Invalid ||
           (c.kind == CellKind::ZeroWidth && c.code_point == 0xFEFF);
}

}  // namespace

// Entry i tells whether a cluster begins at cell i; the first always does. The letter e, a
// combining accent and x give true, false, true.
std::vector<bool> cluster_starts(const std::vector<DisplayCell>& cells) {
    std::vector<bool> starts(cells.size(), true);
    utf8proc_int32_t state = 0;
    for (std::size_t i = 1; i < cells.size(); ++i) {
        const DisplayCell& prev = cells[i - 1];
        const DisplayCell& cur = cells[i];
        // Asked for every pair, even where the answer is overruled below, because state carries
        // what longer sequences such as flag pairs need.
        const bool grapheme_break = utf8proc_grapheme_break_stateful(utf8proc_int32_t(prev.code_point),
                                                                     utf8proc_int32_t(cur.code_point), &state);
        if (stands_alone(prev) || stands_alone(cur)) {
            // A cell that stands alone cuts the sequence, so the pairs after it must not be judged
            // by what came before.
            state = 0;
            continue;
        }
        if (cur.kind == CellKind::ZeroWidth || joins_next(prev.code_point) || joins_previous(cur.code_point)) {
            starts[i] = false;
            continue;
        }
        starts[i] = grapheme_break;
    }
    return starts;
}

bool is_right_to_left(char32_t c) {
    // The range stops at U+FEFE to leave out U+FEFF, the byte order mark.
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// A row owns the offsets from its start up to but not including its end; the end itself counts
// only where the line ends or the text does. For a line of 10 bytes wrapped every 4, caret 4 is in
// the second segment, and caret 10 in the third. None means that the caret is not in these rows.
std::optional<std::size_t> caret_row(const std::vector<VisualLine>& rows, std::uint64_t caret, std::uint64_t text_len) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const VisualLine& r = rows[i];
        if (r.start <= caret && caret < r.end) return i;
        const bool at_text_end = caret == r.end && (r.end == r.row.end || caret == text_len);
        // A caret at a wrap point belongs to the next segment.
        if (at_text_end && (r.end == r.row.end || i + 1 == rows.size())) return i;
        if (caret == r.end && r.start == r.end) return i;
    }
    return std::nullopt;
}

// Gives the new top offset, or none both when the view need not move and when a needed line cannot
// be found; either way the caller keeps its top.
std::optional<std::uint64_t> top_for_caret(const PieceTree& tree, std::uint64_t top, std::uint64_t caret,
                                           std::uint64_t rows_visible, bool center, bool wrap,
                                           std::uint32_t wrap_columns, const std::vector<Fold>* folds) {
    static const std::vector<Fold> kNoFolds;
    // An empty list stands in for null, because the stepping functions used here take the folds by
    // reference.
    const std::vector<Fold>& hidden = folds ? *folds : kNoFolds;
    const VisualLine caret_line = visual_line_at(tree, caret, wrap, wrap_columns);
    if (caret_line.row.ending == kRowFailed) return std::nullopt;
    const std::uint64_t rows = std::max<std::uint64_t>(rows_visible, 1);
    const CaretReveal reveal = least_move_reveal(rows);
    CaretPlace place = CaretPlace::Below;
    if (center) {
        place = CaretPlace::Shown;  // not asked: the caret is centred wherever it is
    } else if (caret_line.start < top) {
        place = CaretPlace::Above;
    } else {
        // Visible when it is one of the rows from the top on.
        VisualLine line = visual_line_at(tree, top, wrap, wrap_columns);
        // Meeting the caret's line within the rows on screen means nothing has to move. Leaving
        // the loop any other way keeps the place at Below. Hidden lines are stepped over and so
        // use up none of the rows.
        for (std::uint64_t i = 0; i < rows; ++i) {
            if (line.row.ending == kRowFailed) break;
            if (line.start == caret_line.start) return std::nullopt;
            if (line.start > caret_line.start) break;
            const VisualLine next = next_visual_line_unfolded(tree, line, wrap, wrap_columns, hidden);
            if (next.row.ending == kRowFailed || next.row.ending == kRowReadFailed) break;
            line = next;
        }
    }
    const std::optional<std::uint64_t> above = rows_above_caret(reveal, place, center);
    if (!above) return std::nullopt;
    if (place == CaretPlace::Above && *above == 0) return caret_line.start;
    // Stepping up from the caret's line counts wrapped segments and folds just as they are
    // displayed.
    const VisualLine t = step_rows(tree, caret_line, -std::int64_t(*above), wrap, wrap_columns, hidden);
    if (t.row.ending == kRowFailed) return std::nullopt;
    // Centring a caret that is centred already moves nothing.
    if (center && t.start == top) return std::nullopt;
    return t.start;
}

std::optional<std::uint64_t> offset_at_point(const PieceTree& tree, const std::vector<VisualLine>& rows,
                                             const TextViewLayout& layout, float char_width, float pitch,
                                             float hscroll, float x, float y) {
    if (rows.empty()) return std::nullopt;
    const float rel = (y - layout.text_top) / std::max(pitch, 1.0f);
    // A point above the first row counts as the first, and one below the last row as the last, so
    // a drag outside the text still finds an offset.
    const std::size_t index = rel < 0 ? 0 : std::min(std::size_t(rel), rows.size() - 1);
    const VisualLine& row = rows[index];
    const float col = (x - layout.text_left + hscroll) / std::max(char_width, 1.0f);
    // Rounds to the nearer column edge: 3.4 columns in gives 3 and 3.6 gives 4, so a click on the
    // right half of a character lands after it.
    const std::uint32_t column = col <= 0 ? 0 : std::uint32_t(std::lround(col));
    auto at = offset_at_column(tree, row.start, row.end, column);
    if (!at) return std::nullopt;
    return std::min(*at, row.end);
}

// When the line at top or the target cannot be found, the old top comes back unchanged, so the
// result can be assigned without a check.
std::uint64_t scroll_top_by(const PieceTree& tree, std::uint64_t top, std::int64_t rows, bool wrap,
                            std::uint32_t wrap_columns, const std::vector<Fold>* folds) {
    const VisualLine line = visual_line_at(tree, top, wrap, wrap_columns);
    if (line.row.ending == kRowFailed) return top;
    const VisualLine moved = folds ? step_rows(tree, line, rows, wrap, wrap_columns, *folds)
                                   : step_visual_lines(tree, line, rows, wrap, wrap_columns);
    if (moved.row.ending == kRowFailed) return top;
    return moved.start;
}

std::string line_number_text(std::uint64_t one_based, bool exact) {
    return exact ? fmt::format("{}", one_based) : fmt::format("~{}", one_based);
}

// ASCII is answered without a table lookup. Beyond it letters, marks and numbers count; marks are
// included so that a letter with a separate combining accent is not split into two words.
bool is_word_char(char32_t c) {
    if (c < 0x80) return c == U'_' || (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    if (c > 0x10FFFF) return false;
    switch (utf8proc_category(utf8proc_int32_t(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
        return true;
    default:
        return false;
    }
}

bool has_non_word_char(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        if (!is_word_char(utf8::next(utf8, i))) return true;
    }
    return false;
}

// Grows from a digit in both directions over digits and dots: in "x=1.25;" position 4 gives
// "1.25". A position on a dot or past the end gives an empty view, yet a run may itself begin or
// end with a dot. The view points into text and lives no longer than it.
std::string_view number_run_at(std::string_view text, std::size_t at) {
    const auto in_run = [&](std::size_t i) { return (text[i] >= '0' && text[i] <= '9') || text[i] == '.'; };
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return {};
    std::size_t a = at, b = at + 1;
    while (a > 0 && in_run(a - 1)) --a;
    while (b < text.size() && in_run(b)) ++b;
    return text.substr(a, b - a);
}

}  // namespace quorvel
