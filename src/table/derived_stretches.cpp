// A computed column on several threads. The table is cut into stretches of about one window,
// each just after a line-break byte, and the stretches are rewritten on worker threads while the
// caller's thread writes their outputs in order. A cut can lie inside a quoted field; nothing
// near it tells, so every stretch is walked as if its cut were a record start and the guess is
// checked when the stretch before it is written: that stretch's walk (itself started right) ends
// exactly at the cut, or its last record runs on past it. Then the cut was no record start, that
// record is left out and the next stretch is walked again from the record's start. So the output
// is the one walk's output for any table. A stretch that fails in any way (a cell too long, a
// failed read, a record of too many fields) hands the whole rewrite back to the walk in order,
// which skips what was already written and so ends with the same output and the same failure as
// it would have alone.
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "table/rewrite_rows.h"

namespace quorvel::rewrite_rows {
namespace {

// The longest stretch rewritten apart, in walk windows.
constexpr std::uint64_t kStretchLimitWindows = 8;

// The rewrite of one stretch [begin, end).
struct DerivedStretch {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool header_row = false;  // the walk gave the first non-blank record the column's name
    std::string output;
    std::uint64_t records = 0;
    std::optional<std::uint64_t> header_at;
    std::optional<DerivedRows::OpenRecord> open_record;
    WalkOutcome outcome = WalkOutcome::Done;
    bool failed = false;  // any failure; `outcome` tells a cancel
};

DerivedStretch derive_stretch(const PieceTree& tree, const Dialect& dialect, const RewriteAddColumn& add,
                              const ExprNode& expr, std::uint64_t begin, std::uint64_t end, bool header_row,
                              const CancelFlag& cancel, std::uint64_t window) {
    DerivedStretch s;
    s.begin = begin;
    s.end = end;
    s.header_row = header_row;
    // A stretch's output is held until it is written; records of many megabytes (a long line,
    // line breaks in quotes) are left to the walk in order, which streams them.
    if (end - begin > kStretchLimitWindows * window) {
        s.failed = true;
        s.outcome = WalkOutcome::Stopped;
        return s;
    }
    // The record texts and half as much again for the computed cells: room enough for most
    // tables, so the buffer does not double.
    s.output.reserve(static_cast<std::size_t>((end - begin) + (end - begin) / 2 + 4096));
    const ByteWriter into = [&s](std::string_view bytes) -> IoStatus {
        s.output.append(bytes);
        return {};
    };
    RecordWriter writer(tree, into);
    DerivedRows rows(tree, dialect, add.name, header_row, expr, writer);
    s.outcome = for_each_record(tree, dialect, begin, end, cancel, nullptr, rows, window);
    s.failed = s.outcome != WalkOutcome::Done || writer.read_failed;
    if (!s.failed) writer.flush();
    s.records = rows.records;
    s.header_at = rows.header_at;
    s.open_record = rows.open_record;
    return s;
}

// The first offset after a line-break byte at or after `from`, or `end` when there is none.
std::optional<std::uint64_t> after_break_byte(const PieceTree& tree, std::uint64_t from, std::uint64_t end,
                                              unsigned char terminator) {
    constexpr std::uint64_t kStep = 65'536;
    for (std::uint64_t pos = from; pos < end;) {
        const std::uint64_t stop = std::min(end, pos + kStep);
        const MaybeView view = tree.read_range(pos, stop);
        if (!view || view->size() != stop - pos) return std::nullopt;
        const std::string_view bytes = view->as_chars();
        if (const std::size_t at = bytes.find(static_cast<char>(terminator)); at != std::string_view::npos)
            return pos + at + 1;
        pos = stop;
    }
    return end;
}

class DerivedInParts {
public:
    DerivedInParts(const PieceTree& tree, const Dialect& dialect, const RewriteAddColumn& add, const ExprNode& expr,
                   const ByteWriter& out, const CancelFlag& cancel, const ProgressPair* progress,
                   std::uint64_t window, std::size_t threads)
        : tree_(tree),
          dialect_(dialect),
          add_(add),
          expr_(expr),
          out_(out),
          cancel_(cancel),
          progress_(progress),
          window_(window),
          start_(walk_range(tree, dialect, 0, tree.len()).first),
          end_(tree.len()),
          count_(static_cast<std::size_t>((end_ - start_ + window - 1) / window)),
          ahead_(threads + 2),
          slots_(count_) {
        for (std::size_t t = 0; t + 1 < threads; ++t) {
            auto worker = try_spawn_scoped_worker("derive", [this] { work(); });
            if (!worker) break;
            workers_.push_back(std::move(*worker));
        }
    }

