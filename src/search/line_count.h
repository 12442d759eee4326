// Counting the lines of a document that hold a literal, for a caller that wants only the number
// (the count command). The range is cut into chunks that threads claim; each thread reads its
// chunk in blocks small enough to stay in the processor's cache, copied from the file with
// positional reads where the text is the file's own bytes (no page of a large file is mapped, so
// no page tables are built per thread and none are torn down at the end), and counts the lines
// of the chunk that hold a match. The chunks' counts are joined at their seams: a line that runs
// across a seam counts once, whichever chunks hold its matches.
//
// The count is the one a search with a line per match gives: a line holds a match when an
// occurrence of the needle starts in it at or after the text's byte-order mark. Only for a
// literal whose needle holds no line break byte, in a text whose break is one byte (not UTF-16).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "jobs.h"
#include "search/document.h"
#include "search/parallel.h"
#include "search/query.h"
#include "text/tree.h"

namespace quorvel {

// The sizes suit a file in the page cache. Chunks are small so that the threads end together
// (a thread that claims the last chunk late holds the others' finish back by a chunk's time at
// most); a block of 64 KiB stays in the first caches while it is scanned and costs a thread few
// page faults and no mapping of its own to set up and tear down, which on a count of a few
// hundred megabytes weighs more than the extra reads.
struct LineCountConfig {
    std::size_t threads = 0;                  // 0: line_count_thread_count(), fewer for a short range
    std::uint64_t chunk = 1'048'576;          // bytes of the range per claim
    std::uint64_t block = 65'536;             // bytes per read
    std::uint64_t parallel_min = 16'777'216;  // shorter ranges are counted on the calling thread
    // With `threads` 0, a thread is started for every this many bytes of the range at most:
    // starting one costs about as much as counting a few hundred kilobytes.
    std::uint64_t thread_bytes = 2'097'152;

    // Seams for tests: `spawner` starts the workers (default try_spawn_scoped_worker);
    // `fail_read` makes the read of the block at that offset fail.
    ScopedSpawner spawner;
    std::function<bool(std::uint64_t offset)> fail_read;
};

// The number of counting threads: the installed EngineSettings' search thread count
// (QUORVEL_SEARCH_THREADS), else the count of the processors this process may run on.
std::size_t line_count_thread_count();
// The rule behind it: the installed count when there is one, else the processor count, at most
// 12 and at least 1. A thread alone copies and scans some 9 GB/s, but the copies of many threads
// share the memory's bandwidth and each gets less: a count of a file in the page cache keeps
// getting faster up to about twelve threads, three times the search's four.
std::size_t line_count_threads_from(std::optional<std::size_t> installed, std::size_t processors);
// How many of `threads` count a range of `length` bytes: one per `thread_bytes` (see
// LineCountConfig), at least one and at most `threads`.
std::size_t line_count_threads_for(std::size_t threads, std::uint64_t length, std::uint64_t thread_bytes);

// What one chunk of the range holds, for joining the chunks in order.
struct ChunkLines {
    std::uint64_t lines = 0;  // lines with a match, the one running in from before counted too
    bool has_match = false;
    bool has_break = false;
    bool head_open = false;  // no break before the first match: it lies on the line from before
    bool tail_open = false;  // no break after the last match: its line runs on past the chunk

    friend bool operator==(const ChunkLines&, const ChunkLines&) = default;
};

// The lines of consecutive chunks, in order: each line counted once.
std::uint64_t join_chunk_lines(const std::vector<ChunkLines>& chunks);

// Whether count_literal_lines counts for `matcher` over `text`.
bool literal_line_count_applies(const PieceTree& text, const Matcher& matcher);

// Counts into `count` the lines of `text` that hold a match of `matcher` (which must be one
// literal_line_count_applies takes). Done; Cancelled (the flag is read before each block);
// ReadFailed when a block could not be read (a file that shrank while open); WorkerFailed when a
// worker thread died. `count` is set only when the count is Done. The progress total is the
// range's length and done grows by each chunk counted.
SearchStatus count_literal_lines(const PieceTree& text, const Matcher& matcher, const CancelFlag& cancel,
                                 const ProgressPair* progress, std::uint64_t& count,
                                 const LineCountConfig& config = {});

}  // namespace quorvel
