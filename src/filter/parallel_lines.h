// The line walk of a filter whose lines are decided by a test of each line's own bytes (a field
// query, say), run on worker threads: the range is cut into chunks that the workers claim, each
// worker testing the lines that start in its chunk with a test of its own (its own parse
// buffers), while the calling thread hands the passing lines out in document order. The lines,
// their pieces and their ends are exactly those of the one-thread walk (lines.h's reader from
// the content start): a chunk's lines are the ones that start in it, the last one read on past
// the chunk end, so a line across a seam belongs to the chunk it starts in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "jobs.h"
#include "lines.h"
#include "search/document.h"
#include "search/parallel.h"
#include "snippets.h"
#include "text/tree.h"

namespace quorvel {

// The test of one line: its bytes without the break (the first piece of a long line), the
// offset of its first byte. PatternFailed puts the text in `error`.
using RawLineTest = std::function<LineTestResult(std::string_view line, std::uint64_t offset, std::string* error)>;
// Makes the test of one thread; it is called once per worker and once for the calling thread.
using RawLineTestFactory = std::function<RawLineTest()>;
// A passing line: its start and the start of the next line (the text length for the last).
using PassingLineSink = std::function<bool(std::uint64_t start, std::uint64_t end)>;
// The same with the bytes the line's test saw (valid during the call).
using PassingLineBytesSink = std::function<bool(std::uint64_t start, std::uint64_t end, std::string_view line)>;

struct LineTestWalk {
    std::size_t threads = 0;                 // 0: search_thread_count()
    std::uint64_t chunk = 8'388'608;         // bytes of the range per claim
    std::uint64_t parallel_min = 16'777'216;  // shorter ranges are walked on the calling thread
    std::size_t in_flight = 0;               // chunks claimed beyond the first one not handed out; 0: threads + 2
    LineWalkSizes sizes;                     // the reader's windows (tests shrink them)
    ScopedSpawner spawner;                   // default: try_spawn_scoped_worker
};

// The passing lines that start in [a, b) of `text` (UTF-16 texts and short ranges on the
// calling thread). Done; Stopped when the sink refused a line; Cancelled; ReadFailed;
// PatternFailed (the test's text in `pattern_error`); WorkerFailed when a worker died. The
// passing lines before the line that failed are handed out first. `progress->done` (the total
// is the caller's) moves to the end of each chunk handed out.
SearchStatus walk_passing_lines(const PieceTree& text, std::uint64_t a, std::uint64_t b,
                                const RawLineTestFactory& make_test, const CancelFlag* cancel,
                                const ProgressPair* progress, const PassingLineSink& sink,
                                std::string* pattern_error = nullptr, const LineTestWalk& walk = {});
// The same, each passing line handed out with the bytes its test saw, so that a caller that
// writes the lines out need not read them again.
SearchStatus walk_passing_line_bytes(const PieceTree& text, std::uint64_t a, std::uint64_t b,
                                     const RawLineTestFactory& make_test, const CancelFlag* cancel,
                                     const ProgressPair* progress, const PassingLineBytesSink& sink,
                                     std::string* pattern_error = nullptr, const LineTestWalk& walk = {});

}  // namespace quorvel
