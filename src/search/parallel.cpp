/*
 * Splits a search range into chunks that worker threads scan ahead of need, while one coordinator
 * hands the matches to the sink in text order. Workers claim chunks in rising order, read and scan
 * them without the lock, and leave buffers, batches of matches and a final status in shared slots.
 * The coordinator takes the slot for its own position, passes on the worker's matches where a
 * sequential scan would have found the same ones, and rescans the bytes itself where it arrives
 * off the chunk start. Retiring a chunk makes room for further claims and recycles its buffer.
 * When no worker can be started, the sequential search runs instead.
 */
#include "search/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "jobs/thread_names.h"
#include "settings.h"

namespace quorvel {
namespace {

// Upper bound on one wait of the coordinator. It does not rely on a cancellation to notify
// `chunk_ready`, so it wakes at this interval to look at the flag itself.
constexpr auto kCoordinatorSlice = std::chrono::milliseconds(20);

using Buffer = std::shared_ptr<WindowBytes>;

// Open while a worker still owns the chunk. Complete means the queued matches are the whole
// result. Abandoned means that the queued ones are good but the list stops early, so the
// coordinator must scan on from the last one.
enum class ChunkStatus : std::uint8_t { Open, Complete, Incomplete, Abandoned };

// One claimed chunk that the coordinator has not retired yet.
struct ChunkSlot {
    std::uint64_t chunk = 0;
    std::deque<std::vector<MatchSpan>> batches;
    // Counts matches, not batches. It must change together with `batches`, because workers wait on
    // it.
    std::size_t queued = 0;
    Buffer buffer;  // set once read; null after a failed read
    std::uint64_t read_start = 0;
    std::uint64_t read_len = 0;
    ChunkStatus status = ChunkStatus::Open;
    std::uint64_t long_start = 0;  // Incomplete: start of the match that reached the search end
};

// Shared by the coordinator and the workers of one search; everything but `failed` under `mutex`.
struct SearchResults {
    std::mutex mutex;
    std::condition_variable chunk_ready;  // a chunk stored a buffer, a batch or its final status
    std::condition_variable space_free;   // chunks were retired or batches taken, or the search ends
    std::deque<ChunkSlot> slots;          // consecutive chunk numbers, oldest first
    // At most `in_flight` buffers that nobody else refers to, kept so that claims need not
    // allocate.
    std::vector<Buffer> spares;
    std::uint64_t delivered = 0;   // first chunk not retired
    std::uint64_t next_claim = 0;  // next chunk a worker may claim
    bool done = false;
    std::atomic<bool> failed{false};

    // Works by index because slots hold consecutive chunk numbers: with chunk 7 in front and three
    // slots, 9 gives index 2, while 6 and 10 give null. Call it under `mutex` and drop the pointer
    // when the lock goes, since the coordinator may pop the slot; callers look the chunk up again
    // after each relock.
    ChunkSlot* find(std::uint64_t chunk) {
        if (slots.empty()) return nullptr;
        const std::uint64_t front = slots.front().chunk;
        if (chunk < front || chunk - front >= slots.size()) return nullptr;
        return &slots[static_cast<std::size_t>(chunk - front)];
    }

    void stop() {
        {
            // Setting `done` under the mutex keeps a worker that has just tested it from going to
            // sleep after the notification. Calling this twice does no harm, which happens when a
            // worker fails and the coordinator then leaves.
            std::lock_guard lock(mutex);
            done = true;
        }
        chunk_ready.notify_all();
        space_free.notify_all();
    }
};

// One per thread, living on that thread's stack. It shares the iterator and the config read-only
// with the others, and touches the results only under their mutex.
class Worker {
public:
    Worker(SearchResults& shared, const MatchIter& iter, const ParallelConfig& config)
        : r_(shared), iter_(iter), text_(iter.text()), config_(config), chunks_(iter.chunk_count()) {}

