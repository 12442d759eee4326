// Running a saved external tool on the active document: its command template gets the
// document's file, folder, caret line and column and the selected text filled in, and runs in
// the chosen shell without input as a task of the status bar, which reports only success or the
// exit code with the command's error output. The filled-in values reach the shell as positional
// parameters (remote/tool_templates.h): a file name or a selection never becomes shell syntax.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "remote/tool_templates.h"

namespace quorvel {

struct App;
class Document;
struct UserTool;

inline constexpr std::uint64_t kToolSelectionLimit = 65'536;

ToolValues tool_values(const Document& doc);

// Runs the tool on the active tab (nothing without one); a shell that cannot be found or a
// value that cannot be passed is reported in the error window and nothing runs.
void run_external_tool(App& app, const UserTool& tool);

}  // namespace quorvel
