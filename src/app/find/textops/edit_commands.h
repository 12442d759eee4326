// The editing commands on the active tab's text (undo, the clipboard, selections, line edits,
// read only) and its bookmarks, as rows for the command table.
#pragma once

#include "app/commands/command_row.h"

namespace quorvel {

struct App;

namespace edit_commands {

void run_delete_line(CommandContext& context, Command command);
bool when_editable(const App& app, Command command);
void run_duplicate_line(CommandContext& context, Command command);
void run_delete_to_line_start(CommandContext& context, Command command);
void run_delete_to_line_end(CommandContext& context, Command command);
void run_toggle_comment(CommandContext& context, Command command);
void run_undo(CommandContext& context, Command command);
bool when_undo(const App& app, Command command);
void run_redo(CommandContext& context, Command command);
bool when_redo(const App& app, Command command);
void run_cut(CommandContext& context, Command command);
bool when_editable_text(const App& app, Command command);
void run_copy(CommandContext& context, Command command);
bool when_text_shown(const App& app, Command command);
void run_paste(CommandContext& context, Command command);
void run_select_all(CommandContext& context, Command command);
void run_select_word(CommandContext& context, Command command);
void run_select_line(CommandContext& context, Command command);
void run_insert_date_time(CommandContext& context, Command command);
void run_read_only(CommandContext& context, Command command);
bool when_read_only_switchable(const App& app, Command command);
bool on_read_only(const App& app, Command command);
void run_toggle_bookmark(CommandContext& context, Command command);
void run_next_bookmark(CommandContext& context, Command command);
void run_prev_bookmark(CommandContext& context, Command command);
void run_select_next_bookmark(CommandContext& context, Command command);
void run_select_prev_bookmark(CommandContext& context, Command command);
void run_clear_bookmarks(CommandContext& context, Command command);
bool when_bookmarks(const App& app, Command command);

inline constexpr CommandRow kRows[] = {
    {.kind = CommandKind::DeleteLine, .palette = 580, .name = "DeleteLine", .title = "Delete line", .tab = "Edit",
     .chord = chords::ctrl(Key::E), .run = run_delete_line, .enabled = when_editable},
    {.kind = CommandKind::DuplicateLine, .palette = 570, .name = "DuplicateLine", .title = "Duplicate line",
     .tab = "Edit", .chord = chords::alt_shift(Key::D), .run = run_duplicate_line, .enabled = when_editable},
    {.kind = CommandKind::DeleteToLineStart, .palette = 530, .name = "DeleteToLineStart",
     .title = "Delete to start of line", .tab = "Edit", .chord = chords::ctrl(Key::F11),
     .run = run_delete_to_line_start},
    {.kind = CommandKind::DeleteToLineEnd, .palette = 540, .name = "DeleteToLineEnd", .title = "Delete to end of line",
     .tab = "Edit", .chord = chords::ctrl(Key::F12), .run = run_delete_to_line_end},
    {.kind = CommandKind::ToggleComment, .palette = 590, .name = "ToggleComment", .title = "Toggle comment",
     .tab = "Coding", .chord = chords::ctrl_alt(Key::Slash), .run = run_toggle_comment, .enabled = when_editable},
    {.kind = CommandKind::Undo, .palette = 440, .name = "Undo", .title = "Undo", .tab = "Edit",
     .chord = chords::ctrl(Key::Z), .run = run_undo, .enabled = when_undo},
    {.kind = CommandKind::Redo, .palette = 450, .name = "Redo", .title = "Redo", .tab = "Edit",
     .chord = chords::ctrl(Key::Y), .run = run_redo, .enabled = when_redo},
    {.kind = CommandKind::Cut, .palette = 460, .name = "Cut", .title = "Cut", .tab = "Edit",
     .chord = chords::ctrl(Key::X), .run = run_cut, .enabled = when_editable_text},
    {.kind = CommandKind::Copy, .palette = 470, .name = "Copy", .title = "Copy", .tab = "Edit",
     .chord = chords::ctrl(Key::C), .run = run_copy, .enabled = when_text_shown},
    {.kind = CommandKind::Paste, .palette = 480, .name = "Paste", .title = "Paste", .tab = "Edit",
     .chord = chords::ctrl(Key::V), .run = run_paste, .enabled = when_editable_text},
    {.kind = CommandKind::SelectAll, .palette = 490, .name = "SelectAll", .title = "Select all", .tab = "Edit",
     .chord = chords::ctrl(Key::A), .run = run_select_all},
    {.kind = CommandKind::SelectWord, .palette = 500, .name = "SelectWord", .title = "Select word", .tab = "Edit",
     .chord = chords::ctrl(Key::J), .run = run_select_word},
    {.kind = CommandKind::SelectLine, .palette = 510, .name = "SelectLine", .title = "Select line", .tab = "Edit",
     .run = run_select_line, .enabled = when_text_shown},
    {.kind = CommandKind::InsertDateTime, .palette = 520, .name = "InsertDateTime", .title = "Date/time", .tab = "Edit",
     .chord = chords::plain(Key::F7), .run = run_insert_date_time, .enabled = when_editable_text},
    {.kind = CommandKind::ReadOnly, .palette = 670, .name = "ReadOnly", .title = "Read only", .tab = "Edit",
     .run = run_read_only, .enabled = when_read_only_switchable, .is_switch = true, .checked = on_read_only},
    {.kind = CommandKind::ToggleBookmark, .palette = 610, .name = "ToggleBookmark", .title = "Toggle bookmark",
     .tab = "Edit", .chord = chords::ctrl(Key::F2), .run = run_toggle_bookmark},
    {.kind = CommandKind::NextBookmark, .palette = 620, .name = "NextBookmark", .title = "Next bookmark", .tab = "Edit",
     .chord = chords::plain(Key::F2), .run = run_next_bookmark},
    {.kind = CommandKind::PrevBookmark, .palette = 630, .name = "PrevBookmark", .title = "Previous bookmark",
     .tab = "Edit", .chord = chords::alt(Key::F2), .run = run_prev_bookmark},
    {.kind = CommandKind::SelectNextBookmark, .palette = 640, .name = "SelectNextBookmark",
     .title = "Select to next bookmark", .tab = "Edit", .chord = chords::shift(Key::F2),
     .run = run_select_next_bookmark},
    {.kind = CommandKind::SelectPrevBookmark, .palette = 650, .name = "SelectPrevBookmark",
     .title = "Select to previous bookmark", .tab = "Edit", .chord = chords::alt_shift(Key::F2),
     .run = run_select_prev_bookmark},
    {.kind = CommandKind::ClearBookmarks, .palette = 660, .name = "ClearBookmarks", .title = "Clear bookmarks",
     .tab = "Edit", .run = run_clear_bookmarks, .enabled = when_bookmarks},
};

}  // namespace edit_commands

}  // namespace quorvel
