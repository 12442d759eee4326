/*
 * Builds a table of running line-break totals, one entry per 64 KiB block boundary of a file, and
 * answers line and offset questions from it by reading at most one block. `indexer_main` picks a
 * thread count; `build_line_index` then runs either a single reading loop or workers that claim
 * chunks in order, count them into a ring of slots and leave the appending, in file order, to the
 * calling thread. Readers may query the finished part meanwhile, since the table only grows; a
 * finished or failed flag is set at the end unless the run was cancelled.
 */
#include "index.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include <fmt/core.h>

#include "encoding.h"
#include "fatal.h"
#include "file.h"
#include "platform/futex.h"
#include "settings.h"
#include "utf8.h"

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kNotifyInterval = std::chrono::milliseconds(100);
constexpr auto kApplyWait = std::chrono::milliseconds(20);

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Entry 0 stands for the start of the file and each block adds one: 65537 bytes span two blocks
// and need three entries.
std::uint64_t max_entries(std::uint64_t file_len) { return ceil_div(file_len, kIndexBlockSize) + 1; }

template <class Bytes>
std::string_view as_chars(const Bytes& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The source kinds that take positional reads from several threads at once without a shared
// cache in between: a memory map (read by pread on its handle) and the positional-read worker.
bool takes_concurrent_reads(const ByteSource& source) {
    return source.is_mapped() || (source.is_positional() && !source.is_remote());
}

// Breaks of every 64 KiB block of `bytes` (which starts at the block-aligned `abs_offset`).
void count_blocks(const Encoding& encoding, std::string_view bytes, std::uint64_t abs_offset,
                  std::vector<std::uint64_t>& counts) {
    for (std::size_t at = 0; at < bytes.size(); at += kIndexBlockSize) {
        const std::size_t len = std::min<std::size_t>(kIndexBlockSize, bytes.size() - at);
        counts.push_back(count_line_breaks(encoding, bytes.substr(at, len), abs_offset + at));
    }
}

// Calls the notifier when at least 100 ms passed since the last call.
class NotifyTimer {
public:
    explicit NotifyTimer(const RepaintNotifier& notifier) : notifier_(notifier), last_(Clock::now()) {}
    void tick() {
        const auto now = Clock::now();
        if (now - last_ < kNotifyInterval) return;
        notify(notifier_);
        last_ = now;
    }

private:
    const RepaintNotifier& notifier_;
    Clock::time_point last_;
};

void check_chunk_size(std::uint64_t chunk_size) {
    // Chunks that were not whole blocks would leave a short block in the middle of the file, and
    // entry i of the table would no longer stand for offset i times the block size.
    if (chunk_size == 0 || chunk_size % kIndexBlockSize != 0) {
        fatal(fmt::format("internal error: index chunk size {} is not a positive multiple of {}", chunk_size,
                          kIndexBlockSize));
    }
}

// ---- parallel run -----------------------------------------------------------------------------

// Shared by the workers and the applying thread of one parallel run. Every change that another
// party may wait for is followed by an increment of `wake` and a wake-all on it.
struct IndexQueue {
    // The slots form a ring: chunk k goes to slot k % in_flight. No chunk is claimed at or beyond
    // next_apply + in_flight, so two unapplied chunks never share a slot.
    struct Slot {
        bool filled = false;
        std::uint64_t chunk = 0;
        std::vector<std::uint64_t> counts;
    };

    std::mutex mutex;
    std::optional<std::uint64_t> failed_chunk;
    std::vector<Slot> slots;
    std::uint64_t next_claim = 0;
    std::uint64_t next_apply = 0;
    bool stop = false;
    std::atomic<std::uint32_t> wake{0};

    void wake_all() {
        // The increment comes before the wake so that a thread which has read the old value but is
        // not asleep yet finds it changed and does not block.
        wake.fetch_add(1, std::memory_order_release);
        futex_wake_all(wake);
    }
    // Keeps the lowest failed chunk; the caller holds the lock.
    void record_failure(std::uint64_t chunk) {
        // Chunks are claimed in ascending order, so those below a failed one are already in some
        // worker's hands and can still arrive. If 5 and then 3 fail, 3 is kept and chunks 0 to 2
        // are still applied.
        if (!failed_chunk || chunk < *failed_chunk) failed_chunk = chunk;
    }
};

// Filled in before the first worker starts, then read by all of them without a lock. `start` lies
// on a block boundary unless nothing is left to index; `in_flight` bounds the claimed but
// unapplied chunks and with them the memory their counts take.
struct RunPlan {
    const ByteSource& source;
    const Encoding& encoding;
    const CancelFlag& cancel;
    std::uint64_t start = 0;
    std::uint64_t file_len = 0;
    std::uint64_t chunk_size = 0;
    std::uint64_t chunks = 0;
    std::uint64_t in_flight = 0;
    std::uint64_t read_size = 0;
};

struct WorkerOutcome {
    std::optional<IoError> error;
    bool panicked = false;
};

// Reads and counts chunk k; the counts replace `counts`.
IoStatus count_chunk(const RunPlan& plan, std::uint64_t k, std::vector<std::uint8_t>& buffer,
                     std::vector<std::uint64_t>& counts) {
    counts.clear();
    const std::uint64_t begin = plan.start + k * plan.chunk_size;
    const std::uint64_t end = std::min(begin + plan.chunk_size, plan.file_len);
    // Reading in pieces lets the buffer stay smaller than a chunk. `read_size` must be a whole
    // number of blocks, because `count_blocks` begins a new block at the start of each piece.
    for (std::uint64_t at = begin; at < end; at += plan.read_size) {
        const std::size_t len = static_cast<std::size_t>(std::min(plan.read_size, end - at));
        auto piece = std::span<std::uint8_t>(buffer.data(), len);
        auto read = plan.source.read_exact_at(at, piece);
        if (!read) return io_fail(std::move(read.error()));
        count_blocks(plan.encoding, as_chars(piece), at, counts);
    }
    return {};
}

void index_worker_loop(const RunPlan& plan, IndexQueue& queue, WorkerOutcome& outcome,
                       std::optional<std::uint64_t>& holding) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(plan.read_size), 0);
    std::vector<std::uint64_t> counts;
    counts.reserve(static_cast<std::size_t>(plan.chunk_size / kIndexBlockSize));
    for (;;) {
        std::uint64_t k = 0;
        {
            std::unique_lock lock(queue.mutex);
            for (;;) {
                if (queue.stop || queue.failed_chunk || queue.next_claim >= plan.chunks || plan.cancel.is_set()) {
                    return;
                }
                // With 4 threads `in_flight` is 8: while chunk 3 is the next to be applied, chunks
                // up to 10 may be claimed and 11 has to wait.
                if (queue.next_claim < queue.next_apply + plan.in_flight) break;
                // Taken while the lock is held: any later change to the queue raises `wake` beyond
                // this value, so the wait below returns instead of sleeping through it. A cancel
                // does not raise it; the applying thread notices that through its own timed wait
                // and stops the queue.
                const std::uint32_t seen = queue.wake.load(std::memory_order_acquire);
                lock.unlock();
                futex_wait(queue.wake, seen);
                lock.lock();
            }
            k = queue.next_claim++;
            // Set in the same locked step as the claim, so that a claimed chunk has an owner able
            // to report it if something throws.
            holding = k;
        }
        queue.wake_all();

        auto counted = count_chunk(plan, k, buffer, counts);
        if (!counted) {
            bool first = false;
            {
                std::lock_guard lock(queue.mutex);
                first = !queue.failed_chunk || k < *queue.failed_chunk;
                queue.record_failure(k);
                holding.reset();
            }
            queue.wake_all();
            if (first) {
                outcome.error = std::move(counted.error());
                return;
            }
            continue;
        }
        {
            std::lock_guard lock(queue.mutex);
            auto& slot = queue.slots[static_cast<std::size_t>(k % plan.in_flight)];
            // The swap hands the counts over without copying and brings back a used vector, whose
            // memory serves the next chunk once `count_chunk` has cleared it.
            slot.counts.swap(counts);
            slot.chunk = k;
            slot.filled = true;
            holding.reset();
        }
        queue.wake_all();
    }
}

