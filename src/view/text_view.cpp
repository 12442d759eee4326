#include "view/text_view.h"
#include "view/match_overlay.h"
#include "view/merge_labels.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "app/document/auto_pairs.h"
#include "app/document/multi_cursor.h"
#include "app/input/clipboard_refusal.h"
#include "app/input/input_events.h"
#include "textutil.h"
#include "view/a11y.h"
#include "view/text_layer.h"
#include "view/highlight/paint.h"
#include "view/indent_guides.h"
#include "view/folds.h"
#include "i18n.h"
#include "log/timestamp.h"
#include "utf8.h"

namespace quorvel {

namespace {

constexpr std::uint64_t kCopyLimit = 4'194'304;
constexpr auto kDoubleClickTime = std::chrono::milliseconds(400);

std::uint32_t im_colour(ImGuiCol role, float alpha_scale = 1.0f) {
    ImVec4 c = ImGui::GetStyleColorVec4(role);
    c.w *= alpha_scale;
    return ImGui::ColorConvertFloat4ToU32(c);
}

// Shaped runs of the frame by text and size, so that repeated clusters are shaped once; a new
// font set in the layer starts it over.
class ShapeCache {
public:
    const ShapedRun& get(TextLayer& layer, const std::string& text, float px, std::uint64_t frame) {
        if (frame != frame_ || layer.generation() != generation_) {
            runs_.clear();
            frame_ = frame;
            generation_ = layer.generation();
        }
        if (runs_.size() > 20000) runs_.clear();
        std::string key = text;
        key.append(reinterpret_cast<const char*>(&px), sizeof px);
        auto it = runs_.find(key);
        if (it == runs_.end()) it = runs_.emplace(std::move(key), layer.shape(text, px)).first;
        return it->second;
    }

private:
    std::unordered_map<std::string, ShapedRun> runs_;
    std::uint64_t frame_ = 0;
    std::uint64_t generation_ = ~0ULL;
};
ShapeCache& shape_cache() {
    static ShapeCache cache;
    return cache;
}

// A character the monospace font draws at one column without help.
bool plain_cell(const DisplayCell& c) {
    return c.kind == CellKind::Normal && c.width == 1 && c.code_point < 0x0250;
}

// The view frame's metrics under the names the rows use. A row's pitch is the font's line height;
// code gets a fifth more room between its rows, its text centred in that room (`text_dy` below
// the row's top), since dense code reads better spaced.
struct Metrics {
    float px = 16;
    float char_width = 8;
    float pitch = 16;
    float ascent = 12;
    float text_dy = 0;
};

Metrics metrics_of(TextLayer* layer, float points, bool code_look) {
    const ViewMetrics v = view_metrics(layer, points);
    Metrics m{v.px, v.char_width, v.line_height, v.ascent, 0};
    if (code_look) {
        m.pitch = code_row_pitch(v.line_height);
        m.text_dy = std::round((m.pitch - v.line_height) / 2);
    }
    return m;
}

// Draws a cluster that is not part of a plain run over the columns it takes (`span` points
// from `x`): scaled down when it is much wider than its columns, and, when the font gives it
// no advance (a glyph hung to the left of its pen, as music and combining symbols are), with
// its ink centred in its columns instead of spilling over the character before it.
void draw_cluster(TextLayer& layer, ImDrawList* list, const std::string& text, float x, float span, float y,
                  const Metrics& m, std::uint64_t frame, std::uint32_t colour) {
    const ShapedRun* run = &shape_cache().get(layer, text, m.px, frame);
    if (span > 0 && run->width > 1.15f * span) {
        const float scale = std::max(span / run->width, 0.6f);
        run = &shape_cache().get(layer, text, m.px * scale, frame);
    }
    float left = x;
    if (span > 0 && run->width <= 0.05f) {
        if (const auto ink = layer.ink_extent(*run)) left = x + (span - (ink->second - ink->first)) / 2 - ink->first;
    }
    layer.draw(list, left, y + (m.ascent - run->ascent), *run, colour);
}

std::uint64_t step_chars(const Document& doc, std::uint64_t at, bool right) {
    const PieceTree& t = doc.tree;
    if (right) {
        std::uint64_t p = t.next_char_offset(at);
        for (int i = 0; i < 32 && p < t.len() && is_zero_width_at(t, p); ++i) p = t.next_char_offset(p);
        return p;
    }
    std::uint64_t p = t.prev_char_offset(at);
    for (int i = 0; i < 32 && p > doc.text_start() && is_zero_width_at(t, p); ++i) p = t.prev_char_offset(p);
    return std::max(p, doc.text_start());
}

std::uint64_t word_boundary_near(const Document& doc, std::uint64_t offset, std::uint64_t limit, bool forward) {
    const PieceTree& t = doc.tree;
    const Encoding& e = t.encoding();
    if (forward) {
        const std::uint64_t end = std::min(limit, offset + 4096);
        auto bytes = t.read_vec(offset, end);
        if (!bytes) return offset;
        std::size_t i = 0;
        bool in_word = false;
        while (i < bytes->size()) {
            const DecodedChar d = e.decode_char(std::string_view(*bytes).substr(i));
            const bool w = is_word_char(d.code_point);
            if (in_word && !w) break;
            if (w) in_word = true;
            i += std::max<std::size_t>(d.len, 1);
        }
        return offset + i;
    }
    const std::uint64_t start = std::max(limit, offset > 4096 ? offset - 4096 : 0);
    std::uint64_t p = offset;
    bool in_word = false;
    while (p > start) {
        const std::uint64_t q = t.prev_char_offset(p);
        auto bytes = t.read_vec(q, p);
        if (!bytes || bytes->empty()) return offset;
        const bool w = is_word_char(e.decode_char(*bytes).code_point);
        if (in_word && !w) break;
        if (w) in_word = true;
        p = q;
    }
    return std::max(p, doc.text_start());
}

}  // namespace

void select_word_at(Document& doc, std::uint64_t offset, bool wrap, std::uint32_t cols) {
    const VisualLine line = visual_line_at(doc.tree, offset, wrap, cols);
    if (line.row.ending == kRowFailed) return;
    const std::uint64_t a = std::max(line.row.start, offset > 1024 ? offset - 1024 : 0);
    const std::uint64_t b = std::min(line.row.end, offset + 1024);
    auto bytes = doc.tree.read_vec(a, b);
    if (!bytes || bytes->empty()) return;
    const Encoding& e = doc.tree.encoding();
    struct Ch {
        std::uint64_t start, end;
        bool word;
    };
    std::vector<Ch> chars;
    for (std::size_t i = 0; i < bytes->size();) {
        const DecodedChar d = e.decode_char(std::string_view(*bytes).substr(i));
        const std::size_t len = std::max<std::size_t>(d.len, 1);
        chars.push_back({a + i, a + i + len, is_word_char(d.code_point)});
        i += len;
    }
    std::size_t k = chars.size() - 1;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i].start <= offset && offset < chars[i].end) {
            k = i;
            break;
        }
    }
    std::size_t first = k, last = k;
    if (chars[k].word) {
        while (first > 0 && chars[first - 1].word) --first;
        while (last + 1 < chars.size() && chars[last + 1].word) ++last;
    }
    doc.set_selection(chars[first].start, chars[last].end);
}

