/*
 * Keeps named filter setups in a list and puts one back into the search bar to run it.
 */
#include "app/find/search/saved_searches.h"

#include <algorithm>

#include "app/app.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/search/search_panel.h"
#include "i18n.h"
#include "utf8.h"

namespace quorvel {

bool add_saved_search(std::vector<SavedSearch>& searches, std::string_view name, const SearchQuery& query,
                      bool negate, std::optional<std::uint64_t> column) {
    std::string cleaned(name);
    // Replacing comes before trimming, so "errors|" is stored as "errors", and a name of bars
    // alone comes out empty and is refused.
    std::replace_if(cleaned.begin(), cleaned.end(), [](char c) { return c == '|' || c == '\n' || c == '\r'; }, ' ');
    const std::string trimmed(utf8::trim_white_space(cleaned));
    if (trimmed.empty() || query.pattern.empty() || has_line_break(query.pattern)) return false;
    SavedSearch entry{trimmed, query, negate, column};
    // The cleaned name is compared exactly, case included; a match is overwritten where it stands,
    // so the order of the list stays.
    const auto same = std::find_if(searches.begin(), searches.end(), [&](const SavedSearch& s) { return s.name == trimmed; });
    if (same != searches.end()) {
        *same = std::move(entry);
    } else {
        searches.push_back(std::move(entry));
    }
    return true;
}

std::string saved_search_tip(const SavedSearch& search) {
    std::string tip = search.negate ? "! " : "";
    tip += search.query.pattern;
    // Columns are kept counting from zero and shown counting from one.
    if (search.column)
        tip += "  (" + translate_format("in column {n}", {{"n", std::to_string(*search.column + 1)}}) + ")";
    return tip;
}

void run_saved_search(App& app, std::size_t index) {
    if (index >= app.memory.saved_searches.size()) return;
    const SavedSearch entry = app.memory.saved_searches[index];
    SearchBarState& bar = search_bar_state(app);
    bar.query = entry.query;
    bar.negate = entry.negate;
    // An entry without a column also clears a limit left in the bar.
    bar.column = entry.column;
    bar.history_pos.reset();
    app.windows.find<SearchPanel>().set_switched_on(true);
    // The filter starts last, once the bar holds the whole setup.
    start_filter(app);
}

}  // namespace quorvel
