/*
 * Draws one frame of a document as a table and applies that frame's mouse and keyboard input to
 * it. `show_table_grid_view` fills a `GridPass` and hands it to a fixed chain of steps: dialect
 * and row index, areas, input, reading the rows, column geometry, painting. Steps take values that
 * earlier ones left in the pass, so their order matters. What must outlast the frame lives in
 * `TableGrid` or the `Document`; zooming, deleting columns and opening the column menu go back to
 * the caller as requests. Text that cannot be read yet sets `loading`, and the next frame tries
 * again.
 */
#include "view/table_grid_view.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "app/document/document.h"
#include "app/input/input_events.h"
#include "i18n.h"
#include "table/dialect.h"
#include "table/row_index.h"
#include "text/rows.h"
#include "textutil.h"
#include "view/a11y.h"
#include "view/highlight/language.h"
#include "view/text_layer.h"
#include "view/text_view.h"

namespace quorvel {

namespace {

// Thickness of both bars: `place_areas` takes it off the right edge for the vertical bar and off
// the bottom edge for the horizontal one, whether or not the latter has a thumb.
constexpr float kBar = 14;

struct GridMetrics {
    float px = 16;
    float char_w = 8;
    float row_h = 24;
    float ascent = 12;
};

// A grid row is the font's line with 4 points above and below it.
GridMetrics grid_metrics(TextLayer* layer, float points) {
    // The row height is rounded to a whole number, so the top of row i, computed as i times the
    // height, gathers no fractions down the screen. A line height of 17.6 gives 25.6, rounded to
    // 26.
    const ViewMetrics v = view_metrics(layer, points);
    return GridMetrics{v.px, v.char_width, std::round(v.line_height + 8), v.ascent};
}

// Weighs the window background's red, green and blue into one brightness. The weights add up to 1,
// so black gives 0 and white gives 1, and anything under one half counts as dark. The result picks
// the stripe colour of the rows.
bool dark_interface() {
    const ImVec4 bg = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
    return 0.299f * bg.x + 0.587f * bg.y + 0.114f * bg.z < 0.5f;
}

// Counts UTF-8 characters by skipping continuation bytes, those whose top two bits are 10. A
// two-byte "é" counts once, so column widths follow characters and not bytes.
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) n += (std::uint8_t(c) & 0xC0) != 0x80;
    return n;
}

// Tells whether the row's offsets may be used. A row with status Cut passes, so a caller that
// follows `next` must be ready for it, as `place_areas` is.
bool found(const GridRow& r) { return r.status != GridRowStatus::NoRow && r.status != GridRowStatus::ReadFailed; }

// What the paint helpers need, copied out of the pass. `layer` may be null: the helpers then paint
// nothing, and `plain_width` falls back to an estimate.
struct Painter {
    ImDrawList* list = nullptr;
    TextLayer* layer = nullptr;
    GridMetrics m;
};

// Paints one cell or header label: cut to what fits, centred vertically, 6 points from the edge.
void paint_table_cell(const Painter& p, ImVec2 a, ImVec2 b, std::string_view text, ImU32 colour, bool right) {
    const float cw = std::max(p.m.char_w, 1.0f);
    // Whole characters that fit between the two 6 point margins: a cell 100 wide with 8 wide
    // characters has room for floor(88 / 8) = 11. The lower limit of 1 also covers cells narrower
    // than the margins, where the quotient is negative and could not be converted to an unsigned
    // count.
    const std::size_t m = std::size_t(std::max(1.0f, std::floor((b.x - a.x - 12) / cw)));
    const std::string shown = cut_cell_text(text, m);
    if (shown.empty() || !p.layer) return;
    const ShapedRun run = p.layer->shape(shown, p.m.px);
    // Centres the shaped run by its own ascent and descent, not by the row metrics, so a run with
    // taller glyphs still sits in the middle.
    const float y = a.y + (b.y - a.y - (run.ascent + run.descent)) / 2;
    const float x = right ? b.x - 6 - run.width : a.x + 6;
    p.layer->draw(p.list, x, y, run, colour);
}

// Paints text uncut and unaligned; callers that align it right or centre it measure it first with
// `plain_width` at the same `px`, or the position will not match.
void paint_plain(const Painter& p, float x, float y, std::string_view text, ImU32 colour, float px) {
    if (!p.layer || text.empty()) return;
    const ShapedRun run = p.layer->shape(text, px);
    p.layer->draw(p.list, x, y, run, colour);
}

// Without a text layer the width is guessed at 0.6 of the pixel size per byte: 5 bytes at 16
// pixels give 48. This keeps the layout arithmetic and the notes going when nothing can be shaped.
float plain_width(const Painter& p, std::string_view text, float px) {
    return p.layer ? p.layer->shape(text, px).width : float(text.size()) * px * 0.6f;
}

struct Colours {
    bool dark = false;
    ImU32 bg = 0, header_bg = 0, line = 0, text = 0, weak = 0, sel = 0, sel_stroke = 0;
};

// Read from the toolkit's style anew for each frame, so a changed theme shows in the next frame
// without anything to invalidate.
Colours grid_colours() {
    Colours c;
    c.dark = dark_interface();
    c.bg = view_background();
    c.header_bg = ImGui::GetColorU32(ImGuiCol_TableHeaderBg);
    c.line = ImGui::GetColorU32(ImGuiCol_TableBorderLight);
    c.text = ImGui::GetColorU32(ImGuiCol_Text);
    c.weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    c.sel = ImGui::GetColorU32(ImGuiCol_Header);
    c.sel_stroke = ImGui::GetColorU32(ImGuiCol_NavHighlight);
    return c;
}

// Everything one frame computes, step by step; the steps below read and extend it in order.
struct GridPass {
    // The references bind to objects owned by the caller, and `out` to the local result of
    // `show_table_grid_view`, so a pass must not outlive the call that made it.
    const TableGridFrame& frame;
    Document& doc;
    TableGrid& grid;
    const RowIndexJob* row_index;  // the tab's row index job, if any
    TableGridShown& out;
    PieceTree& tree;
    const Encoding& enc;
    ImGuiIO& io;
    ImDrawList* list = nullptr;
    // Both are taken once, before the first step, and `text_start` is limited to `len`. The steps
    // use these copies, so they agree on where the text begins and ends.
    std::uint64_t len = 0;
    std::uint64_t text_start = 0;
    ImVec2 min, max;
    GridMetrics m;
    float cw = 1;
    Painter painter;

    // The dialect this frame splits rows with, copied from `grid.dialect`, or comma and double
    // quote while none has been detected.
    Dialect dialect{',', '"', 0};
    // Holds a share of the row index for the whole frame. `index` is the bare pointer the row
    // functions take, and is valid only as long as this handle lives; it is null when there is no
    // usable index.
    std::shared_ptr<const RowIndex> index_handle;
    const RowIndex* index = nullptr;
    std::uint64_t data_start = 0;
    // Set by any step that could not read the text it needed, and not taken back within the frame.
    // `paint_messages` then shows the loading note and holds back the sentence about an empty
    // table.
    bool loading = false;

