// Column names of a table as the command-line table commands use them: the header names (the
// fields of the first record, unquoted), a column argument resolved to a 0-based column (a
// number counted from 1, or a header name), and the comma-separated column lists of `cut` and
// `drop`, whose failure lists the table's columns. Also the span of one header cell, which
// renaming a column replaces.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs.h"
#include "table/dialect_types.h"
#include "table/walk.h"

namespace quorvel {

class PieceTree;

// Replaces `names` by the texts of the first record's fields (a field that cannot be read is left
// out) and stops there (Stopped); an empty table leaves `names` as it was (Done).
WalkOutcome read_header_names(const PieceTree& tree, const Dialect& dialect, const CancelFlag& cancel,
                              const ProgressPair* progress, std::vector<std::string>& names,
                              std::uint64_t window = kWalkWindow);

// One column argument (already trimmed): a whole decimal number (leading '+' allowed) counts from
// 1; any other text is the first header name equal to it, both trimmed. Errors: "columns count
// from 1", "no column named {}".
std::expected<std::uint64_t, std::string> parse_column_ref(const PieceTree& tree, const Dialect& dialect,
                                                           std::string_view arg);

// The items of a comma-separated column list, resolved one at a time.
class ColumnList {
public:
    explicit ColumnList(std::string_view text) : rest_(text), done_(text.empty()) {}

    // The next item's column, its error ("{error}; the columns are {names}"), or none at the end.
    std::optional<std::expected<std::uint64_t, std::string>> next_column_ref(const PieceTree& tree,
                                                                             const Dialect& dialect);

private:
    std::string_view rest_;
    bool done_;
};

// All columns of the list, or the first error.
std::expected<std::vector<std::uint64_t>, std::string> resolve_column_list(const PieceTree& tree,
                                                                           const Dialect& dialect,
                                                                           std::string_view list);

// The span (quotes included, line break excluded) of field `column` of the table's first record;
// none when the record lacks it or the table is empty.
struct HeaderSpan {
    std::optional<FieldSpan> span;
    WalkOutcome outcome = WalkOutcome::Done;
};
HeaderSpan header_field_span(const PieceTree& tree, const Dialect& dialect, const CancelFlag& cancel,
                             std::uint64_t column, std::uint64_t window = kWalkWindow);

}  // namespace quorvel
