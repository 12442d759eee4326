/*
 * Turns byte offsets into rows, wrapped segments and display columns, keeping no state between
 * calls. row_start_at looks back from an offset to a row start, and row_at reads forward from that
 * start to find the row's end; the two have to apply the same cutting rules, or stepping up and
 * stepping down would meet different rows. wrap_row splits a row with wrap_offsets, and
 * visual_line_at, next_visual_line and prev_visual_line chain these steps. A failed read travels
 * up as an empty optional or a row ending, and the stepping functions keep it apart from running
 * out of lines.
 */
#include "text/rows.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "index.h"

namespace quorvel {

namespace {

// Long lines are cut into rows at the absolute multiples of this.
constexpr std::uint64_t kRowBoundary = 65'536;
// How far back a row start is looked for; no row is longer than this.
constexpr std::uint64_t kRowLookBack = 131'072;
// Bytes read past a boundary: enough to move it to a character start (3) and to see a CR LF
// break beginning there (4 in UTF-16).
constexpr std::uint64_t kRowSlack = 8;

// The result points into the view's bytes, so callers hold the view in a local for as long as they
// use the text.
std::string_view as_text(const ByteView& view) {
    const auto bytes = view.as_slice();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Keeps reads and searches on whole UTF-16 units: offset 7 becomes 6. Other encodings keep the
// offset.
std::uint64_t even_down(const Encoding& encoding, std::uint64_t offset) {
    return encoding.utf16() ? offset & ~std::uint64_t{1} : offset;
}

// An offset on a boundary gives itself; 200,000 gives 196,608.
std::uint64_t boundary_at_or_below(std::uint64_t offset) { return offset - offset % kRowBoundary; }

static_assert(kRowBoundary % kIndexBlockSize == 0, "row boundaries fall on line index entries");

// Whether the line index of an unedited file tells, without reading, that no break lies in
// [a, b) (both row boundaries, so both at index entries). A screen of one long line then does
// not scan its 64 KiB rows for a break that is not there.
bool indexed_without_break(const PieceTree& text, std::uint64_t a, std::uint64_t b) {
    const SharedLineIndex& index = text.line_index();
    // The shortcut holds only while text offsets equal file offsets, which takes a single piece
    // covering the whole file from offset 0. The range must also end within the indexed bytes.
    if (!index || text.encoding().utf16() || text.piece_count() != 1) return false;
    const Piece piece = text.piece_by_number(0);
    if (piece.from_add || piece.offset != 0 || piece.len != index->file_len() || b > index->indexed_bytes()) {
        return false;
    }
    // Two exact and equal line numbers mean that no line begins between the boundaries. Estimated
    // numbers could be equal by chance, so they don't count.
    const LineNumber before_a = text.line_of_offset(a);
    const LineNumber before_b = text.line_of_offset(b);
    return before_a.exact && before_b.exact && before_a.line == before_b.line;
}

// A boundary moved forward to a character start, looking at `bytes` (absolute start
// `bytes_start`): past up to three UTF-8 continuation bytes, or past a UTF-16 low surrogate.
std::uint64_t to_char_start(const Encoding& encoding, std::string_view bytes, std::uint64_t bytes_start,
                            std::uint64_t boundary) {
    // The boundary must not lie before bytes_start, or this subtraction wraps. row_start_at stops
    // its walk below the window for this reason, and in row_at the limit is beyond the row start.
    const std::size_t at = static_cast<std::size_t>(boundary - bytes_start);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    switch (encoding.kind) {
    case EncodingKind::Utf8: {
        // With a three-byte character at 65,535 to 65,537, boundary 65,536 moves to 65,538. The
        // cap of three steps keeps a long run of stray continuation bytes from pushing the cut
        // further.
        std::size_t i = at;
        while (i < bytes.size() && i < at + 3 && (byte(i) & 0xC0) == 0x80) ++i;
        return bytes_start + i;
    }
    case EncodingKind::Utf16Le:
    case EncodingKind::Utf16Be: {
        // The high byte of a unit comes second in little endian and first in big endian. A high
        // byte of DC to DF marks the second half of a surrogate pair, so the cut moves behind it
        // and the pair stays in one row.
        const std::size_t high = encoding.kind == EncodingKind::Utf16Le ? at + 1 : at;
        if (at + 1 < bytes.size() && byte(high) >= 0xDC && byte(high) <= 0xDF) return boundary + 2;
        return boundary;
    }
    default:
        return boundary;
    }
}

// Positions outside the bytes that were read answer false, so callers read kRowSlack bytes past a
// boundary before asking.
bool break_begins_at(const Encoding& encoding, std::string_view bytes, std::uint64_t bytes_start,
                     std::uint64_t offset) {
    if (offset < bytes_start || offset - bytes_start >= bytes.size()) return false;
    return encoding.is_break_at(bytes, static_cast<std::size_t>(offset - bytes_start));
}

// Both bytes of a UTF-16 unit are compared, because a lone 0D byte may be half of another
// character: in little endian, 0D 0A is U+0A0D and not a CR.
bool is_cr_unit(const Encoding& encoding, std::string_view bytes, std::size_t pos) {
    switch (encoding.kind) {
    case EncodingKind::Utf16Le:
        return pos + 1 < bytes.size() && bytes[pos] == '\r' && bytes[pos + 1] == '\0';
    case EncodingKind::Utf16Be:
        return pos + 1 < bytes.size() && bytes[pos] == '\0' && bytes[pos + 1] == '\r';
    default:
        return pos < bytes.size() && bytes[pos] == '\r';
    }
}

// Only the row's ending changes; the segment and row offsets remain those of the line the step
// started from.
VisualLine no_line(const VisualLine& from, std::uint8_t ending) {
    VisualLine v = from;
    v.row.ending = ending;
    return v;
}

// The segment stops at the visible end of the row, so the line break and its CR are left out.
VisualLine whole_row(const TextRow& row) { return {row.start, row.end, row}; }

}  // namespace

// Reads just the one unit before the offset. Offsets past the end are treated as the end, so a
// text that ends with a break has a line start there.
std::uint8_t is_line_start(const PieceTree& text, std::uint64_t offset) {
    const Encoding& encoding = text.encoding();
    const std::uint64_t unit = encoding.unit();
    offset = std::min(offset, text.len());
    if (offset == 0) return 1;
    // Inside a UTF-16 unit no line starts (its bytes could look like a break unit).
    if (offset < unit || offset % unit != 0) return 0;
    const MaybeView view = text.read_range(offset - unit, offset);
    if (!view) return 2;
    return as_text(*view) == encoded_line_break(encoding, LineBreakKind::Lf) ? 1 : 0;
}

// Two kinds of candidates compete: the last line start inside the look-back window, and the 64 KiB
// boundaries at or below the offset, tried from the highest down. The first boundary that passes
// the checks wins, otherwise the line start does.
std::optional<std::uint64_t> row_start_at(const PieceTree& text, std::uint64_t offset) {
    const Encoding& encoding = text.encoding();
    const std::uint64_t len = text.len();
    const std::uint64_t d = even_down(encoding, std::min(offset, len));
    if (d == 0) return 0;

    // The window reaches a little past d so that a boundary just below d can still be moved to a
    // character start and tested for a break.
    const std::uint64_t f = even_down(encoding, d >= kRowLookBack ? d - kRowLookBack : 0);
    const MaybeView view = text.read_range(f, std::min(d + kRowSlack, len));
    if (!view) return std::nullopt;
    const std::string_view bytes = as_text(*view);

    std::optional<std::uint64_t> line_start;
    // Only bytes before d are searched. A break that ends exactly at d makes d a line start, while
    // an offset on the break itself still belongs to the line which that break ends.
    if (const auto pos = encoding.rfind_line_break(bytes.substr(0, static_cast<std::size_t>(d - f)), f)) {
        line_start = f + *pos + encoding.unit();
    } else if (f == 0) {
        // Without a break in a window that reaches offset 0, the line starts with the text.
        line_start = 0;
    }

    // Walks down one boundary at a time; `continue` below means trying the one before.
    for (std::uint64_t b = boundary_at_or_below(d);; b -= kRowBoundary) {
        // The first row of a line is not cut less than 64 KiB after its start, matching the longer
        // limit in row_at. For a line starting at 100, offset 140,000 gives 131,072, but offset
        // 100,000 gives 100, since 65,536 is below 65,636. The test for 0 also stops b from
        // wrapping.
        if (b == 0 || b < f || (line_start && b < *line_start + kRowBoundary)) break;
        const std::uint64_t start = to_char_start(encoding, bytes, f, b);
        // The offset lies within the character that straddles the boundary, and that character
        // belongs to the earlier row.
        if (start > d) continue;
        // No row starts at the text end: the row before it is never cut there (row_at).
        if (start >= len) continue;
        // A break at the cut belongs to the row before it. Cutting here would leave a row holding
        // nothing but the break.
        if (break_begins_at(encoding, bytes, f, start)) continue;
        return start;
    }
    // With neither a cut nor a line start, the start of the window is returned, which keeps the
    // look-back bounded.
    return line_start ? *line_start : f;
}

// Expects a row start, as given by row_start_at or by another row's `next`. It works out where the
// row has to be cut at the latest, then looks for a break before that point.
TextRow row_at(const PieceTree& text, std::uint64_t a) {
    const Encoding& encoding = text.encoding();
    const std::uint64_t len = text.len();
    const std::uint64_t unit = encoding.unit();
    if (a >= len) {
        // At the end of the text the row is empty. It starts a line when the text is empty or ends
        // with a break, which yields the blank last line.
        const bool first = is_line_start(text, len) == 1;
        return {len, len, len, static_cast<std::uint8_t>(first ? 1 : 0), kRowNoBreak};
    }

    // The row begins as failed with all offsets at `a`, so each early return after a failed read
    // reports just that.
    TextRow row{a, a, a, 0, kRowFailed};
    const std::uint8_t first = is_line_start(text, a);
    if (first == 2) return row;
    row.first_in_line = first;

    // A row normally runs to the next boundary. A line that starts between boundaries gets 64 KiB
    // more, so that one starting just before a boundary is not cut after a few bytes: from 100 the
    // limit is 131,072, and from 65,536 it is 131,072 too.
    std::uint64_t limit = boundary_at_or_below(a) + kRowBoundary;
    if (first == 1 && a % kRowBoundary != 0) limit += kRowBoundary;

    const MaybeView view = text.read_range(a, std::min(limit + kRowSlack, len));
    if (!view) return row;
    const std::string_view bytes = as_text(*view);

    bool cut = false;
    if (limit < len) {
        // Moving the limit can bring it to the end of the text, in which case there is no cut. Nor
        // is there one when a break begins at the limit: the search below then finds that break
        // and ends the row with it.
        limit = to_char_start(encoding, bytes, a, limit);
        cut = limit < len && !break_begins_at(encoding, bytes, a, limit);
    }

    // The shortcut is tried only for cut rows longer than 32 KiB, where scanning for a break costs
    // most.
    if (cut && limit - a > kRowBoundary / 2) {
        // Only the bytes from the last boundary on are left to look at when the index says the
        // row holds no break before it.
        const std::uint64_t from = boundary_at_or_below(a);
        // The range given to the index may begin before the row. A break in that extra part only
        // makes the shortcut fail and the full scan run. The few bytes between the last boundary
        // and the moved limit are searched directly.
        const std::uint64_t last = boundary_at_or_below(limit);
        if (last > a && indexed_without_break(text, from, last) &&
            !encoding.find_line_break(bytes.substr(static_cast<std::size_t>(last - a),
                                                   static_cast<std::size_t>(limit - last)),
                                      last, last)) {
            row.end = row.next = limit;
            row.ending = kRowNoBreak;
            return row;
        }
    }
    const auto after = encoding.find_line_break(bytes, a, a);
    // The read extends past the limit, so a break found there may belong to the next row. In a cut
    // row it counts only when its unit lies before the limit.
    if (after && (!cut || *after - unit < limit)) {
        const std::uint64_t q = *after - unit;
        row.end = q;
        // For "ab" CR LF at offset 0 the break unit is at 3 and the CR at 2, so the visible end is
        // 2 and the next row starts at 4. The test against a + unit keeps the look at the previous
        // unit inside the row.
        if (!encoding.cr_only && q >= a + unit && is_cr_unit(encoding, bytes, static_cast<std::size_t>(q - unit - a))) {
            row.end = q - unit;
        }
        row.next = *after;
        row.ending = kRowBreak;
        return row;
    }
    // In a cut row `end` and `next` are equal, so no byte falls between it and the following row.
    row.end = row.next = cut ? limit : len;
    row.ending = kRowNoBreak;
    return row;
}

std::size_t single_column_run_end(std::string_view bytes, std::size_t from) {
    const std::size_t n = bytes.size();
    const char* p = bytes.data();
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8('\t');
    // Takes 16 bytes at a time while a full load fits in the text; the loop below handles the
    // remainder.
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // The sign bits mark bytes of 80 hex and up, the comparison marks tabs. The lowest set bit
        // is the first byte that ends the run, so a mask of 1000 binary gives i + 3. The zero test
        // matters because __builtin_ctz is undefined for 0.
        const int stop = _mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, tab));
        if (stop != 0) return i + std::size_t(__builtin_ctz(unsigned(stop)));
    }
