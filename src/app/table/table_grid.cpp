/*
 * Draws a table tab as a grid and handles its mouse and keyboard input in the same pass, once per
 * frame. The document text is the only source of rows: each frame locates, reads and splits just
 * the rows that fit on screen, while widths, selection, scrolling and dialect persist in the
 * document's TableGrid. The steps depend on their order: the dialect comes before the rows,
 * scrolling before reading, widths before column positions, and positions before painting and hit
 * tests. Column deletions and menu actions are queued in app.frame_work.table_actions instead of
 * being carried out while the grid is drawn.
 */
#include "app/table/table_grid.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "app/search/search_panel.h"
#include "app/ui/take_keyboard.h"
#include "app/app.h"
#include "app/commands/chord_text.h"
#include "app/filter/filter_ops.h"
#include "app/shell/frame_loop.h"
#include "app/shell/repaint.h"
#include "app/table/table_actions.h"
#include "app/table/table_menus.h"
#include "app/table/table_view.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/table/table_rewrite.h"
#include <imgui_stdlib.h>
#include "i18n.h"
#include "table/dialect.h"
#include "table/row_index.h"
#include "text/rows.h"
#include "textutil.h"
#include "view/highlight/language.h"
#include "view/text_layer.h"
#include "view/text_view.h"
#include "view/vertical_bar.h"

namespace quorvel {

namespace {

// Height of the strip with the menu above the grid, and below it the thickness of both scroll
// bars. The grid's rectangles are all derived from these two.
constexpr float kStrip = 30;
constexpr float kBar = 14;
// These limits apply both when the stored font size is read for drawing and when Ctrl+wheel
// changes it.
constexpr float kMinFont = 6;
constexpr float kMaxFont = 72;

// Sizes in pixels shared by layout, painting and hit tests. Row positions are multiples of row_h,
// and char_w converts between column widths and character counts.
struct GridMetrics {
    float px = 16;
    float char_w = 8;
    float row_h = 24;
    float ascent = 12;
};

// Without a text layer the sizes are estimated from the font size: 16 pixels give a character
// width of 9.6, a text height of 20 and a row height of 28. With a layer the shaped "M" replaces
// the estimates.
GridMetrics grid_metrics(TextLayer* layer, float points) {
    GridMetrics m;
    m.px = text_pixels(points);
    float height = std::round(m.px * 1.25f);
    m.char_w = m.px * 0.6f;
    m.ascent = m.px * 0.8f;
    if (layer) {
        const ShapedRun em = layer->shape("M", m.px);
        // A run without width keeps the estimate, so that the character width does not drop to
        // zero.
        if (em.width > 0) m.char_w = em.width;
        height = std::max(1.0f, std::ceil(em.ascent + em.descent));
        m.ascent = em.ascent;
    }
    // The extra 8 pixels are the space around the text, 4 above and 4 below. The gutter numbers
    // rely on the same 8 when they are placed in the row.
    m.row_h = std::round(height + 8);
    return m;
}

// Scales all four bytes of the colour, not just the alpha: with a factor of 0.35 a byte of 200
// becomes 70.
std::uint32_t with_alpha_scaled(ImU32 c, float f) {
    const auto ch = [&](int shift) { return std::uint32_t(std::lround(float((c >> shift) & 0xFF) * f)) & 0xFF; };
    return ch(0) | (ch(8) << 8) | (ch(16) << 16) | (ch(24) << 24);
}

// Weighs the window background by how bright each channel looks; below half counts as dark. The
// stripes of the odd rows are chosen by this.
bool dark_interface() {
    const ImVec4 bg = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
    return 0.299f * bg.x + 0.587f * bg.y + 0.114f * bg.z < 0.5f;
}

// Counts UTF-8 characters by passing over continuation bytes, whose top bits are 10. "é" takes two
// bytes and counts once.
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) n += (std::uint8_t(c) & 0xC0) != 0x80;
    return n;
}

// Decimal digits of a number, with 0 counting as one digit. 1000 is divided three times and gives
// 4.
std::size_t digits(std::uint64_t v) {
    std::size_t d = 1;
    while (v >= 10) {
        v /= 10;
        ++d;
    }
    return d;
}

struct Painter {
    ImDrawList* list = nullptr;
    TextLayer* layer = nullptr;
    GridMetrics m;
};

// Paints one cell or header label: cut to what fits, centred vertically, 6 points from the edge.
void paint_table_cell(const Painter& p, ImVec2 a, ImVec2 b, std::string_view text, ImU32 colour, bool right) {
    const float cw = std::max(p.m.char_w, 1.0f);
    // The 12 pixels are the 6-pixel margins on both sides. A cell 100 wide with characters of 8
    // has room for 11; the lower bound of 1 also covers cells narrower than their margins.
    const std::size_t m = std::size_t(std::max(1.0f, std::floor((b.x - a.x - 12) / cw)));
    const std::string shown = cut_cell_text(text, m);
    if (shown.empty() || !p.layer) return;
    const ShapedRun run = p.layer->shape(shown, p.m.px);
    const float y = a.y + (b.y - a.y - (run.ascent + run.descent)) / 2;
    const float x = right ? b.x - 6 - run.width : a.x + 6;
    p.layer->draw(p.list, x, y, run, colour);
}

void paint_plain(const Painter& p, float x, float y, std::string_view text, ImU32 colour, float px) {
    if (!p.layer || text.empty()) return;
    const ShapedRun run = p.layer->shape(text, px);
    p.layer->draw(p.list, x, y, run, colour);
}

// Without a text layer the width is a guess from the byte count, so text outside ASCII comes out
// too wide. Nothing is painted in that case anyway.
float plain_width(const Painter& p, std::string_view text, float px) {
    return p.layer ? p.layer->shape(text, px).width : float(text.size()) * px * 0.6f;
}

// Records a named point and text for the current probe, and does nothing when there is none.
void note(std::string id, float x, float y, std::string text = {}) {
    if (Probe* probe = current_probe()) probe->note(ProbeItem{std::move(id), x, y, true, true, std::move(text)});
}

