/*
 * Turns the stream of changes from compare_streams into unified diff text. diff_to_unified gathers
 * neighbouring changes in a pending list and passes them to write_hunk once the next change is too
 * far away or the comparison has finished. write_hunk finds the context around them, writes the
 * header and then the lines, and returns where it stopped as the lower limit for the next hunk.
 * Text is read again from the inputs block by block, so pending holds positions and not lines.
 */
#include "compare/unified_diff.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace quorvel {
namespace {

constexpr std::size_t kBlock = 65'536;
// Starts with an LF because it follows a line that has none.
constexpr std::string_view kNoNewlineMarker = "\n\\ No newline at end of file\n";

// Reads report only success or failure, so every failed read gets this one fixed message.
IoError read_error() { return IoError{IoErrorKind::Other, std::string(kDiffReadFailed), 0}; }

bool read_block(const DiffInput& input, std::uint64_t offset, std::vector<std::uint8_t>& buffer, std::size_t n) {
    buffer.resize(n);
    return input.read_exact_at(offset, std::span<std::uint8_t>(buffer.data(), n));
}

// Where the `lead` lines before `start` begin, searched backwards from the LF that ends the line
// before `start` (excluded), never below `floor`.
IoResult<std::uint64_t> leading_context_start(const DiffInput& a, std::uint64_t start, std::uint64_t lead,
                                              std::uint64_t floor) {
    // No context is wanted, or there is nothing between the floor and `start` to search.
    if (lead == 0 || start <= floor) return start;
    std::vector<std::uint8_t> buffer;
    std::uint64_t found = 0;
    // Leaves out the LF that ends the line just before `start`. For "a\nb\nc\n" with start 4 and
    // lead 1, bytes 0 to 2 are searched, the LF at 1 is the first found, and the result is 2,
    // where "b" begins.
    std::uint64_t hi = start - 1;
    while (hi > floor) {
        // The test against kBlock keeps the unsigned subtraction from wrapping near the start of
        // the input.
        const std::uint64_t lo = std::max(floor, hi > kBlock ? hi - kBlock : 0);
        const std::size_t n = static_cast<std::size_t>(hi - lo);
        if (!read_block(a, lo, buffer, n)) return io_fail(read_error());
        for (std::size_t k = n; k-- > 0;) {
            if (buffer[k] == '\n' && ++found == lead) return lo + k + 1;
        }
        hi = lo;
    }
    // Fewer than `lead` LFs lie above the floor, so the context begins at the floor itself.
    return floor;
}

// Number of context lines found after a hunk's last change, and the offset just past the last of
// them.
struct Trailing {
    std::uint64_t lines = 0;
    std::uint64_t end = 0;
};

IoResult<Trailing> trailing_context(const DiffInput& a, std::uint64_t from, std::uint64_t context) {
    const std::uint64_t n = a.len();
    Trailing t{0, from};
    std::vector<std::uint8_t> buffer;
    std::uint64_t pos = from;
    while (t.lines < context && pos < n) {
        const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, n - pos));
        if (!read_block(a, pos, buffer, len)) return io_fail(read_error());
        for (std::size_t k = 0; k < len && t.lines < context; ++k) {
            if (buffer[k] == '\n') {
                ++t.lines;
                t.end = pos + k + 1;
            }
        }
        pos += len;
    }
    // Still short of `context` here means the input ran out, so bytes past the last LF are an
    // unterminated line. For "x\ny" from 0 with context 3, the loop counts one line ending at 2,
    // and this makes it two lines ending at 3.
    if (t.lines < context && t.end < n) {
        ++t.lines;  // the last line of A, without an LF
        t.end = n;
    }
    return t;
}

}  // namespace

// Writes bytes [start, end) with `prefix` before each line. The range should begin at a line start
// and end after an LF or at the end of the input, since a range ending elsewhere would get the
// no-newline marker in the middle of a line.
IoStatus write_prefixed_lines(const DiffInput& input, std::uint64_t start, std::uint64_t end, char prefix,
                              const ByteWriter& output) {
    std::vector<std::uint8_t> buffer;
    // A UTF-8 byte order mark at the start of the input is left out; otherwise it would stand
    // between the prefix and the first line's text.
    if (start == 0 && end >= 3) {
        if (!read_block(input, 0, buffer, 3)) return io_fail(read_error());
        if (buffer[0] == 0xEF && buffer[1] == 0xBB && buffer[2] == 0xBF) start = 3;
    }
    if (start >= end) return {};
    std::string staged;
    // Kept across blocks, so a line longer than a block gets one prefix: 100,000 bytes without an
    // LF are read as 65,536 and 34,464, and only the first piece is prefixed.
    bool line_start = true;
    std::uint8_t last = 0;
    for (std::uint64_t pos = start; pos < end;) {
        const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end - pos));
        if (!read_block(input, pos, buffer, len)) return io_fail(read_error());
        staged.clear();
        const char* bytes = reinterpret_cast<const char*>(buffer.data());
        std::size_t k = 0;
        while (k < len) {
            const void* lf = std::memchr(bytes + k, '\n', len - k);
            const std::size_t stop = lf ? static_cast<const char*>(lf) - bytes + 1 : len;
            if (line_start) staged.push_back(prefix);
            staged.append(bytes + k, stop - k);
            line_start = lf != nullptr;
            k = stop;
        }
        last = buffer[len - 1];
        if (auto w = output(staged); !w) return w;
        pos += len;
    }
    if (last != '\n') return output(kNoNewlineMarker);
    return {};
}

