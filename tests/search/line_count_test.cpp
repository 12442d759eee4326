/*
 * Holds the literal line counter to two other counts of the same text: a byte-by-byte model
 * written here and the general line filter. The main test builds small texts in several encodings,
 * offers each through different text sources, and counts with chunk, block and thread settings
 * that put seams inside needles and lines. The remaining tests take the rules apart: when the
 * counter applies, how many threads start, how chunk results join, and which status a failed read,
 * a cancel, an exception or a refused thread gives. Several counts start nonzero, so an unwritten
 * output shows.
 */
#include "search/line_count.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "filter.h"
#include "support/engine_settings.h"
#include "support/search_cases.h"
#include "support/source_kinds.h"
#include "support/text_kinds.h"
#include "text/text_fixture.h"

namespace quorvel {
namespace {

using namespace test;

SearchQuery literal(std::string p) { return plain(std::move(p)); }
SearchQuery folded(std::string p) { return plain(std::move(p), false); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The lines of the bytes, split at the break byte, that hold the needle starting after the
// byte-order mark: the model the counter must agree with.
std::uint64_t reference_count(std::string_view bytes, const Encoding& enc, std::string_view needle, bool fold) {
    // Lines are split at this one byte. In the CRLF form the carriage return stays at the end of
    // its line as an ordinary byte, which changes no count because no needle used with the model
    // holds one.
    const char brk = static_cast<char>(enc.break_byte());
    const auto same = [&](std::size_t at) {
        for (std::size_t i = 0; i < needle.size(); ++i) {
            const char a = bytes[at + i];
            if (fold ? lower(a) != lower(needle[i]) : a != needle[i]) return false;
        }
        return true;
    };
    std::uint64_t count = 0;
    std::size_t line = 0;
    while (line < bytes.size()) {
        std::size_t end = bytes.find(brk, line);
        if (end == std::string_view::npos) end = bytes.size();
        // On the first line of a text with a mark the scan starts at content_start, not at 0. The
        // bound is written as a sum because end - needle.size() would wrap for a line shorter than
        // the needle; as it stands such a line gets no round, and no match can reach over a break.
        for (std::size_t at = std::max<std::size_t>(line, enc.content_start); at + needle.size() <= end; ++at) {
            if (same(at)) {
                ++count;
                break;
            }
        }
        line = end + 1;
    }
    return count;
}

// The general filter's count of the same lines, each match handed to its line step.
std::uint64_t filter_count(const PieceTree& text, const Matcher& m) {
    // This goes through filter_lines and its callback, not filter_lines_count, which would hand a
    // lone literal to the very counter under test.
    std::uint64_t n = 0;
    FilterTools tools;
    tools.has_timestamp = {};
    EXPECT_EQ(filter_lines(text, m, FilterSpec{}, {}, CancelFlag(), nullptr,
                           [&](std::uint64_t, std::uint64_t, bool) {
                               ++n;
                               return true;
                           },
                           tools),
              SearchStatus::Done);
    return n;
}

struct Sizes {
    const char* name;
    std::uint64_t chunk;
    std::uint64_t block;
    std::size_t threads;
};
// Chunk and block seams everywhere (a needle across a block end, a line across many chunks),
// on one thread and on several, and the program's own sizes.
const Sizes kSizes[] = {
    {"one-byte chunks", 1, 1, 3},   {"block of 3 in chunks of 5", 5, 3, 1}, {"block of 3 in chunks of 5, threads", 5, 3, 3},
    {"chunks of 64", 64, 16, 4},    {"program sizes", LineCountConfig{}.chunk, LineCountConfig{}.block, 2},
};

std::uint64_t count_with(const PieceTree& text, const Matcher& m, const Sizes& sizes,
                         SearchStatus expected_status = SearchStatus::Done) {
    LineCountConfig config;
    config.chunk = sizes.chunk;
    config.block = sizes.block;
    config.threads = sizes.threads;
    config.parallel_min = 0;
    // No case expects this start value, so the counter has to overwrite it: an output left alone
    // or added to comes back as 12345 or more and fails the caller's comparison.
    std::uint64_t count = 12345;
    EXPECT_EQ(count_literal_lines(text, m, CancelFlag(), nullptr, count, config), expected_status);
    return count;
}

// Strings together fragments that make the needle only when the right ones meet, as "dis" followed
// by "k quota". A round that draws no break lets the next one go on the same line. The standard
// fixes the output of mt19937 and the draws use plain modulo, so a seed gives the same text
// everywhere.
std::string random_lines(unsigned seed, std::string_view brk) {
    std::mt19937 rng(seed);
    const std::vector<std::string> pieces = {"disk quota", "disk", " quota", "dis", "k quota", "x", "DISK QUOTA", "q"};
    std::string text;
    for (int i = 0; i < 400; ++i) {
        const std::size_t words = rng() % 5;
        for (std::size_t w = 0; w < words; ++w) text += pieces[rng() % pieces.size()];
        if (rng() % 7 != 0) text += brk;
    }
    return text;
}

struct TextCaseSpec {
    const char* name;
    std::string text;  // LF lines, turned into each form's break
};

std::vector<TextCaseSpec> text_cases() {
    // At 3000 bytes this run covers more than 46 chunks of 64 bytes. The chunks inside it hold
    // neither a break nor a match, so the join has to carry the open line across them to count it
    // once.
    std::string long_line(3000, 'y');
    return {
        {"empty", ""},
        {"only the needle, no break", "disk quota"},
        {"only breaks", "\n\n\n"},
        {"every line", "disk quota\ndisk quota\ndisk quota\n"},
        {"several on one line", "a disk quota b disk quota c disk quotadisk quota\nnone\n"},
        {"first and last bytes", "disk quota x\nmiddle\nx disk quota"},
        {"needle cut by every seam", "ddisk quot\nadisk quota\nk quota disk\n quota\n"},
        {"long line with matches at both ends", "disk quota" + long_line + "disk quota\n" + long_line + "\nend disk quota"},
        {"long line holding one match in its middle", long_line + "disk quota" + long_line + "\n" + long_line},
        {"empty lines around", "\n\ndisk quota\n\n"},
        {"random one", random_lines(1, "\n")},
        {"random two", random_lines(2, "\n")},
    };
}

TEST(LiteralLineCount, AgreesWithTheLineModelOnEverySourceSeamAndThreadCount) {
    struct Form {
        const char* name;
        Encoding enc;
        const char* brk;
    };
    const Form forms[] = {
        {"lf", kUtf8, "\n"}, {"crlf", kUtf8, "\r\n"}, {"bom", kUtf8Bom, "\n"}, {"cr-only", kCr, "\r"},
        {"windows-1252", k1252, "\n"},
    };
    for (const TextCaseSpec& c : text_cases()) {
        SCOPED_TRACE(c.name);
        for (const Form& f : forms) {
            SCOPED_TRACE(f.name);
            std::string lines;
            for (const char ch : c.text) {
                if (ch == '\n') lines += f.brk;
                else lines += ch;
            }
            const std::string bytes = with_bom(f.enc, lines);
            TextKinds texts(bytes, f.enc);
            // The folded needle has no k: the counter does not take a folding needle with one, as
            // AppliesToByteLiteralsWithoutALineBreak shows, and the assertion below would end the
            // test.
            for (const SearchQuery& q : {literal("disk quota"), folded("QuOTA")}) {
                SCOPED_TRACE(q.pattern);
                const Matcher m = compile(q, f.enc);
                ASSERT_TRUE(literal_line_count_applies(texts.reference(), m));
                const std::uint64_t expected = reference_count(bytes, f.enc, q.pattern, !q.case_sensitive);
                EXPECT_EQ(filter_count(texts.reference(), m), expected);
                for (const auto& [name, text] : texts.cases()) {
                    SCOPED_TRACE(name);
                    for (const Sizes& s : kSizes) {
                        SCOPED_TRACE(s.name);
                        EXPECT_EQ(count_with(text, m, s), expected);
                    }
                }
            }
        }
    }
}

// The byte-order mark is not text: a needle that begins with its bytes finds nothing in it.
TEST(LiteralLineCount, ByteOrderMarkHoldsNoMatch) {
    const std::string mark = "\xEF\xBB\xBF";
    // The needle's seven bytes occur at offset 0, over the mark, and at offset 10 on the second
    // line. Only the second place is text, so one line counts. The third line has the mark's bytes
    // without "disk" and adds nothing.
    const std::string bytes = mark + "disk\nx " + mark + "disk\n" + mark + "\n";
    TextKinds texts(bytes, kUtf8Bom);
    const Matcher m = compile(literal(mark + "disk"), kUtf8Bom);
    ASSERT_TRUE(literal_line_count_applies(texts.reference(), m));
    EXPECT_EQ(filter_count(texts.reference(), m), 1u);
    for (const auto& [name, text] : texts.cases()) {
        SCOPED_TRACE(name);
        for (const Sizes& s : kSizes) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(count_with(text, m, s), 1u);
        }
    }
}

// The counter variant of the filter takes this path for a lone literal and the general one for
// anything more; both give each line once.
TEST(LiteralLineCount, FilterCountTakesItOnlyForALoneLiteral) {
    const std::string bytes = "1 disk quota\n2 ok\n3 disk quota disk quota\n4 disk\n";
    TextKinds texts(bytes, kUtf8);
    const PieceTree& text = texts.reference();
    const Matcher m = compile(literal("disk quota"), kUtf8);
    FilterTools tools;
    tools.has_timestamp = {};
    // A read seam that fails every block: the lone literal is counted here, nothing else is.
    tools.line_count.fail_read = [](std::uint64_t) { return true; };
    std::uint64_t count = 7;
    EXPECT_EQ(filter_lines_count(text, m, FilterSpec{}, {}, CancelFlag(), nullptr, count, tools),
              SearchStatus::ReadFailed);
    EXPECT_EQ(count, 7u);
    // A thread that dies is reported as the parallel search reports it.
    std::string error;
    tools.error = &error;
    tools.line_count.fail_read = [](std::uint64_t) -> bool { throw std::runtime_error("worker failure"); };
    EXPECT_EQ(filter_lines_count(text, m, FilterSpec{}, {}, CancelFlag(), nullptr, count, tools),
              SearchStatus::WorkerFailed);
    EXPECT_EQ(error, "a scoped thread panicked");
    EXPECT_EQ(count, 7u);
    tools.error = nullptr;
    // The failing read seam goes back in for the cases that follow. One that took the literal path
    // would end with ReadFailed, so Done together with the right number shows that the general
    // path was used.
    tools.line_count.fail_read = [](std::uint64_t) { return true; };
    struct Other {
        const char* name;
        FilterSpec spec;
        std::vector<LineCondition> conditions;
        std::uint64_t expected;
    };
    FilterSpec inverted;
    inverted.invert = true;
    FilterSpec context;
    context.after = 1;
    FilterSpec range;
    range.range = FilterRange{13, bytes.size()};
    const std::vector<Other> others = {
        {"inverted", inverted, {}, 2},
        {"after-context", context, {}, 4},
        {"range", range, {}, 1},
        {"a further condition", FilterSpec{}, {LineCondition{std::make_shared<const Matcher>(compile(literal("3"), kUtf8)), false}}, 1},
    };
    for (const Other& o : others) {
        SCOPED_TRACE(o.name);
        std::uint64_t n = 0;
        EXPECT_EQ(filter_lines_count(text, m, o.spec, o.conditions, CancelFlag(), nullptr, n, tools),
                  SearchStatus::Done);
        EXPECT_EQ(n, o.expected);
    }
    tools.line_count = {};
    // filter_lines_count adds to the number it is given: 1 and the two matching lines make 3. This
    // differs from count_literal_lines, which overwrites its output, as count_with relies on.
    count = 1;
    EXPECT_EQ(filter_lines_count(text, m, FilterSpec{}, {}, CancelFlag(), nullptr, count, tools), SearchStatus::Done);
    EXPECT_EQ(count, 3u);
}

TEST(LiteralLineCount, AppliesToByteLiteralsWithoutALineBreak) {
    struct Case {
        const char* name;
        Encoding enc;
        SearchQuery query;
        bool applies;
    };
    // What rules a needle out depends on the encoding's break: a carriage return is plain text
    // where lines end in a line feed, but not in a CR text, where a needle holding it could never
    // lie within one line. UTF-16 is refused even for ASCII letters, which take two bytes each
    // there.
    const Case cases[] = {
        {"literal", kUtf8, literal("disk quota"), true},
        {"ASCII case folding", kUtf8, folded("Quota"), true},
        {"folding that needs the expression (k also matches the Kelvin sign)", kUtf8, folded("disk"), false},
        {"expression", kUtf8, {"disk", true, true, false, false}, false},
        {"whole word", kUtf8, {"disk", false, true, true, false}, false},
        {"line feed in the needle", kUtf8, literal("a\nb"), false},
        {"carriage return in a line feed text", kUtf8, literal("a\rb"), true},
        {"carriage return in a CR text", kCr, literal("a\rb"), false},
        {"UTF-16", kLeBom, literal("disk"), false},
    };
    const std::string bytes = "disk quota\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextKinds texts(bytes, c.enc);
        EXPECT_EQ(literal_line_count_applies(texts.reference(), compile(c.query, c.enc)), c.applies);
    }
}

TEST(LiteralLineCount, ThreadCountRule) {
    struct Case {
        std::optional<std::size_t> installed;
        std::size_t processors;
        std::size_t threads;
    };
    // With nothing installed the processor count is held between 1 and 12, so 0 becomes 1 and 64
    // becomes 12. An installed number overrides both the processors and the cap: 12 stays 12 on
    // two processors, and 16 stays 16. An installed 0 is raised to 1.
    const Case cases[] = {
        {std::nullopt, 0, 1}, {std::nullopt, 1, 1}, {std::nullopt, 6, 6}, {std::nullopt, 12, 12},
        {std::nullopt, 15, 12}, {std::nullopt, 64, 12}, {3, 15, 3}, {12, 2, 12}, {16, 64, 16}, {0, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.installed.value_or(99)) + " installed, " + std::to_string(c.processors));
        EXPECT_EQ(line_count_threads_from(c.installed, c.processors), c.threads);
    }
}

