#include "search/line_count.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <thread>
#include <vector>

#include "settings.h"

namespace quorvel {
namespace {

constexpr std::uint64_t kNone = ~std::uint64_t{0};

// Reads [a, a + buffer.size()) of the text into `buffer`.
using BlockReader = std::function<bool(std::uint64_t a, std::span<char> buffer)>;

// The text's bytes as the file's own when it is the file unedited: positional reads of the
// source then bypass its windows (nothing mapped). Else the text's own copy, which works for
// every text.
BlockReader reader_for(const PieceTree& text) {
    const SharedSource& source = text.source();
    const std::vector<Piece> pieces = text.pieces_in_range(0, text.len());
    const bool whole_file = source && pieces.size() == 1 && !pieces.front().from_add && pieces.front().offset == 0 &&
                            pieces.front().len == source->size();
    if (whole_file && (source->is_mapped() || source->is_positional())) {
        return [source](std::uint64_t a, std::span<char> buffer) {
            return source
                ->read_exact_at(a, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()))
                .has_value();
        };
    }
    return [text](std::uint64_t a, std::span<char> buffer) { return text.copy_range(a, buffer); };
}

std::size_t find_byte(std::string_view bytes, std::size_t from, std::size_t to, char byte) {
    if (from >= to) return std::string_view::npos;
    const void* hit = std::memchr(bytes.data() + from, byte, to - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data()) : std::string_view::npos;
}

// A thread's read buffer, on a page boundary: the kernel copies into a destination that is not
// on a cache line several times slower (some processors' string copy), and the copy is most
// of a count's time.
class BlockBuffer {
public:
    char* reserve(std::size_t n) {
        if (n > capacity_) {
            constexpr std::size_t kPage = 4096;
            capacity_ = (n + kPage - 1) / kPage * kPage;
            bytes_.reset(static_cast<char*>(::operator new(capacity_, std::align_val_t{kPage})));
        }
        return bytes_.get();
    }

private:
    struct Free {
        void operator()(char* p) const { ::operator delete(p, std::align_val_t{4096}); }
    };
    std::unique_ptr<char, Free> bytes_;
    std::size_t capacity_ = 0;
};

// One counting thread's view of the run.
struct CountRun {
    const LiteralFinder& finder;
    char brk;
    std::uint64_t start;  // the range: content start to text length
    std::uint64_t end;
    const CancelFlag& cancel;
    const ProgressPair* progress;
    const LineCountConfig& config;
    BlockReader read;
    std::uint64_t chunks;
    std::vector<ChunkLines> results;  // by chunk number
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> failed{false};     // a read failed
    std::atomic<bool> cancelled{false};  // the flag was seen set
    std::atomic<bool> died{false};       // a worker ended by throwing: the others stop too

    std::uint64_t chunk_start(std::uint64_t c) const { return start + c * config.chunk; }

    bool stopping() const {
        return failed.load(std::memory_order_relaxed) || cancelled.load(std::memory_order_relaxed) ||
               died.load(std::memory_order_relaxed);
    }

    // Counts chunk c into results[c]; false when the run must stop.
    bool count_chunk(std::uint64_t c, BlockBuffer& buffer) {
        const std::uint64_t cs = chunk_start(c);
        const std::uint64_t ce = std::min(cs + config.chunk, end);
        const std::size_t n = finder.needle().size();
        ChunkLines out;
        std::uint64_t first_break = kNone;
        // After a counted match: just past the break that ends its line, kNone while that break
        // lies beyond the bytes read so far.
        std::uint64_t line_end = kNone;
        for (std::uint64_t bs = cs; bs < ce;) {
            if (cancel.is_set()) {
                cancelled.store(true, std::memory_order_relaxed);
                return false;
            }
            const std::uint64_t be = std::min(bs + config.block, ce);
            // A match that starts in the block may end up to n - 1 bytes past it.
            const std::uint64_t re = std::min(be + n - 1, end);
            const std::size_t len = static_cast<std::size_t>(re - bs);
            char* const data = buffer.reserve(len);
            const bool ok = !(config.fail_read && config.fail_read(bs)) && read(bs, std::span<char>(data, len));
            if (!ok) {
                failed.store(true, std::memory_order_relaxed);
                return false;
            }
            const std::string_view bytes(data, len);
            const std::size_t block_len = static_cast<std::size_t>(be - bs);
            const std::uint64_t base = bs;
            bs = be;
            if (first_break == kNone) {
                const std::size_t d = find_byte(bytes, 0, block_len, brk);
                if (d != std::string_view::npos) first_break = base + d;
            }
            std::size_t pos = 0;
            if (out.has_match) {
                if (line_end == kNone) {
                    const std::size_t d = find_byte(bytes, 0, block_len, brk);
                    if (d == std::string_view::npos) continue;  // the whole block lies on the counted line
                    line_end = base + d + 1;
                }
                pos = line_end > base ? static_cast<std::size_t>(line_end - base) : 0;
            }
            while (pos < block_len) {
                const std::size_t s = finder.find(bytes, pos);
                if (s == LiteralFinder::npos || s >= block_len) break;
                ++out.lines;
                if (!out.has_match) {
                    out.has_match = true;
                    out.head_open = first_break == kNone || first_break > base + s;
                }
                // The needle holds no break, so its line's break comes after the match.
                const std::size_t d = find_byte(bytes, s + n, block_len, brk);
                if (d == std::string_view::npos) {
                    line_end = kNone;
                    break;
                }
                line_end = base + d + 1;
                pos = d + 1;
            }
        }
        out.has_break = first_break != kNone;
        out.tail_open = out.has_match && line_end == kNone;
        results[static_cast<std::size_t>(c)] = out;
        if (progress) progress->done.add(ce - cs);
        return true;
    }

