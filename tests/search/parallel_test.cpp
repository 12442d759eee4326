/*
 * Checks the search that splits a text over worker threads against the single-threaded
 * search_local, whose matches serve as the expected value. Both deliver spans to a sink; the
 * parallel one goes through a MatchIter and a ParallelConfig, whose hooks let a test pause
 * workers, fail their reads, throw inside them or refuse to start them. A search that runs to its
 * end must deliver the same spans in the same order. One cut short by a stop, a cancel or a
 * failure must have delivered a prefix of them, with a status that tells which it was.
 */
#include "search/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"
#include "support/search_cases.h"
#include "support/source_kinds.h"
#include "support/text_kinds.h"
#include "text/text_fixture.h"
#include "text/tree.h"

namespace quorvel {
namespace {

using namespace test;

using Spans = std::vector<MatchSpan>;

// A sink that records spans and checks the window bytes against the document.
struct Collector {
    std::string_view bytes;
    Spans spans;
    // The sink holds a pointer to this collector, so the collector must stay in place until the
    // search returns. base is the text offset of the window's first byte: a match at [100, 103) in
    // a window with base 64 is checked at window offset 36. For an empty window there is nothing
    // to compare and only the span is kept.
    WindowSink sink() {
        return [this](std::uint64_t s, std::uint64_t e, std::string_view window, std::uint64_t base) {
            if (!window.empty()) {
                EXPECT_EQ(window.substr(s - base, e - s), bytes.substr(s, e - s));
            }
            spans.push_back({s, e});
            return true;
        };
    }
};

Spans sequential(const PieceTree& text, const Matcher& m, const SearchLimits& limits, std::uint64_t a,
                 std::uint64_t b, std::string_view bytes) {
    Collector c{bytes, {}};
    EXPECT_EQ(search_local(text, m, a, b, CancelFlag(), nullptr, c.sink(), limits), SearchStatus::Done);
    return c.spans;
}

SearchStatus parallel(const PieceTree& text, const Matcher& m, const SearchLimits& limits, std::uint64_t a,
                      std::uint64_t b, const ParallelConfig& config, const WindowSink& sink,
                      const CancelFlag& cancel = CancelFlag(), std::string* error = nullptr) {
    MatchIter iter(text, m, limits, a, b, cancel, nullptr);
    return search_parallel(iter, config, sink, error);
}

// The size test comes first so that std::equal does not read past the end of whole. An empty part
// passes, so a test that needs some matches to have arrived must ask for that as well.
bool is_prefix(const Spans& part, const Spans& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

struct PatternCase {
    std::string name;
    Encoding enc;
    SearchQuery query;
    std::vector<std::string> alphabet;  // UTF-8 pieces the text is made of
};

std::string make_text(std::mt19937& rng, const PatternCase& c, std::size_t pieces) {
    std::string utf8;
    std::uniform_int_distribution<std::size_t> pick(0, c.alphabet.size() - 1);
    for (std::size_t i = 0; i < pieces; ++i) utf8 += c.alphabet[pick(rng)];
    // The mark is cut to content_start bytes, so an encoding whose content starts at 0 gets
    // nothing in front of its text.
    return std::string(bom_bytes(c.enc.kind).substr(0, c.enc.content_start)) + c.enc.encode(utf8);
}

TEST(ParallelSearch, GivesExactlyTheSequentialMatchesInOrder) {
    const std::vector<PatternCase> cases = {
        {"literal", kUtf8, plain("abc"), {"a", "b", "c", "abc", "\n"}},
        {"frequent literal", kUtf8, plain("a"), {"a", "b", "\n"}},
        {"runs across seams", kUtf8, regex("b+"), {"a", "bbbbbbbbbbbb", "b", "\n"}},
        {"long runs", kUtf8, regex("x+"), {"a", std::string(300, 'x'), "\n"}},
        {"empty matches", kUtf8, regex("x*"), {"a", "x", "xxxxxxx", "\n"}},
        {"lines", kUtf8, regex("^[^\\n]*$"), {"ab", "cdefghijk", "\n"}},
        {"alternation", kUtf8, regex("b+c|a|\\bcb"), {"a", "b", "c", " ", "\n"}},
        {"caseless", kUtf8, plain("aB", false), {"a", "A", "b", "B", "\n"}},
        {"whole word", kUtf8, plain("ab", true, true), {"ab", "a", " ", "\n"}},
        {"CR-only", kCr, regex("^b|a$"), {"a", "b", "\r", "\n"}},
        {"UTF-16 literal", kLeBom, plain("\u00e9a"), {"a", "\u00e9", "\n", "\U0001F600"}},
        {"UTF-16 expression", kLeBom, regex("\u00e9+|x*"), {"a", "\u00e9", "\n", "\U0001F600"}},
        {"Windows-1252", k1252, regex("\u00e9+b"), {"a", "b", "\u00e9", "\n"}},
    };
    // One generator runs through the whole test, for the texts and for the seeds of the hooks, so
    // adding or moving a case changes the texts of those after it.
    std::mt19937 rng(20261219);
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = make_text(rng, c, 1200);
        const Matcher m = compile(c.query, c.enc);
        const TextKinds texts(bytes, c.enc);
        for_each_configuration(texts, {7, 64, 1000}, {2, 5}, [&](const Configuration& k) {
            const SearchLimits limits{k.window, 16, 256, 0};
            const Spans expected = sequential(texts.reference(), m, limits, 0, bytes.size(), bytes);
            // Two empty lists would agree without proving anything, so each pattern has to match
            // somewhere in its text.
            ASSERT_FALSE(expected.empty());
            ParallelConfig config = ParallelConfig::for_threads(k.threads);
            // Tiny batches and queues push the back-pressure paths; pauses and failed worker
            // reads (which the coordinator repairs) shuffle who is ahead.
            config.batch = 2;
            config.queue_cap = 3;
            const unsigned seed = static_cast<unsigned>(rng());
            // Workers can run the hook at the same time, and a generator must not be used by two
            // threads at once, so each draw is made under the mutex. The pause comes after the
            // lock is released; sleeping with it held would stall the other workers too. Of the
            // draws 0 to 7, 0 sleeps, 1 yields and the rest go straight on.
            auto chunk_rng = std::make_shared<std::mt19937>(seed);
            auto mutex = std::make_shared<std::mutex>();
            config.before_chunk = [chunk_rng, mutex](std::uint64_t) {
                unsigned r;
                {
                    std::lock_guard lock(*mutex);
                    r = (*chunk_rng)() % 8;
                }
                if (r == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (r == 1) std::this_thread::yield();
            };
            // The answer depends on the chunk number and the seed alone, so it needs no lock and a
            // given chunk gets the same answer each time. About one chunk in eleven fails, and the
            // search must still end with Done.
            config.fail_read = [seed](std::uint64_t chunk) { return (chunk * 2654435761u + seed) % 11 == 0; };
            Collector got{bytes, {}};
            EXPECT_EQ(parallel(k.text, m, limits, 0, bytes.size(), config, got.sink()), SearchStatus::Done);
            EXPECT_EQ(got.spans, expected);
        });
        // A sub-range with odd bounds, on the plain configuration.
        const SearchLimits limits{64, 16, 256, 0};
        Collector got{bytes, {}};
        // In the UTF-16 cases units start at even offsets, while 333 and bytes.size() - 77 are
        // both odd there, so each end of the range falls inside a unit. The parallel search has to
        // treat such edges just as the sequential one does.
        EXPECT_EQ(parallel(texts.reference(), m, limits, 333, bytes.size() - 77, ParallelConfig::for_threads(3),
                           got.sink()),
                  SearchStatus::Done);
        EXPECT_EQ(got.spans, sequential(texts.reference(), m, limits, 333, bytes.size() - 77, bytes));
    }
}

TEST(ParallelSearch, FullSizeWindowsOverAHundredMebibytes) {
    // Program sizes: 16 MiB chunks, with matches placed across every chunk seam.
    constexpr std::uint64_t kSize = 100ull << 20;
    const test::ScratchDir dir("parallel-search");
    const std::filesystem::path path = dir / "parallel-100m.log";
    {
        std::string block;
        std::mt19937 rng(7);
        while (block.size() < (1u << 20)) {
            block += (rng() % 13 == 0) ? "ERROR request timeout after 30s\n" : "INFO request served in 12 ms\n";
        }
        block.resize(1u << 20);
        std::ofstream out(path, std::ios::binary);
        for (std::uint64_t written = 0; written < kSize; written += block.size()) out.write(block.data(), block.size());
        // Six seams, at 16 to 96 MiB, each get "ERROR" with three bytes before the seam and two
        // after it. Overwriting in place keeps the file at 100 MiB. The rest of the line stays as
        // it was and need not have "timeout" in it, which is why only the literal is looked up at
        // the seams further down.
        for (std::uint64_t seam = 16u << 20; seam < kSize; seam += 16u << 20) {
            out.seekp(static_cast<std::streamoff>(seam - 3));
            out.write("ERROR", 5);
        }
    }
    SourceTuning tuning;
    tuning.force_chunked = false;
    tuning.force_pread = false;
    tuning.remote_drive = false;
    auto source = open_source(path, false, tuning);
    ASSERT_TRUE(source.has_value());
    ASSERT_TRUE((*source)->is_mapped());
    const PieceTree text = tree_over(*source, kUtf8);
    for (const SearchQuery& q : {plain("ERROR"), regex("ERROR.*timeout")}) {
        SCOPED_TRACE(q.pattern);
        const Matcher m = compile(q, kUtf8);
        std::vector<MatchSpan> seq;
        const WindowSink keep_seq = [&](std::uint64_t s, std::uint64_t e, std::string_view, std::uint64_t) {
            seq.push_back({s, e});
            return true;
        };
        ASSERT_EQ(search_local(text, m, 0, kSize, CancelFlag(), nullptr, keep_seq), SearchStatus::Done);
        // The workers give up the page tables of the chunks behind them: the bytes a sink is
        // handed, and those of a second search over the same text, are still the file's.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            std::vector<MatchSpan> par;
            std::size_t wrong_bytes = 0;
            const WindowSink keep_par = [&](std::uint64_t s, std::uint64_t e, std::string_view window,
                                            std::uint64_t base) {
                par.push_back({s, e});
                // Both patterns begin with ERROR, so the five bytes at the match's place in the
                // window serve for either. Wrong ones are counted and checked once after the
                // search, as there are more than 100,000 matches.
                if (!window.empty() && window.substr(static_cast<std::size_t>(s - base), 5) != "ERROR") ++wrong_bytes;
                return true;
            };
            ProgressPair progress = ProgressPair::new_pair(0);
            MatchIter iter(text, m, SearchLimits{}, 0, kSize, CancelFlag(), &progress);
            ASSERT_EQ(search_parallel(iter, ParallelConfig::for_threads(4), keep_par), SearchStatus::Done);
            EXPECT_GT(seq.size(), 100'000u);
            EXPECT_TRUE(par == seq);
            EXPECT_EQ(wrong_bytes, 0u);
            EXPECT_EQ(progress.done.get(), kSize);
        }
        const MaybeView seam_bytes = text.read_range((32u << 20) - 3, (32u << 20) + 2);
        ASSERT_TRUE(seam_bytes);
        EXPECT_EQ(seam_bytes->as_chars(), "ERROR");
        if (m.is_literal()) {
            for (std::uint64_t seam = 16u << 20; seam < kSize; seam += 16u << 20) {
                // The lookup needs seq sorted by start, which holds because matches are delivered
                // in text order. The comparison looks at start alone, so the end of the span plays
                // no part in it.
                EXPECT_TRUE(std::binary_search(seq.begin(), seq.end(), MatchSpan{seam - 3, seam + 2},
                                               [](const MatchSpan& x, const MatchSpan& y) { return x.start < y.start; }))
                    << seam;
            }
        }
    }
}

TEST(ParallelSearch, RunsOnNamedWorkersOnlyForLargeDirectlyReadableSnapshots) {
    // A sparse file of exactly 64 MiB: nothing is written to disk.
    const test::ScratchDir dir("parallel-search");
    const std::filesystem::path path = dir / "parallel-sparse.bin";
    { std::ofstream(path, std::ios::binary); }
    std::filesystem::resize_file(path, 64ull << 20);
    struct Kind {
        std::string name;
        bool chunked, pread;
        bool parallel;
    };
    for (const Kind& k : {Kind{"mapped", false, false, true}, Kind{"pread", false, true, true},
                          Kind{"chunked", true, false, false}}) {
        SCOPED_TRACE(k.name);
        SourceTuning tuning;
        tuning.force_chunked = k.chunked;
        tuning.force_pread = k.pread;
        tuning.remote_drive = false;
        auto source = open_source(path, false, tuning);
        ASSERT_TRUE(source.has_value());
        const PieceTree own = PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), kUtf8);
        const PieceTree snap = own.snapshot();
        // This is the shortest range the rule takes: the whole file passes, and one byte less at
        // either end does not. An end of n + 100 is the same range as n once it is cut. One thread
        // is refused even for the full length, since there would be nothing to share out.
        const std::uint64_t n = 64ull << 20;
        EXPECT_EQ(parallel_search_applies(snap, 0, n, 2), k.parallel);
        EXPECT_EQ(parallel_search_applies(snap, 0, n + 100, 2), k.parallel);  // cut at the text length
        EXPECT_FALSE(parallel_search_applies(snap, 0, n - 1, 2));
        EXPECT_FALSE(parallel_search_applies(snap, 1, n, 2));
        EXPECT_FALSE(parallel_search_applies(snap, 0, n, 1));
        EXPECT_FALSE(parallel_search_applies(own, 0, n, 2));  // the document's own text reads through caches
    }

