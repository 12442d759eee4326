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

struct LineTimesOptions {
    unsigned threads = 1;
    std::uint64_t block_bytes = 4u << 20;
};

// Calls `on_block` on the calling thread with each block in document order. Ends with the
// cancelled failure as soon as the flag is seen set, or with the read error of the first block
// that met one; nothing is handed out for blocks after a failure.
WalkResult<std::uint64_t> visit_line_timestamps(const PieceTree& text, const LineTimesOptions& options,
                                                const CancelFlag& cancel,
                                                const std::function<void(const LineTimesBlock&)>& on_block);

// The first line start at or after `offset` (the content start for offsets up to it); none
// when a read fails.
std::optional<std::uint64_t> line_start_at_or_after(const PieceTree& text, std::uint64_t offset);

// Calls `on_line(offset, bytes)` for the lines of [start, stop), both line starts, exactly as a
// LineReader from `start` hands them out up to `stop`: bytes without the break and without the
// CR of a CR LF break, lines longer than the reader's limit in its pieces. A span up to that
// limit is read as one view and split in place (no copy when the source lends it); a longer one
// goes through a LineReader. `on_line` returns false to stop. False when a read failed.
template <class OnLine>
bool visit_lines_between(const PieceTree& text, std::uint64_t start, std::uint64_t stop, OnLine&& on_line) {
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
            }
        } else if (auto after = enc.find_line_break(bytes, start, start + pos)) {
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

}  // namespace quorvel
