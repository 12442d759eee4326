/*
 * Joins two tables by loading the lookup table into memory and then streaming the main one past
 * it, so the output follows the main table's order. Each lookup row is kept as ready-made output
 * text in one shared string, with a node giving its place and the next row of the same key.
 * join_tables runs the two steps in order; join_stream relies on a completely loaded lookup, since
 * it takes the padding width and header from it. The callbacks stop a walk by returning false and
 * leave the reason in a flag, so these flags are examined before the walk's outcome.
 */
#include "table/join.h"

#include <fmt/format.h>

#include "codec.h"
#include "table/csv_output_row.h"
#include "table/fields.h"
#include "text/tree.h"
#include "utf8.h"

namespace quorvel {
namespace {

// An empty line is one field of no length; a record of two empty cells is not blank and takes part
// in the join.
bool blank(const WalkRecord& r) { return r.fields.size() == 1 && r.fields[0].end <= r.fields[0].start; }

// Reads every cell of a record into `cells`; false when one could not be read or was cut at the
// cell cap (`too_long`).
bool read_cells(CellReader& reader, const WalkRecord& r, std::vector<std::string>& cells, bool& too_long) {
    cells.resize(r.fields.size());
    CellReads reads;
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
        bool capped = false;
        // The text is copied, so every cell stays valid while the reader goes on to the next one.
        cells[i].assign(reader.text(r.fields, i, r.window, r.window_start, reads, &capped));
        // The too_long flag is left alone here, which is how the callers tell a failed read from
        // an oversized cell.
        if (reads.read_failed) return false;
        if (capped) {
            too_long = true;
            return false;
        }
    }
    return true;
}

// A record too short to have the key column gets the empty key and so matches rows whose key is
// empty or only white space. The result points into the cells and lasts until they are next
// overwritten.
std::string_view key_of(const std::vector<std::string>& cells, std::uint64_t column) {
    return column < cells.size() ? utf8::trim_white_space(cells[column]) : std::string_view();
}

void append_other_cells(std::string& out, const std::vector<std::string>& cells, std::uint64_t key_column) {
    // The text is moved into the row and back, so the cells are added after what it already held
    // without copying that.
    CsvOutputRow row{std::move(out), key_column, 0};
    for (const std::string& cell : cells) push_csv_field(row, cell);
    out = std::move(row.text);
}

JoinFailure failure(JoinFailureKind kind, std::string_view message) { return {kind, std::string(message), {}}; }

}  // namespace

std::string join_too_large_text(const JoinLimits& limits) {
    return fmt::format(
        "The lookup table is too large to hold in memory (more than {} MB of values or {} rows); join the other way "
        "round.",
        limits.max_bytes / 1'048'576, limits.max_rows);
}

