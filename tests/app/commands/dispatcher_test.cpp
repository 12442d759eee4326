// The dispatcher over every command: each one reaches its handler (shown by its effect on an
// App with real documents) or is reported unavailable; the command state; the frame's chords.
#include "app/commands/dispatcher.h"
#include "app/comparison/onlyin/only_in_window.h"
#include "app/find/search/search_panel.h"
#include "app/side/about_window.h"
#include "app/side/file_associations_window.h"
#include "app/tabs/archive/unpacked_windows.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "app/app.h"
#include "app/side/file_associations_commands.h"
#include "app/shell/file_dialog.h"
#include "app/commands/bindings.h"
#include "app/comparison/compare/compare_commands.h"
#include "app/comparison/compare/patch_commands.h"
#include "app/document/document.h"
#include "app/find/filter/filter_commands.h"
#include "app/find/filter/find_in_files_window.h"
#include "app/find/filter/tab_filter.h"
#include "app/find/navigation/font_window.h"
#include "app/find/navigation/goto_symbol_commands.h"
#include "app/find/navigation/goto_window.h"
#include "app/find/navigation/history.h"
#include "app/find/navigation/nav_commands.h"
#include "app/find/navigation/palette.h"
#include "app/find/navigation/quick_open.h"
#include "app/find/navigation/shortcuts.h"
#include "app/find/search/find_all_run.h"
#include "app/find/search/highlights_window.h"
#include "app/find/search/results_panel.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/search_commands.h"
#include "app/find/textops/column_editor.h"
#include "app/find/textops/edit_commands.h"
#include "app/find/textops/run_command.h"
#include "app/find/textops/share_safely.h"
#include "app/find/textops/split_export.h"
#include "app/find/textops/text_op_commands.h"
#include "app/split/split_view_commands.h"
#include "app/appearance/view_commands.h"
#include "app/input/input_events.h"
#include "app/logs/fields/id_patterns_window.h"
#include "app/logs/fields/logfields_commands.h"
#include "app/logs/live/alerts_window.h"
#include "app/logs/live/live_commands.h"
#include "app/logs/live/open_remote_dialog.h"
#include "app/logs/live/sources_commands.h"
#include "app/logs/report/gaps_panel.h"
#include "app/logs/report/log_report_window.h"
#include "app/logs/report/logreport_commands.h"
#include "app/logs/report/timeline_panel.h"
#include "app/logs/tools/logtools_commands.h"
#include "app/logs/tools/merge_logs.h"
#include "app/logs/tools/patterns_window.h"
#include "app/ops/clipboard/clipboard_commands.h"
#include "app/ops/clipboard/paste_history_window.h"
#include "app/ops/code/code_commands.h"
#include "app/ops/convert/json_convert_commands.h"
#include "app/side/folder/folder_commands.h"
#include "app/side/folder/tab_system_commands.h"
#include "app/side/properties/properties_commands.h"
#include "app/side/update_commands.h"
#include "app/structure/json/json_check_panel.h"
#include "app/structure/json/json_commands.h"
#include "app/structure/json/json_panel_commands.h"
#include "app/structure/json/structure.h"
#include "app/structure/sqldump/sql_dump_commands.h"
#include "app/tables/conversions_log_table_commands.h"
#include "app/tables/join_tables_commands.h"
#include "app/tables/problems_commands.h"
#include "app/tables/table_commands.h"
#include "app/commands/command_keys.h"
#include "app/frame/frame_keys.h"
#include "app/tabs/file_commands.h"
#include "app/tabs/tab_bar.h"
#include "app/tabs/tab_switcher.h"
#include "app/ui/error.h"
#include "app/side/folder/folder_ops.h"
#include "app/comparison/compare/compare_ops.h"
#include "app/logs/live/sources_window.h"
#include "app/side/update_window.h"
#include "app/structure/sqldump/sql_dump_window.h"
#include "app/find/navigation/goto_symbol_window.h"
#include "app/side/properties/properties_window.h"
#include "i18n.h"
#include "support/scratch_dir.h"
#include "view/highlight/language.h"
#include "app/structure/json/structure_panel.h"
#include "app/logs/fields/log_fields_panel.h"
#include "app/find/filter/filter_panel.h"

namespace quorvel {
namespace {

// Two untitled tabs holding text, the second active.
struct Fixture {
    // Declared before `input`, and `run` hands both to the dispatcher by reference, so a command
    // works on the same App and event list that the checks read afterwards.
    App app{RepaintNotifier{}};
    FrameInput input;