namespace {

// The vertical caret move by visual lines, keeping the goal column.
void move_caret_rows(Document& doc, std::int64_t n, bool extend, bool wrap, std::uint32_t cols) {
    const PieceTree& t = doc.tree;
    const VisualLine line = visual_line_at(t, doc.caret(), wrap, cols);
    if (line.row.ending == kRowFailed) return;
    std::uint32_t goal = 0;
    if (doc.goal_column) {
        goal = *doc.goal_column;
    } else {
        goal = display_column(t, line.start, line.end, doc.caret()).value_or(0);
    }
    const VisualLine target = step_rows(t, line, n, wrap, cols, doc.folds.folds);
    if (target.row.ending == kRowFailed) return;
    std::uint64_t offset = target.start;
    if (target.start == line.start && n != 0) {
        // Already on the first or last line: to its start or end.
        offset = n < 0 ? line.start : line.end;
    } else if (auto at = offset_at_column(t, target.start, target.end, goal)) {
        offset = std::min(*at, target.end);
    }
    doc.move_caret(offset, extend);
    doc.goal_column = goal;
}

void move_horizontal(Document& doc, bool right, bool by_word, bool extend, bool wrap, std::uint32_t cols) {
    const PieceTree& t = doc.tree;
    const VisualLine line = visual_line_at(t, doc.caret(), wrap, cols);
    if (line.row.ending == kRowFailed) return;
    std::uint64_t to = doc.caret();
    if (right) {
        if (doc.caret() < line.row.end) {
            to = by_word ? word_boundary_near(doc, doc.caret(), line.row.end, true) : step_chars(doc, doc.caret(), true);
        } else if (doc.caret() < t.len()) {
            to = line.row.next;  // over the line break
        }
    } else {
        if (doc.caret() == line.row.start && line.row.first_in_line && doc.caret() > 0) {
            const auto prev = row_start_at(t, doc.caret() - 1);
            if (prev) to = std::max(row_at(t, *prev).end, doc.text_start());
        } else {
            to = by_word ? word_boundary_near(doc, doc.caret(), line.row.start, false) : step_chars(doc, doc.caret(), false);
        }
    }
    doc.move_caret(to, extend);
    doc.goal_column.reset();
}

void smart_home(Document& doc, bool extend, bool wrap, std::uint32_t cols) {
    const VisualLine line = visual_line_at(doc.tree, doc.caret(), wrap, cols);
    if (line.row.ending == kRowFailed) return;
    std::uint64_t first = line.start;
    if (auto bytes = doc.tree.read_vec(line.start, std::min(line.end, line.start + 4096))) {
        const Encoding& e = doc.tree.encoding();
        std::size_t i = 0;
        while (i < bytes->size()) {
            const DecodedChar d = e.decode_char(std::string_view(*bytes).substr(i));
            if (d.code_point != U' ' && d.code_point != U'\t') break;
            i += std::max<std::size_t>(d.len, 1);
        }
        first = line.start + i;
    }
    first = std::max(first, doc.text_start());
    const std::uint64_t to = doc.caret() == first ? std::max(line.start, doc.text_start()) : first;
    doc.move_caret(to, extend);
    doc.goal_column.reset();
}

// Puts the text on the clipboard and answers whether it took it; a refusal goes to the caller to
// be told, and a cut that asked removes nothing then (its text would be nowhere else).
bool set_clipboard(const std::string& text, std::vector<ViewRequest>* requests) {
    std::optional<std::string> refused = put_on_clipboard(text);
    if (!refused) return true;
    if (requests) requests->push_back({ViewRequest::Kind::ClipboardRefused, false, 0, std::move(*refused)});
    return false;
}

// The visible row under y (the first above the text, the last below it).
std::size_t row_index_at(const std::vector<VisualLine>& rows, const TextViewLayout& layout, float pitch, float y) {
    const float r = std::floor((y - layout.text_top) / pitch);
    return std::min(rows.size() - 1, std::size_t(std::max(r, 0.0f)));
}

// The row slot each visible row is drawn in: its index, plus the filler rows above it.
std::vector<std::uint64_t> row_slots(const PieceTree& tree, const std::vector<VisualLine>& rows,
                                     const TextViewOptions& options) {
    std::vector<std::uint64_t> slots(rows.size());
    std::uint64_t fillers = options.top_fillers;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const VisualLine& row = rows[i];
        if (i > 0 && options.fillers_before && row.start == row.row.start && row.row.first_in_line)
            fillers += options.fillers_before(tree.line_of_offset(row.start).line);
        slots[i] = fillers + i;
    }
    return slots;
}

// A point's y as if no filler rows were drawn: on a row, the same place on that row's slot
// without fillers; on a filler, the top of the row below it.
float unfilled_y(const PieceTree& tree, const std::vector<VisualLine>& rows, const TextViewLayout& layout, float pitch,
                 const TextViewOptions& options, float y) {
    if (!options.fillers_before && options.top_fillers == 0) return y;
    const std::vector<std::uint64_t> slots = row_slots(tree, rows, options);
    const float rel = (y - layout.text_top) / std::max(pitch, 1.0f);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (rel < float(slots[i] + 1)) {
            const float within = std::max(0.0f, rel - float(slots[i]));
            return layout.text_top + (float(i) + within) * pitch;
        }
    }
    return y;
}

std::uint32_t cell_at(const TextViewLayout& layout, float char_width, float hscroll, float x) {
    return std::uint32_t(std::max(0.0f, std::round((x - layout.text_left + hscroll) / char_width)));
}

std::string clipboard_text() {
    const char* text = ImGui::GetClipboardText();
    return text ? std::string(text) : std::string();
}

// Alt+Shift with a movement key grows the block (starting one at the caret).
bool grow_block(Document& doc, Key key, bool ctrl, std::uint64_t rows_visible) {
    const PieceTree& t = doc.tree;
    Block b;
    if (doc.block) {
        b = *doc.block;
    } else {
        const VisualLine line = visual_line_at(t, doc.caret(), false, 0);
        if (line.row.ending == kRowFailed) return false;
        const std::uint32_t cell = display_column(t, line.start, line.end, doc.caret()).value_or(0);
        b = Block{line.start, cell, line.start, cell};
    }
    VisualLine caret_row = visual_line_at(t, b.caret, false, 0);
    if (caret_row.row.ending == kRowFailed) return false;
    const std::int64_t page = std::int64_t(std::max<std::uint64_t>(rows_visible > 1 ? rows_visible - 1 : 1, 1));
    const auto step = [&](std::int64_t n) {
        const VisualLine to = step_visual_lines(t, caret_row, n, false, 0);
        if (to.row.ending != kRowFailed) caret_row = to;
    };
    switch (key) {
    case Key::Down: step(1); break;
    case Key::Up: step(-1); break;
    case Key::PageDown: step(page); break;
    case Key::PageUp: step(-page); break;
    case Key::Left: b.caret_cell = b.caret_cell > 0 ? b.caret_cell - 1 : 0; break;
    case Key::Right: ++b.caret_cell; break;
    case Key::Home:
        if (ctrl) caret_row = visual_line_at(t, doc.text_start(), false, 0);
        else b.caret_cell = 0;
        break;
    case Key::End:
        if (ctrl) {
            caret_row = visual_line_at(t, t.len(), false, 0);
        } else if (const auto bytes = t.read_vec(caret_row.start, caret_row.end)) {
            b.caret_cell = t.encoding().display_width(*bytes, caret_row.start);
        }
        break;
    default: return false;
    }
    if (caret_row.row.ending == kRowFailed) return false;
    b.caret = caret_row.start;
    doc.move_caret(std::min(offset_at_column(t, caret_row.start, caret_row.end, b.caret_cell).value_or(caret_row.start), caret_row.end),
                   false);
    doc.scroll_to_caret = true;
    doc.block = b;
    return true;
}

// An event while a block is selected; answers whether the block took it.
bool block_event(Document& doc, const InputEvent& e, bool editable, std::vector<ViewRequest>* requests) {
    Block& b = *doc.block;
    const auto edit = [&](const ColumnEdit& c) {
        if (editable) apply_column_edit(doc, b, c);
    };
    switch (e.kind) {
    case InputKind::Copy:
        if (const auto text = block_selection_text(doc, b)) set_clipboard(*text, requests);
        return true;
    case InputKind::Cut:
        // A block that could not be read, or that the clipboard refused, stays.
        if (const auto text = block_selection_text(doc, b); text && set_clipboard(*text, requests)) edit(ColumnEdit::insert({}));
        return true;
    case InputKind::Paste: {
        const std::string text = clipboard_text();
        std::vector<std::string> lines;
        std::size_t from = 0;
        while (true) {
            std::size_t at = text.find_first_of("\r\n", from);
            lines.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos) break;
            if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
            from = at + 1;
        }
        const auto rows = block_rows(doc, b);
        if (lines.size() >= 2 && rows && lines.size() == rows->size()) {
            edit(ColumnEdit::insert_each(std::move(lines)));
        } else {
            std::string flat = text;
            for (char& c : flat) {
                if (c == '\r' || c == '\n') c = ' ';
            }
            edit(ColumnEdit::insert(flat));
        }
        return true;
    }
    case InputKind::Text: {
        bool printable = false;
        for (std::size_t k = 0; k < e.text.size();) {
            const char32_t c = utf8::next(e.text, k);
            printable = printable || !(c < 32 || (c >= 127 && c < 160));
        }
        if (printable) edit(ColumnEdit::insert(e.text));
        return true;
    }
    case InputKind::Key: {
        if (!e.pressed) return false;
        const bool ctrl = e.modifiers.command || e.modifiers.ctrl;
        switch (e.key) {
        case Key::Tab:
            if (e.modifiers.shift || ctrl) return false;
            edit(ColumnEdit::insert("\t"));
            return true;
        case Key::Backspace:
            if (ctrl) return false;
            edit(ColumnEdit::backspace());
            return true;
        case Key::Delete:
            if (ctrl) return false;
            edit(ColumnEdit::del());
            return true;
        case Key::Escape:
            doc.block.reset();
            return true;
        case Key::Down: case Key::Left: case Key::Right: case Key::Up: case Key::Enter:
        case Key::Home: case Key::End: case Key::PageUp: case Key::PageDown:
            doc.block.reset();  // the key then acts as without a block
            return false;
        default:
            return false;
        }
    }
    default:
        return false;
    }
}