WalkOutcome join_load_lookup(const PieceTree& tree, const Dialect& dialect, const JoinSettings& settings,
                             LookupTable& lookup, const CancelFlag& cancel, const ProgressPair* progress,
                             const JoinLimits& limits, std::uint64_t window) {
    CellReader reader(tree, dialect);
    std::vector<std::string> cells;
    std::string text;
    // A lookup that already holds a header treats the first record as data.
    bool header_pending = settings.header && !lookup.lookup_header;
    return for_each_record(
        tree, dialect, 0, tree.len(), cancel, progress,
        [&](const WalkRecord& r) {
            if (!read_cells(reader, r, cells, lookup.cell_too_long)) {
                lookup.read_error = !lookup.cell_too_long;
                return false;
            }
            if (header_pending) {
                header_pending = false;
                // The header is taken before the blank test and counts neither as a row nor
                // towards the size estimate. Its width does count, so that unmatched rows are
                // padded to match it.
                lookup.lookup_header = cells;
                lookup.widest = cells.size();
                return true;
            }
            if (blank(r)) return true;
            ++lookup.lookup_rows;
            lookup.widest = std::max<std::uint64_t>(lookup.widest, cells.size());
            const std::string_view key = key_of(cells, settings.lookup_key);
            text.clear();
            append_other_cells(text, cells, settings.lookup_key);
            // The estimate adds a flat 32 bytes per row to the text: a 5-byte key with 20 bytes of
            // other cells adds 57. It is tested before the row is stored, so the row that breaks a
            // limit is counted but not kept.
            lookup.estimate += key.size() + text.size() + 32;
            if (lookup.estimate > limits.max_bytes || lookup.lookup_rows > limits.max_rows ||
                lookup.nodes.size() >= UINT32_MAX - 1) {
                lookup.too_large = true;
                return false;
            }
            // The offset is the length of the shared text before this row is added, so the node
            // must be pushed first. An offset, unlike a pointer, stays good when the string grows
            // and moves.
            lookup.nodes.push_back({lookup.texts.size(), static_cast<std::uint32_t>(text.size()), 0});
            lookup.texts += text;
            // Node numbers are the index plus one, leaving 0 to mean the end of a chain. That is
            // why each access to nodes subtracts one.
            const auto node = static_cast<std::uint32_t>(lookup.nodes.size());
            if (LookupTable::Rows* rows = lookup.by_key.find(key)) {
                // New rows go to the end of the chain, which keeps duplicates in file order. Keys
                // a, b, a give a the pair {1, 3}, with the first node pointing to 3 and the third
                // to 0.
                lookup.nodes[rows->last - 1].next = node;
                rows->last = node;
            } else {
                lookup.by_key.insert(key, {node, node});
            }
            return true;
        },
        window);
}

std::expected<JoinCounts, JoinFailure> join_stream(const PieceTree& tree, const Dialect& dialect,
                                                   const JoinSettings& settings, LookupTable& lookup,
                                                   const ByteWriter& out, const CancelFlag& cancel,
                                                   const ProgressPair* progress, std::uint64_t window) {
    JoinCounts counts;
    counts.lookup_rows = lookup.lookup_rows;
    // One comma for each lookup column but the key, so a widest row of 4 cells gives three commas.
    // A lookup table without any records gives none, and the test keeps the unsigned subtraction
    // from wrapping.
    const std::string empty_part(lookup.widest > 0 ? lookup.widest - 1 : 0, ',');
    CellReader reader(tree, dialect);
    std::vector<std::string> cells;
    std::string main_part;
    std::string buffer;
    std::optional<IoError> write_error;
    bool unreadable = false;
    bool too_long = false;
    bool header_pending = settings.header;
    auto& map = lookup.by_key;
    // Writes the collected text, if there is any, and empties the buffer. A false result always
    // comes with write_error set, which the checks after the walk depend on.
    const auto flush = [&] {
        if (buffer.empty()) return true;
        if (auto s = out(buffer); !s) {
            write_error = s.error();
            return false;
        }
        buffer.clear();
        return true;
    };
    const WalkOutcome walked = for_each_record(
        tree, dialect, 0, tree.len(), cancel, progress,
        [&](const WalkRecord& r) {
            if (!read_cells(reader, r, cells, too_long)) {
                unreadable = !too_long;
                return false;
            }
            // Blank records are skipped before the header test, so empty lines above the main
            // table's titles do not use up the header.
            if (blank(r)) return true;
            main_part.clear();
            // The main cells are built once per record and repeated for every matching lookup row.
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (i > 0) main_part += ',';
                main_part += csv_quote_comma(cells[i]);
            }
            if (header_pending) {
                header_pending = false;
                buffer += main_part;
                // If the lookup table had no records there is no header to add, and only the main
                // titles are written.
                if (lookup.lookup_header) append_other_cells(buffer, *lookup.lookup_header, settings.lookup_key);
                buffer += '\n';
            } else {
                ++counts.rows;
                const LookupTable::Rows* rows = map.find(key_of(cells, settings.main_key));
                if (rows) {
                    // Counts main rows, while out counts written lines: a row whose key occurs
                    // three times in the lookup adds 1 here and 3 there.
                    ++counts.matched;
                    for (std::uint32_t n = rows->first; n != 0; n = lookup.nodes[n - 1].next) {
                        const LookupTable::Node& node = lookup.nodes[n - 1];
                        buffer += main_part;
                        buffer.append(lookup.texts, node.at, node.len);
                        buffer += '\n';
                        ++counts.out;
                    }
                } else if (!settings.inner) {
                    buffer += main_part;
                    buffer += empty_part;
                    buffer += '\n';
                    ++counts.out;
                }
            }
            // Text goes out in pieces of about 1 MiB. The size is tested after a whole record, so
            // a key with many matches can make the buffer much larger first.
            return buffer.size() < (1u << 20) || flush();
        },
        window);
    // A write error or an oversized cell also ends the walk early, so both are tested first;
    // otherwise they would be reported as a read failure.
    if (write_error) return std::unexpected(JoinFailure{JoinFailureKind::WriteFailed, write_error->message, write_error});
    if (too_long) return std::unexpected(failure(JoinFailureKind::CellTooLong, kJoinCellTooLong));
    if (walked == WalkOutcome::Cancelled) return std::unexpected(JoinFailure{JoinFailureKind::Cancelled, {}, {}});
    if (unreadable || walked != WalkOutcome::Done) return std::unexpected(failure(JoinFailureKind::ReadFailed, kJoinCouldNotRead));
    // The last piece is written only after a complete walk. Earlier pieces may already be out when
    // a join fails, so the caller must not take the output as whole on an error.
    if (!flush()) return std::unexpected(JoinFailure{JoinFailureKind::WriteFailed, write_error->message, write_error});
    return counts;
}

