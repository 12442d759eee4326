#include "app/frame/central_view.h"

#include "app/ops/code/code_paint.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/commands/command.h"
#include "app/comparison/compare/compare_state.h"
#include "app/comparison/compare/side_by_side.h"
#include "app/tables/table_commands.h"
#include "app/find/search/find_all_run.h"
#include "app/find/search/search_panel.h"
#include "app/shell/repaint.h"
#include "app/ops/clipboard/large_copy.h"
#include "app/find/filter/filter_ops.h"
#include "app/ui/error.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/ui_context.h"
#include "app/whitespace_setting.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "log/times.h"
#include "text/rows.h"
#include "app/ui/theme.h"
#include "view/merge_labels.h"
#include "view/a11y.h"
#include "app/logs/tools/merge_logs.h"

namespace quorvel {

namespace {

constexpr float kPaneGap = 2.0f;

bool shown_as_text(const Document& doc) { return !doc.hex_view() && !doc.table_view; }

// The split's partner: another loaded tab shown as text, when the active tab can be split.
Document* split_partner_of(App& app, const Document& active) {
    if (!active.split_partner || !active.ready() || !shown_as_text(active) || active.second_pane) return nullptr;
    const CompareState& compare = compare_state(app);
    if (compare.side_by_side_shown && compare.side_by_side && compare.side_by_side->compared_document_id == active.id())
        return nullptr;
    for (auto& tab : app.tabs) {
        if (tab.get() == &active || tab->id() != active.split_partner->document_id) continue;
        if (tab->ready() && shown_as_text(*tab)) return tab.get();
    }
    return nullptr;
}

}  // namespace

CentralChoice choose_central_view(App& app) {
    Document* doc = app.active_document();
    if (!doc) return {};
    if (Document* partner = split_partner_of(app, *doc)) return {CentralKind::Split, partner};
    if (doc->ready() && doc->hex_view()) return {CentralKind::Hex, nullptr};
    if (doc->ready() && doc->table_view) return {CentralKind::Table, nullptr};
    const CompareState& compare = compare_state(app);
    if (compare.side_by_side_shown && compare.side_by_side && compare.side_by_side->compared_document_id == doc->id() &&
        app.side_by_side_document)
        return {CentralKind::SideBySide, nullptr};
    if (doc->second_pane) return {CentralKind::SecondPane, nullptr};
    return {CentralKind::Text, nullptr};
}

std::string_view central_kind_name(CentralKind kind) {
    switch (kind) {
    case CentralKind::Empty: return "empty";
    case CentralKind::Split: return "split";
    case CentralKind::Hex: return "hex";
    case CentralKind::Table: return "table";
    case CentralKind::SideBySide: return "side-by-side";
    case CentralKind::SecondPane: return "second-pane";
    case CentralKind::Text: return "text";
    }
    return "text";
}

SplitSpans split_spans(float start, float end) {
    const float line = std::round(start + (end - start) / 2);
    return SplitSpans{{start, line - kPaneGap}, {line + kPaneGap, end}, line};
}

std::uint64_t position_linked_top(const Document& active, const Document& partner) {
    const std::uint64_t length = std::max<std::uint64_t>(active.text_length(), 1);
    const std::uint64_t partner_length = partner.text_length();
    const long double share = static_cast<long double>(active.view_top()) / static_cast<long double>(length);
    const std::uint64_t top =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(share * static_cast<long double>(partner_length)), partner_length);
    const VisualLine row = visual_line_at(partner.tree, top, partner.wrap, std::uint32_t(partner.view.cols_visible));
    return row.row.ending == kRowFailed ? top : row.start;
}

std::uint64_t line_linked_top(const Document& active, const Document& partner) {
    const std::uint64_t line = active.tree.line_of_offset(active.view_top()).line;
    const LineTotal lines = partner.tree.line_count();
    const std::uint64_t last = lines.lines > 0 ? lines.lines - 1 : 0;
    const std::optional<LineStart> start = partner.tree.line_start(std::min(line, last));
    return start ? std::min(start->offset, partner.text_length()) : partner.view_top();
}