#endif
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80 && p[i] != '\t') ++i;
    return i;
}

// Walks the row once, keeping the column from the row start, and opens a segment at each character
// that no longer fits. Runs of plain ASCII are handled by arithmetic, other characters are decoded
// one by one.
std::vector<std::uint64_t> wrap_offsets(const Encoding& encoding, std::string_view row, std::uint64_t row_start,
                                        std::uint32_t width) {
    // A width of 0 would stop the run loop below from advancing.
    const std::uint64_t limit = std::max<std::uint32_t>(width, 1);
    // In UTF-16 a single byte is not a character, so runs of ASCII bytes say nothing about
    // columns.
    const bool single_column_ascii = !encoding.utf16();
    std::vector<std::uint64_t> starts{row_start};
    std::uint64_t column = 0;         // column before the current character, from the row start
    std::uint64_t segment_column = 0;  // column where the current segment began
    std::size_t i = 0;
    while (i < row.size()) {
        if (single_column_ascii) {
            // A run of one-column characters: a segment starts at each character whose column
            // lies `limit` past the segment's start (the rule below, for a width of 1).
            const std::size_t run = single_column_run_end(row, i);
            if (run > i) {
                const std::uint64_t run_end_column = column + (run - i);
                // With limit 10 and a run of 25 from column 0, segments start at columns 10 and
                // 20, and the last one begins with segment_column 20. The maximum covers a
                // character wider than the limit before the run, which leaves `column` already
                // past the segment's end.
                for (std::uint64_t at = std::max(column, segment_column + limit); at < run_end_column; at += limit) {
                    starts.push_back(row_start + i + (at - column));
                    segment_column = at;
                }
                column = run_end_column;
                i = run;
                continue;
            }
        }
        const DecodedChar d = encoding.decode_char(row.substr(i));
        const std::uint64_t offset = row_start + i;
        const std::uint32_t w = char_display_width(
            d.code_point, static_cast<std::uint32_t>(std::min<std::uint64_t>(column, UINT32_MAX)), offset == 0);
        // With limit 10, a two-column character at column 9 would end at 11, so it opens a new
        // segment at column 9. The test column > segment_column puts a character wider than the
        // limit into a segment anyway instead of producing empty segments.
        const std::uint64_t end_column = column + w;
        // A zero-width character stays with the character before it.
        if (w > 0 && column > segment_column && end_column - segment_column > limit) {
            starts.push_back(offset);
            segment_column = column;
        }
        column = end_column;
        // Advances at least one byte, so a decoded length of 0 can't stall the loop.
        i += std::max<std::size_t>(d.len, 1);
    }
    return starts;
}