    void run() {
        for (;;) {
            const std::optional<std::uint64_t> claimed = claim();
            if (!claimed) return;
            search_chunk(*claimed);
        }
    }

private:
    // Reserves the next chunk and makes sure `own_` holds a buffer for it. Returns nothing when
    // the search is over, cancelled or out of chunks, which ends the thread.
    std::optional<std::uint64_t> claim() {
        std::unique_lock lock(r_.mutex);
        for (;;) {
            if (r_.done) return std::nullopt;
            // A long match can carry the coordinator past chunks nobody has claimed; the maximum
            // skips those. By then the older slots have been dropped, so the new slot still
            // continues the consecutive numbering.
            const std::uint64_t c = std::max(r_.next_claim, r_.delivered);
            if (iter_.cancel().is_set() || c >= chunks_) return std::nullopt;
            // With `in_flight` 6 and `delivered` 10, chunks 10 to 15 may be claimed and 16 waits.
            // This bounds the buffers held at once. After a wait the number is worked out afresh,
            // as another worker may have taken it.
            if (c - r_.delivered >= config_.in_flight) {
                r_.space_free.wait(lock);
                continue;
            }
            r_.next_claim = c + 1;
            r_.slots.push_back(ChunkSlot{.chunk = c});
            if (!own_) {
                if (!r_.spares.empty()) {
                    own_ = std::move(r_.spares.back());
                    r_.spares.pop_back();
                } else {
                    own_ = std::make_shared<WindowBytes>();
                }
            }
            return c;
        }
    }

    // Reads the chunk, publishes its bytes, scans them and stores the final status. The lock is
    // held only for the publishing steps, so reads and scans of different chunks overlap in time.
    void search_chunk(std::uint64_t c) {
        if (config_.before_chunk) config_.before_chunk(c);
        Buffer buffer = std::move(own_);
        const std::uint64_t chunk_start = iter_.chunk_start(c);
        const WindowGeometry g = iter_.geometry(chunk_start);
        const std::size_t n = static_cast<std::size_t>(g.read_end - g.read_start);
        const bool read = !(config_.fail_read && config_.fail_read(c)) && buffer->read(text_, g.read_start, g.read_end);
        {
            std::lock_guard lock(r_.mutex);
            ChunkSlot* slot = r_.find(c);
            // No slot means that the coordinator moved past this chunk during the read. In both
            // cases the buffer was not shared, so it goes straight back to `own_`.
            if (!read || !slot) {
                if (slot) slot->status = ChunkStatus::Abandoned;
                own_ = std::move(buffer);
                r_.chunk_ready.notify_all();
                return;
            }
            // Published before the scan, so the coordinator can deliver early batches or scan the
            // bytes itself while this worker is still busy. From here on the bytes are shared and
            // must not be changed.
            slot->buffer = buffer;
            slot->read_start = g.read_start;
            slot->read_len = n;
        }
        r_.chunk_ready.notify_all();

        const std::string_view bytes = buffer->bytes;
        // Starts with no previous match, as if the search began at the chunk start. The
        // coordinator's `direct` test decides whether that assumption held.
        LastMatch last;
        std::vector<MatchSpan> batch;
        batch.reserve(config_.batch);
        bool abandoned = false;
        const WindowScanEnd end =
            scan_window(iter_, g, bytes, g.read_start, chunk_start, last, [&](std::uint64_t s, std::uint64_t e) {
                batch.push_back({s, e});
                if (batch.size() < config_.batch) return true;
                if (queue_batch(c, batch)) return true;
                abandoned = true;
                return false;
            });
        ChunkStatus status = ChunkStatus::Complete;
        if (abandoned || end.kind == WindowScanEnd::Kind::PatternError ||
            end.kind == WindowScanEnd::Kind::SinkStopped) {
            status = ChunkStatus::Abandoned;
        } else if (end.kind == WindowScanEnd::Kind::LongMatch) {
            status = ChunkStatus::Incomplete;
        }
        {
            std::lock_guard lock(r_.mutex);
            if (ChunkSlot* slot = r_.find(c)) {
                // The last, partly filled batch skips the `queue_cap` wait. An abandoned chunk
                // drops it, and the coordinator finds those matches again by its own scan.
                if (!batch.empty() && status != ChunkStatus::Abandoned) {
                    slot->queued += batch.size();
                    slot->batches.push_back(std::move(batch));
                }
                slot->status = status;
                slot->long_start = end.long_start;
            }
            // The last holder of the bytes keeps them for its next chunk.
            if (buffer.use_count() == 1) own_ = std::move(buffer);
            buffer.reset();
        }
        r_.chunk_ready.notify_all();
    }

