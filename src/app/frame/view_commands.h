// The view and appearance switches (wrap, whitespace, zoom, themes, scale, full screen, zen) and
// the settings file's export and import, as rows for the command table.
#pragma once

#include "app/commands/command_row.h"

// Declared at global scope because the toolkit's type lives there; inside quorvel this would name
// a different type. Only a pointer is used, so the toolkit's header is not needed here.
struct ImGuiContext;

namespace quorvel {

// A declaration is enough, since App is only passed by reference in this header.
struct App;

// Applies the appearance settings of the App (interface theme, colour-blind-safe colours, code
// theme, interface scale) to the interface context.
void apply_appearance(App& app, ImGuiContext* ui);

namespace view_commands {

// The handlers are declared ahead of kRows because the table stores their addresses. Each run_
// function has the signature that a row's .run expects, so changing a parameter means changing
// every handler together with the row type.
void run_export_settings(CommandContext& context, Command command);
void run_import_settings(CommandContext& context, Command command);
void run_fullscreen(CommandContext& context, Command command);
// The on_ functions fill a switch row's .checked field. They receive a const App and no
// CommandContext, so they report a state and cannot change the application through that argument.
bool on_fullscreen(const App& app, Command command);
void run_word_wrap(CommandContext& context, Command command);
bool on_word_wrap(const App& app, Command command);
void run_syntax(CommandContext& context, Command command);
bool on_syntax(const App& app, Command command);
void run_show_whitespace(CommandContext& context, Command command);
bool on_show_whitespace(const App& app, Command command);
void run_level_bar(CommandContext& context, Command command);
bool on_level_bar(const App& app, Command command);
void run_line_numbers(CommandContext& context, Command command);
bool on_line_numbers(const App& app, Command command);
void run_json_crumb(CommandContext& context, Command command);
bool on_json_crumb(const App& app, Command command);
// The panel host reads app.settings.zen_mode each frame to choose between the panels and the zen
// menu. Its hint lasts four seconds from the moment this command noted, or else from the first
// frame that saw zen mode on: 1.5 seconds in, a repaint is requested for 2.5 seconds later. The
// hint names this command's chord, or its title when it has no chord.
void run_zen(CommandContext& context, Command command);
bool on_zen(const App& app, Command command);
// The three zoom commands are one-shot actions with no on_ counterpart; their rows leave
// .is_switch and .checked unset, as the settings export and import do.
void run_zoom_in(CommandContext& context, Command command);
void run_zoom_out(CommandContext& context, Command command);
void run_zoom_reset(CommandContext& context, Command command);
// The Theme, CodeTheme and Scale rows set no .title, unlike the other rows here, so code that
// reads .title from the table must not assume that it is filled in.
void run_theme(CommandContext& context, Command command);
bool on_theme(const App& app, Command command);
void run_dark_theme(CommandContext& context, Command command);
bool on_dark_theme(const App& app, Command command);
void run_system_theme(CommandContext& context, Command command);
bool on_system_theme(const App& app, Command command);
void run_code_theme(CommandContext& context, Command command);
bool on_code_theme(const App& app, Command command);
void run_colour_blind(CommandContext& context, Command command);
bool on_colour_blind(const App& app, Command command);
void run_scale(CommandContext& context, Command command);
bool on_scale(const App& app, Command command);

// Designated initialisers must follow the order in which CommandRow declares its fields, so a new
// row keeps the sequence kind, palette, name, title, tab, chord, run, is_switch, checked, leaving
// out what it does not need. A row with .is_switch also gives .checked. The array is not sorted by
// .palette: it starts at 1360, while WordWrap has 990. The numbers are distinct here and
// interleave with other tables, as SplitView in split_view.h has 1080 and Syntax has 1090, so look
// there too before choosing a new one.
inline constexpr CommandRow kRows[] = {
    {.kind = CommandKind::ExportSettings, .palette = 1360, .name = "ExportSettings", .title = "Export settings…",
     .tab = "Advanced", .run = run_export_settings},
    {.kind = CommandKind::ImportSettings, .palette = 1370, .name = "ImportSettings", .title = "Import settings…",
     .tab = "Advanced", .run = run_import_settings},
    {.kind = CommandKind::Fullscreen, .palette = 1140, .name = "Fullscreen", .title = "Full screen", .tab = "View",
     .chord = chords::plain(Key::F11), .run = run_fullscreen, .is_switch = true, .checked = on_fullscreen},
    {.kind = CommandKind::WordWrap, .palette = 990, .name = "WordWrap", .title = "Word wrap", .tab = "Edit",
     .chord = chords::ctrl(Key::W), .run = run_word_wrap, .is_switch = true, .checked = on_word_wrap},
    {.kind = CommandKind::Syntax, .palette = 1090, .name = "Syntax", .title = "Syntax highlighting", .tab = "View",
     .run = run_syntax, .is_switch = true, .checked = on_syntax},
    {.kind = CommandKind::ShowWhitespace, .palette = 1100, .name = "ShowWhitespace",
     .title = "Show whitespace and line breaks", .tab = "View", .run = run_show_whitespace, .is_switch = true,
     .checked = on_show_whitespace},
    {.kind = CommandKind::LevelBar, .palette = 1270, .name = "LevelBar", .title = "Log level bar", .tab = "View",
     .run = run_level_bar, .is_switch = true, .checked = on_level_bar},
    {.kind = CommandKind::LineNumbers, .palette = 1160, .name = "LineNumbers", .title = "Line numbers", .tab = "View",
     .run = run_line_numbers, .is_switch = true, .checked = on_line_numbers},
    {.kind = CommandKind::JsonCrumb, .palette = 1180, .name = "JsonCrumb", .title = "JSON path in the status bar",
     .tab = "View", .run = run_json_crumb, .is_switch = true, .checked = on_json_crumb},
    {.kind = CommandKind::Zen, .palette = 1150, .name = "Zen", .title = "Zen mode", .tab = "View",
     .chord = chords::ctrl_shift(Key::F11), .run = run_zen, .is_switch = true, .checked = on_zen},
    {.kind = CommandKind::ZoomIn, .palette = 1280, .name = "ZoomIn", .title = "Zoom in", .tab = "View",
     .chord = chords::ctrl(Key::Equals), .run = run_zoom_in},
    {.kind = CommandKind::ZoomOut, .palette = 1290, .name = "ZoomOut", .title = "Zoom out", .tab = "View",
     .chord = chords::ctrl(Key::Minus), .run = run_zoom_out},
    {.kind = CommandKind::ZoomReset, .palette = 1300, .name = "ZoomReset", .title = "Reset zoom", .tab = "View",
     .chord = chords::ctrl_alt(Key::Num0), .run = run_zoom_reset},
    {.kind = CommandKind::Theme, .palette = 1450, .name = "Theme", .tab = "View", .run = run_theme, .is_switch = true,
     .checked = on_theme},
    {.kind = CommandKind::DarkTheme, .palette = 1110, .name = "DarkTheme", .title = "Dark theme", .tab = "View",
     .run = run_dark_theme, .is_switch = true, .checked = on_dark_theme},
    {.kind = CommandKind::SystemTheme, .palette = 1120, .name = "SystemTheme", .title = "Same as the system",
     .tab = "View", .run = run_system_theme, .is_switch = true, .checked = on_system_theme},
    {.kind = CommandKind::CodeTheme, .palette = 1460, .name = "CodeTheme", .tab = "View", .run = run_code_theme,
     .is_switch = true, .checked = on_code_theme},
    {.kind = CommandKind::ColourBlind, .palette = 1130, .name = "ColourBlind", .title = "Colour-blind-safe colours",
     .tab = "View", .run = run_colour_blind, .is_switch = true, .checked = on_colour_blind},
    {.kind = CommandKind::Scale, .palette = 1470, .name = "Scale", .tab = "View", .run = run_scale, .is_switch = true,
     .checked = on_scale},
};

}  // namespace view_commands

}  // namespace quorvel