// Ends the tab's pending rename with `name` written into the header cell.
void commit_rename(App& app, Document& doc, std::string_view name) {
    if (!doc.table_grid || !doc.table_grid->pending_rename) return;
    // The column is copied out first, since the reset on the next line destroys the pending rename
    // that holds it.
    const std::uint64_t column = doc.table_grid->pending_rename->column;
    doc.table_grid->pending_rename.reset();
    rename_header_cell(app, doc, column, name);
}

// The "Rename column" window while a rename is pending; a commit renames the header cell.
void draw_rename_window(App& app, Document& doc, TableGrid& grid) {
    if (!grid.pending_rename) return;
    TableGrid::PendingRename& pending = *grid.pending_rename;
    bool commit = false, closed = false;
    {
        // The window lives in its own scope so that it has ended before the rename is carried out
        // or dropped; until then its input box works on pending.text.
        ToolWindow window("table-rename", translate("Rename column"), ToolWindowOptions{});
        if (window.visible()) {
            // Measured in its first frame, shown in the next: ask for that frame.
            if (ImGui::IsWindowAppearing()) notify(app.repaint);
            // Takes the keyboard once, when the window is first drawn with the flag set. Doing so
            // each frame would keep pulling it back from the button.
            if (std::exchange(pending.focus, false)) take_keyboard_here();
            ImGui::SetNextItemWidth(280);
            if (ImGui::InputText("##name", &pending.text, ImGuiInputTextFlags_EnterReturnsTrue)) commit = true;
            note_item("table-rename/name", true, pending.text);
            ImGui::TextUnformatted(translate("Changes the header cell; Ctrl+Z undoes it."));
            if (ImGui::Button(fmt::format("{}###rename", translate("Rename")).c_str())) commit = true;
            note_item("table-rename/rename");
        }
        closed = window.closed();
    }
    if (commit) {
        // A copy is needed: commit_rename resets the pending rename and uses the name afterwards,
        // so a view into pending.text would point to freed memory.
        const std::string name = pending.text;
        commit_rename(app, doc, name);
    } else if (closed) {
        grid.pending_rename.reset();
    }
}

}  // namespace

// Acts on the active tab, and does nothing unless that tab has a rename pending.
void commit_rename_column(App& app, std::string_view name) {
    if (Document* doc = app.active_document()) commit_rename(app, *doc, name);
}

// Creates the grid state on first use, so callers always get a valid reference. It stays valid as
// long as the document keeps this state.
TableGrid& table_grid_of(Document& doc) {
    if (!doc.table_grid) doc.table_grid = std::make_shared<TableGrid>();
    return *doc.table_grid;
}

