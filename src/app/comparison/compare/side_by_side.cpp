/*
 * Draws the compared document (side A) and the other file (side B) next to each other, marks
 * changed rows and characters, and keeps both views level. draw_side_by_side draws the two panes
 * first, then compares their top lines with those remembered in the DiffPanel's SideBySideSync and
 * scrolls the side that did not move. The differences come from the shared job result and are cut
 * down to the visible part of the file by overlapping. Their offsets fit the document only until
 * it is edited, so most uses check for staleness first. Filler counts stored in one frame are used
 * by the panes in the next.
 */
#include "app/comparison/compare/side_by_side.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "app/find/search/find_all_run.h"
#include "app/find/search/search_panel.h"
#include "app/whitespace_setting.h"
#include "app/ops/code/code_paint.h"
#include "app/comparison/compare/diff_panel.h"
#include "app/document/document.h"
#include "app/kit/central_area.h"
#include "app/shell/view_frame.h"
#include "app/shell/frame_loop.h"
#include "app/shell/repaint.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "compare/panel_diff.h"
#include "compare/side_alignment.h"
#include "file/paths.h"
#include "textutil.h"
#include "view/fonts/widget_font.h"
#include "view/text_view.h"

namespace quorvel {

namespace {

// Judged by the red channel of the window background alone, which is enough for near-grey
// backgrounds.
bool dark_interface() { return ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f; }

std::vector<OverlaySpan> spans_of(const App& app, const Document& left, const Document& right, bool side_b,
                                  std::uint64_t start, std::uint64_t end);

// The tint of a pane's changed rows (premultiplied, light and dark): the document's side red,
// the other file's green, through the accessibility colours.
ImU32 changed_tint(bool side_b, bool opaque) {
    const bool dark = dark_interface();
    Rgba colour = accessible_colour(side_b ? rgb(70, 190, 89) : rgb(230, 70, 70), side_b ? ColourRole::Good : ColourRole::Bad,
                                    dark);
    // Bands are painted after the text, so their alpha stays low enough to read through; the thin
    // line marking a place is fully opaque.
    colour.a = opaque ? 255 : dark ? 40 : side_b ? 55 : 50;
    return pack_abgr(colour);
}

// Bands over the visible rows that start inside a changed range, and a line over the row where
// the other side's own lines would be.
void mark_rows(const Document& doc, const std::vector<VisibleRun>& runs, const std::vector<ChangedRange>& ranges,
               bool side_b) {
    const std::vector<ChangedRowMark> marks = changed_row_marks(runs, ranges);
    if (marks.empty()) return;
    const TextViewState& vs = doc.view;
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (const ChangedRowMark& mark : marks) {
        // mark.row is an index into the same runs the marks were computed from, so both must come
        // from one frame.
        const float y = runs[mark.row].top;
        if (mark.kind == ChangedRowMark::Kind::Band) {
            list->AddRectFilled(ImVec2(vs.text_left, y), ImVec2(vs.text_right, y + vs.row_height), changed_tint(side_b, false));
        } else {
            list->AddLine(ImVec2(vs.text_left, y + 0.5f), ImVec2(vs.text_right, y + 0.5f), changed_tint(side_b, true), 2);
        }
    }
}

// The differences while they still match both sides (none while stale or loading).
bool aligned(const App& app, const Document& left, const Document& right) {
    return compare_state(app).side_by_side && !compare_stale(app) && left.ready() && right.ready();
}

// The pane's file name over it, on one row.
float draw_pane_name(const Document& doc, float left_x, float top, float right_x, bool side_b) {
    const float height = ImGui::GetTextLineHeight() + 6;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(ImVec2(left_x, top), ImVec2(right_x, top + height), ImGui::GetColorU32(ImGuiCol_TableHeaderBg));
    const std::string name = one_row_text(doc.path() ? display_path(*doc.path()) : doc.tab_name());
    const std::string shown = widget_text(name);
    // Clipped to the pane, so that a long path does not run into the other side.
    list->PushClipRect(ImVec2(left_x, top), ImVec2(right_x, top + height), true);
    list->AddText(ImVec2(left_x + 6, top + 3), ImGui::GetColorU32(ImGuiCol_Text), shown.data(), shown.data() + shown.size());
    list->PopClipRect();
    if (Probe* probe = current_probe())
        probe->note(ProbeItem{side_b ? "side/name-b" : "side/name-a", (left_x + right_x) / 2, top + height / 2, true, true, name});
    return top + height;
}

// left and right are the compared document and the other file in both calls, whichever of them doc
// is; side_b tells which one is drawn. The order matters: the name bar gives the new top, the view
// fills runs, and the row marks are then placed from runs.
void draw_pane(App& app, Document& doc, const Document& left, const Document& right, float left_x, float top,
               float right_x, float bottom, FrameContext& ctx, bool keyboard, bool side_b) {
    top = draw_pane_name(doc, left_x, top, right_x, side_b);
    TextViewOptions options;
    options.font_size = app.settings.font_size;
    options.line_numbers = true;
    options.show_whitespace = shows_whitespace(app, doc);
    options.pane = keyboard ? 0 : 1;
    // The document keeps its search matches and bracket pair; the other file has only its own
    // changed characters. Each side is highlighted in its own language.
    if (!side_b) options.overlay = &search_bar_state(app).overlay;
    // Kept in a local because options holds a pointer into it; it must live until the view has
    // been shown.
    const std::optional<CodePaint> code = code_paint_for(app, doc);
    options.code = code ? &*code : nullptr;
    std::vector<OverlaySpan> painted;
    // Refers to locals of this call, so options must not outlive it. The spans are also kept in
    // painted, which the "side/changed" note below reports.
    options.extra_spans = [&](std::uint64_t first, std::uint64_t last) {
        painted = side_b ? side_b_spans(app, left, right, first, last + 1) : side_a_spans(app, left, right, first, last + 1);
        return painted;
    };
    // Only the compared document takes keys; the pointer scrolls whichever view it is over.
    TextViewFrame frame{central_view_frame(left_x, top, right_x, bottom, ctx)};
    frame.has_keyboard = keyboard;
    // Opposite the lines only the other side has, empty rows keep equal lines level.
    if (aligned(app, left, right)) {
        const JobSlot<FileCompareResult>& result = compare_state(app).side_by_side->result;
        options.fillers_before = [&result, side_b](std::uint64_t line) {
            return result.update([&](const FileCompareResult& r) { return fillers_before(r.changes, side_b, line); });
        };
        const SideBySideSync& sync = app.windows.find<DiffPanel>().sync();
        // These counts were set at the end of the previous frame, since the scrolling is matched
        // only after both panes are drawn.
        options.top_fillers = side_b ? sync.fillers_b : sync.fillers_a;
    }
    std::vector<VisibleRun> runs;
    options.runs = &runs;
    options.bar_matches = find_all_run(app, doc.id());
    options.bar_differences = difference_marks(app, doc.id());
    take_view_zoom(app, TextView::show(frame, doc, options));
    // Where each row was drawn, for tests that check that equal lines sit level.
    if (Probe* probe = current_probe()) {
        for (std::size_t i = 0; i < runs.size(); ++i)
            probe->note(ProbeItem{fmt::format("side/{}/{}", side_b ? "b" : "a", i), (left_x + right_x) / 2,
                                  runs[i].top + doc.view.row_height / 2, true, true,
                                  runs[i].line_number + "\t" + one_row_text(runs[i].text)});
    }
    // Where the changed characters were painted, for tests that check them against the files.
    std::string where;
    for (const OverlaySpan& span : painted) where += fmt::format("{}{}-{}", where.empty() ? "" : " ", span.start, span.end);
    note_item(side_b ? "side/changed-b" : "side/changed-a", true, where);
    // front() and back() below need at least one row.
    if (runs.empty()) return;
    // One past the last row's end, so that an empty last line, whose start equals its end, still
    // falls inside the half-open range.
    const std::uint64_t first = runs.front().start, last = runs.back().end + 1;
    mark_rows(doc, runs, side_b ? side_b_changed_ranges(app, first, last) : side_a_changed_ranges(app, first, last),
              side_b);
}

// The line that holds the first offset in view; a view that begins in the middle of a wrapped line
// gives that line's number.
std::uint64_t top_line(const Document& doc) { return doc.tree.line_of_offset(doc.view_top()).line; }

void move_to_line(Document& doc, std::uint64_t line) {
    const auto start = doc.tree.line_start(line);
    if (start) {
        doc.set_view_top(start->offset);
        return;
    }
    // Past the end: the last line's start.
    doc.set_view_top(doc.line_start_around(doc.text_length(), 1 << 20).value_or(doc.text_length()));
}

}  // namespace

namespace {

// The differences that overlap [start, end) on one side, in file order.
std::vector<Change> overlapping(const std::vector<Change>& changes, bool side_b, std::uint64_t start, std::uint64_t end) {
    // The binary search relies on the differences being in file order, so that their ends do not
    // decrease. With start at 100, a range 80–100 is skipped and 80–101 is kept.
    const auto end_of = [side_b](const Change& c) { return side_b ? c.end_b : c.end_a; };
    const auto first = std::partition_point(changes.begin(), changes.end(),
                                            [&](const Change& c) { return end_of(c) <= start; });
    std::vector<Change> out;
    for (auto it = first; it != changes.end() && (side_b ? it->start_b : it->start_a) < end; ++it) out.push_back(*it);
    return out;
}

// These three limits bound the work of comparing characters, which is repeated whenever the view
// asks for its spans. A difference or line beyond them gets no coloured characters but keeps its
// row bands.
constexpr std::uint64_t kMaxChangedLines = 200;
constexpr std::uint64_t kMaxChangedSideBytes = 262'144;
constexpr std::size_t kMaxChangedLineBytes = 16'384;

// In UTF-8, bytes of the form 10xxxxxx continue a character. A position at or past the line's end
// is not one, which ends the loop in char_end.
bool continuation(std::string_view line, std::size_t pos) {
    return pos < line.size() && (static_cast<unsigned char>(line[pos]) & 0xC0) == 0x80;
}

// `pos` moved back to the start of the character it falls in (`base`: the line's offset in the
// file, which decides where UTF-16 units begin).
std::size_t char_start(std::string_view line, std::size_t pos, std::uint64_t base, const Encoding& encoding) {
    // "é" (C3 A9) against "è" (C3 A8) share their first byte, so the common prefix ends at 1;
    // stepping back to 0 colours the whole character.
    if (encoding.kind == EncodingKind::Utf8) {
        while (pos > 0 && continuation(line, pos)) --pos;
    } else if (encoding.utf16() && (base + pos) % 2 != 0) {
        --pos;
    }
    return pos;
}

// The end of a span moved on past the rest of the character it cuts, so that a character whose
// last bytes are shared with the other line is still coloured whole.
std::size_t char_end(std::string_view line, std::size_t pos, std::uint64_t base, const Encoding& encoding) {
    // "é" (C3 A9) against "ĩ" (C4 A9) share their last byte, so the span would end at 1; stepping
    // on to 2 takes in the rest of the character.
    if (encoding.kind == EncodingKind::Utf8) {
        while (continuation(line, pos)) ++pos;
    } else if (encoding.utf16() && (base + pos) % 2 != 0 && pos < line.size()) {
        // Units begin at even file offsets. With the line at offset 100, position 3 falls inside a
        // unit and moves to 4.
        ++pos;
    }
    return pos;
}

}  // namespace

// Gives at most one mark per row, in row order, with a band taking precedence over a line. Each
// row is judged by its start alone, so the wrapped rows of a changed line get bands as well.
std::vector<ChangedRowMark> changed_row_marks(const std::vector<VisibleRun>& runs, const std::vector<ChangedRange>& ranges) {
    std::vector<ChangedRowMark> out;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const VisibleRun& row = runs[i];
        // An empty range cannot contain a row start, so a place where only the other side has
        // lines gives no band.
        const bool inside = std::any_of(ranges.begin(), ranges.end(), [&](const ChangedRange& r) {
            return r.first <= row.start && row.start < r.second;
        });
        // A numbered row starts a line: its gutter shows its number, not a continuation.
        const bool numbered = !row.line_number.empty() && row.line_number != "\xE2\x86\xAA";
        // Only the first row of a line can carry the place line; a wrapped row is not the start of
        // a line.
        const bool place = numbered && std::any_of(ranges.begin(), ranges.end(), [&](const ChangedRange& r) {
            return r.first == r.second && r.first == row.start;
        });
        if (inside) out.push_back({i, ChangedRowMark::Kind::Band});
        else if (place) out.push_back({i, ChangedRowMark::Kind::TopLine});
    }
    return out;
}

