#include "filter/parallel_output.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "lines.h"

namespace quorvel {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;
// Lines handled between two looks at the stop flag.
constexpr unsigned kStopEvery = 1'024;

// How the kept lines of a run are written.
struct KeptLineLayout {
    const LiteralFinder* finder = nullptr;
    bool invert = false;
    bool numbers = false;
    std::string_view prefix;
    const Encoding* encoding = nullptr;
    std::uint64_t content_start = 0;
};

std::size_t find_feed(std::string_view bytes, std::size_t from) {
    if (from >= bytes.size()) return kNpos;
    const void* hit = std::memchr(bytes.data() + from, '\n', bytes.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data()) : kNpos;
}

// The end of the line holding `at`: just after its line feed, else the end of the bytes.
std::size_t line_end_after(std::string_view bytes, std::size_t at) {
    const std::size_t d = find_feed(bytes, at);
    return d == kNpos ? bytes.size() : d + 1;
}

// The start of the line holding `at`, which lies in the line starting at `floor` or after it.
std::size_t line_start_from(std::string_view bytes, std::size_t floor, std::size_t at) {
    if (at <= floor) return floor;
    const void* hit = ::memrchr(bytes.data() + floor, '\n', at - floor);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data()) + 1 : floor;
}

// Appends the line [s, e) of `bytes` (bytes[0] at absolute offset `base`) as write_output_line
// writes a kept line as text: prefix, number and colon, the line decoded to UTF-8 without its
// break, a line feed. Bytes that are valid UTF-8 already are copied as they are.
void put_kept_line(const KeptLineLayout& layout, std::string_view bytes, std::uint64_t base, std::size_t s,
                   std::size_t e, std::uint64_t number, bool valid_utf8, std::string& out) {
    out.append(layout.prefix);
    if (layout.numbers) {
        const fmt::format_int digits(number);
        out.append(digits.data(), digits.size());
        out.push_back(':');
    }
    // The byte-order mark is no part of the first line.
    std::size_t from = s;
    if (base + s < layout.content_start) {
        from = static_cast<std::size_t>(std::min<std::uint64_t>(layout.content_start - base, e));
    }
    std::string_view line = bytes.substr(from, e - from);
    const bool utf8 = layout.encoding->kind == EncodingKind::Utf8;
    if (utf8 && (valid_utf8 || is_valid_utf8(line))) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        out.append(line);
    } else {
        const std::size_t at = out.size();
        layout.encoding->decode_into(line, out);
        while (out.size() > at && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    }
    out.push_back('\n');
}

// Appends the kept lines among the whole lines of `bytes` (bytes[0] at absolute offset `base`,
// a line start; its first line numbered `number`) to `out`; how many it kept. A line is kept
// when an occurrence of the needle starts in it (none, inverted). Ends early when `stop` is set.
std::uint64_t format_kept_lines(const KeptLineLayout& layout, std::string_view bytes, std::uint64_t base,
                                std::uint64_t number, std::string& out, const std::atomic<bool>& stop) {
    const bool valid = layout.encoding->kind == EncodingKind::Utf8 && is_valid_utf8(bytes);
    const LiteralFinder& finder = *layout.finder;
    const std::size_t needle = finder.needle().size();
    out.reserve(out.size() + bytes.size() + (bytes.size() / 32 + 1) * (layout.prefix.size() + 21));
    std::uint64_t kept = 0;
    unsigned steps = 0;
    const auto stopped = [&] { return ++steps % kStopEvery == 0 && stop.load(std::memory_order_relaxed); };
    std::size_t pos = 0;  // a line start: every line before it is handled
    while (pos < bytes.size()) {
        if (stopped()) break;
        const std::size_t s = finder.find(bytes, pos);
        const std::size_t hit_line = s == kNpos ? bytes.size() : line_start_from(bytes, pos, s);
        if (layout.invert) {
            while (pos < hit_line) {
                if (stopped()) return kept;
                const std::size_t e = line_end_after(bytes, pos);
                put_kept_line(layout, bytes, base, pos, e, number, valid, out);
                ++kept;
                ++number;
                pos = e;
            }
        } else if (layout.numbers && hit_line > pos) {
            number += count_byte(bytes.substr(pos, hit_line - pos), '\n');
        }
        if (s == kNpos) break;
        // The needle holds no line feed: its line ends after it.
        const std::size_t e = line_end_after(bytes, s + needle);
        if (!layout.invert) {
            put_kept_line(layout, bytes, base, hit_line, e, number, valid, out);
            ++kept;
        }
        ++number;
        pos = e;
    }
    return kept;
}

