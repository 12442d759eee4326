// Feeding a whole dump to the scanner. Lines are found in the text's own read windows, lent
// without copying where the source maps the file, and handed out exactly as the line reader
// hands them out (the CR before a break dropped, lines longer than the piece limit cut the same
// way), so the scan is the one that feeding the line reader's lines gives.
//
// A large dump is also lexed ahead: it is cut into stretches at line starts, and worker threads
// lex each stretch on its own as if it began between two statements, recording what they see.
// The calling thread takes the stretches in order; where its scan really stands between
// statements (in code, delimiter ";") at a stretch's start, the record is replayed, and it is
// the same as scanning the lines; anywhere else (inside a statement, a COPY data block, a
// DELIMITER block) the stretch is scanned again on the calling thread from the true state.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "jobs.h"
#include "sqldump/extract.h"

namespace quorvel {
namespace {

constexpr std::size_t kMaxThreads = 8;
// Events one stretch's record may hold (runs of one table's statements are one event each), so
// that the records waiting to be replayed stay within tens of megabytes.
constexpr std::size_t kMaxEvents = 65'536;
// Bytes looked at when searching for a line start near a stretch border.
constexpr std::uint64_t kBorderRead = 65'536;

enum class Walk { Done, Stopped, ReadFailed };

// Where a line longer than the limit is cut: after `limit` bytes, moved back in UTF-8 so that the
// piece ends before a character start. `unread` holds more than `limit` bytes.
std::size_t cut_point(bool utf8, std::string_view unread, std::size_t limit) {
    if (!utf8) return limit;
    std::size_t p = limit;
    while (p > 0 && (static_cast<unsigned char>(unread[p]) & 0xC0) == 0x80) --p;
    return p == 0 ? limit : p;
}

// Hands the lines of [a, b) to `line(offset, bytes)`, which answers false to stop the walk. `a`
// is a line start, `b` a line start or the text end. Not for UTF-16 texts.
template <class Line>
Walk walk_lines(const PieceTree& text, std::uint64_t a, std::uint64_t b, const LineWalkSizes& sizes, Line&& line) {
    const Encoding& encoding = text.encoding();
    const char brk = static_cast<char>(encoding.break_byte());
    const bool utf8 = encoding.kind == EncodingKind::Utf8;
    const std::size_t limit = static_cast<std::size_t>(std::max<std::uint64_t>(sizes.max_line, 2));
    const std::uint64_t window = std::max<std::uint64_t>(sizes.window, 2);
    std::uint64_t pos = a;
    std::uint64_t span = window;
    while (pos < b) {
        const std::uint64_t end = std::min(b, pos + span);
        const MaybeView view = text.read_range(pos, end);
        if (!view || view->size() != end - pos) return Walk::ReadFailed;
        const std::string_view w = view->as_chars();
        const char* d = w.data();
        const std::size_t n = w.size();
        std::size_t p = 0;
        bool partial = false;
        while (p < n) {
            const void* hit = std::memchr(d + p, brk, n - p);
            const std::size_t e = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - d) : n;
            std::string_view piece;
            std::size_t take = 0;
            if (hit && e - p <= limit) {
                piece = w.substr(p, e - p);
                if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
                take = e - p + 1;
            } else if (n - p > limit) {
                take = cut_point(utf8, w.substr(p), limit);
                piece = w.substr(p, take);
            } else if (end == b) {
                // The last line of the text, without a break.
                piece = w.substr(p);
                take = n - p;
            } else {
                partial = true;
                break;
            }
            if (!line(pos + p, piece)) return Walk::Stopped;
            p += take;
        }
        pos += p;
        // The start of a line that the window cut is read again, with room for as much again:
        // a line longer than the window gets ever larger ones.
        span = partial ? std::max<std::uint64_t>(window, 2 * (n - p)) : window;
    }
    return Walk::Done;
}

// The first line start after the break at or after `at - 1`, looked for before `until`; none
// when no break lies there or a read fails.
std::optional<std::uint64_t> line_start_near(const PieceTree& text, std::uint64_t at, std::uint64_t until) {
    const char brk = static_cast<char>(text.encoding().break_byte());
    for (std::uint64_t pos = at - 1; pos < until;) {
        const std::uint64_t end = std::min(until, pos + kBorderRead);
        const MaybeView view = text.read_range(pos, end);
        if (!view || view->size() != end - pos) return std::nullopt;
        const std::string_view w = view->as_chars();
        if (const void* hit = std::memchr(w.data(), brk, w.size())) {
            return pos + static_cast<std::uint64_t>(static_cast<const char*>(hit) - w.data()) + 1;
        }
        pos = end;
    }
    return std::nullopt;
}

struct Stretch {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// The lexing ahead shared by the workers and the calling thread.
struct Ahead {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<SqlDumpScanner>> records;
    std::vector<bool> done;
    std::size_t next = 1;   // the next stretch to claim
    std::size_t taken = 1;  // stretches the calling thread has taken
    std::size_t in_flight = 1;
    std::atomic<bool> stop{false};
};

class ScanDriver {
public:
    ScanDriver(const PieceTree& text, const CancelFlag& cancel, const ProgressPair* progress,
               const SqlScanOptions& options, SqlDialect dialect)
        : text_(text), cancel_(cancel), progress_(progress), options_(options), dialect_(dialect),
          scanner_(dialect, options.plain_lexer), check_lines_(std::max<std::uint64_t>(options.check_lines, 1)) {}