namespace {

// Starts the `link-time` job: the first line of the partner at or after the time.
void start_time_link(App& app, const Document& active, const Document& partner, Timestamp target,
                     std::chrono::steady_clock::time_point now) {
    CancelFlag cancel;
    const std::uint64_t generation = split_link(app).start_job(cancel, now, LinkedTabs{active.id(), partner.id()});
    spawn_worker(thread_names::link_time, [sender = app.message_sender, notify = app.repaint,
                                           text = partner.tree.snapshot(), id = partner.id(),
                                           version = partner.version(), target, generation, cancel] {
        const TimeSearchResult<std::uint64_t> found = offset_at_time_in_zone(text, target, cancel);
        if (cancel.is_set()) return;
        msg::TimeLinkResult result;
        result.found = found.has_value();
        result.offset = found.value_or(0);
        result.document_id = id;
        result.version = version;
        result.generation = generation;
        result.kind = 1;
        sender.send(std::move(result));
        quorvel::notify(notify);
    });
}

}  // namespace

std::optional<std::chrono::milliseconds> sync_split(App& app, Document& active, Document& partner,
                                                    std::chrono::steady_clock::time_point now) {
    SplitPartner& link = *active.split_partner;
    if (link.synced_top == active.view_top()) return std::nullopt;
    switch (link.sync) {
    case SplitSync::Position:
        partner.set_view_top(position_linked_top(active, partner));
        break;
    case SplitSync::LineNumber:
        partner.set_view_top(line_linked_top(active, partner));
        break;
    case SplitSync::Time: {
        if (split_link(app).must_wait(now)) return kTimeLinkInterval;
        const std::optional<std::uint64_t> line = active.line_start_around(active.view_top(), kTimeLinkLineLimit);
        if (line) {
            if (std::optional<Timestamp> time = line_timestamp(active.tree, *line)) {
                time->ms += active.time_link_offset_ms;
                start_time_link(app, active, partner, *time, now);
            }
        }
        break;
    }
    }
    link.synced_top = active.view_top();
    return std::nullopt;
}

void save_changed_view_state(App& app, Document& doc) {
    if (!doc.view_state_changed) return;
    doc.view_state_changed = false;
    app.session_changed();
}

void apply_view_requests(App& app, std::uint64_t document_id, const std::vector<ViewRequest>& requests) {
    for (const ViewRequest& r : requests) {
        if (r.kind == ViewRequest::Kind::TooLong) {
            // A long selection is copied off the UI thread; past 100 MiB it asks first.
            request_large_copy(app, document_id, r.cut, r.length);
        } else if (r.kind == ViewRequest::Kind::ClipboardRefused) {
            show_error(app, clipboard_refused_text(r.reason));
        } else if (r.kind == ViewRequest::Kind::Escape && app.settings.zen_mode) {
            app.settings.zen_mode = false;
        } else if (r.kind == ViewRequest::Kind::EditRefused) {
            Document* doc = app.find_tab(document_id);
            if (!doc || std::exchange(doc->follow_refusal_told, true)) continue;
            app.set_refusal(std::string(translate("This tab follows its file and takes no edits. Turn Follow off to edit it.")));
        }
    }
}

