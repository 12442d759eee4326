// The commands of the log fields panel and of id tracing, as rows for the command table.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

// Switches the log fields panel on or off.
void run_log_fields(CommandContext& context, Command command);
bool log_fields_on(const App& app, Command command);
// Filters by the selected id or the first id of the caret's line.
void run_follow_id(CommandContext& context, Command command);
// Opens the "Id patterns" window.
void run_id_patterns(CommandContext& context, Command command);

namespace cmd {

inline constexpr CommandRow kFollowId{.palette = 850, .name = "FollowId", .title = "Follow id at caret", .tab = "Home",
    .chord = chords::ctrl_alt(Key::I), .run = run_follow_id};
inline constexpr CommandRow kIdPatterns{.palette = 860, .name = "IdPatterns", .title = "Id patterns…", .tab = "Home",
    .run = run_id_patterns};
inline constexpr CommandRow kLogFields{.palette = 1030, .name = "LogFields", .title = "Log fields", .tab = "View",
    .chord = chords::ctrl_shift(Key::L), .run = run_log_fields, .is_switch = true, .checked = log_fields_on};
}  // namespace cmd

inline constexpr const CommandRow* kLogFieldsRows[] = {&cmd::kFollowId, &cmd::kIdPatterns, &cmd::kLogFields};

}  // namespace quorvel
