#include "table/rewrites.h"

#include <algorithm>
#include <numeric>

#include "table/expressions.h"
#include "table/fields.h"
#include "table/sort.h"
#include "text/tree.h"
#include "utf8.h"

namespace quorvel {
namespace {

// Collects a record's output bytes and sends them on in one write; ranges of the document that
// lie outside the walk's window (long records) are streamed from the tree instead.
class RecordWriter {
public:
    RecordWriter(const PieceTree& tree, const ByteWriter& out) : tree_(tree), out_(out) {}

    void bytes(std::string_view b) { buffer_ += b; }

    // Copies document bytes [a, b).
    bool copy(const WalkRecord& r, std::uint64_t a, std::uint64_t b) {
        if (b <= a) return true;
        if (a >= r.window_start && b <= r.window_start + r.window.size()) {
            buffer_ += r.window.substr(a - r.window_start, b - a);
            return true;
        }
        if (!flush()) return false;
        const auto written = tree_.write_range(a, b, [&](std::string_view chunk) -> IoStatus {
            auto status = out_(chunk);
            if (!status) write_error = status.error();
            return status;
        });
        if (!written) {
            if (!write_error) read_failed = true;
            return false;
        }
        output_bytes += b - a;
        return true;
    }

    bool flush() {
        if (buffer_.empty()) return true;
        if (auto status = out_(buffer_); !status) {
            write_error = status.error();
            return false;
        }
        output_bytes += buffer_.size();
        buffer_.clear();
        return true;
    }

    std::uint64_t output_bytes = 0;
    bool read_failed = false;
    std::optional<IoError> write_error;

private:
    const PieceTree& tree_;
    const ByteWriter& out_;
    std::string buffer_;
};

std::uint64_t text_end(const WalkRecord& r) { return r.fields.back().end; }
bool blank(const WalkRecord& r) { return r.fields.size() == 1 && text_end(r) <= r.start; }

std::string delimiter_bytes(const Encoding& enc, std::uint8_t delim) {
    std::string text;
    utf8::append(text, delim);
    return enc.encode(text);
}

// The output order of the fields of a record with `n` fields.
void column_order(const TableRewrite& rewrite, std::size_t n, std::vector<std::uint64_t>& order) {
    if (const auto* columns = std::get_if<RewriteColumns>(&rewrite)) {
        order = columns->columns;
        return;
    }
    const auto& move = std::get<RewriteMove>(rewrite);
    order.resize(n);
    std::iota(order.begin(), order.end(), std::uint64_t{0});
    if (move.from < n && move.to < n) std::swap(order[move.from], order[move.to]);
}

}  // namespace

std::expected<RewriteDone, RewriteFailure> rewrite_table(const PieceTree& tree, const Dialect& dialect,
                                                         const TableRewrite& rewrite, const ByteWriter& out,
                                                         const CancelFlag& cancel, const ProgressPair* progress,
                                                         std::uint64_t window) {
    if (const auto* sort = std::get_if<TableSort>(&rewrite))
        return sort_table(tree, dialect, *sort, out, cancel, progress, SortTuning{}, window);
    const Encoding& enc = tree.encoding();
    const std::uint64_t len = tree.len();
    const std::uint64_t start = std::min(std::max(dialect.start, enc.content_start), len);
    const auto read_failure = [] {
        return std::unexpected(RewriteFailure{RewriteFailureKind::ReadFailed, std::string(kCouldNotReadDocument), {}});
    };

    ExprPtr expr;
    if (const auto* add = std::get_if<RewriteAddColumn>(&rewrite)) {
        auto compiled = compile_expr(add->expr, add->column_names);
        if (!compiled) return std::unexpected(RewriteFailure{RewriteFailureKind::Expression, compiled.error(), {}});
        expr = std::move(*compiled);
    }

    RecordWriter writer(tree, out);
    std::vector<FieldSpan> none;
    if (!writer.copy(WalkRecord{0, 0, none}, 0, start) || !writer.flush()) {
        if (writer.write_error)
            return std::unexpected(RewriteFailure{RewriteFailureKind::WriteFailed, writer.write_error->message, writer.write_error});
        return read_failure();
    }

    const std::string delim = delimiter_bytes(enc, dialect.delim);
    std::uint64_t records = 0;
    bool header_pending = false;
    if (const auto* add = std::get_if<RewriteAddColumn>(&rewrite)) header_pending = add->header_row;
    bool cell_too_long = false;
    bool too_many_fields = false;
    std::vector<std::uint64_t> order;

    const auto column_rows = [&](const WalkRecord& r) {
        if (r.too_many_fields) {
            too_many_fields = true;
            return false;
        }
        if (!blank(r)) {
            column_order(rewrite, r.fields.size(), order);
            for (std::size_t k = 0; k < order.size(); ++k) {
                if (k > 0) writer.bytes(delim);
                const std::uint64_t c = order[k];
                if (c < r.fields.size() && !writer.copy(r, r.fields[c].start, r.fields[c].end)) return false;
            }
        }
        if (!writer.copy(r, text_end(r), r.next) || !writer.flush()) return false;
        ++records;
        return true;
    };

    const auto derived_rows = [&](const WalkRecord& r) {
        if (r.too_many_fields) {
            too_many_fields = true;
            return false;
        }
        if (!writer.copy(r, r.start, text_end(r))) return false;
        if (!blank(r)) {
            std::string value;
            if (header_pending) {
                value = std::get<RewriteAddColumn>(rewrite).name;
            } else {
                CellReads reads;
                const auto fields = collect_field_texts(tree, dialect, r.fields, reads);
                if (!fields) {
                    writer.read_failed = true;
                    return false;
                }
                if (reads.capped > 0) {
                    cell_too_long = true;
                    return false;
                }
                value = eval_column_expr(*expr, *fields);
            }
            header_pending = false;
            writer.bytes(delim);
            writer.bytes(enc.encode(quote_field(value, dialect)));
        }
        if (!writer.copy(r, text_end(r), r.next) || !writer.flush()) return false;
        ++records;
        return true;
    };

    WalkOutcome outcome;
    if (expr) {
        outcome = for_each_record(tree, dialect, start, len, cancel, progress, derived_rows, window);
    } else {
        outcome = for_each_record(tree, dialect, start, len, cancel, progress, column_rows, window);
    }
    if (writer.write_error)
        return std::unexpected(RewriteFailure{RewriteFailureKind::WriteFailed, writer.write_error->message, writer.write_error});
    if (cell_too_long)
        return std::unexpected(RewriteFailure{RewriteFailureKind::CellTooLong, std::string(kCellTooLongForExpression), {}});
    if (too_many_fields)
        return std::unexpected(RewriteFailure{RewriteFailureKind::TooManyFields, std::string(kTooManyFieldsForRewrite), {}});
    if (outcome == WalkOutcome::Cancelled) return std::unexpected(RewriteFailure{RewriteFailureKind::Cancelled, {}, {}});
    if (outcome != WalkOutcome::Done || writer.read_failed) return read_failure();
    return RewriteDone{records, len, writer.output_bytes};
}

}  // namespace quorvel