    // search_range uses "search-{i}" workers when the rule holds and there are threads to use.
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes += "some text with a hit\n";
    test::TextFile file(bytes, kUtf8);
    const PieceTree text = tree_over(file.source, kUtf8);
    const Matcher m = compile(plain("hit"), kUtf8);
    std::set<std::string> seen;
    bool ok = true;
    // The text is 42000 bytes, far below the 64 MiB of the rule above, so it is through these
    // limits that search_range can use workers for it.
    const SearchLimits limits{1024, 16, 256, 4096};
    EXPECT_EQ(search_range(text, m, 0, bytes.size(), CancelFlag(), nullptr,
                           [&](std::uint64_t s, std::uint64_t e, std::string_view, std::uint64_t) {
                               ok = ok && std::string_view(bytes).substr(s, e - s) == "hit";
                               for (const std::string& name : running_worker_names()) {
                                   if (name.starts_with("search-")) seen.insert(name);
                               }
                               return true;
                           },
                           limits),
              SearchStatus::Done);
    EXPECT_TRUE(ok);
    if (search_thread_count() >= 2) {
        // Which workers got to run before the last delivery is up to the scheduler.
        EXPECT_FALSE(seen.empty());
        for (const std::string& name : seen) {
            // Dropping the seven characters of "search-" leaves the worker's index, which counts
            // from 0 and so must be below the thread count.
            EXPECT_LT(std::stoul(name.substr(7)), search_thread_count()) << name;
        }
    } else {
        EXPECT_TRUE(seen.empty());
    }
}

TEST(ParallelSearch, ThreadCountFromTheEnvironment) {
    struct Case {
        std::optional<std::string_view> env;
        std::size_t processors;
        std::size_t expected;
    };
    // A readable number is held between 1 and 16 whatever the processors: "0" gives 1, "100" gives
    // 16, and "2" gives 2 even on one processor. Blanks around it and a plus sign are accepted,
    // and a number too long for an integer gives 16. The other values, such as "abc", "-1", "2x",
    // empty or unset, fall back to the processor count held between 1 and 4.
    const std::vector<Case> cases = {
        {"0", 8, 1},   {"1", 8, 1},         {"2", 1, 2},      {" 3\t", 8, 3},    {"+5", 8, 5},
        {"100", 8, 16}, {"16", 8, 16},      {"17", 8, 16},    {"99999999999999999999999", 8, 16},
        {"abc", 8, 4}, {"abc", 2, 2},       {"", 3, 3},       {"-1", 8, 4},      {"2x", 8, 4},
        {std::nullopt, 15, 4}, {std::nullopt, 1, 1}, {std::nullopt, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env.value_or("(unset)")) + " / " + std::to_string(c.processors));
        EXPECT_EQ(search_threads_from(c.env, c.processors), c.expected);
    }
    EXPECT_EQ(search_thread_count(), search_thread_count());
    EXPECT_GE(search_thread_count(), 1u);
    EXPECT_LE(search_thread_count(), 16u);
}