    // Queues a full batch, waiting while the chunk holds queue_cap matches; false when the chunk
    // is to be abandoned (cancelled, the search ended, or the coordinator moved past it).
    bool queue_batch(std::uint64_t c, std::vector<MatchSpan>& batch) {
        std::unique_lock lock(r_.mutex);
        for (;;) {
            ChunkSlot* slot = r_.find(c);
            if (iter_.cancel().is_set() || r_.done || !slot) return false;
            // The test comes before the addition, so the cap can be overshot by up to one batch
            // less one match: with a cap of 1000 and batches of 256, a chunk holding 768 takes
            // another and reaches 1024.
            if (slot->queued < config_.queue_cap) {
                slot->queued += batch.size();
                slot->batches.push_back(std::move(batch));
                batch = {};
                batch.reserve(config_.batch);
                lock.unlock();
                r_.chunk_ready.notify_all();
                return true;
            }
            r_.space_free.wait(lock);
        }
    }

    SearchResults& r_;
    const MatchIter& iter_;
    const PieceTree text_;  // a copy of its own: reads of one snapshot from several threads
    const ParallelConfig& config_;
    const std::uint64_t chunks_;
    // Null while the current chunk is being searched, and afterwards if a slot or the coordinator
    // still held the buffer; `claim` then supplies another.
    Buffer own_;
};

// Walks the range as the sequential search does, taking the workers' matches where they are
// the sequential ones.
class Coordinator {
public:
    Coordinator(SearchResults& shared, MatchIter& iter, const ParallelConfig& config, const WindowSink& sink)
        : r_(shared), iter_(iter), config_(config), sink_(sink), chunks_(iter.chunk_count()) {}

    SearchStatus run() {
        iter_.set_total_progress();
        step_.pos = iter_.start();
        step_.last = LastMatch{};
        for (;;) {
            if (stopping()) return SearchStatus::Cancelled;
            // Positions inside a chunk map to it as well: with a start of 0 and a window of 1000,
            // both 2000 and 2007 give chunk 2. A match ending at 3500 leads to chunk 3 and skips
            // chunk 2. Positions past the last chunk are searched window by window.
            const std::uint64_t m = (step_.pos - iter_.start()) / iter_.limits().window;
            const SearchStatus status = m >= chunks_ ? iter_.search_window(step_, sink_) : deliver_chunk(m);
            if (status != SearchStatus::Continue) return status;
        }
    }

private:
    // Final comes only after the chunk's batches are used up. Pending comes only when the caller
    // asked not to wait.
    enum class Fetch { Match, Final, Pending, Stop };

    bool stopping() const { return iter_.cancel().is_set() || r_.failed.load(std::memory_order_acquire); }

    // Under the lock: drops every slot below m and lets the workers claim further.
    void retire_below(std::uint64_t m) {
        bool retired = false;
        while (!r_.slots.empty() && r_.slots.front().chunk < m) {
            Buffer b = std::move(r_.slots.front().buffer);
            r_.slots.pop_front();
            // A count of 1 means that the worker has let go too. Otherwise the worker is still
            // scanning these bytes and keeps the buffer itself when it finishes.
            if (b && b.use_count() == 1 && r_.spares.size() < config_.in_flight) {
                b->view = ByteView();  // let go of a lent mapping
                r_.spares.push_back(std::move(b));
            }
            retired = true;
        }
        // Needed even when no slot was dropped, because `claim` starts from `delivered` when the
        // coordinator is ahead of the workers.
        if (m > r_.delivered) {
            r_.delivered = m;
            retired = true;
        }
        // Wakes workers waiting for a claim, and also those blocked in `queue_batch` on a dropped
        // chunk, which then find no slot and give up.
        if (retired) r_.space_free.notify_all();
    }

    // The worker's next match of chunk m into current_[index_], or its final status.
    Fetch fetch(std::uint64_t m, bool wait, ChunkSlot& final_state) {
        // `current_` belongs to the coordinator alone, so most matches are handed out without
        // taking the lock.
        if (index_ < current_.size()) return Fetch::Match;
        std::unique_lock lock(r_.mutex);
        for (;;) {
            if (stopping()) return Fetch::Stop;
            ChunkSlot* slot = r_.find(m);
            if (!slot) return Fetch::Stop;
            // Batches are taken before the status is looked at, since a worker may have finished
            // while several are still queued. Queued batches are not empty, so index 0 is valid.
            if (!slot->batches.empty()) {
                current_ = std::move(slot->batches.front());
                slot->batches.pop_front();
                slot->queued -= current_.size();
                index_ = 0;
                r_.space_free.notify_all();
                return Fetch::Match;
            }
            if (slot->status != ChunkStatus::Open) {
                final_state.status = slot->status;
                final_state.long_start = slot->long_start;
                return Fetch::Final;
            }
            if (!wait) return Fetch::Pending;
            r_.chunk_ready.wait_for(lock, kCoordinatorSlice);
        }
    }

