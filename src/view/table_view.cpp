#include "view/table_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/document/document.h"
#include "encoding.h"
#include "i18n.h"
#include "table/fields.h"
#include "table/row_index.h"
#include "table/scanner.h"
#include "text/rows.h"
#include "text/tree.h"
#include "utf8.h"

namespace quorvel {

namespace {

GridRow from_index(const TableRow& r) {
    // The index cuts a long record at block starts; those pieces do not begin a record.
    GridRow g{r.start, r.text_end, r.next, r.at_record_start, GridRowStatus::NoRow};
    switch (r.status) {
    case RowStatus::Cut: g.status = GridRowStatus::Cut; break;
    case RowStatus::Ended: g.status = GridRowStatus::Ended; break;
    case RowStatus::NoRow: g.status = GridRowStatus::NoRow; break;
    case RowStatus::ReadFailed: g.status = GridRowStatus::ReadFailed; break;
    }
    return g;
}

TableRow to_index(const GridRow& g) {
    TableRow r;
    r.start = g.start;
    r.text_end = g.text_end;
    r.next = g.next;
    r.at_record_start = true;
    r.status = g.status == GridRowStatus::Ended ? RowStatus::Ended
               : g.status == GridRowStatus::Cut ? RowStatus::Cut
                                                 : RowStatus::NoRow;
    return r;
}

GridRow from_line(const VisualLine& v) {
    GridRow g{v.row.start, v.row.end, v.row.next, v.row.first_in_line == 1, GridRowStatus::NoRow};
    switch (v.row.ending) {
    case kRowNoBreak: g.status = GridRowStatus::Cut; break;
    case kRowBreak: g.status = GridRowStatus::Ended; break;
    case kRowFailed: g.status = GridRowStatus::NoRow; break;
    default: g.status = GridRowStatus::ReadFailed; break;
    }
    return g;
}

VisualLine to_line(const GridRow& g) {
    VisualLine v;
    v.start = g.start;
    v.end = g.text_end;
    v.row.start = g.start;
    v.row.end = g.text_end;
    v.row.next = g.next;
    v.row.first_in_line = g.begins_line ? 1 : 0;
    v.row.ending = g.status == GridRowStatus::Ended ? kRowBreak : kRowNoBreak;
    return v;
}

// The row scanner's row at an offset; a failed read there counts as no row, as the scanner says.
GridRow scanner_row_at(const PieceTree& tree, std::uint64_t offset) {
    return from_line(visual_line_at(tree, offset, false, 0));
}

bool blank_text(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!utf8::is_white_space(utf8::next(text, i))) return false;
    }
    return true;
}

}  // namespace

// ---- The record ------------------------------------------------------------------------------

void TableGrid::reset_columns() {
    widths.clear();
    width_set.clear();
    selected.clear();
    anchor.reset();
    frozen = 0;
    hidden.clear();
}

void TableGrid::note_header_hash(std::uint64_t hash) {
    if (header_hash && *header_hash != hash) reset_columns();
    header_hash = hash;
}

void TableGrid::remove_columns(const std::vector<std::uint64_t>& deleted) {
    for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) {
        if (*it < widths.size()) {
            widths.erase(widths.begin() + std::ptrdiff_t(*it));
            width_set.erase(width_set.begin() + std::ptrdiff_t(*it));
        }
    }
    selected.clear();
    anchor.reset();
    header_hash.reset();
    const auto below = [&](std::uint64_t c) {
        return std::uint64_t(std::lower_bound(deleted.begin(), deleted.end(), c) - deleted.begin());
    };
    std::set<std::uint64_t> kept;
    for (const std::uint64_t c : hidden) {
        if (!std::binary_search(deleted.begin(), deleted.end(), c)) kept.insert(c - below(c));
    }
    hidden = std::move(kept);
    frozen -= below(frozen);
}

void TableGrid::swap_columns(std::uint64_t a, std::uint64_t b) {
    if (a < widths.size() && b < widths.size()) {
        std::swap(widths[a], widths[b]);
        std::swap(width_set[a], width_set[b]);
    }
    selected = {b};
    anchor = b;
    header_hash.reset();
    const bool a_hidden = hidden.erase(a) > 0;
    const bool b_hidden = hidden.erase(b) > 0;
    if (a_hidden) hidden.insert(b);
    if (b_hidden) hidden.insert(a);
}

void TableGrid::set_delimiter(std::uint8_t delimiter) {
    Dialect d;
    d.start = dialect ? dialect->start : 0;
    d.quote = dialect ? dialect->quote : '"';
    d.delim = delimiter;
    dialect = d;
    reset_columns();
    hscroll = 0;
    save_requested = true;
    layout_custom = true;
}