    // The cell area in screen coordinates: right of the gutter, below the header row, and clear of
    // both bars. `view_w` is kept at 1 or more.
    float data_left = 0, data_right = 0, data_top = 0, data_bottom = 0, view_w = 1;
    std::uint64_t n_rows = 1, page = 1;
    // The row at `data_start`: the header when `has_header` is set, otherwise the first data row.
    // `first_data` is the lowest offset the view may scroll to, so a header row does not show up
    // again among the data.
    GridRow first_row;
    bool first_found = false;
    std::uint64_t first_data = 0;

    DocumentBar vbar;
    DocumentBarDrawn vbar_drawn;
    bool hovered = false, focused = false, delete_request = false;

    // The rows on screen from the top down. The position in this vector is the screen row, which
    // painting and click handling both rely on.
    std::vector<SplitRow> splits;
    std::optional<SplitRow> header_split;
    bool record_too_long = false;
    std::uint64_t cols = 0;
    // Running sum of the column widths, with one entry more than there are columns: column c spans
    // `xs[c]` to `xs[c + 1]` before scrolling. Filled by `place_columns`; the position helpers
    // below must not be called earlier.
    std::vector<float> xs;
    // Count of leading columns that stay put in this frame. It comes from `effective_frozen` and
    // can differ from the wanted `grid.frozen`.
    std::uint64_t frozen_e = 0;
    float largest = 0, frozen_right = 0;
    std::vector<std::uint64_t> visible;
    // The selection as it stood before this frame's header clicks. A click changes
    // `grid.selected`, so painting, labels and permissions keep to one state and the new selection
    // shows in the next frame.
    std::set<std::uint64_t> selected_now;

    GridPass(const TableGridFrame& f, Document& d, TableGrid& g, const RowIndexJob* r, TableGridShown& o)
        : frame(f), doc(d), grid(g), row_index(r), out(o), tree(d.tree), enc(d.tree.encoding()), io(ImGui::GetIO()) {}

    // Null when the table has no header, when the header row could not be read, or when
    // `read_rows` refused the table because of a record that is too long.
    const SplitRow* header() const { return header_split ? &*header_split : nullptr; }
    std::string header_label(std::uint64_t c) const { return table_header_text(header(), enc, dialect, c); }
    // Screen position of a column's left edge. Only columns from `frozen_e` on move with the
    // scroll: with `data_left` 50, `xs[c]` 300 and a scroll of 120, a scrolled column starts at
    // 230 and a frozen one at 350.
    float col_left(std::uint64_t c) const { return data_left + xs[c] - (c >= frozen_e ? grid.hscroll : 0); }
    float col_right(std::uint64_t c) const { return data_left + xs[c + 1] - (c >= frozen_e ? grid.hscroll : 0); }
    // A frozen column is clipped to the frozen area, a scrolled one to the rest.
    std::pair<float, float> clip_for(std::uint64_t c) const {
        // Scrolled columns pass underneath the frozen ones, so whoever paints or hit-tests a
        // column has to limit it to this range.
        if (c < frozen_e) return {data_left, std::min(data_right, frozen_right)};
        return {std::max(data_left, frozen_right), data_right};
    }
    void note(std::string id, float x, float y, std::string text = {}) {
        if (frame.notes) out.notes.push_back(GridNote{std::move(id), x, y, std::move(text)});
    }
};

// Dialect detection, once the document has loaded; then the row index the grid may use.
void detect_dialect_once(GridPass& p) {
    TableGrid& grid = p.grid;
    // Runs until a dialect is set. If the sample cannot be read, `grid.dialect` stays empty and
    // the next frame tries again; once set, detection does not overwrite it.
    if (!grid.dialect && p.doc.ready()) {
        const std::uint64_t end = std::min(p.len, p.text_start + kDialectSampleBytes);
        if (const auto sample = p.tree.read_vec(p.text_start, end)) {
            const Language language = p.doc.language();
            // The delimiter of the document's language serves as the hint when the language is CSV
            // and names one; otherwise the hint is a comma.
            const std::uint8_t hint = language.tag == LanguageTag::Csv && language.delimiter ? language.delimiter : ',';
            const DialectGuess guess = detect_dialect(p.enc, *sample, end >= p.len, hint, p.text_start);
            grid.dialect = guess.dialect;
            grid.has_header = guess.header;
            grid.skip_lines = guess.skip;
        }
    }
    // Needed in every frame, not just the one that detects: the pass starts with default values,
    // and the document's copy of the dialect is refreshed here.
    p.dialect = grid.dialect.value_or(Dialect{',', '"', 0});
    if (grid.dialect) p.doc.table_dialect = grid.dialect;
    p.index_handle = usable_row_index(p.doc, p.row_index, grid.dialect);
    p.index = p.index_handle.get();
    grid.rows_index_complete = p.index && p.index->complete;
    // Keeps the table's start within the text, so neither a start before the first text offset nor
    // one past the end reaches `locate_row`.
    p.data_start = std::min(std::max(p.dialect.start, p.text_start), p.len);
}

// A remembered layout, applied or dropped on the first frame that reads the header row.
void apply_saved_layout(GridPass& p) {
    TableGrid& grid = p.grid;
    // Needs the dialect first, since the row at `data_start` depends on it. Until the header row
    // is found and its bytes are read, the saved layout stays in place for a later frame.
    if (!grid.dialect || !grid.saved_layout) return;
    const GridRow first = locate_row(p.tree, p.index, p.data_start);
    if (!found(first)) return;
    const auto bytes = p.tree.read_vec(first.start, std::max(first.start, first.text_end));
    if (!bytes) return;
    // The layout is taken out before the hash is compared, so it gets a single chance: one that
    // does not match is dropped for good. The explicit `reset` is needed because an optional that
    // was moved from still holds a value.
    const SavedTableLayout saved = std::move(*grid.saved_layout);
    grid.saved_layout.reset();
    // The layout is tied to the raw bytes of the first row. If those differ from when it was
    // saved, the widths could belong to other columns.
    const std::uint64_t hash = fnv1a64(*bytes);
    if (saved.header_hash != hash) return;
    grid.reset_columns();
    grid.hscroll = 0;
    grid.dialect->delim = saved.delim;
    grid.has_header = saved.has_header;
    for (std::size_t i = 0; i < saved.widths.size() && i < kLayoutWidthsKept; ++i) {
        const auto [c, w] = saved.widths[i];
        // `widths` and `width_set` are indexed by column and must grow together. A column skipped
        // over gets width 0 and no mark, which means automatic: a saved width for column 5 alone
        // leaves 0 to 4 automatic.
        if (grid.widths.size() < std::size_t(c) + 1) {
            grid.widths.resize(std::size_t(c) + 1, 0);
            grid.width_set.resize(std::size_t(c) + 1, 0);
        }
        grid.widths[c] = w;
        grid.width_set[c] = 1;
    }
    grid.hscroll = saved.hscroll;
    grid.header_hash = hash;
    grid.layout_custom = true;
}

