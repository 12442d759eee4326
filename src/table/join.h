// Joining tables: each row of a main table gets the other columns of the rows of a lookup table
// that have the same key. The lookup table is read once into memory (each row kept as its key and
// one ready-made text of its other cells); the main table is streamed and every output row is
// written at once, so the main table may be of any size. The output is comma-separated UTF-8
// with LF line breaks, whatever the dialects and encodings of the inputs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "jobs.h"
#include "table/dialect_types.h"
#include "table/text_key_map.h"
#include "table/walk.h"
#include "text/buffer.h"

namespace quorvel {

class PieceTree;

struct JoinSettings {
    std::uint64_t main_key = 0;    // 0-based
    std::uint64_t lookup_key = 0;  // 0-based
    bool inner = false;            // main rows without a match are left out
    bool header = false;           // the first record of each table is a header row
};

// The bounds of what the lookup table may hold: the memory estimate (key + other cells + 32
// bytes per row) and the number of rows.
struct JoinLimits {
    std::uint64_t max_bytes = 268'435'456;
    std::uint64_t max_rows = 5'000'000;
};

struct LookupTable {
    struct Rows {
        std::uint32_t first = 0;  // node numbers + 1 of the key's rows in file order
        std::uint32_t last = 0;
    };
    struct Node {
        std::uint64_t at = 0;  // the row's other-cells text in `texts`
        std::uint32_t len = 0;
        std::uint32_t next = 0;  // node number + 1, 0 at the end
    };
    TextKeyMap<Rows> by_key;
    std::vector<Node> nodes;
    std::string texts;
    std::optional<std::vector<std::string>> lookup_header;
    std::uint64_t widest = 0;
    std::uint64_t lookup_rows = 0;
    std::uint64_t estimate = 0;
    bool too_large = false;
    bool read_error = false;
    bool cell_too_long = false;  // a cell longer than 4 MiB (an unclosed quote?)
};

struct JoinCounts {
    std::uint64_t rows = 0;         // main data rows
    std::uint64_t lookup_rows = 0;  // lookup data rows
    std::uint64_t matched = 0;      // main rows with at least one lookup row
    std::uint64_t out = 0;          // data rows written
    friend bool operator==(const JoinCounts&, const JoinCounts&) = default;
};

enum class JoinFailureKind : std::uint8_t { Cancelled, TooLarge, ReadFailed, CellTooLong, WriteFailed };

struct JoinFailure {
    JoinFailureKind kind = JoinFailureKind::ReadFailed;
    std::string message;  // the user's text; empty for Cancelled
    std::optional<IoError> io;
};

inline constexpr std::string_view kJoinCouldNotRead = "Could not read the document";
inline constexpr std::string_view kJoinCellTooLong =
    "A field is longer than 4 MiB (an unclosed quote?), so the tables were not joined; check the table with validate";

// "The lookup table is too large to hold in memory (more than 256 MB of values or 5000000 rows);
// join the other way round." with the limits' numbers.
std::string join_too_large_text(const JoinLimits& limits);

// Loads the lookup table (one walk); the flags of `lookup` say why a walk stopped.
WalkOutcome join_load_lookup(const PieceTree& tree, const Dialect& dialect, const JoinSettings& settings,
                             LookupTable& lookup, const CancelFlag& cancel, const ProgressPair* progress = nullptr,
                             const JoinLimits& limits = {}, std::uint64_t window = kWalkWindow);

// Streams the main table against a loaded lookup table into `out`.
std::expected<JoinCounts, JoinFailure> join_stream(const PieceTree& tree, const Dialect& dialect,
                                                   const JoinSettings& settings, LookupTable& lookup,
                                                   const ByteWriter& out, const CancelFlag& cancel,
                                                   const ProgressPair* progress = nullptr,
                                                   std::uint64_t window = kWalkWindow);

// Both steps: the lookup table loaded (no counters), then the main table streamed (with the
// counters). Nothing is written when the lookup table fails to load.
std::expected<JoinCounts, JoinFailure> join_tables(const PieceTree& main, const Dialect& main_dialect,
                                                   const PieceTree& lookup, const Dialect& lookup_dialect,
                                                   const JoinSettings& settings, const ByteWriter& out,
                                                   const CancelFlag& cancel, const ProgressPair* progress = nullptr,
                                                   const JoinLimits& limits = {}, std::uint64_t window = kWalkWindow);

// The command-line join: LEFT is the main table, RIGHT the lookup table; a fresh flag, no counters.
std::expected<void, JoinFailure> join_output(const PieceTree& left, const Dialect& left_dialect,
                                             const PieceTree& right, const Dialect& right_dialect,
                                             const JoinSettings& settings, const ByteWriter& out,
                                             const JoinLimits& limits = {});

}  // namespace quorvel
