// The editing commands on the active tab's text (undo, the clipboard, selections, line edits,
// read only) and its bookmarks, as rows for the command table.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

struct App;

namespace edit_commands {

// The line edits check for an editable tab themselves, so a call that did not go through the row's
// `enabled` test does nothing rather than change a locked text.
void run_delete_line(CommandContext& context, Command command);
bool when_editable(const App& app, Command command);
void run_duplicate_line(CommandContext& context, Command command);
void run_delete_to_line_start(CommandContext& context, Command command);
void run_delete_to_line_end(CommandContext& context, Command command);
// A language without a comment style gives only a status message; a refusal by the toggle itself
// is shown as an error.
void run_toggle_comment(CommandContext& context, Command command);
// With no steps left but a recorded refusal, the refusal's text goes to the status bar and nothing
// else changes. Otherwise the block and the extra cursors are dropped before the step is undone,
// since they would not fit the text it leaves.
void run_undo(CommandContext& context, Command command);
// True for a recorded refusal as well, so that Undo can still be chosen and say why it cannot act.
bool when_undo(const App& app, Command command);
void run_redo(CommandContext& context, Command command);
bool when_redo(const App& app, Command command);
// Only queues an input event, after taking the focus from any widget; the text changes when the
// text view handles that event. Without an input queue nothing happens.
void run_cut(CommandContext& context, Command command);
// Stricter than when_editable: a tab shown as a table is refused too.
bool when_editable_text(const App& app, Command command);
void run_copy(CommandContext& context, Command command);
bool when_text_shown(const App& app, Command command);
// Reads the clipboard under the command's own ImGui context and then puts the previous context
// back. An empty clipboard queues nothing, and the text goes through fold_crlf before it is sent.
void run_paste(CommandContext& context, Command command);
void run_select_all(CommandContext& context, Command command);
void run_select_word(CommandContext& context, Command command);
void run_select_line(CommandContext& context, Command command);
// A block gets the text on each row. Extra cursors are used only if they were made for the
// document's current version; stale ones are passed over and the text is typed as at a single
// caret.
void run_insert_date_time(CommandContext& context, Command command);
// The session is told of a change even when there is no tab to switch.
void run_read_only(CommandContext& context, Command command);
// False only while a packed file is still being loaded; with no tab at all it is true.
bool when_read_only_switchable(const App& app, Command command);
bool on_read_only(const App& app, Command command);
void run_toggle_bookmark(CommandContext& context, Command command);
// The four jumps share one helper and differ in two flags, direction and whether the selection is
// extended. A tab that has not finished loading is left alone.
void run_next_bookmark(CommandContext& context, Command command);
void run_prev_bookmark(CommandContext& context, Command command);
void run_select_next_bookmark(CommandContext& context, Command command);
void run_select_prev_bookmark(CommandContext& context, Command command);
void run_clear_bookmarks(CommandContext& context, Command command);
bool when_bookmarks(const App& app, Command command);

}  // namespace edit_commands