    // The text is 23 bytes long, with lines starting at 0, 11 and 17; nearly all offsets in the
    // tests below follow from that. It arrives through type_text, so a tab starts out modified and
    // with one step to undo: kUndo brings the length to 0. The caret ends at 2, inside "alpha".
    // The tab created last is the active one, so with the default of two tabs active_tab is 1.
    Fixture(std::size_t tab_count = 2) {
        for (std::size_t i = 0; i < tab_count; ++i) {
            app.new_untitled_tab();
            app.tabs.back()->type_text("alpha beta\ngamma\ndelta\n");
            app.tabs.back()->set_caret(2);
        }
    }
    // Looked up anew on each call: after a command that switches or closes tabs, this is the tab
    // that is active now, not the one from before. It dereferences the active document without a
    // check, so a fixture built with 0 tabs must not use it.
    Document& doc() { return *app.active_document(); }
    // The interface pointer is null, so a command that needs the window or the system clipboard
    // finds none. What a command does through events, such as Cut and Copy, lands in `input`.
    CommandOutcome run(Command c) {
        CommandContext context{app, nullptr, &input};
        return execute_command(context, c);
    }
};

// Gives "" both when there is no message and when the message is empty, so comparing with "" is
// how the tests say that nothing was reported.
std::string status_text(const App& app) { return app.status.message ? app.status.message->text : ""; }

// One row of the command table. `setup` prepares a fresh Fixture, the command runs once, and
// `reached` looks at the result straight away. No frames are drawn and no background work is
// waited for in between, so rows for longer work check that it was started, not what it finds.
struct Effect {
    Command command;
    std::function<void(Fixture&)> setup;
    std::function<bool(Fixture&)> reached;
};

// The save dialog's double: counts the save dialogs asked and cancels each.
// A settings file in a folder of this test process: Export settings writes it, Import reads it.
std::filesystem::path settings_file() {
    // Static, so the folder is made at the first call and the same path comes back for the rest of
    // the process. The import, export, folder and comparison rows share it, which is why a row
    // that depends on the file's content removes or rewrites it in its own setup.
    static const test::ScratchDir dir{"dispatch-settings"};
    return dir / "quorvel.settings";
}

// The chooser answers every dialog with `path`.
void answer_with(Fixture& f, const std::filesystem::path& path) {
    // The path is captured by value because the chooser is called later, when the command runs and
    // this function's argument is gone.
    file_dialogs(f.app).choose_files = [path](const FileDialogRequest&) { return FileDialogAnswer{{path}, std::nullopt}; };
}

// The counter is shared by several rows of the table, so it goes back to 0 here, at the start of
// each row's setup. The chooser keeps its own shared_ptr, which keeps the number alive as long as
// the App may call it.
void count_save_dialogs(Fixture& f, const std::shared_ptr<int>& saves) {
    *saves = 0;
    file_dialogs(f.app).choose_files = [saves](const FileDialogRequest& r) {
        // Both the kind and the title must match. A save dialog of another command, for instance
        // an export with its own title, leaves the count alone.
        if (r.kind == FileDialogRequest::Kind::Save && r.title == "Save As") ++*saves;
        return FileDialogAnswer{};
    };
}

// Builds the table that EveryCommandReachesItsHandlerOrIsReportedUnavailable walks. Adding an
// available command means adding exactly one row here: a missing row stops that test, and a
// doubled one breaks its final count. The lambdas run after this function has returned, so
// whatever they share is held by shared_ptr or copied, never captured by reference.
std::vector<Effect> effects() {
    auto none = [](Fixture&) {};
    // Written by the chooser inside `setup` and read in `reached`. The two are separate lambdas,
    // so the title has to live outside both.
    const auto asked = std::make_shared<std::string>();
    const auto saves = std::make_shared<int>(0);
    std::vector<Effect> out = {
        {cmd::kNew, none, [](Fixture& f) { return f.app.tabs.size() == 3 && f.app.active_tab == 2; }},
        // Open asks the file chooser (a double here) with the dialog's title.
        {cmd::kOpen,
         [asked](Fixture& f) {
             // Emptied first, so that the title found afterwards can come from this run alone.
             asked->clear();
             file_dialogs(f.app).choose_files = [asked](const FileDialogRequest& r) {
                 *asked = r.title;
                 // A default answer carries no path and counts as a cancelled dialog: the command
                 // gets as far as asking, and no file is opened.
                 return FileDialogAnswer{};
             };
         },
         [asked](Fixture&) { return *asked == "Open"; }},
        // The line commands, on "alpha beta\ngamma\ndelta\n" with the caret after "al".
        {cmd::kDeleteLine, none, [](Fixture& f) { return f.doc().text_length() == 12; }},
        {cmd::kDuplicateLine, none, [](Fixture& f) { return f.doc().text_length() == 34; }},
        {cmd::kDeleteToLineStart, none, [](Fixture& f) { return f.doc().text_length() == 21 && f.doc().caret() == 0; }},
        {cmd::kDeleteToLineEnd, none, [](Fixture& f) { return f.doc().text_length() == 15 && f.doc().caret() == 2; }},
        // Plain text has no comments; a shell script's line gets its "# ".
        {cmd::kToggleComment, [](Fixture& f) { f.doc().language_override = std::uint8_t(LanguageTag::Shell); },
         [](Fixture& f) { return f.doc().text_length() > 23; }},
        // An untitled tab is saved under a name asked for; Save As asks even for a saved file
        // with a path, which Save leaves alone; Save All asks for each modified untitled tab.
        {cmd::kSave, [saves](Fixture& f) { count_save_dialogs(f, saves); }, [saves](Fixture&) { return *saves == 1; }},
        {cmd::kSaveAs,
         [saves](Fixture& f) {
             count_save_dialogs(f, saves);
             f.doc().set_path("/nonexistent/saved.txt");
             // Equal ids mean that the text is as it was last saved. With a path and nothing
             // modified, a dialog can only come from Save As asking regardless.
             f.doc().saved_modification_id = f.doc().modification_id;
         },
         [saves](Fixture&) { return *saves == 1; }},
        {cmd::kSaveAll, [saves](Fixture& f) { count_save_dialogs(f, saves); }, [saves](Fixture&) { return *saves == 2; }},
        {cmd::kSaveSelection, none, [](Fixture& f) { return error_text(f.app) == "Select some text first."; }},
        {cmd::kExit, none, [](Fixture& f) { return f.app.run.close_window_requested && f.app.tabs.size() == 2; }},
        // The settings go to the file the dialog names and come back from it.
        {cmd::kExportSettings,
         [](Fixture& f) {
             // Removes what another row may have left in the shared file, so the font size found
             // in it must have been written by this export.
             std::filesystem::remove(settings_file());
             // 21 differs from the default of 14, which the kZoomReset row shows, so the exported
             // line proves that the current value was written and not a default.
             f.app.settings.font_size = 21;
             answer_with(f, settings_file());
         },
         [](Fixture&) { return test::read_file(settings_file()).find("font_size=21\n") != std::string::npos; }},
        {cmd::kImportSettings,
         [](Fixture& f) {
             // The stream is a temporary, destroyed at the end of this statement. The file is
             // therefore flushed and closed before the command reads it.
             std::ofstream(settings_file()) << "# Quorvel settings\nfont_size=9\n";
             answer_with(f, settings_file());
         },
         [](Fixture& f) { return f.app.settings.font_size == 9; }},
        {cmd::kReopenClosedFile, [](Fixture& f) { f.app.windows.find<TabBar>().note_closed({"/nonexistent/closed.log", std::nullopt}); },
         [](Fixture& f) { return f.app.windows.find<TabBar>().closed_tabs().empty() && f.app.tabs.size() == 3; }},
        {cmd::kCloseTab, [](Fixture& f) { f.doc().saved_modification_id = f.doc().modification_id; },
         [](Fixture& f) { return f.app.tabs.size() == 1; }},
        {cmd::kCloseOthers, [](Fixture& f) { f.app.tabs[0]->saved_modification_id = f.app.tabs[0]->modification_id; },
         [](Fixture& f) { return f.app.tabs.size() == 1; }},
        {cmd::kCloseAll, [](Fixture& f) { f.app.tabs[0]->saved_modification_id = f.app.tabs[0]->modification_id; },
         [](Fixture& f) { return f.app.tabs.size() == 1 && status_text(f.app).find('1') != std::string::npos; }},
        {cmd::kPinTab, none, [](Fixture& f) { return f.app.tabs[0]->pinned && f.app.active_tab == 0; }},
        {cmd::kNextTab, none, [](Fixture& f) { return f.app.windows.find<TabSwitcher>().state().has_value(); }},
        {cmd::kPrevTab, none, [](Fixture& f) { return f.app.windows.find<TabSwitcher>().state().has_value(); }},
        {cmd::kNextTabBar, none, [](Fixture& f) { return f.app.active_tab == 0; }},
        {cmd::kPrevTabBar, none, [](Fixture& f) { return f.app.active_tab == 0; }},
        {cmd::kUndo, none, [](Fixture& f) { return f.doc().text_length() == 0; }},
        {cmd::kRedo, [](Fixture& f) { f.doc().undo(); }, [](Fixture& f) { return f.doc().text_length() == 23; }},
        {cmd::kCut, none, [](Fixture& f) { return f.input.events.size() == 1 && f.input.events[0].kind == InputKind::Cut; }},
        {cmd::kCopy, none, [](Fixture& f) { return f.input.events.size() == 1 && f.input.events[0].kind == InputKind::Copy; }},
        // Paste reads the system clipboard through the interface; without one nothing is pasted.
        {cmd::kPaste, none, [](Fixture& f) { return f.input.events.empty(); }},
        {cmd::kSelectAll, none, [](Fixture& f) { return f.doc().anchor() == 0 && f.doc().caret() == 23; }},
        {cmd::kSelectWord, none, [](Fixture& f) { return f.doc().selection_start() == 0 && f.doc().selection_end() == 5; }},
        {cmd::kSelectLine, none, [](Fixture& f) { return f.doc().selection_start() == 0 && f.doc().selection_end() == 11; }},
        {cmd::kInsertDateTime, none, [](Fixture& f) { return f.doc().text_length() == 23 + 19; }},
        {cmd::kToggleBookmark, none, [](Fixture& f) { return f.doc().bookmarks.size() == 1; }},
        {cmd::kNextBookmark, [](Fixture& f) { f.doc().set_caret(11); f.doc().toggle_bookmark(); f.doc().set_caret(0); },
         [](Fixture& f) { return f.doc().caret() == 11 && !f.doc().has_selection(); }},
        {cmd::kPrevBookmark, [](Fixture& f) { f.doc().set_caret(0); f.doc().toggle_bookmark(); f.doc().set_caret(20); },
         [](Fixture& f) { return f.doc().caret() == 0; }},
        {cmd::kSelectNextBookmark, [](Fixture& f) { f.doc().set_caret(11); f.doc().toggle_bookmark(); f.doc().set_caret(0); },
         [](Fixture& f) { return f.doc().caret() == 11 && f.doc().anchor() == 0; }},
        {cmd::kSelectPrevBookmark, [](Fixture& f) { f.doc().set_caret(0); f.doc().toggle_bookmark(); f.doc().set_caret(20); },
         [](Fixture& f) { return f.doc().caret() == 0 && f.doc().anchor() == 20; }},
        {cmd::kClearBookmarks, [](Fixture& f) { f.doc().toggle_bookmark(); }, [](Fixture& f) { return f.doc().bookmarks.empty(); }},
        {cmd::kReadOnly, none, [](Fixture& f) { return f.doc().read_only(); }},
        {cmd::kWordWrap, none, [](Fixture& f) { return f.doc().wrap && f.doc().scroll_to_caret; }},
        {cmd::kHexView, none, [](Fixture& f) { return f.doc().hex_view() && f.doc().scroll_to_caret; }},
        {cmd::kFold, none, [](Fixture& f) { return f.doc().nav_cancel.has_value(); }},
        {cmd::kFoldAll1, none, [](Fixture& f) { return f.doc().nav_cancel.has_value(); }},
        {cmd::kFoldAll2, none, [](Fixture& f) { return f.doc().nav_cancel.has_value(); }},
        {cmd::kUnfold, [](Fixture& f) { f.doc().folds.folds = {Fold{0, 17, 11, 1}}; },
         [](Fixture& f) { return f.doc().folds.folds.empty(); }},
        {cmd::kUnfoldAll, [](Fixture& f) { f.doc().folds.folds = {Fold{0, 17, 11, 1}, Fold{11, 23, 17, 1}}; },
         [](Fixture& f) { return f.doc().folds.folds.empty(); }},
        {cmd::kSyntax, none, [](Fixture& f) { return !f.app.settings.syntax; }},
        {cmd::kShowWhitespace, none, [](Fixture& f) { return f.app.settings.show_ws; }},
        {cmd::kDarkTheme, none, [](Fixture& f) { return f.app.settings.theme == 1; }},
        {cmd::kSystemTheme, none, [](Fixture& f) { return f.app.settings.theme_follows_system; }},
        {cmd::kLevelBar, none, [](Fixture& f) { return !f.app.settings.level_bar; }},
        {cmd::kZoomIn, none, [](Fixture& f) { return f.app.settings.font_size == 15; }},
        {cmd::kZoomOut, none, [](Fixture& f) { return f.app.settings.font_size == 13; }},
        {cmd::kZoomReset, [](Fixture& f) { f.app.settings.font_size = 30; }, [](Fixture& f) { return f.app.settings.font_size == 14; }},
        // Full screen is asked of the window; without one there is nothing to ask.
        {cmd::kFullscreen, none, [](Fixture& f) { return !f.app.settings.fullscreen; }},
        {cmd::kZen, none, [](Fixture& f) { return f.app.settings.zen_mode; }},
        {cmd::kPerfOverlay, none, [](Fixture& f) { return f.app.settings.frame_stats_on; }},
        {cmd::kLineNumbers, none, [](Fixture& f) { return f.app.settings.gutter; }},
        {cmd::kJsonCrumb, none, [](Fixture& f) { return !f.app.settings.json_crumb; }},
        {cmd::kColourBlind, none, [](Fixture& f) { return f.app.settings.colour_blind_palette; }},
        {cmd::kCheckUpdates, none, [](Fixture& f) { return update_record(f.app).state.is<UpdateState::Checking>(); }},
        {cmd::kAbout, none, [](Fixture& f) { return f.app.windows.find<AboutWindow>().is_open(); }},
        {cmd::kThirdPartyLicenses, none, [](Fixture& f) { return f.app.windows.find<LicensesWindow>().is_open(); }},
        {cmd::kFileAssociations, none, [](Fixture& f) { return f.app.windows.find<FileAssociationsWindow>().shown(f.app); }},
        {cmd::kGotoLine, none, [](Fixture& f) { return f.app.windows.find<GotoDialog>().state().open && f.app.windows.find<GotoDialog>().state().mode == GotoMode::Line; }},
        {cmd::kGotoOffset, none, [](Fixture& f) { return f.app.windows.find<GotoDialog>().state().open && f.app.windows.find<GotoDialog>().state().mode == GotoMode::ByteOffset; }},
        {cmd::kGotoTime, none, [](Fixture& f) { return f.app.windows.find<GotoDialog>().state().open && f.app.windows.find<GotoDialog>().state().mode == GotoMode::Time; }},
        {cmd::kNavBack, [](Fixture& f) { navigation_history(f.app).back.push_back(NavPosition{f.app.tabs[0]->id(), 5, 0}); },
         [](Fixture& f) { return f.app.active_tab == 0 && f.doc().caret() == 5 && navigation_history(f.app).forward.size() == 1; }},
        {cmd::kNavForward, [](Fixture& f) { navigation_history(f.app).forward.push_back(NavPosition{f.app.tabs[0]->id(), 7, 0}); },
         [](Fixture& f) { return f.app.active_tab == 0 && f.doc().caret() == 7 && navigation_history(f.app).back.size() == 1; }},
        {cmd::kGotoFile, none, [](Fixture& f) { return f.app.windows.find<QuickOpenWindow>().is_open(); }},
        {cmd::kPalette, none, [](Fixture& f) { return f.app.windows.find<CommandPalette>().is_open(); }},
        {cmd::kShortcuts, none, [](Fixture& f) { return f.app.windows.find<ShortcutsWindow>().state().open; }},
        {cmd::kFont, none, [](Fixture& f) { return f.app.windows.find<FontWindow>().is_open(); }},
        {cmd::kTableView, none, [](Fixture& f) { return f.doc().table_view; }},
        // Following and alerts.
        {cmd::kFollow, none, [](Fixture& f) { return f.doc().follow; }},
        {cmd::kAlerts, none, [](Fixture& f) { return f.app.windows.find<AlertsDialog>().is_open(); }},
        {cmd::kOpenRemote, none, [](Fixture& f) { return f.app.windows.find<OpenRemoteDialog>().is_open(); }},
        // Log fields and id tracing: the caret's line holds an id.
        {cmd::kLogFields, none, [](Fixture& f) { return f.app.windows.find<LogFieldsPanel>().switched_on(); }},
        {cmd::kFollowId,
         [](Fixture& f) {
             // The typed text goes in at 10, before the line break, so the first line becomes
             // "alpha beta request_id=r-7" and the caret ends at 10 + 15 = 25, still on that line.
             // The command has to pick "r-7" out of the line, put it into the search pattern and
             // start a filter.
             f.doc().set_caret(10);  // the end of "alpha beta"
             f.doc().type_text(" request_id=r-7");
         },
         [](Fixture& f) { return filter_run(f.app, f.doc().id()) && search_bar_state(f.app).query.pattern == "r-7"; }},
        {cmd::kIdPatterns, none, [](Fixture& f) { return f.app.windows.find<IdPatternsWindow>().is_open(); }},
        // The log tool windows: each shows and starts its run on the tab.
        {cmd::kLogReport, none,
         [](Fixture& f) {
             // Two things are checked in this row: the window is open, and it holds a job under
             // this document's id. An open window without a job for the tab would fail.
             const LogReportWindow& w = f.app.windows.find<LogReportWindow>();
             return w.open && w.job_of(f.doc().id());
         }},
        {cmd::kTimeline, none,
         [](Fixture& f) { return f.app.windows.find<TimelinePanel>().switched_on() && f.app.windows.find<TimelinePanel>().job_of(f.doc().id()); }},
        {cmd::kTimeGaps, none,
         [](Fixture& f) { return f.app.windows.find<GapsPanel>().switched_on() && f.app.windows.find<GapsPanel>().job_of(f.doc().id()); }},
    };
    // The search bar: Find and Replace open it (Replace with its replace row); find next and Find
    // All search the pattern "beta" of the text.
    const auto beta = [](Fixture& f) { search_bar_state(f.app).query.pattern = "beta"; };
    // kFind and kReplace open the same panel, so the replace row is what tells them apart: hidden
    // after one, shown after the other.
    out.push_back({cmd::kFind, none, [](Fixture& f) { return f.app.windows.find<SearchPanel>().switched_on() && !search_bar_state(f.app).replace_row_shown; }});
    out.push_back({cmd::kReplace, none, [](Fixture& f) { return f.app.windows.find<SearchPanel>().switched_on() && search_bar_state(f.app).replace_row_shown; }});
    // The search is not waited for. That nav_cancel is set shows that a move through the document
    // has been started; the same sign serves the previous-match, bracket, level and fold rows.
    out.push_back({cmd::kFindNext, beta, [](Fixture& f) { return f.doc().nav_cancel.has_value(); }});
    out.push_back({cmd::kFindPrev, beta, [](Fixture& f) { return f.doc().nav_cancel.has_value(); }});
    out.push_back({cmd::kFindAll, beta, [](Fixture& f) { return find_all_run(f.app, f.doc().id()) && f.app.windows.find<ResultsPanel>().switched_on(); }});
    // Stepping through a Find All list, the caret tools and the Highlights window.
    const auto listed = [](Fixture& f) {
        // A hand-made result: the one match 6..10 is "beta" in "alpha beta". It carries the
        // document's current version, so the list belongs to the text as it stands, and it is
        // marked done so that no search is still under way.
        auto job = std::make_shared<FindAllJob>();
        job->version = f.doc().version();
        job->state.matches = {{6, 10}};
        job->state.done = true;
        f.app.windows.find<ResultsPanel>().put_run(f.doc().id(), job);
        f.app.windows.find<ResultsPanel>().set_switched_on(true);
    };
    // With one match in the list both directions arrive at the same place, so one check serves
    // both. That includes the step back, although the caret at 2 stands before the match at 6.
    for (const Command step : {Command(cmd::kNextResult), Command(cmd::kPrevResult)}) {
        out.push_back({step, listed, [](Fixture& f) {
                           return f.doc().selection_start() == 6 && f.doc().selection_end() == 10 &&
                                  status_text(f.app) == "Match 1 of 1";
                       }});
    }
    // The text holds no bracket at all, so what is checked is that the search for one was started,
    // not where it leads.
    for (const Command bracket : {Command(cmd::kMatchBracket), Command(cmd::kSelectMatchingBrace)})
        out.push_back({bracket, none, [](Fixture& f) { return f.doc().nav_cancel.has_value(); }});
    // Without a selection the command begins by selecting the word at the caret: from 2 that is
    // "alpha", 0..5.
    out.push_back({cmd::kAddNextOccurrence, none,
                   [](Fixture& f) { return f.doc().selection_start() == 0 && f.doc().selection_end() == 5; }});
    out.push_back({cmd::kHighlights, none, [](Fixture& f) { return f.app.windows.find<HighlightsWindow>().shown(f.app); }});
    // The filter, the level navigation, find in files, the text tools.
    out.push_back({cmd::kFilter, [](Fixture& f) { search_bar_state(f.app).query.pattern = "gamma"; },
                   [](Fixture& f) { return filter_run(f.app, f.doc().id()) != nullptr && f.app.windows.find<FilterPanel>().switched_on(); }});
    // No filter exists yet in this fixture and the pattern is empty; in that state the command
    // brings up the search panel, where a pattern can be entered.
    out.push_back({cmd::kFilterWithin, none, [](Fixture& f) { return f.app.windows.find<SearchPanel>().switched_on(); }});
    out.push_back({cmd::kNextLevel, none, [](Fixture& f) { return f.doc().nav_cancel.has_value(); }});
    out.push_back({cmd::kPrevLevel, none, [](Fixture& f) { return f.doc().nav_cancel.has_value(); }});
    out.push_back({cmd::kFindInFiles, none, [](Fixture& f) { return f.app.windows.find<FindInFilesWindow>().is_open(); }});
    out.push_back({cmd::kRunCommand, none, [](Fixture& f) { return f.app.windows.find<RunCommandWindow>().state().open; }});
    out.push_back({cmd::kCopyMarkdown, [](Fixture& f) { f.doc().set_selection(0, 5); },
                   [](Fixture& f) { return status_text(f.app) == "Copied."; }});
    // With an X display the HTML goes on the clipboard, without one the plain text does.
    out.push_back({cmd::kCopyHtml, [](Fixture& f) { f.doc().set_selection(0, 5); },
                   [](Fixture& f) {
                       // Either outcome is accepted, because it depends on the machine that runs
                       // the test. The reason in brackets varies as well, so only the beginning is
                       // compared. ABoundChordRunsItsCommandAndCaseOpsNeedASelection fixes the
                       // case without a display.
                       return status_text(f.app) == "Copied." ||
                              status_text(f.app).starts_with("HTML could not be put on the clipboard; copied as plain text (");
                   }});
    out.push_back({cmd::kPasteHistory, [](Fixture& f) { f.app.windows.find<PasteHistoryWindow>().history().record("copied"); },
                   [](Fixture& f) { return f.app.windows.find<PasteHistoryWindow>().is_open(); }});
    out.push_back({cmd::kColumnEditor, none,
                   [](Fixture& f) { return f.app.windows.find<ColumnEditorWindow>().shown(f.app); }});
    out.push_back({cmd::kSplitFile, none, [](Fixture& f) { return f.app.windows.find<SplitFileWindow>().shown(f.app); }});
    out.push_back({cmd::kShareSafely, none, [](Fixture& f) { return f.app.windows.find<ShareSafelyWindow>().is_open(); }});
    out.push_back({cmd::kExportLines, none,
                   [](Fixture& f) { return f.app.windows.find<ExportLinesWindow>().shown(f.app); }});
    // The tab is untitled, so there is no file name to copy. The refusal in the status bar is the
    // effect that shows the handler ran.
    out.push_back({cmd::kCopyFileLine, none,
                   [](Fixture& f) { return status_text(f.app) == "Save the document first: it has no file."; }});
    // Makes one row for each text operation by counting from 0 up to and including JsonEscape,
    // which relies on the values being consecutive and JsonEscape being the last. An operation
    // added after it would get no row here, and its command, once available, would stop the table
    // test.
    for (std::uint8_t op = 0; op <= std::uint8_t(TextOp::JsonEscape); ++op) {
        // Selects 0..11, the whole first line with its line break, so that operations which need a
        // selection have one.
        out.push_back({cmd::text(TextOp(op)), [](Fixture& f) { f.doc().set_selection(0, 11); },
                       [op](Fixture& f) {
                           // Counting duplicates changes no text and reports through the task
                           // list, so it is checked there. The other operations announce
                           // themselves in the search bar's message.
                           if (TextOp(op) == TextOp::CountDuplicates)
                               return f.app.tasks.tasks.size() == 1 && f.app.tasks.tasks[0].label == "Counting duplicate lines";
                           // The bytes E2 80 A6 are the UTF-8 form of the ellipsis, so the message
                           // is the operation's title followed by "…". `op` is captured by value,
                           // since the loop has moved on by the time the row runs.
                           return search_bar_message(f.app) == std::string(text_op_title(TextOp(op))) + "\xE2\x80\xA6";
                       }});
    }
    // Two tabs, the second active. 1 has to move to index 0. 2 is already active, 3 to 8 name tabs
    // that do not exist and change nothing, and 9 stands for the last tab, so all of these end at
    // index 1.
    for (std::uint8_t n = 1; n <= 9; ++n) {
        out.push_back({cmd::goto_tab(n), none, [n](Fixture& f) { return f.app.active_tab == (n == 1 ? 0u : 1u); }});
    }
    // Following the system is switched on first, because choosing a theme has to do two things:
    // store the theme's index and stop following the system.
    for (std::size_t t = 0; t < kUiThemeCount; ++t) {
        out.push_back({cmd::theme(UiTheme(t)), [](Fixture& f) { f.app.settings.theme_follows_system = true; },
                       [t](Fixture& f) { return f.app.settings.theme == t && !f.app.settings.theme_follows_system; }});
    }
    // The setting starts at 9, so that choosing the first code theme, index 0, shows as a change
    // too.
    for (std::size_t c = 0; c < kCodeThemeCount; ++c) {
        out.push_back({cmd::code_theme(CodeTheme(c)), [](Fixture& f) { f.app.settings.code_theme = 9; },
                       [c](Fixture& f) { return f.app.settings.code_theme == c; }});
    }
    // The folder side bar: the picker is asked with its title; closing and hiding need a folder.
    {
        const auto folder_title = std::make_shared<std::string>();
        out.push_back({cmd::kOpenFolder,
                       [folder_title](Fixture& f) {
                           folder_title->clear();
                           file_dialogs(f.app).choose_files = [folder_title](const FileDialogRequest& r) {
                               // The title is recorded for a folder request only. If the command
                               // asked for a file instead, the string would stay empty and the row
                               // would fail.
                               if (r.kind == FileDialogRequest::Kind::Folder) *folder_title = r.title;
                               return FileDialogAnswer{};
                           };
                       },
                       [folder_title](Fixture&) { return *folder_title == "Open folder"; }});
    }
    // The settings file's parent is the scratch folder, a directory that really exists, so the
    // side bar has something to open. Closing must clear the root as well as hide the bar.
    out.push_back({cmd::kCloseFolder, [](Fixture& f) { open_folder(f.app, settings_file().parent_path()); },
                   [](Fixture& f) { return !folder_side_bar(f.app).root && !folder_side_bar(f.app).shown; }});
    // Hiding differs from closing in one point: the bar is no longer shown but the root stays, so
    // the folder is still there when the bar comes back.
    out.push_back({cmd::kSidebar, [](Fixture& f) { open_folder(f.app, settings_file().parent_path()); },
                   [](Fixture& f) { return folder_side_bar(f.app).root && !folder_side_bar(f.app).shown; }});
    // The desktop's programs cannot be found on an empty PATH: the failure names the action.
    const std::pair<Command, const char*> system_actions[] = {
        {cmd::kRevealFile, "Could not show the file in its folder"},
        {cmd::kOpenTerminal, "Could not open a terminal"},
        {cmd::kOpenWithDefault, "Could not open the file with its default app"},
    };
    // These three rows change PATH for the whole process. The setup keeps the old value in another
    // environment variable, since setup and check share no local state, and the check puts it back
    // as its first step, so it is restored even when the row then fails. A row of this kind must
    // therefore run both of its lambdas.
    for (const auto& [kind, words] : system_actions) {
        const std::string expected = words;
        out.push_back({kind,
                       [](Fixture& f) {
                           // Gives the tab a path, so the command gets past needing a file and
                           // goes on to look for a program.
                           f.doc().set_path(settings_file());
                           // The App was built while PATH was still intact, so it may already hold
                           // a terminal. Clearing it makes the command depend on the empty PATH.
                           f.app.system_programs.terminal.reset();
                           ::setenv("QUORVEL_SAVED_PATH", std::getenv("PATH") ? std::getenv("PATH") : "", 1);
                           ::setenv("PATH", "/nonexistent-bin", 1);
                       },
                       [expected](Fixture& f) {
                           ::setenv("PATH", std::getenv("QUORVEL_SAVED_PATH"), 1);
                           // error_shown is asked first, so the optional text is read only when
                           // there is an error. Only the start is compared: the rest of the
                           // message is the particular cause.
                           return error_shown(f.app) && error_text(f.app)->starts_with(expected);
                       }});
    }
    // The comparison: started against a file, stepped, switched side by side.
    {
        const auto compare_title = std::make_shared<std::string>();
        out.push_back({cmd::kCompare,
                       [compare_title](Fixture& f) {
                           compare_title->clear();
                           file_dialogs(f.app).choose_files = [compare_title](const FileDialogRequest& r) {
                               *compare_title = r.title;
                               return FileDialogAnswer{};
                           };
                       },
                       [compare_title](Fixture&) { return *compare_title == "Compare with\xE2\x80\xA6"; }});
    }
    // The flag starts out off and flips even though nothing is being compared;
    // SideBySideWithoutAComparisonAsksForOne covers the hint that goes with it.
    out.push_back({cmd::kCompareSideBySide, none, [](Fixture& f) { return compare_state(f.app).side_by_side_shown; }});
    // The saved state can be compared only for a tab with a file, hence the path. The target's
    // kind tells this comparison from one with another file.
    out.push_back({cmd::kCompareSaved, [](Fixture& f) { f.doc().set_path(settings_file()); },
                   [](Fixture& f) { return compare_session(f.app) && compare_session(f.app)->target.kind == CompareTarget::Kind::Saved; }});
    out.push_back({cmd::kCompareBackup, [](Fixture& f) { f.doc().set_path("/nonexistent/a.txt"); },
                   [](Fixture& f) {
                       // The backup's name is the document's path with ".bak" appended. Neither
                       // file exists; the session is looked at right after the start, so its
                       // target is already set while no read has to have succeeded.
                       return compare_session(f.app) && compare_session(f.app)->target.path == "/nonexistent/a.txt.bak";
                   }});
    for (const Command step : {Command(cmd::kNextDiff), Command(cmd::kPrevDiff)}) {
        // Without a comparison the step says what to do first.
        out.push_back({step, none, [](Fixture& f) {
                           // The escaped bytes are the UTF-8 forms of "→" and "…". The text must
                           // match the application's message exactly, byte for byte.
                           return status_text(f.app) == "Compare the file with another first (File \xE2\x86\x92 Compare with\xE2\x80\xA6).";
                       }});
    }
    {
        const auto patch_title = std::make_shared<std::string>();
        out.push_back({cmd::kApplyPatch,
                       [patch_title](Fixture& f) {
                           patch_title->clear();
                           file_dialogs(f.app).choose_files = [patch_title](const FileDialogRequest& r) {
                               *patch_title = r.title;
                               return FileDialogAnswer{};
                           };
                       },
                       [patch_title](Fixture&) { return *patch_title == "Apply patch\xE2\x80\xA6"; }});
    }
    out.push_back({cmd::kJsonStructure, none, [](Fixture& f) {
                       return f.app.windows.find<StructurePanel>().switched_on() && structure_state(f.app, f.doc().id()) != nullptr;
                   }});
    out.push_back({cmd::kProperties, none, [](Fixture& f) {
                       const auto& job = f.app.windows.find<PropertiesWindow>().job();
                       // The job pointer is tested before it is used, as it is null while nothing
                       // has been started. The id then shows that the properties are being
                       // gathered for the active tab.
                       return job && job->document_id == f.doc().id();
                   }});
    // The conversions: the table starts its task; the exports ask for their file first.
    out.push_back({cmd::kJsonlTable, none, [](Fixture& f) {
                       return f.app.tasks.tasks.size() == 1 && f.app.tasks.tasks[0].label == "Converting JSON Lines";
                   }});
    // Both exports share a flow, asking for the target file before converting, and differ in the
    // dialog's title and the extension proposed.
    for (const auto& [kind, title] : {std::pair{Command(cmd::kArrayToLines), "Save as JSON Lines"},
                                     std::pair{Command(cmd::kLinesToArray), "Save as a JSON array"}}) {
        const auto asked_title = std::make_shared<std::string>();
        out.push_back({kind,
                       [asked_title](Fixture& f) {
                           asked_title->clear();
                           file_dialogs(f.app).choose_files = [asked_title](const FileDialogRequest& r) {
                               *asked_title = r.title + "|" + r.proposed_name;
                               return FileDialogAnswer{};
                           };
                       },
                       [asked_title, title, kind](Fixture& f) {
                           // The expected name is built from the tab's own name: a tab called "x"
                           // would give "x.jsonl" for array to lines and "x.json" for the other
                           // direction.
                           const std::string name = f.doc().tab_name() + (kind == cmd::kArrayToLines ? ".jsonl" : ".json");
                           return *asked_title == std::string(title) + "|" + name;
                       }});
    }
    // The tables window opens and the active tab's scan starts.
    out.push_back({cmd::kSqlDump, none, [](Fixture& f) {
                       // The scan is started for a plain text tab too: what matters here is that
                       // one exists under the tab's id, whatever it finds.
                       return f.app.windows.find<SqlDumpWindow>().choices().open && f.app.windows.find<SqlDumpWindow>().scan(f.doc().id()) != nullptr;
                   }});
    // The scale starts from 1, a value none of the five commands sets, so each of them has to make
    // a visible change.
    for (std::uint16_t p : {100, 125, 150, 175, 200}) {
        out.push_back({cmd::scale(p), [](Fixture& f) { f.app.settings.scale = 1; },
                       [p](Fixture& f) { return f.app.settings.scale == p; }});
    }
    // The log tools.
    out.push_back({cmd::kPatterns, none, [](Fixture& f) { return f.app.windows.find<PatternsWindow>().open(); }});
    out.push_back({cmd::kMergeLogs, none, [](Fixture& f) { return f.app.windows.find<MergeLogsDialog>().is_open(); }});
    // The fixture's text has no timestamps, so the command stops at the caret's line. Its error
    // message is what shows that the handler was reached.
    out.push_back({cmd::kTimeAllTabs, none, [](Fixture& f) { return error_text(f.app) == "The caret's line has no timestamp."; }});
    // The log sources window opens and its first listing is under way.
    out.push_back({cmd::kOpenLogSource, none, [](Fixture& f) {
                       const LogSourcesWindow& window = f.app.windows.find<LogSourcesWindow>();
                       // The window sends its listing request by itself on opening. Without
                       // last_request the row would pass for a window that had merely appeared.
                       return window.state().open && window.last_request.has_value();
                   }});
    // Go to symbol opens its window over a code file; the split view gives the tab its second pane.
    out.push_back({cmd::kGotoSymbol, [](Fixture& f) { f.doc().language_override = std::uint8_t(LanguageTag::Python); },
                   [](Fixture& f) { return f.app.windows.find<GotoSymbolWindow>().is_open(); }});
    out.push_back({cmd::kSplitView, none, [](Fixture& f) { return f.doc().second_pane.has_value(); }});
    // The table tools: with no tab in the table view there is nothing to join.
    out.push_back({cmd::kJoinTables, none, [](Fixture& f) {
                       return status_text(f.app) == "Open two tables (CSV / TSV in the table view) to join them.";
                   }});
    // The JSON check, diff and fields tools.
    out.push_back({cmd::kCheckJson, none, [](Fixture& f) {
                       return f.app.windows.find<JsonCheckPanel>().switched_on() &&
                              f.app.windows.find<JsonCheckPanel>().run_of(f.doc().id()) != nullptr;
                   }});
    {
        const auto asked_title = std::make_shared<std::string>();
        out.push_back({cmd::kCompareJson,
                       [asked_title](Fixture& f) {
                           asked_title->clear();
                           file_dialogs(f.app).choose_files = [asked_title](const FileDialogRequest& r) {
                               *asked_title = r.title;
                               return FileDialogAnswer{};
                           };
                       },
                       [asked_title](Fixture&) { return *asked_title == "Compare JSON with"; }});
    }
    out.push_back({cmd::kJsonFields, none, [](Fixture& f) {
                       return f.app.tasks.tasks.size() == 1 && f.app.tasks.tasks[0].label == "Reading the JSON fields";
                   }});
    // The table tools: a log becomes a table in a task; the row check needs a table read with a
    // dialect and says so.
    out.push_back({cmd::kLogfmtTable, none, [](Fixture& f) {
                       return f.app.tasks.tasks.size() == 1 && f.app.tasks.tasks[0].label == "Splitting the log into columns";
                   }});
    // The flag is set by hand, so the tab counts as being in the table view although no table was
    // read from it. That is the state in which the command has to send the user to the table view.
    out.push_back({cmd::kCheckRows, [](Fixture& f) { f.doc().table_view = true; }, [](Fixture& f) {
                       return status_text(f.app) == "Open the file as a table first (View → Table view).";
                   }});
    // Lines only in one file: the dialog opens with the active tab as A and the other as B.
    out.push_back({cmd::kOnlyIn, none, [](Fixture& f) {
                       // The state is empty while the dialog is closed, so it is tested first. The
                       // second tab is active and becomes A, the front tab becomes B. The last
                       // comparison guards against both sides naming the same tab, which would
                       // leave nothing to compare.
                       const auto& dialog = f.app.windows.find<OnlyInDialog>().state();
                       return dialog && dialog->a == f.doc().id() && dialog->b == f.app.tabs.front()->id() &&
                              dialog->a != dialog->b;
                   }});
    out.push_back({cmd::kPortable, none, [](Fixture& f) { return f.app.windows.find<PortableWindow>().is_open(); }});
    out.push_back({cmd::kUnpackDir, none, [](Fixture& f) { return f.app.windows.find<UnpackFolderWindow>().is_open(); }});
    return out;
}

// Plain text has no comment marker: the text stays and the status bar says why.
TEST(Dispatcher, ToggleCommentOnAFileWithoutCommentsSaysSo) {
    Fixture f;
    // The outcome is Ran although nothing changes: it says that a handler took the command, not
    // that the command had an effect. Refusals are told through the status bar or the error
    // window.
    EXPECT_EQ(f.run(Command(cmd::kToggleComment)), CommandOutcome::Ran);
    EXPECT_EQ(f.doc().text_length(), 23u);
    EXPECT_EQ(status_text(f.app), "This kind of file has no comments.");
}

// A toggle that is refused (here: more text than it comments at once) says why in the error
// window and leaves the text as it was.
TEST(Dispatcher, ARefusedCommentToggleShowsItsReasonAsAnError) {
    // Unlike the case of a language without comments, this refusal is reported as an error and not
    // in the status bar, so both places are checked.
    Fixture f;
    f.doc().language_override = std::uint8_t(LanguageTag::Shell);
    // One line is 5 × 1,048,576 = 5,242,880 bytes. Two of them with their line breaks make
    // 10,485,762, which is over the 8 MB limit, while one alone would stay under it.
    const std::string line(5u << 20, 'x');
    f.doc().type_text(line + "\n" + line + "\n");
    // Measured after typing, since the original 23 bytes are still in the document around the
    // inserted lines. The same number ends the selection and later proves the text untouched.
    const std::uint64_t length = f.doc().text_length();
    f.doc().set_selection(0, length);
    EXPECT_EQ(f.run(Command(cmd::kToggleComment)), CommandOutcome::Ran);
    // An assertion, not an expectation, because the optional is dereferenced next and the test
    // must stop if it is empty.
    ASSERT_TRUE(error_text(f.app).has_value());
    EXPECT_EQ(*error_text(f.app), "Select less text to comment it out (up to 8 MB).");
    EXPECT_EQ(f.doc().text_length(), length);
    EXPECT_EQ(status_text(f.app), "");
}

// Every command: a built one shows its effect, any other is disabled with a reason and, run
// anyway, says that it is not available.
TEST(Dispatcher, EveryCommandReachesItsHandlerOrIsReportedUnavailable) {
    const std::vector<Effect> table = effects();
    std::size_t reached = 0, unavailable = 0;
    for (const Command& c : all_commands()) {
        // A new App for each command, so that open windows, running tasks and changed settings of
        // one row cannot make the next one pass or fail. Checks such as "exactly one task" depend
        // on this.
        Fixture f;
        // A linear search by equality over the table. Commands that carry a value, such as a tab
        // number or a scale, are distinct entries and need their own rows.
        const auto row = std::find_if(table.begin(), table.end(), [&](const Effect& e) { return e.command == c; });
        if (command_available(c)) {
            // Stops the whole test when a row is missing, because the iterator is dereferenced in
            // the next step.
            ASSERT_NE(row, table.end()) << c.id_text() << " has a handler but no effect check";
            row->setup(f);
            EXPECT_EQ(f.run(c), CommandOutcome::Ran) << c.id_text();
            EXPECT_TRUE(row->reached(f)) << c.id_text() << " did not reach its handler";
            EXPECT_FALSE(command_unavailable_reason(c)) << c.id_text();
            ++reached;
            continue;
        }
        // The reverse rule: a command that is not available must have no row, so the table cannot
        // claim an effect for something that does not run.
        EXPECT_EQ(row, table.end()) << c.id_text();
        EXPECT_FALSE(command_enabled(f.app, c)) << c.id_text();
        EXPECT_EQ(command_unavailable_reason(c), "Not available in this version.") << c.id_text();
        // The command is run although it is disabled, as a caller that never asked for its state
        // would do. It must neither crash nor stay silent, but name itself in the status bar.
        EXPECT_EQ(f.run(c), CommandOutcome::Unavailable) << c.id_text();
        EXPECT_EQ(status_text(f.app), std::string(command_title(c)) + " is not available in this version.");
        ++unavailable;
    }
    EXPECT_EQ(reached + unavailable, all_commands().size());
    // Each available command has found a row by now, so the numbers differ only if the table holds
    // too many: a command entered twice, or one that all_commands does not list.
    EXPECT_EQ(reached, table.size());
}

TEST(Dispatcher, TabNumbersAndTabBarSteps) {
    {
        // Three tabs with the last one active. 9 means the last tab however many there are, 5 is
        // past the end and leaves the active tab alone, and 0 is no valid number and must not turn
        // into an index before the first.
        Fixture f(3);
        f.run(cmd::goto_tab(9));
        EXPECT_EQ(f.app.active_tab, 2u);
        f.app.active_tab = 0;
        f.run(cmd::goto_tab(5));
        EXPECT_EQ(f.app.active_tab, 0u);
        f.run(cmd::goto_tab(0));
        EXPECT_EQ(f.app.active_tab, 0u);
    }
    {
        // Without tabs, neither a number nor a step may change the index or touch a document.
        // `doc()` is not used here for the same reason.
        Fixture f(0);
        f.run(cmd::goto_tab(1));
        f.run(cmd::kNextTabBar);
        EXPECT_EQ(f.app.active_tab, 0u);
    }
    {
        // The steps along the tab bar go round: back from index 0 of four tabs leads to 3, and
        // forward from 3 leads to 0 again.
        Fixture f(4);
        f.app.active_tab = 0;
        f.run(cmd::kPrevTabBar);
        EXPECT_EQ(f.app.active_tab, 3u);
        f.run(cmd::kNextTabBar);
        EXPECT_EQ(f.app.active_tab, 0u);
    }
    {
        // With one tab the round trip ends where it began.
        Fixture f(1);
        f.run(cmd::kNextTabBar);
        EXPECT_EQ(f.app.active_tab, 0u);
    }
}

TEST(Dispatcher, AppearanceAndZoomLimits) {
    Fixture f;
    // Run twice, the command is a toggle: 0 goes to 1, as its row in the table shows, and then
    // back to 0.
    f.run(cmd::kDarkTheme);
    f.run(cmd::kDarkTheme);
    EXPECT_EQ(f.app.settings.theme, 0);
    EXPECT_FALSE(f.app.settings.theme_follows_system);
    // From theme 2 the toggle goes to 3 and not to 0 or 1, so the switch stays within the second
    // pair of themes. At 3 the command is not shown as checked.
    f.app.settings.theme = 2;
    f.run(cmd::kDarkTheme);
    EXPECT_EQ(f.app.settings.theme, 3);
    EXPECT_FALSE(command_checked(f.app, cmd::kDarkTheme));
    // While the system's theme is followed, the check mark belongs to that entry and no longer to
    // the fixed theme. Choosing a theme explicitly ends the following and moves the mark.
    f.run(cmd::kSystemTheme);
    EXPECT_TRUE(command_checked(f.app, cmd::kSystemTheme));
    EXPECT_FALSE(command_checked(f.app, cmd::theme(UiTheme::Dark)));  // following the system
    f.run(cmd::theme(UiTheme::Light));
    EXPECT_FALSE(f.app.settings.theme_follows_system);
    EXPECT_TRUE(command_checked(f.app, cmd::theme(UiTheme::Light)));
    // The font size stays within 6 to 72. Each limit is tested from the limit itself, where one
    // more step must leave the value as it is.
    f.app.settings.font_size = 72;
    f.run(cmd::kZoomIn);
    EXPECT_EQ(f.app.settings.font_size, 72);
    f.app.settings.font_size = 6;
    f.run(cmd::kZoomOut);
    EXPECT_EQ(f.app.settings.font_size, 6);
}

TEST(Dispatcher, ReadOnlyWordWrapWithoutTabStillSave) {
    Fixture f(0);
    int saves = 0;
    f.app.run.session_saving = true;
    // Counts the calls in place of writing a session, with session saving switched on just before.
    f.app.services.save_session = [&](App&) { ++saves; };
    f.run(cmd::kReadOnly);
    f.run(cmd::kWordWrap);
    f.run(cmd::kZoomIn);  // not saved by itself
    // Two saves: one each from read-only and word wrap, although there is no document for them to
    // change. Zooming adds none of its own.
    EXPECT_EQ(saves, 2);
}

TEST(CommandState, FoldingAndTheHexView) {
    Fixture f;
    EXPECT_TRUE(command_enabled(f.app, cmd::kFold));
    // Folding at the caret is offered for plain text too, while folding everything to a level
    // depends on the language being JSON. Unfolding is offered once there is a fold to open.
    EXPECT_FALSE(command_enabled(f.app, cmd::kFoldAll1)) << "fold-all needs JSON";
    EXPECT_FALSE(command_enabled(f.app, cmd::kUnfold)) << "no folds yet";
    f.doc().language_override = std::uint8_t(LanguageTag::Json);
    EXPECT_TRUE(command_enabled(f.app, cmd::kFoldAll2));
    // The folds are set directly, so the state is tested without running a fold search, which
    // works in the background.
    f.doc().folds.folds = {Fold{0, 17, 11, 1}};
    EXPECT_TRUE(command_enabled(f.app, cmd::kUnfold));
    EXPECT_TRUE(command_enabled(f.app, cmd::kUnfoldAll));
    // Unfold opens only the folds that start on the caret's line.
    f.doc().folds.folds = {Fold{0, 17, 11, 1}, Fold{11, 23, 17, 1}};
    // 12 is on the second line, 11..16, where the second fold starts. The first fold starts on the
    // line above and stays closed, although 12 also falls between its numbers 0 and 17.
    f.doc().set_caret(12);
    f.run(cmd::kUnfold);
    ASSERT_EQ(f.doc().folds.folds.size(), 1u);
    EXPECT_EQ(f.doc().folds.folds[0].start, 0u);
    f.run(cmd::kHexView);
    EXPECT_TRUE(command_checked(f.app, cmd::kHexView));
    // The folds are still in the document, but the hex view shows bytes and not lines, so folding
    // is not offered there.
    EXPECT_FALSE(command_enabled(f.app, cmd::kFold)) << "not in the hex view";
}

TEST(CommandState, EnabledTable) {
    // No tabs at all: each of the state checks has to cope with a missing active document, both
    // for enabled and for checked.
    Fixture none(0);
    for (Command c : {Command(cmd::kUndo), Command(cmd::kCopy), Command(cmd::kSaveSelection), Command(cmd::kFold),
                      Command(cmd::kCheckRows), Command(cmd::kCloseOthers)}) {
        EXPECT_FALSE(command_enabled(none.app, c)) << c.id_text();
    }
    // The conversions and the hex view are offered without a tab; without one they do nothing.
    for (Command c : {Command(cmd::kReadOnly), Command(cmd::kNew), Command(cmd::kZoomIn), Command(cmd::kCheckUpdates),
                      Command(cmd::kHexView),
                      Command(cmd::kArrayToLines), Command(cmd::kLinesToArray), Command(cmd::kLogfmtTable),
                      Command(cmd::kJsonlTable), Command(cmd::kSqlDump)}) {
        EXPECT_TRUE(command_enabled(none.app, c)) << c.id_text();
    }
    for (Command c : {Command(cmd::kReadOnly), Command(cmd::kWordWrap), Command(cmd::kHexView), Command(cmd::kFollow)}) {
        EXPECT_FALSE(command_checked(none.app, c)) << c.id_text();
    }

    Fixture f;
    // The fixture typed its text, so there is something to undo, and nothing has been undone yet
    // that could be redone.
    EXPECT_TRUE(command_enabled(f.app, cmd::kUndo));
    EXPECT_FALSE(command_enabled(f.app, cmd::kRedo));
    EXPECT_TRUE(command_enabled(f.app, cmd::kCloseOthers));
    // Nothing is selected here: Copy and Cut are offered with just a caret.
    EXPECT_TRUE(command_enabled(f.app, cmd::kCopy));
    EXPECT_TRUE(command_enabled(f.app, cmd::kCut));
    EXPECT_FALSE(command_enabled(f.app, cmd::kClearBookmarks));
    f.doc().toggle_bookmark();
    EXPECT_TRUE(command_enabled(f.app, cmd::kClearBookmarks));
    // Read-only takes away the commands that change the text, Cut and inserting the date, and
    // leaves Copy, which only reads.
    f.doc().set_read_only(true);
    EXPECT_FALSE(command_enabled(f.app, cmd::kCut));
    EXPECT_FALSE(command_enabled(f.app, cmd::kInsertDateTime));
    EXPECT_TRUE(command_enabled(f.app, cmd::kCopy));
    EXPECT_TRUE(command_checked(f.app, cmd::kReadOnly));
    // Undone on the document itself and not through a command, to give Redo a step. Redo is then
    // enabled even though read-only was set above.
    f.doc().undo();
    EXPECT_TRUE(command_enabled(f.app, cmd::kRedo));
}

TEST(CommandState, InsertDateTimeRefusedOnReadOnlyDocument) {
    Fixture f;
    f.doc().set_read_only(true);
    // The command is sent although EnabledTable shows it disabled in this state, so the text must
    // also be protected when nobody asked for the command's state first.
    f.run(cmd::kInsertDateTime);
    EXPECT_EQ(f.doc().text_length(), 23u);
}

// The date goes on every row of a block, which stays; Undo and Select all leave the block and
// the extra cursors behind, which would no longer fit the text.
TEST(Dispatcher, BlockAndExtraCursorsMeetTheEditCommands) {
    Fixture f(1);
    // The reference stays valid through the test because the one tab is never closed or replaced.
    Document& doc = f.doc();  // "alpha beta\ngamma\ndelta\n"
    // An empty block at column 1 over three rows, from the line starting at 0 to the line starting
    // at 17. It has no width, so text is inserted on each row and nothing is replaced.
    doc.block = Block{0, 1, 17, 1};
    f.run(cmd::kInsertDateTime);
    const std::string text = doc.tree.read_vec(0, doc.text_length()).value_or("");
    // Three rows with 19 characters each: 23 + 57 = 80. It is an assertion because the substr that
    // follows needs the text to be there.
    ASSERT_EQ(text.size(), 23u + 3 * 19);
    // The time is not known beforehand, so the stamp is read back from the first row, right after
    // the "a". The comparison then demands the very same stamp on the other rows.
    const std::string stamp = text.substr(1, 19);
    EXPECT_EQ(text, "a" + stamp + "lpha beta\ng" + stamp + "amma\nd" + stamp + "elta\n");
    EXPECT_TRUE(doc.block.has_value());

    // One undo takes back the insertions on all three rows together.
    f.run(cmd::kUndo);
    EXPECT_EQ(doc.text_length(), 23u);
    EXPECT_FALSE(doc.block.has_value());

    // The block and the extra cursor are set up directly, so both kinds of leftover are present
    // when Select all has to drop them.
    doc.block = Block{0, 0, 11, 0};
    doc.selections = {SelectionPair{12, 12}};
    f.run(cmd::kSelectAll);
    EXPECT_FALSE(doc.block.has_value());
    EXPECT_TRUE(doc.selections.empty());

    // Cursors made for this version each get the text; the hex view switches without a tab.
    doc.set_caret(0);
    doc.selections = {SelectionPair{11, 11}};
    // Extra cursors belong to one version of the text, and the undo above has changed it. Stamping
    // them with the current version makes them count; the date then goes in at 0 and at 11, giving
    // 23 + 38 = 61.
    doc.selections_version = doc.version();
    f.run(cmd::kInsertDateTime);
    EXPECT_EQ(doc.text_length(), 23u + 2 * 19);
    Fixture none(0);
    EXPECT_TRUE(command_enabled(none.app, cmd::kHexView));
}

// Side by side without a comparison: turning it on says how to make one; turning it off again
// says nothing more.
TEST(Dispatcher, SideBySideWithoutAComparisonAsksForOne) {
    Fixture f;
    f.run(cmd::kCompareSideBySide);
    EXPECT_TRUE(compare_state(f.app).side_by_side_shown);
    EXPECT_EQ(status_text(f.app), "Compare the file with another first (File \xE2\x86\x92 Compare with\xE2\x80\xA6).");
    // The hint is removed by hand. An empty status after the second toggle then proves that
    // turning the view off added no message.
    f.app.status.message.reset();
    f.run(cmd::kCompareSideBySide);
    EXPECT_FALSE(compare_state(f.app).side_by_side_shown);
    EXPECT_EQ(status_text(f.app), "");
}

TEST(Dispatcher, LoadingDocumentIsNotMovedThrough) {
    Fixture f(1);
    f.doc().set_caret(0);
    // A bookmark at 11 gives "next bookmark" somewhere to go, so a caret that stays at 0 shows
    // that the command held back.
    f.doc().bookmarks = {11};
    f.doc().load_state.phase = LoadPhase::Loading;  // as while a reload runs
    // All commands run on the same fixture, one after another, since none of them may leave a
    // trace. Each still reports Ran: the handler is reached and declines because the text is being
    // loaded.
    for (Command c : {Command(cmd::kSelectAll), Command(cmd::kSelectWord), Command(cmd::kSelectLine), Command(cmd::kNextBookmark),
                      Command(cmd::kToggleBookmark), Command(cmd::kInsertDateTime)}) {
        EXPECT_EQ(f.run(c), CommandOutcome::Ran);
        EXPECT_EQ(f.doc().caret(), 0u) << c.id_text();
        EXPECT_FALSE(f.doc().has_selection()) << c.id_text();
    }
    // Toggling at the caret, offset 0, would have added a second bookmark; the list must still
    // hold just the one.
    EXPECT_EQ(f.doc().bookmarks, std::vector<std::uint64_t>{11});
    EXPECT_EQ(f.doc().text_length(), 23u);
}

TEST(Dispatcher, PastedLineBreaksBecomeLineFeeds) {
    EXPECT_EQ(fold_crlf("a\r\nb"), "a\nb");
    // A carriage return is dropped only directly before a line feed. The two pairs become two line
    // feeds, while the single returns after "b" and at the very end stay.
    EXPECT_EQ(fold_crlf("a\r\n\r\nb\rc\r"), "a\n\nb\rc\r");
    EXPECT_EQ(fold_crlf(""), "");
}

TEST(DateTime, Shape) {
    const std::string t = local_date_time_text();
    // The other tests count on exactly 19 characters per inserted date. Separators stand at 4, 7,
    // 10, 13 and 16; the digits are not checked, as the clock decides them. The assertion keeps
    // the indexing below within the string.
    ASSERT_EQ(t.size(), 19u) << t;
    for (std::size_t i : {4u, 7u}) EXPECT_EQ(t[i], '-');
    EXPECT_EQ(t[10], ' ');
    for (std::size_t i : {13u, 16u}) EXPECT_EQ(t[i], ':');
}

// ---- Chords of the frame ------------------------------------------------------------------------

const Modifiers kCtrl = Modifiers::control();
// Positional, so it depends on the order in which the fields of Modifiers are declared. `ctrl` and
// `command` are set together wherever a Ctrl chord is spelled out field by field in these tests.
const Modifiers kCtrlShift{false, true, true, false, true};
const Modifiers kAlt{.alt = true};

// Only queues the key; nothing happens until handle_command_keys is called. The modifiers are
// stored both in the event and in the frame, and the frame's stay held until the next press or
// until a test clears them.
void press(Fixture& f, Key key, Modifiers m = {}) {
    f.input.modifiers = m;
    f.input.events.push_back(InputEvent::key_press(key, m));
}

TEST(CommandKeys, DefaultChordsRunTheirCommands) {
    Fixture f;
    press(f, Key::W, kCtrl);
    // Along with the key comes the text it types. If that event were left in the list, the view
    // would still receive a "w" for the document.
    f.input.events.push_back(InputEvent::typed("w"));
    handle_command_keys(f.app, nullptr, f.input);
    EXPECT_TRUE(f.doc().wrap);
    EXPECT_TRUE(f.input.events.empty()) << "the chord and its typed text are taken out";

    press(f, Key::Num1, Modifiers{.alt = true, .ctrl = true, .command = true});
    handle_command_keys(f.app, nullptr, f.input);
    EXPECT_EQ(f.app.active_tab, 0u);

    // The chord before has made the first tab active, so undo and redo now act on that tab, which
    // has its own typed text to take back.
    press(f, Key::Z, kCtrl);
    handle_command_keys(f.app, nullptr, f.input);
    EXPECT_EQ(f.doc().text_length(), 0u);
    press(f, Key::Z, kCtrlShift);  // the second chord of Redo
    handle_command_keys(f.app, nullptr, f.input);
    EXPECT_EQ(f.doc().text_length(), 23u);
}

TEST(CommandKeys, MoreModifiersWinAndExactMatchOnly) {
    Fixture f;
    // Marks the tabs as saved, so that closing them raises no question that would stop the command
    // halfway.
    for (auto& tab : f.app.tabs) tab->saved_modification_id = tab->modification_id;
    press(f, Key::F4, kCtrlShift);
    handle_command_keys(f.app, nullptr, f.input);
    // Closing the last tab leaves a fresh empty one.
    ASSERT_EQ(f.app.tabs.size(), 1u) << "Ctrl+Shift+F4 closes all tabs, not only one";
    // Closing one of two tabs would leave one as well, but with 23 bytes in it. The empty text is
    // what proves that all were closed.
    EXPECT_EQ(f.doc().text_length(), 0u);

    Fixture g;
    g.app.key_bindings.set(BindingTarget::of(cmd::kWordWrap), Chord::ctrl_of(Key::K));
    // Ctrl+Alt+K is not Ctrl+K: a chord with an extra modifier must not run the binding that has
    // fewer.
    press(g, Key::K, Modifiers{.alt = true, .ctrl = true, .command = true});
    handle_command_keys(g.app, nullptr, g.input);
    EXPECT_FALSE(g.doc().wrap);
    // A new binding replaces the default, so Ctrl+W no longer belongs to word wrap. Ctrl+K at the
    // end shows that the new chord does work.
    press(g, Key::W, kCtrl);  // rebound away
    handle_command_keys(g.app, nullptr, g.input);
    EXPECT_FALSE(g.doc().wrap);
    press(g, Key::K, kCtrl);
    handle_command_keys(g.app, nullptr, g.input);
    EXPECT_TRUE(g.doc().wrap);
}

TEST(CommandKeys, ABoundChordRunsItsCommandAndCaseOpsNeedASelection) {
    Fixture f;
    // Copy as HTML has no default chord: the user binds one. Without a selection the chord does
    // nothing; with one, and no X display to own the clipboard, the text goes as plain text and
    // the status says why.
    const char* display = std::getenv("DISPLAY");
    // Copied into a string, because the pointer from getenv may not outlive the unsetenv that
    // follows. The environment is shared by the whole process, so the value is put back once the
    // message has been checked.
    const std::string saved_display = display ? display : "";
    ::unsetenv("DISPLAY");
    f.app.key_bindings.set(BindingTarget::of(cmd::kCopyHtml), Chord::ctrl_of(Key::K));
    press(f, Key::K, kCtrl);
    handle_command_keys(f.app, nullptr, f.input);
    EXPECT_EQ(status_text(f.app), "");
    // The chord is used up even though there was nothing to copy: it is bound to a command, so the
    // key must not travel on to the view. The case operation at the end of this test behaves
    // differently and leaves its key in the list.
    EXPECT_TRUE(f.input.events.empty());
    f.doc().set_selection(0, 5);
    press(f, Key::K, kCtrl);
    handle_command_keys(f.app, nullptr, f.input);
    EXPECT_EQ(status_text(f.app), "HTML could not be put on the clipboard; copied as plain text (no X display)");
    if (display) ::setenv("DISPLAY", saved_display.c_str(), 1);
    // Equal ends make an empty selection, which puts the document back to a plain caret for the
    // next key.
    f.doc().set_selection(2, 2);

    press(f, Key::F5, kAlt);  // UPPERCASE without a selection: the key stays for the view
    handle_command_keys(f.app, nullptr, f.input);
    EXPECT_EQ(f.input.events.size(), 1u);
}

TEST(CommandKeys, QuestionOnScreenTakesTheKeyboard) {
    Fixture f;
    // A question with default contents is enough: the keyboard is held by the question being
    // there, whatever it asks.
    pending_confirm(f.app) = PendingConfirm{};
    press(f, Key::W, kCtrl);
    handle_command_keys(f.app, nullptr, f.input);
    EXPECT_FALSE(f.doc().wrap);

    // So does the error window: Ctrl+S behind it must not start a save.
    pending_confirm(f.app).reset();
    show_error(f.app, "This file is already being saved.");
    // Clears what the blocked chord may have left behind, so that the next call deals with Ctrl+S
    // alone.
    f.input.events.clear();
    int asked = 0;
    file_dialogs(f.app).choose_files = [&](const FileDialogRequest&) {
        ++asked;
        return FileDialogAnswer{};
    };
    press(f, Key::S, kCtrl);
    handle_command_keys(f.app, nullptr, f.input);
    EXPECT_EQ(asked, 0);
    clear_error(f.app);
    // Important for the count: a Ctrl+S still waiting from the blocked attempt would run together
    // with the new one and could ask twice.
    f.input.events.clear();
    press(f, Key::S, kCtrl);
    handle_command_keys(f.app, nullptr, f.input);
    // The tab is untitled, so Save has to ask for a name. One request to the chooser shows that
    // the command ran once.
    EXPECT_EQ(asked, 1) << "Ctrl+S runs Save through its binding";
}

// Every window with a field of its own holds the keyboard while it is open: a chord typed there
// runs no command behind it (Ctrl+W would turn word wrap on in the document).
TEST(CommandKeys, WindowsWithAFieldTakeTheKeyboardFromTheChords) {
    const Command openers[] = {Command(cmd::kPalette),   Command(cmd::kGotoLine),    Command(cmd::kGotoTime),
                               Command(cmd::kGotoFile),  Command(cmd::kShortcuts),   Command(cmd::kRunCommand),
                               Command(cmd::kFindInFiles), Command(cmd::kExportLines), Command(cmd::kSplitFile),
                               Command(cmd::kOpenRemote), Command(cmd::kFileAssociations)};
    for (const Command opener : openers) {
        SCOPED_TRACE(std::string(command_name(opener)));
        Fixture f;
        f.doc().set_selection(0, 5);
        // Checked before opening, since otherwise the later checks could succeed because something
        // else held the keyboard all along.
        ASSERT_FALSE(window_takes_keyboard(f.app));
        f.run(opener);
        // Stops the test if the window is missing. Without it, word wrap staying off would prove
        // nothing about who received the chord.
        ASSERT_TRUE(window_takes_keyboard(f.app)) << "the window did not open or does not hold the keyboard";
        press(f, Key::W, kCtrl);
        handle_command_keys(f.app, nullptr, f.input);
        EXPECT_FALSE(f.doc().wrap);
    }
}

TEST(CommandKeys, TabSwitcherByCtrlTabAndRelease) {
    Fixture f(3);
    f.app.active_tab = 0;
    // Called after each change of the active tab, so that the switcher's order records both
    // visits. Without the first call the tab at index 0 would not count as recently used.
    f.app.prune_tab_order();
    f.app.active_tab = 2;
    f.app.prune_tab_order();  // recent order: 3, 1, 2
    press(f, Key::Tab, kCtrl);
    handle_command_keys(f.app, nullptr, f.input);
    ASSERT_TRUE(f.app.windows.find<TabSwitcher>().state());
    // The switcher lists tabs by recent use, and its selection starts at 1, the tab used before
    // the current one. Here that is the tab at index 0, so a quick Ctrl+Tab goes back to it.
    EXPECT_EQ(f.app.windows.find<TabSwitcher>().state()->selected, 1u);
    // Letting go of Ctrl is no event of its own here: the switcher sees that the frame's modifiers
    // are empty, closes and activates the selected tab.
    f.input.modifiers = {};  // Ctrl released
    handle_command_keys(f.app, nullptr, f.input);
    EXPECT_FALSE(f.app.windows.find<TabSwitcher>().state());
    EXPECT_EQ(f.app.active_tab, 0u);

    press(f, Key::F6, kCtrl);  // the default chord of NextTab
    handle_command_keys(f.app, nullptr, f.input);
    ASSERT_TRUE(f.app.windows.find<TabSwitcher>().state());
    // Ctrl stays held while Escape is pressed, so the switcher closes because of Escape and not
    // because of a release, which would have switched tabs.
    press(f, Key::Escape, kCtrl);
    handle_command_keys(f.app, nullptr, f.input);
    EXPECT_FALSE(f.app.windows.find<TabSwitcher>().state());
    EXPECT_EQ(f.app.active_tab, 0u);
}

TEST(CommandKeys, FocusedTextFieldKeepsItsOwnKeys) {
    Fixture f;
    ImGuiContext* ui = ImGui::CreateContext();
    ui->IO.WantTextInput = true;  // a text field is being edited
    // ImGui uses 0 for "no active item", so a nonzero id stands for the field being edited.
    ui->ActiveId = 7;
    press(f, Key::Z, kCtrl);
    press(f, Key::A, kCtrl);
    handle_command_keys(f.app, ui, f.input);
    EXPECT_EQ(f.doc().text_length(), 23u) << "Ctrl+Z is the field's";
    EXPECT_FALSE(f.doc().has_selection()) << "Ctrl+A is the field's";
    // Both keys must remain in the list, not merely run no command, because the text field still
    // has to receive them for its own undo and select all.
    EXPECT_EQ(f.input.events.size(), 2u);
    f.input.events.clear();
    press(f, Key::W, kCtrl);  // not a field key: still a command
    handle_command_keys(f.app, ui, f.input);
    EXPECT_TRUE(f.doc().wrap);
    // The context was created by hand and is not owned by the fixture. The checks above are
    // expectations, which do not leave the test early, so this line is reached even when one of
    // them fails.
    ImGui::DestroyContext(ui);
}

TEST(CommandKeys, PointerBackButtonAsksTheHistory) {
    Fixture f;
    InputEvent back = InputEvent::simple(InputKind::PointerButton);
    // Button 3 is the pointer's back button in this event, and `pressed` makes it the press and
    // not the release.
    back.button = 3;
    back.pressed = true;
    f.input.events.push_back(back);
    // Points at offset 0 of the first tab, while the second is active and the carets stand at 2,
    // so both the tab and the caret have to change. The place that was left moves to the forward
    // list.
    navigation_history(f.app).back.push_back(NavPosition{f.app.tabs[0]->id(), 0, 0});
    handle_command_keys(f.app, nullptr, f.input);
    EXPECT_EQ(f.app.active_tab, 0u);
    EXPECT_EQ(f.doc().caret(), 0u);
    EXPECT_EQ(navigation_history(f.app).forward.size(), 1u);
}

TEST(CommandKeys, SecondChordsGiveWayToBindings) {
    KeyBindings b;
    // The `true` adds Shift, making this Ctrl+Shift+Z, the chord DefaultChordsRunTheirCommands
    // uses for Redo. A command without a second chord, such as Undo, gives an empty result.
    EXPECT_EQ(second_chord(b, cmd::kRedo), Chord::ctrl_of(Key::Z, true));
    EXPECT_EQ(second_chord(b, cmd::kFind), Chord::of(Key::F3, Modifiers{.alt = true}));
    EXPECT_FALSE(second_chord(b, cmd::kUndo));
    // The user gives Shift+F3 to another command. It was the second chord of "find next", which
    // has to let go of it, or one key would stand for two commands.
    b.set(BindingTarget::of(cmd::kZen), Chord::of(Key::F3, Modifiers{.shift = true}));
    EXPECT_FALSE(second_chord(b, cmd::kFindNext));
    // Here the command itself gets a chord from the user. Its built-in second chord then goes as
    // well, although nobody else has claimed Ctrl+Shift+Z.
    b.set(BindingTarget::of(cmd::kRedo), Chord::ctrl_of(Key::Y));
    EXPECT_FALSE(second_chord(b, cmd::kRedo));
}

}  // namespace
}  // namespace quorvel