    // The sink mostly reads around each match (its line's start and end, the line's bytes),
    // bytes a worker scanned on another core a while ago and that have left the caches since.
    // Matches lie too far apart for the hardware to guess, so the lines of a match a few ahead
    // are asked for now: a filter keeping millions of lines otherwise waits on memory for each.
    // g++ 12 drops __builtin_prefetch here at -O2, so the instruction is written out.
    static void prefetch_line(const char* p) {
#if defined(__x86_64__)
        asm volatile("prefetcht0 %0" : : "m"(*p));
#else
        __builtin_prefetch(p);
#endif
    }

    void prefetch_ahead(std::string_view chunk_bytes, std::uint64_t read_start) const {
        constexpr std::size_t kAhead = 16;
        constexpr std::size_t kBefore = 128;  // a typical line's start before its match
        if (index_ + kAhead >= current_.size()) return;
        const std::uint64_t at = current_[index_ + kAhead].start;
        // Keeps the addresses from 128 bytes before the match to 63 after it inside the chunk. The
        // first test must come first, as it stops the unsigned subtraction in the second from
        // wrapping.
        if (at < read_start + kBefore || at - read_start + 64 > chunk_bytes.size()) return;
        const char* p = chunk_bytes.data() + (at - read_start);
        prefetch_line(p - kBefore);
        prefetch_line(p - kBefore / 2);
        prefetch_line(p);
        prefetch_line(p + 63);
    }

    // `next` is the window's end or the end of the last match, whichever is later. If the window
    // ends at 4096 and a match covers 4090 to 4100, the next chunk is entered at 4100, off its
    // start, and has to resynchronise.
    SearchStatus finish_chunk(const WindowGeometry& g, std::uint64_t next) {
        if (g.window_end >= iter_.end()) {
            iter_.set_done_progress(iter_.end());
            return SearchStatus::Done;
        }
        iter_.set_done_progress(g.window_end);
        step_.pos = next;
        return SearchStatus::Continue;
    }