// The chunks of the text: two first pieces of `first` bytes, then `chunk` bytes each. A chunk
// holds the lines that start in it.
struct ChunkGrid {
    static constexpr std::uint64_t kPieces = 2;
    std::uint64_t first = 1;
    std::uint64_t chunk = 1;
    std::uint64_t len = 0;

    std::uint64_t count() const {
        if (len <= kPieces * first) return (len + first - 1) / first;
        return kPieces + (len - kPieces * first + chunk - 1) / chunk;
    }
    std::uint64_t start(std::uint64_t k) const {
        if (k <= kPieces) return std::min(len, k * first);
        return std::min(len, kPieces * first + (k - kPieces) * chunk);
    }
    std::uint64_t end(std::uint64_t k) const { return start(k + 1); }
};

// Where a chunk's lines lie: from the first line start at or after its start to the first at or
// after its end. `long_line`: the last of them runs on far past the chunk's end, and the calling
// thread writes the chunk's lines itself.
struct ChunkExtent {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool long_line = false;
};

// One chunk formatted: its kept lines as they are written, or, for a chunk with a long line, its
// extent only.
struct FormattedChunk {
    std::string out;
    std::uint64_t kept = 0;
    SearchStatus status = SearchStatus::Done;
    bool long_line = false;
    ChunkExtent extent;
};

enum class ChunkStep : std::uint8_t { Measure, Format };
struct ChunkTask {
    ChunkStep step = ChunkStep::Measure;
    std::uint64_t chunk = 0;
};

// What the threads of a run share. Each chunk is measured (its extent and line breaks) and then
// formatted, each step by whichever thread is free: the measuring runs ahead in chunk order, so
// the line number a chunk starts at (the breaks of every chunk before it) is known by the time a
// thread formats it, and no thread waits for another one's chunk while there is work. At most
// `window` chunks are formatted beyond the first one not yet written, measured at most `ahead`
// beyond that; their buffers are kept for reuse.
class FormatBoard {
public:
    FormatBoard(std::uint64_t count, std::size_t window, std::size_t ahead)
        : count_(count), limit_(count), window_(std::max<std::size_t>(window, 1)), ahead_(ahead), extents_(count),
          breaks_(count, 0), measured_(count, 0), bases_(count + 1, 0) {}

    // The steps handed out start at chunk `first`: the ones before are the calling thread's.
    void start_at(std::uint64_t first) {
        std::lock_guard lock(mutex_);
        next_measure_ = next_format_ = retired_ = first;
    }

    // The next step of some chunk, or none when every step is handed out or the run stopped.
    std::optional<ChunkTask> next_task() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stop_ || next_format_ >= limit_) return std::nullopt;
            if (next_format_ < known_ && next_format_ < retired_ + window_) {
                return ChunkTask{ChunkStep::Format, next_format_++};
            }
            if (next_measure_ < limit_ && next_measure_ < retired_ + window_ + ahead_) {
                return ChunkTask{ChunkStep::Measure, next_measure_++};
            }
            room_.wait(lock);
        }
    }

    void measured(std::uint64_t chunk, const ChunkExtent& extent, std::uint64_t breaks) {
        {
            std::lock_guard lock(mutex_);
            extents_[chunk] = extent;
            breaks_[chunk] = breaks;
            measured_[chunk] = 1;
            while (known_ < count_ && measured_[known_]) {
                bases_[known_ + 1] = bases_[known_] + breaks_[known_];
                ++known_;
            }
        }
        room_.notify_all();
    }

    // A measured chunk's extent and the line breaks before it.
    std::pair<ChunkExtent, std::uint64_t> measure_of(std::uint64_t chunk) {
        std::lock_guard lock(mutex_);
        return {extents_[chunk], bases_[chunk]};
    }

    // A chunk formatted, or failed at either step: then no step of a later chunk is handed out.
    void publish(std::uint64_t chunk, FormattedChunk done) {
        {
            std::lock_guard lock(mutex_);
            if (done.status != SearchStatus::Done) limit_ = std::min(limit_, chunk);
            done_.emplace(chunk, std::move(done));
        }
        ready_.notify_all();
        room_.notify_all();
    }

    // Waits for the chunk (none when cancelled meanwhile) and frees its place.
    std::optional<FormattedChunk> take(std::uint64_t chunk, const CancelFlag& cancel) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (auto it = done_.find(chunk); it != done_.end()) {
                FormattedChunk done = std::move(it->second);
                done_.erase(it);
                retired_ = chunk + 1;
                lock.unlock();
                room_.notify_all();
                return done;
            }
            if (cancel.is_set()) return std::nullopt;
            ready_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    // A written chunk's buffer, kept for another chunk: its pages are already the process's.
    std::string spare() {
        std::lock_guard lock(mutex_);
        if (spares_.empty()) return {};
        std::string buffer = std::move(spares_.back());
        spares_.pop_back();
        return buffer;
    }
    void give_back(std::string buffer) {
        buffer.clear();
        std::lock_guard lock(mutex_);
        if (spares_.size() < window_ + 1) spares_.push_back(std::move(buffer));
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            stopping_.store(true, std::memory_order_relaxed);
        }
        room_.notify_all();
        ready_.notify_all();
    }
    const std::atomic<bool>& stopping() const { return stopping_; }