// A number under the resting pointer that reads as a Unix time gets its date and time as a
// tooltip; not while a modifier key is held.
void show_epoch_hint(const Document& doc, const std::vector<VisualLine>& rows, const TextViewLayout& layout,
                     const Metrics& m, const FrameInput* input, const TextViewOptions& options) {
    if (!ImGui::IsWindowHovered() || rows.empty()) return;
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper) return;
    if (input && (input->modifiers.ctrl || input->modifiers.command || input->modifiers.shift || input->modifiers.alt)) return;
    const ImVec2 p = io.MousePos;
    if (p.x < layout.text_left || p.x >= layout.text_right || p.y < layout.text_top || p.y >= layout.text_bottom) return;
    const auto index = std::size_t((unfilled_y(doc.tree, rows, layout, m.pitch, options, p.y) - layout.text_top) / m.pitch);
    if (index >= rows.size()) return;
    const VisualLine& row = rows[index];
    const auto column = std::uint32_t(std::floor((p.x - layout.text_left + doc.view.hscroll) / m.char_width));
    const auto at = offset_at_column(doc.tree, row.start, row.end, column);
    if (!at || *at >= row.end) return;
    const std::uint64_t a = std::max(row.start, *at > 24 ? *at - 24 : 0), b = std::min(row.end, *at + 25);
    const auto bytes = doc.tree.read_vec(a, b);
    if (!bytes) return;
    const std::string text = doc.tree.encoding().decode_to_string(*bytes);
    // The decoded position of the character under the pointer.
    const std::size_t here = doc.tree.encoding().decode_to_string(std::string_view(*bytes).substr(0, *at - a)).size();
    const std::string_view run = number_run_at(text, here);
    if (run.empty()) return;
    if (const auto when = epoch_number_text(run)) ImGui::SetTooltip("%s", when->c_str());
}

// Whether the event would change the text of an editable tab: typing, a paste, a cut of a
// selection, Enter, Tab, Backspace or Delete.
bool is_edit_event(const InputEvent& e, bool has_selection) {
    switch (e.kind) {
    case InputKind::Text:
        return !e.text.empty() && static_cast<unsigned char>(e.text[0]) >= 32 && e.text[0] != 127;
    case InputKind::Paste: return true;
    case InputKind::Cut: return has_selection;
    case InputKind::Key:
        if (!e.pressed || e.modifiers.alt) return false;
        switch (e.key) {
        case Key::Enter:
        case Key::Backspace:
        case Key::Delete: return true;
        case Key::Tab: return !e.modifiers.ctrl && !e.modifiers.shift;
        default: return false;
        }
    default: return false;
    }
}

// A pressed key aimed at the view: caret moves, scrolling and the editing keys; false for a key
// the view leaves to others.
bool handle_key_press(Document& doc, const InputEvent& e, const TextViewLayout& layout, bool wrap, std::uint32_t cols,
                      std::vector<ViewRequest>* requests, bool editable) {
    const Modifiers m = e.modifiers;
    const bool shift = m.shift, ctrl = m.command || m.ctrl;
    const std::int64_t page = std::int64_t(std::max<std::uint64_t>(layout.rows_visible > 1 ? layout.rows_visible - 1 : 1, 1));
    switch (e.key) {
    case Key::Down:
    case Key::Up: {
        const std::int64_t n = e.key == Key::Down ? 1 : -1;
        if (ctrl && !shift && !m.alt) {
            doc.set_view_top(scroll_top_by(doc.tree, doc.view_top(), n, wrap, cols, &doc.folds.folds));
        } else {
            move_caret_rows(doc, n, shift, wrap, cols);
        }
        break;
    }
    case Key::Left:
    case Key::Right: {
        const bool right = e.key == Key::Right;
        if (!shift && !ctrl && doc.has_selection()) {
            doc.move_caret(right ? doc.selection_end() : doc.selection_start(), false);
            doc.goal_column.reset();
        } else {
            move_horizontal(doc, right, ctrl, shift, wrap, cols);
        }
        break;
    }
    case Key::PageDown:
    case Key::PageUp:
        if (m.alt && !shift && !ctrl) {
            // To the first visible line or the last whole one, without scrolling.
            const std::int64_t down = e.key == Key::PageDown ? page : 0;
            const std::uint64_t to = scroll_top_by(doc.tree, doc.view_top(), down, wrap, cols, &doc.folds.folds);
            doc.move_caret(to, false);
            doc.scroll_to_caret = false;
            doc.goal_column.reset();
            break;
        }
        move_caret_rows(doc, e.key == Key::PageDown ? page : -page, shift, wrap, cols);
        // The view follows by a page, so the caret keeps its place on the screen.
        doc.set_view_top(scroll_top_by(doc.tree, doc.view_top(), e.key == Key::PageDown ? page : -page, wrap, cols, &doc.folds.folds));
        break;
    case Key::Home:
        if (ctrl) {
            doc.move_caret(doc.text_start(), shift);
            doc.goal_column.reset();
        } else {
            smart_home(doc, shift, wrap, cols);
        }
        break;
    case Key::End:
        if (ctrl) {
            doc.move_caret(doc.text_length(), shift);
        } else {
            const VisualLine line = visual_line_at(doc.tree, doc.caret(), wrap, cols);
            if (line.row.ending != kRowFailed) doc.move_caret(line.end, shift);
        }
        doc.goal_column.reset();
        break;
    case Key::Escape:
        if (!doc.has_selection()) {
            if (requests) requests->push_back({ViewRequest::Kind::Escape, false, 0});
        } else {
            doc.set_selection(doc.caret(), doc.caret());
        }
        break;
    case Key::Tab:
        if (!shift && !ctrl && editable) doc.type_text("\t");
        break;
    case Key::Backspace:
        if (!editable) break;
        if (!ctrl && !shift && !m.alt && backspace_pair(doc, doc.language())) break;
        if (ctrl && !doc.has_selection()) {
            doc.set_selection(word_boundary_near(doc, doc.caret(), 0, false), doc.caret());
            doc.delete_selection();
        } else {
            doc.backspace();
        }
        break;
    case Key::Delete:
        if (!editable) break;
        if (ctrl && !doc.has_selection()) {
            doc.set_selection(word_boundary_near(doc, doc.caret(), doc.text_length(), true), doc.caret());
            doc.delete_selection();
        } else {
            doc.delete_forward();
        }
        break;
    case Key::Enter:
        if (!editable) break;
        // One indentation step of the document, as the indent guides measured it (four
        // spaces until they have).
        if (!ctrl && !shift && !m.alt) {
            const std::uint32_t step = doc.code_view.indent_step ? doc.code_view.indent_step->columns : 4;
            if (enter_after_opener(doc, doc.language(), std::string(std::clamp<std::uint32_t>(step, 1, 16), ' '))) break;
        }
        doc.insert_newline();
        break;
    default:
        return false;
    }
    return true;
}

// Keyboard events of the frame aimed at the view.
void handle_keys(Document& doc, FrameInput& input, const TextViewLayout& layout, bool wrap, std::uint32_t cols,
                 std::vector<ViewRequest>* requests, bool leaves_escape) {
    const bool editable = doc.editable();
    std::vector<std::size_t> used;
    bool refused = false;
    for (std::size_t i = 0; i < input.events.size(); ++i) {
        const InputEvent& e = input.events[i];
        if (leaves_escape && e.kind == InputKind::Key && e.pressed && e.key == Key::Escape) continue;
        if (!editable && doc.follow && is_edit_event(e, doc.has_selection())) refused = true;
        bool take = true;
        if (e.kind == InputKind::Key && e.pressed && e.modifiers.alt && e.modifiers.shift && !wrap &&
            grow_block(doc, e.key, e.modifiers.command || e.modifiers.ctrl, layout.rows_visible)) {
            used.push_back(i);
            continue;
        }
        if (doc.block && block_event(doc, e, editable, requests)) {
            used.push_back(i);
            continue;
        }
        if (!doc.selections.empty() && (editable || e.kind == InputKind::Copy || e.kind == InputKind::Key)) {
            const CursorInput done = type_at_cursors(doc, e, wrap, cols, e.kind == InputKind::Paste ? clipboard_text() : std::string());
            if (done.copied && set_clipboard(*done.copied, requests) && done.cut)
                edit_selections(doc, ColumnEdit::insert({}));
            if (done.handled) {
                used.push_back(i);
                continue;
            }
        }
        switch (e.kind) {
        case InputKind::Copy:
        case InputKind::Cut: {
            if (!doc.has_selection()) break;
            const bool cut = e.kind == InputKind::Cut;
            if (doc.selection_end() - doc.selection_start() > kCopyLimit) {
                if (requests) requests->push_back({ViewRequest::Kind::TooLong, cut, doc.selection_end() - doc.selection_start()});
                break;
            }
            if (auto text = doc.selection_text(kCopyLimit)) {
                if (set_clipboard(*text, requests) && cut && editable) doc.delete_selection();
            }
            break;
        }
        case InputKind::Paste:
            if (editable) {
                if (const char* text = ImGui::GetClipboardText()) doc.insert_text(text);
            }
            break;
        case InputKind::Composition:
            // The composed text is shown at the caret until the input method commits it.
            if (editable && !e.text.empty()) {
                doc.view.preedit = Preedit{e.text, e.cursor_start, e.cursor_length, doc.caret()};
            } else {
                doc.view.preedit.reset();
            }
            break;
        case InputKind::Focus:
            take = false;
            if (!e.pressed) doc.view.preedit.reset();
            break;
        case InputKind::Text: {
            doc.view.preedit.reset();  // a commit ends the composition
            bool printable = false;
            for (std::size_t k = 0; k < e.text.size();) {
                const char32_t c = utf8::next(e.text, k);
                printable = printable || !(c < 32 || (c >= 127 && c < 160));
            }
            if (printable && editable && !type_with_auto_pairs(doc, e.text, doc.language())) doc.type_text(e.text);
            break;
        }
        case InputKind::Key:
            take = e.pressed && handle_key_press(doc, e, layout, wrap, cols, requests, editable);
            break;
        default:
            take = false;
            break;
        }
        if (take) used.push_back(i);
    }
    // A composition belongs where it began.
    if (doc.view.preedit && doc.view.preedit->caret != doc.caret()) doc.view.preedit.reset();
    if (refused && requests) requests->push_back({ViewRequest::Kind::EditRefused, false, 0});
    if (used.empty()) return;
    std::size_t index = 0, next = 0;
    input.remove_if([&](const InputEvent&) {
        const bool drop = next < used.size() && used[next] == index;
        if (drop) ++next;
        ++index;
        return drop;
    });
}

}  // namespace

