/*
 * Turns a table into a changed copy, sent through a byte writer. A sort is handed on at once; for
 * a computed column the expression is compiled first, and then the size of the table, its encoding
 * and the thread count decide between stretches on several threads and one walk in order. That
 * walk copies the bytes before the table, then passes each record to a callback that appends its
 * new form to a shared RecordWriter. A callback can only answer true or false, so the reason for a
 * stop is kept beside it, in the writer and in a RowsStop, and turned into a failure after the
 * walk.
 */
#include "table/rewrites.h"

#include <algorithm>
#include <numeric>

#include "table/expressions.h"
#include "table/rewrite_rows.h"
#include "table/sort.h"
#include "text/tree.h"

namespace quorvel {
namespace {

// The output order of the fields of a record with `n` fields.
void column_order(const TableRewrite& rewrite, std::size_t n, std::vector<std::uint64_t>& order) {
    // The list is taken whatever `n` is, so it may name columns that the record lacks; the caller
    // must check each index.
    if (const auto* columns = std::get_if<RewriteColumns>(&rewrite)) {
        order = columns->columns;
        return;
    }
    const auto& move = std::get<RewriteMove>(rewrite);
    order.resize(n);
    std::iota(order.begin(), order.end(), std::uint64_t{0});
    // With 3 fields, from 0 and to 2 give the order 2, 1, 0. A record too short for either column
    // keeps its own order.
    if (move.from < n && move.to < n) std::swap(order[move.from], order[move.to]);
}

}  // namespace

namespace rewrite_rows {

// `expr` must not be null when `rewrite` is a computed column, as it is dereferenced there.
// `rewrite` must not be a TableSort: column_order would take it for a move, and std::get would
// throw.
std::expected<RewriteDone, RewriteFailure> rewrite_in_order(const PieceTree& tree, const Dialect& dialect,
                                                            const TableRewrite& rewrite, const ExprNode* expr,
                                                            const ByteWriter& out, const CancelFlag& cancel,
                                                            const ProgressPair* progress, std::uint64_t window) {
    const Encoding& enc = tree.encoding();
    const std::uint64_t len = tree.len();
    const std::uint64_t start = std::min(std::max(dialect.start, enc.content_start), len);
    const auto* add = std::get_if<RewriteAddColumn>(&rewrite);

    RecordWriter writer(tree, out);
    std::vector<FieldSpan> none;
    // A record with an empty window makes copy stream the prefix from the tree. When `start` is 0
    // there is nothing to copy and both calls succeed without writing.
    if (!writer.copy(WalkRecord{0, 0, none}, 0, start) || !writer.flush()) {
        if (writer.write_error)
            return std::unexpected(RewriteFailure{RewriteFailureKind::WriteFailed, writer.write_error->message, writer.write_error});
        return std::unexpected(read_failure());
    }

    std::uint64_t records = 0;
    RowsStop stop;
    WalkOutcome outcome;
    if (add) {
        DerivedRows rows(tree, dialect, add->name, add->header_row, *expr, writer);
        outcome = for_each_record(tree, dialect, start, len, cancel, progress, rows, window);
        records = rows.records;
        stop = rows.stop;
    } else {
        const std::string delim = delimiter_bytes(enc, dialect.delim);
        std::vector<std::uint64_t> order;
        const auto column_rows = [&](const WalkRecord& r) {
            if (r.too_many_fields) {
                stop.too_many_fields = true;
                return false;
            }
            // A blank record gets no delimiters, only its own line break below.
            if (!blank(r)) {
                column_order(rewrite, r.fields.size(), order);
                for (std::size_t k = 0; k < order.size(); ++k) {
                    if (k > 0) writer.bytes(delim);
                    const std::uint64_t c = order[k];
                    // The delimiter is already out, so a missing column becomes an empty field:
                    // columns 0 and 5 of the record a,b give "a,".
                    if (c < r.fields.size() && !writer.copy(r, r.fields[c].start, r.fields[c].end)) return false;
                }
            }
            if (!writer.copy(r, text_end(r), r.next)) return false;
            ++records;
            // Must follow the line break: end_record marks everything in the buffer as belonging
            // to whole records.
            return writer.end_record();
        };
        outcome = for_each_record(tree, dialect, start, len, cancel, progress, column_rows, window);
    }
    // The last batch is usually below the size at which end_record sends it, so it goes out here.
    // After a stop, the pending bytes are first cut back to the last whole record.
    if (outcome == WalkOutcome::Done && !writer.read_failed) writer.flush();
    else writer.flush_whole_records();

    // Tested even after a finished walk, since the flush just above can fail too. The specific
    // reasons come before the outcome, which does not carry them.
    if (writer.write_error)
        return std::unexpected(RewriteFailure{RewriteFailureKind::WriteFailed, writer.write_error->message, writer.write_error});
    if (stop.cell_too_long)
        return std::unexpected(RewriteFailure{RewriteFailureKind::CellTooLong, std::string(kCellTooLongForExpression), {}});
    if (stop.too_many_fields)
        return std::unexpected(RewriteFailure{RewriteFailureKind::TooManyFields, std::string(kTooManyFieldsForRewrite), {}});
    if (outcome == WalkOutcome::Cancelled) return std::unexpected(RewriteFailure{RewriteFailureKind::Cancelled, {}, {}});
    if (outcome != WalkOutcome::Done || writer.read_failed) return std::unexpected(read_failure());
    return RewriteDone{records, len, writer.output_bytes};
}

}  // namespace rewrite_rows

std::expected<RewriteDone, RewriteFailure> rewrite_table(const PieceTree& tree, const Dialect& dialect,
                                                         const TableRewrite& rewrite, const ByteWriter& out,
                                                         const CancelFlag& cancel, const ProgressPair* progress,
                                                         std::uint64_t window, std::size_t threads) {
    // Has to leave before rewrite_in_order, which cannot take a sort.
    if (const auto* sort = std::get_if<TableSort>(&rewrite))
        return sort_table(tree, dialect, *sort, out, cancel, progress, SortTuning{}, window);
    ExprPtr expr;
    if (const auto* add = std::get_if<RewriteAddColumn>(&rewrite)) {
        // Compiled before any output, so a bad expression fails with nothing written.
        auto compiled = compile_expr(add->expr, add->column_names);
        if (!compiled) return std::unexpected(RewriteFailure{RewriteFailureKind::Expression, compiled.error(), {}});
        expr = std::move(*compiled);
    }
    const auto* add = std::get_if<RewriteAddColumn>(&rewrite);
    const std::size_t cores = threads > 0 ? threads : rewrite_rows::derive_threads();
    // Only the table's own span counts, not the whole text: a span equal to one window is still
    // rewritten in order, one byte more allows stretches.
    const auto [start, end] = walk_range(tree, dialect, 0, tree.len());
    // UTF-16 tables are rewritten in order: a cut must fall on a code unit.
    if (add && cores > 1 && !tree.encoding().utf16() && window > 0 && end - start > window)
        return rewrite_rows::derive_in_stretches(tree, dialect, *add, *expr, out, cancel, progress, window, cores);
    // `expr` is null here for a move or a choice of columns.
    return rewrite_rows::rewrite_in_order(tree, dialect, rewrite, expr.get(), out, cancel, progress, window);
}

}  // namespace quorvel

