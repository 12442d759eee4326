/*
 * Hands each search command, a disk replace request that comes as a message, and a search to open
 * with on to the function that does the work.
 */
#include "app/find/search/search_commands.h"

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/find/search/caret_tools.h"
#include "app/find/search/highlights_window.h"
#include "app/find/search/result_steps.h"
#include "app/find/search/search_ops.h"
#include "app/find/search/search_panel.h"
#include "app/find/search/search_routes.h"

namespace quorvel {

// A command outside this chain does nothing. Whether the document is ready is not tested here but
// in search_command_enabled.
void run_search_command(CommandContext& context, Command command) {
    App& app = context.app;
    if (command.is(cmd::kFind)) {
        open_find_bar(app, false);
    } else if (command.is(cmd::kReplace)) {
        open_find_bar(app, true);
    } else if (command.is(cmd::kFindNext)) {
        find_next(app, true);
    } else if (command.is(cmd::kFindPrev)) {
        find_next(app, false);
    } else if (command.is(cmd::kFindAll)) {
        open_find_bar(app, false);
        find_all(app);
    } else if (command.is(cmd::kNextResult)) {
        step_result_list(app, true);
    } else if (command.is(cmd::kPrevResult)) {
        step_result_list(app, false);
    } else if (command.is(cmd::kMatchBracket)) {
        start_match_bracket(app, false);
    } else if (command.is(cmd::kSelectMatchingBrace)) {
        start_match_bracket(app, true);
    } else if (command.is(cmd::kAddNextOccurrence)) {
        start_next_occurrence(app);
    } else if (command.is(cmd::kHighlights)) {
        app.windows.find<HighlightsWindow>().open();
    }
}

// The answer does not depend on the command: there must be an active document, and it must be
// ready.
bool search_command_enabled(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->ready();
}

void apply_disk_op_confirm(App& app, Document* doc, AppMessage& message) {
    // std::get throws when the message holds another alternative, so only a DiskOpConfirm may be
    // passed in.
    auto& m = std::get<msg::DiskOpConfirm>(message);
    // The request is moved out of the message and goes on with the version that came with it;
    // without a document or a request nothing happens.
    if (doc && m.replace_request) ask_disk_replace(app, *doc, std::move(m.replace_request), m.version);
}

void run_launch_search(App& app, const OpenSearch& search) {
    // The query is replaced whole, while the bar's "!" and column stay as they were.
    search_bar_state(app).query = SearchQuery{search.text, search.regex, search.case_sensitive, search.whole_word, false};
    app.windows.find<SearchPanel>().set_switched_on(true);
    find_next(app, true);
}

}  // namespace quorvel