TEST(ParallelSearch, RefusedThreadsLeaveFewerWorkersOrTheCallingThread) {
    std::string bytes;
    for (int i = 0; i < 500; ++i) bytes += "alpha beta gamma " + std::to_string(i) + "\n";
    test::TextFile file(bytes, kUtf8);
    const PieceTree text = tree_over(file.source, kUtf8);
    const Matcher m = compile(regex("a\\w*"), kUtf8);
    const SearchLimits limits{100, 16, 256, 0};
    const Spans expected = sequential(text, m, limits, 0, bytes.size(), bytes);
    for (const std::size_t allowed : {0u, 1u, 3u}) {
        SCOPED_TRACE(allowed);
        std::vector<std::string> names;
        ParallelConfig config = ParallelConfig::for_threads(4);
        config.spawner = [&](std::string_view name, std::function<void()> body) -> std::optional<ScopedWorker> {
            names.emplace_back(name);
            // names already includes the present request. With allowed at 1 the first passes, as 1
            // > 1 is false, and the second is refused.
            if (names.size() > allowed) return std::nullopt;
            return try_spawn_scoped_worker(name, std::move(body));
        };
        Collector got{bytes, {}};
        EXPECT_EQ(parallel(text, m, limits, 0, bytes.size(), config, got.sink()), SearchStatus::Done);
        EXPECT_EQ(got.spans, expected);
        // Spawning stops at the first refusal.
        std::vector<std::string> tried;
        // The refused request is the last one in the list: with 0, 1 and 3 threads allowed, 1, 2
        // and 4 names are tried. With none allowed the full result must still come out, so the
        // calling thread does the work alone.
        for (std::size_t i = 0; i <= allowed && i < 4; ++i) tried.push_back("search-" + std::to_string(i));
        EXPECT_EQ(names, tried);
    }
}

