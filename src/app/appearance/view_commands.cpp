/*
 * Carries out the view and appearance commands and answers whether each switch is ticked. Plain
 * switches flip a bool in the App's settings, which the matching `on_` function reads back. Theme,
 * palette and scale handlers write their setting first, then call apply_appearance, which reads
 * the settings and pushes them into the theme state and the ImGui style, and then report
 * session_changed. Full screen goes to SDL, and export and import finish in callbacks once a path
 * has been chosen.
 */
#include "app/appearance/view_commands.h"

#include <imgui.h>
#include <SDL.h>
#include <algorithm>
#include <array>
#include <string>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/appearance/theme_step.h"
#include "app/session_state.h"
#include "app/shell/file_dialog.h"
#include "app/tabs/output_paths.h"
#include "app/ui/error.h"
#include "app/ui/theme.h"
#include "app/ui/ui_context.h"
#include "app/whitespace_setting.h"
#include "i18n.h"

namespace quorvel {

namespace view_commands {

// Zoom moves in steps of 1 and stops at these limits: 72 + 1 stays 72, and 6 - 1 stays 6.
constexpr float kMinFontSize = 6;
constexpr float kMaxFontSize = 72;
constexpr float kDefaultFontSize = 14;

// Null when no document is open, so callers test the result before using it.
Document* active(CommandContext& c) { return c.app.active_document(); }

const Document* doc_of(const App& app) { return app.active_document(); }

// Wrap is kept in the document, not in the settings, so with no document open the row is unticked.
bool on_word_wrap(const App& app, Command) { return doc_of(app) && doc_of(app)->wrap; }

bool on_syntax(const App& app, Command) { return app.settings.syntax; }

bool on_level_bar(const App& app, Command) { return app.settings.level_bar; }

bool on_zen(const App& app, Command) { return app.settings.zen_mode; }

bool on_line_numbers(const App& app, Command) { return app.settings.gutter; }

bool on_json_crumb(const App& app, Command) { return app.settings.json_crumb; }

bool on_colour_blind(const App& app, Command) { return app.settings.colour_blind_palette; }

bool on_fullscreen(const App& app, Command) { return app.settings.fullscreen; }

// Chooses the field by the same index test as run_show_whitespace. The two must agree, or the tick
// would show one setting while the command flips the other.
bool on_show_whitespace(const App& app, Command) {
    return whitespace_setting_index(app) == 1 ? app.settings.show_ws_code : app.settings.show_ws;
}

bool on_dark_theme(const App& app, Command) { return is_dark(UiTheme(app.settings.theme)); }

bool on_system_theme(const App& app, Command) { return app.settings.theme_follows_system; }

// While the system is followed, `theme` still holds a real theme, so the flag is tested as well to
// keep that theme's own row unticked.
bool on_theme(const App& app, Command command) {
    return !app.settings.theme_follows_system && app.settings.theme == std::uint8_t(ui_theme_of(command));
}

bool on_code_theme(const App& app, Command command) {
    return app.settings.code_theme == std::uint8_t(code_theme_of(command));
}

bool on_scale(const App& app, Command command) { return app.settings.scale == command.payload; }

void run_fullscreen(CommandContext& c, Command) {
    // The window of the frame is the one whose GL context is current on the UI thread.
    SDL_Window* window = c.ui ? SDL_GL_GetCurrentWindow() : nullptr;
    // Without an interface context or a current GL window there is nothing to switch, and the
    // command ends quietly.
    if (!window) return;
    // The setting is read as the present state and is not written here. Flag 0 returns to a
    // window; the desktop flag covers the screen without changing the display mode.
    SDL_SetWindowFullscreen(window, c.app.settings.fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// The settings file goes through the same chooser as every other file.
void run_export_settings(CommandContext& c, Command) {
    // The callback captures nothing and is handed the App, so it keeps no reference to `c`, which
    // belongs to this call.
    ask_output_path_then(c.app, translate("Export settings"), "quorvel.settings",
                         [](App& app, const std::filesystem::path& path) { export_settings_to(app, path); });
}

void run_import_settings(CommandContext& c, Command) {
    FileDialogRequest request{FileDialogRequest::Kind::OpenFiles, std::string(translate("Import settings"))};
    request.filters = {FileDialogFilter{std::string(translate("Pendrasolve settings")), {"*.settings", "*.txt"}}};
    ask_file_dialog(c.app, std::move(request), [](App& app, FileDialogAnswer answer) {
        // The error and the paths are looked at separately. An answer without paths imports
        // nothing, and of several chosen files the first alone is read.
        if (answer.error) show_error(app, std::move(*answer.error));
        if (!answer.paths.empty()) import_settings_from(app, answer.paths.front());
    });
}

void run_word_wrap(CommandContext& c, Command) {
    if (Document* doc = active(c)) {
        doc->wrap = !doc->wrap;
        // Wrapping changes how many rows the text takes, which can push the caret out of view.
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
    // The hint's start time is stored on entering zen mode; leaving it, or running without an
    // interface, stores none.
    if (c.app.settings.zen_mode && c.ui) set_temp_instant(c.ui, "zen-hint", std::chrono::steady_clock::now());
}

void run_zoom_in(CommandContext& c, Command) {
    c.app.settings.font_size = std::min(c.app.settings.font_size + 1, kMaxFontSize);
}

void run_zoom_out(CommandContext& c, Command) {
    c.app.settings.font_size = std::max(c.app.settings.font_size - 1, kMinFontSize);
}

void run_zoom_reset(CommandContext& c, Command) { c.app.settings.font_size = kDefaultFontSize; }

// Callers must write the setting before this, since apply_appearance takes its values from the
// App.
void apply_and_save(CommandContext& c) {
    apply_appearance(c.app, c.ui);
    c.app.session_changed();
}

void run_theme(CommandContext& c, Command command) {
    c.app.settings.theme = std::uint8_t(ui_theme_of(command));
    // An explicit choice ends following; otherwise the frame's theme step would put the desktop's
    // theme back.
    c.app.settings.theme_follows_system = false;
    apply_and_save(c);
}

// Swaps dark and light but keeps the contrast level, so high contrast stays high contrast.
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
    // The remainder brings a stored number into the table's range before the cast: 6 % 4 = 2 is
    // high contrast dark, whose partner is high contrast light.
    c.app.settings.theme = std::uint8_t(partner_of(UiTheme(c.app.settings.theme % kUiThemeCount)));
    c.app.settings.theme_follows_system = false;
    apply_and_save(c);
}

void run_system_theme(CommandContext& c, Command) {
    c.app.settings.theme_follows_system = true;
    // The desktop's preference as known now; the frame's theme step starts the watch and
    // follows its changes.
    c.app.settings.theme = std::uint8_t(theme_for_system(platform::system_colour_scheme()));
    // Applied here because follow_system_theme returns early when `theme` already equals the
    // desktop's, so it would not bring the colours up to date for this change.
    apply_appearance(c.app, c.ui);
    c.app.session_changed();
}

void run_code_theme(CommandContext& c, Command command) {
    c.app.settings.code_theme = std::uint8_t(code_theme_of(command));
    apply_and_save(c);
}

void run_colour_blind(CommandContext& c, Command) {
    c.app.settings.colour_blind_palette = !c.app.settings.colour_blind_palette;
    apply_and_save(c);
}

void run_scale(CommandContext& c, Command command) {
    c.app.settings.scale = command.payload;
    apply_and_save(c);
}

namespace {

// Indexed by the theme's number, so the order must match the payload values: 2 gives "hc-dark".
constexpr std::array<std::string_view, kUiThemeCount> kUiThemeShort = {"dark", "light", "hc-dark", "hc-light"};
constexpr std::array<std::string_view, kUiThemeCount> kUiThemeTitles = {"Dark", "Light", "High contrast dark",
                                                                        "High contrast light"};
// Paired with kScales by position, so a scale added or moved there needs the same change here.
constexpr std::array<std::string_view, std::size(kScales)> kScaleTitles = {
    "Interface scale 100 %", "Interface scale 125 %", "Interface scale 150 %", "Interface scale 175 %",
    "Interface scale 200 %"};

}  // namespace

std::string_view theme_title(std::uint16_t theme) { return kUiThemeTitles[theme % kUiThemeCount]; }
std::string theme_id(std::uint16_t theme) { return std::string(kUiThemeShort[theme % kUiThemeCount]); }
// The code themes' names and titles are the theme table's (ui/theme.h).
std::string_view code_theme_title(std::uint16_t theme) {
    return quorvel::code_theme_title(CodeTheme(theme % kCodeThemeCount));
}
std::string code_theme_id(std::uint16_t theme) { return std::string(quorvel::code_theme_id(CodeTheme(theme % kCodeThemeCount))); }

std::string_view scale_title(std::uint16_t percent) {
    // The last scale is left out of the loop because it is also the fallback: 150 matches at i =
    // 2, while 200 and any unlisted percent get the 200 % title.
    for (std::size_t i = 0; i + 1 < std::size(kScales); ++i) {
        if (percent == kScales[i]) return kScaleTitles[i];
    }
    return kScaleTitles.back();
}

std::string scale_id(std::uint16_t percent) { return std::to_string(percent); }

void run_perf_overlay(CommandContext& context, Command) {
    context.app.settings.frame_stats_on = !context.app.settings.frame_stats_on;
}

bool on_perf_overlay(const App& app, Command) { return app.settings.frame_stats_on; }

}  // namespace view_commands

void apply_appearance(App& app, ImGuiContext* ui) {
    const AppSettings& s = app.settings;
    // The code theme and the accessibility bits are set before the null test, so they change even
    // when there is no interface context.
    set_code_theme_byte(s.code_theme);
    // While the theme follows the system, `theme` holds the desktop's (the frame keeps it so).
    const UiTheme theme = UiTheme(s.theme % kUiThemeCount);
    const bool high_contrast = theme == UiTheme::HighContrastDark || theme == UiTheme::HighContrastLight;
    // Bit 0 is the colour-blind palette and bit 1 is high contrast; with both on the value is 3.
    set_accessibility_bits(std::uint8_t((s.colour_blind_palette ? 1 : 0) | (high_contrast ? 2 : 0)));
    if (!ui) return;
    // ImGui's style and IO calls act on the current context, so `ui` is made current for the
    // writes and the earlier context is put back afterwards.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ui);
    ui_theme_colours(theme, ImGui::GetStyle());
    // Percent to factor: 125 becomes 1.25.
    const float zoom = float(s.scale) / 100.0f;
    if (ImGui::GetIO().FontGlobalScale != zoom) ImGui::GetIO().FontGlobalScale = zoom;
    ImGui::SetCurrentContext(previous);
}

}  // namespace quorvel
