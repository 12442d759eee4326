#include "app/commands/dispatcher.h"

#include <imgui.h>
#include <SDL.h>

#include <algorithm>
#include <array>
#include <ctime>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/line_commands.h"
#include "app/input_events.h"
#include "app/output_paths.h"
#include "app/saving.h"
#include "app/session_state.h"
#include "app/theme.h"
#include "app/ui_context.h"
#include "i18n.h"
#include "view/highlight/language.h"
#include "view/text_view.h"

namespace quorvel {

namespace {

using K = CommandKind;
using Handler = void (*)(CommandContext&, Command);

constexpr float kMinFontSize = 6;
constexpr float kMaxFontSize = 72;
constexpr float kDefaultFontSize = 14;

Document* active(CommandContext& c) { return c.app.active_document(); }

// Commands that read or move through a document act only on one that has loaded.
Document* loaded_document(CommandContext& c) {
    Document* doc = c.app.active_document();
    return doc && doc->ready() ? doc : nullptr;
}

// ---- Files, tabs and the window ------------------------------------------------------------

void run_new(CommandContext& c, Command) { c.app.new_untitled_tab(); }

void run_open(CommandContext& c, Command) { c.app.open_file_dialog(); }

// The settings file goes through the same chooser as every other file.
void run_export_settings(CommandContext& c, Command) {
    if (const auto path = ask_output_path(c.app, translate("Export settings"), "quorvel.settings")) {
        export_settings_to(c.app, *path);
    }
}

void run_import_settings(CommandContext& c, Command) {
    App& app = c.app;
    if (!app.services.choose_files) {
        app.record_unapplied("file_chooser");
        return;
    }
    FileDialogAnswer answer =
        app.services.choose_files(FileDialogRequest{FileDialogRequest::Kind::OpenFiles, std::string(translate("Import settings"))});
    if (answer.error) app.error_text = std::move(answer.error);
    if (!answer.paths.empty()) import_settings_from(app, answer.paths.front());
}

// The line commands edit the active tab's text as one undo step each.
void run_delete_line(CommandContext& c, Command) {
    if (Document* doc = active(c); doc && !doc->read_only()) delete_line(*doc);
}

void run_duplicate_line(CommandContext& c, Command) {
    if (Document* doc = active(c); doc && !doc->read_only()) duplicate_line(*doc);
}

void run_delete_to_line_start(CommandContext& c, Command) {
    if (Document* doc = active(c); doc && !doc->read_only()) delete_to_line_edge(*doc, false);
}

void run_delete_to_line_end(CommandContext& c, Command) {
    if (Document* doc = active(c); doc && !doc->read_only()) delete_to_line_edge(*doc, true);
}

void run_toggle_comment(CommandContext& c, Command) {
    Document* doc = active(c);
    if (!doc || doc->read_only()) return;
    // Languages without comments (plain text, logs, JSON, tables) leave the text alone.
    if (const auto style = comment_style_of(doc->language())) {
        if (const auto refused = toggle_comment(*doc, *style)) c.app.set_status(std::string(translate(*refused)));
    }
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

void run_check_updates(CommandContext&, Command) {
    // Never enabled: updates are checked by the update offer, not by this entry.
}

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
// Without a language of the document the general whitespace setting applies.
void run_show_whitespace(CommandContext& c, Command) { flip_and_save(c, c.app.settings.show_ws); }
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
    apply_appearance(c.app, c.ui);
    // No desktop preference is read on this platform yet: the toolkit's fallback, dark, is in
    // effect while the theme follows the system.
    c.app.settings.theme = std::uint8_t(UiTheme::Dark);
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

// The handler of every variant, in variant order. A null handler is an operation this build
// does not have; the comment names what supplies it. Wiring one in is a change of its row. A
// command that opens a window gets its handler only with the drawing of that window: a flag
// that nothing draws leaves the keys that follow to the document.
struct HandlerRow {
    CommandKind kind;
    Handler handler;
};

constexpr std::array<HandlerRow, kCommandKindCount> kHandlers = {{
    {K::New, run_new},
    {K::Open, run_open},
    {K::OpenFolder, nullptr},           // folder side bar
    {K::OpenRemote, nullptr},           // remote files window
    {K::OpenLogSource, nullptr},        // log sources window
    {K::CloseFolder, nullptr},          // folder side bar
    {K::Save, run_save},
    {K::SaveAs, run_save_as},
    {K::SaveAll, run_save_all},
    {K::CloseTab, run_close_tab},
    {K::ReopenClosedFile, run_reopen_closed},
    {K::CloseOthers, run_close_others},
    {K::CloseAll, run_close_all},
    {K::PinTab, run_pin_tab},
    {K::NextTab, run_next_tab},
    {K::PrevTab, run_prev_tab},
    {K::NextTabBar, run_next_tab_bar},
    {K::PrevTabBar, run_prev_tab_bar},
    {K::GotoTab, run_goto_tab},
    {K::Exit, run_exit},
    {K::ExportLines, nullptr},          // export lines window
    {K::SaveSelection, run_save_selection},
    {K::ShareSafely, nullptr},          // share window
    {K::SplitFile, nullptr},            // split file window
    {K::Compare, nullptr},              // file comparison
    {K::CompareSideBySide, nullptr},    // file comparison
    {K::Properties, nullptr},           // properties window
    {K::CompareSaved, nullptr},         // file comparison
    {K::CompareBackup, nullptr},        // file comparison
    {K::ApplyPatch, nullptr},           // patches
    {K::ColumnEditor, nullptr},         // column editor
    {K::PasteHistory, nullptr},         // clipboard history window
    {K::CopyMarkdown, nullptr},         // copy as Markdown or HTML
    {K::CopyHtml, nullptr},             // copy as Markdown or HTML
    {K::RevealFile, nullptr},           // system actions of a tab's file
    {K::OpenTerminal, nullptr},         // system actions of a tab's file
    {K::OpenWithDefault, nullptr},      // system actions of a tab's file
    {K::MergeLogs, nullptr},            // log tool windows
    {K::JoinTables, nullptr},           // table windows
    {K::CompareJson, nullptr},          // JSON panels
    {K::ArrayToLines, nullptr},         // table exports
    {K::LinesToArray, nullptr},         // table exports
    {K::LogfmtTable, nullptr},          // table view
    {K::SqlDump, nullptr},              // SQL dump window
    {K::Undo, run_undo},
    {K::Redo, run_redo},
    {K::Cut, run_cut},
    {K::Copy, run_copy},
    {K::Paste, run_paste},
    {K::SelectAll, run_select_all},
    {K::SelectWord, run_select_word},
    {K::SelectLine, run_select_line},
    {K::InsertDateTime, run_insert_date_time},
    {K::DeleteToLineStart, run_delete_to_line_start},
    {K::DeleteToLineEnd, run_delete_to_line_end},
    {K::SelectMatchingBrace, nullptr},  // bracket matching
    {K::AddNextOccurrence, nullptr},    // next occurrence
    {K::DuplicateLine, run_duplicate_line},
    {K::DeleteLine, run_delete_line},
    {K::ToggleComment, run_toggle_comment},
    {K::CopyFileLine, nullptr},         // copy file location
    {K::ToggleBookmark, run_toggle_bookmark},
    {K::NextBookmark, run_next_bookmark},
    {K::PrevBookmark, run_prev_bookmark},
    {K::SelectNextBookmark, run_select_next_bookmark},
    {K::SelectPrevBookmark, run_select_prev_bookmark},
    {K::ClearBookmarks, run_clear_bookmarks},
    {K::ReadOnly, run_read_only},
    {K::Find, nullptr},                 // search bar
    {K::Replace, nullptr},              // search bar
    {K::FindNext, nullptr},             // search bar
    {K::FindPrev, nullptr},             // search bar
    {K::FindAll, nullptr},              // search bar
    {K::Filter, nullptr},               // filter panel
    {K::FilterWithin, nullptr},         // filter panel
    {K::FindInFiles, nullptr},          // find in files
    {K::NextLevel, nullptr},            // level navigation
    {K::PrevLevel, nullptr},            // level navigation
    {K::NextDiff, nullptr},             // file comparison
    {K::OnlyIn, nullptr},               // lines only in one file
    {K::PrevDiff, nullptr},             // file comparison
    {K::NextResult, nullptr},           // result lists
    {K::PrevResult, nullptr},           // result lists
    {K::NavBack, nullptr},              // navigation history
    {K::NavForward, nullptr},           // navigation history
    {K::FollowId, nullptr},             // id tracing
    {K::IdPatterns, nullptr},           // id tracing
    {K::GotoFile, nullptr},             // quick open
    {K::GotoSymbol, nullptr},           // go to symbol
    {K::GotoLine, nullptr},             // go-to window
    {K::GotoOffset, nullptr},           // go-to window
    {K::GotoTime, nullptr},             // go-to window
    {K::Timeline, nullptr},             // log tool panels
    {K::TimeGaps, nullptr},             // log tool panels
    {K::Patterns, nullptr},             // log tool panels
    {K::LogReport, nullptr},            // log tool panels
    {K::Alerts, nullptr},               // alerts window
    {K::CheckJson, nullptr},            // JSON panels
    {K::MatchBracket, nullptr},         // bracket matching
    {K::WordWrap, run_word_wrap},
    {K::HexView, nullptr},              // hex view
    {K::TableView, nullptr},            // table view
    {K::JsonStructure, nullptr},        // JSON panels
    {K::LogFields, nullptr},            // JSON panels
    {K::JsonFields, nullptr},           // JSON panels
    {K::CheckRows, nullptr},            // table panels
    {K::JsonlTable, nullptr},           // table view
    {K::Follow, nullptr},               // follow jobs
    {K::SplitView, nullptr},            // split view
    {K::Syntax, run_syntax},
    {K::ShowWhitespace, run_show_whitespace},
    {K::DarkTheme, run_dark_theme},
    {K::SystemTheme, run_system_theme},
    {K::Highlights, nullptr},           // highlights window
    {K::LevelBar, run_level_bar},
    {K::ZoomIn, run_zoom_in},
    {K::ZoomOut, run_zoom_out},
    {K::ZoomReset, run_zoom_reset},
    {K::PerfOverlay, nullptr},          // performance overlay
    {K::Font, nullptr},                 // font window
    {K::Palette, nullptr},              // command palette
    {K::Shortcuts, nullptr},            // keyboard shortcuts window
    {K::FileAssociations, nullptr},     // system integration
    {K::ExportSettings, run_export_settings},
    {K::ImportSettings, run_import_settings},
    {K::Portable, nullptr},             // portable mode window
    {K::UnpackDir, nullptr},            // unpacked copies window
    {K::CheckUpdates, run_check_updates},
    {K::About, nullptr},                // about window
    {K::ThirdPartyLicenses, nullptr},   // licences window
    {K::Text, nullptr},                 // text operations
    {K::Fullscreen, run_fullscreen},
    {K::Zen, run_zen},
    {K::LineNumbers, run_line_numbers},
    {K::TimeAllTabs, nullptr},          // linking tabs by time
    {K::JsonCrumb, run_json_crumb},
    {K::Sidebar, nullptr},              // folder side bar
    {K::Fold, nullptr},                 // folding
    {K::Unfold, nullptr},               // folding
    {K::FoldAll1, nullptr},             // folding
    {K::FoldAll2, nullptr},             // folding
    {K::UnfoldAll, nullptr},            // folding
    {K::RunCommand, nullptr},           // run command window
    {K::Theme, run_theme},
    {K::CodeTheme, run_code_theme},
    {K::ColourBlind, run_colour_blind},
    {K::Scale, run_scale},
}};

constexpr bool rows_in_variant_order() {
    for (std::size_t i = 0; i < kHandlers.size(); ++i) {
        if (std::size_t(kHandlers[i].kind) != i) return false;
    }
    return true;
}
static_assert(rows_in_variant_order(), "one handler row per variant, in variant order");

Handler handler_of(Command command) { return kHandlers[std::size_t(command.kind)].handler; }

constexpr std::string_view kNotAvailable = "Not available in this version.";

// ---- Command state ---------------------------------------------------------------------------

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

// The document's table view is not built yet: no document shows it.
constexpr bool kTableView = false;

}  // namespace

bool command_available(Command command) { return handler_of(command) != nullptr; }

std::optional<std::string_view> command_unavailable_reason(Command command) {
    if (command_available(command)) return std::nullopt;
    return kNotAvailable;
}

CommandOutcome execute_command(CommandContext& context, Command command) {
    const Handler handler = handler_of(command);
    if (!handler) {
        context.app.set_status(translate_format("{title} is not available in this version.",
                                                {{"title", std::string(translate(command_title(command)))}}));
        context.app.record_unapplied(command.id_text());
        return CommandOutcome::Unavailable;
    }
    handler(context, command);
    return CommandOutcome::Ran;
}

bool command_enabled(const App& app, Command command) {
    if (!command_available(command)) return false;
    const Document* doc = app.active_document();
    switch (command.kind) {
    case K::ApplyPatch:
    case K::DuplicateLine:
    case K::DeleteLine:
    case K::ToggleComment:
        return editable(doc);
    case K::Text:
        if (command.text_op() != TextOp::JoinLines) return editable(doc);
        return editable(doc) && !kTableView && doc->has_selection() && doc->selections.empty();
    case K::Cut:
    case K::Paste:
    case K::InsertDateTime:
        return editable(doc) && !kTableView;
    case K::ColumnEditor:
        return editable(doc) && !doc->wrap;
    case K::Copy:
    case K::SelectLine:
        return loaded(doc) && !kTableView && !doc->hex_view();
    case K::SaveSelection:
    case K::CopyMarkdown:
    case K::CopyHtml:
        return doc && doc->has_selection();
    case K::RevealFile:
    case K::OpenTerminal:
    case K::OpenWithDefault:
        return doc && doc->path().has_value();
    case K::Properties:
    case K::RunCommand:
        return loaded(doc);
    case K::Fold:
    case K::FoldAll1:
    case K::FoldAll2: {
        if (!loaded(doc) || doc->hex_view() || kTableView) return false;
        const EncodingKind e = doc->tree.encoding().kind;
        return e != EncodingKind::Utf16Le && e != EncodingKind::Utf16Be &&
               command.kind == K::Fold;  // fold-all needs a JSON document; no language is known yet
    }
    case K::Unfold:
    case K::UnfoldAll:
        return false;  // a document has no folds before folding exists
    case K::Undo:
        return doc && !doc->undo_steps.empty();
    case K::Redo:
        return doc && !doc->redo_steps.empty();
    case K::ClearBookmarks:
        return doc && !doc->bookmarks.empty();
    case K::CompareSaved:
        return doc && doc->path() && doc->ready() && doc->modified();
    case K::CheckRows:
        return doc && kTableView;
    case K::ReadOnly:
        return !doc || !still_unpacking(*doc);
    case K::CloseOthers:
        return app.tabs.size() >= 2;
    case K::SaveAll:
        return any_tab_saveable(app);
    case K::ReopenClosedFile:
        return !app.closed_tabs.empty();
    case K::NavBack:
        return !app.nav.back.empty();
    case K::NavForward:
        return !app.nav.forward.empty();
    case K::CheckUpdates:
        return false;
    default:
        return true;
    }
}

bool is_switch_command(Command command) {
    switch (command.kind) {
    case K::CompareSideBySide: case K::ReadOnly: case K::Timeline: case K::WordWrap: case K::HexView:
    case K::TableView: case K::JsonStructure: case K::LogFields: case K::Follow: case K::SplitView:
    case K::Syntax: case K::ShowWhitespace: case K::DarkTheme: case K::SystemTheme: case K::LevelBar:
    case K::PerfOverlay: case K::Fullscreen: case K::Zen: case K::LineNumbers: case K::JsonCrumb:
    case K::Sidebar: case K::Theme: case K::CodeTheme: case K::ColourBlind: case K::Scale:
        return true;
    default:
        return false;
    }
}

bool command_checked(const App& app, Command command) {
    const Document* doc = app.active_document();
    const AppSettings& s = app.settings;
    switch (command.kind) {
    case K::ReadOnly: return doc && doc->read_only();
    case K::WordWrap: return doc && doc->wrap;
    case K::HexView: return doc && doc->hex_view();
    case K::Follow: return doc && doc->follow;
    case K::Syntax: return s.syntax;
    case K::LevelBar: return s.level_bar;
    case K::PerfOverlay: return s.frame_stats_on;
    case K::Zen: return s.zen_mode;
    case K::LineNumbers: return s.gutter;
    case K::JsonCrumb: return s.json_crumb;
    case K::ColourBlind: return s.colour_blind_palette;
    case K::Fullscreen: return s.fullscreen;
    case K::ShowWhitespace: return s.show_ws;
    case K::DarkTheme: return s.theme == std::uint8_t(UiTheme::Dark) || s.theme == std::uint8_t(UiTheme::HighContrastDark);
    case K::SystemTheme: return s.theme_follows_system;
    case K::Theme: return !s.theme_follows_system && s.theme == std::uint8_t(command.ui_theme());
    case K::CodeTheme: return s.code_theme == std::uint8_t(command.code_theme_value());
    case K::Scale: return s.scale == command.percent();
    default:
        // Side-by-side comparison, the time histogram, the table view, the structure and log
        // field panels, split view and the side bar are never on in this build.
        return false;
    }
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
    const UiTheme theme = s.theme_follows_system ? UiTheme::Dark : UiTheme(s.theme % kUiThemeCount);
    const bool high_contrast = theme == UiTheme::HighContrastDark || theme == UiTheme::HighContrastLight;
    set_accessibility_bits(std::uint8_t((s.colour_blind_palette ? 1 : 0) | (high_contrast ? 2 : 0)));
    if (!ui) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ui);
    const bool dark = theme == UiTheme::Dark || theme == UiTheme::HighContrastDark;
    if (dark) ImGui::StyleColorsDark();
    else ImGui::StyleColorsLight();
    const float zoom = float(s.scale) / 100.0f;
    if (ImGui::GetIO().FontGlobalScale != zoom) ImGui::GetIO().FontGlobalScale = zoom;
    ImGui::SetCurrentContext(previous);
}

}  // namespace quorvel