// The ranges are returned whole, not cut to the window: for 100–200, a difference 10–500 comes
// back as 10–500.
std::vector<ChangedRange> changed_ranges(const std::vector<Change>& changes, bool side_b, std::uint64_t start,
                                         std::uint64_t end) {
    std::vector<ChangedRange> out;
    for (const Change& c : overlapping(changes, side_b, start, end))
        out.emplace_back(side_b ? c.start_b : c.start_a, side_b ? c.end_b : c.end_a);
    return out;
}

// Lines are compared in pairs, first with first, so both sides need the same number: 3 lines
// replaced by 3 qualify, 3 replaced by 4 do not. A pure insertion or deletion fails as well, since
// one of its counts is 0.
bool changed_chars_wanted(const Change& c) {
    return c.deleted == c.inserted && c.deleted > 0 && c.deleted <= kMaxChangedLines &&
           c.end_a - c.start_a <= kMaxChangedSideBytes && c.end_b - c.start_b <= kMaxChangedSideBytes;
}

// a and b must be exactly the bytes of the difference on each side, because the offsets returned
// are counted from its starts. encoding is that of the side asked for. Each differing pair of
// lines yields one span, from its first to its last differing character.
std::vector<ChangedRange> changed_char_spans(const Change& c, std::string_view a, std::string_view b, bool side_b,
                                             const Encoding& encoding) {
    std::vector<ChangedRange> out;
    if (!changed_chars_wanted(c)) return out;
    std::size_t pa = 0, pb = 0;
    for (std::uint64_t n = 0; n < c.deleted && pa <= a.size() && pb <= b.size(); ++n) {
        // Without a further line feed, find returns npos and the minimum turns that into the end
        // of the text.
        const std::size_t ea = std::min(a.find('\n', pa), a.size()), eb = std::min(b.find('\n', pb), b.size());
        std::string_view la = a.substr(pa, ea - pa), lb = b.substr(pb, eb - pb);
        // The carriage return is left out of the comparison, so "x\r\n" against "x\n" produces no
        // span.
        if (!la.empty() && la.back() == '\r') la.remove_suffix(1);
        if (!lb.empty() && lb.back() == '\r') lb.remove_suffix(1);
        if (la.size() <= kMaxChangedLineBytes && lb.size() <= kMaxChangedLineBytes && la != lb) {
            const std::size_t shorter = std::min(la.size(), lb.size());
            std::size_t prefix = 0;
            while (prefix < shorter && la[prefix] == lb[prefix]) ++prefix;
            // The suffix may use only what the prefix left of the shorter line, or the two would
            // overlap. "abXcd" against "abcd" has prefix 2 and suffix 2: A's span is 2–3 and B's
            // is the empty 2–2. For "aa" against "aaa" the prefix takes 2, the suffix gets 0, and
            // B's span is 2–3.
            std::size_t suffix = 0;
            while (suffix < shorter - prefix && la[la.size() - 1 - suffix] == lb[lb.size() - 1 - suffix]) ++suffix;
            const std::string_view line = side_b ? lb : la;
            // Turns positions in the line into file offsets: the side's start plus where this line
            // begins in its text.
            const std::uint64_t base = side_b ? c.start_b + pb : c.start_a + pa;
            const std::size_t from = char_start(line, prefix, base, encoding);
            const std::size_t to = std::max(from, char_end(line, line.size() - suffix, base, encoding));
            out.emplace_back(base + from, base + to);
        }
        // Steps over the line feed. After a last line without one this passes the text's size,
        // which ends the loop.
        pa = ea + 1;
        pb = eb + 1;
    }
    return out;
}

