// Lines only in A: hands on, in A's order, every line of document A whose key occurs nowhere in
// document B, and counts the others. B's keys are held in a flat in-memory set; past the spill
// threshold of distinct keys both documents are split by key into 256 partitions in a spill
// folder, each partition is compared on its own, and A's order is restored by a 256-way merge of
// line offsets. Lines are compared only through 64-bit keys of their (decoded, optionally
// normalised) text. Runs on the caller's thread; starts no threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "compare/compare_options.h"
#include "error.h"
#include "jobs.h"
#include "spill.h"
#include "text/buffer.h"
#include "text/tree.h"

namespace quorvel {

inline constexpr std::uint64_t kOnlyInSpillThreshold = 25'000'000;

struct Counts {
    std::uint64_t only = 0;    // lines of A whose key is not among B's; each went to the sink
    std::uint64_t common = 0;  // lines of A whose key is among B's
    friend bool operator==(const Counts&, const Counts&) = default;
};

enum class OnlyInStatus : std::uint8_t { Cancelled = 0, Done = 1, Failed = 2 };

struct OnlyInOutcome {
    OnlyInStatus status = OnlyInStatus::Done;
    Counts counts;                 // Done only
    std::optional<IoError> error;  // Failed only
};

// Receives the start offset in A of a line only in A; answers true to go on. Stopping ends the
// run as done with the counts reached.
using OnlyInSink = std::function<bool(std::uint64_t offset)>;

// Knobs for tests: how often the cancel flag is read, and a budget of spilled bytes after which
// spill writes fail as on a full disk.
struct OnlyInTuning {
    std::uint64_t lines_per_check = 16'384;
    std::optional<std::uint64_t> spill_write_limit;
};

OnlyInOutcome only_in(const PieceTree& a, const PieceTree& b, const CompareOptions& options,
                      std::uint64_t spill_threshold, const CancelFlag& cancel, const ProgressPair* progress,
                      const OnlyInSink& sink, const OnlyInTuning& tuning = {});

// The key of one line as the engine computes it: decoded to UTF-8 for other encodings,
// normalised when the options say so, hashed whole. `scratch` is reused between calls.
std::uint64_t only_in_key(const Encoding& encoding, const CompareOptions& options, std::string_view line,
                          std::string& scratch);

// Writes the line of `doc` that starts at `offset`, through its line break, to `output`; a last
// line without one gets the document's break (LF, CR when CR-only, in the document's encoding).
// Errors: "reading the text failed", or the output's own.
IoStatus write_line_at(const PieceTree& doc, std::uint64_t offset, const ByteWriter& output);

// The sink that writes each line only in A to an output; a failure is kept and stops the run.
struct WriteOnlyLine {
    const PieceTree& doc;
    ByteWriter output;
    std::optional<IoError> error;

    bool operator()(std::uint64_t offset);
};

// The command mode's `only-in` with line output: the first file as A, the second as B, no
// progress. Failure and a kept write error become the command's error text; otherwise the only
// count (0 when cancelled) is stored in `only`.
std::expected<void, std::string> run_only_in_cli(const PieceTree& a, const PieceTree& b, const CompareOptions& options,
                                                 std::uint64_t spill_threshold, const CancelFlag& cancel,
                                                 const ByteWriter& output, std::uint64_t& only);

// The next little-endian u64 of a spill reader; none at the end (a partial record at the end is
// ignored).
IoResult<std::optional<std::uint64_t>> read_spill_u64(SpillReader& reader);

}  // namespace quorvel