// Areas, the header row and the first data row.
void place_areas(GridPass& p) {
    // The row-number gutter follows the text view's line-numbers switch.
    const float gutter = p.frame.line_numbers ? table_gutter_width(p.cw, p.tree.line_count().lines) : 0;
    p.data_left = p.min.x + gutter;
    p.data_right = p.max.x - kBar;
    // The strip at the top of the frame is left to the caller, and the header row sits directly
    // below it, one row high.
    p.data_top = p.min.y + p.frame.strip + p.m.row_h;
    p.data_bottom = p.max.y - kBar;
    p.view_w = std::max(p.data_right - p.data_left, 1.0f);
    // Rounded up so that a row cut by the bottom edge is drawn too: 500 points of height with 24
    // point rows give 20.8, so 21 rows. `page` is then 19, which keeps some rows in view when
    // paging.
    p.n_rows = std::max<std::uint64_t>(1, std::uint64_t(std::ceil(std::max(p.data_bottom - p.data_top, 0.0f) / p.m.row_h)));
    p.page = std::max<std::uint64_t>(1, p.n_rows > 2 ? p.n_rows - 2 : 1);
    p.first_row = locate_row(p.tree, p.index, p.data_start);
    p.first_found = found(p.first_row);
    p.first_data = p.data_start;
    // Without a first row there is no header to skip and nothing to hash. That counts as loading
    // only if the document is ready and has text; an empty one gets its own sentence instead.
    if (!p.first_found) {
        p.loading = p.doc.ready() && p.len > 0;
        return;
    }
    // For a cut row, `next` is held to the end of the text, so that `first_data` does not point
    // past it.
    if (p.grid.has_header)
        p.first_data = p.first_row.status == GridRowStatus::Cut ? std::min(p.first_row.next, p.len) : p.first_row.next;
    if (const auto bytes = p.tree.read_vec(p.first_row.start, std::max(p.first_row.start, p.first_row.text_end)))
        p.grid.note_header_hash(fnv1a64(*bytes));
    else
        p.loading = true;
}

