// The commands of the line filter and the level navigation, as rows for the command table.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

// Shows the search panel and asks for focus in its field after every call, whether or not
// start_filter could start a run.
void run_filter(CommandContext& context, Command command);
void run_filter_within(CommandContext& context, Command command);
void run_next_level(CommandContext& context, Command command);
void run_prev_level(CommandContext& context, Command command);
void run_find_in_files(CommandContext& context, Command command);

namespace cmd {

inline constexpr CommandRow kFilter{.palette = 730, .name = "Filter", .title = "Filter lines", .tab = "Home",
    .chord = chords::ctrl_alt(Key::F), .run = run_filter};
// With no filter on the document or an empty search text, this switches the search panel on and
// goes through start_filter instead of adding a term.
inline constexpr CommandRow kFilterWithin{.palette = 740, .name = "FilterWithin",
    .title = "Narrow the filter by the search text", .tab = "Home", .run = run_filter_within};
// The title speaks of errors because ERROR is what the jump looks for when no level filter is set;
// with one, it follows that filter's levels.
inline constexpr CommandRow kNextLevel{.palette = 760, .name = "NextLevel", .title = "Next error line", .tab = "Home",
    .chord = chords::ctrl_alt(Key::Down), .run = run_next_level};
inline constexpr CommandRow kPrevLevel{.palette = 770, .name = "PrevLevel", .title = "Previous error line",
    .tab = "Home", .chord = chords::ctrl_alt(Key::Up), .run = run_prev_level};
inline constexpr CommandRow kFindInFiles{.palette = 750, .name = "FindInFiles", .title = "Find in files…",
    .tab = "Home", .chord = chords::ctrl_alt(Key::G), .run = run_find_in_files};
}  // namespace cmd

// Holds pointers, which stay valid because the rows are inline constexpr objects with static
// lifetime. A row defined above but not listed here is not in this table.
inline constexpr const CommandRow* kFilterRows[] = {&cmd::kFilter, &cmd::kFilterWithin, &cmd::kNextLevel,
    &cmd::kPrevLevel, &cmd::kFindInFiles};

}  // namespace quorvel