std::expected<JoinCounts, JoinFailure> join_tables(const PieceTree& main, const Dialect& main_dialect,
                                                   const PieceTree& lookup_tree, const Dialect& lookup_dialect,
                                                   const JoinSettings& settings, const ByteWriter& out,
                                                   const CancelFlag& cancel, const ProgressPair* progress,
                                                   const JoinLimits& limits, std::uint64_t window) {
    LookupTable lookup;
    // No progress is passed for the lookup pass; what the caller sees covers the main table alone.
    const WalkOutcome loaded = join_load_lookup(lookup_tree, lookup_dialect, settings, lookup, cancel, nullptr, limits, window);
    // Going over a limit stops the load from inside the callback, so this is tested before the
    // outcome, which would otherwise hide the reason.
    if (lookup.too_large) return std::unexpected(failure(JoinFailureKind::TooLarge, join_too_large_text(limits)));
    if (lookup.cell_too_long) return std::unexpected(failure(JoinFailureKind::CellTooLong, kJoinCellTooLong));
    if (loaded == WalkOutcome::Cancelled) return std::unexpected(JoinFailure{JoinFailureKind::Cancelled, {}, {}});
    if (lookup.read_error || loaded != WalkOutcome::Done)
        return std::unexpected(failure(JoinFailureKind::ReadFailed, kJoinCouldNotRead));
    return join_stream(main, main_dialect, settings, lookup, out, cancel, progress, window);
}

std::expected<void, JoinFailure> join_output(const PieceTree& left, const Dialect& left_dialect,
                                             const PieceTree& right, const Dialect& right_dialect,
                                             const JoinSettings& settings, const ByteWriter& out,
                                             const JoinLimits& limits) {
    // The flag is a fresh one that the caller cannot reach, so this form cannot be cancelled from
    // outside. The counts are dropped and only success or the failure is returned.
    auto joined = join_tables(left, left_dialect, right, right_dialect, settings, out, CancelFlag(), nullptr, limits);
    if (!joined) return std::unexpected(joined.error());
    return {};
}

}  // namespace quorvel
