// The command of the text operations (one row whose payload is the TextOp) and the other
// commands of this folder's operations, as rows for the command table.
#pragma once

#include <string>

#include "app/kit/command_row.h"
#include "textops.h"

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

inline constexpr std::size_t kTextOpCount = 24;
// The operation's name as the enumeration writes it ("SortAsc"), its English title.
std::string_view text_op_name(TextOp op);
std::string_view text_op_title(TextOp op);

// The text command's payload: the operations in the palette's order (CountDuplicates after
// Unique), their titles, their ids ("sortasc"), Upper's and Lower's chords, and the ribbon tab
// each is listed under (Edit or Format).
inline constexpr std::uint16_t kTextOpOrder[] = {
    std::uint16_t(TextOp::SortAsc),      std::uint16_t(TextOp::SortDesc),     std::uint16_t(TextOp::SortNumeric),
    std::uint16_t(TextOp::Reverse),      std::uint16_t(TextOp::JoinLines),    std::uint16_t(TextOp::Unique),
    std::uint16_t(TextOp::CountDuplicates), std::uint16_t(TextOp::Upper),     std::uint16_t(TextOp::Lower),
    std::uint16_t(TextOp::TrimTrailing), std::uint16_t(TextOp::TabsToSpaces), std::uint16_t(TextOp::SpacesToTabs),
    std::uint16_t(TextOp::JsonPretty),   std::uint16_t(TextOp::JsonMinify),   std::uint16_t(TextOp::B64Decode),
    std::uint16_t(TextOp::B64Encode),    std::uint16_t(TextOp::UrlDecode),    std::uint16_t(TextOp::UrlEncode),
    std::uint16_t(TextOp::HexDecode),    std::uint16_t(TextOp::HexEncode),    std::uint16_t(TextOp::HtmlUnescape),
    std::uint16_t(TextOp::HtmlEscape),   std::uint16_t(TextOp::JsonUnescape), std::uint16_t(TextOp::JsonEscape)};
static_assert(std::size(kTextOpOrder) == kTextOpCount);
std::string_view text_payload_title(std::uint16_t op);
std::string text_payload_id(std::uint16_t op);
Chord text_payload_chord(std::uint16_t op);
std::string_view text_payload_tab(std::uint16_t op);
// A focused text field joins lines itself; Upper's and Lower's keys are the view's without a
// selection.
constexpr ChordFacts text_payload_keys(std::uint16_t op) {
    return {.field_keeps = op == std::uint16_t(TextOp::JoinLines),
            .needs_selection = op == std::uint16_t(TextOp::Upper) || op == std::uint16_t(TextOp::Lower)};
}
inline constexpr CommandPayload kTextPayload{.values = kTextOpOrder,
                                             .title = text_payload_title,
                                             .id_suffix = text_payload_id,
                                             .chord = text_payload_chord,
                                             .keys = text_payload_keys,
                                             .tab = text_payload_tab};

namespace cmd {

inline constexpr CommandRow kText{.palette = 1430, .name = "Text", .tab = "Edit", .run = run_text_command,
    .enabled = when_text_op, .payload = &kTextPayload};
inline constexpr CommandRow kRunCommand{.palette = 1250, .name = "RunCommand", .title = "Run command on selection…",
    .tab = "Advanced", .chord = chords::plain(Key::F9), .run = run_run_command, .enabled = when_document_loaded};
inline constexpr CommandRow kCopyMarkdown{.palette = 320, .name = "CopyMarkdown", .title = "Copy as Markdown",
    .tab = "Edit", .run = run_copy_markdown, .enabled = when_selection_made};
inline constexpr CommandRow kCopyHtml{.palette = 330, .name = "CopyHtml", .title = "Copy as HTML", .tab = "Edit",
    .run = run_copy_html, .enabled = when_selection_made};
inline constexpr CommandRow kCopyFileLine{.palette = 600, .name = "CopyFileLine", .title = "Copy file:line",
    .tab = "Edit", .chord = chords::ctrl(Key::F8), .run = run_copy_file_line};
inline constexpr CommandRow kColumnEditor{.palette = 300, .name = "ColumnEditor", .title = "Column editor…",
    .tab = "Edit", .run = run_column_editor, .enabled = when_column_editor};
// Both windows open without a tab too: they start nothing until one is active.
inline constexpr CommandRow kSplitFile{.palette = 230, .name = "SplitFile", .title = "Split file…", .tab = "Advanced",
    .run = run_split_file};
inline constexpr CommandRow kExportLines{.palette = 200, .name = "ExportLines", .title = "Export lines…",
    .tab = "Advanced", .run = run_export_lines};

// The text command of one operation.
constexpr Command text(TextOp op) { return {kText, std::uint16_t(op)}; }

}  // namespace cmd

// The operation of a text command.
constexpr TextOp text_op_of(Command command) { return TextOp(command.payload); }

inline constexpr const CommandRow* kTextOpRows[] = {&cmd::kText, &cmd::kRunCommand, &cmd::kCopyMarkdown,
    &cmd::kCopyHtml, &cmd::kCopyFileLine, &cmd::kColumnEditor, &cmd::kSplitFile, &cmd::kExportLines};

}  // namespace quorvel
