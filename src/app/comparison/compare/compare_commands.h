// The rows of the commands whose operations compare_ops.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

// The run functions have the signature of CommandRow::run, the bool ones that of its enabled and
// checked members. They are declared ahead of the rows because the constant rows store their
// addresses.
void run_compare(CommandContext& context, Command command);
void run_side_by_side(CommandContext& context, Command command);
bool side_by_side_on(const App& app, Command command);
void run_compare_saved(CommandContext& context, Command command);
bool when_saved_differs(const App& app, Command command);
void run_compare_backup(CommandContext& context, Command command);
bool when_backup_exists(const App& app, Command command);
void run_next_diff(CommandContext& context, Command command);
bool when_comparing(const App& app, Command command);
void run_prev_diff(CommandContext& context, Command command);

namespace cmd {

// No enabled predicate is given, so the command may run whenever it has its operation.
inline constexpr CommandRow kCompare{.palette = 240, .name = "Compare", .title = "Compare with…", .tab = "File",
    .chord = chords::alt(Key::F11), .run = run_compare};
// is_switch and checked belong together: a menu entry asks for the tick only when is_switch is
// set. Designated initialisers must keep the order in which CommandRow declares its members.
inline constexpr CommandRow kCompareSideBySide{.palette = 250, .name = "CompareSideBySide",
    .title = "Compare side by side", .tab = "Advanced", .run = run_side_by_side, .is_switch = true,
    .checked = side_by_side_on};
// A row without a chord keeps the default Chord::none(), which several rows may share.
inline constexpr CommandRow kCompareSaved{.palette = 270, .name = "CompareSaved",
    .title = "Compare with the saved file", .tab = "Advanced", .run = run_compare_saved, .enabled = when_saved_differs};
inline constexpr CommandRow kCompareBackup{.palette = 280, .name = "CompareBackup",
    .title = "Compare with the backup (.bak)", .tab = "Advanced", .run = run_compare_backup,
    .enabled = when_backup_exists};
// This row and kPrevDiff share one predicate, so both are enabled or greyed together.
inline constexpr CommandRow kNextDiff{.palette = 780, .name = "NextDiff", .title = "Next difference", .tab = "Advanced",
    .chord = chords::ctrl(Key::F7), .run = run_next_diff, .enabled = when_comparing};
inline constexpr CommandRow kPrevDiff{.palette = 800, .name = "PrevDiff", .title = "Previous difference",
    .tab = "Advanced", .chord = chords::shift(Key::F7), .run = run_prev_diff, .enabled = when_comparing};
}  // namespace cmd

// Holds pointers, not copies. The rows are inline constants with one address across the program,
// so a pointer identifies a row. A new row must be added here as well to be part of this list.
inline constexpr const CommandRow* kCompareRows[] = {&cmd::kCompare, &cmd::kCompareSideBySide, &cmd::kCompareSaved,
    &cmd::kCompareBackup, &cmd::kNextDiff, &cmd::kPrevDiff};

}  // namespace quorvel
