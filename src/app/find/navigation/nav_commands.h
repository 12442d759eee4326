// The navigation commands as rows for the command table: the go-to window, moving through the
// navigation history and the command palette.
#pragma once

#include <memory>

#include "app/kit/command_row.h"

namespace quorvel {

struct App;

// One function serves the three go-to rows, so a new go-to command also needs its case there, or
// it opens the line mode.
void run_goto(CommandContext& context, Command command);
// Serves Back and Forward alike; the command passed in gives the direction.
void run_nav_history(CommandContext& context, Command command);
void run_palette(CommandContext& context, Command command);
void run_shortcuts(CommandContext& context, Command command);
void run_font(CommandContext& context, Command command);
void run_quick_open(CommandContext& context, Command command);
// These two follow the lists' lengths, and an entry of a closed tab counts until a move drops it.
bool when_nav_back_entries(const App& app, Command command);
bool when_nav_forward_entries(const App& app, Command command);

namespace cmd {

inline constexpr CommandRow kGotoLine{.palette = 890, .name = "GotoLine", .title = "Go to line…", .tab = "Home",
    .chord = chords::ctrl(Key::G), .run = run_goto};
inline constexpr CommandRow kGotoOffset{.palette = 900, .name = "GotoOffset", .title = "Go to byte offset…",
    .tab = "Home", .chord = chords::ctrl_shift(Key::G), .run = run_goto};
inline constexpr CommandRow kGotoTime{.palette = 910, .name = "GotoTime", .title = "Go to time…", .tab = "Home",
    .chord = chords::ctrl_shift(Key::T), .run = run_goto};
// Back and Forward share their run function and differ in chord and enabled check: each asks about
// its own list, so one can be disabled while the other runs.
inline constexpr CommandRow kNavBack{.palette = 830, .name = "NavBack", .title = "Back", .tab = "Home",
    .chord = chords::ctrl_alt(Key::Left), .keys = {.field_keeps = true, .not_with_shift = true}, .run = run_nav_history, .enabled = when_nav_back_entries};
inline constexpr CommandRow kNavForward{.palette = 840, .name = "NavForward", .title = "Forward", .tab = "Home",
    .chord = chords::ctrl_alt(Key::Right), .keys = {.field_keeps = true, .not_with_shift = true}, .run = run_nav_history, .enabled = when_nav_forward_entries};
inline constexpr CommandRow kPalette{.palette = 1330, .name = "Palette", .title = "Command palette…", .tab = "Help",
    .chord = chords::ctrl_shift(Key::P), .run = run_palette};
// This row and kFont name no chord, so that member keeps its default.
inline constexpr CommandRow kShortcuts{.palette = 1340, .name = "Shortcuts", .title = "Keyboard shortcuts",
    .tab = "Advanced", .run = run_shortcuts};
inline constexpr CommandRow kFont{.palette = 1320, .name = "Font", .title = "Font…", .tab = "View", .run = run_font};
inline constexpr CommandRow kGotoFile{.palette = 870, .name = "GotoFile", .title = "Go to file…", .tab = "Home",
    .chord = chords::ctrl(Key::Q), .run = run_quick_open};
}  // namespace cmd

// Holds addresses, which the inline constexpr rows have for the whole run. A row defined above but
// not added here stays out of the list that module.h hands to the feature record.
inline constexpr const CommandRow* kNavigationRows[] = {&cmd::kGotoLine, &cmd::kGotoOffset, &cmd::kGotoTime,
    &cmd::kNavBack, &cmd::kNavForward, &cmd::kPalette, &cmd::kShortcuts, &cmd::kFont, &cmd::kGotoFile};


}  // namespace quorvel
