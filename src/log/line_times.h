// Every line's timestamp of a document, scanned on several threads: the text is cut into
// blocks, each block's lines are read and scanned by one worker, and the timed lines come back
// to the caller block by block in document order, so a walk that needs them in order (the time
// gaps) runs its own logic sequentially over them while later blocks are still being scanned
// (at most four blocks per thread are held). Each block starts at the first line start at or
// after its first byte and ends where the next block starts, so every line is scanned exactly
// once, as the sequential walk would scan it. A block's lines are split in place in one read of
// the block, without copying them through a line reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "jobs.h"
#include "lines.h"
#include "log/timestamp.h"
#include "log/walk.h"
#include "text/tree.h"

namespace quorvel {

struct TimedLine {
    std::uint64_t offset = 0;  // line start
    Timestamp time;
};

struct LineTimesBlock {
    std::vector<TimedLine> timed;  // in document order
    std::uint64_t lines = 0;       // every line of the block, timed or not
    std::uint64_t end = 0;         // the offset the block's lines reach
};


// Calls `on_block` on the calling thread with each block in document order. Ends with the
// cancelled failure as soon as the flag is seen set, or with the read error of the first block
// that met one; nothing is handed out for blocks after a failure.
WalkResult<std::uint64_t> visit_line_timestamps(const PieceTree& text, const LineTimesOptions& options,
                                                const CancelFlag& cancel,
                                                const std::function<void(const LineTimesBlock&)>& on_block);

// The blocks of a parallel walk, cut as above: `scan(slot, start, stop)` runs on any of the
// threads for the block whose lines span [start, stop) (both line starts; empty for a block
// inside one long line) and leaves its result in the caller's storage `slot` (less than
// `line_block_slots`); it returns the failure that ends the walk, or none. `deliver(slot, end)`
// then runs on the calling thread, block by block in document order, `end` being the offset
// the block's lines reach; it too may end the walk with a failure. A slot is scanned again only
// after its block was delivered. Returns the number of blocks, or the first failure (cancelled
// as soon as the flag is seen set, also while a block is awaited; a `scan` or `deliver` that
// throws gives the worker failure); nothing is delivered after a failure.
using LineBlockScan = std::function<std::optional<WalkFailure>(std::size_t slot, std::uint64_t start, std::uint64_t stop)>;
using LineBlockDeliver = std::function<std::optional<WalkFailure>(std::size_t slot, std::uint64_t end)>;
std::size_t line_block_slots(const PieceTree& text, const LineTimesOptions& options);
WalkResult<std::uint64_t> run_line_blocks(const PieceTree& text, const LineTimesOptions& options,
                                          const CancelFlag& cancel, const LineBlockScan& scan,
                                          const LineBlockDeliver& deliver);

// The same with one `Result` per block: `scan(start, stop, result)` fills a fresh one,
// `deliver(result, end)` takes it in document order (either returns an optional failure).
template <class Result, class Scan, class Deliver>
WalkResult<std::uint64_t> visit_line_blocks(const PieceTree& text, const LineTimesOptions& options,
                                            const CancelFlag& cancel, Scan&& scan, Deliver&& deliver) {
    std::vector<Result> ring(line_block_slots(text, options));
    return run_line_blocks(
        text, options, cancel,
        [&](std::size_t slot, std::uint64_t start, std::uint64_t stop) -> std::optional<WalkFailure> {
            ring[slot] = Result{};
            return scan(start, stop, ring[slot]);
        },
        [&](std::size_t slot, std::uint64_t end) -> std::optional<WalkFailure> {
            Result taken = std::move(ring[slot]);
            ring[slot] = Result{};
            return deliver(taken, end);
        });
}

// The first line start at or after `offset` (the content start for offsets up to it); none
// when a read fails.
std::optional<std::uint64_t> line_start_at_or_after(const PieceTree& text, std::uint64_t offset);

// Calls `on_line(offset, bytes)` for the lines of [start, stop), both line starts, exactly as a
// LineReader from `start` hands them out up to `stop`: bytes without the break and without the
// CR of a CR LF break, lines longer than the reader's limit in its pieces. A span up to that
// limit is read as one view and split in place (no copy when the source lends it); a longer one
// goes through a LineReader. `on_line` returns false to stop. False when a read failed.
// `on_view(bytes)`, when given, is called before the first line with the bytes of the whole
// span when it is read as one view: each line's bytes are then those at `offset - start`.
template <class OnLine, class OnView>
bool visit_lines_between(const PieceTree& text, std::uint64_t start, std::uint64_t stop, OnLine&& on_line,
                         OnView&& on_view) {
    const Encoding& enc = text.encoding();
    if (stop <= start) return true;
    if (stop - start > LineWalkSizes{}.max_line) {
        LineReader reader(text, start);
        for (;;) {
            auto line = reader.next_line();
            if (!line) return false;
            if (!*line || (*line)->offset >= stop) return true;
            if (!on_line((*line)->offset, (*line)->bytes)) return true;
        }
    }
    const MaybeView view = text.read_range(start, stop);
    if (!view || view->size() != stop - start) return false;
    const std::string_view bytes = view->as_chars();
    on_view(bytes);
    const std::size_t unit = enc.unit();
    const char brk = static_cast<char>(enc.break_byte());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t line_end = bytes.size();
        std::size_t next = bytes.size();
        if (!enc.utf16()) {
            const void* hit = std::memchr(bytes.data() + pos, brk, bytes.size() - pos);
            if (hit != nullptr) {
                line_end = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
                next = line_end + 1;
                // The CR of a CR LF break, as `ends_with_cr` finds it in one-byte units.
                if (line_end > pos && bytes[line_end - 1] == '\r') --line_end;
            }
            if (!on_line(start + pos, bytes.substr(pos, line_end - pos))) return true;
            pos = next;
            continue;
        }
        if (auto after = enc.find_line_break(bytes, start, start + pos)) {
            next = static_cast<std::size_t>(*after - start);
            line_end = next - unit;
        }
        std::string_view line = bytes.substr(pos, line_end - pos);
        if (next > line_end && ends_with_cr(enc, line)) line.remove_suffix(unit);
        if (!on_line(start + pos, line)) return true;
        pos = next;
    }
    return true;
}

template <class OnLine>
bool visit_lines_between(const PieceTree& text, std::uint64_t start, std::uint64_t stop, OnLine&& on_line) {
    return visit_lines_between(text, start, stop, std::forward<OnLine>(on_line), [](std::string_view) {});
}

}  // namespace quorvel
