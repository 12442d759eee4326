// The table view's record of one document shown as a grid, and the operations that find its rows.
// The grid never reads the whole table: a row is located from a byte offset, through the
// document's row index where that index knows the quoted line breaks around the offset, and
// through the text's own row scanner (one row per line) everywhere else. The record holds what the
// grid keeps between frames (dialect, header flag, widths, selection, frozen and hidden columns,
// the horizontal offset) and the rules that keep it valid when the header row or the columns
// change.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <chrono>

#include "state/records.h"
#include "table/dialect_types.h"

namespace quorvel {

class Document;
class PieceTree;
struct Encoding;
struct RowIndex;
struct RowIndexJob;
struct TableJob;

inline constexpr std::uint64_t kCoverageBlock = 65'536;
inline constexpr std::size_t kLayoutWidthsKept = 64;
inline constexpr std::uint64_t kSkipLinesReadCap = 1'048'576;
// The longest record the grid shows as one row; a table with a longer one is refused with a
// sentence that points to the text view.
inline constexpr std::uint64_t kGridRecordLimit = 16 * 1'048'576;

// A layout remembered for a file: the widths the user set, for the header row it was taken under.
struct SavedTableLayout {
    std::vector<std::pair<std::uint16_t, float>> widths;  // ascending by column, at most 64
    std::uint64_t header_hash = 0;
    float hscroll = 0;
    bool has_header = true;
    std::uint8_t delim = ',';
    friend bool operator==(const SavedTableLayout&, const SavedTableLayout&) = default;
};

// How a located row ended.
enum class GridRowStatus : std::uint8_t { Cut = 0, Ended = 1, NoRow = 2, ReadFailed = 255 };

// A record of the table, one grid row whatever its length: the pieces either reader cuts a long
// record into (the row scanner at 64 KiB boundaries, the row index after two blocks) joined.
struct GridRow {
    std::uint64_t start = 0;
    std::uint64_t text_end = 0;  // before the row's terminator
    std::uint64_t next = 0;      // where the following row starts
    bool begins_line = true;     // false for the later pieces of an over-long line
    GridRowStatus status = GridRowStatus::NoRow;
    // The record goes on beyond kGridRecordLimit bytes from `start` (or began that far before
    // it): the row holds only that much of it.
    bool too_long = false;
    friend bool operator==(const GridRow&, const GridRow&) = default;
};

// A row read and cut into fields.
struct SplitRow {
    std::string bytes;                  // from read_start to the row's text end
    std::vector<FieldSpan> spans;       // relative to `bytes`, quotes included
    GridRow row;
    std::uint64_t read_start = 0;
};

// What a right click on a header cell captured for the header context menu, kept while the menu
// is open.
struct GridColumnMenu {
    std::uint64_t column = 0;  // the right-clicked column
    std::string label;         // its header label
    std::uint64_t columns = 0;  // C
    std::vector<std::uint64_t> list;  // the columns the menu acts on
    std::vector<std::string> list_labels;
    bool editable = false;
    bool has_header = false;  // renaming writes the header row, so it needs one
    std::uint64_t frozen_drawn = 0;  // E of the frame that opened the menu
};

// The grid's record of one document.
struct TableGrid {
    std::optional<Dialect> dialect;
    bool has_header = false;
    std::uint64_t skip_lines = 0;
    std::vector<float> widths;           // points; 0 = automatic
    std::vector<std::uint8_t> width_set;  // 1: set by the user or a restored layout
    std::set<std::uint64_t> selected;
    std::optional<std::uint64_t> anchor;
    std::uint64_t frozen = 0;
    std::set<std::uint64_t> hidden;
    float hscroll = 0;
    std::optional<std::uint64_t> header_hash;
    std::optional<SavedTableLayout> saved_layout;
    bool layout_custom = false;
    bool save_requested = false;
    float row_remainder = 0;  // wheel movement smaller than a row, carried to the next frame
    bool rows_drawn_once = false;
    std::chrono::steady_clock::time_point first_rows_time;  // when rows were first drawn
    // Pointer gestures that last over several frames.
    std::optional<std::uint64_t> resizing;  // the column whose resize handle is dragged
    std::uint64_t visible_end = 0;  // where the rows drawn last ended (the vertical bar's thumb)
    bool dragging_hbar = false;
    std::optional<GridColumnMenu> context_menu;  // what the open header context menu acts on
    std::shared_ptr<TableJob> job;  // a rewrite or deletion running on the tab
    // The name being edited in the "Rename column" window, while it is open.
    struct PendingRename {
        std::string text;
        std::uint64_t column = 0;
        bool focus = false;
    };
    std::optional<PendingRename> pending_rename;

    // What the last frame drew (for the self-test and the window tests).
    struct HeaderRect {
        std::uint64_t column = 0;
        float left = 0, top = 0, right = 0, bottom = 0;
    };
    std::vector<HeaderRect> header_rects;
    std::vector<std::pair<std::string, std::string>> row_texts;  // gutter text, text of field 1
    // Whether those rows were found through a complete row index (the worker may finish the
    // index between a frame's drawing and the next look at its rows).
    bool rows_index_complete = false;

