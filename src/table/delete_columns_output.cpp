/*
 * Streams a document to a byte writer with chosen columns left out. One walk over the table
 * reports the cuts in ascending order, and the bytes kept between two cuts are copied as soon as
 * the second is known, so the result is not built up in memory. The end of the last cut is carried
 * from one sink call to the next, and the stretch after it is copied once the walk has succeeded.
 * The command-line entry tidies its column list first; the file entry runs the same rewrite inside
 * the save routine.
 */
#include "table/delete_columns_output.h"

#include <algorithm>

#include "file/save.h"
#include "table/delete_columns.h"
#include "text/tree.h"

namespace quorvel {
namespace {

// The most that a single read puts into the scratch buffer.
constexpr std::uint64_t kStep = 4'194'304;

RewriteFailure read_failure() { return {RewriteFailureKind::ReadFailed, std::string(kCouldNotReadDocument), {}}; }

}  // namespace

IoResult<std::uint64_t> copy_document_range(const PieceTree& tree, std::uint64_t from, std::uint64_t to,
                                            std::string_view window, std::uint64_t window_start, const ByteWriter& out,
                                            std::string& scratch, bool* read_failed) {
    if (from >= to) return 0;
    const std::uint64_t window_end = window_start + window.size();
    std::uint64_t pos = from;
    while (pos < to) {
        // Bytes already in the window are passed on without another read. Both bounds are tested
        // first, so the unsigned subtraction below cannot wrap.
        if (!window.empty() && window_start <= pos && pos < window_end) {
            const std::uint64_t next = std::min(to, window_end);
            if (auto s = out(window.substr(pos - window_start, next - pos)); !s) return io_fail(s.error());
            pos = next;
            continue;
        }
        std::uint64_t next = std::min(pos + kStep, to);
        // Stopping at the window's start lets the next turn use the window. Copying [0, 10000000)
        // with a window over [6000000, 9000000) reads up to 4194304, then up to 6000000, takes the
        // window's part, and reads the last 1000000 bytes.
        if (!window.empty() && pos < window_start) next = std::min(next, window_start);
        const auto [ok, n] = tree.read_into(pos, next, scratch);
        // A short read counts as a failure too, or bytes would silently go missing from the
        // output.
        if (!ok || n != next - pos) {
            if (read_failed) *read_failed = true;
            return io_fail(IoError::other(std::string(kCouldNotReadDocument)));
        }
        if (auto s = out(std::string_view(scratch.data(), n)); !s) return io_fail(s.error());
        pos = next;
    }
    return to - from;
}

std::expected<RewriteDone, RewriteFailure> csv_rewrite(const PieceTree& tree, const Dialect& dialect,
                                                       const std::vector<std::uint64_t>& columns, const ByteWriter& out,
                                                       const CancelFlag& cancel, const ProgressPair* progress,
                                                       std::uint64_t window) {
    std::uint64_t pending = 0;
    RewriteDone done;
    std::string scratch;
    std::optional<IoError> error;
    bool read_failed = false;
    const CsvRowsResult walked = for_each_csv_row(
        tree, dialect, columns, cancel, progress,
        [&](std::uint64_t start, std::uint64_t end, std::string_view bytes, std::uint64_t bytes_start) {
            // Cuts [1, 3) and [7, 9) in 12 bytes copy [0, 1) and [3, 7) here and leave [9, 12) for
            // the tail: 8 bytes out.
            auto copied = copy_document_range(tree, pending, start, bytes, bytes_start, out, scratch, &read_failed);
            if (!copied) {
                if (!read_failed) error = copied.error();
                return false;
            }
            done.output_bytes += *copied;
            pending = end;
            return true;
        },
        window);
    // A failed copy also ends the walk early, so the copy's own errors are looked at before the
    // walk's outcome; otherwise a write error would be reported as a read failure.
    if (error) return std::unexpected(RewriteFailure{RewriteFailureKind::WriteFailed, error->message, error});
    if (read_failed) return std::unexpected(read_failure());
    if (walked.outcome == WalkOutcome::Cancelled) return std::unexpected(RewriteFailure{RewriteFailureKind::Cancelled, {}, {}});
    if (walked.outcome != WalkOutcome::Done) return std::unexpected(read_failure());
    const std::uint64_t len = tree.len();
    // With no cuts pending is still 0, and this copies the whole document.
    auto tail = copy_document_range(tree, pending, len, {}, 0, out, scratch, &read_failed);
    if (!tail) {
        if (read_failed) return std::unexpected(read_failure());
        return std::unexpected(RewriteFailure{RewriteFailureKind::WriteFailed, tail.error().message, tail.error()});
    }
    done.output_bytes += *tail;
    done.records = walked.records;
    done.input_bytes = len;
    return done;
}

std::expected<RewriteDone, RewriteFailure> drop_columns(const PieceTree& tree, const Dialect& dialect,
                                                        std::vector<std::uint64_t> columns, const ByteWriter& out) {
    // unique drops only neighbouring repeats, so the sort must come first: 3, 1, 3 becomes 1, 3,
    // the ascending form the walk requires.
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    return csv_rewrite(tree, dialect, columns, out, CancelFlag());
}

std::expected<RewriteDone, RewriteFailure> csv_rewrite_file(const PieceTree& tree, const Dialect& dialect,
                                                            const std::vector<std::uint64_t>& columns,
                                                            const std::filesystem::path& target, bool keep_backup,
                                                            const CancelFlag& cancel, const ProgressPair* progress) {
    return rewrite_file_through_save(
        tree, target, keep_backup, EngineSaveKind::CsvRewrite,
        [&](const PieceTree& doc, const ByteWriter& out, const CancelFlag& c, const ProgressPair* p) {
            // Uses the document, flag and progress handed in by the save routine, not the outer
            // ones. The columns are passed on as they are, so the caller must have them ascending
            // and without repeats.
            return csv_rewrite(doc, dialect, columns, out, c, p);
        },
        cancel, progress);
}

}  // namespace quorvel
