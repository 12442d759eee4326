// The search bar's commands, as rows for the command table, and the run of a launch's search
// once its tab has loaded.
#pragma once

#include "app/commands/command_row.h"

namespace quorvel {

struct App;
struct OpenSearch;

void run_search_command(CommandContext& context, Command command);
bool search_command_enabled(const App& app, Command command);

inline constexpr CommandRow kSearchRows[] = {
    {.kind = CommandKind::Find, .run = run_search_command},
    {.kind = CommandKind::Replace, .run = run_search_command},
    {.kind = CommandKind::FindNext, .run = run_search_command, .enabled = search_command_enabled},
    {.kind = CommandKind::FindPrev, .run = run_search_command, .enabled = search_command_enabled},
    {.kind = CommandKind::FindAll, .run = run_search_command, .enabled = search_command_enabled},
    {.kind = CommandKind::NextResult, .run = run_search_command},
    {.kind = CommandKind::PrevResult, .run = run_search_command},
    {.kind = CommandKind::MatchBracket, .run = run_search_command},
    {.kind = CommandKind::SelectMatchingBrace, .run = run_search_command},
    {.kind = CommandKind::AddNextOccurrence, .run = run_search_command},
    {.kind = CommandKind::Highlights, .run = run_search_command},
};

// A launch's search, once its tab has loaded and is active: it becomes the bar's query and runs
// forward from the caret.
void run_launch_search(App& app, const OpenSearch& search);

}  // namespace quorvel
