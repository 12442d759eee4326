/*
 * Supplies functions that the command rows point to: what a text operation is called, which key
 * and tab it has, when a command is available and what running it does. Names, titles and tabs
 * come from one table indexed by the operation's number, and the ids are derived from its names. A
 * text command goes on to run_text_op() with the operation taken from its payload, while the other
 * run functions open a window or call a copy function. The when functions look at the active
 * document, which may be null, and change nothing.
 */
#include "app/find/textops/text_op_commands.h"

#include <array>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/find/textops/column_editor.h"
#include "app/find/textops/copy_as.h"
#include "app/find/textops/run_command.h"
#include "app/find/textops/split_export.h"
#include "app/find/textops/text_op_runner.h"

namespace quorvel {

namespace {

// Rows are found by position: row n describes the TextOp whose number is n, so a new operation's
// row must stand at its number, not where the palette lists it. With fewer than kTextOpCount rows
// the array would still compile and leave the rest with empty names.
struct TextOpFacts {
    std::string_view name;
    std::string_view title;
    bool edit_tab;  // else Format
};

// By the operation's number.
constexpr std::array<TextOpFacts, kTextOpCount> kTextOps = {{
    {"SortAsc", "Sort lines A → Z", true},
    {"SortDesc", "Sort lines Z → A", true},
    {"SortNumeric", "Sort lines by number", true},
    {"Reverse", "Reverse line order", false},
    {"JoinLines", "Join selected lines", true},
    {"Unique", "Remove duplicate lines", true},
    {"Upper", "UPPERCASE", false},
    {"Lower", "lowercase", false},
    {"TrimTrailing", "Trim trailing whitespace", false},
    {"TabsToSpaces", "Tabs to spaces", false},
    {"SpacesToTabs", "Indentation spaces to tabs", false},
    {"JsonPretty", "Format JSON (pretty)", false},
    {"JsonMinify", "Minify JSON", false},
    {"CountDuplicates", "Count duplicate lines…", false},
    {"B64Decode", "Base64 decode", false},
    {"B64Encode", "Base64 encode", false},
    {"UrlDecode", "URL decode", false},
    {"UrlEncode", "URL encode", false},
    {"HexDecode", "Hex decode", false},
    {"HexEncode", "Hex encode", false},
    {"HtmlUnescape", "HTML unescape", false},
    {"HtmlEscape", "HTML escape", false},
    {"JsonUnescape", "JSON string unescape", false},
    {"JsonEscape", "JSON string escape", false},
}};

// The remainder keeps the index inside the table: with 24 rows, a payload of 24 reads row 0
// instead of running past the end.
const TextOpFacts& facts_of(std::uint16_t op) { return kTextOps[op % kTextOpCount]; }

}  // namespace

std::string_view text_op_name(TextOp op) { return facts_of(std::uint16_t(op)).name; }
std::string_view text_op_title(TextOp op) { return facts_of(std::uint16_t(op)).title; }

std::string_view text_payload_title(std::uint16_t op) { return facts_of(op).title; }

// The name lower-cased: "text.sortasc".
std::string text_payload_id(std::uint16_t op) {
    std::string out;
    // Maps A to Z by hand, so the id does not depend on the locale; "B64Decode" gives "b64decode",
    // its digits kept.
    for (const char c : facts_of(op).name) out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return out;
}

Chord text_payload_chord(std::uint16_t op) {
    if (TextOp(op) == TextOp::Upper) return chords::alt(Key::F5);
    if (TextOp(op) == TextOp::Lower) return chords::ctrl(Key::F5);
    return Chord::none();
}

std::string_view text_payload_tab(std::uint16_t op) { return facts_of(op).edit_tab ? "Edit" : "Format"; }

void run_text_command(CommandContext& context, Command command) { run_text_op(context.app, text_op_of(command)); }

bool when_text_op(const App& app, Command command) {
    const Document* doc = app.active_document();
    if (text_op_of(command) != TextOp::JoinLines) return doc && doc->editable();
    return doc && doc->can_edit_selection();
}

void run_run_command(CommandContext& context, Command) {
    context.app.windows.find<RunCommandWindow>().open(context.app);
}

bool when_document_loaded(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->ready();
}

void run_copy_markdown(CommandContext& context, Command) { copy_selection_as_markdown(context.app); }
void run_copy_html(CommandContext& context, Command) { copy_selection_as_html(context.app); }
void run_copy_file_line(CommandContext& context, Command) { copy_file_location(context.app); }

bool when_selection_made(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->has_selection();
}

void run_column_editor(CommandContext& context, Command) {
    context.app.windows.find<ColumnEditorWindow>().open(context.app);
}

bool when_column_editor(const App& app, Command) {
    const Document* doc = app.active_document();
    // Word wrap rules the column editor out even when the document can be edited.
    return doc && doc->editable() && !doc->wrap;
}

// Both windows work on a loaded document: while it still loads they stay closed.
void run_split_file(CommandContext& context, Command) {
    const Document* doc = context.app.active_document();
    // The command's row has no enabled check, so a call can arrive with no tab open as well; this
    // test then drops it.
    if (doc && doc->ready()) context.app.windows.find<SplitFileWindow>().open();
}

void run_export_lines(CommandContext& context, Command) {
    const Document* doc = context.app.active_document();
    if (doc && doc->ready()) context.app.windows.find<ExportLinesWindow>().open(*doc);
}

}  // namespace quorvel