    JsonResult<SqlDumpScan> run(std::uint64_t start) {
        const std::uint64_t len = text_.len();
        std::size_t threads = options_.threads != 0 ? options_.threads
                                                    : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1,
                                                                              kMaxThreads);
        const std::uint64_t stretch = std::max<std::uint64_t>(options_.stretch, 1);
        if (text_.encoding().utf16()) return by_line_reader(start);
        if (threads < 2 || (len - start) / 2 < stretch) {
            if (!walk(start, len)) return failed_walk();
            return finish();
        }
        std::vector<Stretch> stretches;
        std::uint64_t from = start;
        for (std::uint64_t at = start + stretch; at < len; at += stretch) {
            if (at <= from) continue;
            const auto border = line_start_near(text_, at, std::min(len, at + stretch));
            if (!border || *border <= from || *border >= len) continue;
            stretches.push_back({from, *border});
            from = *border;
        }
        stretches.push_back({from, len});
        return run_ahead(stretches, threads);
    }

private:
    // Feeds [a, b) to the scanner on this thread; false when cancelled or a read failed.
    bool walk(std::uint64_t a, std::uint64_t b) {
        std::uint64_t lines = 0;
        const Walk w = walk_lines(text_, a, b, options_.sizes, [&](std::uint64_t offset, std::string_view bytes) {
            scanner_.feed_line(offset, bytes);
            if (++lines % check_lines_ == 0) {
                if (cancel_.is_set()) return false;
                if (progress_) progress_->done.store(offset);
                if (options_.at_check) options_.at_check(scanner_, offset + bytes.size());
            }
            return true;
        });
        return w == Walk::Done;
    }

    JsonResult<SqlDumpScan> finish() {
        if (progress_) progress_->done.store(text_.len());
        return scanner_.finish(text_.len());
    }

    // A walk that stopped: cancelled, else a failed read.
    JsonResult<SqlDumpScan> failed_walk() {
        if (cancel_.is_set()) return json_fail(JsonError::cancelled());
        return json_fail(JsonError::read_failed());
    }

    // UTF-16 texts: the line reader itself finds their breaks.
    JsonResult<SqlDumpScan> by_line_reader(std::uint64_t start) {
        LineReader reader(text_, start, options_.sizes);
        std::uint64_t lines = 0;
        for (;;) {
            auto line = reader.next_line();
            if (!line) return json_fail(JsonErrorKind::ReadFailed, line.error().message);
            if (!*line) break;
            scanner_.feed_line((*line)->offset, (*line)->bytes);
            if (++lines % check_lines_ == 0) {
                if (cancel_.is_set()) return json_fail(JsonError::cancelled());
                if (progress_) progress_->done.store(reader.consumed());
                if (options_.at_check) options_.at_check(scanner_, reader.consumed());
            }
        }
        return finish();
    }

    void lex_ahead(const std::vector<Stretch>& stretches) {
        for (;;) {
            std::size_t k = 0;
            {
                std::unique_lock lock(ahead_.mutex);
                ahead_.changed.wait(lock, [&] {
                    return ahead_.stop.load() || ahead_.next >= stretches.size() ||
                           ahead_.next < ahead_.taken + ahead_.in_flight;
                });
                if (ahead_.stop.load() || ahead_.next >= stretches.size()) return;
                k = ahead_.next++;
            }
            std::optional<SqlDumpScanner> record;
            try {
                record.emplace(SqlDumpScanner::recorder(dialect_, options_.plain_lexer, looks_like_copy_data(stretches[k])));
                lex_stretch(stretches[k], record);
            } catch (...) {
                // Out of memory, say: the calling thread scans the stretch itself.
                record.reset();
            }
            {
                std::lock_guard lock(ahead_.mutex);
                ahead_.records[k] = std::move(record);
                ahead_.done[k] = true;
            }
            ahead_.changed.notify_all();
        }
    }