// How much lower than the threads that started them the counting workers are scheduled.
constexpr int kIndexWorkerNice = 10;

// Body of one "indexer-N" thread. Anything that escapes the loop counts as an abnormal stop: the
// chunk in hand is recorded as failed so that the applying thread never waits for it.
void index_worker(const RunPlan& plan, IndexQueue& queue, WorkerOutcome& outcome) {
    // Counting lines is background work: it yields the processors to the window's frame and
    // its painter (a failure to lower the priority changes nothing else).
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kIndexWorkerNice);
    // Lives outside the `try` so that the handler still knows which chunk was in hand.
    std::optional<std::uint64_t> holding;
    try {
        index_worker_loop(plan, queue, outcome, holding);
    } catch (...) {
        outcome.panicked = true;
        {
            std::lock_guard lock(queue.mutex);
            if (holding) queue.record_failure(*holding);
        }
        queue.wake_all();
    }
}

struct ParallelResult {
    bool no_worker = false;
    bool completed = false;
    std::optional<IoError> error;
};

// Applies the workers' results strictly in file order; returns whether every chunk arrived.
bool apply_in_order(const RunPlan& plan, IndexQueue& queue, LineIndex& index, NotifyTimer& timer) {
    std::vector<std::uint64_t> counts;
    std::unique_lock lock(queue.mutex);
    for (;;) {
        if (queue.next_apply == plan.chunks) return true;
        // An empty `failed_chunk` compares unequal, and a failure further ahead does not end the
        // run yet: the chunks before it are applied first.
        if (plan.cancel.is_set() || queue.failed_chunk == queue.next_apply) {
            queue.stop = true;
            return false;
        }
        auto& slot = queue.slots[static_cast<std::size_t>(queue.next_apply % plan.in_flight)];
        if (slot.filled && slot.chunk == queue.next_apply) {
            counts.swap(slot.counts);
            slot.filled = false;
            // Appending runs without the lock, so workers go on claiming and delivering. The slot
            // stays out of use meanwhile, because chunk next_apply + in_flight cannot be claimed
            // before the increment below.
            lock.unlock();
            index.append_blocks(counts);
            lock.lock();
            ++queue.next_apply;
            lock.unlock();
            queue.wake_all();
            timer.tick();
            lock.lock();
            continue;
        }
        const std::uint32_t seen = queue.wake.load(std::memory_order_acquire);
        lock.unlock();
        futex_wait_for(queue.wake, seen, kApplyWait);
        lock.lock();
    }
}