    ~DerivedInParts() { stop_workers(); }

    std::expected<RewriteDone, RewriteFailure> run() {
        if (progress_) progress_->total.store(end_);
        if (!write_prefix()) return write_error_ ? write_failure() : in_order_after_failure();
        std::uint64_t expected = start_;  // the next record start to write
        bool header_done = !add_.header_row;
        std::uint64_t records = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            if (cancel_.is_set()) return std::unexpected(RewriteFailure{RewriteFailureKind::Cancelled, {}, {}});
            DerivedStretch s = take(i);
            if (s.begin != expected || s.header_row != !header_done) {
                // The cut before this stretch was no record start, or the stretch wrongly took
                // or skipped the header: walk it again from where the output stands.
                const auto end = cut(i + 1);
                if (!end) return in_order_after_failure();
                s = derive_stretch(tree_, dialect_, add_, expr_, expected, *end, !header_done, cancel_, walk_window());
            }
            if (s.failed) {
                if (s.outcome == WalkOutcome::Cancelled)
                    return std::unexpected(RewriteFailure{RewriteFailureKind::Cancelled, {}, {}});
                return in_order_after_failure();
            }
            std::size_t keep = s.output.size();
            std::uint64_t kept_records = s.records;
            expected = s.end;
            bool header_taken = s.header_at.has_value();
            if (s.open_record && s.end < end_) {
                keep = static_cast<std::size_t>(s.open_record->output);
                --kept_records;
                expected = s.open_record->start;
                header_taken = s.header_at && *s.header_at < s.open_record->start;
            }
            header_done = header_done || header_taken;
            if (keep > 0) {
                if (auto status = out_(std::string_view(s.output).substr(0, keep)); !status) {
                    write_error_ = status.error();
                    return write_failure();
                }
                written_ += keep;
            }
            records += kept_records;
            if (progress_) progress_->done.store(s.end);
            release(i);
        }
        return RewriteDone{records, end_, written_};
    }

private:
    // A stretch and the start of the record its line runs on in fit one window of the walk.
    std::uint64_t walk_window() const { return 2 * window_; }

    // The nominal start of stretch i moved just past the next line-break byte (the table start
    // for the first, the table end after the last).
    std::optional<std::uint64_t> cut(std::size_t i) const {
        if (i == 0) return start_;
        if (i >= count_) return end_;
        return after_break_byte(tree_, start_ + i * window_, end_, tree_.encoding().break_byte());
    }

    DerivedStretch stretch(std::size_t i, const ExprNode& expr) const {
        const auto begin = cut(i);
        const auto end = cut(i + 1);
        if (!begin || !end) {
            DerivedStretch failed;
            failed.failed = true;
            failed.outcome = WalkOutcome::ReadFailed;
            return failed;
        }
        return derive_stretch(tree_, dialect_, add_, expr, *begin, std::max(*begin, *end),
                              i == 0 && add_.header_row, cancel_, walk_window());
    }

    DerivedStretch guarded_stretch(std::size_t i, const ExprNode& expr) const {
        try {
            return stretch(i, expr);
        } catch (...) {
            // The walk in order meets the same fault on the caller's thread.
            DerivedStretch failed;
            failed.failed = true;
            failed.outcome = WalkOutcome::ReadFailed;
            return failed;
        }
    }

