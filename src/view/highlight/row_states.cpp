/*
 * Finds the highlighting state at a row's start by replaying the highlighter over the text before
 * it and keeping only the end state. visible_row_states goes down the rows, taking each state from
 * the cache, from the row just above or, failing both, from highlight_state_at. That one picks a
 * starting point, a checkpoint or a row about one block back, and forward runs from there to the
 * wanted offset. A failed read travels up as an empty optional and ends the list early. The
 * checkpoint list is read under its mutex, while the row cache is used without a lock.
 */
#include "view/highlight/row_states.h"

#include <algorithm>
#include <mutex>

#include "app/document/tab_views.h"
#include "view/highlight/code_spec.h"
#include "view/highlight/hl_index.h"
#include "view/highlight/line_state.h"

namespace quorvel {

namespace {

// Highlights forward row by row from `r` with `s` towards offset `b`. In the look-back, a line
// that begins with one of the language's markers restarts from the plain initial state.
std::optional<HighlightState> forward(const PieceTree& text, Language language, TextRow r, HighlightState s,
                                      std::uint64_t b, bool look_back, bool exact) {
    const std::uint64_t len = text.len();
    while (r.start < b) {
        const std::optional<std::string> row = read_row_text(text, r.start, std::min(r.end, b));
        if (!row) return std::nullopt;
        // A look-back may start inside a string or comment, so its plain state is a guess. The
        // first marker line settles it, and `exact` then keeps later markers from resetting the
        // state. Only the first row of a line is tested, since a wrapped continuation does not
        // begin a line.
        if (look_back && !exact && r.first_in_line == 1 && code_line_marker_match(language, *row)) {
            s = HighlightState::initial();
            exact = true;
        }
        // The end-of-line rules run only when the row was read to its end and a real break
        // follows. A wrapped row, or one cut short at `b`, passes on its mid-line state.
        s = line_end_state(language, s, *row, r.end <= b && r.ending == kRowBreak);
        if (b < r.end) break;
        // The last row of the text has no row after it, so the walk stops here even if `b` lies
        // further on.
        if (r.ending != kRowBreak && r.next >= len) break;
        r = row_at(text, r.next);
        if (r.ending == kRowFailed) return std::nullopt;
    }
    return s;
}

}  // namespace

std::optional<std::string> read_row_text(const PieceTree& text, std::uint64_t start, std::uint64_t end) {
    if (end <= start) return std::string();
    const MaybeView bytes = text.read_range(start, end);
    if (!bytes) return std::nullopt;
    std::string out = text.encoding().decode_to_string(bytes->as_chars());
    if (start == 0 && out.starts_with("\xEF\xBB\xBF")) out.erase(0, 3);
    return out;
}

std::optional<CheckpointEntry> checkpoint_for(const HighlightCheckpoints* checkpoints, std::uint64_t b) {
    if (!checkpoints) return std::nullopt;
    std::lock_guard lock(checkpoints->mutex);
    const std::vector<HighlightCheckpoint>& list = checkpoints->checkpoints;
    const std::uint64_t n = list.size();
    const std::uint64_t block = b / kHighlightBlock;
    // An incomplete list says nothing about blocks past its last entry, so those offsets get none.
    // A complete list serves them from its last entry.
    if (n == 0 || (block >= n && !checkpoints->complete)) return std::nullopt;
    const std::uint64_t k = std::min(block, n - 1);
    // An entry can lie past `b`, so up to two earlier ones are tried. With five entries and b =
    // 200,000 the block is 3, and entries 3, 2 and 1 are tested in that order.
    for (std::uint64_t back = 0; back <= 2 && back <= k; ++back) {
        const HighlightCheckpoint& entry = list[k - back];
        if (entry.offset <= b) return CheckpointEntry{entry.offset, entry.state};
    }
    return std::nullopt;
}

std::optional<HighlightState> highlight_state_at(const PieceTree& text, Language language, std::uint64_t b,
                                                 const HighlightCheckpoints* checkpoints) {
    if (const std::optional<CheckpointEntry> entry = checkpoint_for(checkpoints, b);
        entry && language.carries_state()) {
        const TextRow r = row_at(text, entry->offset);
        if (r.ending == kRowFailed) return std::nullopt;
        // A checkpoint's state counts as exact, so marker lines on the way must not reset it.
        return forward(text, language, r, entry->state, b, false, true);
    }
    if (b == 0 || !language.carries_state()) return HighlightState::initial_for(language);
    // For b = 100,000 the look-back aims at offset 34,464 and begins at the start of the row
    // there.
    const std::optional<std::uint64_t> start = row_start_at(text, b > kHighlightBlock ? b - kHighlightBlock : 0);
    if (!start) return std::nullopt;
    const TextRow r = row_at(text, *start);
    if (r.ending == kRowFailed) return std::nullopt;
    const HighlightState s = *start == 0 ? HighlightState::initial_for(language) : HighlightState::initial();
    return forward(text, language, r, s, b, true, *start == 0);
}

std::vector<HighlightState> visible_row_states(RowStateCache& cache, const PieceTree& text, std::uint64_t version,
                                               Language language, const std::vector<VisualLine>& rows,
                                               const HighlightCheckpoints* checkpoints) {
    std::vector<HighlightState> out;
    if (!language.carries_state()) return out;
    const std::uint8_t tag = std::uint8_t(language.tag);
    const std::uint8_t delimiter = language.tag == LanguageTag::Csv ? language.delimiter : 0;
    // Cached states hold for one version, language and CSV delimiter. The size is checked only on
    // entry, so a single call can grow the map past the limit before the next one empties it.
    if (cache.version != version || cache.tag != tag || cache.delimiter != delimiter ||
        cache.states.size() > kRowStateCacheLimit) {
        cache.states.clear();
        cache.version = version;
        cache.tag = tag;
        cache.delimiter = delimiter;
    }
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const VisualLine& row = rows[i];
        const std::uint64_t p = row.start;
        if (const auto it = cache.states.find(p); it != cache.states.end()) {
            out.push_back(it->second);
            continue;
        }
        std::optional<HighlightState> state;
        bool carried = false;
        if (i > 0) {
            const VisualLine& before = rows[i - 1];
            const bool last_segment = before.end == before.row.end;
            const std::uint64_t follow = last_segment ? before.row.next : before.end;
            if (follow == p) {
                // Set before the read, so that a failed read ends the loop instead of falling back
                // to highlight_state_at.
                carried = true;
                // out.back() belongs to rows[i - 1], because each pass either appends one state or
                // leaves the loop.
                if (const std::optional<std::string> t = read_row_text(text, before.start, before.end))
                    state = line_end_state(language, out.back(), *t, last_segment && before.row.ending == kRowBreak);
            }
        }
        if (!carried) state = highlight_state_at(text, language, p, checkpoints);
        if (!state) break;
        cache.states[p] = *state;
        out.push_back(*state);
    }
    return out;
}

}  // namespace quorvel