std::optional<SavedTableLayout> TableGrid::layout_snapshot() const {
    if (saved_layout) return saved_layout;
    if (!dialect || !header_hash || !layout_custom) return std::nullopt;
    SavedTableLayout out;
    for (std::size_t c = 0; c < width_set.size() && out.widths.size() < kLayoutWidthsKept; ++c) {
        if (width_set[c] == 1 && c <= 0xFFFF) out.widths.emplace_back(std::uint16_t(c), widths[c]);
    }
    out.header_hash = *header_hash;
    out.hscroll = hscroll;
    out.has_header = has_header;
    out.delim = dialect->delim;
    return out;
}

TableViewState table_view_state_of(const SavedTableLayout& layout) {
    TableViewState state;
    state.a = layout.delim;
    state.b = layout.has_header;
    state.mask = layout.header_hash;
    state.offset = layout.hscroll;
    state.widths = layout.widths;
    if (state.widths.size() > kLayoutWidthsKept) state.widths.resize(kLayoutWidthsKept);
    return state;
}

SavedTableLayout saved_layout_of(const TableViewState& state) {
    SavedTableLayout layout;
    layout.delim = state.a;
    layout.has_header = state.b;
    layout.header_hash = state.mask;
    layout.hscroll = state.offset;
    layout.widths = state.widths;
    if (layout.widths.size() > kLayoutWidthsKept) layout.widths.resize(kLayoutWidthsKept);
    return layout;
}

