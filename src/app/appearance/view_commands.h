// The view and appearance switches (wrap, whitespace, zoom, themes, scale, full screen, zen, the
// performance overlay) and the settings file's export and import, as rows for the command table.
#pragma once

#include <string>

#include "app/kit/command_row.h"
#include "ui_theme.h"

// Declared by name because only a pointer is needed, which spares includers imgui.h.
// apply_appearance accepts null and then leaves the ImGui style and font scale alone.
struct ImGuiContext;

namespace quorvel {

struct App;

// Applies the appearance settings of the App (interface theme, colour-blind-safe colours, code
// theme, interface scale) to the interface context.
void apply_appearance(App& app, ImGuiContext* ui);

namespace view_commands {

// The handlers are declared ahead of the rows because the constexpr rows below take their
// addresses. A `run_` function carries the command out and an `on_` function answers whether its
// row is ticked. Export, import and the zoom steps have no `on_` partner, as they have no on or
// off state to show.
void run_export_settings(CommandContext& context, Command command);
void run_import_settings(CommandContext& context, Command command);
void run_fullscreen(CommandContext& context, Command command);
bool on_fullscreen(const App& app, Command command);
// Works on the active document alone; with none open, no wrap flag changes.
void run_word_wrap(CommandContext& context, Command command);
bool on_word_wrap(const App& app, Command command);
void run_syntax(CommandContext& context, Command command);
bool on_syntax(const App& app, Command command);
// This pair covers two settings: index 1 from whitespace_setting_index means the code file one,
// any other index the general one.
void run_show_whitespace(CommandContext& context, Command command);
bool on_show_whitespace(const App& app, Command command);
void run_level_bar(CommandContext& context, Command command);
bool on_level_bar(const App& app, Command command);
void run_line_numbers(CommandContext& context, Command command);
bool on_line_numbers(const App& app, Command command);
void run_json_crumb(CommandContext& context, Command command);
bool on_json_crumb(const App& app, Command command);
void run_zen(CommandContext& context, Command command);
bool on_zen(const App& app, Command command);
// Zoom changes the font size by 1 within 6 to 72, and reset returns it to 14. It is separate from
// the interface scale, which run_scale sets.
void run_zoom_in(CommandContext& context, Command command);
void run_zoom_out(CommandContext& context, Command command);
void run_zoom_reset(CommandContext& context, Command command);
// Takes the theme from the payload and stops following the system.
void run_theme(CommandContext& context, Command command);
bool on_theme(const App& app, Command command);
void run_dark_theme(CommandContext& context, Command command);
bool on_dark_theme(const App& app, Command command);
// Turns following on and does not turn it off again; run_theme and run_dark_theme do that.
void run_system_theme(CommandContext& context, Command command);
bool on_system_theme(const App& app, Command command);
void run_code_theme(CommandContext& context, Command command);
bool on_code_theme(const App& app, Command command);
void run_colour_blind(CommandContext& context, Command command);
bool on_colour_blind(const App& app, Command command);
// The payload is the percent itself, not an index into kScales: 150 gives a factor of 1.5.
void run_scale(CommandContext& context, Command command);
bool on_scale(const App& app, Command command);
// Turns the performance overlay on or off.
void run_perf_overlay(CommandContext& context, Command command);
bool on_perf_overlay(const App& app, Command command);

// The payloads of the theme, code theme and scale commands: the values in the palette's order,
// their titles and their ids ("hc-dark", "one-dark", "125").
inline constexpr std::uint16_t kUiThemes[] = {0, 1, 2, 3};
// A theme added to the count fails the build until its number is listed. The string tables in
// view_commands.cpp take their size from the same count, so a new theme needs a title and an id
// there too; a forgotten string would compile as an empty one.
static_assert(std::size(kUiThemes) == kUiThemeCount);
inline constexpr std::uint16_t kCodeThemes[] = {0, 1, 2, 3, 4, 5, 6, 7};
// Keeps the list as long as the code theme table, so each number from 0 to 7 has a command.
static_assert(std::size(kCodeThemes) == kCodeThemeCount);
// Position matters: the titles in view_commands.cpp follow this order, and scale_title gives the
// last title to a percent it does not find.
inline constexpr std::uint16_t kScales[] = {100, 125, 150, 175, 200};
// The number is reduced by the theme count before the lookup, so one past the end still finds an
// entry: 5 % 4 = 1 gives "Light".
std::string_view theme_title(std::uint16_t theme);
std::string theme_id(std::uint16_t theme);
std::string_view code_theme_title(std::uint16_t theme);
std::string code_theme_id(std::uint16_t theme);
std::string_view scale_title(std::uint16_t percent);
std::string scale_id(std::uint16_t percent);
// Rows keep a pointer to these payload objects, so they must live as long as the program, as
// namespace-scope constants do.
inline constexpr CommandPayload kThemePayload{.values = kUiThemes, .title = theme_title, .id_suffix = theme_id};
inline constexpr CommandPayload kCodeThemePayload{
    .values = kCodeThemes, .title = code_theme_title, .id_suffix = code_theme_id};
inline constexpr CommandPayload kScalePayload{.values = kScales, .title = scale_title, .id_suffix = scale_id};

}  // namespace view_commands

namespace cmd {

// A one-time action, so it sets neither `is_switch` nor `checked`. The same holds for import and
// the zoom rows.
inline constexpr CommandRow kExportSettings{.palette = 1360, .name = "ExportSettings", .title = "Export settings…",
    .tab = "Advanced", .run = view_commands::run_export_settings};
inline constexpr CommandRow kImportSettings{.palette = 1370, .name = "ImportSettings", .title = "Import settings…",
    .tab = "Advanced", .run = view_commands::run_import_settings};
inline constexpr CommandRow kFullscreen{.palette = 1140, .name = "Fullscreen", .title = "Full screen", .tab = "View",
    .chord = chords::plain(Key::F11), .run = view_commands::run_fullscreen, .is_switch = true,
    .checked = view_commands::on_fullscreen};
// The tick follows the active document, so it can change when another tab is chosen.
inline constexpr CommandRow kWordWrap{.palette = 990, .name = "WordWrap", .title = "Word wrap", .tab = "Edit",
    .chord = chords::ctrl(Key::W), .run = view_commands::run_word_wrap, .is_switch = true,
    .checked = view_commands::on_word_wrap};
inline constexpr CommandRow kSyntax{.palette = 1090, .name = "Syntax", .title = "Syntax highlighting", .tab = "View",
    .run = view_commands::run_syntax, .is_switch = true, .checked = view_commands::on_syntax};
inline constexpr CommandRow kShowWhitespace{.palette = 1100, .name = "ShowWhitespace",
    .title = "Show whitespace and line breaks", .tab = "View", .run = view_commands::run_show_whitespace,
    .is_switch = true, .checked = view_commands::on_show_whitespace};
inline constexpr CommandRow kLevelBar{.palette = 1270, .name = "LevelBar", .title = "Log level bar", .tab = "View",
    .run = view_commands::run_level_bar, .is_switch = true, .checked = view_commands::on_level_bar};
inline constexpr CommandRow kLineNumbers{.palette = 1160, .name = "LineNumbers", .title = "Line numbers", .tab = "View",
    .run = view_commands::run_line_numbers, .is_switch = true, .checked = view_commands::on_line_numbers};
inline constexpr CommandRow kJsonCrumb{.palette = 1180, .name = "JsonCrumb", .title = "JSON path in the status bar",
    .tab = "View", .run = view_commands::run_json_crumb, .is_switch = true, .checked = view_commands::on_json_crumb};
inline constexpr CommandRow kZen{.palette = 1150, .name = "Zen", .title = "Zen mode", .tab = "View",
    .chord = chords::ctrl_shift(Key::F11), .run = view_commands::run_zen, .is_switch = true,
    .checked = view_commands::on_zen};
inline constexpr CommandRow kPerfOverlay{.palette = 1310, .name = "PerfOverlay", .title = "Performance overlay",
    .tab = "View", .chord = chords::ctrl_shift(Key::F12), .run = view_commands::run_perf_overlay, .is_switch = true,
    .checked = view_commands::on_perf_overlay};
inline constexpr CommandRow kZoomIn{.palette = 1280, .name = "ZoomIn", .title = "Zoom in", .tab = "View",
    .chord = chords::ctrl(Key::Equals), .keys = {.ctrl_plus_too = true}, .run = view_commands::run_zoom_in};
inline constexpr CommandRow kZoomOut{.palette = 1290, .name = "ZoomOut", .title = "Zoom out", .tab = "View",
    .chord = chords::ctrl(Key::Minus), .run = view_commands::run_zoom_out};
inline constexpr CommandRow kZoomReset{.palette = 1300, .name = "ZoomReset", .title = "Reset zoom", .tab = "View",
    .chord = chords::ctrl_alt(Key::Num0), .run = view_commands::run_zoom_reset};
// One row stands for four commands, told apart by payload. It has no title of its own; theme_title
// supplies one for each value. While the system is followed, none of the four is ticked.
inline constexpr CommandRow kTheme{.palette = 1450, .name = "Theme", .tab = "View", .run = view_commands::run_theme,
    .is_switch = true, .checked = view_commands::on_theme, .payload = &view_commands::kThemePayload};
// Carries no payload because the target is worked out from the present theme: from high contrast
// light it goes to high contrast dark, not to plain dark.
inline constexpr CommandRow kDarkTheme{.palette = 1110, .name = "DarkTheme", .title = "Dark theme", .tab = "View",
    .run = view_commands::run_dark_theme, .is_switch = true, .checked = view_commands::on_dark_theme};
// Running it again while it is ticked leaves it on.
inline constexpr CommandRow kSystemTheme{.palette = 1120, .name = "SystemTheme", .title = "Same as the system",
    .tab = "View", .run = view_commands::run_system_theme, .is_switch = true,
    .checked = view_commands::on_system_theme};
// Independent of the interface theme: choosing a code theme leaves `theme` and the following of
// the system as they are.
inline constexpr CommandRow kCodeTheme{.palette = 1460, .name = "CodeTheme", .tab = "View",
    .run = view_commands::run_code_theme, .is_switch = true, .checked = view_commands::on_code_theme,
    .payload = &view_commands::kCodeThemePayload};
inline constexpr CommandRow kColourBlind{.palette = 1130, .name = "ColourBlind", .title = "Colour-blind-safe colours",
    .tab = "View", .run = view_commands::run_colour_blind, .is_switch = true,
    .checked = view_commands::on_colour_blind};
// For the value 125 the payload functions give the title "Interface scale 125 %" and the id suffix
// "125".
inline constexpr CommandRow kScale{.palette = 1470, .name = "Scale", .tab = "View", .run = view_commands::run_scale,
    .is_switch = true, .checked = view_commands::on_scale, .payload = &view_commands::kScalePayload};

// The commands of one interface theme, one code theme, one interface scale (in percent).
constexpr Command theme(UiTheme t) { return {kTheme, std::uint16_t(t)}; }
// Stores the enum's number as the payload, which code_theme_of casts back when the command runs.
constexpr Command code_theme(CodeTheme c) { return {kCodeTheme, std::uint16_t(c)}; }
constexpr Command scale(std::uint16_t percent) { return {kScale, percent}; }

}  // namespace cmd

// The payload of a theme or code theme command.
constexpr UiTheme ui_theme_of(Command command) { return UiTheme(command.payload); }
// The cast does not look at the command's row, so use it on kCodeTheme commands only; a scale
// command's payload of 150 would be cast just the same.
constexpr CodeTheme code_theme_of(Command command) { return CodeTheme(command.payload); }

namespace view_commands {

// The folder's feature record hands out this list, so a new row has to be added here to be part of
// it. It holds addresses and must come after the rows. Its order is not that of the `palette`
// numbers: export, 1360, is first, and word wrap, 990, is fourth.
inline constexpr const CommandRow* kRows[] = {&cmd::kExportSettings, &cmd::kImportSettings, &cmd::kFullscreen,
    &cmd::kWordWrap, &cmd::kSyntax, &cmd::kShowWhitespace, &cmd::kLevelBar, &cmd::kLineNumbers, &cmd::kJsonCrumb,
    &cmd::kZen, &cmd::kZoomIn, &cmd::kZoomOut, &cmd::kZoomReset, &cmd::kTheme, &cmd::kDarkTheme, &cmd::kSystemTheme,
    &cmd::kCodeTheme, &cmd::kColourBlind, &cmd::kScale, &cmd::kPerfOverlay};

}  // namespace view_commands

}  // namespace quorvel
