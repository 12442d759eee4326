// What other features ask of the search bar, which the search panel keeps: its query with the
// "!" and the column it is limited to, which the filter and the tools that search for something
// of theirs read or set, and its message line, where the edits and jobs started from the bar
// report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "search/query.h"

namespace quorvel {

struct App;

const SearchQuery& search_bar_query(const App& app);
// Its "!": the filter keeps the lines without a match.
bool search_bar_invert(const App& app);
// The table column the filter is limited to, if any.
std::optional<std::uint64_t> search_bar_column(const App& app);

// The bar takes a query of another feature (with its "!"); the column limit stays.
void put_in_search_bar(App& app, SearchQuery query, bool invert);
// The filter looks in this table column only.
void limit_search_bar_to_column(App& app, std::uint64_t column);
// The query's pattern with its flags goes to the front of the remembered searches.
void remember_search(App& app, const SearchQuery& query);

const std::string& search_bar_message(const App& app);
void set_search_bar_message(App& app, std::string text);
void clear_search_bar_message(App& app);

}  // namespace quorvel