ParallelResult index_parallel(const RunPlan& plan, IndexQueue& queue, LineIndex& index,
                              const RepaintNotifier& notifier, std::uint64_t threads) {
    // Sized once, before any worker starts: the workers hold references to the elements, which a
    // resize would leave dangling. This thread reads an element only after joining its worker, so
    // no lock is needed.
    std::vector<WorkerOutcome> outcomes(static_cast<std::size_t>(threads));
    std::vector<ScopedWorker> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (std::uint64_t i = 0; i < threads; ++i) {
        WorkerOutcome& outcome = outcomes[static_cast<std::size_t>(i)];
        auto worker = try_spawn_scoped_worker(fmt::format("indexer-{}", i),
                                              [&plan, &queue, &outcome] { index_worker(plan, queue, outcome); });
        if (!worker) break;
        workers.push_back(std::move(*worker));
    }
    ParallelResult result;
    if (workers.empty()) {
        result.no_worker = true;
        return result;
    }

    NotifyTimer timer(notifier);
    std::exception_ptr escaped;
    try {
        apply_in_order(plan, queue, index, timer);
    } catch (...) {
        // The workers are still running on this frame's data: stop and join them first.
        escaped = std::current_exception();
        std::lock_guard lock(queue.mutex);
        queue.stop = true;
    }
    // Waiting workers have no timeout of their own; without this call they could sleep on after
    // `stop` is set and the joins would not return.
    queue.wake_all();
    if (escaped) {
        for (auto& w : workers) (void)w.join();
        std::rethrow_exception(escaped);
    }
    {
        std::lock_guard lock(queue.mutex);
        result.completed = queue.next_apply == plan.chunks;
    }
    for (std::size_t i = 0; i < workers.size(); ++i) {
        if (!workers[i].join()) outcomes[i].panicked = true;
        // Placed after the join so that every worker is waited for even when the error is already
        // known.
        if (result.error) continue;
        if (outcomes[i].panicked) {
            result.error = IoError::other("index worker panicked");
        } else if (outcomes[i].error) {
            result.error = outcomes[i].error;
        }
    }
    return result;
}

}  // namespace

