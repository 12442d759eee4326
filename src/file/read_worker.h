// The read worker under a worker-kind ByteSource: fixed blocks read through a ReadAt into a
// shared least-recently-used cache by one "chunk-loader" thread. The user interface never waits
// for that thread (a read of missing blocks requests them and answers "unavailable"); threads
// that must have the bytes read directly, loading missing blocks themselves.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "error.h"
#include "file.h"
#include "jobs.h"

namespace quorvel {

// A block's bytes, immutable and shared between the cache and readers.
using BlockBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The unbounded first-in first-out channel of block numbers from the sources to the thread.
// It closes when its one sender is dropped.
class RequestChannel {
public:
    // False when the receiver is gone.
    bool send(std::uint64_t block);
    // Waits for the next number; none once the sending end is closed (queued numbers dropped).
    std::optional<std::uint64_t> receive();
    // The next number if one is queued, without waiting.
    std::optional<std::uint64_t> try_receive();
    void close_sending();
    void close_receiving();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::uint64_t> queue_;
    bool sender_closed_ = false;
    bool receiver_closed_ = false;
};

// The sending end: closing it (by dropping it) ends the worker thread after its batch.
class RequestSender {
public:
    explicit RequestSender(std::shared_ptr<RequestChannel> channel) : channel_(std::move(channel)) {}
    ~RequestSender();
    RequestSender(const RequestSender&) = delete;
    RequestSender& operator=(const RequestSender&) = delete;
    // A send after the thread ended is dropped silently.
    void send(std::uint64_t block) const;

private:
    std::shared_ptr<RequestChannel> channel_;
};

// The receiving end, owned by the thread.
class RequestReceiver {
public:
    explicit RequestReceiver(std::shared_ptr<RequestChannel> channel) : channel_(std::move(channel)) {}
    ~RequestReceiver();
    RequestReceiver(RequestReceiver&&) = default;
    RequestReceiver(const RequestReceiver&) = delete;
    std::optional<std::uint64_t> receive() { return channel_->receive(); }
    std::optional<std::uint64_t> try_receive() { return channel_->try_receive(); }

private:
    std::shared_ptr<RequestChannel> channel_;
};

// Sizes a test may shrink; empty fields take the program's values.
struct ReadWorkerTuning {
    std::optional<std::uint64_t> capacity;      // blocks; default 67,108,864 / block size
    std::optional<std::uint64_t> max_run;       // blocks per reader call of the thread; 16
    std::optional<std::uint64_t> direct_limit;  // direct reads this long skip the cache; 1 MiB
};

// The state shared by the source and its thread.
class ReadWorker {
public:
    ReadWorker(std::unique_ptr<ReadAt> reader, std::uint64_t size, std::uint64_t block_size, bool remote,
               bool positional, const ReadWorkerTuning& tuning = {});

    std::uint64_t size() const { return size_; }
    std::uint64_t block_size() const { return block_size_; }
    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t max_run() const { return max_run_; }
    std::uint64_t direct_limit() const { return direct_limit_; }
    bool remote() const { return remote_; }
    bool positional() const { return positional_; }
    // Bytes fetched through the reader (cache fills, direct reads, ByteSource::read_exact_at).
    std::uint64_t bytes_read() const { return bytes_read_.load(std::memory_order_relaxed); }
    // Calls made on the reader.
    std::uint64_t reads() const { return reads_.load(std::memory_order_relaxed); }
    // Set when a read through the reader failed; never cleared.
    bool read_failed() const { return read_failed_.load(std::memory_order_relaxed); }

    // Chunked read of [a, min(b, size)): an owned copy when every block is cached; else
    // the missing blocks are requested (each once while pending) and the answer is none.
    std::optional<std::vector<std::uint8_t>> read_chunked(std::uint64_t a, std::uint64_t b,
                                                          const RequestSender& sender);
    // Read in the calling thread: short ranges block by block through the cache, ranges of
    // direct_limit or more straight from the reader.
    IoResult<std::vector<std::uint8_t>> read_direct(std::uint64_t a, std::uint64_t b);
    // read_direct as an owned view, the read of ByteSource::read_range: a range of direct_limit
    // or more is read into a buffer that is not zeroed first, so that reading a window costs
    // what the reader's call costs.
    IoResult<ByteView> read_direct_view(std::uint64_t a, std::uint64_t b);
    // Blocks first..last (last cut to the final block) read with one reader call and cached;
    // their bytes in order.
    IoResult<std::vector<BlockBytes>> fetch_blocks(std::uint64_t first, std::uint64_t last);
    // The reader call of ByteSource::read_exact_at (counted, no cache).
    IoStatus read_exact_uncached(std::uint64_t offset, std::span<std::uint8_t> buffer);

    void set_notifier(RepaintNotifier callback);

    // Inspection for tests and diagnostics.
    std::vector<std::uint64_t> cached_block_numbers() const;
    std::vector<std::uint64_t> pending_block_numbers() const;

private:
    friend void read_worker_loop(RequestReceiver receiver, std::shared_ptr<ReadWorker> state);
    struct CacheEntry {
        BlockBytes bytes;
        std::uint64_t last_use;
    };
    std::uint64_t block_end(std::uint64_t k) const;
    void mark_failed() { read_failed_.store(true, std::memory_order_relaxed); }

    mutable std::mutex cache_mutex_;
    std::unordered_map<std::uint64_t, CacheEntry> cache_;
    std::uint64_t clock_ = 0;

    std::unique_ptr<ReadAt> reader_;
    std::uint64_t size_;
    std::uint64_t block_size_;
    std::uint64_t capacity_;
    std::uint64_t max_run_;
    std::uint64_t direct_limit_;

    mutable std::mutex pending_mutex_;
    std::unordered_set<std::uint64_t> pending_;

    std::mutex notifier_mutex_;
    RepaintNotifier notifier_;

    std::atomic<std::uint64_t> reads_{0};
    std::atomic<std::uint64_t> bytes_read_{0};
    std::atomic<bool> read_failed_{false};
    bool remote_;
    bool positional_;
};

struct StartedReadWorker {
    std::unique_ptr<RequestSender> sender;
    std::shared_ptr<ReadWorker> state;
};

// Builds the state with an empty cache, creates the channel and starts the "chunk-loader"
// thread (never joined). A refused thread ends the program ("failed to spawn worker thread").
StartedReadWorker start_read_worker(std::unique_ptr<ReadAt> reader, std::uint64_t size, std::uint64_t block_size,
                                    bool remote, bool positional, const ReadWorkerTuning& tuning = {});

// The thread's body: batches all queued requests, reads runs of consecutive missing blocks,
// clears them from the pending set and calls the notifier; returns when the channel closes.
void read_worker_loop(RequestReceiver receiver, std::shared_ptr<ReadWorker> state);

}  // namespace quorvel
