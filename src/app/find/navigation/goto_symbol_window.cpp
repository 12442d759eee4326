/*
 * Lists the symbols of the active document, narrows them by the typed query and moves the caret to
 * the one picked. Opening either reuses the held list or hands a snapshot to a worker, whose
 * result comes back through a job slot that each step polls. Drawing runs a step first, then only
 * records a choice or an escape; apply, which may change the App, acts on them afterwards. Rows
 * are indices into the symbol list, and the texts given to the ranking run parallel to that list,
 * so both are replaced together.
 */
#include "app/find/navigation/goto_symbol_window.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/find/navigation/palette.h"
#include "app/find/navigation/quick_open.h"
#include "app/shell/frame_loop.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "app/ui/window_frame.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "textutil.h"

namespace quorvel {

namespace {

// An empty string counts as blank too, since all_of is true for an empty range; an untouched query
// therefore lists every symbol.
bool blank_text(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

}  // namespace

void GotoSymbolWindow::start(App& app) {
    Document* doc = app.active_document();
    if (!doc) return;
    const Language language = doc->language();
    if (!has_symbol_rules(language) || !doc->ready()) {
        app.set_status(std::string(translate("Go to symbol lists the functions and classes of code files.")));
        return;
    }
    query_.clear();
    selected_ = 0;
    open_ = true;
    focus_request_ = true;
    scroll_to_selected_ = true;
    // The id and version are stored when a scan starts, not when it ends, so a match alone does
    // not prove that a list is there. Starting again while a scan runs spawns another.
    if (symbols_ && !pending_ && for_document_ == doc->id() && for_version_ == doc->version()) {
        make_rows();
        return;
    }

    const std::uint32_t indent = doc->code_view.indent_step ? doc->code_view.indent_step->columns : 4;
    // A newer scan replaces the older one's slot: what the older one sends is never read.
    JobSlot<std::optional<SymbolScanResult>> slot;
    // The window keeps one copy of the slot and the worker another; the result travels between
    // them through it.
    pending_ = slot;
    // The rows keep their old indices here. The next step clears them because there is no list,
    // and drawing reads them only after that step.
    symbols_.reset();
    texts_.clear();
    truncated_ = false;
    for_document_ = doc->id();
    for_version_ = doc->version();
    // The worker captures the snapshot and plain values, not the window or the document, so it
    // does not depend on either living on. The result is set before the notify, so the frame it
    // wakes can find it.
    spawn_worker(thread_names::symbols, [slot, text = doc->tree.snapshot(), language, indent, repaint = app.repaint] {
        slot.set(symbols_job(text, language, indent));
        notify(repaint);
    });
}

// Leaves the rows as they are; the next step rebuilds them for the new query.
void GotoSymbolWindow::set_query(std::string query) {
    query_ = std::move(query);
    selected_ = 0;
}

// A blank query gives the symbols in their own order: three symbols give rows 0, 1, 2. Otherwise
// the ranking's indices into the texts serve directly as symbol indices, because both lists have
// the same order.
void GotoSymbolWindow::make_rows() {
    rows_.clear();
    if (!symbols_) return;
    if (blank_text(query_)) {
        rows_.resize(symbols_->size());
        for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i] = i;
        return;
    }
    for (const RankedRow& row : quick_open_rank(query_, texts_, kRankLimit)) rows_.push_back(row.index);
}

void GotoSymbolWindow::step(const ListKeys& keys) {
    // A result is taken even while the window is closed, which leaves the list ready for the next
    // start.
    if (pending_) {
        if (std::optional<SymbolScanResult> arrived = pending_->get()) {
            truncated_ = arrived->truncated;
            texts_.clear();
            // The texts must be copied before the next line moves the symbols out of the result.
            for (const Symbol& s : arrived->symbols) texts_.push_back(s.text);
            symbols_ = std::move(arrived->symbols);
            pending_.reset();
        }
    }
    // A choice or an escape belongs to one frame; clearing them here keeps an old one from being
    // acted on later.
    chosen_.reset();
    escape_ = false;
    if (!open_) return;
    make_rows();
    // The list may have shrunk since the last frame: selection 9 in a list of 5 becomes 4, and an
    // empty list gives 0.
    selected_ = rows_.empty() ? 0 : std::min(selected_, rows_.size() - 1);
    const std::size_t before = selected_;
    // Movement stops at either end and does not wrap: with three rows, five downs from row 1 end
    // at row 2.
    for (int i = 0; i < keys.up; ++i) {
        if (selected_ > 0) --selected_;
    }
    for (int i = 0; i < keys.down; ++i) {
        if (selected_ + 1 < rows_.size()) ++selected_;
    }
    if (selected_ != before) scroll_to_selected_ = true;
    escape_ = keys.escape;
    if (keys.enter && selected_ < rows_.size()) chosen_ = rows_[selected_];
}

void GotoSymbolWindow::draw(const App&, WindowFrame& window_frame) {
    const ListKeys keys = window_frame.list_keys;
    // Enter is acted on after this frame's typing: the field below may still change the query.
    step(ListKeys{keys.up, keys.down, false, keys.escape});
    if (!open_) return;
    ChooserFrame frame("symbols", {.top = 60, .width = 520});
    const bool running = pending_.has_value();
    ImGui::SetNextItemWidth(running ? -24.0f : -1.0f);
    // The request is used up by one frame; the second flag makes apply ask for a further frame.
    const bool focus = std::exchange(focus_request_, false);
    if (focus) focus_given_ = true;
    // The rows are rebuilt at once, so the list below already matches what was typed in this
    // frame.
    if (frame.query(query_, translate("Go to symbol"), focus)) {
        selected_ = 0;
        scroll_to_selected_ = true;
        make_rows();
    }
    if (running) {
        // A turning arc says the scan still runs.
        ImGui::SameLine();
        const float size = ImGui::GetFrameHeight();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The dummy reserves the arc's place and is the item the hover test below refers to;
        // strokes on the draw list create no item.
        ImGui::Dummy(ImVec2(size, size));
        const ImVec2 centre(at.x + size / 2, at.y + size / 2);
        // The angle grows by 6 radians a second, about one turn a second, and the arc spans 4.5
        // radians of the circle.
        const float start = float(ImGui::GetTime() * 6.0);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->PathArcTo(centre, size * 0.3f, start, start + 4.5f, 16);
        draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(translate("Reading\xE2\x80\xA6")).c_str());
        note_item("symbols/reading", true);
    }
    ImGui::Separator();

