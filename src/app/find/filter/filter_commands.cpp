#include "app/find/filter/filter_commands.h"

#include "app/commands/dispatcher.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/filter/find_in_files_window.h"
#include "app/find/filter/level_bar.h"
#include "app/app.h"

namespace quorvel {

void run_filter(CommandContext& context, Command) { start_filter(context.app); }
void run_filter_within(CommandContext& context, Command) { filter_within_search(context.app); }
void run_next_level(CommandContext& context, Command) { start_next_level(context.app, true); }
void run_prev_level(CommandContext& context, Command) { start_next_level(context.app, false); }

void run_find_in_files(CommandContext& context, Command) {
    context.app.windows.find<FindInFilesWindow>().open(context.app);
}

}  // namespace quorvel
