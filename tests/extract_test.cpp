/*
 * Runs match extraction and match saving over small documents and compares the exact bytes that
 * come out. Most extraction tests go through the extract helper below, which collects what
 * run_extract writes; the counting tests also call count_match_texts, and the saving tests call
 * save_match_texts or save_matches_to_file. The text is encoded first, then a Doc and a Matcher
 * are made for that same encoding, while the expected output stays UTF-8. Small search limits are
 * passed where a test needs window seams, long matches or several writes. Failure, cancellation
 * and an empty result are told apart throughout.
 */
#include "extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "search/parallel.h"
#include "support/scratch_dir.h"
#include "support/search_cases.h"
#include "support/text_kinds.h"
#include "support/source_kinds.h"
#include "text/text_fixture.h"
#include "text/tree.h"

namespace quorvel {
namespace {

using namespace test;

// What one extraction left behind: the bytes its writer received, and either the number it
// returned or its error message. Both are kept because a test must be able to see output and
// result disagree.
struct Extracted {
    std::string out;
    std::expected<std::uint64_t, std::string> result;
};

// Runs one extraction into memory. Counting is asked for only through the argument list, where
// --count goes in front of the pattern; the matcher and the group are passed ready made, so the
// words PATTERN and FILE are mere placeholders for the search.
Extracted extract(const PieceTree& text, const Matcher& m, std::size_t group, bool count,
                  const SearchLimits& limits = {}, CancelFlag cancel = CancelFlag()) {
    Extracted e{{}, 0};
    // The writer appends, since the output may arrive in several pieces, and it holds a reference
    // to e, so it must not outlive this call.
    const ByteWriter w = [&e](std::string_view bytes) -> IoStatus {
        e.out.append(bytes);
        return {};
    };
    std::vector<std::string> args = {"PATTERN", "FILE"};
    if (count) args.insert(args.begin(), "--count");
    e.result = run_extract(args, text, m, group, cancel, w, limits);
    return e;
}

// Checks the plain form, where each match, or the chosen group of it, becomes one text followed by
// a line break. Group 0 is the whole match.
TEST(Extract, OneTextPerLine) {
    struct Case {
        std::string name;
        Encoding enc;
        SearchQuery query;
        std::size_t group;
        std::string text;      // UTF-8
        std::string expected;  // UTF-8 output
        // Number of texts written, not of line breaks in the output: the match "a\nb" fills two
        // lines and still counts as 1.
        std::uint64_t lines;
    };
    // Two kinds of emptiness differ here. For "a=1 b= c=3" group 2 takes part in the second match
    // with no characters, so an empty line is written and the count is 3. An empty whole match is
    // left out for group 0, yet (?=(\d+)) on "a12" matches emptily before 1 and before 2, and its
    // group still gives 12 and 2.
    const std::vector<Case> cases = {
        {"whole matches", kUtf8, regex("[a-z](\\d)?"), 0, "a1 b c3", "a1\nb\nc3\n", 3},
        {"optional group skips matches without it", kUtf8, regex("[a-z](\\d)?"), 1, "a1 b c3", "1\n3\n", 2},
        {"named group by number", kUtf8, regex("(?P<k>\\w+)=(?P<v>\\w*)"), 2, "a=1 b= c=3", "1\n\n3\n", 3},
        {"a match with a line break spans two lines", kUtf8, regex("a\\nb"), 0, "xa\nby", "a\nb\n", 1},
        {"characters, not bytes", kUtf8, regex("x.."), 0, "x\xc3\xa9 y", "x\xc3\xa9 \n", 1},
        {"UTF-16 LE as UTF-8", kLeBom, regex("\xc3\xa9+"), 0, "a\xc3\xa9\xc3\xa9 \xc3\xa9", "\xc3\xa9\xc3\xa9\n\xc3\xa9\n", 2},
        {"UTF-16 BE group", kBe, regex("(\\d)x"), 1, "1x 2y 3x", "1\n3\n", 2},
        {"Windows-1252 literal", k1252, plain("\xc3\xa9"), 0, "\xc3\xa9-\xc3\xa9", "\xc3\xa9\n\xc3\xa9\n", 2},
        {"group right after the mark", kUtf8Bom, regex("^(\\w)"), 1, "ab\ncd", "a\nc\n", 2},
        {"no match", kUtf8, plain("zz"), 0, "abc", "", 0},
        {"empty matches are left out", kUtf8, regex("a|x*"), 0, "ab\nab", "a\na\n", 2},
        {"only empty matches", kUtf8, regex("\\b"), 0, "ab cd\n", "", 0},
        {"an empty whole match keeps its group", kUtf8, regex("(?=(\\d+))"), 1, "a12", "12\n2\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes and the matcher must share one encoding, otherwise the pattern would be
        // compared with differently encoded text.
        const std::string bytes = with_bom(c.enc, c.text);
        Doc doc(bytes, c.enc);
        const Matcher m = compile(c.query, c.enc);
        const Extracted e = extract(doc.text, m, c.group, false);
        ASSERT_TRUE(e.result.has_value()) << e.result.error();
        EXPECT_EQ(e.out, c.expected);
        EXPECT_EQ(*e.result, c.lines);
    }
}

// Checks the counted form: a row holds the count, a tab and the text, with the largest count first
// and ties in order of first occurrence. Here y and x both occur three times, and y comes first
// because the text starts with it.
TEST(Extract, CountingOrdersByCountThenFirstOccurrence) {
    Doc doc("y x y x z y x w", kUtf8);
    const Matcher m = compile(regex("\\w"), kUtf8);
    const Extracted e = extract(doc.text, m, 0, true);
    ASSERT_TRUE(e.result.has_value());
    EXPECT_EQ(e.out, "3\ty\n3\tx\n1\tz\n1\tw\n");
    // In counting mode the number returned is the sum of the counts, 3 + 3 + 1 + 1 = 8, and not
    // the four rows written.
    EXPECT_EQ(*e.result, 8u);

    // Matches whose group took no part are not counted at all.
    Doc opt("a1 b a1 c2 d", kUtf8);
    const Matcher g = compile(regex("[a-z](\\d)?"), kUtf8);
    // Group 1 takes part in a1, a1 and c2 but not in b and d, so the total is 3 and not 5.
    auto counted = count_match_texts(opt.text, g, 1, 0, opt.text.len(), CancelFlag(), nullptr);
    // The result has two layers: the outer one is missing on an error, the inner one on a
    // cancelled count. Both must be present before the entries can be read.
    ASSERT_TRUE(counted.has_value() && counted->has_value());
    EXPECT_EQ((*counted)->entries, (std::vector<ValueCount>{{"1", 2}, {"2", 1}}));
    EXPECT_EQ((*counted)->total, 3u);
    EXPECT_EQ((*counted)->dropped, 0u);

    // Empty matches have no text to count.
    const Matcher empty = compile(regex("a|x*"), kUtf8);
    // The pattern matches the letter a on each line and nothing at all elsewhere, so only the two
    // a's reach the count.
    Doc two("ab\nab\n", kUtf8);
    const Extracted e2 = extract(two.text, empty, 0, true);
    ASSERT_TRUE(e2.result.has_value());
    EXPECT_EQ(e2.out, "2\ta\n");
    EXPECT_EQ(*e2.result, 2u);
}

// Texts that agree in their first 200 characters fall under one entry, named by those 200
// characters.
TEST(Extract, LongTextsAreCountedByTheirFirst200Characters) {
    // Characters, not bytes: two-byte characters, cut after 200 of them.
    std::string e300;
    for (int i = 0; i < 300; ++i) e300 += "\xc3\xa9";
    std::string e200;
    for (int i = 0; i < 200; ++i) e200 += "\xc3\xa9";
    // The four lines are 300 characters and an a, 200 and a b, exactly 200, and 199 (398 bytes of
    // two-byte characters). The first three are cut to, or already are, the same 200 characters
    // and count as 3; the last is shorter and stays an entry of its own. Cutting at 200 bytes
    // would merge all four.
    const std::string bytes = e300 + "a\n" + e200 + "b\n" + e200 + "\n" + e200.substr(0, 398) + "\n";
    Doc doc(bytes, kUtf8);
    const Matcher m = compile(regex("[^\\n]+"), kUtf8);
    auto counted = count_match_texts(doc.text, m, 0, 0, bytes.size(), CancelFlag(), nullptr);
    ASSERT_TRUE(counted.has_value() && counted->has_value());
    ASSERT_EQ((*counted)->entries.size(), 2u);
    EXPECT_EQ((*counted)->entries[0], (ValueCount{e200, 3}));
    EXPECT_EQ((*counted)->entries[1], (ValueCount{e200.substr(0, 398), 1}));
    EXPECT_EQ((*counted)->total, 4u);
}

// Checks that the table of distinct texts stops growing at its cap while the total still covers
// the matches that found no room.
TEST(Extract, DistinctTextsAreCapped) {
    std::string bytes;
    for (int i = 0; i < 150'000; ++i) bytes += std::to_string(i) + "\n";
    // After the cap: known texts keep counting, further new ones only count as dropped.
    for (int i = 120'000; i < 120'010; ++i) bytes += std::to_string(i) + "\n";
    // 5 was among the first texts, so it has an entry and rises to 2 even though the table is full
    // by now.
    bytes += "5\n";
    Doc doc(bytes, kUtf8);
    const Matcher m = compile(regex("\\d+"), kUtf8);
    auto counted = count_match_texts(doc.text, m, 0, 0, bytes.size(), CancelFlag(), nullptr);
    ASSERT_TRUE(counted.has_value() && counted->has_value());
    const ValueCounts& v = **counted;
    EXPECT_EQ(v.entries.size(), kMaxDistinctTexts);
    // The entries are 0 to 99999, so 50,000 of the first 150,000 numbers find no room. The ten
    // repeated ones had no entry either and are dropped again, which gives 50,010.
    EXPECT_EQ(v.dropped, 50'010u);
    // Dropped matches are part of the total: 150,000 + 10 + 1.
    EXPECT_EQ(v.total, 150'011u);
    EXPECT_EQ(v.entries[0], (ValueCount{"5", 2}));
    // All entries but 5 have a count of 1, so they follow in the order they were first seen, from
    // 0 to 99999.
    EXPECT_EQ(v.entries[1], (ValueCount{"0", 1}));
    EXPECT_EQ(v.entries.back(), (ValueCount{"99999", 1}));
}

// Small windows, every source kind, the parallel search: the same lines and counts as one
// search with the program's sizes.
TEST(Extract, WindowSeamsAndParallelSearchGiveTheSameResult) {
    // A fixed seed keeps the text the same from run to run, so that a failure can be repeated.
    std::mt19937 rng(5);
    std::string text;
    std::uniform_int_distribution<int> pick(0, 5);
    // The index runs from 0 to 5 over the six characters of the literal and so stays clear of its
    // closing null.
    for (int i = 0; i < 20'000; ++i) text += "ab \n-="[pick(rng)];
    struct Case {
        std::string name;
        Encoding enc;
        SearchQuery query;
        std::size_t group;
    };
    const std::vector<Case> cases = {
        {"runs", kUtf8, regex("a+b*"), 0},
        {"groups", kUtf8, regex("(a)?b+"), 1},
        {"UTF-16 groups", kLeBom, regex("(a+)(b)"), 1},
    };
    const SearchLimits small{512, 16, 4096, 2048};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = with_bom(c.enc, text);
        const Matcher m = compile(c.query, c.enc);
        const test::TextKinds texts(bytes, c.enc);
        const PieceTree& first = texts.reference();
        // The baseline uses the default limits on the reference text; the runs below are compared
        // with it.
        const Extracted whole = extract(first, m, c.group, false);
        const Extracted whole_count = extract(first, m, c.group, true);
        ASSERT_TRUE(whole.result.has_value() && whole_count.result.has_value());
        // Guards against an empty comparison: with few or no matches, equal results would prove
        // little.
        EXPECT_GT(*whole.result, 100u);
        bool parallel = false;
        for (const auto& [name, t] : texts.cases()) {
            SCOPED_TRACE(name);
            // Remembers whether the parallel search applied to at least one source kind. Without
            // this the test could pass on sequential searches alone.
            parallel = parallel || parallel_search_applies(t, 0, bytes.size(), search_thread_count(), small);
            const Extracted e = extract(t, m, c.group, false, small);
            EXPECT_EQ(e.out, whole.out);
            // Compares the whole result and not just its number, so an error from one source kind
            // fails here too.
            EXPECT_EQ(e.result, whole.result);
            const Extracted n = extract(t, m, c.group, true, small);
            EXPECT_EQ(n.out, whole_count.out);
            EXPECT_EQ(n.result, whole_count.result);
        }
        // With a single search thread there is nothing to run in parallel, so the check is made
        // only from two threads up.
        if (search_thread_count() >= 2) { EXPECT_TRUE(parallel); }
    }
}

// Matches longer than the window's overlap come from the long-match step without a window.
TEST(Extract, LongMatchesKeepTheirGroups) {
    std::string bytes, want_groups, want_whole;
    for (int i = 0; i < 30; ++i) {
        // The runs grow from 40 to 40 + 29 * 9 = 301 letters, so one search meets matches of very
        // different lengths under the same limits.
        const std::string run(40 + i * 9, 'b');
        bytes += "x<" + run + ">y\n";
        // The pattern takes the first b outside the group, so group 1 is one letter shorter than
        // the run: 39 letters for the first line.
        want_groups += run.substr(1) + "\n";
        want_whole += "<" + run + "\n";
    }
    Doc doc(bytes, kUtf8);
    const Matcher m = compile(regex("<b(b+)"), kUtf8);
    const SearchLimits small{64, 16, 4096, 1 << 30};
    const Extracted groups = extract(doc.text, m, 1, false, small);
    ASSERT_TRUE(groups.result.has_value());
    EXPECT_EQ(groups.out, want_groups);
    const Extracted whole = extract(doc.text, m, 0, false, small);
    EXPECT_EQ(whole.out, want_whole);
    // A match whose start is reset by \K keeps its groups, within a window and as a long match.
    const Extracted reset = extract(doc.text, compile(regex("x<\\K(b)b+"), kUtf8), 1, false, small);
    ASSERT_TRUE(reset.result.has_value()) << reset.result.error();
    // Group 1 is the single b right after the reset start, so every line gives one b however long
    // its run is.
    EXPECT_EQ(reset.out, [] {
        std::string bs;
        for (int i = 0; i < 30; ++i) bs += "b\n";
        return bs;
    }());
}

// Checks how a read error, a write error, a cancelled search and a pattern that is too costly come
// back, in each case through the result and with a message where it is an error.
TEST(Extract, FailuresAndCancel) {
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes += "line with hit\n";
    const Matcher m = compile(regex("h(i)t"), kUtf8);
    const SearchLimits small{1024, 16, 1024, 1 << 30};
    {
        auto reader = std::make_unique<test::FakeReader>(test::to_bytes(bytes));
        // The shared state must be taken before the reader is moved into the source, because the
        // pointer is empty afterwards.
        auto shared = reader->shared();
        const SharedSource source = ByteSource::from_remote_reader(std::move(reader), bytes.size(), std::nullopt,
                                                                   test::SourceKinds::tiny_worker_tuning());
        const PieceTree text = PieceTree::open(source, LineIndex::from_blocks(bytes.size(), {0}), kUtf8).snapshot();
        // The failure is set only once the text is open, and at a place inside the 28,000 bytes
        // (2,000 lines of 14), so it is the search that runs into it.
        test::set_fail_at(*shared, 20000);
        for (bool count : {false, true}) {
            const Extracted e = extract(text, m, 1, count, small);
            ASSERT_FALSE(e.result.has_value());
            EXPECT_EQ(e.result.error(), "Could not read the document");
        }
        std::string out;
        auto saved = save_match_texts(text, m, 0, std::nullopt, 0, bytes.size(), CancelFlag(), nullptr,
                                      [&out](std::string_view b) -> IoStatus {
                                          out.append(b);
                                          return {};
                                      },
                                      small);
        ASSERT_FALSE(saved.has_value());
        // save_match_texts returns an error object where run_extract returns the bare message, but
        // the words must be the same.
        EXPECT_EQ(saved.error().message, "Could not read the document");
    }
    Doc doc(bytes, kUtf8);
    {
        int calls = 0;
        const ByteWriter failing = [&calls](std::string_view) -> IoStatus {
            // The first write succeeds and the second fails, so the error strikes in the middle of
            // the output.
            if (++calls == 2) return io_fail(IoError::other("disk full"));
            return {};
        };
        auto got = run_extract({"x"}, doc.text, m, 0, CancelFlag(), failing, small);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), "disk full");
        // Exactly two calls: nothing more is written once the writer has reported an error.
        EXPECT_EQ(calls, 2);
        calls = 0;
        auto saved = save_match_texts(doc.text, m, 0, std::nullopt, 0, bytes.size(), CancelFlag(), nullptr, failing, small);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().message, "disk full");
        EXPECT_EQ(calls, 2);
    }
    {
        CancelFlag cancel;
        // Set before the search starts, so no match may get through. Cancelling is not an error:
        // the result has a value, which is 0, and nothing is written.
        cancel.set();
        for (bool count : {false, true}) {
            const Extracted e = extract(doc.text, m, 0, count, small, cancel);
            ASSERT_TRUE(e.result.has_value());
            EXPECT_EQ(*e.result, 0u);
            EXPECT_EQ(e.out, "");
        }
        auto counted = count_match_texts(doc.text, m, 0, 0, bytes.size(), cancel, nullptr, small);
        ASSERT_TRUE(counted.has_value());
        // The inner layer is empty when cancelled, which keeps a stopped count distinct from a
        // finished one that found nothing.
        EXPECT_FALSE(counted->has_value());
    }
    {
        // The run of a's is followed by b, so the lookahead for c fails after each way of
        // splitting the run into a and aa. Forty letters can be split in more than 165 million
        // ways, so the search meets the regex limit and must report it instead of claiming no
        // match.
        const std::string hard = std::string(40, 'a') + "bc";
        Doc hard_doc(hard, kUtf8);
        const Matcher slow = compile(regex("ok|(a|aa)+(?=c)"), kUtf8);
        for (bool count : {false, true}) {
            const Extracted e = extract(hard_doc.text, slow, 0, count);
            ASSERT_FALSE(e.result.has_value());
            EXPECT_EQ(e.result.error(), kRegexLimitMessage);
        }
    }
}

// Checks the saving form, which unlike the extraction above keeps empty whole matches: x* on "ab"
// matches emptily at 0, 1 and 2 and writes three empty lines.
TEST(SaveMatches, WriterForms) {
    struct Case {
        std::string name;
        Encoding enc;
        SearchQuery query;
        std::size_t group;
        // With a template, each match writes the filled-in template; without one, it writes the
        // chosen group.
        std::optional<std::string> tmpl;
        std::string text;
        std::string expected;
        std::uint64_t written;
    };
    const std::vector<Case> cases = {
        {"whole matches", kUtf8, regex("\\d+"), 0, std::nullopt, "a12 b3", "12\n3\n", 2},
        {"empty matches write empty lines", kUtf8, regex("x*"), 0, std::nullopt, "ab", "\n\n\n", 3},
        {"a line break inside a match", kUtf8, regex("a\\nb"), 0, std::nullopt, "a\nb", "a\nb\n", 1},
        {"UTF-16 matches as UTF-8", kLeBom, regex("\xc3\xa9\\w"), 0, std::nullopt, "\xc3\xa9x \xc3\xa9y",
         "\xc3\xa9x\n\xc3\xa9y\n", 2},
        {"group skips matches without it", kUtf8, regex("k(\\d)?"), 1, std::nullopt, "k1 k k2", "1\n2\n", 2},
        {"template", kUtf8, regex("(\\w+)=(\\w+)"), 0, "$2\\t$1", "a=1 b=2", "1\ta\n2\tb\n", 2},
        {"template in UTF-16", kLeBom, regex("(\\w)(\xc3\xa9)"), 0, "${2}${1}", "x\xc3\xa9", "\xc3\xa9x\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = with_bom(c.enc, c.text);
        Doc doc(bytes, c.enc);
        const Matcher m = compile(c.query, c.enc);
        std::optional<Replacement> tmpl;
        // The template is parsed with the query's own regex setting. In "$2\t$1" the backslash and
        // t become a tab, so a=1 is written as 1, tab, a.
        if (c.tmpl) tmpl = parse_replacement(*c.tmpl, c.query.regex);
        std::string out;
        auto saved = save_match_texts(doc.text, m, c.group, tmpl, 0, bytes.size(), CancelFlag(), nullptr,
                                      [&out](std::string_view b) -> IoStatus {
                                          out.append(b);
                                          return {};
                                      });
        ASSERT_TRUE(saved.has_value()) << saved.error().message;
        EXPECT_FALSE(saved->cancelled);
        EXPECT_EQ(saved->written, c.written);
        EXPECT_EQ(out, c.expected);
    }
}

// Checks saving to a path: a plain file, a cancelled save, a compressed one, an empty result and a
// missing folder, all in one scratch folder whose list of names shows leftovers.
TEST(SaveMatches, IntoAFile) {
    test::ScratchDir dir("save-matches");
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += "id=" + std::to_string(i) + "\n";
    Doc doc(bytes, kUtf8);
    const Matcher m = compile(regex("id=(\\d+)"), kUtf8);
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += std::to_string(i) + "\n";

    const std::filesystem::path plain_target = dir / "out.txt";
    auto saved = save_matches_to_file(doc.text, m, 1, std::nullopt, 0, bytes.size(), plain_target, CancelFlag(), nullptr);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->written, 1000u);
    EXPECT_EQ(test::read_file(plain_target), expected);

    // A cancelled save leaves the existing target as it was, and no temporary file.
    CancelFlag cancel;
    cancel.set();
    // Group 0 would write lines such as id=0 instead of 0, so a target that had been replaced
    // would differ from the expected content.
    auto cancelled = save_matches_to_file(doc.text, m, 0, std::nullopt, 0, bytes.size(), plain_target, cancel, nullptr);
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_TRUE(cancelled->cancelled);
    EXPECT_EQ(test::read_file(plain_target), expected);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.txt"});

    // A compressed name gets a compressed stream.
    const std::filesystem::path gz = dir / "out.txt.gz";
    auto packed = save_matches_to_file(doc.text, m, 1, std::nullopt, 0, bytes.size(), gz, CancelFlag(), nullptr);
    ASSERT_TRUE(packed.has_value()) << packed.error();
    const std::string gz_bytes = test::read_file(gz);
    ASSERT_GE(gz_bytes.size(), 2u);
    // These two bytes open every gzip stream, so the name's ending alone has switched the
    // compression on.
    EXPECT_EQ(gz_bytes.substr(0, 2), "\x1f\x8b");
    // The plain output is 3,890 bytes (10 lines of 2, 90 of 3 and 900 of 4), enough for
    // compression to outweigh the gzip header.
    EXPECT_LT(gz_bytes.size(), expected.size());

    // No match: an empty file.
    const Matcher none = compile(plain("nothing"), kUtf8);
    auto empty = save_matches_to_file(doc.text, none, 0, std::nullopt, 0, bytes.size(), dir / "empty.txt", CancelFlag(),
                                      nullptr);
    ASSERT_TRUE(empty.has_value());
    // Finding nothing is a success that still creates the target, so the user gets an empty file
    // and not an error.
    EXPECT_EQ(empty->written, 0u);
    EXPECT_TRUE(std::filesystem::exists(dir / "empty.txt"));
    EXPECT_EQ(test::read_file(dir / "empty.txt"), "");

    // A folder that does not exist: the user's message, nothing created.
    auto missing = save_matches_to_file(doc.text, m, 0, std::nullopt, 0, bytes.size(), dir / "no" / "x.txt",
                                        CancelFlag(), nullptr);
    ASSERT_FALSE(missing.has_value());
    EXPECT_FALSE(missing.error().empty());
    // The list holds the earlier files alone: neither the folder nor a temporary file was made for
    // the failed save.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"empty.txt", "out.txt", "out.txt.gz"}));
}

}  // namespace
}  // namespace quorvel
