// The record rewriting that the table rewrites share: an output that gathers many records into
// one write and keeps, after a failure, exactly the records before it; and the records of a
// computed column, each record's text with the delimiter and the value appended. The walk in order
// (rewrites.cpp) and the rewrite in stretches on several threads (derived_stretches.cpp) run the
// same per-record code, so both give the same bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table/expressions.h"
#include "table/fields.h"
#include "table/rewrites.h"
#include "table/walk.h"
#include "text/tree.h"
#include "utf8.h"

namespace quorvel::rewrite_rows {

// Gathers the output of many records and sends it on in large writes; ranges of the document
// that lie outside the walk's window (long records) are streamed from the tree instead. After a
// failure the output holds exactly the records before the failing one, as if every record had
// been written on its own the moment it was complete.
class RecordWriter {
public:
    RecordWriter(const PieceTree& tree, const ByteWriter& out) : tree_(tree), out_(out) {}

    void bytes(std::string_view b) { buffer_ += b; }
    // The pending output, for callers that append to it in place.
    std::string& buffer() { return buffer_; }

    // Copies document bytes [a, b).
    bool copy(const WalkRecord& r, std::uint64_t a, std::uint64_t b) {
        if (b <= a) return true;
        if (a >= r.window_start && b <= r.window_start + r.window.size()) {
            buffer_.append(r.window.substr(a - r.window_start, b - a));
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

    // The current record is whole: its bytes go out even when a later record fails.
    bool end_record() {
        committed_ = buffer_.size();
        return buffer_.size() < kBatchBytes || flush();
    }

    bool flush() {
        committed_ = 0;
        if (buffer_.empty()) return true;
        if (auto status = out_(buffer_); !status) {
            write_error = status.error();
            return false;
        }
        output_bytes += buffer_.size();
        buffer_.clear();
        return true;
    }

    // After a failure: writes the whole records still pending and drops the failed one's bytes.
    void flush_whole_records() {
        buffer_.resize(std::min(buffer_.size(), committed_));
        if (!write_error) flush();
    }

    // Bytes of output so far, sent or pending.
    std::uint64_t position() const { return output_bytes + buffer_.size(); }

    std::uint64_t output_bytes = 0;
    bool read_failed = false;
    std::optional<IoError> write_error;

private:
    static constexpr std::size_t kBatchBytes = 1 << 20;
    const PieceTree& tree_;
    const ByteWriter& out_;
    std::string buffer_;
    std::size_t committed_ = 0;  // bytes of buffer_ that belong to whole records
};

inline std::uint64_t text_end(const WalkRecord& r) { return r.fields.back().end; }
inline bool blank(const WalkRecord& r) { return r.fields.size() == 1 && text_end(r) <= r.start; }

inline std::string delimiter_bytes(const Encoding& enc, std::uint8_t delim) {
    std::string text;
    utf8::append(text, delim);
    return enc.encode(text);
}

// Why a walk over the records stopped before its end, besides the writer's own failures.
struct RowsStop {
    bool cell_too_long = false;
    bool too_many_fields = false;
};

// The records with the computed column appended: each record's text as it is, the delimiter and
// the value (the column's name for the header record), then the record's own line break.
class DerivedRows {
public:
    DerivedRows(const PieceTree& tree, const Dialect& dialect, std::string_view name, bool header_row,
                const ExprNode& expr, RecordWriter& writer)
        : tree_(tree),
          dialect_(dialect),
          name_(name),
          header_pending_(header_row),
          delim_(delimiter_bytes(tree.encoding(), dialect.delim)),
          utf8_(tree.encoding().kind == EncodingKind::Utf8),
          evaluator_(expr),
          writer_(writer) {
        texts_.resize(evaluator_.columns().size());
        readers_.reserve(texts_.size());
        for (std::size_t k = 0; k < texts_.size(); ++k) readers_.emplace_back(tree, dialect);
    }

    bool operator()(const WalkRecord& r) {
        if (r.too_many_fields) {
            stop.too_many_fields = true;
            return false;
        }
        // The walk's final record, which has no line break (the window is lent only with one).
        if (r.window.empty()) open_record = OpenRecord{r.start, writer_.position()};
        if (!writer_.copy(r, r.start, text_end(r))) return false;
        if (!blank(r)) {
            std::string_view value = name_;
            if (header_pending_) {
                header_at = r.start;
            } else {
                const auto computed = compute(r);
                if (!computed) return false;
                value = *computed;
            }
            header_pending_ = false;
            writer_.bytes(delim_);
            if (utf8_) append_quoted_field(writer_.buffer(), value, dialect_);
            else writer_.bytes(tree_.encoding().encode(quote_field(value, dialect_)));
        }
        if (!writer_.copy(r, text_end(r), r.next)) return false;
        ++records;
        return writer_.end_record();
    }

    // Where a record without a line break started, in the document and in the output.
    struct OpenRecord {
        std::uint64_t start = 0;
        std::uint64_t output = 0;
    };

    std::uint64_t records = 0;
    RowsStop stop;
    std::optional<std::uint64_t> header_at;  // the record that received the column's name
    std::optional<OpenRecord> open_record;

private:
    // The expression's value for the record; none when a cell could not be read or is too long.
    std::optional<std::string_view> compute(const WalkRecord& r) {
        const std::vector<std::size_t>& columns = evaluator_.columns();
        if (in_window(r)) {
            // The record lies in the walk's window, and no cell passes the cap: the cells the
            // expression names are read from the window, most of them without a copy.
            CellReads reads;
            for (std::size_t k = 0; k < columns.size(); ++k) {
                texts_[k] = columns[k] < r.fields.size()
                                ? readers_[k].text(r.fields, columns[k], r.window, r.window_start, reads)
                                : std::string_view();
            }
            return evaluator_.eval(texts_);
        }
        // Every cell is read from the tree, so that a failed read or a cell past the cap anywhere
        // in the record stops the rewrite.
        CellReads reads;
        auto fields = collect_field_texts(tree_, dialect_, r.fields, reads);
        if (!fields) {
            writer_.read_failed = true;
            return std::nullopt;
        }
        if (reads.capped > 0) {
            stop.cell_too_long = true;
            return std::nullopt;
        }
        slow_fields_ = std::move(*fields);
        for (std::size_t k = 0; k < columns.size(); ++k)
            texts_[k] = columns[k] < slow_fields_.size() ? std::string_view(slow_fields_[columns[k]]) : std::string_view();
        return evaluator_.eval(texts_);
    }

    static bool in_window(const WalkRecord& r) {
        if (r.window.empty() || r.start < r.window_start || text_end(r) > r.window_start + r.window.size()) return false;
        for (const FieldSpan& f : r.fields) {
            if (f.end - f.start > kCellReadCap) return false;
        }
        return true;
    }

    const PieceTree& tree_;
    Dialect dialect_;
    std::string_view name_;
    bool header_pending_;
    std::string delim_;
    bool utf8_;
    ExprEvaluator evaluator_;
    RecordWriter& writer_;
    std::vector<CellReader> readers_;
    std::vector<std::string_view> texts_;
    std::vector<std::string> slow_fields_;
};

inline RewriteFailure read_failure() {
    return RewriteFailure{RewriteFailureKind::ReadFailed, std::string(kCouldNotReadDocument), {}};
}

// The rewrite record after record on the caller's thread: a column move or choice, or a computed
// column (`expr`, compiled from the rewrite's own expression).
std::expected<RewriteDone, RewriteFailure> rewrite_in_order(const PieceTree& tree, const Dialect& dialect,
                                                            const TableRewrite& rewrite, const ExprNode* expr,
                                                            const ByteWriter& out, const CancelFlag& cancel,
                                                            const ProgressPair* progress, std::uint64_t window);

// The threads a computed column uses when the caller names none: the cores, at most 8 (the
// output's single writer and the memory bandwidth bound the rest).
std::size_t derive_threads();

// A computed column on `threads` threads (see derived_stretches.cpp); a table of one-byte units
// that is longer than one window.
std::expected<RewriteDone, RewriteFailure> derive_in_stretches(const PieceTree& tree, const Dialect& dialect,
                                                               const RewriteAddColumn& add, const ExprNode& expr,
                                                               const ByteWriter& out, const CancelFlag& cancel,
                                                               const ProgressPair* progress, std::uint64_t window,
                                                               std::size_t threads);

}  // namespace quorvel::rewrite_rows
