// The text output of a plain line filter (a literal, kept or inverted, no context, no further
// conditions), formatted by worker threads. The text is cut into chunks; each is first measured
// (where its lines lie and how many line breaks it holds) and then formatted: every kept line of
// the chunk, with its prefix and number, written into a buffer of the chunk's own. Whichever
// thread is free takes the next step; the measuring runs ahead in chunk order, so the number a
// chunk's first line has (the breaks of all chunks before it) is known when a thread formats it.
// The calling thread only writes the buffers out in order. The chunks are read in place in a
// mapped file, and their pages are given up behind them. Two small first pieces are formatted and
// written by the calling thread before any thread starts, so that a reader that wants only the
// first lines (`| head -1`) gets them at once, and no thread is started for nothing when it has
// gone.
//
// The bytes written are those write_output_line gives for the same run (text output: each line
// decoded to UTF-8 without its break, then a line feed). A chunk whose last line runs on far past
// its end is written by that general path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filter/output.h"
#include "jobs.h"
#include "search/parallel.h"
#include "search/query.h"
#include "snippets.h"
#include "text/tree.h"

namespace quorvel {

struct ParallelOutputConfig {
    std::size_t threads = 0;                 // 0: search_thread_count()
    std::uint64_t first_piece = 65'536;      // bytes of each of the two pieces written before a thread starts
    std::uint64_t chunk = 1'048'576;         // bytes of the text per claim
    std::uint64_t slack = 262'144;           // bytes read past a chunk's end for its last line
    std::uint64_t parallel_min = 4'194'304;  // a shorter text is formatted on the calling thread
    ScopedSpawner spawner;                   // tests: starts the workers
};

// Whether write_output_in_parallel takes this run: text output (neither raw nor JSON), no
// context lines, whole entries, range, column or further conditions; a matcher with a byte
// finder whose needle holds no line feed; a text whose breaks are LF or CR LF (not UTF-16, not
// CR-only).
bool parallel_output_applies(const PieceTree& text, const Matcher& primary, const std::vector<LineCondition>& conditions,
                             const OutputLineSink& sink);

// The run of filter_lines_to_output for a run parallel_output_applies takes: the kept lines go to
// `sink.writer` in blocks, `sink.lines` counts those written, and a failed write stays in
// `sink.error` (Stopped). ReadFailed when the text could not be read; WorkerFailed (its text in
// `error`) when a thread died; Cancelled when the flag was set.
SearchStatus write_output_in_parallel(const PieceTree& text, const Matcher& primary, const CancelFlag& cancel,
                                      OutputLineSink& sink, std::string* error = nullptr,
                                      const ParallelOutputConfig& config = {});

}  // namespace quorvel
