/*
 * Streams a filtered copy of a table: the bytes before the content start go out first, then one
 * walk over the records tests the conditions in a callback and copies the matches straight to the
 * writer. The counts are returned once the walk and the final flush have both succeeded; a failure
 * comes back as a kind with its message instead. filter_rows_records forwards to where_rows
 * unchanged.
 */
#include "table/row_filter.h"

#include <algorithm>

#include "table/fields.h"
#include "table/record_copy.h"
#include "table/rewrites.h"
#include "text/tree.h"

namespace quorvel {
namespace {

RowFilterFailure read_failure() {
    return {RowFilterFailureKind::ReadFailed, std::string(kCouldNotReadDocument), std::nullopt};
}

}  // namespace

RowFilterResult where_rows(const PieceTree& tree, const Dialect& dialect, const std::vector<RowCondition>& conditions,
                           bool header, const ByteWriter& out, const CancelFlag& cancel, const ProgressPair* progress,
                           std::uint64_t window) {
    const Encoding& enc = tree.encoding();
    const std::uint64_t len = tree.len();
    const std::string terminator = enc.encode(enc.cr_only ? "\r" : "\n");

    RecordCopier kept_records(tree, out);
    std::vector<FieldSpan> none;
    // Clamping to `len` keeps the range inside a document shorter than its content start. The
    // early flush reports an unwritable output before the walk begins.
    if (!kept_records.copy(WalkRecord{0, 0, none}, 0, std::min<std::uint64_t>(enc.content_start, len)) ||
        !kept_records.flush()) {
        if (kept_records.write_error)
            return std::unexpected(RowFilterFailure{RowFilterFailureKind::WriteFailed, kept_records.write_error->message,
                                                    kept_records.write_error});
        return std::unexpected(read_failure());
    }

    RowFilterDone done;
    bool header_pending = header;
    CellReader cells(tree, dialect);
    CellReads reads;
    const auto keep = [&](const WalkRecord& r) {
        if (!kept_records.copy(r, r.start, r.next)) return false;
        // With `a,b` at the text end, `next` and the last field's end are both 3, so a terminator
        // is added; `a,b\n` has `next` 4 and is copied as it is.
        const bool has_break = r.next > r.fields.back().end;
        return has_break || kept_records.bytes(terminator);
    };
    const WalkOutcome outcome = for_each_record(
        tree, dialect, 0, len, cancel, progress,
        [&](const WalkRecord& r) {
            if (header_pending) {
                header_pending = false;
                return keep(r);
            }
            ++done.rows;
            const bool holds = conditions_hold(conditions, [&](std::uint64_t column) {
                return cells.text(r.fields, column, r.window, r.window_start, reads);
            });
            // Tested before `holds`, because a verdict reached with an unread cell means nothing.
            if (reads.read_failed) return false;
            if (!holds) return true;
            ++done.kept;
            return keep(r);
        },
        window);
    // Tested before the outcome, so that a walk stopped by a failed write is reported with the
    // writer's message and not as a read failure.
    if (kept_records.write_error)
        return std::unexpected(
            RowFilterFailure{RowFilterFailureKind::WriteFailed, kept_records.write_error->message, kept_records.write_error});
    if (outcome == WalkOutcome::Cancelled) return std::unexpected(RowFilterFailure{RowFilterFailureKind::Cancelled, {}, {}});
    if (outcome != WalkOutcome::Done) return std::unexpected(read_failure());
    if (!kept_records.flush())
        return std::unexpected(
            RowFilterFailure{RowFilterFailureKind::WriteFailed, kept_records.write_error->message, kept_records.write_error});
    return done;
}

RowFilterResult filter_rows_records(const PieceTree& tree, const Dialect& dialect,
                                    const std::vector<RowCondition>& conditions, bool header, const ByteWriter& out,
                                    const CancelFlag& cancel, const ProgressPair* progress, std::uint64_t window) {
    return where_rows(tree, dialect, conditions, header, out, cancel, progress, window);
}

}  // namespace quorvel
