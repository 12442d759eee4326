// What the search panel keeps: the bar's query, its remembered searches and message line, the
// history position while Up and Down browse it, the options that are not part of the query, the
// replacement text, and the query compiled for the last encoding asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brackets.h"
#include "encoding.h"
#include "search/query.h"
#include "state/records.h"
#include "view/match_overlay.h"

namespace quorvel {

struct ReplaceRequest;

// A Replace All with too many matches to make in memory, waiting for the answer to the question
// whether to stream it to the file on disk.
struct PendingDiskReplace {
    std::shared_ptr<ReplaceRequest> request;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
};

// The search bar's query compiled for one document encoding, or why it does not compile.
struct CompiledSearch {
    SearchQuery query;
    Encoding encoding;
    std::shared_ptr<const Matcher> matcher;  // null when it failed
    std::string error;
};

// The bracket pair last found at a caret, so that the per-frame highlight searches once per
// bracket (or caret position away from brackets) and version of a document.
struct BracketCache {
    std::uint64_t document_id = 0, version = 0, caret = 0;
    BracketMatch match;  // the highlight at `caret`
    // The last bracket whose partner was searched, and that pair: kept while the caret visits
    // places without a bracket, so that a caret stepping off the last bracket of a long minified
    // line and back does not search a megabyte for its partner again.
    std::optional<std::uint64_t> bracket;
    BracketMatch bracket_match;
};

// The selected text the occurrence matcher was last built for, and the matcher (none when the
// text could not be compiled).
struct OccurrenceCache {
    std::string text;
    Encoding encoding;
    std::shared_ptr<const Matcher> matcher;
};

struct SearchBarState {
    SearchQuery query;                    // the search bar's current query
    bool negate = false;                  // its "!": the lines that do not match
    std::optional<std::uint64_t> column;  // the table column it is limited to
    std::vector<SearchQuery> history;     // the remembered searches, newest first (multiline off)
    std::string message;                  // the bar's message line
    std::optional<std::size_t> history_pos;  // the entry shown while browsing; none otherwise
    std::string replace_text;
    bool replace_row_shown = false;
    bool in_selection = false;     // Find All and Replace All only inside the selection
    bool filter_by_fields = false;  // the filter text is a field query
    bool focus_field = false;      // the field takes the keyboard on the next frame
    std::optional<CompiledSearch> compiled;
    // What the text view paints this frame, and the highlight list and encoding its highlight
    // matchers were compiled for (compiled again only when one of them changes).
    MatchOverlay overlay;
    std::optional<std::pair<std::vector<Highlight>, Encoding>> overlay_source;
    std::optional<OccurrenceCache> occurrence_cache;
    std::optional<PendingDiskReplace> pending_disk_replace;
    std::optional<BracketCache> bracket_cache;
};

}  // namespace quorvel