// With wrap off the text is not read, so this cannot fail. With wrap on, an empty row still gives
// one empty segment, because wrap_offsets begins its list with the row start.
std::optional<std::vector<VisualLine>> wrap_row(const PieceTree& text, const TextRow& row, bool wrap,
                                                std::uint32_t width) {
    if (!wrap) return std::vector<VisualLine>{whole_row(row)};
    const MaybeView view = text.read_range(row.start, row.end);
    if (!view) return std::nullopt;
    const std::vector<std::uint64_t> starts = wrap_offsets(text.encoding(), as_text(*view), row.start, width);
    std::vector<VisualLine> lines;
    lines.reserve(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // Segments touch: each ends where the next starts, and the last one at the visible end of
        // the row.
        lines.push_back({starts[i], i + 1 < starts.size() ? starts[i + 1] : row.end, row});
    }
    return lines;
}

// Finds the row, then the segment in it. Any failure on the way returns an empty line at `offset`
// marked kRowFailed.
VisualLine visual_line_at(const PieceTree& text, std::uint64_t offset, bool wrap, std::uint32_t width) {
    const VisualLine failed{offset, offset, TextRow{offset, offset, offset, 0, kRowFailed}};
    const auto start = row_start_at(text, offset);
    if (!start) return failed;
    const TextRow row = row_at(text, *start);
    if (row.ending == kRowFailed) return failed;
    const auto lines = wrap_row(text, row, wrap, width);
    if (!lines || lines->empty()) return failed;
    const VisualLine* found = &lines->front();
    for (const VisualLine& v : *lines) {
        // The last segment starting at or before the offset is kept, so an offset on the line
        // break, past the visible end, lands in the row's last segment.
        if (v.start <= offset) found = &v;
    }
    return *found;
}