// The vertical bar takes its presses before the grid's widget, which covers it; the grid area is
// one widget that holds the keyboard while no other widget does.
void take_pointer(GridPass& p) {
    const PieceTree& tree = p.tree;
    const RowIndex* index = p.index;
    const std::uint64_t len = p.len;
    p.vbar.rect = BarRect{p.data_right, p.min.y + p.frame.strip, p.max.x, p.data_bottom};
    p.vbar.salt = fmt::format("table/{}", p.doc.id());
    // The salt holds the document's id, which keeps the bars of different documents apart.
    p.vbar.visible_end = p.grid.visible_end;
    // Turns an offset picked on the bar into the start of the row holding it, so the view does not
    // begin in the middle of a record. The end of the text belongs to no row, hence the step back
    // to the last byte; no value means that the row cannot be found now.
    p.vbar.top_at = [&tree, index, len](std::uint64_t at) -> std::optional<std::uint64_t> {
        const GridRow r = locate_row(tree, index, at >= len && len > 0 ? len - 1 : at);
        if (!found(r)) return std::nullopt;
        return r.start;
    };
    p.vbar.enabled = p.doc.ready() && !p.frame.modal;
    p.vbar.marks = p.frame.bar_marks;
    p.vbar.matches = p.frame.bar_matches;
    p.vbar.filter = p.frame.bar_filter;
    p.vbar.differences = p.frame.bar_differences;
    p.vbar_drawn = vertical_bar_input(p.doc, p.vbar);

    ImGui::SetCursorScreenPos(ImVec2(p.min.x, p.min.y + p.frame.strip));
    // The toolkit does not accept an invisible button of zero size, so both sides are kept at 1 or
    // more even when the view is squeezed flat.
    ImGui::InvisibleButton("grid",
                           ImVec2(std::max(p.max.x - p.min.x, 1.0f), std::max(p.max.y - p.min.y - p.frame.strip, 1.0f)),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // Not the view frame's pointer_over: the grid's rows are one item of the toolkit's (its
    // presses and drags are the item's), and the pointer is over the grid when it is over that
    // item, with no popup (the header's menu) open over it.
    p.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // A text field that has the keyboard, or a modal window, keeps the keys from the grid. The
    // frame's has_keyboard already says whether a field was being edited as the frame began; the
    // toolkit's text-input wish would not do here: it describes the previous frame, and would drop
    // the keys typed in the frame right after a field's editing ended.
    p.focused = p.frame.takes_keys() && !p.frame.modal;
}

// Wheel and zoom over the grid: one wheel notch moves three rows, as the text view's does.
void take_wheel(GridPass& p) {
    TableGrid& grid = p.grid;
    // The vertical bar is a widget of its own, so the pointer over it does not count as hovering
    // the grid; it is let in here so that the wheel works there as well.
    if (!(p.hovered || p.vbar_drawn.pointer.hovered) || p.io.MousePos.y < p.min.y + p.frame.strip) return;
    // The toolkit sums the frame's wheel movements: one zoom step a frame, whatever their size.
    if (p.io.KeyCtrl && p.io.MouseWheel != 0) {
        const float factor = p.io.MouseWheel > 0 ? kZoomStep : 1 / kZoomStep;
        // The zoom is only requested. This frame's metrics are already fixed, and returning keeps
        // the same wheel movement from scrolling too.
        p.out.requests.emplace_back(std::in_place_type<GridZoom>, zoomed_font_points(p.frame.font_size, factor));
        return;
    }
    if (p.io.MouseWheel != 0) {
        // A small wheel movement may not amount to a whole row. `grid.row_remainder` lives across
        // frames for this, and the top moves only when the result is not 0.
        if (const std::int64_t whole = wheel_rows(grid.row_remainder, p.io.MouseWheel); whole != 0)
            scroll_rows(p.doc, p.row_index, grid.dialect, whole);
    }
    if (p.io.MouseWheelH != 0) grid.hscroll = wheel_hscroll(grid.hscroll, p.io.MouseWheelH, p.cw);
}

// The keys while the grid has the keyboard.
void take_keys(GridPass& p) {
    if (!p.focused || !p.frame.input) return;
    TableGrid& grid = p.grid;
    Document& doc = p.doc;
    const std::int64_t page = std::int64_t(p.page);
    // Events are applied in the order they came, so several presses within one frame each have
    // their effect.
    for (const InputEvent& e : p.frame.input->events) {
        if (e.kind != InputKind::Key || !e.pressed) continue;
        switch (e.key) {
        case Key::Down: scroll_rows(doc, p.row_index, grid.dialect, 1); break;
        case Key::Up: scroll_rows(doc, p.row_index, grid.dialect, -1); break;
        case Key::PageDown: scroll_rows(doc, p.row_index, grid.dialect, page); break;
        case Key::PageUp: scroll_rows(doc, p.row_index, grid.dialect, -page); break;
        // No upper limit here, because the column widths of this frame are not known yet;
        // `place_columns` clamps the value later in the frame. The left key can stop at 0 at once.
        case Key::Right: grid.hscroll += 8 * p.cw; break;
        case Key::Left: grid.hscroll = std::max(0.0f, grid.hscroll - 8 * p.cw); break;
        case Key::Home:
            grid.hscroll = 0;
            if (e.modifiers.ctrl) doc.set_view_top(p.first_data);
            break;
        case Key::End:
            // Stands for "as far right as possible": the value lies beyond any real table and
            // `place_columns` brings it down to `largest`.
            grid.hscroll = 1e30f;
            if (e.modifiers.ctrl) {
                // Goes back one page from the last row, so that the last row is whole on screen.
                // With 21 rows drawn and a page of 19, it lands at position 19, and position 20 is
                // the one the bottom edge may cut.
                const GridRow last = locate_row(p.tree, p.index, p.len > 0 ? p.len - 1 : 0);
                if (found(last)) {
                    const GridRow up = rows_before(p.tree, p.index, last, -page);
                    if (up.status != GridRowStatus::NoRow) doc.set_view_top(up.start);
                }
            }
            break;
        case Key::Escape: grid.selected.clear(); break;
        // Only noted here: whether deleting is allowed depends on the column count, which
        // `place_columns` knows later in the frame.
        case Key::Delete: p.delete_request = true; break;
        default: break;
        }
    }
}

// Caret reveal requests: the caret's row onto the screen (or into its middle), once readable.
void reveal_caret(GridPass& p) {
    Document& doc = p.doc;
    if (!doc.scroll_to_caret && !doc.center_caret) return;
    const std::uint64_t n_rows = p.n_rows;
    bool done = false;
    const GridRow caret_row = locate_row(p.tree, p.index, doc.caret());
    if (found(caret_row)) {
        std::optional<CaretPlace> place = CaretPlace::Above;  // none: the rows on screen are not readable
        if (caret_row.start >= doc.view_top()) {
            // Looks through one row fewer than are drawn, since the last one may be cut by the
            // bottom edge; a caret there counts as below the screen.
            const auto shown = rows_from(p.tree, p.index, doc.view_top(), std::max<std::uint64_t>(1, n_rows - 1));
            if (!shown) {
                place.reset();
            } else {
                const bool on_screen = std::any_of(shown->begin(), shown->end(),
                                                   [&](const GridRow& r) { return r.start == caret_row.start; });
                place = on_screen ? CaretPlace::Shown : CaretPlace::Below;
            }
        }
        // The result says how many rows should stand above the caret's row. No value for a known
        // place means that the view may stay as it is, which completes the request as well.
        const std::optional<std::uint64_t> d =
            place ? rows_above_caret(grid_reveal(n_rows), *place, doc.center_caret) : std::nullopt;
        if (place && !d) done = true;
        if (d) {
            const GridRow to = rows_before(p.tree, p.index, caret_row, -std::int64_t(*d));
            if (to.status != GridRowStatus::NoRow) {
                doc.set_view_top(to.start);
                done = true;
            }
        }
    }
    // The flags are cleared only once the request is met. If the caret's row, the rows on screen
    // or the new top could not be read, they stay set and the next frame tries again.
    if (done) {
        doc.scroll_to_caret = false;
        doc.center_caret = false;
    } else {
        p.loading = true;
    }
}

// Clamps the top offset, then reads the rows on screen and the header row.
void read_rows(GridPass& p) {
    Document& doc = p.doc;
    // The lowest top is the first data row, so a header is not repeated as data. A top at or past
    // the end, for instance after text was removed, is moved to the last row. If nothing follows
    // the header, `first_data` equals the length, the top stays there and no rows are read.
    std::uint64_t top = std::max(doc.view_top(), p.first_data);
    if (p.first_data < p.len && top >= p.len) {
        const GridRow last = locate_row(p.tree, p.index, p.len - 1);
        if (found(last)) top = std::max(last.start, p.first_data);
    }
    // Written back in each frame, so the bar and the next frame's scrolling start from the
    // corrected offset.
    doc.set_view_top(top);

    if (doc.ready() && top < p.len) {
        if (const auto rows = rows_from(p.tree, p.index, top, p.n_rows)) {
            for (const GridRow& r : *rows) {
                if (r.start >= p.len) break;
                auto split = split_table_row(p.tree, p.text_start, p.dialect, r);
                // Stops at the first row that cannot be split and keeps those above it. Skipping
                // it instead would break the rule that the position in `splits` is the row on
                // screen.
                if (!split) {
                    p.loading = true;
                    break;
                }
                p.splits.push_back(std::move(*split));
            }
        } else {
            p.loading = true;
        }
    }
    if (p.grid.has_header && p.first_found) p.header_split = split_table_row(p.tree, p.text_start, p.dialect, p.first_row);
    // A record longer than the grid reads for one row would show as pieces under the wrong
    // headers: such a table is refused instead.
    p.record_too_long = (p.grid.has_header && p.first_found && p.first_row.too_long) ||
                        std::any_of(p.splits.begin(), p.splits.end(), [](const SplitRow& s) { return s.row.too_long; });
    if (p.record_too_long) {
        // With rows and header both gone the column count becomes 0, so the later steps draw no
        // cells, and `paint_messages` explains why.
        p.splits.clear();
        p.header_split.reset();
    }
}

// The column count from what is on screen, and automatic widths for the columns in view.
void measure_columns(GridPass& p) {
    TableGrid& grid = p.grid;
    // The widest row on screen decides, not the whole table, so the count can change while
    // scrolling. A header of 3 fields over a row of 5 gives 5 columns.
    std::uint64_t cols = p.header() ? p.header()->spans.size() : 0;
    for (const SplitRow& s : p.splits) cols = std::max<std::uint64_t>(cols, s.spans.size());
    p.cols = cols;
    // The arrays grow but do not shrink here, so a column that drops out of the count for a while
    // finds its width again when it returns.
    if (grid.widths.size() < cols) {
        grid.widths.resize(cols, 0);
        grid.width_set.resize(cols, 0);
    }
    std::erase_if(grid.hidden, [&](std::uint64_t c) { return c >= cols; });
    std::erase_if(grid.selected, [&](std::uint64_t c) { return c >= cols; });

    float x = 0;
    for (std::uint64_t c = 0; c < cols; ++c) {
        const float w = grid.widths[c] > 0 ? grid.widths[c] : default_width(p.cw);
        const float left = x, right = x + w;
        x = right;
        // Columns outside the view are not measured, which spares decoding their cells in each
        // frame; they are measured once they scroll in.
        if (!(right > grid.hscroll && left < grid.hscroll + p.view_w)) continue;
        // A width set by dragging or by a saved layout is left alone, and so is the width of a
        // hidden column.
        if (grid.width_set[c] || grid.hidden.contains(c)) continue;
        // The longest text in characters decides: the header "Price" counts 5 + 1 = 6, a cell
        // "10999.89" counts 8, so the column is sized for 8.
        std::size_t n = char_count(p.header_label(c)) + 1;
        for (const SplitRow& s : p.splits) {
            if (const auto t = table_cell_text(s, p.enc, p.dialect, c)) n = std::max(n, char_count(*t));
        }
        // An automatic width only grows. A column does not jump narrower when its longest value
        // scrolls off the screen.
        grid.widths[c] = std::max(grid.widths[c], automatic_width(n, p.cw));
    }
}

// Positions, frozen columns, the horizontal clamp and the visible columns; then the permissions.
void place_columns(GridPass& p) {
    TableGrid& grid = p.grid;
    const std::uint64_t cols = p.cols;
    // Hidden columns keep their index and get zero width: widths of 80, hidden and 120 give 0, 80,
    // 80, 200.
    p.xs.assign(cols + 1, 0);
    for (std::uint64_t c = 0; c < cols; ++c) {
        const float w = grid.hidden.contains(c) ? 0 : grid.widths[c] > 0 ? grid.widths[c] : default_width(p.cw);
        p.xs[c + 1] = p.xs[c] + w;
    }
    p.frozen_e = effective_frozen(grid.frozen, p.xs, p.view_w);
    // The view may scroll two characters past the last column. A table 1000 wide in a view of 600
    // with 8 wide characters gives 416. The clamp has to come before the visibility test below,
    // which uses the scroll through `col_left` and `col_right`.
    p.largest = std::max(0.0f, p.xs[cols] - p.view_w + 2 * p.cw);
    grid.hscroll = std::clamp(grid.hscroll, 0.0f, p.largest);
    p.frozen_right = p.data_left + p.xs[p.frozen_e];
    for (std::uint64_t c = 0; c < cols; ++c) {
        if (grid.hidden.contains(c)) continue;
        // A frozen column is listed even where it is cut off; a scrolled one only if some part of
        // it shows between the frozen area and the right edge. The list is in column order.
        if (c < p.frozen_e || (p.col_right(c) > p.frozen_right && p.col_left(c) < p.data_right)) p.visible.push_back(c);
    }

    p.selected_now = grid.selected;
    const Document& doc = p.doc;
    p.out.columns = cols;
    p.out.editable = doc.ready() && !doc.disk_op_running() && !doc.read_only();
    // At least one column must remain, so a selection that covers them all cannot be deleted.
    p.out.can_delete = p.out.editable && !p.selected_now.empty() && p.selected_now.size() < cols;
    for (const std::uint64_t c : p.selected_now) p.out.selected_labels.emplace_back(c, p.header_label(c));
    // The table is not changed here; the caller carries the request out.
    if (p.delete_request && p.out.can_delete) p.out.requests.emplace_back(std::in_place_type<GridDeleteSelected>);
}

// The backgrounds and the tint of the selected columns.
void paint_backgrounds(GridPass& p, const Colours& k) {
    ImDrawList* list = p.list;
    fill_view(list, p.frame, k.bg, p.frame.strip);
    list->AddRectFilled(ImVec2(p.min.x, p.min.y + p.frame.strip), ImVec2(p.data_left, p.data_bottom), k.header_bg);
    list->AddRectFilled(ImVec2(p.min.x, p.min.y + p.frame.strip), ImVec2(p.data_right, p.data_top), k.header_bg);
    // The tint ends under the last row drawn, so a short table does not get coloured bars reaching
    // down into the empty area.
    const float rows_bottom = p.data_top + float(p.splits.size()) * p.m.row_h;
    const ImU32 tint = grid_selection_tint(k.sel);
    for (const std::uint64_t c : p.visible) {
        if (!p.selected_now.contains(c)) continue;
        const auto [l, r] = p.clip_for(c);
        // The clip is needed because a selected column may lie partly beneath the frozen columns
        // or beyond the right edge.
        list->PushClipRect(ImVec2(l, p.data_top), ImVec2(r, p.data_bottom), true);
        list->AddRectFilled(ImVec2(p.col_left(c), p.data_top), ImVec2(p.col_right(c), rows_bottom), tint);
        list->PopClipRect();
    }
}

// Gutter numbers: the first row's line, then one more per row that begins a line, plus the quoted
// line breaks inside the rows drawn since (known only with a usable index).
std::vector<std::string> gutter_texts(const GridPass& p) {
    std::vector<std::string> texts;
    std::uint64_t number = 0;
    bool estimate = false;
    std::uint64_t pending_breaks = 0;
    for (std::size_t i = 0; i < p.splits.size(); ++i) {
        const SplitRow& s = p.splits[i];
        std::string g;
        if (i == 0) {
            // Only the first row asks the tree for its line; the others count on from it. If that
            // number is an estimate, all numbers below inherit the "~".
            const LineNumber ln = p.tree.line_of_offset(s.row.start);
            number = ln.line + 1;
            estimate = !ln.exact;
            g = (estimate ? "~" : "") + std::to_string(number);
        } else if (s.row.begins_line) {
            number += 1 + pending_breaks;
            g = (estimate ? "~" : "") + std::to_string(number);
            pending_breaks = 0;
        } else {
            // A row that does not begin a line has no number of its own and shows an arrow. Breaks
            // counted so far stay pending until a row begins a line.
            g = "\u21AA";
        }
        if (p.index) {
            const char brk = char(p.enc.break_byte());
            pending_breaks += std::uint64_t(std::count(s.bytes.begin(), s.bytes.end(), brk));
        }
        texts.push_back(std::move(g));
    }
    return texts;
}

// The data rows: stripes, cells, the caret's field, gutter numbers and row lines; then the column
// lines, the line under the header row and the gutter's "#".
void paint_rows(GridPass& p, const Colours& k) {
    ImDrawList* list = p.list;
    const GridMetrics& m = p.m;
    const std::vector<std::string> gutter = gutter_texts(p);
    const std::uint64_t caret = p.doc.caret();
    // Rebuilt with each painting, so it describes the rows on screen at that moment.
    p.grid.row_texts.clear();
    for (std::size_t i = 0; i < p.splits.size(); ++i) {
        const SplitRow& s = p.splits[i];
        const float y = p.data_top + float(i) * m.row_h;
        // The stripe follows the position on screen, not the record, so the stripes stand still
        // while the rows scroll.
        if (i % 2 == 1)
            list->AddRectFilled(ImVec2(p.data_left, y), ImVec2(p.data_right, y + m.row_h),
                                grid_stripe_colour(k.dark));
        std::string row_note = gutter[i];
        for (const std::uint64_t c : p.visible) {
            const auto text = table_cell_text(s, p.enc, p.dialect, c);
            // A row can have fewer fields than the table has columns; the missing cells stay
            // blank.
            if (!text) continue;
            const auto [l, r] = p.clip_for(c);
            list->PushClipRect(ImVec2(l, y), ImVec2(r, y + m.row_h), true);
            // A column that runs past the view's right edge is painted in the part in view: its
            // numbers, aligned right, would otherwise show their first digits only ("1" of
            // 10999.89); a text too long for that part ends in "…".
            paint_table_cell(p.painter, ImVec2(p.col_left(c), y), ImVec2(std::min(p.col_right(c), r), y + m.row_h),
                             *text, k.text, numeric_cell(*text));
            const std::uint64_t row_end = std::max(s.row.start, s.row.text_end);
            if (caret >= s.row.start && caret <= row_end) {
                const FieldSpan& span = s.spans[c];
                // Spans count from `read_start`, not from the start of the text, so the caret is
                // converted first. With `read_start` 1000, a caret at 1012 gives 12 and is framed
                // in a span of 10 to 15. The end is included, so a caret right behind the field's
                // last character still belongs to it. The test of `read_start` rejects a
                // difference that wrapped around.
                const std::uint64_t rel = caret - s.read_start;
                if (caret >= s.read_start && rel >= span.start && rel <= span.end)
                    list->AddRect(ImVec2(p.col_left(c) + 1, y + 1), ImVec2(p.col_right(c) - 1, y + m.row_h - 1),
                                  k.sel_stroke, 0, 0, 1.5f);
            }
            list->PopClipRect();
        }
        // The note lists the fields by index, hidden and scrolled-off ones included, up to 64.
        for (std::uint64_t c = 0; c < s.spans.size() && c < 64; ++c) {
            row_note += '\t';
            row_note += table_cell_text(s, p.enc, p.dialect, c).value_or("");
        }
        if (p.frame.line_numbers && !gutter[i].empty()) {
            const float w = plain_width(p.painter, gutter[i], m.px);
            // The offset works out to 4 points, the space that `grid_metrics` puts above the line.
            // The number ends 8 points left of the cells.
            paint_plain(p.painter, p.data_left - 8 - w, y + (m.row_h - (m.row_h - 8)) / 2, gutter[i], k.weak, m.px);
        }
        list->AddLine(ImVec2(p.data_left, y + m.row_h), ImVec2(p.data_right, y + m.row_h), k.line, 0.5f);
        p.grid.row_texts.emplace_back(gutter[i], table_cell_text(s, p.enc, p.dialect, 1).value_or(""));
        p.note(fmt::format("table/row/{}", i), p.data_left + 4, y + m.row_h / 2, row_note);
    }
    const float rows_bottom = p.data_top + float(p.splits.size()) * m.row_h;
    for (const std::uint64_t c : p.visible) {
        const auto [l, r] = p.clip_for(c);
        // The clip is one point wider on each side, or a line lying exactly on the edge of the
        // area would be cut away.
        list->PushClipRect(ImVec2(l - 1, p.min.y + p.frame.strip), ImVec2(r + 1, p.data_bottom), true);
        list->AddLine(ImVec2(p.col_right(c), p.min.y + p.frame.strip), ImVec2(p.col_right(c), rows_bottom), k.line, 1);
        list->PopClipRect();
    }
    list->AddLine(ImVec2(p.min.x, p.data_top), ImVec2(p.data_right, p.data_top), k.line, 1);
    if (p.frame.line_numbers) {
        const float w = plain_width(p.painter, "#", m.px);
        paint_plain(p.painter, p.data_left - 8 - w, p.min.y + p.frame.strip + 4, "#", k.weak, m.px);
    }
}

// The resize handles between header cells: hover, drag and double click (back to automatic).
// Returns the column whose handle is under the pointer.
std::optional<std::uint64_t> take_resize_handles(GridPass& p) {
    TableGrid& grid = p.grid;
    const ImVec2 mouse = p.io.MousePos;
    const float head_top = p.min.y + p.frame.strip;
    std::optional<std::uint64_t> over_handle;
    // A handle reaches 4 points to either side of the column's right edge. Where narrow columns
    // make handles overlap, the later column wins.
    for (const std::uint64_t c : p.visible) {
        const float x = p.col_right(c);
        if (x + 4 >= p.data_left && x - 4 <= p.data_right && mouse.y >= head_top && mouse.y < p.data_top &&
            mouse.x >= x - 4 && mouse.x <= x + 4)
            over_handle = c;
    }
    // The release is looked at before the movement, so a finished drag changes nothing further.
    // Only now is saving requested, once per drag and not for each step of it.
    if (grid.resizing && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        grid.resizing.reset();
        grid.save_requested = true;
        grid.layout_custom = true;
    }
    // The column count comes from the rows on screen and can fall during a drag, so the index is
    // checked again.
    if (grid.resizing && *grid.resizing < p.cols) {
        const std::uint64_t c = *grid.resizing;
        const float current = grid.widths[c] > 0 ? grid.widths[c] : default_width(p.cw);
        // At least four characters wide, so 32 with 8 wide characters. The mark keeps
        // `measure_columns` from changing the width. The positions of this frame are already
        // fixed, so the new width shows in the next one.
        grid.widths[c] = std::max(4 * p.cw, current + p.io.MouseDelta.x);
        grid.width_set[c] = 1;
    }
    if (p.hovered && over_handle) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        // Tested before the single click, because the toolkit reports the second press of a double
        // click as a click too, which would start a new drag.
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            // Width 0 without the mark means automatic again: `measure_columns` sizes the column
            // anew from the texts on screen.
            grid.widths[*over_handle] = 0;
            grid.width_set[*over_handle] = 0;
            grid.resizing.reset();
            grid.save_requested = true;
            grid.layout_custom = true;
        } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            grid.resizing = *over_handle;
        }
    }
    if (grid.resizing) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    return over_handle;
}