namespace {

// What every step of a frame of the view works with: the painter, the font's metrics, the
// layout of the rectangle and the wrap.
struct ViewStep {
    ImDrawList* list = nullptr;
    TextLayer* layer = nullptr;
    Metrics m;
    bool wrap = false;
    LineTotal lines;
    TextViewLayout layout;
    std::uint32_t cols = 0;
    std::chrono::steady_clock::time_point now;
    bool active_pane = true;  // this view answers the document's scroll requests
};

// A press of the pointer on the view in this frame.
bool pressed_on(const TextViewFrame& frame) {
    if (!frame.input || !frame.pointer_over()) return false;
    for (const InputEvent& e : frame.input->events)
        if (e.kind == InputKind::PointerButton && e.pressed && frame.contains(e.x, e.y)) return true;
    return false;
}

// What the document is doing instead of showing its text (opening, saving, failed), in the
// middle of the text area. Rows that cannot be read yet show the view frame's loading note in
// the corner instead: that is a wait of a frame or two, this is the document's state.
void placeholder(const ViewStep& step, const std::string& text, float size_points) {
    TextLayer* layer = step.layer;
    const TextViewLayout& layout = step.layout;
    ImDrawList* list = step.list;
    const float center_x = (layout.text_left + layout.text_right) / 2;
    const float center_y = (layout.text_top + layout.text_bottom) / 2;
    if (!layer) return;
    const float px = text_pixels(size_points);
    const float width = std::max(layout.text_right - layout.text_left - 16, px);
    const std::vector<std::string> lines =
        placeholder_lines(text, width, [&](std::string_view part) { return layer->shape(part, px).width; });
    std::vector<ShapedRun> runs;
    float height = 0;
    for (const std::string& line : lines) {
        runs.push_back(layer->shape(line, px));
        height += runs.back().ascent + runs.back().descent;
    }
    float y = center_y - height / 2;
    for (const ShapedRun& run : runs) {
        layer->draw(list, center_x - run.width / 2, y, run, im_colour(ImGuiCol_Text));
        y += run.ascent + run.descent;
    }
}

// The pointer step: the wheel (scrolling, Ctrl+wheel zooms), clicks (caret, word, line, Alt
// block and extra cursors) and drags, which scroll while held beyond the text.
void pointer_step(const ViewStep& step, const TextViewFrame& frame, Document& doc, TextViewOptions& options,
                  std::optional<ViewZoom>& zoom) {
    const Metrics& m = step.m;
    const bool wrap = step.wrap;
    PieceTree& tree = doc.tree;
    const TextViewLayout& layout = step.layout;
    TextViewState& vs = doc.view;
    const std::uint32_t cols = step.cols;
    const auto now = step.now;
    if (!frame.input) return;
    {
        auto rows_now = visible_rows(tree, doc.view_top(), layout.rows_visible + 1, wrap, cols, &doc.folds.folds);
        for (const InputEvent& e : frame.input->events) {
            // Two panes can share one window: the wheel scrolls the one under the pointer.
            if (e.kind == InputKind::Wheel && frame.pointer_over()) {
                if (e.modifiers.command) {
                    // Several notches in one frame scale the size each asked for before them.
                    const float before = zoom ? zoom->font_size : options.font_size;
                    zoom = ViewZoom{zoomed_font_points(before, std::pow(kZoomStep, e.y))};
                    continue;
                }
                const std::int64_t n = wheel_rows(vs.wheel_rows, e.y);
                if (n != 0) doc.set_view_top(scroll_top_by(tree, doc.view_top(), n, wrap, cols, &doc.folds.folds));
                if (e.x != 0 && (!wrap || cols >= layout.cols_visible)) vs.hscroll = wheel_hscroll(vs.hscroll, e.x, m.char_width);
                rows_now = visible_rows(tree, doc.view_top(), layout.rows_visible + 1, wrap, cols, &doc.folds.folds);
            } else if (e.kind == InputKind::PointerButton && e.button == 0) {
                const bool in_text = e.x >= layout.text_left - 6 && e.x < layout.text_right && e.y >= layout.text_top &&
                                     e.y < layout.text_bottom;
                if (e.pressed && in_text && rows_now && e.modifiers.alt && !wrap && ImGui::IsWindowHovered() &&
                    !rows_now->empty()) {
                    // Alt starts a block at the cell under the pointer; a click without a drag
                    // turns into an extra cursor on release.
                    const VisualLine& row = (*rows_now)[row_index_at(*rows_now, layout, m.pitch, unfilled_y(tree, *rows_now, layout, m.pitch, options, e.y))];
                    const std::uint32_t cell = cell_at(layout, m.char_width, vs.hscroll, e.x);
                    vs.pending_cursor = SelectionPair{doc.anchor(), doc.caret()};
                    doc.block = Block{row.start, cell, row.start, cell};
                    vs.block_drag = true;
                    const std::uint64_t at = offset_at_column(tree, row.start, row.end, cell).value_or(row.start);
                    vs.pending_cursor_at = std::min(at, row.end);
                    doc.move_caret(vs.pending_cursor_at, false);
                    doc.scroll_to_caret = false;
                    continue;
                }
                if (!e.pressed && vs.block_drag) {
                    vs.block_drag = false;
                    if (doc.block && doc.block->anchor == doc.block->caret && doc.block->anchor_cell == doc.block->caret_cell &&
                        vs.pending_cursor) {
                        doc.block.reset();
                        doc.set_selection(vs.pending_cursor->anchor, vs.pending_cursor->caret);
                        add_selection(doc, vs.pending_cursor_at, vs.pending_cursor_at);
                    }
                    vs.pending_cursor.reset();
                    continue;
                }
                if (!e.pressed) vs.pending_cursor.reset();
                // A press over a window in front of the text (a dialog, a menu) is that window's.
                if (e.pressed && in_text && rows_now && ImGui::IsWindowHovered()) {
                    auto at = offset_at_point(tree, *rows_now, layout, m.char_width, m.pitch, vs.hscroll, e.x,
                                              unfilled_y(tree, *rows_now, layout, m.pitch, options, e.y));
                    if (!at) continue;
                    doc.block.reset();
                    const bool again = now - vs.last_click < kDoubleClickTime && vs.last_click_offset == *at;
                    vs.click_count = again ? vs.click_count % 3 + 1 : 1;
                    vs.last_click = now;
                    vs.last_click_offset = *at;
                    doc.selections.clear();
                    if (vs.click_count == 2) {
                        select_word_at(doc, *at, wrap, cols);
                    } else if (vs.click_count == 3) {
                        doc.select_line(*at);
                    } else {
                        doc.move_caret(*at, e.modifiers.shift);
                        vs.text_drag = true;
                    }
                    doc.goal_column.reset();
                    doc.scroll_to_caret = false;
                } else if (!e.pressed) {
                    vs.text_drag = false;
                }
            } else if (e.kind == InputKind::PointerMoved && vs.block_drag && doc.block && rows_now) {
                if (e.y < layout.text_top) {
                    doc.set_view_top(scroll_top_by(tree, doc.view_top(), -1, wrap, cols, &doc.folds.folds));
                    if (frame.repaint_after) frame.repaint_after(30);
                } else if (e.y >= layout.text_bottom) {
                    doc.set_view_top(scroll_top_by(tree, doc.view_top(), 1, wrap, cols, &doc.folds.folds));
                    if (frame.repaint_after) frame.repaint_after(30);
                }
                rows_now = visible_rows(tree, doc.view_top(), layout.rows_visible + 1, wrap, cols, &doc.folds.folds);
                if (!rows_now || rows_now->empty()) continue;
                const float y = std::clamp(e.y, layout.text_top, layout.text_bottom - 1);
                const VisualLine& row = (*rows_now)[row_index_at(*rows_now, layout, m.pitch, unfilled_y(tree, *rows_now, layout, m.pitch, options, y))];
                const std::uint32_t cell = cell_at(layout, m.char_width, vs.hscroll, e.x);
                doc.block->caret = row.start;
                doc.block->caret_cell = cell;
                doc.move_caret(std::min(offset_at_column(tree, row.start, row.end, cell).value_or(row.start), row.end), false);
                doc.scroll_to_caret = false;
            } else if (e.kind == InputKind::PointerMoved && vs.text_drag && rows_now) {
                float y = e.y;
                if (y < layout.text_top) {
                    doc.set_view_top(scroll_top_by(tree, doc.view_top(), -1, wrap, cols, &doc.folds.folds));
                    if (frame.repaint_after) frame.repaint_after(30);
                } else if (y >= layout.text_bottom) {
                    doc.set_view_top(scroll_top_by(tree, doc.view_top(), 1, wrap, cols, &doc.folds.folds));
                    if (frame.repaint_after) frame.repaint_after(30);
                }
                rows_now = visible_rows(tree, doc.view_top(), layout.rows_visible + 1, wrap, cols, &doc.folds.folds);
                if (!rows_now) continue;
                y = std::clamp(y, layout.text_top, layout.text_bottom - 1);
                if (auto at = offset_at_point(tree, *rows_now, layout, m.char_width, m.pitch, vs.hscroll, e.x,
                                              unfilled_y(tree, *rows_now, layout, m.pitch, options, y))) {
                    doc.move_caret(*at, true);
                    doc.scroll_to_caret = false;
                }
            }
        }
        // A drag held above or below the text keeps scrolling without the pointer moving.
        bool moved = false;
        for (const InputEvent& e : frame.input->events) moved = moved || e.kind == InputKind::PointerMoved;
        const ImVec2 pointer = ImGui::GetIO().MousePos;
        if (vs.text_drag && !moved && ImGui::IsMouseDown(ImGuiMouseButton_Left) &&
            (pointer.y < layout.text_top || pointer.y >= layout.text_bottom)) {
            doc.set_view_top(scroll_top_by(tree, doc.view_top(), pointer.y < layout.text_top ? -1 : 1, wrap, cols, &doc.folds.folds));
            if (frame.repaint_after) frame.repaint_after(30);
            if (auto now_rows = visible_rows(tree, doc.view_top(), layout.rows_visible + 1, wrap, cols, &doc.folds.folds)) {
                const float y = std::clamp(pointer.y, layout.text_top, layout.text_bottom - 1);
                if (auto at = offset_at_point(tree, *now_rows, layout, m.char_width, m.pitch, vs.hscroll, pointer.x,
                                              unfilled_y(tree, *now_rows, layout, m.pitch, options, y))) {
                    doc.move_caret(*at, true);
                    doc.scroll_to_caret = false;
                }
            }
        }
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) vs.text_drag = false;
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) && vs.block_drag) {
            vs.block_drag = false;
            vs.pending_cursor.reset();
        }
    }
}

