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

void run_search_command(CommandContext& context, Command command) {
    App& app = context.app;
    switch (command.kind) {
    case CommandKind::Find: open_find_bar(app, false); break;
    case CommandKind::Replace: open_find_bar(app, true); break;
    case CommandKind::FindNext: find_next(app, true); break;
    case CommandKind::FindPrev: find_next(app, false); break;
    case CommandKind::FindAll:
        open_find_bar(app, false);
        find_all(app);
        break;
    case CommandKind::NextResult: step_result_list(app, true); break;
    case CommandKind::PrevResult: step_result_list(app, false); break;
    case CommandKind::MatchBracket: start_match_bracket(app, false); break;
    case CommandKind::SelectMatchingBrace: start_match_bracket(app, true); break;
    case CommandKind::AddNextOccurrence: start_next_occurrence(app); break;
    case CommandKind::Highlights: app.windows.find<HighlightsWindow>().open(); break;
    default: break;
    }
}

bool search_command_enabled(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->ready();
}

void apply_disk_op_confirm(App& app, Document* doc, AppMessage& message) {
    auto& m = std::get<msg::DiskOpConfirm>(message);
    if (doc && m.replace_request) ask_disk_replace(app, *doc, std::move(m.replace_request), m.version);
}

void run_launch_search(App& app, const OpenSearch& search) {
    search_bar_state(app).query = SearchQuery{search.text, search.regex, search.case_sensitive, search.whole_word, false};
    app.windows.switches.search_bar = true;
    find_next(app, true);
}

}  // namespace quorvel
