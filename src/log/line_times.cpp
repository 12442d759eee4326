#include "log/line_times.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "lines.h"
#include "log/times.h"

namespace quorvel {
namespace {

std::optional<WalkFailure> scan_lines(const PieceTree& text, std::uint64_t start, std::uint64_t stop,
                                      const CancelFlag& cancel, LineTimesBlock& out) {
    const Encoding& enc = text.encoding();
    // Room for lines of about 100 bytes, so that most blocks never grow their list.
    out.timed.reserve(static_cast<std::size_t>((stop - start) / 100 + 16));
    std::optional<WalkFailure> failure;
    const bool read = visit_lines_between(text, start, stop, [&](std::uint64_t offset, std::string_view line) {
        ++out.lines;
        if (auto ts = timestamp_of_line_bytes(enc, line)) out.timed.push_back({offset, *ts});
        if (out.lines % kWalkCheckLines == 0 && cancel.is_set()) {
            failure = WalkFailure::cancelled();
            return false;
        }
        return true;
    });
    if (!read) return WalkFailure::unreadable();
    return failure;
}

}  // namespace

std::optional<std::uint64_t> line_start_at_or_after(const PieceTree& text, std::uint64_t offset) {
    const Encoding& enc = text.encoding();
    if (offset <= enc.content_start) return std::min(enc.content_start, text.len());
    if (offset >= text.len()) return text.len();
    return next_line_start(text, offset - enc.unit());
}


unsigned log_walk_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

namespace {

struct BlockGeometry {
    std::uint64_t first = 0;  // the content start
    std::uint64_t block_bytes = 4096;
    std::uint64_t count = 0;
};

BlockGeometry block_geometry(const PieceTree& text, const LineTimesOptions& options) {
    const std::uint64_t len = text.len();
    BlockGeometry g;
    g.block_bytes = std::max<std::uint64_t>(options.block_bytes, 4096);
    g.block_bytes &= ~static_cast<std::uint64_t>(1);  // UTF-16 blocks start on a unit
    g.first = std::min(text.encoding().content_start, len);
    g.count = (len - g.first + g.block_bytes - 1) / g.block_bytes;
    return g;
}

// How long the calling thread waits for a block before it looks at the cancel flag again.
constexpr std::chrono::milliseconds kBlockWaitSlice{50};

struct SlotState {
    std::optional<WalkFailure> failure;
    std::uint64_t end = 0;
    bool done = false;
};

}  // namespace

std::size_t line_block_slots(const PieceTree& text, const LineTimesOptions& options) {
    const BlockGeometry g = block_geometry(text, options);
    const unsigned threads = std::max(1u, options.threads);
    // At most `ahead` blocks past the one handed out next are scanned; the ring of results
    // bounds the memory held.
    const std::uint64_t ahead = threads > 1 ? static_cast<std::uint64_t>(threads) * 4 : 1;
    return static_cast<std::size_t>(std::min<std::uint64_t>(ahead, std::max<std::uint64_t>(g.count, 1)));
}

WalkResult<std::uint64_t> run_line_blocks(const PieceTree& text, const LineTimesOptions& options,
                                          const CancelFlag& cancel, const LineBlockScan& scan,
                                          const LineBlockDeliver& deliver) {
    const std::uint64_t len = text.len();
    const unsigned threads = std::max(1u, options.threads);
    const BlockGeometry g = block_geometry(text, options);
    const std::uint64_t count = g.count;
    const std::uint64_t slots = line_block_slots(text, options);

    // Blocks are scanned by whichever thread is free and handed out in order on this thread as
    // they complete. This thread scans too while the block it waits for is not done.
    std::vector<SlotState> ring(static_cast<std::size_t>(slots));
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t next_take = 0;
    std::uint64_t next_out = 0;
    bool stop = false;

    // Takes the next block to scan when there is room for it; none when there is nothing to take.
    auto take = [&](std::unique_lock<std::mutex>&) -> std::optional<std::uint64_t> {
        if (stop || next_take >= count || next_take >= next_out + slots) return std::nullopt;
        return next_take++;
    };
    // Block `index`: the lines from the first line start at or after its first byte up to the
    // first line start at or after the next block's first byte, so every line falls in exactly
    // one block (a block inside one long line has none).
    auto scan_and_store = [&](std::uint64_t index) {
        SlotState result;
        const std::size_t slot = static_cast<std::size_t>(index % slots);
        const std::uint64_t from = g.first + index * g.block_bytes;
        auto start = line_start_at_or_after(text, from);
        auto stop_at = line_start_at_or_after(text, std::min(len, from + g.block_bytes));
        if (!start || !stop_at) {
            result.failure = WalkFailure::unreadable();
        } else {
            result.end = std::max(*start, *stop_at);
            // A scan that throws must still mark its block done, or the walk would wait for it
            // for ever: the walk ends with the worker's failure instead.
            try {
                result.failure = scan(slot, *start, std::max(*start, *stop_at));
            } catch (...) {
                result.failure = WalkFailure::worker_failed();
            }
        }
        result.done = true;
        {
            std::lock_guard lock(mutex);
            ring[slot] = std::move(result);
        }
        changed.notify_all();
    };
    auto worker_body = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || next_take >= count || next_take < next_out + slots; });
            auto index = take(lock);
            if (!index) return;
            lock.unlock();
            scan_and_store(*index);
            lock.lock();
        }
    };

    std::vector<std::optional<ScopedWorker>> workers;
    // However this thread leaves (a failure, or a throw of `deliver`), the workers are told to
    // stop before they are joined.
    auto stop_workers = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
    };
    struct StopOnExit {
        const decltype(stop_workers)& stop;
        ~StopOnExit() { stop(); }
    };
    for (unsigned t = 1; t < threads && t < count; ++t) {
        workers.push_back(try_spawn_scoped_worker("log-scan", worker_body));
        if (!workers.back()) break;
    }
    const StopOnExit stop_on_exit{stop_workers};
    auto finish = [&](WalkResult<std::uint64_t> result) {
        stop_workers();
        for (auto& w : workers) {
            // A worker's body catches what its scans throw; one that died anyway fails the walk.
            if (w && !w->join() && result) result = std::unexpected(WalkFailure::worker_failed());
        }
        return result;
    };

    while (next_out < count) {
        if (cancel.is_set()) return finish(std::unexpected(WalkFailure::cancelled()));
        std::unique_lock lock(mutex);
        SlotState& state = ring[next_out % slots];
        if (!state.done) {
            if (auto index = take(lock)) {
                lock.unlock();
                scan_and_store(*index);
            } else {
                // In slices, so that a cancel ends the wait for a block that is slow to come.
                changed.wait_for(lock, kBlockWaitSlice, [&] { return state.done; });
            }
            continue;
        }
        const SlotState ready = std::move(state);
        lock.unlock();
        if (ready.failure) return finish(std::unexpected(*ready.failure));
        if (cancel.is_set()) return finish(std::unexpected(WalkFailure::cancelled()));
        std::optional<WalkFailure> delivered;
        try {
            delivered = deliver(static_cast<std::size_t>(next_out % slots), ready.end);
        } catch (...) {
            delivered = WalkFailure::worker_failed();
        }
        if (delivered) return finish(std::unexpected(*delivered));
        // The slot is free for a later block only once its result was taken.
        lock.lock();
        state = SlotState{};
        ++next_out;
        lock.unlock();
        changed.notify_all();
    }
    if (cancel.is_set()) return finish(std::unexpected(WalkFailure::cancelled()));
    return finish(count);
}

WalkResult<std::uint64_t> visit_line_timestamps(const PieceTree& text, const LineTimesOptions& options,
                                                const CancelFlag& cancel,
                                                const std::function<void(const LineTimesBlock&)>& on_block) {
    std::uint64_t lines = 0;
    auto blocks = visit_line_blocks<LineTimesBlock>(
        text, options, cancel,
        [&](std::uint64_t start, std::uint64_t stop, LineTimesBlock& out) {
            return scan_lines(text, start, stop, cancel, out);
        },
        [&](LineTimesBlock& block, std::uint64_t end) -> std::optional<WalkFailure> {
            block.end = end;
            lines += block.lines;
            on_block(block);
            return std::nullopt;
        });
    if (!blocks) return std::unexpected(blocks.error());
    return lines;
}

}  // namespace quorvel
