/*
 * Reads a source in blocks of one size, on a background thread or in the caller's, with one cache
 * of recently used blocks for both. read_chunked answers from the cache, or queues the missing
 * blocks through the channel and returns nothing. read_worker_loop gathers the queued numbers,
 * joins neighbours into runs, fetches them and calls the notifier, after which the caller can ask
 * again. The direct reads wait for the data and bypass the cache for long ranges. The cache, the
 * pending set and the notifier each have their own mutex.
 */
#include "file/read_worker.h"

#include <algorithm>

namespace quorvel {
namespace {

constexpr std::uint64_t kCacheBudget = 67'108'864;  // 64 MiB of blocks whatever their size
constexpr std::uint64_t kMaxRun = 16;
// A direct read of this many bytes or more bypasses the cache, so it pushes out none of the blocks
// held there.
constexpr std::uint64_t kDirectLimit = 1'048'576;

// Appends the part of block k (starting at block_start) that lies inside [a, b).
void append_part(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& block, std::uint64_t block_start,
                 std::uint64_t a, std::uint64_t b) {
    const std::uint64_t from = std::max(a, block_start) - block_start;
    // With blocks of 100 bytes and the range [150, 320), block 1 gives its bytes 50 to 100 and
    // block 3 its bytes 0 to 20. Callers pass only blocks that begin before b, so the subtraction
    // cannot wrap.
    const std::uint64_t to = std::min<std::uint64_t>(b - block_start, block.size());
    if (from < to) out.insert(out.end(), block.begin() + from, block.begin() + to);
}

}  // namespace

// ---- channel ----

bool RequestChannel::send(std::uint64_t block) {
    {
        std::lock_guard lock(mutex_);
        // Without a receiver nothing would ever empty the queue, so the request is refused.
        if (receiver_closed_) return false;
        queue_.push_back(block);
    }
    ready_.notify_one();
    return true;
}

std::optional<std::uint64_t> RequestChannel::receive() {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping and after each wake-up, so a request sent before the
    // wait began is not missed.
    ready_.wait(lock, [&] { return !queue_.empty() || sender_closed_; });
    // Requests of a dropped source are not worth reading any more.
    if (sender_closed_) return std::nullopt;
    const std::uint64_t block = queue_.front();
    queue_.pop_front();
    return block;
}

// Does not look at sender_closed_: a batch already begun may still take what is queued, and the
// next receive then ends the loop.
std::optional<std::uint64_t> RequestChannel::try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    const std::uint64_t block = queue_.front();
    queue_.pop_front();
    return block;
}

void RequestChannel::close_sending() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a receiver between testing its condition and falling asleep
        // cannot miss the change.
        sender_closed_ = true;
    }
    ready_.notify_all();
}

void RequestChannel::close_receiving() {
    std::lock_guard lock(mutex_);
    receiver_closed_ = true;
    queue_.clear();
}

RequestSender::~RequestSender() {
    if (channel_) channel_->close_sending();
}

void RequestSender::send(std::uint64_t block) const { (void)channel_->send(block); }

RequestReceiver::~RequestReceiver() {
    // An end whose channel has been moved away must not close it, or it would stop the end that
    // took over.
    if (channel_) channel_->close_receiving();
}

// ---- shared state ----

ReadWorker::ReadWorker(std::unique_ptr<ReadAt> reader, std::uint64_t size, std::uint64_t block_size, bool remote,
                       bool positional, const ReadWorkerTuning& tuning)
    : reader_(std::move(reader)),
      size_(size),
      block_size_(std::max<std::uint64_t>(block_size, 1)),
      capacity_(std::max<std::uint64_t>(tuning.capacity.value_or(kCacheBudget / block_size_), 1)),
      max_run_(std::max<std::uint64_t>(tuning.max_run.value_or(kMaxRun), 1)),
      direct_limit_(tuning.direct_limit.value_or(kDirectLimit)),
      remote_(remote),
      positional_(positional) {}

// The last block may be short: with 250 bytes in blocks of 100, block 2 ends at 250.
std::uint64_t ReadWorker::block_end(std::uint64_t k) const { return std::min(size_, (k + 1) * block_size_); }