// The key step: caret moves, edits, the block and the input method's composition; without the
// keyboard there is no composition to show.
void key_step(const ViewStep& step, const TextViewFrame& frame, Document& doc, TextViewOptions& options) {
    if (frame.takes_keys())
        handle_keys(doc, *frame.input, step.layout, step.wrap, step.cols, options.requests, options.leaves_escape);
    if (!frame.has_keyboard) doc.view.preedit.reset();
}

// Brings the caret into view when an operation asked for it.
void scroll_step(const ViewStep& step, Document& doc) {
    if (!step.active_pane) return;
    const Metrics& m = step.m;
    const bool wrap = step.wrap;
    PieceTree& tree = doc.tree;
    const TextViewLayout& layout = step.layout;
    TextViewState& vs = doc.view;
    const std::uint32_t cols = step.cols;
    if (doc.scroll_to_caret || doc.center_caret) {
        const auto top = top_for_caret(tree, doc.view_top(), doc.caret(), layout.rows_visible, doc.center_caret, wrap,
                                       cols, &doc.folds.folds);
        if (top) doc.set_view_top(*top);
        // A large or growing file's bytes come through a block cache: the lines around the caret
        // may not be readable yet (their blocks were just asked for), and no top is found. Unless
        // the caret is on screen already, the request then waits for the frame their arrival
        // brings instead of being lost, so that a followed tab still shows its end.
        bool unread = false;
        if (!top) {
            const auto shown = visible_rows(tree, doc.view_top(), layout.rows_visible, wrap, cols, &doc.folds.folds);
            unread = !shown || shown->empty() || doc.caret() < shown->front().start || doc.caret() > shown->back().end;
        }
        if (layout.hbar) {
            const VisualLine line = visual_line_at(tree, doc.caret(), wrap, cols);
            if (line.row.ending != kRowFailed) {
                const float x = m.char_width * float(display_column(tree, line.start, line.end, doc.caret()).value_or(0));
                vs.hscroll = hscroll_for_caret(vs.hscroll, x, layout.text_right - layout.text_left, m.char_width);
            }
        }
        if (!unread) {
            doc.scroll_to_caret = false;
            doc.center_caret = false;
        }
    }
}

// While the view shows a placeholder instead of its rows (opening, saving, rows still read),
// screen readers keep its text area, empty, so that they keep their place in the window.
void add_empty_text_area(const ViewStep& step, const TextViewFrame& frame, const Document& doc,
                         const TextViewOptions& options) {
    if (!options.a11y) return;
    const TextViewLayout& layout = step.layout;
    // A file being saved still has its text; one being opened or that failed has none to read.
    const bool has_text = doc.ready() || doc.load_state.phase == LoadPhase::Finalizing;
    const std::string description = has_text ? a11y_caret_description(doc.tree, doc.caret()) : std::string();
    add_text_area_nodes(*options.a11y,
                        A11yTextArea{doc.tab_name(), description, !doc.editable(), frame.has_keyboard, layout.text_left,
                                     layout.text_top, layout.text_right, layout.text_bottom, doc.version()},
                        {}, std::nullopt);
}

// What the ids of the view's two bars are made of: each document and pane keeps its own drags.
std::string bars_salt(const Document& doc, const TextViewOptions& options) {
    return fmt::format("text/{}/{}", doc.id(), options.pane);
}

// The vertical bar right of the text: where the view is in the whole text, the marks, and a
// press or drag on it moves the top to the visual line at the offset the pointer points to.
// `rows`: the rows read from the top as the frame found it, which the thumb's height measures.
DocumentBar document_bar(const ViewStep& step, const TextViewFrame& frame, Document& doc, const TextViewOptions& options,
                         const std::vector<VisualLine>* rows) {
    const TextViewLayout& layout = step.layout;
    DocumentBar bar;
    bar.rect = BarRect{layout.text_right, frame.top, frame.right, layout.text_bottom};
    bar.salt = bars_salt(doc, options);
    bar.visible_end = doc.view_top();
    if (rows && !rows->empty()) {
        const VisualLine& last = (*rows)[std::min<std::size_t>(rows->size(), std::max<std::uint64_t>(layout.rows_visible, 1)) - 1];
        bar.visible_end = std::max(last.end, last.row.next);
    }
    const PieceTree& tree = doc.tree;
    const bool wrap = step.wrap;
    const std::uint32_t cols = step.cols;
    const std::vector<Fold>* folds = &doc.folds.folds;
    const std::uint64_t rows_visible = std::max<std::uint64_t>(layout.rows_visible, 1);
    bar.top_at = [&tree, wrap, cols, folds, rows_visible](std::uint64_t target) -> std::optional<std::uint64_t> {
        const VisualLine line = visual_line_at(tree, target, wrap, cols);
        if (line.row.ending == kRowFailed || line.row.ending == kRowReadFailed) return std::nullopt;
        // The thumb at the bottom shows the last screenful, as Ctrl+End does, not the empty row
        // after the last line break alone at the top.
        const VisualLine last = visual_line_at(tree, tree.len(), wrap, cols);
        if (last.row.ending == kRowFailed || last.row.ending == kRowReadFailed) return line.start;
        const std::uint64_t end_top = scroll_top_by(tree, last.start, -std::int64_t(rows_visible - 1), wrap, cols, folds);
        return std::min(line.start, end_top);
    };
    bar.enabled = frame.input != nullptr;
    bar.marks = options.overlay ? &options.overlay->bar_marks : nullptr;
    bar.matches = options.bar_matches;
    bar.filter = options.bar_filter;
    bar.differences = options.bar_differences;
    return bar;
}

// The bar painted, and what it showed handed to the caller.
void paint_bar(const DocumentBar& bar, Document& doc, TextViewOptions& options, DocumentBarDrawn& drawn) {
    paint_document_bar(doc, bar, drawn);
    if (options.bar) *options.bar = VerticalBarShown{bar.rect, std::move(drawn.tip)};
}

// One paint step's rows on screen: what every row shares, worked out once per frame, and the
// layers of a row painted in order (gutter, backgrounds, text, marks, carets).
class RowsPainter {
public:
    RowsPainter(const ViewStep& step, const TextViewFrame& frame, Document& doc, TextViewOptions& options,
                const std::vector<VisualLine>& rows)
        : step_(step),
          frame_(frame),
          doc_(doc),
          options_(options),
          rows_(rows),
          tree_(doc.tree),
          vs_(doc.view),
          m_(step.m),
          layout_(step.layout),
          list_(step.list),
          layer_(step.layer),
          first_column_(std::uint32_t(std::max(0.0f, std::floor(doc.view.hscroll / step.m.char_width)))),
          columns_(std::uint32_t(step.layout.cols_visible + 2)),
          caret_index_(caret_row(rows, doc.caret(), doc.tree.len())),
          sel_a_(doc.selection_start()),
          sel_b_(doc.selection_end()),
          text_colour_(options.code && options.code->text ? *options.code->text : im_colour(ImGuiCol_Text)),
          weak_(im_colour(ImGuiCol_TextDisabled)),
          selection_(im_colour(ImGuiCol_TextSelectedBg)),
          caret_colour_(im_colour(ImGuiCol_NavHighlight)),
          code_rows_(options.code, doc, rows, 4 * std::uint64_t(first_column_ + columns_) + 4096, first_column_, columns_),
          guides_(options.code, doc, step.layout, first_column_, columns_),
          // Where a row's text may paint: from the gutter's edge (the caret at column 0 keeps
          // its width) to the frame's right.
          text_clip_min_(std::max(step.layout.text_left - 2, frame.left + step.layout.gutter), frame.top),
          text_clip_max_(frame.right, step.layout.text_bottom),
          overlay_(overlay_of_rows()),
          slots_(row_slots(doc.tree, rows, options)),
          filler_colour_(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x > 0.5f ? IM_COL32(0, 0, 0, 14)
                                                                              : IM_COL32(255, 255, 255, 10)) {
        const LineNumber number = tree_.line_of_offset(rows.front().start);
        number_exact_ = number.exact;
        // The number of the next line start drawn (1-based): the top row's own line when the row
        // starts it, else the line after the one the top row continues.
        const VisualLine& top_row = rows.front();
        const bool top_starts_line = top_row.start == top_row.row.start && top_row.row.first_in_line;
        next_number_ = number.line + (top_starts_line ? 1 : 2);
        if (caret_index_) caret_line_number_ = tree_.line_of_offset(doc.caret()).line + 1;
    }

