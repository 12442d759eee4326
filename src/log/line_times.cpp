#include "log/line_times.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include "lines.h"
#include "log/times.h"

namespace quorvel {
namespace {

struct BlockResult {
    LineTimesBlock block;
    std::optional<WalkFailure> failure;
    bool done = false;
};

WalkFailure read_failure() { return WalkFailure::read_error(IoError::other("could not read the file")); }

bool scan_lines(const PieceTree& text, std::uint64_t start, std::uint64_t stop, const CancelFlag& cancel,
                BlockResult& out) {
    const Encoding& enc = text.encoding();
    // Room for lines of about 100 bytes, so that most blocks never grow their list.
    out.block.timed.reserve(static_cast<std::size_t>((stop - start) / 100 + 16));
    const bool read = visit_lines_between(text, start, stop, [&](std::uint64_t offset, std::string_view line) {
        ++out.block.lines;
        if (auto ts = timestamp_of_line_bytes(enc, line)) out.block.timed.push_back({offset, *ts});
        if (out.block.lines % kWalkCheckLines == 0 && cancel.is_set()) {
            out.failure = WalkFailure::cancelled();
            return false;
        }
        return true;
    });
    if (!read) out.failure = read_failure();
    return read && !out.failure;
}

}  // namespace

std::optional<std::uint64_t> line_start_at_or_after(const PieceTree& text, std::uint64_t offset) {
    const Encoding& enc = text.encoding();
    if (offset <= enc.content_start) return std::min(enc.content_start, text.len());
    if (offset >= text.len()) return text.len();
    return next_line_start(text, offset - enc.unit());
}


namespace {

// Block `index`: the lines from the first line start at or after its first byte up to the
// first line start at or after the next block's first byte, so every line falls in exactly one
// block (a block inside one long line has none).
void scan_block(const PieceTree& text, std::uint64_t first, std::uint64_t block_bytes, std::uint64_t index,
                const CancelFlag& cancel, BlockResult& out) {
    const std::uint64_t len = text.len();
    const std::uint64_t from = first + index * block_bytes;
    auto start = line_start_at_or_after(text, from);
    auto stop = line_start_at_or_after(text, std::min(len, from + block_bytes));
    if (!start || !stop) {
        out.failure = read_failure();
        return;
    }
    out.block.end = std::max(*start, *stop);
    if (*stop <= *start) return;
    scan_lines(text, *start, *stop, cancel, out);
}

}  // namespace

WalkResult<std::uint64_t> visit_line_timestamps(const PieceTree& text, const LineTimesOptions& options,
                                                const CancelFlag& cancel,
                                                const std::function<void(const LineTimesBlock&)>& on_block) {
    const std::uint64_t len = text.len();
    const unsigned threads = std::max(1u, options.threads);
    std::uint64_t block_bytes = std::max<std::uint64_t>(options.block_bytes, 4096);
    block_bytes &= ~static_cast<std::uint64_t>(1);  // UTF-16 blocks start on a unit
    const std::uint64_t first = std::min(text.encoding().content_start, len);
    const std::uint64_t count = (len - first + block_bytes - 1) / block_bytes;

    // Blocks are scanned by whichever thread is free, at most `ahead` past the one handed out
    // next, and handed out in order on this thread as they complete; the ring of results bounds
    // the memory held. This thread scans too while the block it waits for is not done.
    const std::uint64_t ahead = threads > 1 ? static_cast<std::uint64_t>(threads) * 4 : 1;
    std::vector<BlockResult> ring(static_cast<std::size_t>(std::min<std::uint64_t>(ahead, std::max<std::uint64_t>(count, 1))));
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t next_take = 0;
    std::uint64_t next_out = 0;
    bool stop = false;
    const std::uint64_t slots = ring.size();

    // Takes the next block to scan when there is room for it; none when there is nothing to take.
    auto take = [&](std::unique_lock<std::mutex>&) -> std::optional<std::uint64_t> {
        if (stop || next_take >= count || next_take >= next_out + slots) return std::nullopt;
        return next_take++;
    };
    auto scan_and_store = [&](std::uint64_t index) {
        BlockResult result;
        scan_block(text, first, block_bytes, index, cancel, result);
        result.done = true;
        {
            std::lock_guard lock(mutex);
            ring[index % slots] = std::move(result);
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
    for (unsigned t = 1; t < threads && t < count; ++t) {
        workers.push_back(try_spawn_scoped_worker("log-scan", worker_body));
        if (!workers.back()) break;
    }
    auto finish = [&](WalkResult<std::uint64_t> result) {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (auto& w : workers) {
            if (w) w->join();
        }
        return result;
    };

    std::uint64_t lines = 0;
    while (next_out < count) {
        if (cancel.is_set()) return finish(std::unexpected(WalkFailure::cancelled()));
        std::unique_lock lock(mutex);
        BlockResult& slot = ring[next_out % slots];
        if (!slot.done) {
            if (auto index = take(lock)) {
                lock.unlock();
                scan_and_store(*index);
            } else {
                changed.wait(lock, [&] { return slot.done; });
            }
            continue;
        }
        BlockResult ready = std::move(slot);
        slot = BlockResult{};
        ++next_out;
        lock.unlock();
        changed.notify_all();
        if (ready.failure) return finish(std::unexpected(*ready.failure));
        if (cancel.is_set()) return finish(std::unexpected(WalkFailure::cancelled()));
        lines += ready.block.lines;
        on_block(ready.block);
    }
    if (cancel.is_set()) return finish(std::unexpected(WalkFailure::cancelled()));
    return finish(lines);
}

}  // namespace quorvel
