/*
 * Looks up a table's columns from its first record alone: each walk starts at offset 0 and is
 * stopped by its callback after one record. A column argument is tried as a number first and as a
 * header name second, and a comma-separated list hands its items to that lookup one by one. No
 * names are kept between calls, so each lookup by name walks to the first record again.
 */
#include "table/column_names.h"

#include <charconv>

#include "table/fields.h"
#include "text/tree.h"
#include "utf8.h"

namespace quorvel {

WalkOutcome read_header_names(const PieceTree& tree, const Dialect& dialect, const CancelFlag& cancel,
                              const ProgressPair* progress, std::vector<std::string>& names, std::uint64_t window) {
    return for_each_record(
        tree, dialect, 0, tree.len(), cancel, progress,
        [&](const WalkRecord& r) {
            names.clear();
            for (std::size_t i = 0; i < r.fields.size(); ++i) {
                CellReads reads;
                CellText cell = read_field_text(tree, dialect, r.fields, i, reads);
                if (!reads.read_failed) names.push_back(std::move(cell.text));
            }
            return false;
        },
        window);
}

std::expected<std::uint64_t, std::string> parse_column_ref(const PieceTree& tree, const Dialect& dialect,
                                                           std::string_view arg) {
    std::string_view digits = arg;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // A lone "+" leaves no digits, and "-1" or "1.5" holds other characters, so these are looked
    // up as names.
    const bool number = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (number) {
        std::uint64_t n = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec == std::errc() && ptr == digits.data() + digits.size()) {
            // Digits win over names: "3" gives column 2 even when a header reads 3. The result is
            // not held against the table's width, so a caller must expect a column that the record
            // lacks.
            if (n == 0) return std::unexpected(std::string("columns count from 1"));
            return n - 1;
        }
        // A number too large for any table is no column; it may still be a header name.
    }
    std::vector<std::string> names;
    read_header_names(tree, dialect, CancelFlag(), nullptr, names);
    const std::string_view want = utf8::trim_white_space(arg);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The first match wins when names repeat, and case counts.
        if (utf8::trim_white_space(names[i]) == want) return i;
    }
    return std::unexpected("no column named " + std::string(arg));
}

std::optional<std::expected<std::uint64_t, std::string>> ColumnList::next_column_ref(const PieceTree& tree,
                                                                                     const Dialect& dialect) {
    if (done_) return std::nullopt;
    const std::size_t comma = rest_.find(',');
    const std::string_view item = utf8::trim_white_space(rest_.substr(0, comma));
    if (comma == std::string_view::npos) {
        // Set before the item is resolved, so the last item is still returned and the call after
        // it ends the list. "a," gives "a" and then an empty item, which matches an empty header
        // name or fails.
        done_ = true;
    } else {
        rest_.remove_prefix(comma + 1);
    }
    auto column = parse_column_ref(tree, dialect, item);
    if (column) return column;
    done_ = true;
    std::vector<std::string> names;
    read_header_names(tree, dialect, CancelFlag(), nullptr, names);
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += names[i];
    }
    return std::unexpected(column.error() + "; the columns are " + joined);
}

std::expected<std::vector<std::uint64_t>, std::string> resolve_column_list(const PieceTree& tree,
                                                                           const Dialect& dialect,
                                                                           std::string_view list) {
    ColumnList items(list);
    std::vector<std::uint64_t> columns;
    while (auto step = items.next_column_ref(tree, dialect)) {
        if (!*step) return std::unexpected(step->error());
        // Order and repeats are kept: "2,2" gives 1 and 1.
        columns.push_back(**step);
    }
    return columns;
}

HeaderSpan header_field_span(const PieceTree& tree, const Dialect& dialect, const CancelFlag& cancel,
                             std::uint64_t column, std::uint64_t window) {
    HeaderSpan out;
    out.outcome = for_each_record(
        tree, dialect, 0, tree.len(), cancel, nullptr,
        [&](const WalkRecord& r) {
            // A record that is too short leaves the span empty, with the same outcome as for a
            // column that was found.
            if (column < r.fields.size()) out.span = r.fields[column];
            return false;
        },
        window);
    return out;
}

}  // namespace quorvel
