// The command of the text operations, as a row for the command table.
#pragma once

#include "app/commands/command_row.h"

namespace quorvel {

void run_text_command(CommandContext& context, Command command);
// An editable document; Join lines needs a plain selection that can be edited as a whole.
bool when_text_op(const App& app, Command command);
// Opens the "Run command" window.
void run_run_command(CommandContext& context, Command command);
bool when_document_loaded(const App& app, Command command);
void run_copy_markdown(CommandContext& context, Command command);
void run_copy_html(CommandContext& context, Command command);
void run_copy_file_line(CommandContext& context, Command command);
bool when_selection_made(const App& app, Command command);
void run_column_editor(CommandContext& context, Command command);
bool when_column_editor(const App& app, Command command);
void run_split_file(CommandContext& context, Command command);
void run_export_lines(CommandContext& context, Command command);

inline constexpr CommandRow kTextOpRows[] = {
    {.kind = CommandKind::Text, .palette = 1430, .name = "Text", .tab = "Edit", .run = run_text_command,
     .enabled = when_text_op},
    {.kind = CommandKind::RunCommand, .palette = 1250, .name = "RunCommand", .title = "Run command on selection…",
     .tab = "Advanced", .chord = chords::plain(Key::F9), .run = run_run_command, .enabled = when_document_loaded},
    {.kind = CommandKind::CopyMarkdown, .palette = 320, .name = "CopyMarkdown", .title = "Copy as Markdown",
     .tab = "Edit", .run = run_copy_markdown, .enabled = when_selection_made},
    {.kind = CommandKind::CopyHtml, .palette = 330, .name = "CopyHtml", .title = "Copy as HTML", .tab = "Edit",
     .run = run_copy_html, .enabled = when_selection_made},
    {.kind = CommandKind::CopyFileLine, .palette = 600, .name = "CopyFileLine", .title = "Copy file:line",
     .tab = "Edit", .chord = chords::ctrl(Key::F8), .run = run_copy_file_line},
    {.kind = CommandKind::ColumnEditor, .palette = 300, .name = "ColumnEditor", .title = "Column editor…",
     .tab = "Edit", .run = run_column_editor, .enabled = when_column_editor},
    // Both windows open without a tab too: they start nothing until one is active.
    {.kind = CommandKind::SplitFile, .palette = 230, .name = "SplitFile", .title = "Split file…", .tab = "Advanced",
     .run = run_split_file},
    {.kind = CommandKind::ExportLines, .palette = 200, .name = "ExportLines", .title = "Export lines…",
     .tab = "Advanced", .run = run_export_lines},
};

}  // namespace quorvel