// ---- LineIndex ------------------------------------------------------------------------------

LineIndex::LineIndex(std::uint64_t file_len, std::vector<std::uint64_t> totals)
    : started_(Clock::now()), file_len_(file_len), blocks_(std::move(totals)) {
    const std::uint64_t limit = max_entries(file_len);
    // Other methods rely on at least one entry, the zero for the start of the file: they call
    // `back()` and subtract one from the size.
    if (blocks_.empty()) blocks_.push_back(0);
    if (blocks_.size() > limit) blocks_.resize(static_cast<std::size_t>(limit));
    // The table grows as entries arrive (appends hold the lock, so a move is safe): a size
    // claimed by a sparse file or a web server can ask for more entries than memory holds, and
    // only the part that is really indexed may cost memory.
    if ((blocks_.size() - 1) * kIndexBlockSize >= file_len_) {
        // The given totals already cover the file, as three entries (131072 bytes) do for a file
        // of 100000 bytes, or the single zero for an empty file, so there is nothing to time.
        elapsed_ = Duration::zero();
        complete_.store(true, std::memory_order_release);
    }
}

std::shared_ptr<LineIndex> LineIndex::from_blocks(std::uint64_t file_len, std::vector<std::uint64_t> totals) {
    return std::make_shared<LineIndex>(file_len, std::move(totals));
}

// Turns counts per block into running totals: after a last entry of 900, the counts 40 and 60
// append 940 and 1000. Only one thread may append at a time, since the last entry is read and the
// new ones are inserted under separate locks.
void LineIndex::append_blocks(std::span<const std::uint64_t> counts) {
    if (counts.empty()) return;
    std::vector<std::uint64_t> totals;
    totals.reserve(counts.size());
    std::uint64_t running = 0;
    {
        std::shared_lock lock(blocks_mutex_);
        running = blocks_.back();
    }
    for (std::uint64_t c : counts) {
        running += c;
        totals.push_back(running);
    }
    std::unique_lock lock(blocks_mutex_);
    blocks_.insert(blocks_.end(), totals.begin(), totals.end());
}

std::uint64_t LineIndex::entry(std::size_t i) const {
    std::shared_lock lock(blocks_mutex_);
    return blocks_[i];
}

std::size_t LineIndex::entry_count() const {
    std::shared_lock lock(blocks_mutex_);
    return blocks_.size();
}

std::optional<std::uint64_t> LineIndex::line_start_offset(const ByteSource& source, const Encoding& encoding,
                                                          bool direct, std::uint64_t line) const {
    if (line == 0) return 0;
    std::size_t e = 0;
    std::uint64_t h = 0;
    {
        std::shared_lock lock(blocks_mutex_);
        // Entry 0 is zero and `line` is at least 1 here, so e cannot be 0 and e - 1 is a valid
        // index.
        e = static_cast<std::size_t>(std::lower_bound(blocks_.begin(), blocks_.end(), line) - blocks_.begin());
        if (e == blocks_.size()) return std::nullopt;
        h = blocks_[e - 1];
    }
    const std::uint64_t block_start = (e - 1) * kIndexBlockSize;
    const std::uint64_t block_end = std::min<std::uint64_t>(e * kIndexBlockSize, file_len_);
    // The lock is released before this read, which may be slow, so that appends can go on; entries
    // once written do not change.
    auto view = source.read_range(block_start, block_end, direct);
    if (!view) return std::nullopt;
    const NthBreak hit = encoding.find_nth_break(view->as_chars(), block_start, line - h);
    if (!hit.found) return std::nullopt;
    return block_start + hit.pos + encoding.unit();
}

