/*
 * Turns what a frame drew into lines of plain text and puts them in a file. The work runs in three
 * stages that share one ViewDump: note_central_view fills `tab` and `rows`, write_view_dump joins
 * them with the state of dialogs, panels and probe items, and flush_view_dump writes the result
 * out. The flags `drawn` and `unwritten` hand over from one stage to the next, so a stage whose
 * predecessor left nothing returns at once. Each line starts with a word naming its kind, except
 * the rows at the end, which are tab-separated fields.
 */
#include "app/frame/view_dump.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/navigation/goto_window.h"
#include "app/find/search/search_panel.h"
#include "app/frame/central_view.h"
#include "app/logs/tools/merge_logs.h"
#include "app/ops/code/code_paint.h"
#include "app/recovery/recovery_window.h"
#include "app/side/folder/folder_ops.h"
#include "app/status_bar/status_bar.h"
#include "app/tabs/archive_window.h"
#include "app/tabs/banner.h"
#include "app/tabs/tab_bar.h"
#include "app/tabs/tab_switcher.h"
#include "app/ui/confirm.h"
#include "app/ui/error.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "json/path.h"
#include "view/merge_labels.h"
#include "view/text_view.h"

namespace quorvel {

namespace {

// Keeps a value on one line and inside its field: a tab or newline in it would otherwise look like
// the end of a field or record. The backslash is doubled too, so that a typed backslash followed
// by n reads differently from a real newline. Other bytes pass unchanged, UTF-8 included.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

}  // namespace


// Builds the text in a local string and stores it at the end, replacing what an earlier call
// noted.
void note_central_view(ViewDump& dump, const App& app, const CentralDrawn& drawn) {
    const Document& doc = drawn.doc;
    const std::vector<VisibleRun>& runs = drawn.runs;
    // Tabs are counted from 1 in the dump and from 0 in the program: active_tab 0 of three tabs
    // gives "tab 1/3".
    std::string text = fmt::format("tab {}/{} {}\n", app.active_tab + 1, app.tabs.size(), doc.tab_name());
    text += fmt::format("caret {} anchor {} top {} version {} modified {} length {}\n", doc.caret(), doc.anchor(),
                        doc.view_top(), doc.version(), doc.modified() ? 1 : 0, doc.text_length());
    text += fmt::format("layout {} {} {} {} {}\n", doc.view.text_left, doc.view.text_top, doc.view.char_width,
                        doc.view.row_height, doc.view.rows_visible);
    if (const LineIndex* index = doc.tree.line_index().get())
        text += fmt::format("indexed {} complete {}\n", index->indexed_bytes(), index->complete() ? 1 : 0);
    text += fmt::format("view wrap {} font {} goto {} bookmarks {}\n", doc.wrap ? 1 : 0, app.settings.font_size,
                        app.windows.find<GotoDialog>().is_open() ? 1 : 0, doc.bookmarks.size());
    // How the tab is shown: "central split 2" names the partner's tab.
    text += fmt::format("central {}", central_kind_name(drawn.choice.kind));
    if (drawn.choice.partner) {
        // A partner that is no longer among the tabs gets no number; the line then holds the kind
        // alone.
        if (const auto index = app.tab_index_of(drawn.choice.partner->id())) text += fmt::format(" {}", *index + 1);
    }
    text += "\n";
    // The upper pane of a tab split in two keeps its own top of view.
    if (doc.second_pane) text += fmt::format("second-pane top {}\n", doc.second_pane->view_top);
    text += code_view_dump_lines(doc);
    // The main caret is counted on top of the selections: two entries give "cursors 3", and a lone
    // caret gives no line.
    if (!doc.selections.empty()) text += fmt::format("cursors {}\n", doc.selections.size() + 1);
    // The bracket or tag pair highlighted at the caret, as start-end byte ranges.
    if (!search_bar_state(app).overlay.brackets.empty()) {
        text += "brackets";
        for (const OverlaySpan& s : search_bar_state(app).overlay.brackets) text += fmt::format(" {}-{}", s.start, s.end);
        text += "\n";
    }
    // The other occurrences of the selected text painted in the rows shown, as start-end ranges.
    if (search_bar_state(app).overlay.occurrences && !runs.empty()) {
        // An overlay holding nothing but the occurrences, so that the spans asked for below are
        // not mixed with the brackets or anything else the search bar highlights.
        MatchOverlay only;
        only.occurrences = search_bar_state(app).overlay.occurrences;
        text += "occurrences";
        for (const OverlaySpan& s : overlay_spans(only, doc.tree, runs.front().start, runs.back().end))
            text += fmt::format(" {}-{}", s.start, s.end);
        text += "\n";
    }
    // The file labels of a merged log painted in the rows shown: start-end and the colour (0 or 1).
    const MergeLogsDialog& merge = app.windows.find<MergeLogsDialog>();
    const std::vector<MergedFileMatcher>* merge_matchers = merge.file_matchers(doc.id());
    if (merge_matchers && !runs.empty()) {
        // The pair must be the one the accessibility setting selects: each span's colour is
        // compared with its first member to get the 0 or 1, so the dump reads the same in either
        // palette.
        const MergeLabelColours colours = merge_label_colours((accessibility_bits() & kColourBlindSafe) != 0);
        text += "merge-labels";
        for (const OverlaySpan& s : merge_label_spans(doc.tree, *merge.merge_sources(doc.id()), *merge_matchers, runs.front().start,
                                                      runs.back().end, colours))
            text += fmt::format(" {}-{}:{}", s.start, s.end, s.colour == colours.first ? 0 : 1);
        text += "\n";
    }
    if (doc.block)
        text += fmt::format("block {} {} {} {}\n", doc.block->anchor, doc.block->anchor_cell, doc.block->caret,
                            doc.block->caret_cell);
    if (const auto& w = app.windows.find<ArchiveChooser>().state())
        text += fmt::format("archive {} at {} {}\n", w->shown, int(w->first_row_x), int(w->first_row_y));
    if (doc.notice) {
        text += "notice " + banner_content(*doc.notice, doc.modified()).text + "\n";
        for (const DrawnBannerButton& b : app.windows.find<BannerPanel>().drawn())
            text += fmt::format("button {} {} {} {}\t{}\n", b.x, b.y, b.width, b.height, b.label);
    }
    dump.tab = std::move(text);
    // The loop below appends, so rows of the frame before would stay without this.
    dump.rows.clear();
    for (const VisibleRun& r : runs) dump.rows += fmt::format("{}\t{}\t{}\t{}\n", r.start, r.end, r.line_number, escaped(r.text));
    dump.drawn = true;
}

// Puts the whole text together in memory and decides whether it differs from the last one; the
// file itself is not touched here.
void write_view_dump(ViewDump& dump, const App& app, const Probe* probe) {
    if (!dump.drawn) return;
    // Cleared at once, so the next frame needs a note of its own before it is described.
    dump.drawn = false;
    std::string text = dump.tab;
    if (pending_confirm(app)) text += "confirm " + pending_confirm(app)->message + "\n";
    if (error_shown(app)) text += "error " + escaped(*error_text(app)) + "\n";
    if (app.status.message) text += "status " + escaped(app.status.message->text) + "\n";
    if (const auto& switcher = app.windows.find<TabSwitcher>().state())
        text += fmt::format("switcher {}\n", switcher->selected);
    // The window Dear ImGui is switching to with its own window list, which is separate from the
    // tab switcher above; the context is null when the toolkit is not running.
    if (const ImGuiContext* ui = ImGui::GetCurrentContext(); ui && ui->NavWindowingTarget) text += "toolkit-window-list\n";
    if (const auto shown = app.windows.find<TabBar>().shown_tab()) {
        if (const auto index = app.tab_index_of(*shown)) text += fmt::format("tab-bar {}\n", *index + 1);
    }
    for (const RecoveryRowPlace& row : app.windows.find<RecoveryWindow>().rows()) {
        text += fmt::format("recovery {} {} {} {} {} {} {} {}\n", row.restore_enabled ? 1 : 0, int(row.restore_x),
                            int(row.restore_y), int(row.save_x), int(row.save_y), int(row.discard_x), int(row.discard_y),
                            escaped(row.name));
    }
    if (folder_side_bar(app).root) {
        const FolderTree& tree = folder_tree(app);
        text += fmt::format("folder rows {} loading {} filter {}\n", tree.rows.size(), tree.loading.size(), escaped(tree.filter));
    }
    for (const auto& [id, rect] : app.windows.host.docked)
        text += fmt::format("panel {} {} {} {} {}\n", id, int(rect.x), int(rect.y), int(rect.width), int(rect.height));
    // Without a probe the item, bounds, text and focus lines are all left out. Each kind has its
    // own loop, so lines of one kind stand together.
    if (probe) {
        for (const ProbeItem& item : probe->items())
            text += fmt::format("item {} {} {} {}\n", item.id, int(item.x), int(item.y), item.visible ? 1 : 0);
        for (const ProbeItem& item : probe->items())
            text += fmt::format("bounds {} {} {} {} {} {} {} {} {}\n", item.id, item.x0, item.y0, item.x1, item.y1,
                                item.clip_x0, item.clip_y0, item.clip_x1, item.clip_y1);
        for (const ProbeItem& item : probe->items()) {
            if (!item.text.empty()) text += fmt::format("text {}\t{}\n", item.id, escaped(item.text));
        }
        // Where typed keys go: tests wait for it before typing into a field.
        for (const ProbeItem& item : probe->items()) {
            if (item.active) text += fmt::format("focus {}\n", item.id);
        }
    }
    const Document* doc = app.active_document();
    if (doc && doc->on_disk_op) text += "disk-op " + doc->on_disk_op->label + "\n";
    if (doc && doc->load_state.phase == LoadPhase::Finalizing) text += "finalizing " + doc->load_state.text + "\n";
    // Null without an active document or when the status bar keeps no crumbs for it.
    const JsonCrumbState* crumb = doc ? app.windows.find<StatusBar>().json_crumbs().find(doc->id()) : nullptr;
    if (crumb && crumb->version) {
        // The caret's JSON path as last computed: its version, its caret and its text.
        std::vector<JsonPathStep> steps;
        // Only the step of each part is needed for the path text.
        for (const auto& part : crumb->parts) steps.push_back(part.first);
        text += fmt::format("json-path {} {} {}{}\n", *crumb->version, crumb->caret, json_path_text(steps),
                            crumb->stale ? " stale" : "");
    }
    text += dump.rows;
    // An unchanged frame costs no write. An `unwritten` set earlier and not yet flushed stays set.
    if (text == dump.last) return;
    dump.last = text;
    dump.unwritten = true;
}

void flush_view_dump(ViewDump& dump) {
    // Reads and clears the flag in one step, so a second call without a new change does nothing.
    if (!std::exchange(dump.unwritten, false)) return;
    const std::string& text = dump.last;
    // Beside the target, so the rename stays in one directory and a reader finds either the old
    // text or the new one, not half of it.
    const std::filesystem::path tmp = dump.path.string() + ".tmp";
    {
        // Binary keeps newlines as single bytes on Windows. The inner block closes the stream, and
        // so flushes it, before the rename.
        std::ofstream out(tmp, std::ios::trunc | std::ios::binary);
        out << text;
    }
    // With an error code the rename does not throw; after a failure the next attempt comes when
    // the text changes again.
    std::error_code ignored;
    std::filesystem::rename(tmp, dump.path, ignored);
}


}  // namespace quorvel