    // Whether a stretch seems to begin inside the data lines of a COPY: its first line holds a
    // tab, which the data lines of pg_dump have between columns and its statements never do.
    // Only a guess: a record whose start does not fit is scanned again.
    bool looks_like_copy_data(const Stretch& stretch) const {
        const std::uint64_t end = std::min(stretch.end, stretch.start + kBorderRead);
        const MaybeView view = text_.read_range(stretch.start, end);
        if (!view) return false;
        const std::string_view w = view->as_chars();
        const std::string_view first = w.substr(0, std::min(w.find(static_cast<char>(text_.encoding().break_byte())), w.size()));
        return first == "\\." || first.find('\t') != std::string_view::npos;
    }

    // Lexes one stretch into `record`; leaves it empty when the walk did not finish.
    void lex_stretch(const Stretch& stretch, std::optional<SqlDumpScanner>& record) {
        std::uint64_t lines = 0;
        const Walk w = walk_lines(text_, stretch.start, stretch.end, options_.sizes,
                                  [&](std::uint64_t offset, std::string_view bytes) {
                                      record->feed_line(offset, bytes);
                                      // A record past its bound is dropped: the stretch is
                                      // then scanned again on the calling thread.
                                      if (record->recorded() > kMaxEvents) return false;
                                      return ++lines % check_lines_ != 0 || !(cancel_.is_set() || ahead_.stop.load());
                                  });
        if (w != Walk::Done) record.reset();
    }

    JsonResult<SqlDumpScan> run_ahead(const std::vector<Stretch>& stretches, std::size_t threads) {
        ahead_.records.resize(stretches.size());
        ahead_.done.assign(stretches.size(), false);
        ahead_.in_flight = 2 * threads;
        std::vector<ScopedWorker> workers;
        // Declared after the workers, so that it stops them before they are joined.
        struct Stopper {
            Ahead& ahead;
            ~Stopper() {
                {
                    std::lock_guard lock(ahead.mutex);
                    ahead.stop.store(true);
                }
                ahead.changed.notify_all();
            }
        };
        for (std::size_t t = 0; t < threads; ++t) {
            auto w = try_spawn_scoped_worker("sql-scan", [this, &stretches] { lex_ahead(stretches); });
            if (!w) break;
            workers.push_back(std::move(*w));
        }
        Stopper stopper{ahead_};
        if (!walk(stretches[0].start, stretches[0].end)) return failed_walk();
        if (stretches.size() > 1 && !stretch_check(stretches[0])) return json_fail(JsonError::cancelled());
        for (std::size_t k = 1; k < stretches.size(); ++k) {
            std::optional<SqlDumpScanner> record;
            bool mine = false;
            {
                std::unique_lock lock(ahead_.mutex);
                if (ahead_.next == k) {
                    // No worker has come to it yet: this thread scans it itself.
                    ahead_.next = k + 1;
                    mine = true;
                } else {
                    ahead_.changed.wait(lock, [&] { return bool(ahead_.done[k]); });
                    record = std::move(ahead_.records[k]);
                    ahead_.records[k].reset();
                }
                ahead_.taken = k + 1;
            }
            ahead_.changed.notify_all();
            if (cancel_.is_set()) return json_fail(JsonError::cancelled());
            if (!mine && record && scanner_.fits(*record)) {
                scanner_.replay(std::move(*record));
            } else if (!walk(stretches[k].start, stretches[k].end)) {
                return failed_walk();
            }
            // After the last stretch only the end is left, as after the last line check.
            if (k + 1 < stretches.size() && !stretch_check(stretches[k])) return json_fail(JsonError::cancelled());
        }
        return finish();
    }

    // The check after a stretch, whose lines a replay may have taken over all at once; false when
    // cancelled.
    bool stretch_check(const Stretch& stretch) {
        if (cancel_.is_set()) return false;
        if (progress_) progress_->done.store(stretch.end);
        if (options_.at_check) options_.at_check(scanner_, stretch.end);
        return true;
    }

    const PieceTree& text_;
    const CancelFlag& cancel_;
    const ProgressPair* progress_;
    const SqlScanOptions& options_;
    SqlDialect dialect_;
    SqlDumpScanner scanner_;
    std::uint64_t check_lines_;
    Ahead ahead_;
};

}  // namespace

JsonResult<SqlDumpScan> scan_sql_dump_cli(const PieceTree& text, const CancelFlag& cancel,
                                          const ProgressPair* progress, const SqlScanOptions& options) {
    const std::uint64_t start = std::min(text.encoding().content_start, text.len());
    std::string first;
    if (auto v = text.read_range(start, std::min<std::uint64_t>(text.len(), start + kSqlSniffBytes))) {
        first.assign(v->as_chars());
    }
    const SqlDialect dialect = sniff_sql_dialect(first);
    if (progress) progress->total.store(text.len());
    ScanDriver driver(text, cancel, progress, options, dialect);
    return driver.run(start);
}

}  // namespace quorvel