std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        h ^= std::uint8_t(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

// ---- Row fetching ----------------------------------------------------------------------------

bool index_covers(const RowIndex& index, std::uint64_t offset) {
    if (offset < index.data_start) return false;
    if (index.complete) return true;
    return index.covered >= (offset / kCoverageBlock) * kCoverageBlock + kCoverageBlock;
}

std::shared_ptr<const RowIndex> usable_row_index(const Document& doc, const RowIndexJob* job,
                                                 const std::optional<Dialect>& dialect) {
    if (!job || !dialect) return nullptr;
    if (job->version != doc.version() || !job->index) return nullptr;
    if (job->dialect.delim != dialect->delim || job->dialect.quote != dialect->quote ||
        job->dialect.start != dialect->start)
        return nullptr;
    std::shared_ptr<const RowIndex> index = job->index->load();
    if (!index || !index->multiline) return nullptr;
    return index;
}

namespace {

// One piece of a record as either reader cuts it.
GridRow piece_at(const PieceTree& tree, const RowIndex* index, std::uint64_t offset) {
    if (index && index_covers(*index, offset)) return from_index(index->record_at(tree, offset));
    return scanner_row_at(tree, offset);
}

GridRow next_piece(const PieceTree& tree, const RowIndex* index, const GridRow& row) {
    if (index && index_covers(*index, row.start) &&
        (row.status != GridRowStatus::Cut || index_covers(*index, row.next)))
        return from_index(index->next_record(tree, to_index(row)));
    return from_line(next_visual_line(tree, to_line(row), false, 0));
}

bool found(const GridRow& r) { return r.status != GridRowStatus::NoRow && r.status != GridRowStatus::ReadFailed; }

// The whole record a piece belongs to: back to the piece that begins its line (the row scanner
// cuts a long line into pieces; the index starts a row at its record), then on through the
// pieces cut before a terminator, at most kGridRecordLimit bytes each way.
GridRow whole_record(const PieceTree& tree, const RowIndex* index, GridRow row) {
    if (!found(row)) return row;
    const std::uint64_t len = tree.len();
    const std::uint64_t w = tree.encoding().utf16() ? 2 : 1;
    const std::uint64_t from = row.start;
    while (!row.begins_line) {
        if (from - row.start >= kGridRecordLimit) {
            row.too_long = true;
            break;
        }
        GridRow p;
        if (index && row.start > index->data_start && index_covers(*index, row.start - 1)) {
            p = from_index(index->record_at(tree, row.start >= w ? row.start - w : 0));
            if (!found(p)) return GridRow{row.start, row.start, row.start, true, GridRowStatus::ReadFailed};
        } else {
            const VisualLine prev = prev_visual_line(tree, to_line(row), false, 0);
            if (prev.row.ending == kRowReadFailed) return GridRow{row.start, row.start, row.start, true, GridRowStatus::ReadFailed};
            if (prev.row.ending == kRowFailed) break;
            p = from_line(prev);
        }
        if (p.start >= row.start) break;
        row.start = p.start;
        row.begins_line = p.begins_line;
    }
    while (row.status == GridRowStatus::Cut && row.next < len && row.next > row.start) {
        if (row.text_end - row.start >= kGridRecordLimit) {
            row.too_long = true;
            break;
        }
        const GridRow piece = next_piece(tree, index, row);
        if (piece.status == GridRowStatus::ReadFailed) return GridRow{row.start, row.start, row.start, true, GridRowStatus::ReadFailed};
        if (piece.status == GridRowStatus::NoRow || piece.start != row.next) break;
        row.text_end = piece.text_end;
        row.next = piece.next;
        row.status = piece.status;
    }
    return row;
}

}  // namespace

GridRow locate_row(const PieceTree& tree, const RowIndex* index, std::uint64_t offset) {
    return whole_record(tree, index, piece_at(tree, index, offset));
}

GridRow next_row(const PieceTree& tree, const RowIndex* index, const GridRow& row) {
    return whole_record(tree, index, next_piece(tree, index, row));
}

std::optional<std::vector<GridRow>> rows_from(const PieceTree& tree, const RowIndex* index, std::uint64_t offset,
                                              std::uint64_t count) {
    const GridRow first = locate_row(tree, index, offset);
    if (first.status == GridRowStatus::NoRow || first.status == GridRowStatus::ReadFailed) return std::nullopt;
    std::vector<GridRow> rows{first};
    while (rows.size() < count) {
        const GridRow next = next_row(tree, index, rows.back());
        if (next.status == GridRowStatus::NoRow) break;
        if (next.status == GridRowStatus::ReadFailed) return std::nullopt;
        rows.push_back(next);
    }
    return rows;
}

GridRow rows_before(const PieceTree& tree, const RowIndex* index, const GridRow& row, std::int64_t n) {
    GridRow at = row;
    const std::uint64_t w = tree.encoding().utf16() ? 2 : 1;
    const auto failed = [] { return GridRow{}; };  // status NoRow
    if (n < 0) {
        for (std::int64_t i = 0; i < -n; ++i) {
            if (index && at.start > index->data_start && index_covers(*index, at.start - 1)) {
                const GridRow prev = whole_record(tree, index, from_index(index->record_at(tree, at.start >= w ? at.start - w : 0)));
                if (prev.status == GridRowStatus::NoRow || prev.status == GridRowStatus::ReadFailed) return failed();
                if (prev.start >= at.start) break;
                at = prev;
                continue;
            }
            const VisualLine prev = prev_visual_line(tree, to_line(at), false, 0);
            if (prev.row.ending == kRowFailed) break;  // the first row was reached
            if (prev.row.ending == kRowReadFailed) return failed();
            at = whole_record(tree, index, from_line(prev));
            if (at.status == GridRowStatus::ReadFailed) return failed();
        }
        return at;
    }
    for (std::int64_t i = 0; i < n; ++i) {
        const GridRow next = next_row(tree, index, at);
        if (next.status == GridRowStatus::NoRow) break;
        if (next.status == GridRowStatus::ReadFailed) return failed();
        at = next;
    }
    return at;
}

void scroll_rows(Document& doc, const RowIndexJob* job, const std::optional<Dialect>& dialect, std::int64_t n) {
    const std::shared_ptr<const RowIndex> index = usable_row_index(doc, job, dialect);
    const GridRow top = locate_row(doc.tree, index.get(), doc.view_top());
    if (top.status == GridRowStatus::NoRow || top.status == GridRowStatus::ReadFailed) return;
    const GridRow moved = rows_before(doc.tree, index.get(), top, n);
    if (moved.status != GridRowStatus::NoRow) doc.set_view_top(moved.start);
}

// ---- Cells -----------------------------------------------------------------------------------

std::optional<SplitRow> split_table_row(const PieceTree& tree, std::uint64_t text_start, const Dialect& dialect,
                                        const GridRow& row) {
    const std::uint64_t start = std::max(row.start, std::min(text_start, tree.len()));
    const std::uint64_t end = std::max(start, row.text_end);
    std::optional<std::string> bytes = tree.read_vec(start, end);
    if (!bytes) return std::nullopt;
    SplitRow out;
    out.bytes = std::move(*bytes);
    out.row = row;
    out.read_start = start;
    split_fields(tree.encoding(), dialect, out.bytes, out.spans);
    return out;
}

std::optional<std::string> table_cell_text(const SplitRow& split, const Encoding& encoding, const Dialect& dialect,
                                           std::size_t i) {
    if (i >= split.spans.size()) return std::nullopt;
    const FieldSpan& s = split.spans[i];
    std::string text = unquote_field(encoding, dialect, std::string_view(split.bytes).substr(s.start, s.end - s.start));
    // Control characters (C0, DEL and C1) show as one space each.
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        const unsigned char c = std::uint8_t(text[k]);
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
        } else if (c == 0xC2 && k + 1 < text.size() && std::uint8_t(text[k + 1]) >= 0x80 &&
                   std::uint8_t(text[k + 1]) <= 0x9F) {
            out += ' ';
            ++k;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string table_header_text(const SplitRow* header, const Encoding& encoding, const Dialect& dialect, std::size_t i) {
    if (!header) return translate_format("Column {n}", {{"n", std::to_string(i + 1)}});
    const std::optional<std::string> text = table_cell_text(*header, encoding, dialect, i);
    if (text && !blank_text(*text)) return *text;
    return "(" + std::to_string(i + 1) + ")";
}

bool numeric_cell(std::string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || (text[a] >= 0x09 && text[a] <= 0x0D))) ++a;
    while (b > a && (text[b - 1] == ' ' || (text[b - 1] >= 0x09 && text[b - 1] <= 0x0D))) --b;
    const std::string_view t = text.substr(a, b - a);
    bool digit = false;
    for (const char c : t) {
        if (c >= '0' && c <= '9') digit = true;
        else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') return false;
    }
    if (!digit) return false;
    // from_chars takes no leading '+'.
    std::string_view body = t;
    if (!body.empty() && body.front() == '+') body.remove_prefix(1);
    if (body.empty() || body.front() == '+') return false;
    double value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    return ec == std::errc() && end == body.data() + body.size();
}