namespace {

struct Drawing {
    App& app;
    FrameContext& ctx;
    std::vector<ViewRequest> requests;
    std::vector<VisibleRun> runs;
    bool has_keyboard = true;
};

// One text pane of the central area; only the pane with the keyboard takes the frame's keys.
// `pointer`: a pane without the keyboard still takes the wheel and clicks over it (the upper
// pane of one tab split in two).
void draw_text_pane(Drawing& d, Document& doc, float left, float top, float right, float bottom, bool keyboard,
                    std::uint8_t pane, bool note_runs, bool pointer = false) {
    App& app = d.app;
    TextViewOptions options;
    options.font_size = app.settings.font_size;
    options.line_numbers = app.settings.gutter;
    options.show_whitespace = shows_whitespace(app, doc);
    if (app.settings.wrap_column) options.wrap_at_column = *app.settings.wrap_column;
    if (app.settings.ruler) options.ruler = *app.settings.ruler;
    // The document keeps its keys while a tool window has the focus, all but Escape, which
    // closes that window.
    options.leaves_escape = tool_window_has_focus();
    options.overlay = &search_bar_state(app).overlay;
    options.merge_labels = merge_label_colours((accessibility_bits() & kColourBlindSafe) != 0);
    options.jump_mark_colour = pack_abgr(accessible_colour(Rgba{230, 108, 31, 255}, ColourRole::Warning, interface_dark(app)));
    options.merge_matchers = app.windows.find<MergeLogsDialog>().file_matchers(doc.id());
    options.merge_sources = app.windows.find<MergeLogsDialog>().merge_sources(doc.id());
    options.pane = pane;
    options.requests = keyboard ? &d.requests : nullptr;
    std::vector<VisibleRun> ignored;
    options.runs = note_runs ? &d.runs : &ignored;
    // Screen readers get the view that shows the tab's own text and position.
    options.a11y = note_runs ? a11y_tree_of(d.ctx.ui) : nullptr;
    const std::optional<CodePaint> code = code_paint_for(app, doc);
    options.code = code ? &*code : nullptr;
    TextViewFrame frame{central_view_frame(left, top, right, bottom, d.ctx)};
    // A text field of a window that has the keyboard keeps the keys from the document.
    frame.has_keyboard = d.has_keyboard && keyboard && !(d.ctx.ui && ctx_memory_flag(d.ctx.ui));
    // A modal window takes all input: a click on its buttons must not also move the caret.
    const bool modal = pending_confirm(app) || error_shown(app);
    if (modal || !(keyboard || pointer)) frame.input = nullptr;
    options.bar_matches = find_all_run(app, doc.id());
    options.bar_filter = filter_bar_lines(app, doc);
    options.bar_differences = difference_marks(app, doc.id());
    VerticalBarShown bar;
    options.bar = &bar;
    // Taken before the next pane draws, which shows the new size in this frame already.
    take_view_zoom(app, TextView::show(frame, doc, options));
    // Tests press and drag the bar by name and read its tooltip.
    if (Probe* probe = note_runs ? current_probe() : nullptr)
        probe->note(ProbeItem{"view/vbar", (bar.rect.left + bar.rect.right) / 2, (bar.rect.top + bar.rect.bottom) / 2,
                              bar.rect.bottom > bar.rect.top, true, bar.tip});
}

// The upper pane with the second pane's view state swapped in, the lower one with the tab's own.
// Both show one document, so only the lower pane takes the frame's input: a key must not act
// twice on the same text.
void draw_two_panes(Drawing& d, Document& doc, float left, float top, float right, float bottom) {
    const SplitSpans spans = split_spans(top, bottom);
    SecondPane& upper = *doc.second_pane;
    const std::uint64_t own_top = doc.view_top();
    const bool own_wrap = doc.wrap;
    std::swap(doc.view, upper.view);
    doc.set_view_top(upper.view_top);
    doc.wrap = upper.wrap;
    draw_text_pane(d, doc, left, spans.first.start, right, spans.first.end, false, 1, false, true);
    upper.view_top = doc.view_top();
    upper.wrap = doc.wrap;
    std::swap(doc.view, upper.view);
    doc.set_view_top(own_top);
    doc.wrap = own_wrap;
    draw_text_pane(d, doc, left, spans.second.start, right, spans.second.end, true, 0, true);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(left, spans.line), ImVec2(right, spans.line),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
}

// The painters of the central area, one for each way a tab is shown.
void paint_text(Drawing& d, Document& doc, const CentralChoice&, const CentralArea& a) {
    draw_text_pane(d, doc, a.left, a.top, a.right, a.bottom, true, 0, true);
}

void paint_split(Drawing& d, Document& doc, const CentralChoice& choice, const CentralArea& a) {
    const SplitSpans spans = split_spans(a.left, a.right);
    draw_text_pane(d, doc, a.left, a.top, spans.first.end, a.bottom, true, 0, true);
    draw_text_pane(d, *choice.partner, spans.second.start, a.top, a.right, a.bottom, false, 1, false);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(spans.line, a.top), ImVec2(spans.line, a.bottom),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
}

void paint_hex(Drawing& d, Document& doc, const CentralChoice&, const CentralArea& a) { paint_hex_view(d.app, doc, a, d.ctx); }

void paint_table(Drawing& d, Document& doc, const CentralChoice&, const CentralArea& a) {
    paint_table_view(d.app, doc, a, d.ctx);
}

void paint_side_by_side(Drawing& d, Document& doc, const CentralChoice&, const CentralArea& a) {
    draw_side_by_side(d.app, doc, *d.app.side_by_side_document, a, d.ctx);
}

void paint_two_panes(Drawing& d, Document& doc, const CentralChoice&, const CentralArea& a) {
    draw_two_panes(d, doc, a.left, a.top, a.right, a.bottom);
}

using CentralPainter = void (*)(Drawing& d, Document& doc, const CentralChoice& choice, const CentralArea& area);

// By CentralKind: Empty, Split, Hex, Table, SideBySide, SecondPane, Text.
constexpr std::array<CentralPainter, 7> kCentralPainters = {
    paint_text, paint_split, paint_hex, paint_table, paint_side_by_side, paint_two_panes, paint_text,
};
static_assert(std::size_t(CentralKind::Text) + 1 == kCentralPainters.size(), "one painter for each kind of view");

}  // namespace