    // Delivers chunk m in one of two modes: `direct` passes on the worker's matches, the other
    // scans the same bytes here until both agree. It can change mode in either direction before
    // the chunk ends.
    SearchStatus deliver_chunk(std::uint64_t m) {
        Buffer buffer;
        std::uint64_t read_start = 0;
        std::uint64_t read_len = 0;
        {
            std::unique_lock lock(r_.mutex);
            retire_below(m);
            for (;;) {
                if (stopping()) return SearchStatus::Cancelled;
                ChunkSlot* slot = r_.find(m);
                if (slot && (slot->buffer || slot->status != ChunkStatus::Open)) {
                    // This reference keeps the bytes alive for the views given to the sink,
                    // whatever the worker does with its own.
                    buffer = slot->buffer;
                    read_start = slot->read_start;
                    read_len = slot->read_len;
                    break;
                }
                r_.chunk_ready.wait_for(lock, kCoordinatorSlice);
            }
        }
        // A resynchronised chunk can end with worker matches left over; they must not be taken for
        // matches of this one.
        current_.clear();
        index_ = 0;
        // The worker could not read its chunk: one window of our own.
        if (!buffer) return iter_.search_window(step_, sink_);

        const std::uint64_t chunk_start = iter_.chunk_start(m);
        const WindowGeometry g = iter_.geometry(chunk_start);
        const std::string_view chunk_bytes = buffer->bytes.substr(0, static_cast<std::size_t>(read_len));
        std::uint64_t next = g.window_end;
        // The worker's list is the sequential one only if the search arrives exactly at the chunk
        // start and no earlier match ends there, since the worker assumed no previous match.
        bool direct = step_.pos == chunk_start && !(step_.last.has_previous && step_.last.end >= step_.pos);
        ChunkSlot final_state;
        for (;;) {
            while (direct) {
                switch (fetch(m, true, final_state)) {
                    case Fetch::Stop:
                    case Fetch::Pending:
                        return SearchStatus::Cancelled;
                    case Fetch::Match: {
                        prefetch_ahead(chunk_bytes, read_start);
                        const MatchSpan x = current_[index_++];
                        // The step moves past the match before the sink sees it, so a later rescan
                        // or `search_chunk` goes on from the last delivered match without
                        // repeating it.
                        step_.pos = x.end;
                        step_.last.has_previous = true;
                        step_.last.end = x.end;
                        next = std::max(next, x.end);
                        if (!sink_(x.start, x.end, chunk_bytes, read_start)) return SearchStatus::Stopped;
                        break;
                    }
                    case Fetch::Final:
                        if (final_state.status == ChunkStatus::Complete) return finish_chunk(g, next);
                        if (final_state.status == ChunkStatus::Incomplete) {
                            return iter_.search_chunk(step_, final_state.long_start, sink_);
                        }
                        // Abandoned: the batches that were queued have been delivered, and the
                        // rest of the chunk is scanned below from `step_.pos`.
                        direct = false;
                        break;
                }
            }

            // Resynchronise: scan the chunk's bytes from our own position, as the sequential
            // window from there would, until a match is one the worker found too.
            const WindowGeometry here = iter_.geometry(step_.pos);
            // The range for our position must not begin before the worker's, as the offset is an
            // unsigned difference into its bytes.
            const std::string_view view = chunk_bytes.substr(static_cast<std::size_t>(here.read_start - read_start),
                                                              static_cast<std::size_t>(here.read_end - here.read_start));
            bool user_stopped = false;
            bool failed = false;
            bool converged = false;
            std::uint64_t converged_end = 0;
            const WindowScanEnd end = scan_window(
                iter_, here, view, here.read_start, step_.pos, step_.last, [&](std::uint64_t s, std::uint64_t e) {
                    if (r_.failed.load(std::memory_order_acquire)) {
                        failed = true;
                        return false;
                    }
                    // Worker matches that start before ours are skipped, and a later one is kept
                    // for our next match. For "aa" in a long run of a's, the worker may have
                    // 100-102 and 102-104 where we find 101-103 and 103-105: they stay out of step
                    // until the run ends. An identical match means both scans continue from the
                    // same end. Not waiting here lets our scan proceed when the worker is behind.
                    while (fetch(m, false, final_state) == Fetch::Match) {
                        const MatchSpan w = current_[index_];
                        if (w.start < s) {
                            ++index_;
                            continue;
                        }
                        if (w == MatchSpan{s, e}) {
                            ++index_;
                            converged = true;
                            converged_end = e;
                        }
                        break;
                    }
                    next = std::max(next, e);
                    // The match on which both agree is delivered here, and its copy in `current_`
                    // has already been stepped over, so it reaches the sink once.
                    if (!sink_(s, e, view, here.read_start)) {
                        user_stopped = true;
                        return false;
                    }
                    return !converged;
                });
            // The callback returns false for three different reasons, so these flags have to be
            // tested before `end.kind`, which cannot tell them apart.
            if (user_stopped) return SearchStatus::Stopped;
            if (failed) return SearchStatus::Cancelled;
            if (converged) {
                step_.pos = converged_end;
                direct = true;
                continue;
            }
            switch (end.kind) {
                case WindowScanEnd::Kind::PatternError:
                    iter_.set_pattern_error(step_.last.error.value_or(std::string()));
                    return SearchStatus::PatternFailed;
                case WindowScanEnd::Kind::LongMatch:
                    return iter_.search_chunk(step_, end.long_start, sink_);
                case WindowScanEnd::Kind::SinkStopped:
                    return SearchStatus::Stopped;
                case WindowScanEnd::Kind::Finished:
                    return finish_chunk(g, next);
            }
        }
    }

    SearchResults& r_;
    MatchIter& iter_;
    const ParallelConfig& config_;
    const WindowSink& sink_;
    const std::uint64_t chunks_;
    SearchStep step_;
    std::vector<MatchSpan> current_;  // the batch being delivered
    std::size_t index_ = 0;
};

std::optional<ScopedWorker> default_spawn(std::string_view name, std::function<void()> body) {
    return try_spawn_scoped_worker(name, std::move(body));
}

// Accepts surrounding whitespace and one leading plus: " +8\n" gives 8, while "", "+", "-2" and
// "4x" give nothing. The cap at each digit keeps the product at 10009 or less, so long input
// cannot overflow.
std::optional<std::uint64_t> parse_thread_count(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Anything that no longer fits is simply "above 16".
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 1000);
    }
    return value;
}

}  // namespace