std::vector<std::uint64_t> column_menu_list(const TableGrid& grid, std::uint64_t c) {
    if (grid.selected.contains(c)) return {grid.selected.begin(), grid.selected.end()};
    return {c};
}

std::uint32_t straight_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    if (a == 0) return 0;
    const auto channel = [a](std::uint8_t c) {
        return std::uint32_t(std::min(255L, std::lround(double(c) * 255.0 / double(a))));
    };
    return channel(r) | channel(g) << 8 | channel(b) << 16 | std::uint32_t(a) << 24;
}

std::uint32_t grid_stripe_colour(bool dark) { return dark ? straight_colour(6, 6, 6, 6) : straight_colour(0, 0, 0, 8); }

std::uint32_t grid_selection_tint(std::uint32_t selection) {
    const auto part = [selection](int shift) { return double((selection >> shift) & 0xFF); };
    const double a = part(24);
    const auto scaled = [](double premultiplied) { return std::uint8_t(std::lround(premultiplied * 0.35)); };
    return straight_colour(scaled(part(0) * a / 255), scaled(part(8) * a / 255), scaled(part(16) * a / 255),
                           scaled(a));
}

float table_gutter_width(float char_w, std::uint64_t line_count) {
    std::size_t d = 1;
    for (std::uint64_t v = std::max<std::uint64_t>(line_count, 1); v >= 10; v /= 10) ++d;
    return float(std::max<std::size_t>(3, d)) * std::max(char_w, 1.0f) + 16;
}

float automatic_width(std::size_t n, float char_w) {
    const std::size_t cells = n < 4 ? 4 : n < 40 ? n + 1 : 41;
    return 12 + std::max(char_w, 1.0f) * float(cells);
}

std::uint64_t effective_frozen(std::uint64_t frozen, const std::vector<float>& xs, float view_w) {
    std::uint64_t e = std::min<std::uint64_t>(frozen, xs.empty() ? 0 : xs.size() - 1);
    while (e > 0 && xs[e] > 0.66f * view_w) --e;
    return e;
}

void click_header(TableGrid& grid, std::uint64_t column, bool ctrl, bool shift) {
    if (shift && grid.anchor) {
        if (!ctrl) grid.selected.clear();
        const std::uint64_t lo = std::min(*grid.anchor, column), hi = std::max(*grid.anchor, column);
        for (std::uint64_t c = lo; c <= hi; ++c) grid.selected.insert(c);
        return;
    }
    if (ctrl) {
        if (!grid.selected.erase(column)) grid.selected.insert(column);
        grid.anchor = column;
        return;
    }
    if (grid.selected.size() == 1 && grid.selected.contains(column)) grid.selected.clear();
    else grid.selected = {column};
    grid.anchor = column;
}

std::string cut_cell_text(std::string_view text, std::size_t m) {
    // Count characters up to m + 1 without measuring the rest of a long text.
    std::size_t chars = 0, i = 0, cut_at = 0;
    while (i < text.size()) {
        if (chars == m - 1 || m == 0) cut_at = i;
        (void)utf8::next(text, i);
        ++chars;
        if (chars > m) return std::string(text.substr(0, m == 0 ? 0 : cut_at)) + "\u2026";
    }
    return std::string(text);
}

std::uint64_t skip_lines_offset(std::string_view bytes, std::uint64_t n, bool cr_only, bool utf16, bool big_endian) {
    if (n == 0) return 0;
    const char brk = cr_only ? '\r' : '\n';
    std::uint64_t found = 0;
    if (utf16) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const char lo = big_endian ? bytes[i + 1] : bytes[i];
            const char hi = big_endian ? bytes[i] : bytes[i + 1];
            if (lo == brk && hi == 0 && ++found == n) return i + 2;
        }
        return bytes.size();
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == brk && ++found == n) return i + 1;
    }
    return bytes.size();
}

}  // namespace quorvel
