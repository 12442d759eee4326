// The dialect of a table: which byte separates fields, which byte quotes them, and where the
// table's data starts. Every table reader of the system reads a document through one of these.
#pragma once

#include <cstdint>

namespace quorvel {

struct Dialect {
    std::uint8_t delim = ',';
    std::uint8_t quote = '"';
    // Document offset where the table data starts; 0 means the content start (after a byte-order
    // mark). Readers always use the larger of this and the Encoding's content start.
    std::uint64_t start = 0;
    friend bool operator==(const Dialect&, const Dialect&) = default;
};

// One field: [start, end) byte offsets, quotes included, delimiter and line break excluded.
// In-memory splitters give offsets relative to the record; document walkers give document offsets.
struct FieldSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const FieldSpan&, const FieldSpan&) = default;
};

}  // namespace quorvel