    const bool dark = ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f;
    const Rgba mark_rgba = role_text_colour(ColourRole::Info, dark);
    const ImVec4 mark_colour(mark_rgba.r / 255.0f, mark_rgba.g / 255.0f, mark_rgba.b / 255.0f, 1);
    const ImVec4 weak = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    const float row_height = ImGui::GetTextLineHeightWithSpacing();
    // Room for at least one row, at most 420 in all: with rows 20 high, none gives 24, ten give
    // 204 and thirty are cut from 604 to 420.
    const float list_height = std::min(420.0f, std::max(1.0f, float(rows_.size())) * row_height + 4);
    ImGui::BeginChild("symbols-list", ImVec2(0, list_height));
    if (rows_.empty() && !running && symbols_) {
        const std::string none(translate(symbols_->empty() ? "No functions or classes were found." : "No symbol matches."));
        ImGui::TextUnformatted(none.c_str());
        note_item("symbols/none", true, none);
    }
    // Only the rows in sight are laid out: a file may hold tens of thousands of symbols.
    float mark_width = 0;
    for (const SymbolKind kind : {SymbolKind::Function, SymbolKind::Class, SymbolKind::Type, SymbolKind::Macro}) {
        const std::string_view m = symbol_kind_mark(kind);
        mark_width = std::max(mark_width, ImGui::CalcTextSize(m.data(), m.data() + m.size()).x);
    }
    ImGuiListClipper clipper;
    clipper.Begin(int(rows_.size()), row_height);
    // The clipper skips rows out of sight, so the selected one is forced in; otherwise the scroll
    // call in its row would not run.
    if (scroll_to_selected_ && selected_ < rows_.size()) clipper.ForceDisplayRangeByIndices(int(selected_), int(selected_) + 1);
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            const Symbol& symbol = (*symbols_)[rows_[std::size_t(r)]];
            ImGui::PushID(r);
            ImGui::Dummy(ImVec2(float(symbol.depth) * 12.0f, 0));
            ImGui::SameLine(0, 0);
            // The marks differ in width: names of one depth start in one column all the same.
            const float mark_x = ImGui::GetCursorPosX();
            ImGui::PushStyleColor(ImGuiCol_Text, mark_colour);
            const std::string_view mark = symbol_kind_mark(symbol.kind);
            ImGui::TextUnformatted(mark.data(), mark.data() + mark.size());
            ImGui::PopStyleColor();
            ImGui::SameLine(mark_x + mark_width + ImGui::GetStyle().ItemSpacing.x);
            const ImVec2 start = ImGui::GetCursorPos();
            const float width = ImGui::GetContentRegionAvail().x;
            // The selectable covers the rest of the row, and the name is then drawn over it from
            // the saved position. A click stores the symbol index, not the row number.
            if (ImGui::Selectable("##row", std::size_t(r) == selected_, 0, ImVec2(width, 0))) chosen_ = rows_[std::size_t(r)];
            const std::string number = fmt::format("{}", symbol.line + 1);
            note_item(fmt::format("symbols/row/{}", r), true, symbol.text + "\t" + number);
            // The flag is used up only at the selected row, because the comparison before it
            // short-circuits for the others.
            if (std::size_t(r) == selected_ && std::exchange(scroll_to_selected_, false)) ImGui::SetScrollHereY(0.5f);
            ImGui::SetCursorPos(start);
            ImGui::TextUnformatted(symbol.text.c_str(), symbol.text.c_str() + symbol.text.size());
            const float number_width = ImGui::CalcTextSize(number.c_str()).x;
            ImGui::SameLine(std::max(start.x + width - number_width, ImGui::GetCursorPosX()));
            ImGui::PushStyleColor(ImGuiCol_Text, weak);
            ImGui::TextUnformatted(number.c_str());
            ImGui::PopStyleColor();
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    if (truncated_) {
        const std::string note =
            translate_format("Only the first {size} of the file are read.", {{"size", format_size(kSymbolScanLimit)}});
        ImGui::TextUnformatted(note.c_str());
        note_item("symbols/truncated", true, note);
    }