    // Paints every row that fits, then the indent guides over them; the folds not clicked stay.
    void paint() {
        list_->PushClipRect(ImVec2(frame_.left, frame_.top), ImVec2(frame_.right, layout_.text_bottom), true);
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (!paint_row(i)) break;
        list_->PushClipRect(text_clip_min_, text_clip_max_, true);
        guides_.draw(list_, vs_.hscroll, m_.char_width, m_.pitch, ImGui::GetIO().DisplayFramebufferScale.x);
        list_->PopClipRect();
        retain_unclicked_folds(doc_.folds.folds, folds_clicked_);
        if (options_.ruler) {
            const float x = layout_.text_left + m_.char_width * float(*options_.ruler) - vs_.hscroll;
            if (x >= layout_.text_left && x < layout_.text_right)
                list_->AddLine(ImVec2(x, layout_.text_top), ImVec2(x, layout_.text_bottom), im_colour(ImGuiCol_Text, 0.45f));
        }
        list_->PopClipRect();
    }

    std::optional<std::size_t> caret_index() const { return caret_index_; }
    const std::vector<A11yLine>& a11y_lines() const { return a11y_lines_; }

private:
    std::vector<OverlaySpan> overlay_of_rows() const {
        const std::uint64_t from = rows_.front().start, to = rows_.back().end;
        std::vector<OverlaySpan> overlay = options_.overlay ? overlay_spans(*options_.overlay, tree_, from, to) : std::vector<OverlaySpan>{};
        if (options_.merge_matchers && options_.merge_sources && !options_.merge_sources->empty()) {
            // The file labels lie under every other overlay.
            std::vector<OverlaySpan> labels =
                merge_label_spans(tree_, *options_.merge_sources, *options_.merge_matchers, from, to, options_.merge_labels);
            overlay.insert(overlay.begin(), labels.begin(), labels.end());
        }
        if (options_.extra_spans) {
            const std::vector<OverlaySpan> extra = options_.extra_spans(from, to);
            overlay.insert(overlay.end(), extra.begin(), extra.end());
        }
        return overlay;
    }

    float column_x(std::uint32_t column) const { return layout_.text_left - vs_.hscroll + float(column) * m_.char_width; }
    float offset_x(const VisualLine& row, std::uint64_t offset) const {
        return column_x(display_column(tree_, row.start, row.end, offset).value_or(0));
    }

    // One row; false when no further row fits.
    bool paint_row(std::size_t i) {
        const VisualLine& row = rows_[i];
        const float y = layout_.text_top + float(slots_[i]) * m_.pitch;
        // The filler rows above this one: a shaded band where the other side has lines.
        const std::uint64_t filler_slots = slots_[i] - (i > 0 ? slots_[i - 1] + 1 : 0);
        if (filler_slots > 0)
            list_->AddRectFilled(ImVec2(layout_.text_left, std::max(layout_.text_top, y - float(filler_slots) * m_.pitch)),
                                 ImVec2(layout_.text_right, std::min(y, layout_.text_bottom)), filler_colour_);
        // After a fold the numbers jump by its hidden lines.
        if (i > 0 && rows_[i - 1].row.next < row.start) next_number_ = tree_.line_of_offset(row.start).line + 1;
        if (y >= layout_.text_bottom) return false;
        // Without a horizontal bar under the text, the part of a row that would not fit shows
        // as a strip of cut glyphs against the status bar; wrapped text draws whole rows only.
        if (!layout_.hbar && i > 0 && y + m_.pitch > layout_.text_bottom) return false;
        std::string gutter_text = gutter(row, y);
        const float text_y = y + m_.text_dy;

        // Columns are counted from the start of the visual line; only the visible ones are read.
        const auto laid = layout_visible_cells(tree_, row.start, row.end, first_column_, columns_);
        if (!laid) {
            paint_loading_note(step_.list, frame_, step_.layout.text_right, step_.layout.text_top);
            return true;
        }
        const RowCells& cells = *laid;
        if (options_.a11y)
            a11y_lines_.push_back(
                a11y_line(row, cells, first_column_, m_.char_width, layout_.text_left, y, layout_.text_right, m_.pitch));
        // The row's text, selections and caret stay right of the gutter when the view is
        // scrolled sideways; the fold marker in the gutter is drawn under the frame's clip.
        list_->PushClipRect(text_clip_min_, text_clip_max_, true);
        guides_.add_row(i, row, cells, tree_.len());
        if (layout_.hbar) note_width(row, cells);
        backgrounds(i, row, y);
        VisibleRun visible{row.start, row.end, std::move(gutter_text), {}, y};
        text(i, cells, text_y, visible);
        marks(row, cells, y);
        carets(i, row, y);
        list_->PopClipRect();
        if (options_.runs) options_.runs->push_back(std::move(visible));
        return true;
    }

    // The row's line number (or the continuation mark) and its bookmark; answers the gutter text.
    std::string gutter(const VisualLine& row, float y) {
        std::string text;
        if (row.start == row.row.start) {
            if (row.row.first_in_line) {
                text = line_number_text(next_number_, number_exact_);
                ++next_number_;
            } else {
                text = "\xE2\x86\xAA";  // ↪
            }
        }
        if (options_.line_numbers && !text.empty() && layer_) {
            const ShapedRun& run = shape_cache().get(*layer_, text, m_.px, frame_.frame_number);
            const bool on_caret_line = text == line_number_text(caret_line_number_, number_exact_);
            layer_->draw(list_, frame_.left + layout_.gutter - 8 - run.width, y + m_.text_dy, run,
                         on_caret_line ? text_colour_ : weak_);
        }
        const std::optional<Document::JumpMark>& jump = doc_.jump_mark;
        if (jump && jump->version == doc_.version() && jump->row_start == row.start && row.start == row.row.start) {
            const float half = std::max(0.32f * m_.pitch, 3.0f);
            const ImVec2 c(frame_.left + 5.5f, y + m_.pitch / 2);
            list_->AddQuadFilled(ImVec2(c.x, c.y - half), ImVec2(c.x + half, c.y), ImVec2(c.x, c.y + half),
                                 ImVec2(c.x - half, c.y), options_.jump_mark_colour);
        }
        if (std::binary_search(doc_.bookmarks.begin(), doc_.bookmarks.end(), row.start) && row.start == row.row.start)
            list_->AddRectFilled(ImVec2(frame_.left + 3, y + 0.2f * m_.pitch), ImVec2(frame_.left + 8, y + 0.8f * m_.pitch),
                                 im_colour(ImGuiCol_CheckMark), 2);
        return text;
    }

    // The widest row seen, for the horizontal bar.
    void note_width(const VisualLine& row, const RowCells& cells) {
        std::uint32_t width = cells.end_column;
        if (!cells.whole_row) {
            auto it = vs_.row_widths.find(row.start);
            if (it == vs_.row_widths.end()) {
                // Measured once per row and document version: the whole row is read here.
                if (const MaybeView whole = tree_.read_range(row.start, row.end))
                    it = vs_.row_widths.emplace(row.start, tree_.encoding().display_width(whole->as_chars(), row.start)).first;
            }
            if (it != vs_.row_widths.end()) width = it->second;
        }
        vs_.widest_row = std::max(vs_.widest_row, width);
    }