VisualLine next_visual_line(const PieceTree& text, const VisualLine& line, bool wrap, std::uint32_t width) {
    // A line that is itself a failure has no position to step from. It is reported as a failed
    // read, not as the end of the text.
    if (line.row.ending != kRowNoBreak && line.row.ending != kRowBreak) return no_line(line, kRowReadFailed);
    // More segments of the same row follow, so the row is wrapped again and the first segment
    // starting later is taken.
    if (wrap && line.end != line.row.end) {
        const auto lines = wrap_row(text, line.row, true, width);
        if (!lines) return no_line(line, kRowReadFailed);
        for (const VisualLine& v : *lines) {
            if (v.start > line.start) return v;
        }
    }
    // A row that ends with a break is always followed by one more row, maybe empty.
    if (line.row.ending == kRowNoBreak && line.row.next >= text.len()) return no_line(line, kRowFailed);
    // `next` may equal the text length here. For "a" LF the first row has `next` 2, and row_at
    // gives the empty row at 2; that row has no break, so the following step ends.
    const TextRow row = row_at(text, line.row.next);
    if (row.ending == kRowFailed) return no_line(line, kRowReadFailed);
    if (!wrap) return whole_row(row);
    const auto lines = wrap_row(text, row, true, width);
    if (!lines) return no_line(line, kRowReadFailed);
    if (lines->empty()) return no_line(line, kRowFailed);
    return lines->front();
}