std::optional<std::vector<std::uint8_t>> ReadWorker::read_chunked(std::uint64_t a, std::uint64_t b,
                                                                  const RequestSender& sender) {
    if (b > size_) b = size_;
    if (a >= b) return std::vector<std::uint8_t>{};
    const std::uint64_t first = a / block_size_;
    // b is exclusive, so [100, 200) with blocks of 100 touches block 1 alone.
    const std::uint64_t last = (b - 1) / block_size_;
    std::vector<BlockBytes> present;
    std::vector<std::uint64_t> missing;
    {
        std::lock_guard lock(cache_mutex_);
        for (std::uint64_t k = first; k <= last; ++k) {
            ++clock_;
            auto it = cache_.find(k);
            if (it == cache_.end()) {
                missing.push_back(k);
                continue;
            }
            it->second.last_use = clock_;
            // Shares ownership of the bytes, so the copy below can run without the lock even if
            // the block is evicted meanwhile.
            present.push_back(it->second.bytes);
        }
    }
    // One missing block is enough to return nothing. Past this point `present` holds every block
    // from first to last in order, which the index k - first relies on.
    if (!missing.empty()) {
        std::lock_guard lock(pending_mutex_);
        for (std::uint64_t k : missing) {
            // insert reports true only for a number not yet pending, so repeated calls for the
            // same range queue each block once until the loop clears its mark.
            if (pending_.insert(k).second) sender.send(k);
        }
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(b - a));
    for (std::uint64_t k = first; k <= last; ++k) append_part(out, *present[k - first], k * block_size_, a, b);
    return out;
}

IoResult<std::vector<std::uint8_t>> ReadWorker::read_direct(std::uint64_t a, std::uint64_t b) {
    if (b > size_) b = size_;
    if (a >= b) return std::vector<std::uint8_t>{};
    if (b - a >= direct_limit_) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(b - a));
        if (auto r = read_exact_uncached(a, out); !r) return io_fail(r.error());
        return out;
    }
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(b - a));
    for (std::uint64_t k = a / block_size_; k <= (b - 1) / block_size_; ++k) {
        BlockBytes block;
        {
            std::lock_guard lock(cache_mutex_);
            ++clock_;
            auto it = cache_.find(k);
            if (it != cache_.end()) {
                it->second.last_use = clock_;
                block = it->second.bytes;
            }
        }
        // The lock is not held during the read. Two threads may therefore fetch the same block,
        // and the later one replaces the cache entry.
        if (!block) {
            auto fetched = fetch_blocks(k, k);
            if (!fetched) return io_fail(fetched.error());
            block = std::move(fetched->front());
        }
        append_part(out, *block, k * block_size_, a, b);
    }
    return out;
}

IoResult<ByteView> ReadWorker::read_direct_view(std::uint64_t a, std::uint64_t b) {
    if (b > size_) b = size_;
    // a >= b is tested first, because b - a would wrap for a reversed range. Empty and short
    // ranges take the cached way.
    if (a >= b || b - a < direct_limit_) {
        auto bytes = read_direct(a, b);
        if (!bytes) return io_fail(bytes.error());
        return ByteView::owned(std::move(*bytes));
    }
    // Not a vector: it would zero the buffer first, a whole pass over a window that the read
    // then writes again, which made a direct read of 16 MiB cost a fifth more than the read.
    const std::size_t n = static_cast<std::size_t>(b - a);
    ReadBuffer buffer = make_read_buffer(n);
    if (auto r = read_exact_uncached(a, {buffer.get(), n}); !r) return io_fail(r.error());
    return ByteView::owned(std::move(buffer), n);
}

IoResult<std::vector<BlockBytes>> ReadWorker::fetch_blocks(std::uint64_t first, std::uint64_t last) {
    // An empty source skips the clamp, since size_ - 1 would wrap; its end is then 0 and the next
    // test returns the end-of-file error.
    if (size_ > 0) last = std::min(last, (size_ - 1) / block_size_);
    const std::uint64_t start = first * block_size_;
    const std::uint64_t end = std::min(size_, (last + 1) * block_size_);
    if (first > last || start >= end) return io_fail(IoError::eof("read past end of source"));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end - start));
    // Counts attempts, failed ones included, while bytes_read_ grows only after success. Relaxed
    // order is enough because no other data is published through these counters.
    reads_.fetch_add(1, std::memory_order_relaxed);
    // One read covers the whole run, so a failure caches none of its blocks.
    if (auto r = reader_->read_exact_at(start, bytes); !r) {
        mark_failed();
        return io_fail(r.error());
    }
    bytes_read_.fetch_add(end - start, std::memory_order_relaxed);

    std::vector<BlockBytes> out;
    out.reserve(static_cast<std::size_t>(last - first + 1));
    // Taken only after the read, so lookups of cached blocks do not wait for the disk.
    std::lock_guard lock(cache_mutex_);
    for (std::uint64_t k = first; k <= last; ++k) {
        const std::uint64_t from = k * block_size_ - start;
        const std::uint64_t to = block_end(k) - start;
        auto block = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin() + from, bytes.begin() + to);
        ++clock_;
        // Evicts the entry with the smallest last_use, found by a full scan: of two blocks last
        // used at 5 and 9, the first goes. The capacity is at least 1, so a full cache has an
        // entry to give up.
        if (cache_.size() >= capacity_) {
            auto victim = cache_.begin();
            for (auto it = cache_.begin(); it != cache_.end(); ++it) {
                if (it->second.last_use < victim->second.last_use) victim = it;
            }
            cache_.erase(victim);
        }
        cache_.insert_or_assign(k, CacheEntry{block, clock_});
        // The result shares the bytes with the cache, so a run longer than the capacity still
        // returns all its blocks.
        out.push_back(std::move(block));
    }
    return out;
}

