#include "filter/parallel_lines.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

constexpr std::uint64_t kCheckEvery = 4'096;

// The lines that start at or after `first_line` and before `to` (those before `a` skipped), read
// from `first_line`, which must be a line start. Passing lines go to `emit` as (start, end,
// bytes the test saw), the bytes kept in `held` only when `kBytes` asks for them.
template <bool kBytes, class Emit>
SearchStatus scan_lines(const PieceTree& text, std::uint64_t first_line, std::uint64_t a, std::uint64_t to,
                        const RawLineTest& test, const CancelFlag* cancel, const ProgressPair* progress,
                        const LineWalkSizes& sizes, const Emit& emit, std::string& error) {
    const std::uint64_t len = text.len();
    std::string held;
    std::uint64_t read_lines = 0;
    // LF breaks in a byte encoding: the lines that end within the range are split here, in
    // views of a window's size; the reader takes over at the first line it does not end
    // (one across the range's end or longer than a piece) and is never made when there is none.
    std::uint64_t pos = first_line;
    const Encoding& encoding = text.encoding();
    if (!encoding.utf16() && !encoding.cr_only) {
        const std::uint64_t range_end = std::min(to, len);
        const std::uint64_t window = std::max<std::uint64_t>(sizes.window, 2);
        while (pos < range_end) {
            const std::uint64_t window_end = std::min(range_end, pos + window);
            const MaybeView view = text.read_range(pos, window_end);
            if (!view) return SearchStatus::ReadFailed;
            const std::string_view bytes = view->as_chars();
            std::size_t p = 0;
            while (p < bytes.size()) {
                if (read_lines % kCheckEvery == 0) {
                    if (cancel && cancel->is_set()) return SearchStatus::Cancelled;
                    if (progress) progress->done.store(pos + p);
                }
                const void* hit = std::memchr(bytes.data() + p, '\n', bytes.size() - p);
                if (!hit) break;
                const std::size_t e = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
                if (e - p > sizes.max_line) break;
                ++read_lines;
                std::string_view line = bytes.substr(p, e - p);
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                const std::uint64_t start = pos + p;
                p = e + 1;
                if (start < a) continue;
                const LineTestResult r = test(line, start, &error);
                if (r == LineTestResult::PatternFailed) return SearchStatus::PatternFailed;
                if (r == LineTestResult::ReadFailed) return SearchStatus::ReadFailed;
                if (r == LineTestResult::Passes && !emit(start, pos + p, line)) return SearchStatus::Stopped;
            }
            pos += p;
            // A line that does not end in this view: the next view starts with it, unless it
            // filled the whole view (a long line: the reader cuts it into pieces).
            if (p == 0 || window_end == range_end) break;
        }
        if (pos >= range_end) return SearchStatus::Done;  // no line of the range is left
    }
    LineReader reader(text, pos, sizes);
    bool open = false;
    bool open_passes = false;
    std::uint64_t open_start = 0;
    std::uint64_t open_piece_end = 0;
    for (;;) {
        if (read_lines % kCheckEvery == 0) {
            if (cancel && cancel->is_set()) return SearchStatus::Cancelled;
            if (progress) progress->done.store(pos + reader.consumed());
        }
        IoResult<std::optional<LinePiece>> next = reader.next_line();
        if (!next) return SearchStatus::ReadFailed;
        ++read_lines;
        const std::optional<LinePiece>& line = *next;
        if (line && open && line->offset == open_piece_end) {
            open_piece_end += line->bytes.size();  // a further piece of a long line
            continue;
        }
        const std::uint64_t next_start = line ? line->offset : len;
        if (open && open_passes && !emit(open_start, next_start, std::string_view(held))) return SearchStatus::Stopped;
        open = false;
        if (!line || line->offset >= to) break;
        if (line->offset < a) continue;
        const LineTestResult r = test(line->bytes, line->offset, &error);
        if (r == LineTestResult::PatternFailed) return SearchStatus::PatternFailed;
        if (r == LineTestResult::ReadFailed) return SearchStatus::ReadFailed;
        open = true;
        open_passes = r == LineTestResult::Passes;
        if (kBytes && open_passes) held.assign(line->bytes);
        open_start = line->offset;
        open_piece_end = line->offset + line->bytes.size();
    }
    return SearchStatus::Done;
}