private:
    std::mutex mutex_;
    std::condition_variable room_;   // a chunk was measured or written, or the run ends
    std::condition_variable ready_;  // a chunk was published
    std::map<std::uint64_t, FormattedChunk> done_;
    std::vector<std::string> spares_;
    std::uint64_t count_;
    std::uint64_t limit_;  // no step of this chunk or a later one is handed out
    std::size_t window_;
    std::size_t ahead_;
    std::vector<ChunkExtent> extents_;
    std::vector<std::uint64_t> breaks_;
    std::vector<char> measured_;
    std::vector<std::uint64_t> bases_;  // bases_[k]: breaks before chunk k, for k <= known_
    std::uint64_t known_ = 0;           // chunks 0 .. known_ - 1 are measured
    std::uint64_t next_measure_ = 0;
    std::uint64_t next_format_ = 0;
    std::uint64_t retired_ = 0;
    bool stop_ = false;
    std::atomic<bool> stopping_{false};
};

// One thread's steps: its own snapshot of the text and the bytes of the chunk it is at.
class ChunkFormatter {
public:
    ChunkFormatter(const PieceTree& text, const KeptLineLayout& layout, const ChunkGrid& grid, std::uint64_t slack,
                   const CancelFlag& cancel)
        : text_(text), layout_(layout), grid_(grid), slack_(slack), cancel_(cancel) {}

    // Measures chunk k into the board; false when that failed (the failure is published).
    bool measure(FormatBoard& board, std::uint64_t k) {
        ChunkExtent extent;
        std::uint64_t breaks = 0;
        const SearchStatus status = measure_extent(k, extent, breaks);
        held_ = ByteView();
        if (status != SearchStatus::Done) {
            FormattedChunk failed;
            failed.status = status;
            board.publish(k, std::move(failed));
            return false;
        }
        board.measured(k, extent, breaks);
        return true;
    }