VisualLine prev_visual_line(const PieceTree& text, const VisualLine& line, bool wrap, std::uint32_t width) {
    if (line.row.ending != kRowNoBreak && line.row.ending != kRowBreak) return no_line(line, kRowReadFailed);
    if (wrap && line.start != line.row.start) {
        const auto lines = wrap_row(text, line.row, true, width);
        if (!lines) return no_line(line, kRowReadFailed);
        const VisualLine* found = nullptr;
        // The segments are in ascending order, so the last match is the nearest one before the
        // line.
        for (const VisualLine& v : *lines) {
            if (v.start < line.start) found = &v;
        }
        if (found) return *found;
    }
    if (line.row.start == 0) return no_line(line, kRowFailed);
    // The byte before the row belongs to the preceding row, often as its line break. In "ab" LF
    // "cd", the row at 3 asks for offset 2, whose row starts at 0.
    const auto start = row_start_at(text, line.row.start - 1);
    if (!start) return no_line(line, kRowReadFailed);
    const TextRow row = row_at(text, *start);
    if (row.ending == kRowFailed) return no_line(line, kRowReadFailed);
    if (!wrap) return whole_row(row);
    const auto lines = wrap_row(text, row, true, width);
    if (!lines) return no_line(line, kRowReadFailed);
    if (lines->empty()) return no_line(line, kRowFailed);
    // Stepping back enters the preceding row at its last segment.
    return lines->back();
}

