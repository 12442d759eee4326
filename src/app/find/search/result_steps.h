// Stepping the caret through the result list the user is looking at with one pair of keys
// (NextResult, PrevResult): the Find All matches while their panel is shown, else the lines the
// filter kept while its panel is shown, else the hits of find in files. A list that is missing,
// empty or made for an older version of the text passes on to the next one. Both directions
// wrap around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "search/find_all_job.h"

namespace quorvel {

struct App;

// The match to select in `matches` (ascending starts) from caret `caret` and selection start
// `selection_start`: forward, the first starting after the caret; backward, the last starting
// before the selection, so that from a selected match it goes to the one before it. Wraps; none
// for an empty list.
std::optional<std::size_t> result_match_index(const std::vector<MatchSpan>& matches, std::uint64_t caret,
                                              std::uint64_t selection_start, bool next);

// The kept line to go to in a filter result (ascending line starts, a flag byte per line whose
// bit 0 marks a context line; lines past the flags count as matching) from the start `from` of
// the caret's line: forward the first matching line starting after it, backward the last
// starting before it. Context lines are skipped; wraps; none without a matching line.
std::optional<std::size_t> result_line_index(const std::vector<std::uint64_t>& starts,
                                             const std::vector<std::uint8_t>& flags, std::uint64_t from, bool next);

// The hit after (or before) the selected one of `count` hits, wrapping; from no selection the
// first (or the last). `count` is at least one.
std::size_t result_hit_index(std::size_t count, std::optional<std::size_t> selected, bool next);

// NextResult (next) and PrevResult.
void step_result_list(App& app, bool next);

}  // namespace quorvel
