#include "log/line_times.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "lines.h"
#include "log/times.h"

namespace quorvel {
namespace {

struct BlockResult {
    LineTimesBlock block;
    std::optional<WalkFailure> failure;
};

// The first line start at or after `offset` (the content start for the first block).
std::optional<std::uint64_t> line_start_at_or_after(const PieceTree& text, std::uint64_t offset) {
    const Encoding& enc = text.encoding();
    if (offset <= enc.content_start) return std::min(enc.content_start, text.len());
    if (offset >= text.len()) return text.len();
    return next_line_start(text, offset - enc.unit());
}

void scan_block(const PieceTree& text, std::uint64_t start, std::uint64_t block_end, const CancelFlag& cancel,
                BlockResult& out) {
    out.block.end = start;
    auto stop = line_start_at_or_after(text, block_end);
    if (!stop) {
        out.failure = WalkFailure::read_error(IoError::other("could not read the file"));
        return;
    }
    const Encoding encoding = text.encoding();
    LineReader reader(text, start);
    for (;;) {
        auto line = reader.next_line();
        if (!line) {
            out.failure = WalkFailure::read_error(line.error());
            return;
        }
        if (!*line || (*line)->offset >= *stop) break;
        ++out.block.lines;
        if (auto ts = timestamp_of_line_bytes(encoding, (*line)->bytes)) out.block.timed.push_back({(*line)->offset, *ts});
        if (out.block.lines % kWalkCheckLines == 0 && cancel.is_set()) {
            out.failure = WalkFailure::cancelled();
            return;
        }
    }
    out.block.end = *stop;
}

}  // namespace

WalkResult<std::uint64_t> visit_line_timestamps(const PieceTree& text, const LineTimesOptions& options,
                                                const CancelFlag& cancel,
                                                const std::function<void(const LineTimesBlock&)>& on_block) {
    const Encoding& enc = text.encoding();
    const std::uint64_t len = text.len();
    const unsigned threads = std::max(1u, options.threads);
    std::uint64_t block_bytes = std::max<std::uint64_t>(options.block_bytes, 4096);
    block_bytes &= ~static_cast<std::uint64_t>(1);  // UTF-16 blocks start on a unit
    std::uint64_t lines = 0;
    std::uint64_t next = std::min(enc.content_start, len);
    auto start = line_start_at_or_after(text, next);
    if (!start) return std::unexpected(WalkFailure::read_error(IoError::other("could not read the file")));
    std::uint64_t block_first = *start;
    while (block_first < len) {
        if (cancel.is_set()) return std::unexpected(WalkFailure::cancelled());
        // One round: up to four blocks per thread, taken one at a time by whichever thread is
        // free, so a slow thread holds up the round by one block at most.
        const std::size_t round_blocks = static_cast<std::size_t>(threads) * (threads > 1 ? 4 : 1);
        std::vector<std::uint64_t> starts;
        std::vector<std::uint64_t> ends;
        std::uint64_t s = next;
        for (std::size_t i = 0; i < round_blocks && s < len; ++i) {
            starts.push_back(s);
            ends.push_back(std::min(len, s + block_bytes));
            s = ends.back();
        }
        std::vector<BlockResult> results(starts.size());
        // Block i begins where block i - 1 stops: the first line start at or after its first byte.
        std::vector<std::uint64_t> line_starts(starts.size());
        line_starts[0] = block_first;
        for (std::size_t i = 1; i < starts.size(); ++i) {
            auto ls = line_start_at_or_after(text, starts[i]);
            if (!ls) return std::unexpected(WalkFailure::read_error(IoError::other("could not read the file")));
            line_starts[i] = *ls;
        }
        std::atomic<std::size_t> taken{0};
        auto body = [&] {
            for (std::size_t i = taken.fetch_add(1); i < starts.size(); i = taken.fetch_add(1)) {
                scan_block(text, line_starts[i], ends[i], cancel, results[i]);
            }
        };
        std::vector<std::optional<ScopedWorker>> workers;
        for (unsigned t = 1; t < threads && t < starts.size(); ++t) {
            workers.push_back(try_spawn_scoped_worker("log-scan", body));
            if (!workers.back()) break;
        }
        body();
        for (auto& w : workers) {
            if (w) w->join();
        }
        for (std::size_t i = 0; i < starts.size(); ++i) {
            if (results[i].failure) return std::unexpected(*results[i].failure);
            if (cancel.is_set()) return std::unexpected(WalkFailure::cancelled());
            lines += results[i].block.lines;
            on_block(results[i].block);
        }
        next = ends.back();
        block_first = results[starts.size() - 1].block.end;
        if (block_first < next) block_first = line_start_at_or_after(text, next).value_or(len);
    }
    if (cancel.is_set()) return std::unexpected(WalkFailure::cancelled());
    return lines;
}

}  // namespace quorvel
