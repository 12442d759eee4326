// The File tab's commands on tabs and files (new, open, close, pin, the tab switcher, save, exit),
// as rows for the command table.
#pragma once

#include "app/commands/command_row.h"

namespace quorvel {

struct App;

namespace file_commands {

void run_new(CommandContext& context, Command command);
void run_open(CommandContext& context, Command command);
void run_reopen_closed(CommandContext& context, Command command);
bool when_closed_tabs(const App& app, Command command);
void run_close_tab(CommandContext& context, Command command);
void run_close_others(CommandContext& context, Command command);
bool when_other_tabs(const App& app, Command command);
void run_close_all(CommandContext& context, Command command);
void run_pin_tab(CommandContext& context, Command command);
void run_next_tab(CommandContext& context, Command command);
void run_prev_tab(CommandContext& context, Command command);
void run_next_tab_bar(CommandContext& context, Command command);
void run_prev_tab_bar(CommandContext& context, Command command);
void run_goto_tab(CommandContext& context, Command command);
void run_save(CommandContext& context, Command command);
void run_save_as(CommandContext& context, Command command);
void run_save_all(CommandContext& context, Command command);
bool when_any_saveable(const App& app, Command command);
void run_save_selection(CommandContext& context, Command command);
bool when_selection(const App& app, Command command);
void run_exit(CommandContext& context, Command command);

inline constexpr CommandRow kRows[] = {
    {.kind = CommandKind::New, .palette = 10, .name = "New", .title = "New", .tab = "File",
     .chord = chords::ctrl(Key::N), .run = run_new},
    {.kind = CommandKind::Open, .palette = 20, .name = "Open", .title = "Open…", .tab = "File",
     .chord = chords::ctrl(Key::O), .run = run_open},
    {.kind = CommandKind::ReopenClosedFile, .palette = 130, .name = "ReopenClosedFile", .title = "Reopen closed file",
     .tab = "File", .run = run_reopen_closed, .enabled = when_closed_tabs},
    {.kind = CommandKind::CloseTab, .palette = 100, .name = "CloseTab", .title = "Close tab", .tab = "File",
     .chord = chords::ctrl(Key::F4), .run = run_close_tab},
    {.kind = CommandKind::CloseOthers, .palette = 110, .name = "CloseOthers", .title = "Close other tabs",
     .tab = "File", .run = run_close_others, .enabled = when_other_tabs},
    {.kind = CommandKind::CloseAll, .palette = 120, .name = "CloseAll", .title = "Close all tabs", .tab = "File",
     .chord = chords::ctrl_shift(Key::F4), .run = run_close_all},
    {.kind = CommandKind::PinTab, .palette = 140, .name = "PinTab", .title = "Pin / unpin tab", .tab = "Window",
     .run = run_pin_tab},
    {.kind = CommandKind::NextTab, .palette = 150, .name = "NextTab", .title = "Next tab", .tab = "Window",
     .chord = chords::raw_ctrl(Key::F6), .run = run_next_tab},
    {.kind = CommandKind::PrevTab, .palette = 160, .name = "PrevTab", .title = "Previous tab", .tab = "Window",
     .chord = chords::raw_ctrl_shift(Key::F6), .run = run_prev_tab},
    {.kind = CommandKind::NextTabBar, .palette = 170, .name = "NextTabBar", .title = "Next tab in the bar",
     .tab = "View", .chord = chords::alt(Key::Down), .run = run_next_tab_bar},
    {.kind = CommandKind::PrevTabBar, .palette = 180, .name = "PrevTabBar", .title = "Previous tab in the bar",
     .tab = "View", .chord = chords::alt(Key::Up), .run = run_prev_tab_bar},
    {.kind = CommandKind::GotoTab, .palette = 1440, .name = "GotoTab", .tab = "Window", .run = run_goto_tab},
    {.kind = CommandKind::Save, .palette = 70, .name = "Save", .title = "Save", .tab = "File",
     .chord = chords::ctrl(Key::S), .run = run_save},
    {.kind = CommandKind::SaveAs, .palette = 80, .name = "SaveAs", .title = "Save As…", .tab = "File",
     .chord = chords::plain(Key::F12), .run = run_save_as},
    {.kind = CommandKind::SaveAll, .palette = 90, .name = "SaveAll", .title = "Save All", .tab = "File",
     .chord = chords::alt(Key::F12), .run = run_save_all, .enabled = when_any_saveable},
    {.kind = CommandKind::SaveSelection, .palette = 210, .name = "SaveSelection", .title = "Save selection as…",
     .tab = "File", .run = run_save_selection, .enabled = when_selection},
    {.kind = CommandKind::Exit, .palette = 190, .name = "Exit", .title = "Exit", .tab = "File", .run = run_exit},
};

}  // namespace file_commands

}  // namespace quorvel
