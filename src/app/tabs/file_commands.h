// The File tab's commands on tabs and files (new, open, close, pin, the tab switcher, save, exit),
// as rows for the command table.
#pragma once

#include <string>

#include "app/kit/command_row.h"

namespace quorvel {

struct App;

namespace file_commands {

// The run_ functions share one signature, and so do the when_ functions, because the rows below
// store them as pointers in `.run` and `.enabled`.
void run_new(CommandContext& context, Command command);
void run_open(CommandContext& context, Command command);
void run_reopen_closed(CommandContext& context, Command command);
// The when_ functions get a const App: they answer whether a command is enabled and change
// nothing.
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

// The tab-number command's payload: tabs 1 to 8 and 9 for the last tab, their titles, their ids
// ("3") and their chords (Ctrl+Alt and the digit).
inline constexpr std::uint16_t kTabNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
// The title, id and chord functions are called with the numbers of kTabNumbers, so a number added
// there needs an answer from all three.
std::string_view goto_tab_title(std::uint16_t number);
std::string goto_tab_id(std::uint16_t number);
Chord goto_tab_chord(std::uint16_t number);
// Gives one row nine commands: value 3 has the title "Tab 3", the id "3" and the chord Ctrl+Alt+3,
// and value 9 is titled "Last tab".
inline constexpr CommandPayload kGotoTabPayload{
    .values = kTabNumbers, .title = goto_tab_title, .id_suffix = goto_tab_id, .chord = goto_tab_chord};

}  // namespace file_commands

namespace cmd {

inline constexpr CommandRow kNew{.palette = 10, .name = "New", .title = "New", .tab = "File",
    .chord = chords::ctrl(Key::N), .run = file_commands::run_new};
inline constexpr CommandRow kOpen{.palette = 20, .name = "Open", .title = "Open…", .tab = "File",
    .chord = chords::ctrl(Key::O), .run = file_commands::run_open};
// Has no default chord, and is disabled while the tab bar remembers no closed tab.
inline constexpr CommandRow kReopenClosedFile{.palette = 130, .name = "ReopenClosedFile", .title = "Reopen closed file",
    .tab = "File", .run = file_commands::run_reopen_closed, .enabled = file_commands::when_closed_tabs};
// Has no `.enabled` condition; the function itself does nothing when no tab is active.
inline constexpr CommandRow kCloseTab{.palette = 100, .name = "CloseTab", .title = "Close tab", .tab = "File",
    .chord = chords::ctrl(Key::F4), .run = file_commands::run_close_tab};
// Enabled from two tabs on, since with one there is no other to close.
inline constexpr CommandRow kCloseOthers{.palette = 110, .name = "CloseOthers", .title = "Close other tabs",
    .tab = "File", .run = file_commands::run_close_others, .enabled = file_commands::when_other_tabs};
// Also enabled without tabs; the list of ids to close is then empty.
inline constexpr CommandRow kCloseAll{.palette = 120, .name = "CloseAll", .title = "Close all tabs", .tab = "File",
    .chord = chords::ctrl_shift(Key::F4), .run = file_commands::run_close_all};
inline constexpr CommandRow kPinTab{.palette = 140, .name = "PinTab", .title = "Pin / unpin tab", .tab = "Window",
    .run = file_commands::run_pin_tab};
// Opens the tab switcher rather than moving along the bar. Its second chord is also written in
// fixed_second_chord in command_keys.cpp, so a change has to be made in both places.
inline constexpr CommandRow kNextTab{.palette = 150, .name = "NextTab", .title = "Next tab", .tab = "Window",
    .chord = chords::raw_ctrl(Key::F6), .keys = {.second = chords::ctrl(Key::Tab)}, .run = file_commands::run_next_tab};
// The backward counterpart, whose second chord is likewise repeated in fixed_second_chord.
inline constexpr CommandRow kPrevTab{.palette = 160, .name = "PrevTab", .title = "Previous tab", .tab = "Window",
    .chord = chords::raw_ctrl_shift(Key::F6), .keys = {.second = chords::ctrl_shift(Key::Tab)}, .run = file_commands::run_prev_tab};
// Changes the active tab at once, in the order of the bar and without the switcher; after the last
// tab comes the first.
inline constexpr CommandRow kNextTabBar{.palette = 170, .name = "NextTabBar", .title = "Next tab in the bar",
    .tab = "View", .chord = chords::alt(Key::Down), .run = file_commands::run_next_tab_bar};
// From the first tab this goes to the last.
inline constexpr CommandRow kPrevTabBar{.palette = 180, .name = "PrevTabBar", .title = "Previous tab in the bar",
    .tab = "View", .chord = chords::alt(Key::Up), .run = file_commands::run_prev_tab_bar};
// Has no title or chord of its own, because both differ for each tab number and come from the
// payload.
inline constexpr CommandRow kGotoTab{.palette = 1440, .name = "GotoTab", .tab = "Window",
    .run = file_commands::run_goto_tab, .payload = &file_commands::kGotoTabPayload};
// Has no `.enabled` condition, so the command also runs for a tab without edits.
inline constexpr CommandRow kSave{.palette = 70, .name = "Save", .title = "Save", .tab = "File",
    .chord = chords::ctrl(Key::S), .run = file_commands::run_save};
inline constexpr CommandRow kSaveAs{.palette = 80, .name = "SaveAs", .title = "Save As…", .tab = "File",
    .chord = chords::plain(Key::F12), .run = file_commands::run_save_as};
// Enabled as soon as one tab, active or not, is loaded, has edits and has no disk operation
// running.
inline constexpr CommandRow kSaveAll{.palette = 90, .name = "SaveAll", .title = "Save All", .tab = "File",
    .chord = chords::alt(Key::F12), .run = file_commands::run_save_all, .enabled = file_commands::when_any_saveable};
// Looks at the active tab alone; a selection in another tab does not enable it.
inline constexpr CommandRow kSaveSelection{.palette = 210, .name = "SaveSelection", .title = "Save selection as…",
    .tab = "File", .run = file_commands::run_save_selection, .enabled = file_commands::when_selection};
// Only asks for the window to close, so unsaved tabs can still be asked about before anything
// ends.
inline constexpr CommandRow kExit{.palette = 190, .name = "Exit", .title = "Exit", .tab = "File",
    .run = file_commands::run_exit};

// The command of tab `number` (1 to 8; 9: the last tab).
constexpr Command goto_tab(std::uint8_t number) { return {kGotoTab, number}; }

}  // namespace cmd

namespace file_commands {

// Every row defined above has to be named here as well, since defining a row does not add it to
// this list. The row for tab numbers stands here once for all nine of its commands.
inline constexpr const CommandRow* kRows[] = {&cmd::kNew, &cmd::kOpen, &cmd::kReopenClosedFile, &cmd::kCloseTab,
    &cmd::kCloseOthers, &cmd::kCloseAll, &cmd::kPinTab, &cmd::kNextTab, &cmd::kPrevTab, &cmd::kNextTabBar,
    &cmd::kPrevTabBar, &cmd::kGotoTab, &cmd::kSave, &cmd::kSaveAs, &cmd::kSaveAll, &cmd::kSaveSelection, &cmd::kExit};

}  // namespace file_commands

}  // namespace quorvel
