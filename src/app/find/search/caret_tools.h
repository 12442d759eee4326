// Two caret tools that read beyond the rows on screen: the next occurrence of the selected text
// as one more cursor (AddNextOccurrence), and bracket matching: the pair around the caret
// highlighted every frame (within 1 MiB of it, once per caret position and version) and the jump
// to the partner or the selection of the whole pair (MatchBracket, SelectMatchingBrace), which
// search without a distance limit on a worker in the tab's navigation job slot.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/document/multi_cursor.h"
#include "brackets.h"
#include "jobs.h"
#include "search/find_all_job.h"
#include "search/query.h"
#include "text/tree.h"

namespace quorvel {

struct App;

// The longest selection whose next occurrence is looked for.
inline constexpr std::uint64_t kOccurrenceTextLimit = 4096;
// How far into the start of the text the wrapped search of a regular expression looks past `from`.
inline constexpr std::uint64_t kOccurrenceRegexOverlap = 1'048'576;

// The body of the "next-occurrence" job: the first match in [from, length) that is not exactly
// one of `ranges`, else the first in [0, from + overlap) that is not (the overlap lets a match
// that straddles `from` be found: the pattern's length less one for plain text, 1 MiB for a
// regular expression). None when there is none or the flag was set.
std::optional<MatchSpan> find_next_occurrence(const PieceTree& text, const Matcher& matcher,
                                              const std::vector<SortedSelection>& ranges, std::uint64_t from,
                                              const CancelFlag& cancel);

// AddNextOccurrence: without a selection selects the word at the caret; with one, starts the job
// that adds a cursor at the next occurrence of its text (plain, case-sensitive).
void start_next_occurrence(App& app);

// The pair the text view highlights this frame: none with a selection, in the hex view, or
// without a loaded tab; from the cache while the caret and the version stay.
BracketMatch matching_brackets_at_caret(App& app);

// MatchBracket (select false) and SelectMatchingBrace (select true).
void start_match_bracket(App& app, bool select);

}  // namespace quorvel