    // Claims and counts chunks until none is left or the run stops.
    void work() {
        BlockBuffer buffer;
        while (!stopping()) {
            const std::uint64_t c = next.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunks) return;
            if (!count_chunk(c, buffer)) return;
        }
    }

    SearchStatus status() const {
        if (died.load()) return SearchStatus::WorkerFailed;
        if (failed.load()) return SearchStatus::ReadFailed;
        if (cancelled.load()) return SearchStatus::Cancelled;
        return SearchStatus::Done;
    }
};

}  // namespace

std::uint64_t join_chunk_lines(const std::vector<ChunkLines>& chunks) {
    std::uint64_t total = 0;
    // Whether the line running into the next chunk was counted already.
    bool open_counted = false;
    for (const ChunkLines& c : chunks) {
        if (c.has_match) total += c.lines - (open_counted && c.head_open ? 1 : 0);
        open_counted = c.has_break ? c.tail_open : (open_counted || c.has_match);
    }
    return total;
}

std::size_t line_count_threads_from(std::optional<std::size_t> installed, std::size_t processors) {
    if (installed) return std::max<std::size_t>(*installed, 1);
    return std::clamp<std::size_t>(processors, 1, 12);
}

std::size_t line_count_threads_for(std::size_t threads, std::uint64_t length, std::uint64_t thread_bytes) {
    const std::uint64_t useful = thread_bytes > 0 ? length / thread_bytes : length;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(useful, 1, std::max<std::size_t>(threads, 1)));
}

std::size_t line_count_thread_count() {
    // The processors this process may run on: one system call, where the C library's count of
    // the online processors opens and reads a file of the kernel's at every count.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const std::size_t processors = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                                       ? static_cast<std::size_t>(CPU_COUNT(&allowed))
                                       : std::thread::hardware_concurrency();
    return line_count_threads_from(engine_settings().search_threads, processors);
}

bool literal_line_count_applies(const PieceTree& text, const Matcher& matcher) {
    const LiteralFinder* finder = matcher.finder();
    const Encoding& enc = text.encoding();
    if (!finder || finder->needle().empty() || enc.utf16()) return false;
    return finder->needle().find(static_cast<char>(enc.break_byte())) == std::string::npos;
}

SearchStatus count_literal_lines(const PieceTree& text, const Matcher& matcher, const CancelFlag& cancel,
                                 const ProgressPair* progress, std::uint64_t& count, const LineCountConfig& requested) {
    LineCountConfig config = requested;
    config.chunk = std::max<std::uint64_t>(config.chunk, 1);
    config.block = std::max<std::uint64_t>(config.block, 1);
    const std::uint64_t len = text.len();
    const std::uint64_t start = std::min(text.encoding().content_start, len);
    if (progress) progress->total.store(len - start);
    CountRun run{*matcher.finder(), static_cast<char>(text.encoding().break_byte()), start, len, cancel, progress,
                 config, reader_for(text), (len - start + config.chunk - 1) / config.chunk, {}, {}, {}, {}, {}};
    run.results.resize(static_cast<std::size_t>(run.chunks));

    const std::size_t threads = config.threads > 0
                                    ? config.threads
                                    : line_count_threads_for(line_count_thread_count(), len - start, config.thread_bytes);
    const bool parallel = threads >= 2 && run.chunks >= 2 && len - start >= config.parallel_min && text.direct() &&
                          text.source() && (text.source()->is_mapped() || text.source()->is_positional());
    // What the calling thread throws ends the run as a dead worker's would.
    const auto work_here = [&] {
        try {
            run.work();
        } catch (...) {
            run.died.store(true, std::memory_order_relaxed);
        }
    };
    if (parallel) {
        // The calling thread counts chunks too: it is one of the threads.
        const auto worker = [&](std::size_t) {
            try {
                run.work();
            } catch (...) {
                // The rethrow makes the join report the death.
                run.died.store(true, std::memory_order_relaxed);
                throw;
            }
        };
        const auto own = [&] {
            work_here();
            return SearchStatus::Done;
        };
        const auto stop = [] {};
        if (!spawn_search_workers(threads - 1, worker, own, stop, config.spawner)) work_here();
    } else {
        work_here();
    }
    const SearchStatus status = run.status();
    if (status != SearchStatus::Done) return status;
    count = join_chunk_lines(run.results);
    return SearchStatus::Done;
}

}  // namespace quorvel