// A short range is counted by fewer threads than the rule allows: one per thread_bytes.
TEST(LiteralLineCount, ThreadsForTheRangeLength) {
    struct Case {
        const char* name;
        std::size_t threads;
        std::uint64_t length;
        std::uint64_t thread_bytes;
        std::size_t expected;
    };
    // The length is divided by thread_bytes, rounded down, and held between 1 and the threads
    // given: 3000 / 1024 gives 2. A share of 0 leaves the thread number as it is. The 16 MiB row
    // ties down the default share: 8 comes out only if it is above 16/9 MiB and at most 2 MiB, so
    // changing that default can fail the row.
    const Case cases[] = {
        {"empty range", 12, 0, 1024, 1},
        {"shorter than one thread's share", 12, 1023, 1024, 1},
        {"exactly two shares", 12, 2048, 1024, 2},
        {"a share and a part", 12, 3000, 1024, 2},
        {"more shares than threads", 12, 1 << 20, 1024, 12},
        {"no share size", 4, 100, 0, 4},
        {"no threads asked", 0, 1 << 20, 1024, 1},
        {"the program's sizes at 256 MiB", 12, 256ull << 20, LineCountConfig{}.thread_bytes, 12},
        {"the program's sizes at 16 MiB", 12, 16ull << 20, LineCountConfig{}.thread_bytes, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line_count_threads_for(c.threads, c.length, c.thread_bytes), c.expected);
    }
}