    // Called once a deletion of these columns (ascending) has been applied to the document.
    void remove_columns(const std::vector<std::uint64_t>& deleted);
    // Called once a rewrite moved column a to position b.
    void swap_columns(std::uint64_t a, std::uint64_t b);
    // Makes `delimiter` the delimiter and starts the column layout afresh.
    void set_delimiter(std::uint8_t delimiter);
    // What the session state remembers for the file.
    std::optional<SavedTableLayout> layout_snapshot() const;
    // The header-row rule: a header row whose bytes hash differently from the recorded one
    // resets the column state (the horizontal offset stays); then the hash is recorded.
    void note_header_hash(std::uint64_t hash);
    // Empties the column state (widths, selection, frozen and hidden columns).
    void reset_columns();
};

// FNV-1a 64-bit.
std::uint64_t fnv1a64(std::string_view bytes);

// A layout as the per-file options of the session state carry it, and back: the 8-bit number is
// the delimiter, the flag the header row, the 64-bit mask the header row's hash and the offset
// the horizontal scroll.
TableViewState table_view_state_of(const SavedTableLayout& layout);
SavedTableLayout saved_layout_of(const TableViewState& state);

// Whether a usable index covers `offset`: not below its data start, and complete or indexed to at
// least the end of the offset's 64 KiB block.
bool index_covers(const RowIndex& index, std::uint64_t offset);

// The document's row index when the grid may use it: `job` (the tab's row index job, if any) built
// for the current version and the view's dialect, and having met a quoted line break.
std::shared_ptr<const RowIndex> usable_row_index(const Document& doc, const RowIndexJob* job,
                                                 const std::optional<Dialect>& dialect);

// The record holding `offset`: its pieces found through the index when it covers them, else the
// row scanner.
GridRow locate_row(const PieceTree& tree, const RowIndex* index, std::uint64_t offset);
// The record after `row`, by the same rule (the index also has to cover where a cut piece goes on).
GridRow next_row(const PieceTree& tree, const RowIndex* index, const GridRow& row);
// Up to `count` rows from the one holding `offset`; none when there is no row there or a read
// failed while stepping.
std::optional<std::vector<GridRow>> rows_from(const PieceTree& tree, const RowIndex* index, std::uint64_t offset,
                                              std::uint64_t count);
// The row n rows below (n > 0) or -n above `row`, stopping at the first or last row; status
// NoRow on a read error.
GridRow rows_before(const PieceTree& tree, const RowIndex* index, const GridRow& row, std::int64_t n);
// Moves the document's top offset by n rows (through the row index of `job` where it may be used).
void scroll_rows(Document& doc, const RowIndexJob* job, const std::optional<Dialect>& dialect, std::int64_t n);

// Reads the row from the greater of its start and the text start, and cuts it into fields.
std::optional<SplitRow> split_table_row(const PieceTree& tree, std::uint64_t text_start, const Dialect& dialect,
                                        const GridRow& row);
// The display text of field i (control characters shown as spaces); none when there is no field i.
std::optional<std::string> table_cell_text(const SplitRow& split, const Encoding& encoding, const Dialect& dialect,
                                           std::size_t i);
// The label of column i: the header field when it is not blank, "(i+1)" when it is, "Column n"
// without a header row.
std::string table_header_text(const SplitRow* header, const Encoding& encoding, const Dialect& dialect,
                              std::size_t i);

// Whether a cell is drawn right-aligned: trimmed, at least one digit, only digits + - . E e, and a
// number as a whole.
bool numeric_cell(std::string_view text);

// The grid's colours that are given premultiplied (each channel already multiplied by alpha),
// turned into the toolkit's straight-alpha form, packed as the toolkit packs colours (red in the
// lowest byte, alpha in the highest). Blended straight, a premultiplied (6, 6, 6, 6) would darken
// a dark theme's rows where it is meant to lighten them.
std::uint32_t straight_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
// The stripe of odd rows: premultiplied (6, 6, 6, 6) on a dark theme, (0, 0, 0, 8) on a light one.
std::uint32_t grid_stripe_colour(bool dark);
// The tint of selected columns: the selection colour (straight, packed) with its four
// premultiplied channels multiplied by 0.35 and rounded: the same hue, translucent.
std::uint32_t grid_selection_tint(std::uint32_t selection);

// The width of an automatic column for its widest text of n characters.
float automatic_width(std::size_t n, float char_w);
// The width a column of width 0 counts as.
inline float default_width(float char_w) { return 13 * char_w + 12; }

// The width of the row-number gutter, when it is shown: room for the digits of the line count
// (at least three) and 16 points.
float table_gutter_width(float char_w, std::uint64_t line_count);

// Frozen columns never take more than two thirds of the data width: the effective count.
std::uint64_t effective_frozen(std::uint64_t frozen, const std::vector<float>& xs, float view_w);

// The column list a right click on column c acts on: the selection when c is in it, else c alone.
std::vector<std::uint64_t> column_menu_list(const TableGrid& grid, std::uint64_t c);

// A header click: plain, Ctrl (toggles) or Shift (range from the anchor; with Ctrl added to the
// selection).
void click_header(TableGrid& grid, std::uint64_t column, bool ctrl, bool shift);

// The text cut to `m` characters: its first m - 1 and "…" when longer.
std::string cut_cell_text(std::string_view text, std::size_t m);

// The dialect start after skipping n lines in `bytes` (read from the text start): the offset just
// after the n-th line break, or the end of the bytes when fewer are found. `cr_only`: breaks are
// CR; `utf16`: only code units whose other byte is 0, aligned with the start, count.
std::uint64_t skip_lines_offset(std::string_view bytes, std::uint64_t n, bool cr_only, bool utf16, bool big_endian);

}  // namespace quorvel
