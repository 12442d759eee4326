// The line index of one opened file version: for every 64 KiB block of the file, the number of
// line breaks before it. Lines are found by reading one block and counting, so the table costs
// 8 bytes per 64 KiB however many lines the file has. One "indexer" thread (alone or with a
// pool of "indexer-N" workers) fills it from the front; readers on any thread use whatever part
// exists at the moment. The index describes the opened file's bytes only, never the edits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <vector>

#include "error.h"
#include "jobs.h"

namespace quorvel {

class ByteSource;
struct Encoding;

// Bytes per table entry; the table is the running total of breaks at every multiple of this.
inline constexpr std::uint64_t kIndexBlockSize = 65'536;
// The unit of work of the indexer (one read in sequential mode, one claim in parallel mode).
inline constexpr std::uint64_t kIndexChunkSize = 4'194'304;
// Parallel workers read their chunk in pieces of at most this many bytes.
inline constexpr std::uint64_t kIndexReadSize = 262'144;

class LineIndex {
public:
    using Duration = std::chrono::nanoseconds;

    // A new shared record for a file of `file_len` bytes that starts from `totals` (entry i =
    // breaks before i x 64 KiB). An empty list becomes [0]; a list longer than the file has
    // blocks (+1) is cut. A list that covers the file is complete at once with elapsed zero.
    static std::shared_ptr<LineIndex> from_blocks(std::uint64_t file_len, std::vector<std::uint64_t> totals);

    // Turns per-block break counts into running totals on top of the last entry and appends
    // them. Only the indexing thread calls this.
    void append_blocks(std::span<const std::uint64_t> counts);

    // Offset where the 0-based `line` starts, when its break lies inside the indexed part and
    // the block holding it can be read; none otherwise (the caller estimates). `direct` goes
    // to ByteSource::read_range.
    std::optional<std::uint64_t> line_start_offset(const ByteSource& source, const Encoding& encoding,
                                                   bool direct, std::uint64_t line) const;
    // Number of breaks before `offset` (clamped to the file length), when the offset's block
    // has a table entry and the bytes before it in that block can be read; none otherwise.
    std::optional<std::uint64_t> line_at_offset(const ByteSource& source, const Encoding& encoding,
                                                bool direct, std::uint64_t offset) const;

    // Last entry + 1 once complete, else none.
    std::optional<std::uint64_t> total_lines() const;
    // min((entries - 1) x 64 KiB, file_len): how far the table reaches.
    std::uint64_t indexed_bytes() const;
    // The last entry: breaks inside the indexed part.
    std::uint64_t indexed_lines() const;
    // Mean line length of the indexed part, for estimates beyond it: 80.0 when nothing is
    // indexed, the indexed bytes when that part holds no break.
    double bytes_per_line() const;
    // None while indexing; the indexing time once finished; zero when complete at creation.
    std::optional<Duration> elapsed() const;
    // Reserved table capacity x 8.
    std::uint64_t memory_bytes() const;
    // Copy of the first min(offset / 64 KiB + 1, entries) totals, to seed the next version of
    // a file whose front did not change.
    std::vector<std::uint64_t> block_counts(std::uint64_t offset) const;
    // Number of table entries (at least 1).
    std::size_t entry_count() const;

    std::uint64_t file_len() const { return file_len_; }
    std::chrono::steady_clock::time_point started() const { return started_; }
    bool complete() const { return complete_.load(std::memory_order_acquire); }
    bool failed() const { return failed_.load(std::memory_order_acquire); }

    // Outcome records, written once by the indexer: elapsed first, then the flag.
    void mark_finished();
    void mark_failed();

    LineIndex(std::uint64_t file_len, std::vector<std::uint64_t> totals);
    LineIndex(const LineIndex&) = delete;
    LineIndex& operator=(const LineIndex&) = delete;

private:
    std::uint64_t entry(std::size_t i) const;

    const std::chrono::steady_clock::time_point started_;
    const std::uint64_t file_len_;
    mutable std::shared_mutex blocks_mutex_;
    std::vector<std::uint64_t> blocks_;
    mutable std::shared_mutex elapsed_mutex_;
    std::optional<Duration> elapsed_;
    std::atomic<bool> complete_{false};
    std::atomic<bool> failed_{false};
};

using SharedLineIndex = std::shared_ptr<LineIndex>;

// Body of the thread "indexer": picks the thread count (parallel only for sources that take
// concurrent positional reads, and only with more than 3 chunks left) and indexes the rest of
// the file in 4 MiB chunks. Records complete or failed on the index and calls the notifier at
// most every 100 ms and once at the end; a cancelled run records nothing.
void indexer_main(RepaintNotifier notifier, SharedLineIndex index, std::shared_ptr<const ByteSource> source,
                  CancelFlag cancel, const Encoding& encoding);

// Indexes [index.indexed_bytes(), file_len) with `threads` threads (below 2: on the calling
// thread) and chunks of `chunk_size` bytes (a positive multiple of 64 KiB), then records the
// outcome as indexer_main does.
void build_line_index(const ByteSource& source, const Encoding& encoding, LineIndex& index,
                      const CancelFlag& cancel, const RepaintNotifier& notifier, std::uint64_t threads,
                      std::uint64_t chunk_size);

enum class IndexRunStatus { Finished, Cancelled, Failed };
struct IndexRunResult {
    IndexRunStatus status = IndexRunStatus::Finished;
    IoError error;  // meaningful for Failed
};

// Counts on the calling thread, appending after every chunk; records nothing on the index.
IndexRunResult index_sequential(const ByteSource& source, const Encoding& encoding, LineIndex& index,
                                const CancelFlag& cancel, const RepaintNotifier& notifier,
                                std::uint64_t chunk_size);

// Worker count for the indexer: the installed EngineSettings' count (QUORVEL_INDEX_THREADS read
// at start-up), else the processor count's.
std::uint64_t index_thread_count();
// The rule behind index_thread_count: a trimmed decimal (optional leading "+"), 0 raised to 1,
// above 64 lowered to 64; unset or not a number: min(processors, 8) (processors 0 counts as 1).
std::uint64_t index_thread_count_from(const char* env_value, std::uint64_t processors);

}  // namespace quorvel
