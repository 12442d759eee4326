// The parallel search: the window grid of a range becomes chunks that worker threads named
// "search-{i}" claim, read and scan ahead, while the calling thread (the coordinator) walks the
// range exactly as the sequential search would and takes a worker's matches wherever they are
// what the sequential search would find there: at a chunk start with no earlier match reaching
// into it, or again from the first match both agree on. Everything else (a match running over a
// seam, a long match, a failed worker read) the coordinator searches itself, so the matches and
// their order are those of the sequential search.
//
// Back-pressure: at most `in_flight` chunks are claimed beyond the first one not yet retired,
// and a chunk holds fewer than `queue_cap` queued matches before its worker adds another batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "jobs.h"
#include "search/document.h"

namespace quorvel {

// Starts one named scoped thread; none when the system refuses it.
using ScopedSpawner = std::function<std::optional<ScopedWorker>(std::string_view name, std::function<void()> body)>;

struct ParallelConfig {
    std::size_t threads = 2;
    std::size_t in_flight = 4;      // threads + 2
    std::size_t queue_cap = 65'536;  // queued matches per chunk before a worker waits
    std::size_t batch = 4'096;       // matches a worker collects before queueing them

    // Seams for tests. `spawner` starts the workers (default try_spawn_scoped_worker);
    // `before_chunk` runs on a worker after it claimed a chunk (may throw or pause);
    // `fail_read` makes a worker's read of that chunk fail.
    ScopedSpawner spawner;
    std::function<void(std::uint64_t chunk)> before_chunk;
    std::function<bool(std::uint64_t chunk)> fail_read;

    static ParallelConfig for_threads(std::size_t threads);
};

// The number of search threads: the installed EngineSettings' count (QUORVEL_SEARCH_THREADS read
// at start-up), else the processor count's.
std::size_t search_thread_count();
// The rule behind it: the variable trimmed of white space as a decimal number (an optional
// leading "+"); 0 gives 1, above 16 gives 16; unset or not a number: the processor count, at
// most 4 and at least 1.
std::size_t search_threads_from(std::optional<std::string_view> env, std::size_t processors);

// Gives up the page-table entries of the whole pages of a view of a mapped window that a search
// is done with (the pages stay cached; a later read maps them again); no effect on other views
// or on views shorter than 1 MiB. The windows' unmapping after a search over a large cached
// file then has little left to tear down on one thread.
void release_mapped_pages(const ByteView& view);

// Runs `worker` (with its thread number) on `threads` scoped threads named "search-{i}";
// spawning stops at the first refusal. With at least one thread started, runs `coordinator` on
// the calling thread; then calls `stop` (which must make every worker end) and joins all
// threads. None when no thread started. A worker that ended by throwing turns the status into
// WorkerFailed.
std::optional<SearchStatus> spawn_search_workers(std::size_t threads, const std::function<void(std::size_t)>& worker,
                                                 const std::function<SearchStatus()>& coordinator,
                                                 const std::function<void()>& stop,
                                                 const ScopedSpawner& spawner = {});

// The parallel search of the cursor's range; falls back to search_sequential when no worker
// thread starts. The error text of PatternFailed and WorkerFailed goes to `error` when given.
SearchStatus search_parallel(MatchIter& iter, const ParallelConfig& config, const WindowSink& sink,
                             std::string* error = nullptr);

}  // namespace quorvel