IoStatus ReadWorker::read_exact_uncached(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    reads_.fetch_add(1, std::memory_order_relaxed);
    if (auto r = reader_->read_exact_at(offset, buffer); !r) {
        mark_failed();
        return r;
    }
    bytes_read_.fetch_add(buffer.size(), std::memory_order_relaxed);
    return {};
}

void ReadWorker::set_notifier(RepaintNotifier callback) {
    // The loop holds this lock while it calls the notifier, so after this returns the old callback
    // is neither running nor called again. A callback must not call set_notifier itself.
    std::lock_guard lock(notifier_mutex_);
    notifier_ = std::move(callback);
}

std::vector<std::uint64_t> ReadWorker::cached_block_numbers() const {
    std::lock_guard lock(cache_mutex_);
    std::vector<std::uint64_t> out;
    for (const auto& [k, entry] : cache_) out.push_back(k);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::uint64_t> ReadWorker::pending_block_numbers() const {
    std::lock_guard lock(pending_mutex_);
    std::vector<std::uint64_t> out(pending_.begin(), pending_.end());
    std::sort(out.begin(), out.end());
    return out;
}

// ---- the thread ----

StartedReadWorker start_read_worker(std::unique_ptr<ReadAt> reader, std::uint64_t size, std::uint64_t block_size,
                                    bool remote, bool positional, const ReadWorkerTuning& tuning) {
    auto channel = std::make_shared<RequestChannel>();
    auto state = std::make_shared<ReadWorker>(std::move(reader), size, block_size, remote, positional, tuning);
    // The job spawner keeps its body copyable, so the receiving end travels in a shared box.
    auto receiver = std::make_shared<std::optional<RequestReceiver>>(RequestReceiver(channel));
    spawn_worker("chunk-loader", [receiver, shared = state]() mutable {
        auto rx = std::move(**receiver);
        receiver->reset();
        read_worker_loop(std::move(rx), std::move(shared));
    });
    // Destroying the returned sender closes the channel, which makes receive return nothing and
    // ends the thread. The thread shares the state, so it stays alive until the loop is done.
    return {std::make_unique<RequestSender>(std::move(channel)), std::move(state)};
}

void read_worker_loop(RequestReceiver receiver, std::shared_ptr<ReadWorker> state) {
    while (auto head = receiver.receive()) {
        // Sleeps for the first request, then takes whatever else is waiting. Requests 7, 3, 4
        // become the sorted batch 3, 4, 7 and two reads: 3 to 4, and 7.
        std::vector<std::uint64_t> batch{*head};
        while (auto more = receiver.try_receive()) batch.push_back(*more);
        std::sort(batch.begin(), batch.end());
        batch.erase(std::unique(batch.begin(), batch.end()), batch.end());
        // Keeps the numbers that the cache filter drops, because their pending marks must be
        // cleared too; a mark left behind would stop read_chunked from ever queuing that block
        // again.
        const std::vector<std::uint64_t> full = batch;
        {
            std::lock_guard lock(state->cache_mutex_);
            std::erase_if(batch, [&](std::uint64_t k) { return state->cache_.contains(k); });
        }
        std::size_t i = 0;
        while (i < batch.size()) {
            // j + 1 - i is the length of the run so far. With a limit of 16, blocks 0 to 19 are
            // read as 0 to 15 and 16 to 19.
            std::size_t j = i;
            while (j + 1 < batch.size() && batch[j + 1] == batch[j] + 1 && j + 1 - i < state->max_run_) ++j;
            (void)state->fetch_blocks(batch[i], batch[j]);  // a failure marks the state
            i = j + 1;
        }
        {
            // Marks are cleared after failed fetches too, so a later read can ask again. This
            // comes before the notifier: a caller it wakes could otherwise find a block still
            // marked and not queue it.
            std::lock_guard lock(state->pending_mutex_);
            for (std::uint64_t k : full) state->pending_.erase(k);
        }
        std::lock_guard lock(state->notifier_mutex_);
        if (state->notifier_) state->notifier_();
    }
}

}  // namespace quorvel