namespace {

std::vector<ChangedRange> ranges_of(const App& app, bool side_b, std::uint64_t start, std::uint64_t end) {
    const auto& shared = compare_state(app).side_by_side;
    if (!shared) return {};
    // An edit shifts only the document's offsets, so the bands of side A are dropped while those
    // of side B, whose text did not change, remain.
    if (!side_b && compare_stale(app)) return {};
    return shared->result.update([&](const FileCompareResult& r) { return changed_ranges(r.changes, side_b, start, end); });
}

}  // namespace

namespace {

// Both sides are read even though only one is painted, since the common prefix and suffix need
// both texts. Differences are handled whole, so some spans may lie outside the range asked for.
std::vector<OverlaySpan> spans_of(const App& app, const Document& left, const Document& right, bool side_b,
                                  std::uint64_t start, std::uint64_t end) {
    const auto& shared = compare_state(app).side_by_side;
    // After an edit the document's offsets no longer match the differences on either side.
    if (!shared || compare_stale(app) || !left.ready() || !right.ready()) return {};
    // Copied out of the result, so that the file reads below happen outside the callback.
    const std::vector<Change> changes =
        shared->result.update([&](const FileCompareResult& r) { return overlapping(r.changes, side_b, start, end); });
    Rgba colour = accessible_colour(side_b ? rgb(70, 190, 90) : rgb(230, 70, 70),
                                    side_b ? ColourRole::Good : ColourRole::Bad, dark_interface());
    colour.a = dark_interface() ? 90 : 110;
    const std::uint32_t packed = pack_abgr(colour);
    // Spans are widened to whole characters of the side being painted, so its own encoding is the
    // one needed.
    const Encoding encoding = (side_b ? right : left).tree.encoding();
    std::vector<OverlaySpan> out;
    for (const Change& c : changes) {
        if (!changed_chars_wanted(c)) continue;
        const std::optional<std::string> a = left.tree.read_vec(c.start_a, c.end_a);
        const std::optional<std::string> b = right.tree.read_vec(c.start_b, c.end_b);
        // A side that cannot be read costs only this difference its colours; the others are still
        // painted.
        if (!a || !b) continue;
        for (const ChangedRange& r : changed_char_spans(c, *a, *b, side_b, encoding))
            out.push_back(OverlaySpan{r.first, r.second, packed});
    }
    return out;
}

}  // namespace