// The line number is the count of breaks before the offset. For 70000 that is entry 1 plus the
// breaks in the 4464 bytes from 65536 on. Offsets past the end count as the end.
std::optional<std::uint64_t> LineIndex::line_at_offset(const ByteSource& source, const Encoding& encoding,
                                                       bool direct, std::uint64_t offset) const {
    offset = std::min(offset, file_len_);
    const std::uint64_t b = offset / kIndexBlockSize;
    std::uint64_t before = 0;
    {
        std::shared_lock lock(blocks_mutex_);
        if (b >= blocks_.size()) return std::nullopt;
        before = blocks_[static_cast<std::size_t>(b)];
    }
    const std::uint64_t block_start = b * kIndexBlockSize;
    if (offset == block_start) return before;
    auto view = source.read_range(block_start, offset, direct);
    if (!view) return std::nullopt;
    return before + count_line_breaks(encoding, view->as_chars(), block_start);
}

std::optional<std::uint64_t> LineIndex::total_lines() const {
    if (!complete()) return std::nullopt;
    // What follows the last break counts as a line even when it is empty, so an empty file has one
    // line.
    return indexed_lines() + 1;
}

std::uint64_t LineIndex::indexed_bytes() const {
    const std::uint64_t n = entry_count();
    // n entries cover n - 1 blocks, and the cap allows for a short last block. Until the file is
    // done the result is a block boundary, which makes it the place to resume from.
    return std::min((n - 1) * kIndexBlockSize, file_len_);
}

std::uint64_t LineIndex::indexed_lines() const {
    std::shared_lock lock(blocks_mutex_);
    return blocks_.empty() ? 0 : blocks_.back();
}

double LineIndex::bytes_per_line() const {
    std::uint64_t n = 0;
    std::uint64_t lines = 0;
    {
        std::shared_lock lock(blocks_mutex_);
        n = blocks_.size();
        lines = blocks_.back();
    }
    const std::uint64_t bytes = std::min((n - 1) * kIndexBlockSize, file_len_);
    // With nothing indexed a fixed 80 is returned; with bytes but no break yet, they all count as
    // one line, which also avoids dividing by zero.
    if (bytes == 0) return 80.0;
    if (lines == 0) return static_cast<double>(bytes);
    return static_cast<double>(bytes) / static_cast<double>(lines);
}

std::optional<LineIndex::Duration> LineIndex::elapsed() const {
    std::shared_lock lock(elapsed_mutex_);
    return elapsed_;
}

std::uint64_t LineIndex::memory_bytes() const {
    std::shared_lock lock(blocks_mutex_);
    return static_cast<std::uint64_t>(blocks_.capacity()) * 8;
}

// Returns running totals, not counts per block, for the whole blocks before `offset`: 70000 gives
// entries 0 and 1. Such a prefix can be passed to `from_blocks`, and indexing then continues after
// it.
std::vector<std::uint64_t> LineIndex::block_counts(std::uint64_t offset) const {
    std::shared_lock lock(blocks_mutex_);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(offset / kIndexBlockSize + 1, blocks_.size()));
    return std::vector<std::uint64_t>(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(n));
}

void LineIndex::mark_finished() {
    // Keeps the zero time of a table that was complete from the start.
    if (complete()) return;
    {
        std::unique_lock lock(elapsed_mutex_);
        elapsed_ = std::max(Duration::zero(), std::chrono::duration_cast<Duration>(Clock::now() - started_));
    }
    // Raised only after the time is stored, so that whoever sees the index complete can also find
    // its duration.
    complete_.store(true, std::memory_order_release);
}

void LineIndex::mark_failed() { failed_.store(true, std::memory_order_release); }

// ---- indexing -------------------------------------------------------------------------------

IndexRunResult index_sequential(const ByteSource& source, const Encoding& encoding, LineIndex& index,
                                const CancelFlag& cancel, const RepaintNotifier& notifier,
                                std::uint64_t chunk_size) {
    check_chunk_size(chunk_size);
    const std::uint64_t file_len = index.file_len();
    std::uint64_t position = index.indexed_bytes();
    if (position >= file_len) return {};
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(chunk_size, file_len - position)), 0);
    std::vector<std::uint64_t> counts;
    counts.reserve(static_cast<std::size_t>(chunk_size / kIndexBlockSize));
    NotifyTimer timer(notifier);
    while (position < file_len) {
        // Checked between chunks: whatever was appended before a cancel stays in the index.
        if (cancel.is_set()) return {IndexRunStatus::Cancelled, {}};
        const std::size_t len = static_cast<std::size_t>(std::min(chunk_size, file_len - position));
        auto piece = std::span<std::uint8_t>(buffer.data(), len);
        auto read = source.read_exact_at(position, piece);
        if (!read) return {IndexRunStatus::Failed, std::move(read.error())};
        counts.clear();
        count_blocks(encoding, as_chars(piece), position, counts);
        index.append_blocks(counts);
        timer.tick();
        position += len;
    }
    return {};
}