    // The window takes its new height one frame after its list changed length: ask for that frame.
    if (rows_.size() != drawn_rows_) {
        drawn_rows_ = rows_.size();
        resize_pending_ = true;
    }
    // A click in this frame takes precedence over Enter. With no rows, as during a first scan,
    // Enter chooses nothing and the window stays open.
    if (keys.enter && !chosen_) {
        make_rows();
        if (!rows_.empty()) chosen_ = rows_[std::min(selected_, rows_.size() - 1)];
    }
}

void GotoSymbolWindow::apply(App& app) {
    if (!open_) return;
    // The single | evaluates both sides, so both flags are cleared; || would leave the second one
    // set whenever the first was.
    if (std::exchange(focus_given_, false) | std::exchange(resize_pending_, false)) notify(app.repaint);
    if (const auto chosen = std::exchange(chosen_, std::nullopt); chosen && symbols_ && *chosen < symbols_->size()) {
        open_ = false;
        // The tab may have been closed since the scan: then nothing moves.
        for (const auto& tab : app.tabs) {
            // Looks for the document that was scanned, not the active one, which may have changed
            // since. Symbol lines count from 0, hence the + 1.
            if (tab->id() == for_document_) {
                tab->go_to_line((*symbols_)[*chosen].line + 1);
                break;
            }
        }
        notify(app.repaint);
        return;
    }
    if (std::exchange(escape_, false)) {
        open_ = false;
        notify(app.repaint);
    }
}

void run_goto_symbol(CommandContext& c, Command) { c.app.windows.find<GotoSymbolWindow>().start(c.app); }

}  // namespace quorvel