// What a worker found in one chunk: the passing lines up to where it stopped, and why.
struct KeptLine {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::size_t bytes_end = 0;  // the end of its bytes in ChunkLines::bytes
};
struct ChunkLines {
    std::vector<KeptLine> kept;
    std::string bytes;  // the kept lines' bytes one after the other, when they are asked for
    SearchStatus status = SearchStatus::Done;
    std::string error;
    ByteView pages;  // the chunk's bytes in a mapped file, given up once its lines are handed out
};

class ChunkBoard {
public:
    ChunkBoard(std::uint64_t count, std::size_t in_flight) : count_(count), in_flight_(in_flight) {}

    // The next chunk to scan, or none when the walk is over; `released` gets the pages of the
    // chunks handed out since (see release_mapped_pages).
    std::optional<std::uint64_t> claim(std::vector<ByteView>& released) {
        std::unique_lock lock(mutex_);
        released.swap(released_);
        room_.wait(lock, [&] { return stop_ || next_ >= count_ || next_ < retired_ + in_flight_; });
        if (stop_ || next_ >= count_) return std::nullopt;
        return next_++;
    }
    void publish(std::uint64_t chunk, ChunkLines lines) {
        {
            std::lock_guard lock(mutex_);
            done_.emplace(chunk, std::move(lines));
        }
        ready_.notify_all();
    }
    // Waits for the chunk's lines (none when cancelled meanwhile) and frees its place.
    std::optional<ChunkLines> take(std::uint64_t chunk, const CancelFlag* cancel) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (auto it = done_.find(chunk); it != done_.end()) {
                ChunkLines lines = std::move(it->second);
                done_.erase(it);
                retired_ = chunk + 1;
                lock.unlock();
                room_.notify_all();
                return lines;
            }
            if (cancel && cancel->is_set()) return std::nullopt;
            ready_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
    void release(ByteView pages) {
        if (pages.empty()) return;
        std::lock_guard lock(mutex_);
        released_.push_back(std::move(pages));
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        room_.notify_all();
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable room_;
    std::condition_variable ready_;
    std::map<std::uint64_t, ChunkLines> done_;
    std::vector<ByteView> released_;
    std::uint64_t count_;
    std::size_t in_flight_;
    std::uint64_t next_ = 0;
    std::uint64_t retired_ = 0;
    bool stop_ = false;
};

template <bool kBytes, class Sink>
SearchStatus walk_lines(const PieceTree& text, std::uint64_t a, std::uint64_t b, const RawLineTestFactory& make_test,
                        const CancelFlag* cancel, const ProgressPair* progress, const Sink& sink,
                        std::string* pattern_error, const LineTestWalk& walk) {
    const std::uint64_t len = text.len();
    const std::uint64_t content_start = std::min(text.encoding().content_start, len);
    b = std::min(b, len);
    const std::uint64_t from = std::clamp(a, content_start, std::max(b, content_start));
    const std::size_t threads = walk.threads ? walk.threads : search_thread_count();
    const std::uint64_t chunk = std::max<std::uint64_t>(walk.chunk, 1);
    std::string error;
    const auto finish = [&](SearchStatus status) {
        if (status == SearchStatus::PatternFailed && pattern_error) *pattern_error = error;
        if (status == SearchStatus::Done && progress) progress->done.store(len);
        return status;
    };
    const bool parallel = threads >= 2 && !text.encoding().utf16() && b > from && b - from >= walk.parallel_min &&
                          b - from > chunk;
    if (!parallel) {
        const RawLineTest test = make_test();
        return finish(scan_lines<kBytes>(text, content_start, a, b, test, cancel, progress, walk.sizes, sink, error));
    }

    const std::uint64_t count = (b - from + chunk - 1) / chunk;
    ChunkBoard board(count, walk.in_flight ? walk.in_flight : threads + 2);
    // An unedited mapped file reads its chunks in place; their page tables are given up behind
    // the walk, as the parallel search does.
    const bool one_mapped_piece = text.source() && text.source()->is_mapped() && text.piece_count() == 1 &&
                                  !text.piece_by_number(0).from_add;
    const auto scan_chunk = [&](const RawLineTest& test, std::uint64_t k) {
        ChunkLines out;
        const std::uint64_t cs = from + k * chunk;
        const std::uint64_t ce = std::min(cs + chunk, b);
        std::optional<std::uint64_t> first = cs;
        // A chunk's first line is the first one that starts in it: after the break that ends the
        // line holding the byte before the chunk (the content start is one).
        if (cs != content_start) first = scan_next_line_start(text, cs - 1);
        if (!first) {
            out.status = SearchStatus::ReadFailed;
            return out;
        }
        if (*first >= ce) return out;
        const auto keep = [&](std::uint64_t s, std::uint64_t e, std::string_view bytes) {
            if (kBytes) out.bytes.append(bytes);
            out.kept.push_back(KeptLine{s, e, out.bytes.size()});
            return true;
        };
        out.status = scan_lines<kBytes>(text, *first, a, ce, test, cancel, nullptr, walk.sizes, keep, out.error);
        if (out.status == SearchStatus::Done && one_mapped_piece) {
            if (MaybeView pages = text.read_range(cs, ce)) out.pages = std::move(*pages);
        }
        return out;
    };
    const std::function<void(std::size_t)> worker = [&](std::size_t) {
        RawLineTest test;
        try {
            test = make_test();
        } catch (...) {
        }
        std::vector<ByteView> released;
        const auto give_up = [&] {
            for (const ByteView& pages : released) release_mapped_pages(pages);
            released.clear();
        };
        while (const std::optional<std::uint64_t> k = board.claim(released)) {
            give_up();
            ChunkLines lines;
            try {
                if (!test) throw std::runtime_error("no line test");
                lines = scan_chunk(test, *k);
            } catch (...) {
                lines = ChunkLines{};
                lines.status = SearchStatus::WorkerFailed;
                board.publish(*k, std::move(lines));
                throw;
            }
            board.publish(*k, std::move(lines));
        }
        give_up();
    };
    const std::function<SearchStatus()> coordinator = [&]() -> SearchStatus {
        for (std::uint64_t k = 0; k < count; ++k) {
            std::optional<ChunkLines> lines = board.take(k, cancel);
            if (!lines) return SearchStatus::Cancelled;
            std::size_t bytes_start = 0;
            for (const KeptLine& line : lines->kept) {
                const std::string_view bytes = std::string_view(lines->bytes).substr(bytes_start, line.bytes_end - bytes_start);
                bytes_start = line.bytes_end;
                if (!sink(line.start, line.end, bytes)) return SearchStatus::Stopped;
            }
            if (lines->status != SearchStatus::Done) {
                error = std::move(lines->error);
                return lines->status;
            }
            board.release(std::move(lines->pages));
            if (progress) progress->done.store(std::min(from + (k + 1) * chunk, b));
        }
        return SearchStatus::Done;
    };
    const std::optional<SearchStatus> status =
        spawn_search_workers(threads, worker, coordinator, [&] { board.stop(); }, walk.spawner);
    if (!status) {
        const RawLineTest test = make_test();
        return finish(scan_lines<kBytes>(text, content_start, a, b, test, cancel, progress, walk.sizes, sink, error));
    }
    return finish(*status);
}

}  // namespace

SearchStatus walk_passing_lines(const PieceTree& text, std::uint64_t a, std::uint64_t b,
                                const RawLineTestFactory& make_test, const CancelFlag* cancel,
                                const ProgressPair* progress, const PassingLineSink& sink, std::string* pattern_error,
                                const LineTestWalk& walk) {
    const auto lines = [&](std::uint64_t s, std::uint64_t e, std::string_view) { return sink(s, e); };
    return walk_lines<false>(text, a, b, make_test, cancel, progress, lines, pattern_error, walk);
}

SearchStatus walk_passing_line_bytes(const PieceTree& text, std::uint64_t a, std::uint64_t b,
                                     const RawLineTestFactory& make_test, const CancelFlag* cancel,
                                     const ProgressPair* progress, const PassingLineBytesSink& sink,
                                     std::string* pattern_error, const LineTestWalk& walk) {
    return walk_lines<true>(text, a, b, make_test, cancel, progress, sink, pattern_error, walk);
}

}  // namespace quorvel