    // The caret line's background, the overlays, the selections and a block selection.
    void backgrounds(std::size_t i, const VisualLine& row, float y) {
        if (caret_index_ && *caret_index_ == i && !doc_.has_selection() && frame_.has_keyboard)
            list_->AddRectFilled(ImVec2(layout_.text_left, y), ImVec2(layout_.text_right, y + m_.pitch),
                                 ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x > 0.5f ? IM_COL32(0, 0, 0, 10) : IM_COL32(255, 255, 255, 8));
        paint_overlay_row(list_, overlay_, tree_, row.start, row.end, layout_.text_left - vs_.hscroll, m_.char_width, y, m_.pitch);
        // The selection, and the extra selections; one reaching past the row covers half a cell more.
        auto span = [&](std::uint64_t a0, std::uint64_t b0) {
            if (a0 == b0 || a0 > row.end || b0 <= row.start) return;
            const std::uint64_t a = std::max(a0, row.start), b = std::min(b0, row.end);
            float xb = offset_x(row, b);
            if (b0 > row.end) xb += m_.char_width / 2;
            list_->AddRectFilled(ImVec2(offset_x(row, a), y), ImVec2(xb, y + m_.pitch), selection_);
        };
        span(sel_a_, sel_b_);
        for (const SelectionPair& p : doc_.selections) span(std::min(p.anchor, p.caret), std::max(p.anchor, p.caret));
        // A block between its two columns (a bar when it has no width).
        if (doc_.block) {
            const std::uint64_t lo = std::min(doc_.block->anchor, doc_.block->caret), hi = std::max(doc_.block->anchor, doc_.block->caret);
            if (row.start >= lo && row.start <= hi) {
                const std::uint32_t c0 = std::min(doc_.block->anchor_cell, doc_.block->caret_cell);
                const std::uint32_t c1 = std::max(doc_.block->anchor_cell, doc_.block->caret_cell);
                if (c0 == c1) {
                    const float x = column_x(c0);
                    list_->AddRectFilled(ImVec2(x - 0.5f, y), ImVec2(x + 1.5f, y + m_.pitch), caret_colour_);
                } else {
                    list_->AddRectFilled(ImVec2(column_x(c0), y), ImVec2(column_x(c1), y + m_.pitch), selection_);
                }
            }
        }
    }

    // The text: runs of plain characters shaped together, every other cluster at its column.
    void text(std::size_t i, const RowCells& cells, float y, VisibleRun& visible) {
        std::string run_text;
        std::uint32_t run_column = 0;
        std::uint32_t run_colour = text_colour_;
        auto flush = [&] {
            if (run_text.empty() || !layer_) {
                run_text.clear();
                return;
            }
            const ShapedRun& run = shape_cache().get(*layer_, run_text, m_.px, frame_.frame_number);
            layer_->draw(list_, column_x(run_column), y, run, run_colour);
            run_text.clear();
        };
        const std::vector<bool> starts = cluster_starts(cells.cells);
        for (std::size_t c = 0; c < cells.cells.size(); ++c) {
            const DisplayCell& cell = cells.cells[c];
            std::string shown = cell_display_text(cell, options_.show_whitespace);
            std::size_t last = c;
            const bool rtl = is_right_to_left(cell.code_point);
            // A cluster's characters are shaped together; so are neighbouring right-to-left
            // clusters, so that their letters join and read in their own direction over the
            // columns they take.
            while (last + 1 < cells.cells.size()) {
                const DisplayCell& next = cells.cells[last + 1];
                const bool joins = !starts[last + 1] ||
                                   (rtl && next.kind == CellKind::Normal && is_right_to_left(next.code_point));
                if (!joins) break;
                ++last;
                shown += cell_display_text(next, false);
            }
            visible.text += shown;
            const std::uint32_t cell_colour = code_rows_.colour(i, cell.offset).value_or(text_colour_);
            if (cell.kind == CellKind::Tab && !options_.show_whitespace) {
                flush();
            } else if (plain_cell(cell) && last == c) {
                if (!run_text.empty() && cell_colour != run_colour) flush();
                if (run_text.empty()) run_column = cell.column, run_colour = cell_colour;
                run_text += shown;
            } else {
                flush();
                if (layer_ && !shown.empty()) {
                    const std::uint32_t end_column = cells.cells[last].column + cells.cells[last].width;
                    const float span = float(end_column - cell.column) * m_.char_width;
                    draw_cluster(*layer_, list_, shown, column_x(cell.column), span, y, m_, frame_.frame_number,
                                 cell.kind == CellKind::Control ? weak_ : cell_colour);
                }
            }
            c = last;
        }
        flush();
    }

    // After the text: a fold's marker and label, the line-break mark of shown whitespace.
    void marks(const VisualLine& row, const RowCells& cells, float y) {
        if (const Fold* fold = row.start == row.row.start ? fold_starting_at(doc_.folds.folds, row.start) : nullptr) {
            const float label_x = column_x(cells.end_column + (options_.show_whitespace ? 2 : 1));
            list_->PushClipRect(ImVec2(frame_.left, frame_.top), ImVec2(frame_.right, layout_.text_bottom), false);
            if (draw_fold_marker(list_, *fold, frame_.left + layout_.gutter, label_x, y, m_.pitch, options_.line_numbers, weak_))
                folds_clicked_.push_back(fold->start);
            list_->PopClipRect();
        }
        if (options_.show_whitespace && row.row.ending == kRowBreak && row.end == row.row.end && layer_) {
            const Encoding& encoding = tree_.encoding();
            const std::uint64_t break_len = row.row.next - row.row.end;
            const char* mark = break_len == 2 * encoding.unit() ? "\xE2\x86\xB5" : encoding.cr_only ? "\xE2\x86\x90" : "\xE2\x86\x93";
            const ShapedRun& run = shape_cache().get(*layer_, mark, m_.px, frame_.frame_number);
            layer_->draw(list_, column_x(cells.end_column), y + m_.text_dy, run, weak_);
        }
    }

    // The caret, with a composition of the input method laid out at it and the caret at the
    // composition's own cursor; then the extra selections' carets.
    void carets(std::size_t i, const VisualLine& row, float y) {
        const std::uint32_t colour = frame_.has_keyboard ? caret_colour_ : text_colour_;
        if (caret_index_ && *caret_index_ == i) {
            float x = offset_x(row, doc_.caret());
            if (vs_.preedit && layer_) {
                const Preedit& p = *vs_.preedit;
                const ShapedRun run = layer_->shape(p.text, m_.px);
                list_->AddRectFilled(ImVec2(x, y), ImVec2(x + run.width, y + m_.pitch), im_colour(ImGuiCol_WindowBg));
                layer_->draw(list_, x, y + m_.text_dy, run, text_colour_);
                list_->AddLine(ImVec2(x, y + m_.pitch - 1), ImVec2(x + run.width, y + m_.pitch - 1), text_colour_);
                std::size_t cut = 0;
                for (std::uint32_t k = 0; k < p.cursor_start && cut < p.text.size(); ++k) utf8::next(p.text, cut);
                x += layer_->shape(p.text.substr(0, cut), m_.px).width;
            }
            list_->AddRectFilled(ImVec2(x - 0.5f, y), ImVec2(x + 1.5f, y + m_.pitch), colour);
            vs_.ime_rect = std::array<float, 4>{x, y, x + 2, y + m_.pitch};
        }
        for (const SelectionPair& p : doc_.selections) {
            const bool on_row = p.caret >= row.start &&
                                (p.caret < row.end || (p.caret == row.end && (row.end == row.row.end || p.caret == tree_.len())));
            if (!on_row) continue;
            const float x = offset_x(row, p.caret);
            list_->AddRectFilled(ImVec2(x - 0.5f, y), ImVec2(x + 1.5f, y + m_.pitch), colour);
        }
    }

    const ViewStep& step_;
    const TextViewFrame& frame_;
    Document& doc_;
    TextViewOptions& options_;
    const std::vector<VisualLine>& rows_;
    PieceTree& tree_;
    TextViewState& vs_;
    const Metrics& m_;
    const TextViewLayout& layout_;
    ImDrawList* list_;
    TextLayer* layer_;
    const std::uint32_t first_column_;
    const std::uint32_t columns_;
    const std::optional<std::size_t> caret_index_;
    const std::uint64_t sel_a_, sel_b_;
    const std::uint32_t text_colour_, weak_, selection_, caret_colour_;
    const CodeRows code_rows_;
    IndentGuides guides_;
    const ImVec2 text_clip_min_, text_clip_max_;
    const std::vector<OverlaySpan> overlay_;
    const std::vector<std::uint64_t> slots_;
    const std::uint32_t filler_colour_;
    bool number_exact_ = true;
    std::uint64_t next_number_ = 1;
    std::uint64_t caret_line_number_ = 0;
    std::vector<std::uint64_t> folds_clicked_;
    std::vector<A11yLine> a11y_lines_;
};

// The horizontal bar under the text, with the sideways scroll kept inside the widest row seen;
// a press or drag on it scrolls the text sideways to where the thumb's middle is put.
void horizontal_bar_step(const ViewStep& step, const TextViewFrame& frame, const Document& doc,
                         const TextViewOptions& options, TextViewState& vs) {
    const Metrics& m = step.m;
    const TextViewLayout& layout = step.layout;
    const float content = m.char_width * float(vs.widest_row) + 4 * m.char_width;
    const float width = layout.text_right - layout.text_left;
    const float max_scroll = std::max(content - width, 0.0f);
    vs.hscroll = std::clamp(vs.hscroll, 0.0f, max_scroll);
    step.list->AddRectFilled(ImVec2(frame.left, layout.text_bottom), ImVec2(frame.right, frame.bottom), im_colour(ImGuiCol_FrameBg));
    if (max_scroll <= 0) return;
    const BarRect track{layout.text_left, layout.text_bottom, layout.text_right, frame.bottom};
    const BarPointer pointer =
        horizontal_bar_pointer(track, bars_salt(doc, options), horizontal_thumb(0, max_scroll, width, content, width), frame.input != nullptr);
    if (pointer.fraction) {
        const float to = max_scroll * float(*pointer.fraction);
        // The rows were painted at the old scroll: the next frame shows the new one.
        if (to != vs.hscroll && frame.repaint_after) frame.repaint_after(0);
        vs.hscroll = to;
    }
    paint_horizontal_thumb(step.list, layout.text_left, layout.text_bottom, frame.bottom,
                           horizontal_thumb(vs.hscroll, max_scroll, width, content, width),
                           im_colour(pointer.hovered || pointer.held ? ImGuiCol_ScrollbarGrabActive : ImGuiCol_ScrollbarGrab));
}

