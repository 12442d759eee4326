// Whole-file search against the command-line tools people reach for: counting the matches of a
// literal, a case-insensitive literal and an expression in a generated log (2 GiB with
// QUORVEL_BENCH_FULL=1, else 256 MiB) that sits in the page cache, with the default thread counts on both sides. The tools write their counts to
// a file (GNU grep stops at the first match when its output is the null device).
#include <sys/statvfs.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "file.h"
#include "index.h"
#include "search/document.h"
#include "search/parallel.h"
#include "text/tree.h"
#include "settings.h"

namespace {

using namespace quorvel;

// write_log writes whole blocks of 8 MiB, so this has to be a multiple of that (256 MiB is 32
// blocks). With any other size the test for a reusable log in main would fail on every run.
const std::uint64_t kLogSize = bench::sized(2ull << 30, 256ull << 20);

// One line holds at most one match of each query, so line counts and match counts agree.
std::string make_block(std::mt19937_64& rng, std::size_t size) {
    // Repeated entries act as weights: INFO takes five of the eight places, DEBUG two and WARN
    // one. Neither these levels nor the texts below contain "error" or "timeout" in any case, so
    // only the ERROR branch can produce matches.
    static const char* const kLevels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "INFO", "DEBUG", "INFO"};
    static const char* const kTexts[] = {"request served", "cache refreshed", "user signed in", "job queued",
                                         "connection closed", "upstream slow", "retrying call"};
    std::string s;
    s.reserve(size + 200);
    char line[256];
    while (s.size() < size) {
        // One draw supplies all fields of a line through shifts and remainders, so the generator
        // advances by one step for each line.
        const std::uint64_t r = rng();
        const unsigned ms = static_cast<unsigned>(r % 1000);
        const unsigned sec = static_cast<unsigned>((r >> 10) % 60);
        const unsigned worker = static_cast<unsigned>((r >> 16) % 32);
        const unsigned id = static_cast<unsigned>((r >> 21) % 1000000);
        int n;
        // About one line in 23 is an error and a third of those are timeouts, so the expression
        // matches about one line in 69. The word "failed" is used in the messages because a second
        // "error" would break the rule of one match per line.
        if ((r >> 40) % 23 == 0) {
            const bool timeout = (r >> 45) % 3 == 0;
            n = std::snprintf(line, sizeof line, "2026-12-19T03:40:%02u.%03u ERROR [worker-%u] request %u %s\n", sec, ms,
                              worker, id, timeout ? "failed: timeout after 30 s" : "failed: bad gateway");
        } else {
            n = std::snprintf(line, sizeof line, "2026-12-19T03:40:%02u.%03u %s [worker-%u] %s id=%u in %u ms\n", sec,
                              ms, kLevels[(r >> 50) % 8], worker, kTexts[(r >> 53) % 7], id, ms % 97);
        }
        // snprintf returns the length without the terminating zero. The longest line stays well
        // below the 256 bytes of the buffer, so n is also the number of characters stored.
        s.append(line, static_cast<std::size_t>(n));
    }
    // The last line usually runs past the size and is cut here, perhaps in the middle of a word.
    // The caller then turns the final byte into a line break.
    s.resize(size);
    return s;
}

bool write_log(const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The seed is fixed and the sequence of this generator is set by the C++ standard, so runs
    // with the same size search the same text. The state carries over from block to block, so the
    // blocks differ.
    std::mt19937_64 rng(42);
    constexpr std::size_t kBlock = 8u << 20;
    for (std::uint64_t written = 0; written < kLogSize; written += kBlock) {
        std::string block = make_block(rng, kBlock);
        // Keep lines whole across blocks: end each block on a line break.
        block.back() = '\n';
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return static_cast<bool>(out);
}

// Counts matches, not lines; returning true from the callback keeps the search going. If the
// search ends early, the partial count is still returned, after a message.
std::uint64_t count_ours(const PieceTree& text, const Matcher& m) {
    std::uint64_t n = 0;
    const SearchStatus status = search_range(text, m, 0, text.len(), CancelFlag(), nullptr,
                                             [&](std::uint64_t, std::uint64_t, std::string_view, std::uint64_t) {
                                                 ++n;
                                                 return true;
                                             });
    if (status != SearchStatus::Done) fmt::print(stderr, "search ended with status {}\n", static_cast<int>(status));
    return n;
}

// A file that is missing or holds no number gives 0, which main then reports as a mismatch if our
// own count is not 0.
std::uint64_t read_count(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::uint64_t n = 0;
    in >> n;
    return n;
}

// The pattern must be the last word of tool_args and contain no space, since main cuts the
// arguments at their last space to get the label.
struct Figure {
    std::string name;
    SearchQuery query;
    std::string tool_args;  // after the tool name, before the file
    std::string tool_name;
};

}  // namespace

