// The highlighting state at the start of every visible row, as highlighting the document from
// its first byte would give it: from the nearest checkpoint of the `hl-index` job or, without
// one, by highlighting forward from about 64 KiB back. The states of a frame's rows are kept in
// a per-document cache that the first call after an edit or a language change empties.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "text/rows.h"
#include "text/tree.h"
#include "view/highlight/span.h"

namespace quorvel {

struct HighlightCheckpoints;

inline constexpr std::uint64_t kHighlightBlock = 65'536;
inline constexpr std::size_t kRowStateCacheLimit = 100'000;

struct RowStateCache {
    std::unordered_map<std::uint64_t, HighlightState> states;  // row start -> state there
    std::uint64_t version = 0;
    std::uint8_t tag = kLanguageAutomatic;  // 255: never filled
    std::uint8_t delimiter = 0;
};

// The bytes [start, end) as UTF-8 for the highlighter; a byte-order mark at offset 0 is dropped.
// None when a read failed.
std::optional<std::string> read_row_text(const PieceTree& text, std::uint64_t start, std::uint64_t end);

// One checkpoint read out of a published list: its offset and state.
struct CheckpointEntry {
    std::uint64_t offset = 0;
    HighlightState state;
};
// The entry to start from for offset `b`, under the list's rules; none without a usable one.
std::optional<CheckpointEntry> checkpoint_for(const HighlightCheckpoints* checkpoints, std::uint64_t b);

// The state at offset `b` (normally a row start); none when a read failed.
std::optional<HighlightState> highlight_state_at(const PieceTree& text, Language language, std::uint64_t b,
                                                 const HighlightCheckpoints* checkpoints);

// One state per visible row (empty for a language that carries no state, shorter when a read
// failed: the rest are painted from the plain initial state).
std::vector<HighlightState> visible_row_states(RowStateCache& cache, const PieceTree& text, std::uint64_t version,
                                               Language language, const std::vector<VisualLine>& rows,
                                               const HighlightCheckpoints* checkpoints);

}  // namespace quorvel