    // Formats measured chunk k into `done`.
    void format(FormatBoard& board, std::uint64_t k, FormattedChunk& done) {
        const auto [extent, before] = board.measure_of(k);
        done.extent = extent;
        if (extent.long_line) {
            done.long_line = true;
            return;
        }
        if (cancel_.is_set()) {
            done.status = SearchStatus::Cancelled;
            return;
        }
        MaybeView bytes = text_.read_range(extent.start, extent.end);
        if (!bytes) {
            done.status = SearchStatus::ReadFailed;
            return;
        }
        done.kept = format_kept_lines(layout_, bytes->as_chars(), extent.start, before + 1, done.out, board.stopping());
        // The chunk's pages of a mapped file are given up behind it, so that no page tables are
        // left for the exit to tear down.
        release_mapped_pages(*bytes);
    }

private:
    SearchStatus measure_extent(std::uint64_t k, ChunkExtent& extent, std::uint64_t& breaks) {
        if (cancel_.is_set()) return SearchStatus::Cancelled;
        const std::uint64_t cs = grid_.start(k);
        const std::uint64_t ce = grid_.end(k);
        const std::uint64_t len = grid_.len;
        const std::uint64_t rs = cs > 0 ? cs - 1 : 0;
        MaybeView bytes = text_.read_range(rs, ce);
        if (!bytes) return SearchStatus::ReadFailed;
        held_ = std::move(*bytes);
        const std::string_view view = held_.as_chars();
        extent.start = cs;
        if (cs > 0) {
            const std::size_t d = find_feed(view.substr(0, static_cast<std::size_t>(ce - 1 - rs)), 0);
            extent.start = d == kNpos ? ce : rs + d + 1;
        }
        extent.end = extent.start;
        if (extent.start >= ce) return SearchStatus::Done;
        std::uint64_t tail_breaks = 0;
        if (ce >= len || view.back() == '\n') {
            extent.end = ce;
        } else {
            // The end of the last line: looked for a little past the chunk first (only those
            // bytes are read), then as far as the slack reaches.
            for (const std::uint64_t reach : {std::min<std::uint64_t>(slack_, 4'096), slack_}) {
                const std::uint64_t re = std::min(len, ce + reach);
                const MaybeView tail = text_.read_range(ce, re);
                if (!tail) return SearchStatus::ReadFailed;
                const std::size_t d = find_feed(tail->as_chars(), 0);
                if (d != kNpos) {
                    extent.end = ce + d + 1;
                    tail_breaks = 1;
                    break;
                }
                if (re >= len) {
                    extent.end = len;
                    break;
                }
            }
            if (extent.end == extent.start) return measure_long(ce, extent, breaks);
        }
        if (layout_.numbers) {
            breaks = tail_breaks + count_byte(view.substr(static_cast<std::size_t>(extent.start - rs)), '\n');
        }
        return SearchStatus::Done;
    }

    // A chunk whose last line runs on past the slack: its end is found and its breaks are counted
    // in windows.
    SearchStatus measure_long(std::uint64_t ce, ChunkExtent& extent, std::uint64_t& breaks) {
        const std::optional<std::uint64_t> end = scan_next_line_start(text_, ce - 1);
        if (!end) return SearchStatus::ReadFailed;
        extent.end = *end;
        extent.long_line = true;
        if (layout_.numbers && !text_.count_breaks_scan(extent.start, *end, breaks, text_.encoding())) {
            return SearchStatus::ReadFailed;
        }
        return SearchStatus::Done;
    }

    const PieceTree text_;  // a snapshot of its own: reads of one text from several threads
    const KeptLineLayout& layout_;
    const ChunkGrid& grid_;
    std::uint64_t slack_;
    const CancelFlag& cancel_;
    ByteView held_;  // the bytes being measured
};

// The lines [start, end) of a chunk with a long line, through write_output_line.
SearchStatus write_long_chunk(const PieceTree& text, const Matcher& primary, const CancelFlag& cancel,
                              OutputLineSink& sink, std::uint64_t start, std::uint64_t end, std::uint64_t breaks_before,
                              std::string* error) {
    OutputLineSink part(text, sink.spec, sink.writer);
    part.line_numbers = sink.line_numbers;
    part.line_prefix = sink.line_prefix;
    part.cache_offset = start;
    part.cache_breaks = breaks_before;
    FilterSpec spec = sink.spec;
    spec.range = FilterRange{start, end};
    FilterTools tools;
    tools.error = error;
    const SearchStatus status = filter_lines(text, primary, spec, {}, cancel, nullptr, output_line_sink(part), tools);
    sink.lines += part.lines;
    if (part.error) sink.error = part.error;
    return status;
}

}  // namespace

bool parallel_output_applies(const PieceTree& text, const Matcher& primary, const std::vector<LineCondition>& conditions,
                             const OutputLineSink& sink) {
    const FilterSpec& spec = sink.spec;
    const Encoding& encoding = text.encoding();
    const LiteralFinder* finder = primary.finder();
    const bool plain_spec = !spec.column && !spec.range && spec.before == 0 && spec.after == 0 && !spec.whole_entries;
    const bool fresh_sink = !sink.last_end && sink.cache_offset == 0 && sink.cache_breaks == 0;
    return !sink.json && !sink.raw && conditions.empty() && plain_spec && fresh_sink && finder &&
           !finder->needle().empty() && finder->needle().find('\n') == std::string::npos && !encoding.utf16() &&
           !encoding.cr_only;
}

SearchStatus write_output_in_parallel(const PieceTree& text, const Matcher& primary, const CancelFlag& cancel,
                                      OutputLineSink& sink, std::string* error, const ParallelOutputConfig& config) {
    const std::uint64_t len = text.len();
    const Encoding& encoding = text.encoding();
    if (encoding.content_start >= len) return SearchStatus::Done;  // no line at all
    const KeptLineLayout layout{primary.finder(), sink.spec.invert, sink.line_numbers, sink.line_prefix, &encoding,
                                encoding.content_start};
    const ChunkGrid grid{std::clamp<std::uint64_t>(config.first_piece, 1, len), std::max<std::uint64_t>(config.chunk, 1),
                         len};
    const std::uint64_t count = grid.count();
    const std::size_t threads = config.threads ? config.threads : search_thread_count();
    FormatBoard board(count, threads + 2, threads);

    const auto deliver = [&](std::uint64_t k, FormattedChunk done) -> SearchStatus {
        if (done.status != SearchStatus::Done) return done.status;
        if (done.long_line) {
            const std::uint64_t before = board.measure_of(k).second;
            return write_long_chunk(text, primary, cancel, sink, done.extent.start, done.extent.end, before, error);
        }
        if (!done.out.empty()) {
            if (auto written = sink.writer(done.out); !written) {
                sink.error = written.error();
                return SearchStatus::Stopped;
            }
        }
        sink.lines += done.kept;
        board.give_back(std::move(done.out));
        return SearchStatus::Done;
    };
    const auto finish = [&](SearchStatus status) {
        if (status == SearchStatus::WorkerFailed && error && error->empty()) *error = std::string(kScopedThreadPanicked);
        return status;
    };
    ChunkFormatter own(text, layout, grid, config.slack, cancel);
    // Chunks [k, to) on this thread.
    const auto sequential = [&](std::uint64_t k, std::uint64_t to) {
        for (; k < to; ++k) {
            FormattedChunk done;
            if (own.measure(board, k)) {
                done.out = board.spare();
                own.format(board, k, done);
            } else {
                done = *board.take(k, cancel);  // the failure the measure published
            }
            if (const SearchStatus status = deliver(k, std::move(done)); status != SearchStatus::Done) return status;
        }
        return SearchStatus::Done;
    };
    // The two first pieces go out before any thread is started: a reader that wants only the
    // first lines (`| head -1`) has gone by the time the second write returns (it waits while the
    // pipe is full), so no thread starts, maps and reads chunks for nothing.
    const std::uint64_t own_chunks = std::min<std::uint64_t>(count, ChunkGrid::kPieces);
    if (const SearchStatus first = sequential(0, own_chunks); first != SearchStatus::Done || count == own_chunks) {
        return finish(first);
    }
    if (threads < 2 || len - grid.start(own_chunks) < config.parallel_min) return finish(sequential(own_chunks, count));

    board.start_at(own_chunks);
    const std::function<void(std::size_t)> worker = [&](std::size_t) {
        ChunkFormatter formatter(text, layout, grid, config.slack, cancel);
        while (const std::optional<ChunkTask> task = board.next_task()) {
            try {
                if (task->step == ChunkStep::Measure) {
                    formatter.measure(board, task->chunk);
                    continue;
                }
                FormattedChunk done;
                done.out = board.spare();
                formatter.format(board, task->chunk, done);
                board.publish(task->chunk, std::move(done));
            } catch (...) {
                FormattedChunk failed;
                failed.status = SearchStatus::WorkerFailed;
                board.publish(task->chunk, std::move(failed));
                throw;
            }
        }
    };
    const std::function<SearchStatus()> coordinator = [&]() -> SearchStatus {
        for (std::uint64_t k = own_chunks; k < count; ++k) {
            std::optional<FormattedChunk> done = board.take(k, cancel);
            if (!done) return SearchStatus::Cancelled;
            if (const SearchStatus status = deliver(k, std::move(*done)); status != SearchStatus::Done) return status;
        }
        return SearchStatus::Done;
    };
    const std::optional<SearchStatus> status =
        spawn_search_workers(threads, worker, coordinator, [&] { board.stop(); }, config.spawner);
    // No thread would start: this one does the rest.
    if (!status) return finish(sequential(own_chunks, count));
    return finish(*status);
}

}  // namespace quorvel
