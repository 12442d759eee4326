// The commands of the line filter and the level navigation, as rows for the command table.
#pragma once

#include "app/commands/command_row.h"

namespace quorvel {

void run_filter(CommandContext& context, Command command);
void run_filter_within(CommandContext& context, Command command);
void run_next_level(CommandContext& context, Command command);
void run_prev_level(CommandContext& context, Command command);
void run_find_in_files(CommandContext& context, Command command);

inline constexpr CommandRow kFilterRows[] = {
    {.kind = CommandKind::Filter, .run = run_filter},
    {.kind = CommandKind::FilterWithin, .run = run_filter_within},
    {.kind = CommandKind::NextLevel, .run = run_next_level},
    {.kind = CommandKind::PrevLevel, .run = run_prev_level},
    {.kind = CommandKind::FindInFiles, .run = run_find_in_files},
};

}  // namespace quorvel