std::vector<OverlaySpan> side_a_spans(const App& app, const Document& left, const Document& right, std::uint64_t start,
                                      std::uint64_t end) {
    return spans_of(app, left, right, false, start, end);
}
std::vector<OverlaySpan> side_b_spans(const App& app, const Document& left, const Document& right, std::uint64_t start,
                                      std::uint64_t end) {
    return spans_of(app, left, right, true, start, end);
}

std::vector<ChangedRange> side_a_changed_ranges(const App& app, std::uint64_t start, std::uint64_t end) {
    return ranges_of(app, false, start, end);
}
std::vector<ChangedRange> side_b_changed_ranges(const App& app, std::uint64_t start, std::uint64_t end) {
    return ranges_of(app, true, start, end);
}

// Needs both panes drawn before the scrolling is matched, because drawing is what applies this
// frame's scroll input. A side moved here therefore shows its new position in the next frame.
void draw_side_by_side(App& app, Document& left, Document& right, const CentralArea& area, FrameContext& ctx) {
    // Rounded to a whole pixel to keep the divider sharp; each pane then stays 2 pixels away from
    // it.
    const float middle = std::round((area.left + area.right) / 2);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(middle, area.top), ImVec2(middle, area.bottom),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    draw_pane(app, left, left, right, area.left, area.top, middle - 2, area.bottom, ctx, area.has_keyboard, false);
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    const bool over_other = pointer.x > middle + 2 && pointer.x < area.right && pointer.y > area.top && pointer.y < area.bottom;
    draw_pane(app, right, left, right, middle + 2, area.top, area.right, area.bottom, ctx, false, true);

    SideBySideSync& sync = app.windows.find<DiffPanel>().sync();
    if (!aligned(app, left, right)) {
        // Without usable differences there is nothing to line up, and leftover fillers would push
        // a view down; each side then scrolls on its own.
        sync.fillers_a = sync.fillers_b = 0;
        return;
    }
    const JobSlot<FileCompareResult>& result = compare_state(app).side_by_side->result;
    // The top row of the moved side, counted through lines and fillers, gives the other side's
    // top line and the fillers above it.
    const auto line_up = [&](std::uint64_t line, bool from_b) {
        return result.update([&](const FileCompareResult& r) {
            return top_at_row(r.changes, !from_b, aligned_row(r.changes, from_b, line));
        });
    };
    const std::uint64_t top_a = top_line(left), top_b = top_line(right);
    using Moved = SideBySideSync::Moved;
    // The other file leads only when the pointer is over it and its top line changed. On the first
    // pass last_a is unset, so the next branch runs and the other file follows the document.
    if (over_other && sync.last_a && sync.last_b != top_b) {
        // The leading side starts directly at its top line, so its fillers are cleared; only the
        // following side may begin with empty rows.
        sync.fillers_b = 0;
        const AlignedTop to = line_up(top_b, true);
        sync.line = to.line;
        sync.fillers_a = to.fillers;
        move_to_line(left, sync.line);
        sync.moved = Moved::Document;
    } else if (sync.last_a != top_a) {
        sync.fillers_a = 0;
        const AlignedTop to = line_up(top_a, false);
        sync.line = to.line;
        sync.fillers_b = to.fillers;
        move_to_line(right, sync.line);
        sync.moved = Moved::Other;
    } else if (sync.moved == Moved::Document) {
        // With no new move, the side that followed last is put back at its line. If the other
        // file's top changed without the pointer over it, for example, it returns to the line
        // matched with the document.
        move_to_line(left, sync.line);
    } else if (sync.moved == Moved::Other) {
        move_to_line(right, sync.line);
    }
    // Read again after the moves above. Otherwise the follower's new top line would look like a
    // scroll by the user in the next frame, and the two sides could keep moving each other.
    sync.last_a = top_line(left);
    sync.last_b = top_line(right);
}

}  // namespace quorvel