TEST(ParallelSearch, DyingWorkerEndsTheSearchWithoutHanging) {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += "line " + std::to_string(i) + " has a hit\n";
    test::TextFile file(bytes, kUtf8);
    const PieceTree text = tree_over(file.source, kUtf8);
    const Matcher m = compile(plain("hit"), kUtf8);
    const SearchLimits limits{256, 16, 256, 0};
    const Spans expected = sequential(text, m, limits, 0, bytes.size(), bytes);
    for (const std::uint64_t dying_chunk : {0u, 5u, 60u}) {
        SCOPED_TRACE(dying_chunk);
        ParallelConfig config = ParallelConfig::for_threads(3);
        // The exception leaves the hook on a worker's thread. It has to end as a status and the
        // fixed error text, not as its own message, and the search must return although that
        // chunk's matches never come.
        config.before_chunk = [dying_chunk](std::uint64_t chunk) {
            if (chunk == dying_chunk) throw std::runtime_error("worker failure");
        };
        Collector got{bytes, {}};
        std::string error;
        EXPECT_EQ(parallel(text, m, limits, 0, bytes.size(), config, got.sink(), CancelFlag(), &error),
                  SearchStatus::WorkerFailed);
        EXPECT_EQ(error, "a scoped thread panicked");
        EXPECT_TRUE(is_prefix(got.spans, expected));
        EXPECT_LT(got.spans.size(), expected.size());
    }
}

