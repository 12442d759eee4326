/*
 * Hands each filter and level command to its operation with the App from the context; the two
 * level commands share one function and differ in direction.
 */
#include "app/filter/filter_commands.h"

#include "app/commands/dispatcher.h"
#include "app/filter/filter_ops.h"
#include "app/filter/level_bar.h"

namespace quorvel {

void run_filter(CommandContext& context, Command) { start_filter(context.app); }
void run_filter_within(CommandContext& context, Command) { filter_within_search(context.app); }
void run_next_level(CommandContext& context, Command) { start_next_level(context.app, true); }
void run_prev_level(CommandContext& context, Command) { start_next_level(context.app, false); }

}  // namespace quorvel
