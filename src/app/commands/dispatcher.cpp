#include "app/side/about_window.h"
#include "app/side/file_associations_window.h"
#include "app/side/update_window.h"
#include "app/commands/dispatcher.h"

#include "app/code/code_commands.h"

#include <imgui.h>
#include <SDL.h>

#include <algorithm>
#include <array>
#include <ctime>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/command_row.h"
#include "app/onlyin/only_in_window.h"
#include "app/archive/unpacked_windows.h"
#include "app/document/line_commands.h"
#include "app/compare/compare_ops.h"
#include "app/compare/patch_ops.h"
#include "app/folder/folder_ops.h"
#include "app/properties/properties_window.h"
#include "app/folder/tab_system_commands.h"
#include "app/frame/frame_commands.h"
#include "app/navigation/nav_commands.h"
#include "app/navigation/goto_symbol_window.h"
#include "app/frame/split_view.h"
#include "app/table/table_commands.h"
#include "app/search/search_commands.h"
#include "app/filter/filter_commands.h"
#include "app/clipboard/clipboard_commands.h"
#include "app/textops/share_safely.h"
#include "app/json/json_commands.h"
#include "app/textops/text_op_commands.h"
#include "app/live/live_commands.h"
#include "app/live/sources_window.h"
#include "app/logtools/logtools_commands.h"
#include "app/logreport/logreport_commands.h"
#include "app/input/input_events.h"
#include "app/tabs/output_paths.h"
#include "app/tabs/saving.h"
#include "app/session_state.h"
#include "app/sqldump/sql_dump_window.h"
#include "app/convert/json_convert_tasks.h"
#include "app/json/json_panel_commands.h"
#include "app/ui/theme.h"
#include "app/ui/ui_context.h"
#include "app/logfields/logfields_commands.h"
#include "app/table/conversions_log_table.h"
#include "app/table/problems_panel.h"
#include "i18n.h"
#include "view/highlight/language.h"
#include "view/text_view.h"
#include "app/table/join_tables_window.h"
#include "app/whitespace_setting.h"
#include "app/frame/theme_step.h"

