// The rows of the commands whose operations json_convert_tasks.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

void run_json_conversion(CommandContext& context, Command command);

namespace cmd {

inline constexpr CommandRow kJsonlTable{.palette = 1060, .name = "JsonlTable", .title = "Open JSON Lines as table",
    .tab = "View", .run = run_json_conversion};
inline constexpr CommandRow kArrayToLines{.palette = 400, .name = "ArrayToLines", .title = "JSON array → JSON Lines…",
    .tab = "Advanced", .run = run_json_conversion};
inline constexpr CommandRow kLinesToArray{.palette = 410, .name = "LinesToArray", .title = "JSON Lines → JSON array…",
    .tab = "Advanced", .run = run_json_conversion};
}  // namespace cmd

inline constexpr const CommandRow* kJsonConvertRows[] = {&cmd::kJsonlTable, &cmd::kArrayToLines, &cmd::kLinesToArray};

}  // namespace quorvel
