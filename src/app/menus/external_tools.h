// Running a saved external tool on the active document: its command template gets the
// document's file, folder, caret line and column and the selected text filled in, and runs in
// the chosen shell without input as a task of the status bar, which reports only success or the
// exit code with the command's error output. Every filled-in value reaches the shell quoted as
// one word: a file name or a selection never becomes shell syntax.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvel {

struct App;
class Document;
struct UserTool;

// The texts the placeholders stand for.
struct ToolValues {
    std::string file;       // {file}: the file that holds the document (its temporary copy when shown from one)
    std::string dir;        // {dir}: that file's folder
    std::string line;       // {line}: the caret's line, from 1
    std::string col;        // {col}: the caret's byte column in its line, from 1
    std::string selection;  // {selection}: the selected text up to 65,536 bytes, else empty
};

inline constexpr std::uint64_t kToolSelectionLimit = 65'536;

ToolValues tool_values(const Document& doc);

// The value as one word for a POSIX shell: between single quotes, each ' written as '\''.
std::string shell_quoted(std::string_view value);

// The template with "{file}", "{dir}", "{line}", "{col}" and "{selection}" replaced by their
// quoted values in one pass (an inserted value is never scanned again); an error text for a value
// that holds a NUL byte, which no shell word can carry.
std::expected<std::string, std::string> expand_tool_template(std::string_view command, const ToolValues& values);

// Runs the tool on the active tab (nothing without one); a shell that cannot be found or a
// value that cannot be passed is reported in the error window and nothing runs.
void run_external_tool(App& app, const UserTool& tool);

}  // namespace quorvel