void header_tooltip(const std::string& label, std::uint64_t c) {
    ImGui::BeginTooltip();
    // Passed as plain text with its end given, so a percent sign in a column name is not taken for
    // a format.
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    const std::string n = translate_format("Column {n}", {{"n", std::to_string(c + 1)}});
    ImGui::TextUnformatted(n.data(), n.data() + n.size());
    // Wrapped only where a line would be wider than the window (a small one, a large scale).
    ImGui::PushTextWrapPos(ImGui::GetIO().DisplaySize.x - 4 * ImGui::GetStyle().WindowPadding.x);
    ImGui::TextUnformatted(
        translate("Click to select; Ctrl+click adds, Shift+click selects a range; right-click for more"));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// Header cells, their clicks, hover texts and the right click that opens the context menu.
void paint_header(GridPass& p, const Colours& k, const std::optional<std::uint64_t>& over_handle) {
    TableGrid& grid = p.grid;
    ImDrawList* list = p.list;
    const ImVec2 mouse = p.io.MousePos;
    const float head_top = p.min.y + p.frame.strip;
    // Holds the whole bounds of each header cell, including parts that are clipped away; the hit
    // test below uses the visible part instead.
    grid.header_rects.clear();
    std::optional<std::uint64_t> context_column;
    platform::A11yTree* a11y = a11y_tree_of(ImGui::GetCurrentContext());
    // The grid itself, holding the keyboard while it takes the keys: without a node that has the
    // keyboard a reader's place is the last thing it heard of (a status message), and once that
    // is gone it reviews nothing of the window, the header cells included.
    std::size_t grid_node = platform::kNoA11yNode;
    if (a11y) {
        platform::A11yNode node;
        node.id = "table/grid";
        node.role = platform::A11yRole::Table;
        node.label = p.doc.tab_name();
        node.focused = p.focused;
        node.left = p.min.x;
        node.top = head_top;
        node.right = p.max.x;
        node.bottom = p.data_bottom;
        // The grid's node must be added before the header cells, which name it as their parent.
        grid_node = a11y->add(std::move(node));
    }
    for (const std::uint64_t c : p.visible) {
        const auto [l, r] = p.clip_for(c);
        const float a = p.col_left(c), b = p.col_right(c);
        const bool is_sel = p.selected_now.contains(c);
        const std::string label = p.header_label(c);
        list->PushClipRect(ImVec2(l, head_top), ImVec2(r, p.data_top), true);
        if (is_sel) list->AddRectFilled(ImVec2(a + 0.5f, head_top), ImVec2(b - 0.5f, p.data_top), k.sel);
        paint_table_cell(p.painter, ImVec2(a, head_top), ImVec2(b, p.data_top), label, is_sel ? k.sel_stroke : k.text,
                         false);
        list->PopClipRect();
        grid.header_rects.push_back({c, a, head_top, b, p.data_top});
        // The part of the cell that really shows. Notes, the screen reader's bounds and clicks use
        // it, so the covered part of a column beneath the frozen ones does not react.
        const float vis_l = std::max(a, l), vis_r = std::min(b, r);
        if (a11y) {
            // Screen readers read a header cell as a selectable label of the grid.
            platform::A11yNode node;
            node.id = fmt::format("table/head/{}", c);
            node.parent = grid_node;
            node.role = platform::A11yRole::ColumnHeader;
            node.label = label;
            node.selected = is_sel;
            node.left = vis_l;
            node.right = vis_r;
            node.top = head_top;
            node.bottom = p.data_top;
            a11y->add(std::move(node));
        }
        p.note(fmt::format("table/head/{}", c), (vis_l + vis_r) / 2, (head_top + p.data_top) / 2,
               label + (is_sel ? "\tselected" : ""));
        // A press on a handle or during a drag belongs to resizing and must not select the column
        // as well. This is why `take_resize_handles` runs first.
        const bool over = p.hovered && !over_handle && !grid.resizing && mouse.x >= vis_l && mouse.x < vis_r &&
                          mouse.y >= head_top && mouse.y < p.data_top;
        if (!over) continue;
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) click_header(grid, c, p.io.KeyCtrl, p.io.KeyShift);
        // Only remembered here: a right click does not go through `click_header`, and the menu is
        // put together after the cells are painted.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) context_column = c;
        header_tooltip(label, c);
    }
    for (const std::uint64_t c : p.visible) {
        const float x = p.col_right(c);
        if (x + 4 >= p.data_left && x - 4 <= p.data_right)
            p.note(fmt::format("table/resize/{}", c), x, (head_top + p.data_top) / 2);
    }
    if (!context_column) return;
    GridColumnMenu menu;
    menu.column = *context_column;
    menu.label = p.header_label(*context_column);
    menu.columns = p.cols;
    // The columns the menu acts on, worked out from the clicked column and the grid's state; their
    // labels are listed in the same order.
    menu.list = column_menu_list(grid, *context_column);
    for (const std::uint64_t c : menu.list) menu.list_labels.push_back(p.header_label(c));
    menu.editable = p.out.editable && !p.doc.hex_view();
    menu.has_header = grid.has_header;
    menu.frozen_drawn = p.frozen_e;
    p.out.requests.emplace_back(std::in_place_type<GridOpenColumnMenu>, std::move(menu));
}

