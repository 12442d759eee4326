// The windows of the program and their order: the panels as the host docks them, then the
// dialogs in drawing order (later ones over earlier ones). A new window adds its row here.
#include "app/tabs/archive/unpacked_windows.h"
#include "app/side/folder/folder_ops.h"
#include "app/comparison/onlyin/only_in_window.h"
#include "app/side/about_window.h"
#include "app/side/file_associations_window.h"
#include "app/side/update_window.h"
#include "app/side/whats_new_window.h"
#include "app/ui/window_set.h"

#include "app/app.h"
#include "app/find/filter/filter_panel.h"
#include "app/find/filter/find_in_files_window.h"
#include "app/find/filter/level_bar.h"
#include "app/find/textops/column_editor.h"
#include "app/find/textops/run_command.h"
#include "app/find/textops/share_safely.h"
#include "app/find/textops/split_export.h"
#include "app/find/textops/text_op_result_window.h"
#include "app/logs/live/alerts_window.h"
#include "app/logs/tools/merge_logs.h"
#include "app/logs/tools/patterns_window.h"
#include "app/logs/report/gaps_panel.h"
#include "app/logs/report/log_report_window.h"
#include "app/logs/report/timeline_panel.h"
#include "app/logs/live/open_remote_dialog.h"
#include "app/logs/live/remote_follow.h"
#include "app/logs/live/sources_window.h"
#include "app/comparison/compare/diff_panel.h"
#include "app/side/folder/folder_panel.h"
#include "app/side/folder/name_dialog.h"
#include "app/menus/menu_bar.h"
#include "app/find/navigation/font_window.h"
#include "app/find/navigation/goto_window.h"
#include "app/find/navigation/palette.h"
#include "app/find/navigation/quick_open.h"
#include "app/find/navigation/goto_symbol_window.h"
#include "app/find/navigation/shortcuts.h"
#include "app/side/properties/properties_window.h"
#include "app/recovery/recovery_window.h"
#include "app/structure/sqldump/sql_dump_window.h"
#include "app/find/search/results_panel.h"
#include "app/find/search/highlights_window.h"
#include "app/find/search/replace_preview_window.h"
#include "app/logs/values/match_values.h"
#include "app/logs/values/time_range.h"
#include "app/find/search/search_panel.h"
#include "app/shell/file_dialog_window.h"
#include "app/status_bar/status_bar.h"
#include "app/tabs/archive_window.h"
#include "app/tabs/banner.h"
#include "app/tabs/tab_bar.h"
#include "app/tabs/tab_switcher.h"
#include "app/ui/confirm_modal.h"
#include "app/ui/error_modal.h"
#include "app/logs/fields/id_patterns_window.h"
#include "app/logs/fields/log_fields_panel.h"
#include "app/structure/json/structure_panel.h"
#include "app/tables/compare_tables_window.h"
#include "app/tables/derive_window.h"
#include "app/tables/filter_rows_window.h"
#include "app/tables/group_rows_window.h"
#include "app/tables/join_tables_window.h"
#include "app/tables/pivot_window.h"
#include "app/structure/json/json_check_panel.h"
#include "app/structure/json/json_diff_panel.h"
#include "app/structure/json/json_fields_window.h"
#include "app/ops/clipboard/paste_history_window.h"
#include "app/tables/chart_panel.h"
#include "app/tables/column_stats_window.h"
#include "app/tables/problems_panel.h"