    // A worker: takes the next stretch not yet taken, at most `ahead_` past the last one written,
    // which bounds the outputs held.
    void work() {
        // Each thread evaluates with an expression of its own: a compiled pattern is not shared.
        auto own = compile_expr(add_.expr, add_.column_names);
        if (!own) return;
        while (true) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || next_ >= count_ || next_ < released_ + ahead_; });
                if (stopping_ || next_ >= count_) return;
                i = next_++;
            }
            DerivedStretch s = guarded_stretch(i, **own);
            {
                std::lock_guard lock(mutex_);
                slots_[i] = std::make_unique<DerivedStretch>(std::move(s));
            }
            changed_.notify_all();
        }
    }

    // Stretch i, rewritten by a worker or, when no worker has taken it yet, here.
    DerivedStretch take(std::size_t i) {
        std::unique_lock lock(mutex_);
        while (!slots_[i]) {
            if (next_ == i) {
                ++next_;
                lock.unlock();
                DerivedStretch s = guarded_stretch(i, expr_);
                lock.lock();
                slots_[i] = std::make_unique<DerivedStretch>(std::move(s));
                break;
            }
            changed_.wait(lock);
        }
        DerivedStretch s = std::move(*slots_[i]);
        slots_[i].reset();
        return s;
    }

    void release(std::size_t i) {
        {
            std::lock_guard lock(mutex_);
            released_ = i + 1;
        }
        changed_.notify_all();
    }

    bool write_prefix() {
        if (start_ == 0) return true;
        const auto copied = tree_.write_range(0, start_, [&](std::string_view chunk) -> IoStatus {
            auto status = out_(chunk);
            if (!status) write_error_ = status.error();
            else written_ += chunk.size();
            return status;
        });
        return copied.has_value() || !write_error_;
    }

    std::unexpected<RewriteFailure> write_failure() const {
        return std::unexpected(RewriteFailure{RewriteFailureKind::WriteFailed, write_error_->message, write_error_});
    }

    void stop_workers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (ScopedWorker& w : workers_) {
            if (w.joinable()) w.join();
        }
    }

    // The walk in order from the top, its first `written_` bytes already out.
    std::expected<RewriteDone, RewriteFailure> in_order_after_failure() {
        stop_workers();
        std::uint64_t skip = written_;
        const ByteWriter rest = [&](std::string_view bytes) -> IoStatus {
            const std::size_t drop = static_cast<std::size_t>(std::min<std::uint64_t>(skip, bytes.size()));
            skip -= drop;
            if (drop == bytes.size()) return {};
            return out_(bytes.substr(drop));
        };
        return rewrite_in_order(tree_, dialect_, TableRewrite(add_), &expr_, rest, cancel_, progress_, window_);
    }

    const PieceTree& tree_;
    const Dialect& dialect_;
    const RewriteAddColumn& add_;
    const ExprNode& expr_;
    const ByteWriter& out_;
    const CancelFlag& cancel_;
    const ProgressPair* progress_;
    const std::uint64_t window_;
    const std::uint64_t start_;
    const std::uint64_t end_;
    const std::size_t count_;
    const std::size_t ahead_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<DerivedStretch>> slots_;
    std::size_t next_ = 0;      // the next stretch nobody has taken
    std::size_t released_ = 0;  // stretches written
    bool stopping_ = false;
    std::vector<ScopedWorker> workers_;

    std::uint64_t written_ = 0;
    std::optional<IoError> write_error_;
};

}  // namespace

std::size_t derive_threads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8); }

std::expected<RewriteDone, RewriteFailure> derive_in_stretches(const PieceTree& tree, const Dialect& dialect,
                                                               const RewriteAddColumn& add, const ExprNode& expr,
                                                               const ByteWriter& out, const CancelFlag& cancel,
                                                               const ProgressPair* progress, std::uint64_t window,
                                                               std::size_t threads) {
    return DerivedInParts(tree, dialect, add, expr, out, cancel, progress, window, threads).run();
}

}  // namespace quorvel::rewrite_rows