// Draws one frame of the grid. Reads may fail for the moment; such a step sets `loading` and
// leaves its state unfinished, and a later frame tries again.
void show_table_grid(App& app, Document& doc, const CentralArea& area, FrameContext& ctx) {
    TableGrid& grid = table_grid_of(doc);
    PieceTree& tree = doc.tree;
    const Encoding& enc = tree.encoding();
    const std::uint64_t len = tree.len();
    const std::uint64_t text_start = std::min(doc.text_start(), len);
    ImGuiIO& io = ImGui::GetIO();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 min(area.left, area.top), max(area.right, area.bottom);

    // 1. Metrics.
    float& font_size = app.settings.font_size;
    const GridMetrics m = grid_metrics(ctx.text, std::clamp(font_size, kMinFont, kMaxFont));
    // Divisions and column widths below use this value, which is never under one pixel.
    const float cw = std::max(m.char_w, 1.0f);
    const Painter painter{list, ctx.text, m};
    ImGui::PushID("tableview");
    // The document's id keeps the ImGui state of two table tabs apart, although their widgets have
    // the same names.
    ImGui::PushID(int(doc.id()));

    // 2. Dialect detection, once the document has loaded.
    if (!grid.dialect && doc.ready()) {
        const std::uint64_t end = std::min(len, text_start + kDialectSampleBytes);
        if (const auto sample = tree.read_vec(text_start, end)) {
            const Language language = doc.language();
            // A CSV language that carries a delimiter passes it on as a hint; otherwise the
            // detector starts from a comma.
            const std::uint8_t hint = language.tag == LanguageTag::Csv && language.delimiter ? language.delimiter : ',';
            const DialectGuess guess = detect_dialect(enc, *sample, end >= len, hint, text_start);
            grid.dialect = guess.dialect;
            grid.has_header = guess.header;
            grid.skip_lines = guess.skip;
        }
    }
    // Until detection succeeds, rows are split by commas and double quotes. This is a copy, so
    // later changes to grid.dialect do not affect the rest of the frame.
    const Dialect dialect = grid.dialect.value_or(Dialect{',', '"', 0});
    if (grid.dialect) doc.table_dialect = grid.dialect;
    // The shared pointer keeps the index alive for the whole frame, while the plain pointer below
    // is what the row functions take. It is null when no index is usable.
    const std::shared_ptr<const RowIndex> index_handle = usable_row_index(doc, grid.dialect);
    const RowIndex* index = index_handle.get();
    grid.rows_index_complete = index && index->complete;
    // The table never starts before the text or after its end. With a dialect start of 0 and a
    // text start of 3, the data begins at 3.
    const std::uint64_t data_start = std::min(std::max(dialect.start, text_start), len);
    bool loading = false;

    // 3. A remembered layout, applied or dropped on the first frame that reads the header row.
    if (grid.dialect && grid.saved_layout) {
        const GridRow first = locate_row(tree, index, data_start);
        if (first.status != GridRowStatus::NoRow && first.status != GridRowStatus::ReadFailed) {
            if (const auto bytes = tree.read_vec(first.start, std::max(first.start, first.text_end))) {
                // The layout is moved out and cleared before the comparison, so it is tried once
                // and dropped if the header differs. A failed read above leaves it waiting.
                const SavedTableLayout saved = std::move(*grid.saved_layout);
                grid.saved_layout.reset();
                const std::uint64_t hash = fnv1a64(*bytes);
                // The widths belong to columns by number only, so they are applied just when the
                // bytes of the first row hash to the remembered value.
                if (saved.header_hash == hash) {
                    grid.reset_columns();
                    grid.hscroll = 0;
                    grid.dialect->delim = saved.delim;
                    grid.has_header = saved.has_header;
                    for (std::size_t i = 0; i < saved.widths.size() && i < kLayoutWidthsKept; ++i) {
                        const auto [c, w] = saved.widths[i];
                        // Both vectors grow together, and new entries are 0, meaning no width yet.
                        // A saved width for column 5 in an empty grid makes six entries.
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
            }
        }
    }

    // 4. Areas, the header row and the first data row.
    const LineTotal lines = tree.line_count();
    // Room for the largest line number, at least three digits, plus 16 pixels. 12345 lines with
    // characters 8 wide give 56, so the gutter does not change while scrolling through a text of
    // fixed length.
    const float gutter = float(std::max<std::size_t>(3, digits(std::max<std::uint64_t>(lines.lines, 1)))) * cw + 16;
    const float data_left = min.x + gutter, data_right = max.x - kBar;
    const float data_top = min.y + kStrip + m.row_h, data_bottom = max.y - kBar;
    const float view_w = std::max(data_right - data_left, 1.0f);
    // Rounded up so that a row cut by the bottom edge is drawn as well: a height of 250 with rows
    // of 24 gives 11 rows.
    const std::uint64_t n_rows =
        std::max<std::uint64_t>(1, std::uint64_t(std::ceil(std::max(data_bottom - data_top, 0.0f) / m.row_h)));
    const GridRow first_row = locate_row(tree, index, data_start);
    const bool first_found = first_row.status != GridRowStatus::NoRow && first_row.status != GridRowStatus::ReadFailed;
    std::uint64_t first_data = data_start;
    if (!first_found) {
        // An empty text has no first row either, but there is nothing to wait for, so it must not
        // count as loading.
        loading = doc.ready() && len > 0;
    } else {
        // With a header the data starts at the following row; without one the first row is itself
        // data. A row that was cut has its next offset held within the text.
        if (grid.has_header)
            first_data = first_row.status == GridRowStatus::Cut ? std::min(first_row.next, len) : first_row.next;
        if (const auto bytes = tree.read_vec(first_row.start, std::max(first_row.start, first_row.text_end)))
            grid.note_header_hash(fnv1a64(*bytes));
        else
            loading = true;
    }

    // The vertical bar takes its presses before the grid's widget, which covers it.
    DocumentBar vbar;
    vbar.rect = BarRect{data_right, min.y + kStrip, max.x, data_bottom};
    vbar.salt = fmt::format("table/{}", doc.id());
    vbar.visible_end = grid.visible_end;
    // Turns a position on the bar into the start of a row. An offset at the very end lies behind
    // the last row, so it is moved back by one byte first.
    vbar.top_at = [&tree, index, len](std::uint64_t at) -> std::optional<std::uint64_t> {
        const GridRow r = locate_row(tree, index, at >= len && len > 0 ? len - 1 : at);
        if (r.status == GridRowStatus::NoRow || r.status == GridRowStatus::ReadFailed) return std::nullopt;
        return r.start;
    };
    vbar.enabled = doc.ready() && !app.pending_confirm && !app.error_text;
    vbar.marks = &search_bar_state(app).overlay.bar_marks;
    vbar.filter = filter_bar_lines(doc);
    DocumentBarDrawn vbar_drawn = vertical_bar_input(doc, vbar);

    // 5. The grid area is one widget; it holds the keyboard while no other widget does.
    ImGui::SetCursorScreenPos(ImVec2(min.x, min.y + kStrip));
    // ImGui does not accept an invisible button of size zero, so a very small area still gets one
    // pixel each way. The right button is included for the header menu.
    ImGui::InvisibleButton("grid", ImVec2(std::max(max.x - min.x, 1.0f), std::max(max.y - min.y - kStrip, 1.0f)),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // Hovering still counts while another item is active, but not while any popup is open, so that
    // a click meant for a menu does not also hit a cell.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                         !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    const bool focused = area.has_keyboard && !io.WantTextInput && !app.pending_confirm && !app.error_text;
    // A page is two rows less than fit, so that some rows stay in sight: 20 rows give steps of 18,
    // and a tiny window still moves by one.
    const std::uint64_t page = std::max<std::uint64_t>(1, n_rows > 2 ? n_rows - 2 : 1);

    // 6. Wheel and zoom, then keys.
    if ((hovered || vbar_drawn.pointer.hovered) && io.MousePos.y >= min.y + kStrip) {
        if (io.KeyCtrl && io.MouseWheel != 0) {
            font_size = std::clamp(font_size * (io.MouseWheel > 0 ? 1.1f : 1 / 1.1f), kMinFont, kMaxFont);
        } else {
            if (io.MouseWheel != 0) {
                // One wheel notch moves three rows, as the text view's does.
                const float dy = io.MouseWheel * 3 * m.row_h;
                // Touchpads send fractions of a notch, so the part below a whole row is carried
                // over. Two events of 0.2 notches give -0.6 and then -1.2: the second scrolls up
                // one row and leaves -0.2.
                grid.row_remainder -= dy / m.row_h;
                const float whole = std::trunc(grid.row_remainder);
                if (whole != 0) {
                    scroll_rows(doc, grid.dialect, std::int64_t(whole));
                    grid.row_remainder -= whole;
                }
            }
            if (io.MouseWheelH != 0) grid.hscroll = std::max(0.0f, grid.hscroll - io.MouseWheelH * 3 * cw);
        }
    }
    bool delete_request = false;
    if (focused && ctx.input) {
        // The events are walked one by one, so several presses that arrive within a single frame
        // each take effect.
        for (const InputEvent& e : ctx.input->events) {
            if (e.kind != InputKind::Key || !e.pressed) continue;
            switch (e.key) {
            case Key::Down: scroll_rows(doc, grid.dialect, 1); break;
            case Key::Up: scroll_rows(doc, grid.dialect, -1); break;
            case Key::PageDown: scroll_rows(doc, grid.dialect, std::int64_t(page)); break;
            case Key::PageUp: scroll_rows(doc, grid.dialect, -std::int64_t(page)); break;
            case Key::Right: grid.hscroll += 8 * cw; break;
            case Key::Left: grid.hscroll = std::max(0.0f, grid.hscroll - 8 * cw); break;
            case Key::Home:
                grid.hscroll = 0;
                if (e.modifiers.ctrl) doc.set_view_top(first_data);
                break;
            case Key::End:
                // A value far beyond any table; the clamp after the column positions are known
                // brings it back to the rightmost position. The right arrow relies on the same
                // clamp.
                grid.hscroll = 1e30f;
                if (e.modifiers.ctrl) {
                    const GridRow last = locate_row(tree, index, len > 0 ? len - 1 : 0);
                    if (last.status != GridRowStatus::NoRow && last.status != GridRowStatus::ReadFailed) {
                        // Goes back one page from the last row, so that the end of the table
                        // appears with rows above it and not alone at the top.
                        const GridRow up = rows_before(tree, index, last, -std::int64_t(page));
                        if (up.status != GridRowStatus::NoRow) doc.set_view_top(up.start);
                    }
                }
                break;
            case Key::Escape: grid.selected.clear(); break;
            // Only remembered here, because whether a deletion is allowed is worked out further
            // down.
            case Key::Delete: delete_request = true; break;
            default: break;
            }
        }
    }

    // 7. Caret reveal requests.
    if (doc.scroll_to_caret || doc.center_caret) {
        bool done = false;
        const GridRow caret_row = locate_row(tree, index, doc.caret());
        if (caret_row.status != GridRowStatus::NoRow && caret_row.status != GridRowStatus::ReadFailed) {
            std::optional<std::int64_t> d;
            bool readable = true;
            if (caret_row.start >= doc.view_top()) {
                // Asks for one row less than is drawn, so a caret in the last row, which may be
                // cut off, does not count as on screen.
                const auto shown = rows_from(tree, index, doc.view_top(), std::max<std::uint64_t>(1, n_rows - 1));
                if (!shown) readable = false;
                else {
                    const bool on_screen = std::any_of(shown->begin(), shown->end(),
                                                       [&](const GridRow& r) { return r.start == caret_row.start; });
                    if (!on_screen || doc.center_caret)
                        d = doc.center_caret ? std::int64_t(n_rows / 2) : std::int64_t(n_rows > 2 ? n_rows - 2 : 0);
                    else
                        done = true;
                }
            } else {
                // A caret above the view is brought to the middle, whether or not centring was
                // asked for.
                d = std::int64_t(n_rows / 2);
            }
            if (readable && d) {
                const GridRow to = rows_before(tree, index, caret_row, -*d);
                if (to.status != GridRowStatus::NoRow) {
                    doc.set_view_top(to.start);
                    done = true;
                }
            }
        }
        // The requests are cleared only once the caret's row was found and placed. Otherwise they
        // stay, and `loading` brings another frame to try again.
        if (done) {
            doc.scroll_to_caret = false;
            doc.center_caret = false;
        } else {
            loading = true;
        }
    }

    // 8. Clamp the top offset.
    std::uint64_t top = std::max(doc.view_top(), first_data);
    // A top at or past the end, as after the text became shorter, moves back to the last row.
    if (first_data < len && top >= len) {
        const GridRow last = locate_row(tree, index, len - 1);
        if (last.status != GridRowStatus::NoRow && last.status != GridRowStatus::ReadFailed)
            top = std::max(last.start, first_data);
    }
    doc.set_view_top(top);

    // 9. The rows on screen, and 10. the header row.
    std::vector<SplitRow> splits;
    if (doc.ready() && top < len) {
        if (const auto rows = rows_from(tree, index, top, n_rows)) {
            for (const GridRow& r : *rows) {
                if (r.start >= len) break;
                // When one row cannot be read, the rows before it are still shown, and the rest
                // follows in a later frame.
                auto split = split_table_row(tree, text_start, dialect, r);
                if (!split) {
                    loading = true;
                    break;
                }
                splits.push_back(std::move(*split));
            }
        } else {
            loading = true;
        }
    }
    std::optional<SplitRow> header_split;
    if (grid.has_header && first_found) header_split = split_table_row(tree, text_start, dialect, first_row);
    // A record longer than the grid reads for one row would show as pieces under the wrong
    // headers: such a table is refused instead.
    const bool record_too_long = (grid.has_header && first_found && first_row.too_long) ||
                                 std::any_of(splits.begin(), splits.end(), [](const SplitRow& s) { return s.row.too_long; });
    if (record_too_long) {
        splits.clear();
        header_split.reset();
    }
    const SplitRow* header = header_split ? &*header_split : nullptr;

    // 11. Column count from what is on screen.
    std::uint64_t cols = header ? header->spans.size() : 0;
    for (const SplitRow& s : splits) cols = std::max<std::uint64_t>(cols, s.spans.size());
    // The vectors only grow here. When wider rows scroll out of sight, the widths of their extra
    // columns are kept for their return.
    if (grid.widths.size() < cols) {
        grid.widths.resize(cols, 0);
        grid.width_set.resize(cols, 0);
    }
    std::erase_if(grid.hidden, [&](std::uint64_t c) { return c >= cols; });
    std::erase_if(grid.selected, [&](std::uint64_t c) { return c >= cols; });
    const auto header_label = [&](std::uint64_t c) {
        return header ? table_header_text(header, enc, dialect, c) : table_header_text(nullptr, enc, dialect, c);
    };

    // 12. Automatic widths for the columns in view.
    {
        float x = 0;
        for (std::uint64_t c = 0; c < cols; ++c) {
            const float w = grid.widths[c] > 0 ? grid.widths[c] : default_width(cw);
            const float left = x, right = x + w;
            x = right;
            // Measuring is limited to columns that touch the view, which keeps the cost of a frame
            // low for tables with very many columns.
            if (!(right > grid.hscroll && left < grid.hscroll + view_w)) continue;
            // A width that was dragged or restored from a saved layout is marked in width_set and
            // is not overridden by measuring.
            if (grid.width_set[c] || grid.hidden.contains(c)) continue;
            std::size_t n = char_count(header_label(c)) + 1;
            for (const SplitRow& s : splits) {
                if (const auto t = table_cell_text(s, enc, dialect, c)) n = std::max(n, char_count(*t));
            }
            // An automatic width can only become larger, so columns do not shrink and jump as rows
            // with shorter values scroll by.
            grid.widths[c] = std::max(grid.widths[c], automatic_width(n, cw));
        }
    }

    // 13.-16. Positions, frozen columns, horizontal clamp, visible columns.
    std::vector<float> xs(cols + 1, 0);
    for (std::uint64_t c = 0; c < cols; ++c) {
        const float w = grid.hidden.contains(c) ? 0 : grid.widths[c] > 0 ? grid.widths[c] : default_width(cw);
        xs[c + 1] = xs[c] + w;
    }
    // The number of columns held in place in this frame, worked out from the wish in grid.frozen
    // and the width of the view. Drawing and hit tests use this one.
    const std::uint64_t frozen_e = effective_frozen(grid.frozen, xs, view_w);
    // Leaves two characters of space after the last column: columns 1200 wide in a view of 600
    // with characters of 8 can scroll by 616.
    const float largest = std::max(0.0f, xs[cols] - view_w + 2 * cw);
    grid.hscroll = std::clamp(grid.hscroll, 0.0f, largest);
    const float frozen_right = data_left + xs[frozen_e];
    // Only columns after the frozen ones move with the horizontal scroll. Painting, hit tests and
    // probe points all use these two functions, so they agree.
    const auto col_left = [&](std::uint64_t c) { return data_left + xs[c] - (c >= frozen_e ? grid.hscroll : 0); };
    const auto col_right = [&](std::uint64_t c) { return data_left + xs[c + 1] - (c >= frozen_e ? grid.hscroll : 0); };
    std::vector<std::uint64_t> visible;
    for (std::uint64_t c = 0; c < cols; ++c) {
        if (grid.hidden.contains(c)) continue;
        // Frozen columns are kept without a test. Others count only if some part shows between the
        // frozen columns and the right edge.
        if (c < frozen_e || (col_right(c) > frozen_right && col_left(c) < data_right)) visible.push_back(c);
    }

    // 17. Permissions.
    const std::set<std::uint64_t> selected_now = grid.selected;
    const bool editable = doc.ready() && !doc.disk_op_running() && !doc.read_only();
    // At least one column has to remain, so a selection of all columns cannot be deleted.
    const bool can_delete = editable && !selected_now.empty() && selected_now.size() < cols;

    // 18. The top strip.
    ImGui::SetCursorScreenPos(ImVec2(min.x + 8, min.y + 3));
    TableMenuInput menu_in{&doc.table_view, &grid, doc.id(), cols, doc.read_only(), can_delete,
                           text_with_chord(translate("Show the file as text"), Command(CommandKind::TableView), app.key_bindings)};
    const TableMenuAnswer answer = table_menu(menu_in);
    if (answer.skip_lines && grid.dialect) {
        const auto bytes = tree.read_vec(text_start, std::min(len, text_start + kSkipLinesReadCap));
        // The new start is set only when the skipped part could be read. The widths are then
        // reset, since the columns may be different ones from the new starting line.
        if (bytes) {
            grid.dialect->start = text_start + skip_lines_offset(*bytes, *answer.skip_lines, enc.cr_only, enc.utf16(),
                                                                 enc.kind == EncodingKind::Utf16Be);
            grid.skip_lines = *answer.skip_lines;
            grid.reset_columns();
            grid.hscroll = 0;
        }
    }
    std::vector<TableColumnAction>& actions = app.frame_work.table_actions;
    // The menu and the Delete key lead to the same queued action. Each column number is stored
    // with its label at the same position in both lists.
    if (answer.delete_selected || (delete_request && can_delete)) {
        TableColumnAction a = make_table_action(doc.id(), TableActionKind::Delete);
        for (const std::uint64_t c : grid.selected) {
            a.columns.push_back(c);
            a.names.push_back(header_label(c));
        }
        if (!a.columns.empty()) actions.push_back(std::move(a));
    }

    // 19. Painting.
    const bool dark = dark_interface();
    const ImU32 bg = ImGui::GetColorU32(ImGuiCol_WindowBg);
    const ImU32 header_bg = ImGui::GetColorU32(ImGuiCol_TableHeaderBg);
    const ImU32 line_col = ImGui::GetColorU32(ImGuiCol_TableBorderLight);
    const ImU32 text_col = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const ImU32 sel = ImGui::GetColorU32(ImGuiCol_Header);
    const ImU32 sel_stroke = ImGui::GetColorU32(ImGuiCol_NavHighlight);
    const std::uint64_t drawn = splits.size();
    list->AddRectFilled(ImVec2(min.x, min.y + kStrip), max, bg);
    list->AddRectFilled(ImVec2(min.x, min.y + kStrip), ImVec2(data_left, data_bottom), header_bg);
    list->AddRectFilled(ImVec2(min.x, min.y + kStrip), ImVec2(data_right, data_top), header_bg);
    const float rows_bottom = data_top + float(drawn) * m.row_h;
    // Scrolling columns are clipped at the right edge of the frozen ones. Without this they would
    // be painted over them when moved to the left.
    const auto clip_for = [&](std::uint64_t c) {
        if (c < frozen_e) return std::pair{data_left, std::min(data_right, frozen_right)};
        return std::pair{std::max(data_left, frozen_right), data_right};
    };
    const ImU32 tint = with_alpha_scaled(sel, 0.35f);
    for (const std::uint64_t c : visible) {
        if (!selected_now.contains(c)) continue;
        const auto [l, r] = clip_for(c);
        list->PushClipRect(ImVec2(l, data_top), ImVec2(r, data_bottom), true);
        list->AddRectFilled(ImVec2(col_left(c), data_top), ImVec2(col_right(c), rows_bottom), tint);
        list->PopClipRect();
    }
    // Gutter numbers: the first row's line, then one more per row that begins a line, plus the
    // quoted line breaks inside the rows drawn since (known only with a usable index).
    std::vector<std::string> gutter_texts;
    {
        std::uint64_t number = 0;
        bool estimate = false;
        std::uint64_t pending_breaks = 0;
        for (std::size_t i = 0; i < splits.size(); ++i) {
            const SplitRow& s = splits[i];
            std::string g;
            // Only the first row asks the tree for its line number; the following ones count on
            // from it. A "~" marks numbers that start from an estimate.
            if (i == 0) {
                const LineNumber ln = tree.line_of_offset(s.row.start);
                number = ln.line + 1;
                estimate = !ln.exact;
                g = (estimate ? "~" : "") + std::to_string(number);
            } else if (s.row.begins_line) {
                number += 1 + pending_breaks;
                g = (estimate ? "~" : "") + std::to_string(number);
                pending_breaks = 0;
            } else {
                // A row that does not begin a line gets an arrow in place of a number. Breaks
                // counted so far are kept for the next numbered row.
                g = "\u21AA";
            }
            if (index) {
                const char brk = char(enc.break_byte());
                pending_breaks += std::uint64_t(std::count(s.bytes.begin(), s.bytes.end(), brk));
            }
            gutter_texts.push_back(std::move(g));
        }
    }
    const std::uint64_t caret = doc.caret();
    grid.row_texts.clear();
    for (std::size_t i = 0; i < splits.size(); ++i) {
        const SplitRow& s = splits[i];
        const float y = data_top + float(i) * m.row_h;
        if (i % 2 == 1)
            list->AddRectFilled(ImVec2(data_left, y), ImVec2(data_right, y + m.row_h),
                                dark ? IM_COL32(6, 6, 6, 6) : IM_COL32(0, 0, 0, 8));
        std::string row_note = gutter_texts[i];
        for (const std::uint64_t c : visible) {
            const auto text = table_cell_text(s, enc, dialect, c);
            // Rows may have fewer fields than the widest one. Such a column is passed over here,
            // before s.spans[c] is read below.
            if (!text) continue;
            const auto [l, r] = clip_for(c);
            list->PushClipRect(ImVec2(l, y), ImVec2(r, y + m.row_h), true);
            // A column that runs past the view's right edge is painted in the part in view: its
            // numbers, aligned right, would otherwise show their first digits only ("1" of
            // 10999.89); a text too long for that part ends in "…".
            paint_table_cell(painter, ImVec2(col_left(c), y), ImVec2(std::min(col_right(c), r), y + m.row_h), *text,
                             text_col, numeric_cell(*text));
            const std::uint64_t row_end = std::max(s.row.start, s.row.text_end);
            // Marks the cell that holds the caret. Spans are relative to read_start, and their end
            // is included, so an empty cell or a caret after the last character is marked too.
            if (caret >= s.row.start && caret <= row_end) {
                const FieldSpan& span = s.spans[c];
                const std::uint64_t rel = caret - s.read_start;
                // `rel` is unsigned and wraps round when the caret lies before read_start, so that
                // comparison has to be part of the condition.
                if (caret >= s.read_start && rel >= span.start && rel <= span.end)
                    list->AddRect(ImVec2(col_left(c) + 1, y + 1), ImVec2(col_right(c) - 1, y + m.row_h - 1), sel_stroke,
                                  0, 0, 1.5f);
            }
            list->PopClipRect();
        }
        // The probe's text stops after 64 fields, so rows with very many columns do not make it
        // grow without limit.
        for (std::uint64_t c = 0; c < s.spans.size() && c < 64; ++c) {
            row_note += '\t';
            row_note += table_cell_text(s, enc, dialect, c).value_or("");
        }
        if (!gutter_texts[i].empty()) {
            const float w = plain_width(painter, gutter_texts[i], m.px);
            paint_plain(painter, data_left - 8 - w, y + (m.row_h - (m.row_h - 8)) / 2, gutter_texts[i], weak, m.px);
        }
        list->AddLine(ImVec2(data_left, y + m.row_h), ImVec2(data_right, y + m.row_h), line_col, 0.5f);
        grid.row_texts.emplace_back(gutter_texts[i], table_cell_text(s, enc, dialect, 1).value_or(""));
        note(fmt::format("table/row/{}", i), data_left + 4, y + m.row_h / 2, row_note);
    }
    for (const std::uint64_t c : visible) {
        const auto [l, r] = clip_for(c);
        // One pixel wider on both sides than the cells' clip, so that a line lying exactly on the
        // edge is not cut away.
        list->PushClipRect(ImVec2(l - 1, min.y + kStrip), ImVec2(r + 1, data_bottom), true);
        list->AddLine(ImVec2(col_right(c), min.y + kStrip), ImVec2(col_right(c), rows_bottom), line_col, 1);
        list->PopClipRect();
    }
    list->AddLine(ImVec2(min.x, data_top), ImVec2(data_right, data_top), line_col, 1);
    {
        const float w = plain_width(painter, "#", m.px);
        paint_plain(painter, data_left - 8 - w, min.y + kStrip + 4, "#", weak, m.px);
    }

    // Header cells, their clicks, hover texts and context menu; then the resize handles.
    grid.header_rects.clear();
    const ImVec2 mouse = io.MousePos;
    const float head_top = min.y + kStrip;
    std::optional<std::uint64_t> over_handle;
    for (const std::uint64_t c : visible) {
        const float x = col_right(c);
        // An edge can be caught within 4 pixels on either side. If two edges are that close, the
        // column further right wins, as it comes later in the loop.
        if (x + 4 >= data_left && x - 4 <= data_right && mouse.y >= head_top && mouse.y < data_top &&
            mouse.x >= x - 4 && mouse.x <= x + 4)
            over_handle = c;
    }
    // Letting go of the button ends the drag wherever the pointer is, and only then asks for the
    // layout to be saved, not on every movement.
    if (grid.resizing && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        grid.resizing.reset();
        grid.save_requested = true;
        grid.layout_custom = true;
    }
    // The column count is taken from the rows on screen and may have become smaller since the drag
    // began, so the number is checked before it is used as an index.
    if (grid.resizing && *grid.resizing < cols) {
        const std::uint64_t c = *grid.resizing;
        const float current = grid.widths[c] > 0 ? grid.widths[c] : default_width(cw);
        grid.widths[c] = std::max(4 * cw, current + io.MouseDelta.x);
        grid.width_set[c] = 1;
    }
    if (hovered && over_handle) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        // Tested before the single click, because ImGui reports the second press as both. Clearing
        // the width and its mark lets the next frame measure the column again.
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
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
    std::optional<std::uint64_t> context_column;
    for (const std::uint64_t c : visible) {
        const auto [l, r] = clip_for(c);
        const float a = col_left(c), b = col_right(c);
        const bool is_sel = selected_now.contains(c);
        const std::string label = header_label(c);
        list->PushClipRect(ImVec2(l, head_top), ImVec2(r, data_top), true);
        if (is_sel) list->AddRectFilled(ImVec2(a + 0.5f, head_top), ImVec2(b - 0.5f, data_top), sel);
        paint_table_cell(painter, ImVec2(a, head_top), ImVec2(b, data_top), label, is_sel ? sel_stroke : text_col, false);
        list->PopClipRect();
        grid.header_rects.push_back({c, a, head_top, b, data_top});
        // The part of the header not covered by frozen columns or the edge of the view. Hits are
        // tested against it, so a click reaches the column that is seen there.
        const float vis_l = std::max(a, l), vis_r = std::min(b, r);
        note(fmt::format("table/head/{}", c), (vis_l + vis_r) / 2, (head_top + data_top) / 2,
             label + (is_sel ? "\tselected" : ""));
        // A pointer on a resize handle or in the middle of a drag must not select a column as
        // well.
        const bool over = hovered && !over_handle && !grid.resizing && mouse.x >= vis_l && mouse.x < vis_r &&
                          mouse.y >= head_top && mouse.y < data_top;
        if (!over) continue;
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) click_header(grid, c, io.KeyCtrl, io.KeyShift);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) context_column = c;
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(label.data(), label.data() + label.size());
        const std::string n = translate_format("Column {n}", {{"n", std::to_string(c + 1)}});
        ImGui::TextUnformatted(n.data(), n.data() + n.size());
        ImGui::TextUnformatted(
            translate("Click to select; Ctrl+click adds, Shift+click selects a range; right-click for more"));
        ImGui::EndTooltip();
    }
    for (const std::uint64_t c : visible) {
        const float x = col_right(c);
        if (x + 4 >= data_left && x - 4 <= data_right)
            note(fmt::format("table/resize/{}", c), x, (head_top + data_top) / 2);
    }

    // The header context menu: opened on a right click, drawn while open with what it captured.
    if (context_column) {
        // The menu stays open over many frames while rows and columns may change, so it works with
        // the labels, column list and permissions of the moment it was opened.
        ColumnMenuInput in;
        in.document_id = doc.id();
        in.column = *context_column;
        in.label = header_label(*context_column);
        in.columns = cols;
        in.list = column_menu_list(grid, *context_column);
        for (const std::uint64_t c : in.list) in.list_labels.push_back(header_label(c));
        in.editable = editable && !doc.hex_view();
        in.has_header = grid.has_header;
        in.frozen_drawn = frozen_e;
        grid.context_menu = std::move(in);
        ImGui::OpenPopup("header-menu");
    }
    if (ImGui::BeginPopup("header-menu")) {
        if (grid.context_menu) {
            // Set on each frame instead of being captured at opening, so the stored menu input
            // does not depend on an old pointer.
            grid.context_menu->actions = &actions;
            table_context_menu(*grid.context_menu);
        }
        ImGui::EndPopup();
    } else {
        grid.context_menu.reset();
    }

    // 20. Clicks on cells.
    const bool clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    const bool double_clicked = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    if (hovered && (clicked || double_clicked) && mouse.y >= data_top && mouse.y < data_bottom && mouse.x >= data_left &&
        mouse.x < data_right) {
        const std::size_t r = std::size_t(std::max(0.0f, std::floor((mouse.y - data_top) / m.row_h)));
        if (r < splits.size()) {
            std::optional<std::uint64_t> col;
            for (const std::uint64_t c : visible) {
                // A scrolled column can lie under the frozen ones; a click there belongs to the
                // frozen column that is visible.
                if (c >= frozen_e && mouse.x < frozen_right) continue;
                if (mouse.x >= col_left(c) && mouse.x < col_right(c)) {
                    col = c;
                    break;
                }
            }
            if (col) {
                const SplitRow& s = splits[r];
                // Where the row has no such field, the caret goes to the end of the row's text.
                std::uint64_t off = *col < s.spans.size() ? s.read_start + s.spans[*col].start : s.row.text_end;
                // The offset is kept within the text and moved to a character boundary, so the
                // caret cannot land inside a character of several bytes.
                off = tree.char_boundary_at(std::clamp(off, text_start, len));
                doc.select_range(off, off);
                // The clicked cell is already on screen; a reveal request left standing would make
                // the next frame scroll.
                doc.scroll_to_caret = false;
                if (double_clicked) {
                    // A double click leaves the grid and shows the same place in the text view.
                    doc.jump_to_offset(off);
                    doc.table_view = false;
                }
            }
        }
    }

    // 21. Geometry for other parts.
    if (!splits.empty() && !grid.rows_drawn_once) {
        grid.rows_drawn_once = true;
        grid.first_rows_time = std::chrono::steady_clock::now();
    }

    // 22. Messages and the scroll bars.
    if (record_too_long) {
        const std::string chord = chord_display_text(app.key_bindings.chord_for_command(Command(CommandKind::TableView)));
        const std::string lines[] = {
            translate_format("A record of this table is longer than {size}, more than the grid shows as one row.",
                             {{"size", format_size(kGridRecordLimit)}}),
            chord.empty() ? std::string(translate("Read it in the text view: the \u201cText view\u201d button above."))
                          : translate_format("Read it in the text view: the \u201cText view\u201d button above, or {chord}.",
                                             {{"chord", chord}}),
        };
        const float px = text_pixels(14);
        const float middle = (data_top + data_bottom) / 2;
        for (int k = 0; k < 2; ++k) {
            const float w = plain_width(painter, lines[k], px);
            paint_plain(painter, std::max(data_left + 8, (data_left + data_right - w) / 2), middle - 20 + float(k) * 24,
                        lines[k], text_col, px);
        }
        note("table/message", (data_left + data_right) / 2, middle, lines[0] + " " + lines[1]);
    } else if (splits.empty() && !loading && doc.ready()) {
        const std::string_view msg = translate(len == 0 ? "Empty file" : "No data rows");
        const float w = plain_width(painter, msg, text_pixels(16));
        paint_plain(painter, (data_left + data_right - w) / 2, (data_top + data_bottom) / 2 - 8, msg, weak,
                    text_pixels(16));
        note("table/message", (data_left + data_right) / 2, (data_top + data_bottom) / 2, std::string(msg));
    }
    if (loading) {
        const std::string_view msg = translate("Loading…");
        const float w = plain_width(painter, msg, text_pixels(13));
        paint_plain(painter, data_right - 8 - w, data_top + 4, msg, weak, text_pixels(13));
        note("table/message", data_right - 8 - w / 2, data_top + 12, std::string(msg));
        // Without input nothing else would bring a new frame, so one is asked for after 30 ms to
        // repeat the reads that failed.
        if (ctx.repaint) ctx.repaint->request_after(std::chrono::milliseconds(30));
    }
    if (doc.ready()) {
        // The vertical bar: its thumb is as high as the rows drawn cover of the text.
        if (!splits.empty()) grid.visible_end = splits.back().row.next;
        paint_document_bar(doc, vbar, vbar_drawn);
        note("table/vbar", (data_right + max.x) / 2, (vbar.rect.top + vbar.rect.bottom) / 2, vbar_drawn.tip);
        // The horizontal bar.
        const float hb_top = data_bottom, hb_bottom = max.y;
        list->AddRectFilled(ImVec2(data_left, hb_top), ImVec2(data_right, hb_bottom), header_bg);
        if (largest > 0) {
            // The thumb's share of the view equals the view's share of the columns: 600 of 1200
            // gives 300. It is at least 24 wide, or the whole view if that is narrower.
            const float tw = std::clamp(view_w * view_w / std::max(xs[cols], 1.0f), std::min(24.0f, view_w), view_w);
            const bool over_h = hovered && mouse.x >= data_left && mouse.x < data_right && mouse.y >= hb_top;
            if (over_h && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) grid.dragging_hbar = true;
            if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) grid.dragging_hbar = false;
            // The middle of the thumb follows the pointer. With a view of 600, a thumb of 300 and
            // a range of 616, a pointer 300 from the left gives (300 - 150) / 300 = 0.5, so a
            // scroll of 308.
            if (grid.dragging_hbar)
                grid.hscroll =
                    largest * std::min(1.0f, std::max(0.0f, (mouse.x - data_left - tw / 2) / std::max(view_w - tw, 1.0f)));
            const float tl = data_left + (view_w - tw) * std::min(1.0f, std::max(0.0f, grid.hscroll / largest));
            list->AddRectFilled(ImVec2(tl, hb_top + 2), ImVec2(tl + tw, hb_bottom - 2),
                                ImGui::GetColorU32(over_h || grid.dragging_hbar ? ImGuiCol_ButtonHovered
                                                                                : ImGuiCol_FrameBg),
                                4);
            note("table/hbar", (data_left + data_right) / 2, (hb_top + hb_bottom) / 2);
        }
    }
    // Drawn after the grid has finished with its state, because a commit changes the header cell
    // in the text the rows above were read from.
    draw_rename_window(app, doc, grid);
    // A summary for tests: how the table is read and what the frame drew.
    std::string set_widths;
    for (std::size_t c = 0; c < grid.width_set.size(); ++c) {
        if (!grid.width_set[c]) continue;
        if (!set_widths.empty()) set_widths += ',';
        set_widths += fmt::format("{}:{}", c, int(grid.widths[c] + 0.5f));
    }
    note("table/grid", (data_left + data_right) / 2, (data_top + data_bottom) / 2,
         fmt::format("delim {} quote {} start {} header {} rows {} cols {} top {} first {} frozen {} drawn-frozen {} "
                     "hscroll {} index {} loading {} selected {} hidden {} set-widths {}",
                     int(dialect.delim), int(dialect.quote), dialect.start, grid.has_header ? 1 : 0, splits.size(),
                     cols, doc.view_top(), first_data, grid.frozen, frozen_e, int(grid.hscroll), index ? 1 : 0,
                     loading ? 1 : 0, fmt::join(grid.selected, ","), fmt::join(grid.hidden, ","), set_widths));
    // These two match the two pushes at the start. A return added in between would leave the ImGui
    // ID stack unbalanced.
    ImGui::PopID();
    ImGui::PopID();
}

}  // namespace quorvel