TEST(ParallelSearch, CancelReadFailureAndPatternErrorEndTheSearch) {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += "line " + std::to_string(i) + " has a hit\n";
    const SearchLimits limits{512, 16, 256, 0};

    // Cancelled from the sink: what came is the sequential prefix, and little follows the flag.
    {
        test::TextFile file(bytes, kUtf8);
        const PieceTree text = tree_over(file.source, kUtf8);
        const Matcher m = compile(plain("hit"), kUtf8);
        const Spans expected = sequential(text, m, limits, 0, bytes.size(), bytes);
        CancelFlag cancel;
        Spans got;
        std::size_t after = 0;
        EXPECT_EQ(parallel(text, m, limits, 0, bytes.size(), ParallelConfig::for_threads(4),
                           [&](std::uint64_t s, std::uint64_t e, std::string_view, std::uint64_t) {
                               got.push_back({s, e});
                               if (cancel.is_set()) ++after;
                               if (got.size() == 500) cancel.set();
                               return true;
                           },
                           cancel),
                  SearchStatus::Cancelled);
        EXPECT_TRUE(is_prefix(got, expected));
        EXPECT_LE(after, 4096u + 512u / 20);
        // The sink stops: exactly what it took, and the workers end.
        Spans taken;
        EXPECT_EQ(parallel(text, m, limits, 0, bytes.size(), ParallelConfig::for_threads(4),
                           [&](std::uint64_t s, std::uint64_t e, std::string_view, std::uint64_t) {
                               taken.push_back({s, e});
                               // The match on which the sink returns false has already been taken,
                               // so the 1234th is in the list. A stop by the sink gives Stopped,
                               // set apart from the Cancelled that a flag gives.
                               return taken.size() < 1234;
                           }),
                  SearchStatus::Stopped);
        EXPECT_EQ(taken.size(), 1234u);
        EXPECT_TRUE(is_prefix(taken, expected));
        CancelFlag before;
        before.set();
        Collector none{bytes, {}};
        EXPECT_EQ(parallel(text, m, limits, 0, bytes.size(), ParallelConfig::for_threads(2), none.sink(), before),
                  SearchStatus::Cancelled);
        EXPECT_TRUE(none.spans.empty());
    }
    // A read that fails for the workers and again for the coordinator ends with ReadFailed.
    {
        auto reader = std::make_unique<test::FakeReader>(test::to_bytes(bytes));
        // The handle is taken before the reader is moved into the source, as the unique_ptr is
        // null after that. It is what lets the test switch on the failure later.
        auto shared = reader->shared();
        const SharedSource source = ByteSource::from_remote_reader(std::move(reader), bytes.size(), std::nullopt,
                                                                   test::SourceKinds::tiny_worker_tuning());
        const PieceTree text = tree_over(source, kUtf8);
        const Matcher m = compile(regex("h.t"), kUtf8);
        const Spans expected = sequential(text, m, limits, 0, bytes.size(), bytes);
        // Set only now, because the sequential run above reads the same source to its end and
        // would fail too.
        test::set_fail_at(*shared, 40000);
        Collector got{bytes, {}};
        EXPECT_EQ(parallel(text, m, limits, 0, bytes.size(), ParallelConfig::for_threads(3), got.sink()),
                  SearchStatus::ReadFailed);
        EXPECT_TRUE(is_prefix(got.spans, expected));
        // An empty list would pass as a prefix, and back() needs at least one span, so the test
        // ends here if nothing was delivered.
        ASSERT_FALSE(got.spans.empty());
        EXPECT_LT(got.spans.back().end, 40000u);
    }
    // The expression's backtracking limit is the pattern's error, from the parallel path too.
    {
        // The run of 40 letters is followed by b, so the look-ahead for c fails after each way of
        // splitting it into a and aa, and there are 165,580,141 ways to split the whole run. The
        // 3000 hits of the first copy come before that point and are delivered; those of the
        // second copy are not reached.
        const std::string text_bytes = bytes + std::string(40, 'a') + "bc\n" + bytes;
        test::TextFile file(text_bytes, kUtf8);
        const PieceTree text = tree_over(file.source, kUtf8);
        const Matcher m = compile(regex("hit|(a|aa)+(?=c)"), kUtf8);
        Collector got{text_bytes, {}};
        std::string error;
        EXPECT_EQ(parallel(text, m, limits, 0, text_bytes.size(), ParallelConfig::for_threads(3), got.sink(),
                           CancelFlag(), &error),
                  SearchStatus::PatternFailed);
        EXPECT_EQ(error, kRegexLimitMessage);
        EXPECT_EQ(got.spans.size(), 3000u);
    }
}

}  // namespace
}  // namespace quorvel