VisualLine step_visual_lines(const PieceTree& text, const VisualLine& line, std::int64_t count, bool wrap,
                             std::uint32_t width) {
    VisualLine current = line;
    // The magnitude is formed in unsigned arithmetic, so the lowest std::int64_t value doesn't
    // overflow: -3 gives 3.
    const std::uint64_t steps = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    for (std::uint64_t i = 0; i < steps; ++i) {
        const VisualLine reached =
            count > 0 ? next_visual_line(text, current, wrap, width) : prev_visual_line(text, current, wrap, width);
        // Here kRowFailed from a single step means that no further line exists, so the last line
        // reached is the answer.
        if (reached.row.ending == kRowFailed) break;
        // The ending changes meaning: for this function's callers kRowFailed stands for a failed
        // read.
        if (reached.row.ending == kRowReadFailed) return no_line(current, kRowFailed);
        current = reached;
    }
    return current;
}

// Reads from the segment start up to the offset and adds up the widths. Offsets outside the
// segment are measured at its nearer edge.
std::optional<std::uint32_t> display_column(const PieceTree& text, std::uint64_t start, std::uint64_t end,
                                            std::uint64_t offset) {
    // This test has to come first, because std::clamp requires its lower bound not to exceed the
    // upper one.
    if (start > end) return std::nullopt;
    const MaybeView view = text.read_range(start, std::clamp(offset, start, end));
    if (!view) return std::nullopt;
    const std::string_view bytes = as_text(*view);
    if (bytes.empty()) return 0u;
    const Encoding& encoding = text.encoding();
    if (encoding.utf16()) return encoding.display_width(bytes, start);
    // As Encoding::display_width counts, stepping over runs of one-column characters.
    std::uint32_t column = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t run = single_column_run_end(bytes, i);
        if (run > i) {
            column += static_cast<std::uint32_t>(run - i);
            i = run;
            continue;
        }
        const DecodedChar d = encoding.decode_char(bytes.substr(i));
        // The running column is passed along because the width of a tab depends on where it
        // begins.
        column += char_display_width(d.code_point, column, start + i == 0);
        i += std::max<std::size_t>(d.len, 1);
    }
    return column;
}

// Walks characters from the segment start, with `c` as the column before the current one, until
// the wanted column is reached.
std::optional<std::uint64_t> offset_at_column(const PieceTree& text, std::uint64_t start, std::uint64_t end,
                                              std::uint32_t column) {
    if (start > end) return std::nullopt;
    const MaybeView view = text.read_range(start, end);
    if (!view) return std::nullopt;
    const Encoding& encoding = text.encoding();
    const bool single_column_ascii = !encoding.utf16();
    const std::string_view bytes = as_text(*view);
    std::uint64_t c = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (single_column_ascii) {
            // A run of one-column characters: the column is at the run's character `column - c`.
            const std::size_t run = single_column_run_end(bytes, i);
            if (run > i) {
                // For a segment at 100 that starts with five ASCII letters, column 3 gives 103.
                // Column 5 is left to the character after the run.
                if (column < c + (run - i)) return start + i + (column > c ? column - c : 0);
                c += run - i;
                i = run;
                continue;
            }
        }
        const DecodedChar d = encoding.decode_char(bytes.substr(i));
        const std::uint64_t p = start + i;
        const std::size_t len = std::max<std::size_t>(d.len, 1);
        const std::uint32_t w = char_display_width(
            d.code_point, static_cast<std::uint32_t>(std::min<std::uint64_t>(c, UINT32_MAX)), p == 0);
        i += len;
        // Zero-width characters are passed over before the column test, so the result doesn't land
        // between a character and the marks attached to it.
        if (w == 0) continue;
        if (c >= column) return p;
        // Inside a wide character the nearer edge wins, and a tie goes to the front: in an
        // eight-column tab, 5 columns in gives the offset after it, and 4 gives the tab itself.
        if (column < c + w) return column - c > w / 2 ? p + len : p;
        c += w;
    }
    // Columns past the content give the end of the segment.
    return start + bytes.size();
}

bool is_zero_width_at(const PieceTree& text, std::uint64_t offset) {
    const std::uint64_t len = text.len();
    if (offset >= len) return false;
    // Four bytes hold the longest UTF-8 character and a UTF-16 surrogate pair.
    const MaybeView view = text.read_range(offset, std::min(offset + 4, len));
    if (!view || view->size() == 0) return false;
    const DecodedChar d = text.encoding().decode_char(as_text(*view));
    return char_display_width(d.code_point, 0, false) == 0;
}

}  // namespace quorvel
