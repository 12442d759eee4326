/*
 * Runs only_in over pairs of documents and checks which lines of A have no equal in B, in A's
 * order with repeats kept, along with the counts. only_in hands offsets in A to a sink:
 * run_only_in turns them into output bytes through WriteOnlyLine, while the window test collects
 * them in a list. The threshold chooses between working in memory and spilling to files, and many
 * tests run both ways and expect the same result. SpillPlace then shows whether spill files were
 * made and whether some stayed behind. The last test checks the output against the system's sort
 * and comm.
 */
#include "compare/only_in.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "compare/key_set.h"
#include "compare/only_in_list.h"
#include "compare_fixture.h"
#include "document_fixture.h"
#include "support/run_tool.h"

namespace quorvel {
namespace {

using test::document_of;

struct OnlyInRun {
    OnlyInOutcome outcome;
    std::string output;
};

OnlyInRun run_only_in(const PieceTree& a, const PieceTree& b, const CompareOptions& options, std::uint64_t threshold,
                const OnlyInTuning& tuning = {}, const CancelFlag& cancel = {}) {
    std::string out;
    WriteOnlyLine writer{a, [&](std::string_view bytes) -> IoStatus {
                             out.append(bytes);
                             return {};
                         }, std::nullopt};
    // The sink calls `writer` by reference, so an error recorded during the run can still be seen
    // in this object afterwards.
    auto outcome = only_in(a, b, options, threshold, cancel, nullptr, [&](std::uint64_t o) { return writer(o); }, tuning);
    EXPECT_FALSE(writer.error.has_value());
    return {std::move(outcome), std::move(out)};
}

// Every behaviour must be the same in memory and with the partitions forced.
struct Path {
    const char* name;
    std::uint64_t threshold;
};
// A run spills once B has more distinct keys than the threshold, so with 0 a single key in B is
// enough.
constexpr Path kPaths[] = {{"in memory", kOnlyInSpillThreshold}, {"spilled", 0}};

TEST(OnlyIn, Table) {
    CompareOptions off, ic;
    ic.ignore_case = true;
    struct Case {
        const char* name;
        PieceTree a, b;
        const CompareOptions* options;
        // Output is in A's own bytes: a line keeps its encoding and its break, and a last line
        // without a break gets one in the document's style, such as CR for the CR-only document.
        // Breaks take no part in the comparison, so "a\r\n" equals "a\n" here even with no option
        // set, unlike raw line keys.
        std::string expected;
        // The order is {only, common}, and both count lines of A. In the row with repeats, A has
        // four lines missing from B and one "c", which counts once although B holds it twice.
        Counts counts;
    } cases[] = {
        {"A empty", document_of(""), document_of("x\n"), &off, "", {0, 0}},
        {"B empty", document_of("x\ny\n"), document_of(""), &off, "x\ny\n", {2, 0}},
        {"repeats in A counted at each occurrence", document_of("a\nb\na\nc\nb\n"), document_of("c\nc\n"), &off,
         "a\nb\na\nb\n", {4, 1}},
        {"last line without a break gets one", document_of("keep\nlast"), document_of("keep\n"), &off, "last\n", {1, 1}},
        {"CRLF against LF is common", document_of("a\r\nb\r\n"), document_of("a\nc\n"), &off, "b\r\n", {1, 1}},
        {"UTF-16 A against UTF-8 B", document_of(test::to_utf16le("x\ny\n"), test::utf16le()), document_of("y\n"),
         &off, test::to_utf16le("x\n", false), {1, 1}},
        {"UTF-16 last line gets a UTF-16 break", document_of(test::to_utf16le("z"), test::utf16le()), document_of(""),
         &off, test::to_utf16le("z\n", false), {1, 0}},
        {"CR-only document", document_of("p\rq", Encoding{0, EncodingKind::Utf8, true}), document_of("p\n"), &off,
         "q\r", {1, 1}},
        {"case differs, raw", document_of("Hello\n"), document_of("hello\n"), &off, "Hello\n", {1, 0}},
        {"case differs, ignoring case", document_of("Hello\n"), document_of("hello\n"), &ic, "", {0, 1}},
        {"invalid UTF-8 matches only itself", document_of("\xff\n\xfe\n"), document_of("\xff\n"), &off, "\xfe\n", {1, 1}},
        {"identical", document_of("a\nb\n"), document_of("b\na\n"), &off, "", {0, 2}},
        {"no line in common", document_of("a\nb\n"), document_of("c\n"), &off, "a\nb\n", {2, 0}},
    };
    for (const auto& c : cases) {
        for (const auto& path : kPaths) {
            // A new place for each run, so that touched() and leftovers() speak of that run alone.
            test::SpillPlace place;
            const OnlyInRun r = run_only_in(c.a, c.b, *c.options, path.threshold);
            ASSERT_EQ(r.outcome.status, OnlyInStatus::Done) << c.name << ", " << path.name;
            EXPECT_EQ(r.output, c.expected) << c.name << ", " << path.name;
            EXPECT_EQ(r.outcome.counts, c.counts) << c.name << ", " << path.name;
            EXPECT_TRUE(place.leftovers().empty()) << c.name << ", " << path.name;
            if (path.threshold == kOnlyInSpillThreshold) {
                EXPECT_FALSE(place.touched()) << "no spill, no folder";
            }
        }
    }
}

TEST(OnlyIn, ThresholdIsDistinctKeysOfB) {
    test::SpillPlace place;
    const PieceTree a = document_of("1\n2\n9\n");
    const PieceTree b = document_of("1\n2\n2\n1\n");  // two distinct keys
    // B has four lines but two distinct keys, so 2 is not exceeded and 1 is. The in-memory run has
    // to come first, because touched() is checked before the second run spills into the same
    // place.
    EXPECT_EQ(run_only_in(a, b, CompareOptions{}, 2).output, "9\n");
    EXPECT_FALSE(place.touched()) << "exactly the threshold stays in memory";
    EXPECT_EQ(run_only_in(a, b, CompareOptions{}, 1).output, "9\n");
    EXPECT_TRUE(place.touched());
    EXPECT_TRUE(place.leftovers().empty());
}

TEST(OnlyIn, SpilledRunsMatchInMemoryRunsOnLargerInputs) {
    test::SpillPlace place;
    std::string a, b;
    for (int k = 0; k < 30'000; ++k) {
        // 7919 shares no factor with 20,000, so the first 20,000 steps give each number below
        // 20,000 once in scrambled order, and the last 10,000 steps repeat some of them. B holds
        // the 10,000 multiples of three below 30,000, far above the threshold of 100 used for the
        // spilled run.
        a += std::to_string((k * 7919) % 20'000) + "\n";
        if (k % 3 == 0) b += std::to_string(k) + "\n";
    }
    const PieceTree da = document_of(a), db = document_of(b);
    const OnlyInRun memory = run_only_in(da, db, CompareOptions{}, kOnlyInSpillThreshold);
    const OnlyInRun spilled = run_only_in(da, db, CompareOptions{}, 100);
    EXPECT_EQ(spilled.output, memory.output);
    EXPECT_EQ(spilled.outcome.counts, memory.outcome.counts);
    EXPECT_GT(memory.outcome.counts.only, 0u);
    EXPECT_TRUE(place.leftovers().empty());
}

TEST(OnlyIn, CancelFailureAndFullDiskLeaveNoSpillFiles) {
    std::string text;
    for (int k = 0; k < 5'000; ++k) text += "line " + std::to_string(k) + "\n";
    const PieceTree a = document_of(text), b = document_of(text + "extra\n");
    for (const auto& path : kPaths) {
        test::SpillPlace place;
        CancelFlag cancel;
        // The flag is set before the run starts, and a check every 100 lines gives 5,000 lines
        // many chances to notice it on either path.
        cancel.set();
        OnlyInTuning often;
        often.lines_per_check = 100;
        const OnlyInRun r = run_only_in(a, b, CompareOptions{}, path.threshold, often, cancel);
        EXPECT_EQ(r.outcome.status, OnlyInStatus::Cancelled) << path.name;
        EXPECT_TRUE(r.output.empty()) << path.name;
        EXPECT_TRUE(place.leftovers().empty()) << path.name;
    }
    {
        test::SpillPlace place;
        OnlyInTuning full;
        // B has 5,001 distinct keys against a threshold of 10, so the run must spill, and this
        // limit makes the spill writes fail partway as a full disk would.
        full.spill_write_limit = 20'000;
        const OnlyInRun r = run_only_in(a, b, CompareOptions{}, 10, full);
        ASSERT_EQ(r.outcome.status, OnlyInStatus::Failed);
        EXPECT_EQ(r.outcome.error->kind, IoErrorKind::StorageFull);
        EXPECT_TRUE(r.output.empty()) << "a full disk gives the error, not a short result";
        EXPECT_TRUE(place.leftovers().empty());
    }
    {
        // B is read over a source whose reads fail.
        test::SpillPlace place;
        auto reader = std::make_unique<test::FakeReader>(test::to_bytes(text));
        // The failure switch is set through the shared state before the reader is moved into the
        // source, as `reader` no longer owns anything after that.
        reader->shared()->fail_all = true;
        const PieceTree failing = PieceTree::open(
            ByteSource::from_remote_reader(std::move(reader), text.size(), std::nullopt),
            LineIndex::from_blocks(text.size(), {}), Encoding{});
        const OnlyInRun r = run_only_in(a, failing.snapshot(), CompareOptions{}, 10);
        ASSERT_EQ(r.outcome.status, OnlyInStatus::Failed);
        EXPECT_EQ(r.outcome.error->message, "could not read the file");
        EXPECT_TRUE(place.leftovers().empty());
    }
}

TEST(OnlyIn, CommandModeReportsWriteErrorsAndCounts) {
    const PieceTree a = document_of("a\nb\nc\n"), b = document_of("b\n");
    // Starts at a value the run cannot produce, so the 2 expected below shows that the count was
    // really written.
    std::uint64_t only = 99;
    std::string out;
    auto ok = run_only_in_cli(a, b, CompareOptions{}, kOnlyInSpillThreshold, CancelFlag{},
                              [&](std::string_view s) -> IoStatus {
                                  out.append(s);
                                  return {};
                              }, only);
    EXPECT_TRUE(ok.has_value());
    EXPECT_EQ(only, 2u);
    EXPECT_EQ(out, "a\nc\n");
    // Two lines of A, "a" and "c", are missing from B. A run that carried on after the failed
    // write would therefore call the writer twice.
    int writes = 0;
    auto broken = run_only_in_cli(a, b, CompareOptions{}, kOnlyInSpillThreshold, CancelFlag{},
                                  [&](std::string_view) -> IoStatus {
                                      ++writes;
                                      return io_fail(IoError::from_errno(EPIPE));
                                  }, only);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error(), "Broken pipe (os error 32)");
    EXPECT_EQ(writes, 1) << "the run stops at the first failed line";
}

TEST(OnlyIn, LinesLongerThanAPieceAreWrittenFromThePieceToTheLineEnd) {
    // Lines are compared in pieces of at most 16,777,216 bytes. The first piece of this line
    // equals B's whole line and counts as common, while the four bytes left over form a second
    // piece that only A has. That gives counts of {1, 1} from a single line, and output that
    // starts at the piece rather than at the start of the line.
    const std::string long_line = std::string(16'777'216, 'a') + "tail";
    const PieceTree a = document_of(long_line + "\n");
    const PieceTree b = document_of(std::string(16'777'216, 'a') + "\n");
    const OnlyInRun r = run_only_in(a, b, CompareOptions{}, kOnlyInSpillThreshold);
    EXPECT_EQ(r.outcome.counts, (Counts{1, 1}));
    EXPECT_EQ(r.output, "tail\n");
}

TEST(OnlyIn, WindowListKeepsTheFirstMillionAndMarksTheRestCapped) {
    std::string a;
    for (int k = 0; k < 1'000'005; ++k) a += "x" + std::to_string(k) + "\n";
    const PieceTree da = document_of(a), db = document_of("x3\n");
    JobSlot<OnlyInResult> slot;
    int repaints = 0;
    OnlyInListSink sink(slot, [&] { ++repaints; });
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = only_in(da, db, CompareOptions{}, kOnlyInSpillThreshold, CancelFlag{}, nullptr,
                                 [&](std::uint64_t o) { return sink(o); });
    // Called once only_in has returned, to put the final status and counts in the slot. The result
    // is read from the slot after that.
    sink.finish(outcome, started);
    const OnlyInResult r = slot.get();
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.status, OnlyInStatus::Done);
    // The count goes on after the list is full: 1,000,005 lines less the common x3 give 1,000,004,
    // while the stored offsets stop at kOnlyInListLimit.
    EXPECT_EQ(r.only, 1'000'004u);
    EXPECT_EQ(r.common, 1u);
    ASSERT_EQ(r.offsets.size(), kOnlyInListLimit);
    EXPECT_EQ(r.offsets[3], 12u) << "x3 is skipped; x4 starts at byte 12";
    EXPECT_TRUE(r.capped);
    EXPECT_GE(repaints, 1);

    JobSlot<OnlyInResult> failed_slot;
    // Also covers a sink with no repaint callback. A failed run leaves `status` unset and reports
    // through `error`, yet still counts as finished, so whoever waits on the slot is not left
    // waiting.
    OnlyInListSink failed_sink(failed_slot, nullptr);
    failed_sink.finish(OnlyInOutcome{OnlyInStatus::Failed, {}, IoError::other("could not read the file")}, started);
    const OnlyInResult f = failed_slot.get();
    EXPECT_FALSE(f.status.has_value());
    EXPECT_EQ(f.error, "could not read the file");
    EXPECT_TRUE(f.finished);
}

TEST(KeySet, InsertContainsAndGrowth) {
    KeySet s;
    // Zero is an ordinary key, so it must not be confused with an unused entry: it is absent at
    // first, inserted once, then refused as a duplicate.
    EXPECT_FALSE(s.contains(0));
    EXPECT_TRUE(s.insert(0));
    EXPECT_FALSE(s.insert(0));
    // The factor is 2 to the power 40, so these keys all have 40 zero low bits. A table that
    // picked entries from the low bits alone would pile them all up in one place. The largest key
    // still fits in 64 bits.
    for (std::uint64_t k = 1; k <= 100'000; ++k) ASSERT_TRUE(s.insert(k * 0x10000000000ULL)) << k;
    EXPECT_EQ(s.size(), 100'001u);
    for (std::uint64_t k = 1; k <= 100'000; ++k) ASSERT_TRUE(s.contains(k * 0x10000000000ULL));
    EXPECT_FALSE(s.contains(12345));
    std::size_t seen = 0;
    s.for_each([&](std::uint64_t) { ++seen; });
    EXPECT_EQ(seen, 100'001u);
    // After release() the set is empty but can still be queried.
    s.release();
    EXPECT_EQ(s.size(), 0u);
    EXPECT_FALSE(s.contains(0x10000000000ULL));
}

// Outside oracle: lines of A (in A's order, repeats kept) whose text is among the lines that
// `LC_ALL=C sort -u` of both and `comm -23` leave. Pairs are batched into one run of the tools
// by prefixing each line with its pair number.
TEST(OnlyIn, AgreesWithSortAndCommOverRandomPairs) {
    if (!test::tool_available("sort") || !test::tool_available("comm")) GTEST_SKIP() << "sort or comm missing";
    test::ScratchDir dir("only-in-oracle");
    test::SpillPlace place;
    test::PairMaker maker(4242);
    constexpr int kPairs = 1'000;
    std::string all_a, all_b;
    std::vector<std::vector<std::string>> a_lines(kPairs);
    std::vector<std::pair<std::string, std::string>> texts;
    for (int k = 0; k < kPairs; ++k) {
        std::string a = maker.text(25), b = maker.edit(a);
        // The tools see a CR as part of the line, whereas only_in can take it as part of the
        // break, so the texts are compared without CRs.
        for (auto* t : {&a, &b}) std::erase(*t, '\r');
        texts.emplace_back(a, b);
        std::istringstream as(a), bs(b);
        for (std::string line; std::getline(as, line);) {
            a_lines[static_cast<std::size_t>(k)].push_back(line);
            // The number up to the first tab keeps pairs apart, even when a line has tabs of its
            // own: "12\tfoo" in A is not cancelled by "13\tfoo" in B. Adding the LF here also
            // gives an unterminated last line the break that only_in is expected to add.
            all_a += std::to_string(k) + "\t" + line + "\n";
        }
        for (std::string line; std::getline(bs, line);) all_b += std::to_string(k) + "\t" + line + "\n";
    }
    dir.write("a", all_a);
    dir.write("b", all_b);
    // comm needs both inputs sorted in the order it uses itself, so sort and comm both run in the
    // C locale, which compares bytes.
    const auto env_sort = [&](const char* in, const char* out) {
        return test::run_tool({"env", "LC_ALL=C", "sort", "-u", "-o", (dir / out).string(), (dir / in).string()});
    };
    ASSERT_EQ(env_sort("a", "a.sorted").exit_code, 0);
    ASSERT_EQ(env_sort("b", "b.sorted").exit_code, 0);
    const auto comm = test::run_tool({"env", "LC_ALL=C", "comm", "-23", (dir / "a.sorted").string(),
                                      (dir / "b.sorted").string()});
    ASSERT_EQ(comm.exit_code, 0);
    std::set<std::string> only_lines;
    std::istringstream cs(comm.out);
    for (std::string line; std::getline(cs, line);) only_lines.insert(line);

    for (int k = 0; k < kPairs; ++k) {
        std::string expected;
        // sort -u dropped the order and the repeats, so the expected text is rebuilt by walking
        // A's own lines and keeping those the tools left.
        for (const auto& line : a_lines[static_cast<std::size_t>(k)]) {
            if (only_lines.count(std::to_string(k) + "\t" + line)) expected += line + "\n";
        }
        const PieceTree a = document_of(texts[static_cast<std::size_t>(k)].first);
        const PieceTree b = document_of(texts[static_cast<std::size_t>(k)].second);
        // Every fiftieth pair gets a threshold of 1, so 20 of the 1,000 pairs spill if their B has
        // at least two distinct keys.
        const OnlyInRun r = run_only_in(a, b, CompareOptions{}, k % 50 == 0 ? 1 : kOnlyInSpillThreshold);
        ASSERT_EQ(r.output, expected) << "pair " << k;
    }
    EXPECT_TRUE(place.leftovers().empty());
}

}  // namespace
}  // namespace quorvel
