// One row of a list of document lines (the filter's kept lines): the line's number, then the
// line's text as far as one bounded read reaches, with the matches of a search marked. A row
// reads at most 4,096 bytes and asks for at most 64 matches, whatever the length of the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filter.h"
#include "search/query.h"
#include "text/tree.h"

namespace quorvel {

inline constexpr std::uint64_t kRowReadLimit = 4'096;
inline constexpr std::size_t kRowSpanLimit = 64;

enum class RowFormat : std::uint8_t { Prefix, Body, Match };

struct RowSection {
    std::string text;  // UTF-8, printable
    RowFormat format = RowFormat::Body;
    friend bool operator==(const RowSection&, const RowSection&) = default;
};

// The sections of the row of the line starting at `line_start`; `matcher` may be null, and a
// context line marks no match. With `column` (a filter that looks in one column of a table) only
// the matches inside that column's field of the record starting there are marked, as only they
// kept the row.
std::vector<RowSection> result_row_layout(const PieceTree& text, std::uint64_t line_start, const Matcher* matcher,
                                          bool context, const FilterColumn* column = nullptr);


}  // namespace quorvel