std::optional<CentralDrawn> draw_central_view(App& app, FrameContext& ctx) {
    const CentralChoice choice = choose_central_view(app);
    Document* doc = app.active_document();
    if (!doc) return std::nullopt;
    // What the panels left of the window.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const PanelRect& rest = app.windows.host.central;
    const float left = viewport->Pos.x + rest.x;
    const float right = left + std::max(rest.width, 1.0f);
    const float top = viewport->Pos.y + rest.y;
    const float bottom = top + std::max(rest.height, 1.0f);
    ImGui::SetNextWindowPos(ImVec2(left, top));
    ImGui::SetNextWindowSize(ImVec2(right - left, bottom - top));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The frame is cleared with the window colour: the central window need not paint it again,
    // and then the toolkit leaves out its border too, which is drawn here as the toolkit would.
    const bool on_backdrop = backdrop_colour().has_value();
    ImGui::Begin("central", nullptr,
                 kDockedFlags | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav |
                     (on_backdrop ? ImGuiWindowFlags_NoBackground : ImGuiWindowFlags_None));
    if (const ImGuiStyle& style = ImGui::GetStyle(); on_backdrop && style.WindowBorderSize > 0) {
        const ImVec2 pos = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        const ImVec2 end(pos.x + size.x, pos.y + size.y);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->PushClipRect(pos, end);  // the border lies outside the content's clip
        // Under the border, the window colour hides what a neighbouring panel drew past its edge.
        const float w = style.WindowBorderSize;
        const ImU32 bg = ImGui::GetColorU32(ImGuiCol_WindowBg);
        draw->AddRectFilled(pos, ImVec2(end.x, pos.y + w), bg);
        draw->AddRectFilled(ImVec2(pos.x, end.y - w), end, bg);
        draw->AddRectFilled(pos, ImVec2(pos.x + w, end.y), bg);
        draw->AddRectFilled(ImVec2(end.x - w, pos.y), end, bg);
        draw->AddRect(pos, end, ImGui::GetColorU32(ImGuiCol_Border), style.WindowRounding, 0, style.WindowBorderSize);
        draw->PopClipRect();
    }
    // A text field of a panel or window that had the keyboard takes the frame's keys, not the
    // text: also the Enter that ends its editing in this frame.
    const bool field_has_keyboard = ctx.ui && (ctx_field_began_frame_active(ctx.ui) || !ctx_viewport_flag(ctx.ui));
    Drawing d{app, ctx, {}, {},
              !field_has_keyboard && !app.windows.takes_keyboard(app)};
    const CentralArea area{left, top, right, bottom, d.has_keyboard};
    forget_table_column_actions(app);
    kCentralPainters[std::size_t(choice.kind)](d, *doc, choice, area);
    ImGui::End();
    ImGui::PopStyleVar();

    run_table_column_actions(app);
    if (choice.kind == CentralKind::Split) {
        if (const auto wait = sync_split(app, *doc, *choice.partner, std::chrono::steady_clock::now()); wait && ctx.repaint)
            ctx.repaint->request_after(*wait);
    }
    save_changed_view_state(app, *doc);
    apply_view_requests(app, doc->id(), d.requests);
    return CentralDrawn{*doc, std::move(d.runs), choice};
}

}  // namespace quorvel
