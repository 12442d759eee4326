// Saved searches: a filter setup of the search bar (pattern, options, "!" and column) kept under
// a name in the App and the state file, saved and run from the search bar's "★" menu.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/query.h"
#include "state/records.h"

namespace quorvel {

struct App;

// Stores the setup under `name`, trimmed and with every "|" and line break made a blank: in place
// of an entry of that name, else appended. Nothing is stored (false) for a name that comes out
// empty, or an empty pattern or one with a line feed or a carriage return, which the state file
// could not hold.
bool add_saved_search(std::vector<SavedSearch>& searches, std::string_view name, const SearchQuery& query,
                      bool negate, std::optional<std::uint64_t> column);

// The hover text of an entry: "! " when it keeps the lines without a match, the pattern, and the
// column it looks at ("  (in column 3)").
std::string saved_search_tip(const SavedSearch& search);

// Runs entry `index` as a filter of the active document: the search bar takes its pattern,
// options, "!" and column and opens. An index past the list does nothing.
void run_saved_search(App& app, std::size_t index);

}  // namespace quorvel