// The paint step: the rows on screen, their gutter, selections, cursors, rulers and bars.
void paint_step(const ViewStep& step, const TextViewFrame& frame, Document& doc, TextViewOptions& options) {
    const TextViewLayout& layout = step.layout;
    TextViewState& vs = doc.view;
    PieceTree& tree = doc.tree;
    const auto read_rows = [&] {
        return visible_rows(tree, doc.view_top(), layout.rows_visible + 1, step.wrap, step.cols, &doc.folds.folds);
    };
    auto rows = read_rows();
    // A press or drag on the bar moves the top before the rows are painted: the frame shows the
    // rows of the top that the bar's tooltip names, not the ones it had before the move.
    const DocumentBar bar = document_bar(step, frame, doc, options, rows ? &*rows : nullptr);
    DocumentBarDrawn drawn = vertical_bar_input(doc, bar);
    if (drawn.moved) {
        if (rows) rows = read_rows();
        // The thumb keeps the old rows' height in this frame; the next one measures the new rows
        // (or reads them, when they could not be read yet).
        if (frame.repaint_after) frame.repaint_after(0);
    }
    if (!rows) {
        paint_loading_note(step.list, frame, layout.text_right, layout.text_top);
        paint_bar(bar, doc, options, drawn);
        add_empty_text_area(step, frame, doc, options);
        return;
    }
    if (!rows->empty()) doc.set_view_top(rows->front().start);
    if (vs.row_widths_version != doc.version()) {
        vs.row_widths.clear();
        vs.row_widths_version = doc.version();
    }
    if (!vs.first_paint) vs.first_paint = step.now;
    if (options.runs) options.runs->clear();

    // A text has at least one row, an empty one included.
    RowsPainter painter(step, frame, doc, options, *rows);
    painter.paint();
    const std::optional<std::size_t> caret_index = painter.caret_index();
    const std::vector<A11yLine>& a11y_lines = painter.a11y_lines();
    show_epoch_hint(doc, *rows, layout, step.m, frame.input, options);
    // The input method places its window below the caret.
    if (frame.has_keyboard && caret_index && vs.ime_rect) {
        if (ImGuiContext* g = ImGui::GetCurrentContext()) g->PlatformImePos = ImVec2((*vs.ime_rect)[0], (*vs.ime_rect)[1]);
    }
    if (layout.hbar) horizontal_bar_step(step, frame, doc, options, vs);
    paint_bar(bar, doc, options, drawn);
    if (options.a11y) {
        A11yTextArea area{doc.tab_name(), a11y_caret_description(tree, doc.caret()), !doc.editable(), frame.has_keyboard,
                          layout.text_left, layout.text_top, layout.text_right, layout.text_bottom, doc.version()};
        const std::optional<A11ySelection> selection = a11y_selection(a11y_lines, doc.anchor(), doc.caret());
        add_text_area_nodes(*options.a11y, area, a11y_lines, selection);
        doc.view_summary = a11y_view_summary(a11y_lines, area.description, selection);
        add_scroll_bar_node(*options.a11y, "vbar", layout.text_right, frame.top, frame.right, layout.text_bottom, doc.view_top(),
                            tree.len());
    }
}

}  // namespace

std::optional<ViewZoom> TextView::show(const TextViewFrame& frame, Document& doc, TextViewOptions& options) {
    ViewStep step;
    ImDrawList* list = step.list = ImGui::GetWindowDrawList();
    TextLayer* layer = step.layer = frame.text;
    const float points = view_font_points(options.font_size);
    const Metrics m = metrics_of(layer, points, doc.language().has_code_look());
    const bool wrap = options.wrap || doc.wrap;
    PieceTree& tree = doc.tree;
    const LineTotal lines = tree.line_count();

    TextViewGeometryInput geometry{frame.left, frame.top, frame.right, frame.bottom, m.char_width, m.pitch,
                                   lines.lines, options.line_numbers, wrap, options.wrap_at_column};
    const TextViewLayout layout = text_view_layout(geometry);
    TextViewState& vs = doc.view;
    vs.rows_visible = layout.rows_visible;
    vs.cols_visible = layout.cols_visible;
    vs.text_left = layout.text_left;
    vs.text_top = layout.text_top;
    vs.text_right = layout.text_right;
    vs.text_bottom = layout.text_bottom;
    vs.char_width = m.char_width;
    vs.row_height = m.pitch;
    if (!layout.hbar) vs.hscroll = 0;
    const std::uint32_t cols = layout.wrap_columns;
    step.m = m;
    step.wrap = wrap;
    step.lines = lines;
    step.layout = layout;
    step.cols = cols;
    step.now = std::chrono::steady_clock::now();

    fill_view(list, frame, view_background(options.code ? options.code->background : std::nullopt));
    list->AddRectFilled(ImVec2(frame.left, frame.top), ImVec2(frame.left + layout.gutter, frame.bottom),
                        im_colour(ImGuiCol_ChildBg));

    if (doc.load_state.phase == LoadPhase::Loading) {
        std::string text(translate("Opening…"));
        if (doc.open_job && doc.open_job->total.get() > 0) {
            const double pct = std::min(100.0, 100.0 * double(doc.open_job->done.get()) / double(doc.open_job->total.get()));
            text = translate_format("Unpacking… {pct}% of {size}", {{"pct", fmt::format("{:.0f}", pct)},
                                                                    {"size", format_size(doc.open_job->total.get())}});
        }
        placeholder(step, text, 18);
        if (frame.repaint_after) frame.repaint_after(100);
        add_empty_text_area(step, frame, doc, options);
        return std::nullopt;
    }
    if (doc.load_state.phase == LoadPhase::Failed || doc.load_state.phase == LoadPhase::Finalizing) {
        placeholder(step, doc.load_state.text, doc.load_state.phase == LoadPhase::Failed ? 16 : 18);
        add_empty_text_area(step, frame, doc, options);
        return std::nullopt;
    }

    settle_folds(doc);
    // Several cursors last while no other edit was made; a block while its corners are still
    // row starts of the current text, without wrap.
    if (!doc.selections.empty() && doc.selections_version != doc.version()) doc.selections.clear();
    if (doc.block) {
        const auto row_start_ok = [&](std::uint64_t at) {
            const VisualLine line = visual_line_at(tree, at, false, 0);
            return line.row.ending != kRowFailed && line.start == at;
        };
        if (wrap || !row_start_ok(doc.block->anchor) || !row_start_ok(doc.block->caret)) {
            doc.block.reset();
            vs.block_drag = false;
        }
    }

    // The pane with the keys or a press becomes the tab's active pane. A document shown in one
    // pane only is always its own active pane (the two sides of a comparison are two documents).
    if (frame.takes_keys() || pressed_on(frame)) doc.active_pane = options.pane;
    step.active_pane = !doc.second_pane || doc.active_pane == options.pane;

    std::optional<ViewZoom> zoom;
    pointer_step(step, frame, doc, options, zoom);
    key_step(step, frame, doc, options);
    scroll_step(step, doc);
    // Code is indented by its own step: Enter uses it (also with highlighting off), the guides
    // are drawn at it.
    if (doc.language().has_code_look()) (void)document_indent_unit(doc);
    // The text cursor over the text and its gutter, not over the bars; a fold's marker painted
    // below turns it into a hand.
    if (frame.pointer_over()) {
        const ImVec2 p = ImGui::GetIO().MousePos;
        if (p.x < layout.text_right && p.y < layout.text_bottom) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    }
    paint_step(step, frame, doc, options);
    return zoom;
}

std::vector<std::string> placeholder_lines(std::string_view text, float width,
                                           const std::function<float(std::string_view)>& measure) {
    std::vector<std::string> lines;
    std::string line;
    const auto fits = [&](std::string_view s) { return measure(s) <= width; };
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t space = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, space - at);
        at = space + 1;
        const std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
        if (fits(joined)) {
            line = joined;
            continue;
        }
        if (!line.empty()) lines.push_back(std::exchange(line, {}));
        // A word wider than a line goes out a line at a time, cut between characters.
        std::string_view rest = word;
        while (!fits(rest)) {
            std::size_t cut = 0;
            for (std::size_t i = 1; i <= rest.size(); ++i) {
                if (i < rest.size() && (static_cast<unsigned char>(rest[i]) & 0xC0) == 0x80) continue;
                if (!fits(rest.substr(0, i))) break;
                cut = i;
            }
            if (cut == 0) cut = std::min<std::size_t>(rest.size(), 1);  // not even one character fits: one a line
            while (cut < rest.size() && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) ++cut;
            lines.emplace_back(rest.substr(0, cut));
            rest.remove_prefix(cut);
        }
        line = std::string(rest);
    }
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

}  // namespace quorvel