// Clicks on cells: the caret to the field's start; a double click shows it in the text view.
void take_cell_clicks(GridPass& p) {
    const ImVec2 mouse = p.io.MousePos;
    const bool clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    const bool double_clicked = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    if (!p.hovered || !(clicked || double_clicked) || mouse.y < p.data_top || mouse.y >= p.data_bottom ||
        mouse.x < p.data_left || mouse.x >= p.data_right)
        return;
    // Turns the height into a row position: 50 points below the top of the data with 24 point rows
    // is row 2. A click below the last row drawn does nothing.
    const std::size_t r = std::size_t(std::max(0.0f, std::floor((mouse.y - p.data_top) / p.m.row_h)));
    if (r >= p.splits.size()) return;
    std::optional<std::uint64_t> col;
    for (const std::uint64_t c : p.visible) {
        // Under the frozen area a scrolled column is covered, so it must not take the click even
        // if its position matches.
        if (c >= p.frozen_e && mouse.x < p.frozen_right) continue;
        if (mouse.x >= p.col_left(c) && mouse.x < p.col_right(c)) {
            col = c;
            break;
        }
    }
    if (!col) return;
    const SplitRow& s = p.splits[r];
    // A row with too few fields has no span for this column; the caret then goes to the end of the
    // row's text.
    std::uint64_t off = *col < s.spans.size() ? s.read_start + s.spans[*col].start : s.row.text_end;
    // Limited to the text and moved to a character boundary, so the caret cannot land inside a
    // multi-byte character.
    off = p.tree.char_boundary_at(std::clamp(off, p.text_start, p.len));
    Document& doc = p.doc;
    doc.select_range(off, off);
    // The clicked row is on screen already, so a pending reveal is dropped to keep the view from
    // moving under the pointer. This stands before the jump below, so a reveal that the jump may
    // ask for is not lost.
    doc.scroll_to_caret = false;
    if (double_clicked) {
        doc.jump_to_offset(off);
        doc.table_view = false;
    }
}