int main() {
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    const std::filesystem::path dir = bench::scratch_dir();
    const std::filesystem::path log = dir / "search.log";
    const std::filesystem::path counts = dir / "search-count.txt";
    const bool keep = std::getenv("QUORVEL_BENCH_KEEP") != nullptr;

    std::error_code ec;
    // Only a log of exactly the expected size is used again. If its size cannot be read, file_size
    // returns the largest value of its type, which does not match either.
    const bool have = std::filesystem::exists(log, ec) && std::filesystem::file_size(log, ec) == kLogSize;
    if (!have) {
        if (bench::free_bytes(dir) < kLogSize + (1ull << 30)) {
            fmt::print(stderr, "search bench: not enough free space in {} for a {} log\n", dir.string(), bench::size_text(kLogSize));
            return 0;
        }
        if (!write_log(log)) {
            fmt::print(stderr, "search bench: could not write {}\n", log.string());
            std::filesystem::remove(log, ec);
            return 1;
        }
    }
    // Into the page cache before anything is timed.
    bench::time_command("cat '" + log.string() + "' > /dev/null");

    // Both switches are set explicitly, so the way the log is read here does not depend on their
    // defaults.
    SourceTuning tuning;
    tuning.force_chunked = false;
    tuning.force_pread = false;
    auto source = open_source(log, false, tuning);
    if (!source) {
        fmt::print(stderr, "search bench: could not open {}\n", log.string());
        return 1;
    }
    const PieceTree text =
        PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{}).snapshot();

    // The first flag is set only for the expression and the second is clear only for the
    // case-insensitive row. They have to agree with -E and -i in the tool's arguments, or the two
    // sides would count different things.
    const std::vector<Figure> figures = {
        {"search-literal", {"ERROR", false, true, false, false}, "-c -F ERROR", "rg"},
        {"search-literal-nocase", {"error", false, false, false, false}, "-c -i -F error", "rg"},
        {"search-regex", {"ERROR.*timeout", true, true, false, false}, "-c -E 'ERROR.*timeout'", "grep"},
    };
    int status = 0;
    for (const Figure& f : figures) {
        // The pattern is compiled once, outside the timing. A pattern that fails to compile makes
        // the exit status 1, but the remaining figures are still measured.
        auto m = Matcher::compile(f.query, Encoding{});
        if (!m) {
            fmt::print(stderr, "search bench: {}\n", m.error());
            status = 1;
            continue;
        }
        std::uint64_t ours_count = 0;
        const double ours = bench::best_time(3, [&] { ours_count = count_ours(text, *m); });
        const std::string command =
            f.tool_name + " " + f.tool_args + " '" + log.string() + "' > '" + counts.string() + "'";
        const double theirs = bench::best_time(3, [&] { bench::time_command(command); });
        // With a single file to search, both tools print the bare number without a file name, so
        // it can be read straight back. Each round overwrites the file, leaving the count of the
        // last one.
        const std::uint64_t tool_count = read_count(counts);
        // A difference is only printed; the ratio is still reported and the exit status stays as
        // it was.
        if (tool_count != ours_count) {
            fmt::print(stderr, "search bench {}: {} matches, {} counted {}\n", f.name, ours_count, f.tool_name,
                       tool_count);
        }
        // Drops the pattern from the label: "-c -F ERROR" becomes "rg -c -F".
        const std::string baseline = f.tool_name + " " + f.tool_args.substr(0, f.tool_args.rfind(' '));
        bench::report_ratio(f.name, theirs / ours, baseline, 1.0, bench::size_text(kLogSize));
    }
    std::filesystem::remove(counts, ec);
    if (!keep) std::filesystem::remove(log, ec);
    return status;
}
