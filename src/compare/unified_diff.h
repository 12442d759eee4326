// Unified diffs from the streaming line diff: the header with both names, then hunks of changes
// with their context lines read back from A in 64 KiB blocks. Only one hunk's changes are held;
// each hunk is written as soon as a change lies more than twice the context away. Also the
// plain yes-or-no comparison. Line bytes are written as they are (CR included); a UTF-8
// byte-order mark at the start of an input is never written into a hunk line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/line_diff.h"
#include "error.h"
#include "text/buffer.h"

namespace quorvel {

struct DiffRequest {
    const DiffInput& a;  // old
    const DiffInput& b;  // new
    std::string name_a;
    std::string name_b;
    const CompareOptions& options;
    std::uint64_t context = 3;  // unchanged lines around each change
};

enum class UnifiedResult : std::uint8_t {
    Same = 0,       // nothing was written
    Written = 1,    // differences were written
    Cancelled = 2,  // the output holds what was written before the cancel
};

// The error text of a failed read of either input.
inline constexpr std::string_view kDiffReadFailed = "reading one of the files failed";

IoResult<UnifiedResult> diff_to_unified(const DiffRequest& request, const ByteWriter& output, const CancelFlag& cancel,
                                        const ProgressPair* progress, const DiffSizes& sizes = {});

struct HunkEnd {
    std::uint64_t line = 0;    // line count of A where the hunk's trailing context ended
    std::uint64_t offset = 0;  // byte offset in A of that place
};

// Writes one hunk of `changes` (non-empty, in order), whose leading context never reaches back
// before `previous` (the end of the hunk before it).
IoResult<HunkEnd> write_hunk(const DiffRequest& request, const std::vector<Change>& changes, HunkEnd previous,
                             const ByteWriter& output);

// Writes the lines of [start, end) of `input`, each preceded by `prefix`; a range whose last byte
// is not an LF gets one and the line "\ No newline at end of file".
IoStatus write_prefixed_lines(const DiffInput& input, std::uint64_t start, std::uint64_t end, char prefix,
                              const ByteWriter& output);

// Stops at the first change: Finished (the same), Stopped (they differ; `differ` is set),
// Cancelled or ReadFailed.
DiffOutcome files_differ(const DiffInput& a, const DiffInput& b, const CompareOptions& options,
                         const CancelFlag& cancel, const ProgressPair* progress, bool& differ,
                         const DiffSizes& sizes = {});

}  // namespace quorvel