namespace cmd {

// Designated initialisers must follow the order in which CommandRow declares its members, so a new
// entry in a row has to go in its proper place.
inline constexpr CommandRow kDeleteLine{.palette = 580, .name = "DeleteLine", .title = "Delete line", .tab = "Edit",
    .chord = chords::ctrl(Key::E), .keys = {.field_keeps = true}, .run = edit_commands::run_delete_line, .enabled = edit_commands::when_editable};
inline constexpr CommandRow kDuplicateLine{.palette = 570, .name = "DuplicateLine", .title = "Duplicate line",
    .tab = "Edit", .chord = chords::alt_shift(Key::D), .keys = {.field_keeps = true}, .run = edit_commands::run_duplicate_line,
    .enabled = edit_commands::when_editable};
// This row and the next have no `enabled` test; the check for an editable tab inside their run
// functions is what stops them.
inline constexpr CommandRow kDeleteToLineStart{.palette = 530, .name = "DeleteToLineStart",
    .title = "Delete to start of line", .tab = "Edit", .chord = chords::ctrl(Key::F11),
    .keys = {.field_keeps = true}, .run = edit_commands::run_delete_to_line_start};
inline constexpr CommandRow kDeleteToLineEnd{.palette = 540, .name = "DeleteToLineEnd",
    .title = "Delete to end of line", .tab = "Edit", .chord = chords::ctrl(Key::F12),
    .keys = {.field_keeps = true}, .run = edit_commands::run_delete_to_line_end};
inline constexpr CommandRow kToggleComment{.palette = 590, .name = "ToggleComment", .title = "Toggle comment",
    .tab = "Coding", .chord = chords::ctrl_alt(Key::Slash), .run = edit_commands::run_toggle_comment,
    .enabled = edit_commands::when_editable};
inline constexpr CommandRow kUndo{.palette = 440, .name = "Undo", .title = "Undo", .tab = "Edit",
    .chord = chords::ctrl(Key::Z), .keys = {.field_keeps = true}, .run = edit_commands::run_undo, .enabled = edit_commands::when_undo};
// Redo answers to two chords, Ctrl+Y and Ctrl+Shift+Z.
inline constexpr CommandRow kRedo{.palette = 450, .name = "Redo", .title = "Redo", .tab = "Edit",
    .chord = chords::ctrl(Key::Y), .keys = {.second = chords::ctrl_shift(Key::Z), .field_keeps = true}, .run = edit_commands::run_redo, .enabled = edit_commands::when_redo};
inline constexpr CommandRow kCut{.palette = 460, .name = "Cut", .title = "Cut", .tab = "Edit",
    .chord = chords::ctrl(Key::X), .keys = {.field_keeps = true}, .run = edit_commands::run_cut, .enabled = edit_commands::when_editable_text};
inline constexpr CommandRow kCopy{.palette = 470, .name = "Copy", .title = "Copy", .tab = "Edit",
    .chord = chords::ctrl(Key::C), .keys = {.field_keeps = true}, .run = edit_commands::run_copy, .enabled = edit_commands::when_text_shown};
inline constexpr CommandRow kPaste{.palette = 480, .name = "Paste", .title = "Paste", .tab = "Edit",
    .chord = chords::ctrl(Key::V), .keys = {.field_keeps = true}, .run = edit_commands::run_paste, .enabled = edit_commands::when_editable_text};
inline constexpr CommandRow kSelectAll{.palette = 490, .name = "SelectAll", .title = "Select all", .tab = "Edit",
    .chord = chords::ctrl(Key::A), .keys = {.field_keeps = true}, .run = edit_commands::run_select_all};
inline constexpr CommandRow kSelectWord{.palette = 500, .name = "SelectWord", .title = "Select word", .tab = "Edit",
    .chord = chords::ctrl(Key::J), .keys = {.field_keeps = true}, .run = edit_commands::run_select_word};
inline constexpr CommandRow kSelectLine{.palette = 510, .name = "SelectLine", .title = "Select line", .tab = "Edit",
    .run = edit_commands::run_select_line, .enabled = edit_commands::when_text_shown};
inline constexpr CommandRow kInsertDateTime{.palette = 520, .name = "InsertDateTime", .title = "Date/time",
    .tab = "Edit", .chord = chords::plain(Key::F7), .keys = {.field_keeps = true}, .run = edit_commands::run_insert_date_time,
    .enabled = edit_commands::when_editable_text};
// A switch: running it flips the state, and `checked` reads that state back from the active tab.
inline constexpr CommandRow kReadOnly{.palette = 670, .name = "ReadOnly", .title = "Read only", .tab = "Edit",
    .run = edit_commands::run_read_only, .enabled = edit_commands::when_read_only_switchable, .is_switch = true,
    .checked = edit_commands::on_read_only};
// The bookmark keys are variations on F2: Ctrl toggles, plain goes forward, Alt goes back, and
// adding Shift to either jump extends the selection.
inline constexpr CommandRow kToggleBookmark{.palette = 610, .name = "ToggleBookmark", .title = "Toggle bookmark",
    .tab = "Edit", .chord = chords::ctrl(Key::F2), .run = edit_commands::run_toggle_bookmark};
inline constexpr CommandRow kNextBookmark{.palette = 620, .name = "NextBookmark", .title = "Next bookmark",
    .tab = "Edit", .chord = chords::plain(Key::F2), .run = edit_commands::run_next_bookmark};
inline constexpr CommandRow kPrevBookmark{.palette = 630, .name = "PrevBookmark", .title = "Previous bookmark",
    .tab = "Edit", .chord = chords::alt(Key::F2), .run = edit_commands::run_prev_bookmark};
inline constexpr CommandRow kSelectNextBookmark{.palette = 640, .name = "SelectNextBookmark",
    .title = "Select to next bookmark", .tab = "Edit", .chord = chords::shift(Key::F2),
    .run = edit_commands::run_select_next_bookmark};
inline constexpr CommandRow kSelectPrevBookmark{.palette = 650, .name = "SelectPrevBookmark",
    .title = "Select to previous bookmark", .tab = "Edit", .chord = chords::alt_shift(Key::F2),
    .run = edit_commands::run_select_prev_bookmark};
inline constexpr CommandRow kClearBookmarks{.palette = 660, .name = "ClearBookmarks", .title = "Clear bookmarks",
    .tab = "Edit", .run = edit_commands::run_clear_bookmarks, .enabled = edit_commands::when_bookmarks};
}  // namespace cmd

namespace edit_commands {

// Holds pointers to the rows, so it has to come after them. A row added above is not reached
// through this array until its address is listed here too.
inline constexpr const CommandRow* kRows[] = {&cmd::kDeleteLine, &cmd::kDuplicateLine, &cmd::kDeleteToLineStart,
    &cmd::kDeleteToLineEnd, &cmd::kToggleComment, &cmd::kUndo, &cmd::kRedo, &cmd::kCut, &cmd::kCopy, &cmd::kPaste,
    &cmd::kSelectAll, &cmd::kSelectWord, &cmd::kSelectLine, &cmd::kInsertDateTime, &cmd::kReadOnly,
    &cmd::kToggleBookmark, &cmd::kNextBookmark, &cmd::kPrevBookmark, &cmd::kSelectNextBookmark,
    &cmd::kSelectPrevBookmark, &cmd::kClearBookmarks};

}  // namespace edit_commands

}  // namespace quorvel