// The sentences over the data area: a record too long, an empty table, "Loading…".
void paint_messages(GridPass& p, const Colours& k) {
    const float data_left = p.data_left, data_right = p.data_right, data_top = p.data_top;
    const float data_bottom = p.data_bottom;
    if (p.record_too_long) {
        const std::string& chord = p.frame.text_view_chord;
        const std::string lines[] = {
            translate_format("A record of this table is longer than {size}, more than the grid shows as one row.",
                             {{"size", format_size(kGridRecordLimit)}}),
            chord.empty() ? std::string(translate("Read it in the text view: the \u201cText view\u201d button above."))
                          : translate_format("Read it in the text view: the \u201cText view\u201d button above, or {chord}.",
                                             {{"chord", chord}}),
        };
        const float px = text_pixels(14);
        const float middle = (data_top + data_bottom) / 2;
        for (int i = 0; i < 2; ++i) {
            const float w = plain_width(p.painter, lines[i], px);
            // Centred, but not further left than 8 points inside the data area, so in a narrow
            // view the beginning of the sentence stays readable.
            paint_plain(p.painter, std::max(data_left + 8, (data_left + data_right - w) / 2), middle - 20 + float(i) * 24,
                        lines[i], k.text, px);
        }
        // Says that there are no rows only when nothing is still being read; otherwise a table
        // that is merely slow to load would be called empty.
        p.note("table/message", (data_left + data_right) / 2, middle, lines[0] + " " + lines[1]);
    } else if (p.splits.empty() && !p.loading && p.doc.ready()) {
        const std::string_view msg = translate(p.len == 0 ? "Empty file" : "No data rows");
        const float w = plain_width(p.painter, msg, text_pixels(16));
        paint_plain(p.painter, (data_left + data_right - w) / 2, (data_top + data_bottom) / 2 - 8, msg, k.weak,
                    text_pixels(16));
        p.note("table/message", (data_left + data_right) / 2, (data_top + data_bottom) / 2, std::string(msg));
    }
    if (p.loading) {
        const float w = paint_loading_note(p.list, p.frame, data_right, data_top);
        p.note("table/message", data_right - kLoadingNoteRight - w / 2, data_top + 12, std::string(translate("Loading…")));
    }
}