// Left to choose (threads 0), the count starts the threads the range's length calls for and
// the same count comes out; a count asked for a number of threads starts them all.
TEST(LiteralLineCount, StartsTheThreadsTheRangeCallsFor) {
    std::string bytes;
    for (int i = 0; i < 400; ++i) bytes += "line " + std::to_string(i) + (i % 4 ? " ok\n" : " disk quota\n");
    test::TextFile file(bytes, kUtf8);
    const PieceTree text = tree_over(file.source, kUtf8);
    const Matcher m = compile(literal("disk quota"), kUtf8);
    test::ScopedEngineSettings six([](EngineSettings& s) { s.search_threads = 6; });
    struct Case {
        const char* name;
        std::size_t threads;
        std::uint64_t thread_bytes;
        std::size_t started;  // workers besides the calling thread
    };
    // The text is 5490 bytes. A share of 1830 allows 3 threads, one of them the caller, so 2
    // start. A share of 64 would allow 85, which the installed 6 cuts to 5 besides the caller. A
    // share as long as the text leaves the caller alone. Asking for 4 starts 3, though the length
    // calls for one.
    const Case cases[] = {
        {"a thread per share", 0, bytes.size() / 3, 2},
        {"at most the installed count", 0, 64, 5},
        {"one share: counted on the calling thread", 0, bytes.size(), 0},
        {"asked for: every thread, whatever the length", 4, bytes.size(), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<std::size_t> started{0};
        LineCountConfig config;
        config.chunk = 256;
        config.block = 64;
        config.parallel_min = 0;
        config.threads = c.threads;
        config.thread_bytes = c.thread_bytes;
        config.spawner = [&](std::string_view name, std::function<void()> body) -> std::optional<ScopedWorker> {
            ++started;
            return try_spawn_scoped_worker(name, std::move(body));
        };
        std::uint64_t count = 0;
        EXPECT_EQ(count_literal_lines(text, m, CancelFlag(), nullptr, count, config), SearchStatus::Done);
        EXPECT_EQ(count, 100u);
        EXPECT_EQ(started.load(), c.started);
    }
}

// Chunk results joined in order: a line that runs over seams counts once.
TEST(LiteralLineCount, JoinCountsALineAcrossSeamsOnce) {
    // The members go by position: matching lines in the chunk, whether it has a match, whether it
    // has a break, whether the first match is on the line running in, and whether the last match
    // is on the line running out. Without a break both ends belong to one line, so a match sets
    // both of the last two, as in open_both.
    const ChunkLines none{};
    const ChunkLines open_both{1, true, false, true, true};      // a match inside one long line
    const ChunkLines closed{2, true, true, false, false};        // lines of its own
    const ChunkLines runs_on{2, true, true, false, true};        // its last match's line goes on
    const ChunkLines runs_in{2, true, true, true, false};        // its first match is on the line from before
    const ChunkLines breaks_only{0, false, true, false, false};  // a seam line ends here, no match
    struct Case {
        const char* name;
        std::vector<ChunkLines> chunks;
        std::uint64_t expected;
    };
    // The numbers add up, less one wherever a match's line runs out of one chunk and into the next
    // match without a break between. runs_on and runs_in give 2 + 2 - 1 = 3; with two open_both
    // between them it is 2 + 1 + 1 + 2 - 3 = 3. A chunk with only a break cuts the link, so 2 + 0
    // + 2 stays 4.
    const Case cases[] = {
        {"nothing", {}, 0},
        {"separate lines", {closed, closed}, 4},
        {"line over one seam", {runs_on, runs_in}, 3},
        {"line over a chunk without a match", {runs_on, none, runs_in}, 3},
        {"line over many chunks with matches", {runs_on, open_both, open_both, runs_in}, 3},
        {"a break between them ends the line", {runs_on, breaks_only, runs_in}, 4},
        {"match only in the middle of a long line", {none, open_both, none}, 1},
        {"line running on from a chunk without a match", {breaks_only, runs_in}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(join_chunk_lines(c.chunks), c.expected);
    }
}

TEST(LiteralLineCount, ReadFailureCancelDeadWorkerAndRefusedThreads) {
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes += "line " + std::to_string(i) + (i % 3 ? " ok\n" : " disk quota\n");
    const std::uint64_t expected = 667;
    test::TextFile file(bytes, kUtf8);
    const PieceTree text = tree_over(file.source, kUtf8);
    const Matcher m = compile(literal("disk quota"), kUtf8);
    LineCountConfig base;
    base.chunk = 1024;
    base.block = 256;
    base.parallel_min = 0;
    base.threads = 3;

    struct Failure {
        const char* name;
        std::size_t threads;
        std::uint64_t at;  // offset of the failing or throwing block
        bool throws;
        SearchStatus status;
    };
    // The hook compares offsets for equality, so each value must be the start of a 256-byte block
    // or nothing would fail: 20480 is block 80. The last block comes from rounding the last byte's
    // offset down, for this text 30225 / 256 * 256 = 30208. Using size - 1 keeps that right for a
    // length that is a multiple of 256.
    const Failure failures[] = {
        {"read fails at the start", 3, 0, false, SearchStatus::ReadFailed},
        {"read fails in the middle", 3, 20480, false, SearchStatus::ReadFailed},
        {"read fails in the last block, one thread", 1, (bytes.size() - 1) / 256 * 256, false, SearchStatus::ReadFailed},
        {"a thread dies at the start", 3, 0, true, SearchStatus::WorkerFailed},
        {"a thread dies at the end", 3, (bytes.size() - 1) / 256 * 256, true, SearchStatus::WorkerFailed},
        {"the only thread dies", 1, 10240, true, SearchStatus::WorkerFailed},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        LineCountConfig config = base;
        config.threads = f.threads;
        // Returning true stands for a failed read, throwing for a thread that dies at work. With a
        // single thread the exception must still come back as WorkerFailed and not escape to the
        // test.
        config.fail_read = [&f](std::uint64_t offset) {
            if (offset != f.at) return false;
            if (f.throws) throw std::runtime_error("worker failure");
            return true;
        };
        std::uint64_t count = 5;
        EXPECT_EQ(count_literal_lines(text, m, CancelFlag(), nullptr, count, config), f.status);
        EXPECT_EQ(count, 5u);
    }
    {
        SCOPED_TRACE("cancelled before the start");
        CancelFlag cancel;
        cancel.set();
        std::uint64_t count = 5;
        EXPECT_EQ(count_literal_lines(text, m, cancel, nullptr, count, base), SearchStatus::Cancelled);
        EXPECT_EQ(count, 5u);
    }
    {
        SCOPED_TRACE("cancelled while counting");
        CancelFlag cancel;
        LineCountConfig config = base;
        // The hook sets a copy of the flag and the count watches the original, so copies must
        // share one state. The reads themselves succeed, which leaves the cancel as the only thing
        // that can end the count early.
        config.fail_read = [cancel](std::uint64_t offset) {
            if (offset >= 8192) cancel.set();
            return false;
        };
        std::uint64_t count = 5;
        EXPECT_EQ(count_literal_lines(text, m, cancel, nullptr, count, config), SearchStatus::Cancelled);
    }
    // Spawning is refused at once, or after one worker. The whole count must come out either way,
    // so work that no worker takes is done by the threads that do run, the calling one included.
    for (const std::size_t allowed : {0u, 1u}) {
        SCOPED_TRACE("threads the system allows: " + std::to_string(allowed));
        std::vector<std::string> names;
        LineCountConfig config = base;
        config.threads = 4;
        config.spawner = [&](std::string_view name, std::function<void()> body) -> std::optional<ScopedWorker> {
            names.emplace_back(name);
            if (names.size() > allowed) return std::nullopt;
            return try_spawn_scoped_worker(name, std::move(body));
        };
        const ProgressPair progress = ProgressPair::new_pair(0);
        std::uint64_t count = 0;
        EXPECT_EQ(count_literal_lines(text, m, CancelFlag(), &progress, count, config), SearchStatus::Done);
        EXPECT_EQ(count, expected);
        EXPECT_EQ(names.front(), "search-0");
        EXPECT_EQ(progress.total.get(), bytes.size());
        EXPECT_EQ(progress.done.get(), bytes.size());
    }
}

// A file cut short by another program while it is open: the count fails instead of counting
// the zeros the guard puts in the lost pages, through the mapped and the positional source.
TEST(LiteralLineCount, FileThatShrankWhileOpenIsAReadFailure) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += "line " + std::to_string(i) + (i % 5 ? " ok\n" : " disk quota\n");
    for (const bool pread : {false, true}) {
        SCOPED_TRACE(pread ? "positional" : "mapped");
        const auto path = write_temp_file(test::to_bytes(bytes), "shrinking");
        SourceTuning tuning;
        tuning.force_chunked = false;
        tuning.force_pread = pread;
        tuning.remote_drive = false;
        auto source = open_source(path, false, tuning);
        ASSERT_TRUE(source.has_value());
        ASSERT_EQ((*source)->kind_name(), pread ? "pread" : "mmap");
        const PieceTree text = tree_over(*source, kUtf8);
        const Matcher m = compile(literal("disk quota"), kUtf8);
        // The cut comes after the source and the tree are built, so they were made for 300890
        // bytes while the file now ends at 150445. With chunks of 65536 that is inside the third
        // chunk: the first two can still be read in full.
        std::filesystem::resize_file(path, bytes.size() / 2);
        for (const std::size_t threads : {1u, 3u}) {
            LineCountConfig config;
            config.chunk = 65536;
            config.block = 16384;
            config.threads = threads;
            config.parallel_min = 0;
            std::uint64_t count = 0;
            EXPECT_EQ(count_literal_lines(text, m, CancelFlag(), nullptr, count, config), SearchStatus::ReadFailed);
        }
        std::filesystem::remove(path);
    }
}

}  // namespace
}  // namespace quorvel
