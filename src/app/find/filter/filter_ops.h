// The operations that start, narrow, widen, restart and remove the filter of the active
// document, on the UI thread. Each start replaces the document's run as a whole: the old run is
// cancelled and its worker ends on its own, writing only into its own job.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/find/filter/filter_run.h"
#include "log/levels.h"
#include "search/query.h"
#include "view/vertical_bar.h"

namespace quorvel {

struct App;
class Document;

// Whether the filter takes a search text as a field query: the search bar's field option is on,
// or the document is JSON and the text reads like one (".level = error").
bool filter_text_is_field_query(const App& app, const Document& doc, std::string_view text);
// The field query of a search text, made ready for the document's lines: JSON objects, logfmt
// pairs, or the columns of the log format the document's first lines fit; or why it cannot be.
std::expected<FieldQuery, std::string> document_field_query(const Document& doc, std::string_view text);
// The plain, case-sensitive text every line a field query can keep holds ("\"status\"", "key=",
// or a log column's value): the filter list highlights it.
SearchQuery field_query_search(const FieldQuery& query);

// The number of context lines and the whole-entries option the App's settings give a run.
std::uint32_t context_lines_setting(const App& app);

// Replaces the document's filter by a new run of `request` and starts its worker; `candidates`
// are the line starts a narrowing tests instead of scanning the document.
void spawn_filter_job(App& app, Document& doc, FilterRequest request,
                      std::optional<std::vector<std::uint64_t>> candidates = std::nullopt);

// A new filter from the search bar's text; an empty text asks for the search bar instead.
void start_filter(App& app);
// Narrows the current filter by the search text, or starts one when there is none.
void filter_within_search(App& app);
// Narrows the current filter by one more term; reuses the match lines of a complete run.
void add_filter_term(App& app, std::string_view pattern, bool without);
// Drops the term at `index` (an index past the end drops nothing) and runs the filter again.
void remove_filter_term(App& app, std::size_t index);
// Runs the current filter again with the App's context settings; `terms` replaces its terms
// (an empty list: the filter alone).
void rerun_filter(App& app, std::optional<std::vector<NarrowTerm>> terms = std::nullopt);
// The level bar's filter: the lines of the levels; an empty set removes a level filter.
void apply_level_filter(App& app, Levels levels);
// The levels of the active document's level filter (empty when it has none).
Levels level_filter_levels(const App& app);
// Removes the document's filter (its run cancelled).
void remove_filter(App& app, const Document& doc);
// The kept lines of the document's filter for the marks of the vertical bar: none without a
// filter or when its run was made for an older text; context lines are left out.
BarLineList filter_bar_lines(const App& app, const Document& doc);

}  // namespace quorvel