ParallelConfig ParallelConfig::for_threads(std::size_t threads) {
    ParallelConfig config;
    config.threads = threads;
    // Two chunks more than there are threads, so workers can claim ahead while finished chunks
    // wait for delivery: 4 threads give 6.
    config.in_flight = threads + 2;
    return config;
}

// A readable `env` value is held to 1 to 16, so "0" gives 1 and "64" gives 16. Unreadable text
// counts as absent, and the processor count is then held to 1 to 4; a count of 0, which the
// standard library reports when it does not know, gives 1.
std::size_t search_threads_from(std::optional<std::string_view> env, std::size_t processors) {
    if (env) {
        if (const auto n = parse_thread_count(*env)) return static_cast<std::size_t>(std::clamp<std::uint64_t>(*n, 1, 16));
    }
    return std::clamp<std::size_t>(processors, 1, 4);
}

std::size_t search_thread_count() {
    if (const auto installed = engine_settings().search_threads) return *installed;
    return search_threads_from(std::nullopt, std::thread::hardware_concurrency());
}

// Runs `coordinator` on the calling thread beside up to `threads` workers, and joins them before
// returning. Returns nothing, without having called `coordinator`, if not even one worker started.
std::optional<SearchStatus> spawn_search_workers(std::size_t threads, const std::function<void(std::size_t)>& worker,
                                                 const std::function<SearchStatus()>& coordinator,
                                                 const std::function<void()>& stop, const ScopedSpawner& spawner) {
    std::vector<ScopedWorker> workers;
    workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        // `worker` is captured by reference and must outlive the threads; `i` is copied because
        // the loop changes it.
        std::function<void()> body = [&worker, i] { worker(i); };
        std::optional<ScopedWorker> started =
            spawner ? spawner(search_thread_name(i), std::move(body)) : default_spawn(search_thread_name(i), std::move(body));
        // Fewer workers than requested are enough, since they claim chunks from a common counter
        // and none is tied to its index.
        if (!started) break;
        workers.push_back(std::move(*started));
    }
    if (workers.empty()) return std::nullopt;

    // Whatever way the coordinator leaves, the workers are told to end before they are joined.
    struct StopOnExit {
        const std::function<void()>& stop;
        ~StopOnExit() { stop(); }
    };
    SearchStatus status;
    {
        StopOnExit guard{stop};
        status = coordinator();
    }
    bool panicked = false;
    // Each worker is joined even after one has failed. A failure replaces the coordinator's
    // status, which would otherwise read as a mere cancellation.
    for (ScopedWorker& w : workers) {
        if (!w.join()) panicked = true;
    }
    return panicked ? SearchStatus::WorkerFailed : status;
}

SearchStatus search_parallel(MatchIter& iter, const ParallelConfig& requested, const WindowSink& sink,
                             std::string* error) {
    // Zero sizes would leave every worker waiting for room that never comes.
    ParallelConfig config = requested;
    config.in_flight = std::max<std::size_t>(config.in_flight, 1);
    config.queue_cap = std::max<std::size_t>(config.queue_cap, 1);
    config.batch = std::max<std::size_t>(config.batch, 1);
    std::optional<SearchStatus> status;
    if (iter.chunk_count() > 0 && config.threads > 0) {
        // Declared ahead of the threads' launch and destroyed after their join, as both sides hold
        // references to it.
        SearchResults shared;
        const auto worker = [&](std::size_t) {
            try {
                Worker(shared, iter, config).run();
            } catch (...) {
                // A dying worker stops the whole search; the rethrow makes its join report it.
                shared.failed.store(true, std::memory_order_release);
                shared.stop();
                throw;
            }
        };
        Coordinator coordinator(shared, iter, config, sink);
        status = spawn_search_workers(
            config.threads, worker, [&] { return coordinator.run(); }, [&] { shared.stop(); }, config.spawner);
    }
    // Reached with no chunks, no threads requested or none started. The coordinator has not run in
    // these cases, so the sink has seen no match and a search from the beginning repeats nothing.
    if (!status) {
        SearchStep step;
        status = search_sequential(iter, step, sink);
    }
    // The string is written only for these two outcomes; otherwise the caller's text stays as it
    // was.
    if (error) {
        if (*status == SearchStatus::WorkerFailed) *error = std::string(kScopedThreadPanicked);
        if (*status == SearchStatus::PatternFailed && iter.pattern_error()) *error = *iter.pattern_error();
    }
    return *status;
}

}  // namespace quorvel