// The vertical bar (its thumb as high as the rows drawn cover of the text) and the horizontal bar.
void paint_bars(GridPass& p, const Colours& k) {
    if (!p.doc.ready()) return;
    TableGrid& grid = p.grid;
    // Kept for the next frame, whose `take_pointer` hands it to the bar before any rows are read.
    // While no rows can be drawn, the last known value stays.
    if (!p.splits.empty()) grid.visible_end = p.splits.back().row.next;
    paint_document_bar(p.doc, p.vbar, p.vbar_drawn);
    p.note("table/vbar", (p.data_right + p.max.x) / 2, (p.vbar.rect.top + p.vbar.rect.bottom) / 2, p.vbar_drawn.tip);
    const float data_left = p.data_left, data_right = p.data_right, view_w = p.view_w;
    const float hb_top = p.data_bottom, hb_bottom = p.max.y;
    p.list->AddRectFilled(ImVec2(data_left, hb_top), ImVec2(data_right, hb_bottom), k.header_bg);
    // No thumb when everything fits. Because of the two spare characters in `largest`, a view of
    // 600 with 8 wide characters has none up to a table width of 584.
    if (p.largest <= 0) return;
    const ImVec2 mouse = p.io.MousePos;
    const float content = std::max(p.xs[p.cols], 1.0f);
    const bool over_h = p.hovered && mouse.x >= data_left && mouse.x < data_right && mouse.y >= hb_top;
    // A drag begins only on the bar but lasts until the button is released, so the pointer may
    // leave the bar on the way.
    if (over_h && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) grid.dragging_hbar = true;
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) grid.dragging_hbar = false;
    if (grid.dragging_hbar) {
        // The thumb's middle follows the pointer; its width does not depend on where it is.
        const BarThumb held = horizontal_thumb(0, p.largest, view_w, content, view_w);
        // The cells of this frame are already painted with the old scroll; the thumb below uses
        // the new one, and the cells follow in the next frame.
        grid.hscroll = p.largest * float(bar_fraction(mouse.x - data_left, held));
    }
    paint_horizontal_thumb(p.list, data_left, hb_top, hb_bottom,
                           horizontal_thumb(grid.hscroll, p.largest, view_w, content, view_w),
                           ImGui::GetColorU32(over_h || grid.dragging_hbar ? ImGuiCol_ButtonHovered : ImGuiCol_FrameBg));
    p.note("table/hbar", (data_left + data_right) / 2, (hb_top + hb_bottom) / 2);
}

// A summary for tests: how the table is read and what the frame drew.
void note_summary(GridPass& p) {
    if (!p.frame.notes) return;
    const TableGrid& grid = p.grid;
    std::string set_widths;
    // Lists only the widths marked as set, as column:width rounded to whole points, so automatic
    // widths, which depend on the font, stay out of the summary.
    for (std::size_t c = 0; c < grid.width_set.size(); ++c) {
        if (!grid.width_set[c]) continue;
        if (!set_widths.empty()) set_widths += ',';
        set_widths += fmt::format("{}:{}", c, int(grid.widths[c] + 0.5f));
    }
    p.note("table/grid", (p.data_left + p.data_right) / 2, (p.data_top + p.data_bottom) / 2,
           fmt::format("delim {} quote {} start {} header {} rows {} cols {} top {} first {} frozen {} drawn-frozen {} "
                       "hscroll {} index {} loading {} selected {} hidden {} set-widths {}",
                       int(p.dialect.delim), int(p.dialect.quote), p.dialect.start, grid.has_header ? 1 : 0,
                       p.splits.size(), p.cols, p.doc.view_top(), p.first_data, grid.frozen, p.frozen_e,
                       int(grid.hscroll), p.index ? 1 : 0, p.loading ? 1 : 0, fmt::join(grid.selected, ","),
                       fmt::join(grid.hidden, ","), set_widths));
}

}  // namespace

TableGridShown show_table_grid_view(const TableGridFrame& frame, Document& doc, TableGrid& grid,
                                    const RowIndexJob* row_index) {
    TableGridShown out;
    GridPass p(frame, doc, grid, row_index, out);
    // The ids keep the toolkit's state for one document's grid apart from another's. Each push
    // needs its pop before the function returns, so an early return in between would leave the id
    // stack unbalanced.
    ImGui::PushID("tableview");
    ImGui::PushID(int(doc.id()));
    p.len = p.tree.len();
    p.text_start = std::min(doc.text_start(), p.len);
    p.list = ImGui::GetWindowDrawList();
    p.min = ImVec2(frame.left, frame.top);
    p.max = ImVec2(frame.right, frame.bottom);
    p.m = grid_metrics(frame.text, view_font_points(frame.font_size));
    p.cw = std::max(p.m.char_w, 1.0f);
    p.painter = Painter{p.list, frame.text, p.m};

    // Input comes after the areas are placed and before the rows are read, so scrolling shows in
    // the same frame. `reveal_caret` follows the keys and therefore has the last word on the top,
    // before `read_rows` clamps it.
    detect_dialect_once(p);
    apply_saved_layout(p);
    place_areas(p);
    take_pointer(p);
    take_wheel(p);
    take_keys(p);
    reveal_caret(p);
    read_rows(p);
    measure_columns(p);
    place_columns(p);

    const Colours colours = grid_colours();
    paint_backgrounds(p, colours);
    paint_rows(p, colours);
    // Headers and cells take their clicks after the rows are painted, so a moved caret or a new
    // selection shows in the next frame.
    const std::optional<std::uint64_t> over_handle = take_resize_handles(p);
    paint_header(p, colours, over_handle);
    take_cell_clicks(p);
    // Records the moment at which rows were first drawn for this grid; later frames leave it
    // alone.
    if (!p.splits.empty() && !p.grid.rows_drawn_once) {
        p.grid.rows_drawn_once = true;
        p.grid.first_rows_time = std::chrono::steady_clock::now();
    }
    paint_messages(p, colours);
    paint_bars(p, colours);
    note_summary(p);
    ImGui::PopID();
    ImGui::PopID();
    return out;
}

}  // namespace quorvel
