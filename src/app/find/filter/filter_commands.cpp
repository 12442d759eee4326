#include "app/find/filter/filter_commands.h"

#include "app/commands/dispatcher.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/filter/find_in_files_window.h"
#include "app/find/filter/level_bar.h"
#include "app/find/search/search_panel.h"
#include "app/app.h"

namespace quorvel {

// The filter runs with the pattern the bar holds; the keyboard goes to the bar's field with that
// pattern selected, so that what is typed next is the next pattern, not text in the document.
void run_filter(CommandContext& context, Command) {
    start_filter(context.app);
    context.app.windows.find<SearchPanel>().set_switched_on(true);
    search_bar_state(context.app).focus_field = true;
}
void run_filter_within(CommandContext& context, Command) { filter_within_search(context.app); }
void run_next_level(CommandContext& context, Command) { start_next_level(context.app, true); }
void run_prev_level(CommandContext& context, Command) { start_next_level(context.app, false); }

void run_find_in_files(CommandContext& context, Command) {
    context.app.windows.find<FindInFilesWindow>().open(context.app);
}

}  // namespace quorvel