namespace quorvel {

namespace {

using K = CommandKind;

constexpr float kMinFontSize = 6;
constexpr float kMaxFontSize = 72;
constexpr float kDefaultFontSize = 14;

Document* active(CommandContext& c) { return c.app.active_document(); }

// Commands that read or move through a document act only on one that has loaded.
Document* loaded_document(CommandContext& c) {
    Document* doc = c.app.active_document();
    return doc && doc->ready() ? doc : nullptr;
}

// ---- When commands may run and whether they are on -------------------------------------------

bool editable(const Document* doc) { return doc && doc->editable(); }
bool loaded(const Document* doc) { return doc && doc->ready(); }

bool any_tab_saveable(const App& app) {
    return std::any_of(app.tabs.begin(), app.tabs.end(), [](const auto& tab) {
        return tab->ready() && tab->modified() && !tab->disk_op_running();
    });
}

bool still_unpacking(const Document& doc) {
    return doc.load_state.phase == LoadPhase::Loading && doc.packed_path.has_value();
}

const Document* doc_of(const App& app) { return app.active_document(); }
// Whether the active tab is shown as a table.
bool table_shown(const App& app) { return doc_of(app) && doc_of(app)->table_view; }

bool when_editable(const App& app, Command) { return editable(doc_of(app)); }
bool when_editable_text(const App& app, Command) { return editable(doc_of(app)) && !table_shown(app); }
bool when_text_shown(const App& app, Command) {
    const Document* doc = doc_of(app);
    return loaded(doc) && !table_shown(app) && !doc->hex_view();
}
bool when_selection(const App& app, Command) { return doc_of(app) && doc_of(app)->has_selection(); }
bool when_undo(const App& app, Command) { return doc_of(app) && !doc_of(app)->undo_steps.empty(); }
bool when_redo(const App& app, Command) { return doc_of(app) && !doc_of(app)->redo_steps.empty(); }
bool when_bookmarks(const App& app, Command) { return doc_of(app) && !doc_of(app)->bookmarks.empty(); }
bool when_read_only_switchable(const App& app, Command) { return !doc_of(app) || !still_unpacking(*doc_of(app)); }
bool when_other_tabs(const App& app, Command) { return app.tabs.size() >= 2; }
bool when_any_saveable(const App& app, Command) { return any_tab_saveable(app); }
bool when_closed_tabs(const App& app, Command) { return !app.closed_tabs.empty(); }

// Side-by-side comparison, the time histogram, the table view, the structure and log field
// panels, split view and the side bar are never on in this build: their rows have no `checked`.
bool on_read_only(const App& app, Command) { return doc_of(app) && doc_of(app)->read_only(); }
bool on_word_wrap(const App& app, Command) { return doc_of(app) && doc_of(app)->wrap; }
bool on_syntax(const App& app, Command) { return app.settings.syntax; }
bool on_level_bar(const App& app, Command) { return app.settings.level_bar; }
bool on_zen(const App& app, Command) { return app.settings.zen_mode; }
bool on_line_numbers(const App& app, Command) { return app.settings.gutter; }
bool on_json_crumb(const App& app, Command) { return app.settings.json_crumb; }
bool on_colour_blind(const App& app, Command) { return app.settings.colour_blind_palette; }
bool on_fullscreen(const App& app, Command) { return app.settings.fullscreen; }
bool on_show_whitespace(const App& app, Command) {
    return whitespace_setting_index(app) == 1 ? app.settings.show_ws_code : app.settings.show_ws;
}
bool on_dark_theme(const App& app, Command) { return is_dark(UiTheme(app.settings.theme)); }
bool on_system_theme(const App& app, Command) { return app.settings.theme_follows_system; }
bool on_theme(const App& app, Command command) {
    return !app.settings.theme_follows_system && app.settings.theme == std::uint8_t(command.ui_theme());
}
bool on_code_theme(const App& app, Command command) {
    return app.settings.code_theme == std::uint8_t(command.code_theme_value());
}
bool on_scale(const App& app, Command command) { return app.settings.scale == command.percent(); }

// ---- Files, tabs and the window ------------------------------------------------------------

void run_new(CommandContext& c, Command) { c.app.new_untitled_tab(); }

void run_open(CommandContext& c, Command) { c.app.open_file_dialog(); }

// The settings file goes through the same chooser as every other file.
void run_export_settings(CommandContext& c, Command) {
    ask_output_path_then(c.app, translate("Export settings"), "quorvel.settings",
                         [](App& app, const std::filesystem::path& path) { export_settings_to(app, path); });
}

void run_import_settings(CommandContext& c, Command) {
    ask_file_dialog(c.app, FileDialogRequest{FileDialogRequest::Kind::OpenFiles, std::string(translate("Import settings"))},
                    [](App& app, FileDialogAnswer answer) {
                        if (answer.error) app.error_text = std::move(answer.error);
                        if (!answer.paths.empty()) import_settings_from(app, answer.paths.front());
                    });
}

// The line commands edit the active tab's text as one undo step each.
void run_delete_line(CommandContext& c, Command) {
    if (Document* doc = active(c); doc && doc->editable()) delete_line(*doc);
}

void run_duplicate_line(CommandContext& c, Command) {
    if (Document* doc = active(c); doc && doc->editable()) duplicate_line(*doc);
}

void run_delete_to_line_start(CommandContext& c, Command) {
    if (Document* doc = active(c); doc && doc->editable()) delete_to_line_edge(*doc, false);
}

void run_delete_to_line_end(CommandContext& c, Command) {
    if (Document* doc = active(c); doc && doc->editable()) delete_to_line_edge(*doc, true);
}

void run_toggle_comment(CommandContext& c, Command) {
    Document* doc = active(c);
    if (!doc || !doc->editable()) return;
    // Languages without comments (plain text, logs, JSON, tables) leave the text alone.
    const auto style = comment_style_of(doc->language());
    if (!style) {
        c.app.set_status(std::string(translate("This kind of file has no comments.")));
        return;
    }
    if (const auto refused = toggle_comment(*doc, *style)) c.app.set_status(std::string(translate(*refused)));
}

void run_reopen_closed(CommandContext& c, Command) { c.app.reopen_closed_tab(); }

void run_close_tab(CommandContext& c, Command) {
    if (Document* doc = active(c)) c.app.close_tab(doc->id(), false);
}

void run_close_others(CommandContext& c, Command) {
    if (Document* doc = active(c)) c.app.close_other_tabs(doc->id());
}

void run_close_all(CommandContext& c, Command) {
    std::vector<std::uint64_t> ids;
    ids.reserve(c.app.tabs.size());
    for (const auto& tab : c.app.tabs) ids.push_back(tab->id());
    c.app.close_tabs(ids);
}

void run_pin_tab(CommandContext& c, Command) {
    if (Document* doc = active(c)) c.app.toggle_pin_tab(doc->id());
}

void run_next_tab(CommandContext& c, Command) { c.app.open_tab_switcher(true); }
void run_prev_tab(CommandContext& c, Command) { c.app.open_tab_switcher(false); }

void step_tab_bar(CommandContext& c, bool forward) {
    const std::size_t n = c.app.tabs.size();
    if (n < 2) return;
    const std::size_t at = std::min(c.app.active_tab, n - 1);
    c.app.active_tab = forward ? (at + 1) % n : (at + n - 1) % n;
}
void run_next_tab_bar(CommandContext& c, Command) { step_tab_bar(c, true); }
void run_prev_tab_bar(CommandContext& c, Command) { step_tab_bar(c, false); }

void run_goto_tab(CommandContext& c, Command command) {
    const std::size_t n = c.app.tabs.size();
    const std::uint8_t number = command.tab_number();
    if (n == 0 || number == 0) return;
    const std::size_t target = number >= 9 ? n - 1 : std::size_t(number - 1);
    if (target < n) c.app.active_tab = target;
}

void run_fullscreen(CommandContext& c, Command) {
    // The window of the frame is the one whose GL context is current on the UI thread.
    SDL_Window* window = c.ui ? SDL_GL_GetCurrentWindow() : nullptr;
    if (!window) return;
    SDL_SetWindowFullscreen(window, c.app.settings.fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void run_save(CommandContext& c, Command) { save_tab(c.app, c.app.active_tab, false, 0, 2); }
void run_save_as(CommandContext& c, Command) { save_tab(c.app, c.app.active_tab, true, 0, 2); }
void run_save_all(CommandContext& c, Command) { save_all(c.app); }
void run_save_selection(CommandContext& c, Command) { save_selection_as(c.app); }

// The window's own close request: the next frame asks about unsaved tabs and running saves.
void run_exit(CommandContext& c, Command) {
    c.app.close_window_requested = true;
    notify(c.app.repaint);
}

constexpr CommandRow kFileRows[] = {
    {.kind = K::New, .name = "New", .title = "New", .tab = "File", .chord = chords::ctrl(Key::N), .run = run_new},
    {.kind = K::Open, .name = "Open", .title = "Open…", .tab = "File", .chord = chords::ctrl(Key::O), .run = run_open},
    {.kind = K::ExportSettings, .name = "ExportSettings", .title = "Export settings…", .tab = "Advanced",
     .run = run_export_settings},
    {.kind = K::ImportSettings, .name = "ImportSettings", .title = "Import settings…", .tab = "Advanced",
     .run = run_import_settings},
    {.kind = K::ReopenClosedFile, .name = "ReopenClosedFile", .title = "Reopen closed file", .tab = "File",
     .run = run_reopen_closed, .enabled = when_closed_tabs},
    {.kind = K::CloseTab, .name = "CloseTab", .title = "Close tab", .tab = "File", .chord = chords::ctrl(Key::F4),
     .run = run_close_tab},
    {.kind = K::CloseOthers, .name = "CloseOthers", .title = "Close other tabs", .tab = "File", .run = run_close_others,
     .enabled = when_other_tabs},
    {.kind = K::CloseAll, .name = "CloseAll", .title = "Close all tabs", .tab = "File",
     .chord = chords::ctrl_shift(Key::F4), .run = run_close_all},
    {.kind = K::PinTab, .name = "PinTab", .title = "Pin / unpin tab", .tab = "Window", .run = run_pin_tab},
    {.kind = K::NextTab, .name = "NextTab", .title = "Next tab", .tab = "Window", .chord = chords::raw_ctrl(Key::F6),
     .run = run_next_tab},
    {.kind = K::PrevTab, .name = "PrevTab", .title = "Previous tab", .tab = "Window",
     .chord = chords::raw_ctrl_shift(Key::F6), .run = run_prev_tab},
    {.kind = K::NextTabBar, .name = "NextTabBar", .title = "Next tab in the bar", .tab = "View",
     .chord = chords::alt(Key::Down), .run = run_next_tab_bar},
    {.kind = K::PrevTabBar, .name = "PrevTabBar", .title = "Previous tab in the bar", .tab = "View",
     .chord = chords::alt(Key::Up), .run = run_prev_tab_bar},
    {.kind = K::GotoTab, .name = "GotoTab", .tab = "Window", .run = run_goto_tab},
    {.kind = K::Fullscreen, .name = "Fullscreen", .title = "Full screen", .tab = "View",
     .chord = chords::plain(Key::F11), .run = run_fullscreen, .is_switch = true, .checked = on_fullscreen},
    {.kind = K::Save, .name = "Save", .title = "Save", .tab = "File", .chord = chords::ctrl(Key::S), .run = run_save},
    {.kind = K::SaveAs, .name = "SaveAs", .title = "Save As…", .tab = "File", .chord = chords::plain(Key::F12),
     .run = run_save_as},
    {.kind = K::SaveAll, .name = "SaveAll", .title = "Save All", .tab = "File", .chord = chords::alt(Key::F12),
     .run = run_save_all, .enabled = when_any_saveable},
    {.kind = K::SaveSelection, .name = "SaveSelection", .title = "Save selection as…", .tab = "File",
     .run = run_save_selection, .enabled = when_selection},
    {.kind = K::Exit, .name = "Exit", .title = "Exit", .tab = "File", .run = run_exit},
};

// ---- Editing ---------------------------------------------------------------------------------

void run_undo(CommandContext& c, Command) {
    Document* doc = active(c);
    if (!doc) return;
    doc->selections.clear();
    doc->undo();
}

void run_redo(CommandContext& c, Command) {
    Document* doc = active(c);
    if (!doc) return;
    doc->selections.clear();
    doc->redo();
}

// Cut, Copy and Paste reach the text view as the events a keyboard would give it.
void give_up_widget_focus(CommandContext& c) {
    if (c.ui && !ctx_viewport_flag(c.ui)) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(c.ui);
        ImGui::SetWindowFocus(nullptr);
        ImGui::SetCurrentContext(previous);
    }
}

void post_clipboard_event(CommandContext& c, InputKind kind) {
    if (!c.input) return;
    give_up_widget_focus(c);
    c.input->events.push_back(InputEvent::simple(kind));
}
void run_cut(CommandContext& c, Command) { post_clipboard_event(c, InputKind::Cut); }
void run_copy(CommandContext& c, Command) { post_clipboard_event(c, InputKind::Copy); }

void run_paste(CommandContext& c, Command) {
    if (!c.input || !c.ui) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(c.ui);
    const char* clip = ImGui::GetClipboardText();
    std::string text = clip ? clip : "";
    ImGui::SetCurrentContext(previous);
    if (text.empty()) return;
    give_up_widget_focus(c);
    InputEvent e = InputEvent::simple(InputKind::Paste);
    e.text = fold_crlf(text);
    c.input->events.push_back(std::move(e));
}

void run_select_all(CommandContext& c, Command) {
    Document* doc = loaded_document(c);
    if (!doc) return;
    doc->selections.clear();
    doc->set_selection(doc->text_start(), doc->text_length());
    doc->scroll_to_caret = true;
}

bool shows_text(const Document& doc) { return doc.ready() && !doc.hex_view(); }

void run_select_word(CommandContext& c, Command) {
    Document* doc = active(c);
    if (!doc || !shows_text(*doc)) return;
    select_word_at(*doc, doc->caret(), false, 0);
}

void run_select_line(CommandContext& c, Command) {
    Document* doc = active(c);
    if (!doc || !shows_text(*doc)) return;
    doc->selections.clear();
    doc->select_line(doc->caret());
}

void run_insert_date_time(CommandContext& c, Command) {
    Document* doc = active(c);
    if (!doc || !doc->editable()) return;
    doc->type_text(local_date_time_text());
}

void run_read_only(CommandContext& c, Command) {
    if (Document* doc = active(c)) doc->set_read_only(!doc->read_only());
    c.app.session_changed();
}

constexpr CommandRow kEditRows[] = {
    {.kind = K::DeleteLine, .name = "DeleteLine", .title = "Delete line", .tab = "Edit", .chord = chords::ctrl(Key::E),
     .run = run_delete_line, .enabled = when_editable},
    {.kind = K::DuplicateLine, .name = "DuplicateLine", .title = "Duplicate line", .tab = "Edit",
     .chord = chords::alt_shift(Key::D), .run = run_duplicate_line, .enabled = when_editable},
    {.kind = K::DeleteToLineStart, .name = "DeleteToLineStart", .title = "Delete to start of line", .tab = "Edit",
     .chord = chords::ctrl(Key::F11), .run = run_delete_to_line_start},
    {.kind = K::DeleteToLineEnd, .name = "DeleteToLineEnd", .title = "Delete to end of line", .tab = "Edit",
     .chord = chords::ctrl(Key::F12), .run = run_delete_to_line_end},
    {.kind = K::ToggleComment, .name = "ToggleComment", .title = "Toggle comment", .tab = "Coding",
     .chord = chords::ctrl_alt(Key::Slash), .run = run_toggle_comment, .enabled = when_editable},
    {.kind = K::Undo, .name = "Undo", .title = "Undo", .tab = "Edit", .chord = chords::ctrl(Key::Z), .run = run_undo,
     .enabled = when_undo},
    {.kind = K::Redo, .name = "Redo", .title = "Redo", .tab = "Edit", .chord = chords::ctrl(Key::Y), .run = run_redo,
     .enabled = when_redo},
    {.kind = K::Cut, .name = "Cut", .title = "Cut", .tab = "Edit", .chord = chords::ctrl(Key::X), .run = run_cut,
     .enabled = when_editable_text},
    {.kind = K::Copy, .name = "Copy", .title = "Copy", .tab = "Edit", .chord = chords::ctrl(Key::C), .run = run_copy,
     .enabled = when_text_shown},
    {.kind = K::Paste, .name = "Paste", .title = "Paste", .tab = "Edit", .chord = chords::ctrl(Key::V),
     .run = run_paste, .enabled = when_editable_text},
    {.kind = K::SelectAll, .name = "SelectAll", .title = "Select all", .tab = "Edit", .chord = chords::ctrl(Key::A),
     .run = run_select_all},
    {.kind = K::SelectWord, .name = "SelectWord", .title = "Select word", .tab = "Edit", .chord = chords::ctrl(Key::J),
     .run = run_select_word},
    {.kind = K::SelectLine, .name = "SelectLine", .title = "Select line", .tab = "Edit", .run = run_select_line,
     .enabled = when_text_shown},
    {.kind = K::InsertDateTime, .name = "InsertDateTime", .title = "Date/time", .tab = "Edit",
     .chord = chords::plain(Key::F7), .run = run_insert_date_time, .enabled = when_editable_text},
    {.kind = K::ReadOnly, .name = "ReadOnly", .title = "Read only", .tab = "Edit", .run = run_read_only,
     .enabled = when_read_only_switchable, .is_switch = true, .checked = on_read_only},
};

// ---- Bookmarks -------------------------------------------------------------------------------

void run_toggle_bookmark(CommandContext& c, Command) {
    if (Document* doc = loaded_document(c)) doc->toggle_bookmark();
}
void jump_bookmark(CommandContext& c, bool forward, bool extend) {
    if (Document* doc = loaded_document(c)) doc->jump_to_bookmark(forward, extend);
}
void run_next_bookmark(CommandContext& c, Command) { jump_bookmark(c, true, false); }
void run_prev_bookmark(CommandContext& c, Command) { jump_bookmark(c, false, false); }
void run_select_next_bookmark(CommandContext& c, Command) { jump_bookmark(c, true, true); }
void run_select_prev_bookmark(CommandContext& c, Command) { jump_bookmark(c, false, true); }
void run_clear_bookmarks(CommandContext& c, Command) {
    if (Document* doc = active(c)) doc->bookmarks.clear();
}

constexpr CommandRow kBookmarkRows[] = {
    {.kind = K::ToggleBookmark, .name = "ToggleBookmark", .title = "Toggle bookmark", .tab = "Edit",
     .chord = chords::ctrl(Key::F2), .run = run_toggle_bookmark},
    {.kind = K::NextBookmark, .name = "NextBookmark", .title = "Next bookmark", .tab = "Edit",
     .chord = chords::plain(Key::F2), .run = run_next_bookmark},
    {.kind = K::PrevBookmark, .name = "PrevBookmark", .title = "Previous bookmark", .tab = "Edit",
     .chord = chords::alt(Key::F2), .run = run_prev_bookmark},
    {.kind = K::SelectNextBookmark, .name = "SelectNextBookmark", .title = "Select to next bookmark", .tab = "Edit",
     .chord = chords::shift(Key::F2), .run = run_select_next_bookmark},
    {.kind = K::SelectPrevBookmark, .name = "SelectPrevBookmark", .title = "Select to previous bookmark", .tab = "Edit",
     .chord = chords::alt_shift(Key::F2), .run = run_select_prev_bookmark},
    {.kind = K::ClearBookmarks, .name = "ClearBookmarks", .title = "Clear bookmarks", .tab = "Edit",
     .run = run_clear_bookmarks, .enabled = when_bookmarks},
};

// ---- Per-document view and settings ------------------------------------------------------------

void run_word_wrap(CommandContext& c, Command) {
    if (Document* doc = active(c)) {
        doc->wrap = !doc->wrap;
        doc->scroll_to_caret = true;
    }
    c.app.session_changed();
}

void flip_and_save(CommandContext& c, bool& setting) {
    setting = !setting;
    c.app.session_changed();
}
void run_syntax(CommandContext& c, Command) { c.app.settings.syntax = !c.app.settings.syntax; }
// A code file has its own whitespace setting; every other document shares the general one.
void run_show_whitespace(CommandContext& c, Command) {
    flip_and_save(c, whitespace_setting_index(c.app) == 1 ? c.app.settings.show_ws_code : c.app.settings.show_ws);
}
void run_level_bar(CommandContext& c, Command) { flip_and_save(c, c.app.settings.level_bar); }
void run_line_numbers(CommandContext& c, Command) { flip_and_save(c, c.app.settings.gutter); }
void run_json_crumb(CommandContext& c, Command) { flip_and_save(c, c.app.settings.json_crumb); }

void run_zen(CommandContext& c, Command) {
    c.app.settings.zen_mode = !c.app.settings.zen_mode;
    if (c.app.settings.zen_mode && c.ui) set_temp_instant(c.ui, "zen-hint", std::chrono::steady_clock::now());
}

void run_zoom_in(CommandContext& c, Command) {
    c.app.settings.font_size = std::min(c.app.settings.font_size + 1, kMaxFontSize);
}
void run_zoom_out(CommandContext& c, Command) {
    c.app.settings.font_size = std::max(c.app.settings.font_size - 1, kMinFontSize);
}
void run_zoom_reset(CommandContext& c, Command) { c.app.settings.font_size = kDefaultFontSize; }

void apply_and_save(CommandContext& c) {
    apply_appearance(c.app, c.ui);
    c.app.session_changed();
}

void run_theme(CommandContext& c, Command command) {
    c.app.settings.theme = std::uint8_t(command.ui_theme());
    c.app.settings.theme_follows_system = false;
    apply_and_save(c);
}

UiTheme partner_of(UiTheme t) {
    switch (t) {
    case UiTheme::Dark: return UiTheme::Light;
    case UiTheme::Light: return UiTheme::Dark;
    case UiTheme::HighContrastDark: return UiTheme::HighContrastLight;
    case UiTheme::HighContrastLight: return UiTheme::HighContrastDark;
    }
    return UiTheme::Dark;
}

void run_dark_theme(CommandContext& c, Command) {
    c.app.settings.theme = std::uint8_t(partner_of(UiTheme(c.app.settings.theme % kUiThemeCount)));
    c.app.settings.theme_follows_system = false;
    apply_and_save(c);
}

void run_system_theme(CommandContext& c, Command) {
    c.app.settings.theme_follows_system = true;
    // The desktop's preference as known now; the frame's theme step starts the watch and
    // follows its changes.
    c.app.settings.theme = std::uint8_t(theme_for_system(platform::system_colour_scheme()));
    apply_appearance(c.app, c.ui);
    c.app.session_changed();
}

void run_code_theme(CommandContext& c, Command command) {
    c.app.settings.code_theme = std::uint8_t(command.code_theme_value());
    apply_and_save(c);
}

void run_colour_blind(CommandContext& c, Command) {
    c.app.settings.colour_blind_palette = !c.app.settings.colour_blind_palette;
    apply_and_save(c);
}

void run_scale(CommandContext& c, Command command) {
    c.app.settings.scale = command.percent();
    apply_and_save(c);
}

constexpr CommandRow kViewRows[] = {
    {.kind = K::WordWrap, .name = "WordWrap", .title = "Word wrap", .tab = "Edit", .chord = chords::ctrl(Key::W),
     .run = run_word_wrap, .is_switch = true, .checked = on_word_wrap},
    {.kind = K::Syntax, .name = "Syntax", .title = "Syntax highlighting", .tab = "View", .run = run_syntax,
     .is_switch = true, .checked = on_syntax},
    {.kind = K::ShowWhitespace, .name = "ShowWhitespace", .title = "Show whitespace and line breaks", .tab = "View",
     .run = run_show_whitespace, .is_switch = true, .checked = on_show_whitespace},
    {.kind = K::LevelBar, .name = "LevelBar", .title = "Log level bar", .tab = "View", .run = run_level_bar,
     .is_switch = true, .checked = on_level_bar},
    {.kind = K::LineNumbers, .name = "LineNumbers", .title = "Line numbers", .tab = "View", .run = run_line_numbers,
     .is_switch = true, .checked = on_line_numbers},
    {.kind = K::JsonCrumb, .name = "JsonCrumb", .title = "JSON path in the status bar", .tab = "View",
     .run = run_json_crumb, .is_switch = true, .checked = on_json_crumb},
    {.kind = K::Zen, .name = "Zen", .title = "Zen mode", .tab = "View", .chord = chords::ctrl_shift(Key::F11),
     .run = run_zen, .is_switch = true, .checked = on_zen},
    {.kind = K::ZoomIn, .name = "ZoomIn", .title = "Zoom in", .tab = "View", .chord = chords::ctrl(Key::Equals),
     .run = run_zoom_in},
    {.kind = K::ZoomOut, .name = "ZoomOut", .title = "Zoom out", .tab = "View", .chord = chords::ctrl(Key::Minus),
     .run = run_zoom_out},
    {.kind = K::ZoomReset, .name = "ZoomReset", .title = "Reset zoom", .tab = "View",
     .chord = chords::ctrl_alt(Key::Num0), .run = run_zoom_reset},
    {.kind = K::Theme, .name = "Theme", .tab = "View", .run = run_theme, .is_switch = true, .checked = on_theme},
    {.kind = K::DarkTheme, .name = "DarkTheme", .title = "Dark theme", .tab = "View", .run = run_dark_theme,
     .is_switch = true, .checked = on_dark_theme},
    {.kind = K::SystemTheme, .name = "SystemTheme", .title = "Same as the system", .tab = "View",
     .run = run_system_theme, .is_switch = true, .checked = on_system_theme},
    {.kind = K::CodeTheme, .name = "CodeTheme", .tab = "View", .run = run_code_theme, .is_switch = true,
     .checked = on_code_theme},
    {.kind = K::ColourBlind, .name = "ColourBlind", .title = "Colour-blind-safe colours", .tab = "View",
     .run = run_colour_blind, .is_switch = true, .checked = on_colour_blind},
    {.kind = K::Scale, .name = "Scale", .tab = "View", .run = run_scale, .is_switch = true, .checked = on_scale},
};

constexpr std::initializer_list<std::span<const CommandRow>> kRowLists = {
    kFileRows, kEditRows, kBookmarkRows, kViewRows, kAboutRows, kCodeRows, kCompareRows, kFileAssociationRows, kFilterRows, kFolderRows, kFrameRows, kLiveRows, kNavigationRows, kPatchRows, kSearchRows, kTabSystemRows, kTableRows, kTextOpRows, kUpdateRows, kPropertiesRows, kShareRows, kLogFieldsRows, kLogToolRows, kLogReportRows, kJsonRows, kSqlDumpRows, kJsonConvertRows, kLogSourceRows, kGotoSymbolRows, kSplitViewRows, kJoinTablesRows, kJsonPanelRows, kClipboardRows, kProblemsRows, kLogTableRows, kOnlyInRows, kUnpackedWindowRows,
};
static_assert(one_row_per_command(kRowLists), "every command has exactly one row");
constexpr CommandTable kCommands = gather_command_rows(kRowLists);
static_assert(row_facts_unique(kCommands), "two commands share a name or a default chord, or a row lacks a fact");

const CommandRow& row_of(Command command) { return kCommands[std::size_t(command.kind)]; }

constexpr std::string_view kNotAvailable = "Not available in this version.";

}  // namespace

const CommandTable& command_table() { return kCommands; }

bool command_available(Command command) { return row_of(command).run != nullptr; }

std::optional<std::string_view> command_unavailable_reason(Command command) {
    if (command_available(command)) return std::nullopt;
    return kNotAvailable;
}

CommandOutcome execute_command(CommandContext& context, Command command) {
    const auto run = row_of(command).run;
    if (!run) {
        context.app.set_refusal(translate_format("{title} is not available in this version.",
                                                {{"title", std::string(translate(command_title(command)))}}));
        context.app.record_unapplied(command.id_text());
        return CommandOutcome::Unavailable;
    }
    run(context, command);
    return CommandOutcome::Ran;
}

bool command_enabled(const App& app, Command command) {
    const CommandRow& row = row_of(command);
    if (!row.run) return false;
    return !row.enabled || row.enabled(app, command);
}

bool is_switch_command(Command command) { return row_of(command).is_switch; }

bool command_checked(const App& app, Command command) {
    const CommandRow& row = row_of(command);
    return row.checked && row.checked(app, command);
}

std::string fold_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

std::string local_date_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

void apply_appearance(App& app, ImGuiContext* ui) {
    const AppSettings& s = app.settings;
    set_code_theme_byte(s.code_theme);
    // While the theme follows the system, `theme` holds the desktop's (the frame keeps it so).
    const UiTheme theme = UiTheme(s.theme % kUiThemeCount);
    const bool high_contrast = theme == UiTheme::HighContrastDark || theme == UiTheme::HighContrastLight;
    set_accessibility_bits(std::uint8_t((s.colour_blind_palette ? 1 : 0) | (high_contrast ? 2 : 0)));
    if (!ui) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ui);
    ui_theme_colours(theme, ImGui::GetStyle());
    const float zoom = float(s.scale) / 100.0f;
    if (ImGui::GetIO().FontGlobalScale != zoom) ImGui::GetIO().FontGlobalScale = zoom;
    ImGui::SetCurrentContext(previous);
}

}  // namespace quorvel