IoResult<HunkEnd> write_hunk(const DiffRequest& request, const std::vector<Change>& changes, HunkEnd previous,
                             const ByteWriter& output) {
    const Change& first = changes.front();
    const Change& last = changes.back();
    const std::uint64_t lead = std::min(request.context, first.line_a - std::min(first.line_a, previous.line));
    const auto context_start = leading_context_start(request.a, first.start_a, lead, previous.offset);
    if (!context_start) return io_fail(context_start.error());
    const auto trail = trailing_context(request.a, last.end_a, request.context);
    if (!trail) return io_fail(trail.error());

    std::uint64_t gaps = 0, deleted = 0, inserted = 0;
    for (std::size_t k = 0; k < changes.size(); ++k) {
        // Equal lines between two changes of the hunk; they count on both sides.
        if (k > 0) gaps += changes[k].line_a - (changes[k - 1].line_a + changes[k - 1].deleted);
        deleted += changes[k].deleted;
        inserted += changes[k].inserted;
    }
    const std::uint64_t count_a = lead + trail->lines + gaps + deleted;
    const std::uint64_t count_b = lead + trail->lines + gaps + inserted;
    // Lines are 0-based inside and 1-based in the header, except that an empty side names the line
    // before it, so an empty A gives "-0,0". With line_a and line_b 9, lead 3, one line deleted,
    // two inserted and three trailing, the header reads "@@ -7,7 +7,8 @@".
    const std::uint64_t start_a = first.line_a - lead + (count_a > 0 ? 1 : 0);
    const std::uint64_t start_b = first.line_b - lead + (count_b > 0 ? 1 : 0);
    if (auto w = output(fmt::format("@@ -{},{} +{},{} @@\n", start_a, count_a, start_b, count_b)); !w) {
        return io_fail(w.error());
    }

    if (auto w = write_prefixed_lines(request.a, *context_start, first.start_a, ' ', output); !w) {
        return io_fail(w.error());
    }
    // Context is always copied from A; B is read only for inserted lines. Within a change the
    // deleted lines go before the inserted ones.
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const Change& c = changes[k];
        if (k > 0) {
            if (auto w = write_prefixed_lines(request.a, changes[k - 1].end_a, c.start_a, ' ', output); !w) {
                return io_fail(w.error());
            }
        }
        if (auto w = write_prefixed_lines(request.a, c.start_a, c.end_a, '-', output); !w) return io_fail(w.error());
        if (auto w = write_prefixed_lines(request.b, c.start_b, c.end_b, '+', output); !w) return io_fail(w.error());
    }
    if (auto w = write_prefixed_lines(request.a, last.end_a, trail->end, ' ', output); !w) return io_fail(w.error());
    return HunkEnd{last.line_a + last.deleted + trail->lines, trail->end};
}

IoResult<UnifiedResult> diff_to_unified(const DiffRequest& request, const ByteWriter& output, const CancelFlag& cancel,
                                        const ProgressPair* progress, const DiffSizes& sizes) {
    std::vector<Change> pending;
    HunkEnd previous;
    bool found = false;
    // The callback can only return false to stop the comparison, so the error behind the stop is
    // kept here for the final return.
    std::optional<IoError> failure;

    const auto action = [&](const Change& c) {
        // The file header waits for the first change, so that equal inputs produce no output at
        // all.
        if (!found) {
            found = true;
            if (auto w = output(fmt::format("--- {}\n+++ {}\n", request.name_a, request.name_b)); !w) {
                failure = w.error();
                return false;
            }
        }
        if (!pending.empty()) {
            const Change& p = pending.back();
            // Hunks split only when their contexts would leave a line between them: with context
            // 3, six equal lines keep both changes in one hunk and seven start a new one. Changes
            // must come in ascending order, or the unsigned subtraction wraps.
            if (c.line_a - (p.line_a + p.deleted) > 2 * request.context) {
                auto end = write_hunk(request, pending, previous, output);
                if (!end) {
                    failure = end.error();
                    return false;
                }
                previous = *end;
                pending.clear();
            }
        }
        pending.push_back(c);
        return true;
    };

    switch (compare_streams(request.a, request.b, request.options, cancel, progress, action, sizes)) {
        case DiffOutcome::Finished:
            // The last hunk has no later change to push it out, so it is written here.
            if (!pending.empty()) {
                if (auto end = write_hunk(request, pending, previous, output); !end) return io_fail(end.error());
            }
            return found ? UnifiedResult::Written : UnifiedResult::Same;
        case DiffOutcome::Cancelled:
            // Hunks written before the cancel stay in the output; discarding them is up to the
            // caller.
            return UnifiedResult::Cancelled;
        case DiffOutcome::ReadFailed:
            return io_fail(read_error());
        case DiffOutcome::Stopped:
            break;
    }
    return io_fail(failure ? std::move(*failure) : read_error());
}

DiffOutcome files_differ(const DiffInput& a, const DiffInput& b, const CompareOptions& options,
                         const CancelFlag& cancel, const ProgressPair* progress, bool& differ,
                         const DiffSizes& sizes) {
    // Stops at the first change. `differ` is only ever set to true, so the caller must start it as
    // false.
    return compare_streams(a, b, options, cancel, progress, [&](const Change&) {
        differ = true;
        return false;
    }, sizes);
}

}  // namespace quorvel