namespace quorvel {

namespace {

template <class W>
std::unique_ptr<Window> make() {
    return std::make_unique<W>();
}
template <class W>
std::unique_ptr<Panel> make_panel() {
    return std::make_unique<W>();
}

bool always(const App&) { return true; }

// The active tab is loaded and shows its text (not the hex view).
bool loaded_as_text(const App& app) {
    const Document* doc = app.active_document();
    return doc && doc->ready() && !doc->hex_view();
}

bool folder_shown(const App& app) { return folder_side_bar(app).shown && folder_side_bar(app).root.has_value(); }
bool level_bar_shown(const App& app) {
    return app.settings.level_bar && !app.settings.zen_mode && loaded_as_text(app) &&
           app.active_document()->language().tag == LanguageTag::Log;
}
bool banner_shown(const App& app) {
    const Document* doc = app.active_document();
    return doc && doc->notice.has_value();
}
bool filter_shown(const App& app) {
    const Document* doc = app.active_document();
    return app.windows.switches.filter && doc && doc->filter;
}
bool compare_exists(const App& app) { return app.frame_work.side_by_side.has_value(); }

// The switches of the panels whose windows come later; each window adds its tab's own condition
// (a Find All job, a filter, timeline data…) with its contents.
template <bool PanelSwitches::*flag>
bool switched_on(const App& app) {
    return app.windows.switches.*flag;
}
template <bool PanelSwitches::*flag>
bool switched_on_loaded(const App& app) {
    return app.windows.switches.*flag && loaded_as_text(app);
}

using S = PanelSide;
using P = PanelSwitches;

// The layout is the order: each panel takes its strip of what the ones before it left, so the
// menu bar spans the whole width above everything, the status bar the whole width below, the
// folder side bar runs between them, and so on. The status bar comes before the tab bar: the
// actions it recorded are applied before the tab bar is drawn.
constexpr PanelRow kPanelRows[] = {
    {.id = "menu", .side = S::Top, .zen_replaced = true, .shown = always, .make = make_panel<MenuBarPanel>},
    {.id = "status", .side = S::Bottom, .zen_replaced = true, .shown = always, .make = make_panel<StatusBar>},
    {.id = "folder", .side = S::Left, .resizable = true, .default_size = 240, .min_size = 120, .zen_replaced = true,
     .shown = folder_shown, .make = make_panel<FolderPanel>},
    {.id = "tabs", .side = S::Top, .zen_replaced = true, .shown = always, .make = make_panel<TabBar>},
    {.id = "search", .side = S::Top, .shown = switched_on<&P::search_bar>, .make = make_panel<SearchPanel>},
    {.id = "levels", .side = S::Top, .shown = level_bar_shown, .make = make_panel<LevelBar>},
    {.id = "results", .side = S::Bottom, .resizable = true, .default_size = 220, .shown = switched_on<&P::results>,
     .make = make_panel<ResultsPanel>},
    {.id = "filter", .side = S::Bottom, .resizable = true, .default_size = 260, .shown = filter_shown,
     .make = make_panel<FilterPanel>},
    {.id = "files", .side = S::Bottom, .resizable = true, .default_size = 240,
     .shown = switched_on<&P::find_in_files_results>, .make = make_panel<FilesPanel>},
    {.id = "timeline", .side = S::Bottom, .resizable = true, .default_size = 170, .shown = switched_on<&P::timeline>,
     .make = make_panel<TimelinePanel>},
    {.id = "json-diff", .side = S::Bottom, .resizable = true, .default_size = 180, .shown = switched_on<&P::json_diff>,
     .make = make_panel<JsonDiffPanel>},
    {.id = "json-check", .side = S::Bottom, .resizable = true, .default_size = 160,
     .shown = switched_on<&P::json_check>, .make = make_panel<JsonCheckPanel>},
    {.id = "chart", .side = S::Bottom, .resizable = true, .default_size = 200, .shown = switched_on<&P::chart>,
     .make = make_panel<ChartPanel>},
    {.id = "problems", .side = S::Bottom, .resizable = true, .default_size = 180, .shown = switched_on<&P::problems>,
     .make = make_panel<ProblemsPanel>},
    {.id = "gaps", .side = S::Bottom, .resizable = true, .default_size = 160, .shown = switched_on<&P::gaps>,
     .make = make_panel<GapsPanel>},
    {.id = "diff", .side = S::Bottom, .resizable = true, .default_size = 200, .shown = compare_exists,
     .make = make_panel<DiffPanel>},
    {.id = "only-in", .side = S::Bottom, .resizable = true, .default_size = 220, .shown = always,
     .make = make_panel<OnlyInPanel>},
    {.id = "banner", .side = S::Top, .separator = false, .shown = banner_shown, .make = make_panel<BannerPanel>},
    {.id = "json", .side = S::Left, .resizable = true, .default_size = 320, .min_size = 96,
     .shown = switched_on_loaded<&P::structure>, .make = make_panel<StructurePanel>},
    {.id = "fields", .side = S::Left, .resizable = true, .default_size = 300, .min_size = 96,
     .shown = switched_on_loaded<&P::fields>, .make = make_panel<LogFieldsPanel>},
};

std::unique_ptr<Window> (*const kDialogs[])() = {
    // The table tool windows, under every other window.
    make<FilterRowsWindow>, make<DeriveWindow>,
    make<TabSwitcher>, make<ArchiveChooser>,
    make<GotoDialog>, make<ShortcutsWindow>, make<FontWindow>, make<QuickOpenWindow>, make<CommandPalette>,
    make<RunCommandWindow>, make<FindInFilesWindow>, make<TextOpResultWindow>, make<ColumnEditorWindow>,
    make<SplitFileWindow>, make<ExportLinesWindow>, make<ShareSafelyWindow>,
    make<AlertsDialog>, make<OpenRemoteDialog>, make<FollowList>,
    make<NameDialog>, make<PropertiesWindow>,
    make<ConfirmModal>, make<ErrorModal>, make<RecoveryWindow>,
    make<LicensesWindow>, make<AboutWindow>, make<UpdateWindow>, make<WhatsNewWindow>, make<FileAssociationsWindow>,
    make<IdPatternsWindow>, make<PatternsWindow>, make<MergeLogsDialog>, make<LogReportWindow>, make<HighlightsWindow>, make<SqlDumpWindow>,
    make<ReplacePreviewWindow>, make<LogSourcesWindow>, make<MatchGroupWindow>, make<TimeRangeWindow>, make<GotoSymbolWindow>, make<GroupRowsWindow>, make<GroupsResultWindow>, make<PivotWindow>, make<JoinTablesWindow>, make<CompareTablesWindow>, make<JsonFieldsWindow>, make<PasteHistoryWindow>, make<OnlyInDialog>, make<PortableWindow>, make<UnpackFolderWindow>,
    make<ColumnStatsWindow>,
    // Over everything else while a desktop dialog is up.
    make<FileDialogWaitWindow>,
};

}  // namespace

std::span<const PanelRow> panel_table() { return kPanelRows; }

WindowSet::WindowSet() {
    for (const PanelRow& row : kPanelRows) {
        Panel* content = nullptr;
        if (row.make) {
            std::unique_ptr<Panel> panel = row.make();
            content = panel.get();
            windows_.push_back(std::move(panel));
        }
        panels_.push_back(DockedRow{&row, content});
    }
    for (const auto& make_dialog : kDialogs) {
        windows_.push_back(make_dialog());
        dialogs_.push_back(windows_.back().get());
    }
}

}  // namespace quorvel