void build_line_index(const ByteSource& source, const Encoding& encoding, LineIndex& index,
                      const CancelFlag& cancel, const RepaintNotifier& notifier, std::uint64_t threads,
                      std::uint64_t chunk_size) {
    check_chunk_size(chunk_size);
    IndexRunResult outcome;
    if (threads < 2) {
        outcome = index_sequential(source, encoding, index, cancel, notifier, chunk_size);
    } else {
        RunPlan plan{source, encoding, cancel};
        plan.start = index.indexed_bytes();
        plan.file_len = index.file_len();
        plan.chunk_size = chunk_size;
        plan.chunks = ceil_div(plan.file_len - plan.start, chunk_size);
        plan.in_flight = 2 * threads;
        plan.read_size = std::min(chunk_size, kIndexReadSize);
        IndexQueue queue;
        queue.slots.resize(static_cast<std::size_t>(plan.in_flight));
        ParallelResult run = index_parallel(plan, queue, index, notifier, threads);
        if (run.no_worker) {
            outcome = index_sequential(source, encoding, index, cancel, notifier, chunk_size);
        } else if (!run.completed) {
            // Looked at before the workers' errors, so a run that was both cancelled and failed
            // counts as cancelled.
            if (cancel.is_set()) {
                outcome.status = IndexRunStatus::Cancelled;
            } else {
                outcome.status = IndexRunStatus::Failed;
                outcome.error = run.error ? *run.error : IoError::other("index worker stopped");
            }
        }
    }
    switch (outcome.status) {
        case IndexRunStatus::Failed:
            index.mark_failed();
            notify(notifier);
            return;
        case IndexRunStatus::Finished:
            index.mark_finished();
            notify(notifier);
            return;
        // Neither flag is set and nobody is notified; the index keeps its partial entries.
        case IndexRunStatus::Cancelled:
            return;
    }
}

// The shared pointers keep index and source alive for the whole run, but `encoding` is a plain
// reference, so the object behind it must outlive this call.
void indexer_main(RepaintNotifier notifier, SharedLineIndex index, std::shared_ptr<const ByteSource> source,
                  CancelFlag cancel, const Encoding& encoding) {
    if (!index || !source) return;
    const std::uint64_t remaining = index->file_len() - index->indexed_bytes();
    const std::uint64_t chunks = ceil_div(remaining, kIndexChunkSize);
    std::uint64_t threads = 1;
    // Up to three chunks stay on this thread. Threads beyond the number of chunks would find
    // nothing to claim: with 8 allowed and 5 chunks, 5 are asked for.
    if (takes_concurrent_reads(*source) && chunks > 3) threads = std::min(index_thread_count(), chunks);
    build_line_index(*source, encoding, *index, cancel, notifier, threads, kIndexChunkSize);
}

std::uint64_t index_thread_count_from(const char* env_value, std::uint64_t processors) {
    const std::uint64_t fallback = std::min<std::uint64_t>(std::max<std::uint64_t>(processors, 1), 8);
    if (env_value == nullptr) return fallback;
    std::string_view text = utf8::trim_white_space(env_value);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return fallback;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return fallback;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying whether value * 10 + digit would exceed 64 bits. Such a number
        // gives the fallback, not the upper limit of 64.
        if (value > (UINT64_MAX - digit) / 10) return fallback;
        value = value * 10 + digit;
    }
    // "0" gives 1 and "100" gives 64, while "-2" or "4x" has already taken the fallback above.
    return std::clamp<std::uint64_t>(value, 1, 64);
}

std::uint64_t index_thread_count() {
    if (const auto installed = engine_settings().index_threads) return *installed;
    return index_thread_count_from(nullptr, std::thread::hardware_concurrency());
}

}  // namespace quorvel
