/*
 * Checks searches over a piece tree by comparing the spans they report with a plain reference or
 * with offsets worked out by hand. The reference runs the matcher over all the bytes at once,
 * while the searches see the same text through windows of a few bytes, so that seams fall inside
 * matches. A collecting sink gathers the spans and compares the window bytes it is handed with the
 * document. Further tests cover range bounds, empty and overlong matches, backward and nearby
 * search, and how a search ends on a stop, a cancel, a failed read or a pattern error.
 */
#include "search/document.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "search/parallel.h"
#include "support/search_cases.h"
#include "support/source_kinds.h"
#include "support/text_kinds.h"
#include "text/text_fixture.h"
#include "text/tree.h"

namespace quorvel {
namespace {

using namespace test;

using Spans = std::vector<MatchSpan>;

// The reference: the same matcher over the whole text as one buffer.
Spans one_scan(const Matcher& m, const PieceTree& text, const std::string& bytes, std::uint64_t a, std::uint64_t b) {
    // This iterator is never stepped. It only supplies the normalised bounds, so that the
    // reference covers the same range as the search under test.
    const MatchIter iter(text, m, SearchLimits{}, a, b, CancelFlag(), nullptr);
    Spans out;
    LastMatch last;
    // An empty match at the very end starts at the end itself, so the limit on starts is one
    // higher there: 11 for a text of 10 bytes. A range that stops earlier leaves out a match
    // starting at its end.
    const std::uint64_t limit = iter.end() + (iter.reaches_text_end() ? 1 : 0);
    m.for_each_match(bytes, 0, iter.start(), limit, iter.end(), last, [&](std::uint64_t s, std::uint64_t e) {
        out.push_back({s, e});
        return true;
    });
    // A matcher error would leave the reference short, so it has to show up here. EXPECT is used
    // because the ASSERT macros need a function that returns void.
    EXPECT_FALSE(last.error.has_value());
    return out;
}

// Collects the matches of a search and checks the window bytes the sink was given.
struct Collector {
    // Held by reference, so the document bytes must outlive the collector.
    const std::string& bytes;
    Spans spans;
    WindowSink sink() {
        // The sink captures this collector by pointer, so the collector must stay in place until
        // the search returns.
        return [this](std::uint64_t s, std::uint64_t e, std::string_view window, std::uint64_t base) {
            // A match may come without window bytes; then only its span is recorded. Otherwise
            // base is the document offset of the window's first byte: with base 16, a match 18..21
            // is found at window.substr(2, 3).
            if (!window.empty()) {
                EXPECT_LE(base, s);
                EXPECT_LE(e - base, window.size());
                EXPECT_EQ(window.substr(s - base, e - s), std::string_view(bytes).substr(s, e - s));
            }
            spans.push_back({s, e});
            return true;
        };
    }
};

std::string random_text(std::mt19937& rng, std::size_t n, std::string_view alphabet) {
    std::string s;
    // The alphabet must not be empty, or size() - 1 wraps around. The standard does not fix what
    // this distribution returns, so the text may differ between standard libraries; callers
    // compute the expected spans from the text instead of writing them down.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (std::size_t i = 0; i < n; ++i) s.push_back(alphabet[pick(rng)]);
    return s;
}

struct SeamCase {
    std::string name;
    Encoding enc;
    SearchQuery query;
    std::string alphabet;  // UTF-8 characters, encoded into the document encoding
};

std::string encode_text(const Encoding& enc, const std::string& utf8) {
    // The mark is cut to content_start bytes, so an encoding whose content starts at 0 gets
    // nothing in front, and one with a UTF-8 mark gets three bytes.
    return std::string(bom_bytes(enc.kind).substr(0, enc.content_start)) + enc.encode(utf8);
}

TEST(SearchDocument, WindowedSearchFindsWhatOneScanOfTheWholeTextFinds) {
    // The alphabets are tiny so that matches are dense and often meet a seam. A repeated letter
    // raises its share: in "abbbbbb\n" six of eight draws give b, which makes runs longer than the
    // smallest windows.
    const std::vector<SeamCase> cases = {
        {"literal", kUtf8, plain("abc"), "abc \n"},
        {"one-byte literal", kUtf8, plain("a"), "ab\n"},
        {"expression run reaching the overlap", kUtf8, regex("b+"), "abbbbbb\n"},
        {"empty matches", kUtf8, regex("x*"), "ax\n"},
        {"anchors", kUtf8, regex("^a|c$"), "abc\n"},
        {"lines", kUtf8, regex("^[^\\n]*$"), "abcdef\n"},
        {"caseless text", kUtf8, plain("Ab", false), "aAbB \n"},
        {"whole word", kUtf8, plain("ab", true, true), "ab \n"},
        {"byte-order mark", kUtf8Bom, plain("ab"), "ab\n"},
        {"CR-only anchors", kCr, regex("^b|a$"), "ab\r\n"},
        {"CRLF lines", kUtf8, regex("^a.*$"), "ab\r\n"},
        {"UTF-16 LE literal", kLeBom, plain("ab"), "ab\u00e9\n"},
        {"UTF-16 LE expression", kLeBom, regex("\u00e9+|^b"), "ab\u00e9\n"},
        {"UTF-16 BE empty matches", kBe, regex("x*"), "axé\n"},
        {"Windows-1252 expression", k1252, regex("\u00e9b"), "a\u00e9b\n"},
        {"Windows-1252 literal", k1252, plain("\u00e9\u00e9"), "a\u00e9\n"},
    };
    // One generator serves all the cases in turn, so adding or moving a case changes the random
    // text of those after it.
    std::mt19937 rng(1234);
    for (const SeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Characters of the alphabet, one by one (it may hold multi-byte UTF-8).
        std::vector<std::string> chars;
        for (std::size_t i = 0; i < c.alphabet.size();) {
            // Tells one-byte from two-byte characters only, so an alphabet may hold nothing that
            // takes three bytes or more in UTF-8.
            const std::size_t n = (static_cast<unsigned char>(c.alphabet[i]) >= 0xC0) ? 2 : 1;
            chars.push_back(c.alphabet.substr(i, n));
            i += n;
        }
        std::string utf8;
        std::uniform_int_distribution<std::size_t> pick(0, chars.size() - 1);
        for (int i = 0; i < 1500; ++i) utf8 += chars[pick(rng)];
        const std::string bytes = encode_text(c.enc, utf8);
        const Matcher m = compile(c.query, c.enc);
        TextKinds texts(bytes, c.enc);
        const Spans expected = one_scan(m, texts.reference(), bytes, 0, bytes.size());
        // Without this, a pattern that matches nothing would let two empty lists agree and the
        // case would prove nothing.
        ASSERT_FALSE(expected.empty());
        for_each_configuration(texts, {6, 7, 64, 4096}, [&](const Configuration& k) {
            // The cap of 1 << 20 is far above these texts of about 3000 bytes at most, so no match
            // is cut and the single scan stays a fair reference.
            const SearchLimits limits{k.window, 16, 1 << 20, 1 << 30};
            Collector got{bytes, {}};
            EXPECT_EQ(search_local(k.text, m, 0, bytes.size(), CancelFlag(), nullptr, got.sink(), limits),
                      SearchStatus::Done);
            EXPECT_EQ(got.spans, expected);
        });
        // A sub-range with odd bounds.
        const PieceTree& text = texts.reference();
        Collector got{bytes, {}};
        const SearchLimits small{7, 16, 1 << 20, 1 << 30};
        // In UTF-16 both bounds fall inside a code unit and move down to 100 and 2000. A text of
        // 1500 single bytes ends before 2001, so there the end is cut to the text length.
        EXPECT_EQ(search_local(text, m, 101, 2001, CancelFlag(), nullptr, got.sink(), small), SearchStatus::Done);
        EXPECT_EQ(got.spans, one_scan(m, text, bytes, 101, 2001));
    }
}

TEST(SearchDocument, FindsTheRightBytesInEveryEncoding) {
    struct Case {
        std::string name;
        Encoding enc;
        std::string bytes;
        SearchQuery query;
        Spans expected;
    };
    // UTF-16 LE with its mark: x é LF é d é, two bytes each from offset 2.
    using namespace std::string_literals;
    // The s suffix applies to the joined literal and keeps its zero bytes; a plain C string would
    // end at the first one.
    const std::string le = "\xff\xfe" "x\0" "\xe9\0" "\n\0" "\xe9\0" "d\0" "\xe9\0"s;
    // Some literals are split after a hex escape because the escape takes in every hex digit that
    // follows, as the c and d after \xff would be. In "a\nb\ra" the b after LF is no line start,
    // since only CR breaks lines there; the a at 4 is one.
    const std::vector<Case> cases = {
        {"UTF-16 literal", kLeBom, le, plain("\u00e9"), {{4, 6}, {8, 10}, {12, 14}}},
        {"UTF-16 line start", kLeBom, le, regex("^\u00e9"), {{8, 10}}},
        {"UTF-16 caseless", kLeBom, le, plain("\u00c9D", false), {{8, 12}}},
        {"CR-only anchors", kCr, "ab\rba\r", regex("^b|a$"), {{3, 4}, {4, 5}}},
        {"CR-only keeps LF ordinary", kCr, "a\nb\ra", regex("^[ab]"), {{0, 1}, {4, 5}}},
        {"Windows-1252 expression", k1252, "caf\xe9 \xe9t\xe9", regex("\u00e9t"), {{5, 7}}},
        {"Windows-1252 caseless", k1252, "caf\xe9 \xe9t\xe9", plain("\u00c9", false), {{3, 4}, {5, 6}, {7, 8}}},
        {"invalid UTF-8 bytes", kUtf8, "ab\xff" "cd\xfe\xfe" "e", regex("[a-z]+"), {{0, 2}, {3, 5}, {7, 8}}},
        {"invalid UTF-8 around a literal", kUtf8, "\xff" "b\xc3" "b", plain("b"), {{1, 2}, {3, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matcher m = compile(c.query, c.enc);
        TextKinds texts(c.bytes, c.enc);
        // A window of 2 holds a single UTF-16 code unit, so the four-byte match 8..12 is longer
        // than the window and must still come out whole.
        for_each_configuration(texts, {2, 3, 4096}, [&](const Configuration& k) {
            Collector got{c.bytes, {}};
            EXPECT_EQ(search_range(k.text, m, 0, c.bytes.size(), CancelFlag(), nullptr, got.sink(),
                                   SearchLimits{k.window, 4, 64, 1 << 30}),
                      SearchStatus::Done);
            EXPECT_EQ(got.spans, c.expected);
        });
    }
}

TEST(SearchDocument, RangeIsNormalisedToTheContentAndTheCodeUnit) {
    struct Case {
        Encoding enc;
        std::uint64_t a, b;
        std::uint64_t start, end;
        bool reaches_end;
    };
    // Both bounds are cut to the text length, raised to the content start and moved down to a code
    // unit, and a start past the end becomes the end. For 8..3 in UTF-16 the end drops to 2 and
    // the start follows it. The flag is true only where the end is the text length.
    const std::vector<Case> cases = {
        {kLeBom, 0, 10, 2, 10, true},  // starts inside the byte-order mark
        {kLeBom, 1, 7, 2, 6, false},   // odd bounds move down
        {kLeBom, 3, 9, 2, 8, false},
        {kLeBom, 8, 3, 2, 2, false},   // start past end: empty
        {kLeBom, 0, 100, 2, 10, true}, // cut at the text length
        {kUtf8Bom, 0, 1, 3, 3, false},
        {kUtf8, 4, 2, 2, 2, false},
        {kUtf8, 0, 10, 0, 10, true},
    };
    // The bytes hold no mark at all: the content start comes from the encoding, not from looking
    // at the text.
    const std::string bytes(10, 'a');
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + ".." + std::to_string(c.b));
        test::TextFile file(bytes, c.enc);
        const PieceTree text = tree_over(file.source, c.enc);
        const Matcher m = compile(plain("a"), c.enc);
        const MatchIter iter(text, m, SearchLimits{}, c.a, c.b, CancelFlag(), nullptr);
        EXPECT_EQ(iter.start(), c.start);
        EXPECT_EQ(iter.end(), c.end);
        EXPECT_EQ(iter.reaches_text_end(), c.reaches_end);
    }
}

TEST(SearchDocument, MatchAcrossASeamIsReportedOnceAndEmptyMatchAtTheEndOnce) {
    // Window 16: "needle" straddles the seam at 16, the expression match runs from 14 to 20.
    const std::string bytes = "..............needle....";
    test::TextFile file(bytes, kUtf8);
    const PieceTree text = tree_over(file.source, kUtf8);
    const SearchLimits limits{16, 4, 64, 1 << 30};
    struct Case {
        SearchQuery q;
        Spans expected;
    };
    // The dots before "needle" are not followed by the end, so the last pattern matches only from
    // 20. That match already ends at the text end, and no extra empty match may follow it there.
    const std::vector<Case> cases = {
        {plain("needle"), {{14, 20}}},
        {regex("ne+dle"), {{14, 20}}},
        {regex("$"), {{bytes.size(), bytes.size()}}},
        {regex("\\.*$"), {{20, bytes.size()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q.pattern);
        const Matcher m = compile(c.q, kUtf8);
        Collector got{bytes, {}};
        EXPECT_EQ(search_local(text, m, 0, bytes.size(), CancelFlag(), nullptr, got.sink(), limits), SearchStatus::Done);
        EXPECT_EQ(got.spans, c.expected);
    }
}

// What Find All, replace and the painted matches see of patterns that match the empty string:
// a text with nothing after its byte-order mark holds no match at all, and the empty match at
// the end of a text without a final line break is reported once, on every path.
TEST(SearchDocument, EmptyTextsHoldNoMatchAndTheEmptyMatchAtTheEndComesOnce) {
    struct Case {
        const char* name;
        Encoding enc;
        std::string content;  // UTF-8, after the byte-order mark
        Spans expected;       // offsets in the encoded bytes
    };
    const std::vector<Case> cases = {
        {"empty text", kUtf8, "", {}},
        {"only a UTF-8 byte-order mark", kUtf8Bom, "", {}},
        {"only a UTF-16 byte-order mark", kLeBom, "", {}},
        {"no final break", kUtf8, "ab", {{0, 0}, {1, 1}, {2, 2}}},
        {"byte-order mark, no final break", kUtf8Bom, "ab", {{3, 3}, {4, 4}, {5, 5}}},
        {"final break", kUtf8, "a\n", {{0, 0}, {1, 1}, {2, 2}}},
    };
    const SearchLimits tiny{2, 2, 64, 1};  // parallel from one byte on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = with_bom(c.enc, c.content);
        Doc doc(bytes, c.enc);
        // No text here holds an x or a c, so each pattern can match only the empty string and one
        // expected list serves all three.
        for (const char* pattern : {"x*", "(?:)", "c?"}) {
            SCOPED_TRACE(pattern);
            const Matcher m = compile(regex(pattern), c.enc);
            Collector local{bytes, {}};
            EXPECT_EQ(search_local(doc.text, m, 0, bytes.size(), CancelFlag(), nullptr, local.sink()), SearchStatus::Done);
            EXPECT_EQ(local.spans, c.expected);
            Collector windows{bytes, {}};
            EXPECT_EQ(search_local(doc.text, m, 0, bytes.size(), CancelFlag(), nullptr, windows.sink(), tiny),
                      SearchStatus::Done);
            EXPECT_EQ(windows.spans, c.expected);
            MatchIter iter(doc.text, m, tiny, 0, bytes.size(), CancelFlag(), nullptr);
            Collector parallel{bytes, {}};
            EXPECT_EQ(search_parallel(iter, ParallelConfig::for_threads(3), parallel.sink()), SearchStatus::Done);
            EXPECT_EQ(parallel.spans, c.expected);
            // The limit of 100 is well above the three matches at most, so the list is complete.
            EXPECT_EQ(find_matches_near(doc.text, m, 0, bytes.size(), 100), c.expected);
            const auto previous = search_backward(doc.text, m, 0, bytes.size(), CancelFlag());
            ASSERT_TRUE(previous.has_value());
            // The outer value says that the search ran without an error, the inner one whether it
            // found a match. A text without matches must give the first without the second.
            EXPECT_EQ(previous->has_value(), !c.expected.empty());
        }
        // "^" finds the start of each line, and no line where there is no text.
        const Matcher start = compile(regex("^"), c.enc);
        Collector starts{bytes, {}};
        EXPECT_EQ(search_local(doc.text, start, 0, bytes.size(), CancelFlag(), nullptr, starts.sink()), SearchStatus::Done);
        EXPECT_EQ(starts.spans.empty(), c.content.empty());
    }
}

TEST(SearchDocument, LongMatchesAreReportedWholeUpToTheCap) {
    // Long step 16: the first long read covers 64 bytes past the start, then 256 (the cap).
    const SearchLimits limits{32, 16, 256, 1 << 30};
    struct Case {
        std::size_t run;
        Spans expected;
    };
    // A run of 50 ends at 60, before the first long read ends at 10 + 64 = 74. A run of 200 ends
    // at 210 and needs the wider read. A run of 300 passes 10 + 256 = 266, so it is cut there and
    // the other 44 bytes form a second match.
    const std::vector<Case> cases = {
        {50, {{10, 60}}},                   // within the first long read
        {200, {{10, 210}}},                 // one widening
        {300, {{10, 266}, {266, 310}}},     // cut at the cap; the rest is the next match
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        // The dots after the run make sure that it ends at a byte that does not match, not at the
        // end of the text.
        const std::string bytes = std::string(10, '.') + std::string(c.run, 'x') + std::string(30, '.');
        test::TextFile file(bytes, kUtf8);
        const PieceTree text = tree_over(file.source, kUtf8);
        const Matcher m = compile(regex("x+"), kUtf8);
        Collector got{bytes, {}};
        EXPECT_EQ(search_local(text, m, 0, bytes.size(), CancelFlag(), nullptr, got.sink(), limits),
                  SearchStatus::Done);
        EXPECT_EQ(got.spans, c.expected);
    }
}

TEST(SearchDocument, EndsAsTheSinkTheCancelFlagOrTheReadsSay) {
    std::string bytes;
    // Each line has 14 bytes and one hit, which the bounds on match counts below rely on.
    for (int i = 0; i < 400; ++i) bytes += "line with hit\n";
    const Matcher m = compile(plain("hit"), kUtf8);
    const SearchLimits limits{256, 16, 1024, 1 << 30};
    TextKinds texts(bytes, kUtf8);
    for (const auto& [name, text] : texts.cases()) {
        SCOPED_TRACE(name);
        // The sink stops at its third match.
        Spans got;
        EXPECT_EQ(search_local(text, m, 0, bytes.size(), CancelFlag(), nullptr,
                               [&](std::uint64_t s, std::uint64_t e, std::string_view, std::uint64_t) {
                                   got.push_back({s, e});
                                   // The third span is stored before false is returned, so the
                                   // match that stops the search is counted too.
                                   return got.size() < 3;
                               },
                               limits),
                  SearchStatus::Stopped);
        EXPECT_EQ(got.size(), 3u);

        // Cancelled from the sink: at most the rest of that window follows.
        CancelFlag cancel;
        std::size_t after = 0;
        EXPECT_EQ(search_local(text, m, 0, bytes.size(), cancel, nullptr,
                               [&](std::uint64_t, std::uint64_t, std::string_view, std::uint64_t) {
                                   // The flag is tested before it is set, so the first call does
                                   // not count as one that came after the cancel.
                                   if (cancel.is_set()) ++after;
                                   cancel.set();
                                   return true;
                               },
                               limits),
                  SearchStatus::Cancelled);
        // A window of 256 bytes holds 18 whole lines and part of another, so at most 19 more hits
        // can follow.
        EXPECT_LE(after, 256u / 14 + 1);

        // Progress reaches the whole range.
        ProgressPair progress = ProgressPair::new_pair(0);
        EXPECT_EQ(search_local(text, m, 5, bytes.size(), CancelFlag(), &progress,
                               [](auto, auto, auto, auto) { return true; }, limits),
                  SearchStatus::Done);
        // The total is the length of the searched range, not of the text: a start at 5 takes five
        // bytes off, and done must arrive at the same number.
        EXPECT_EQ(progress.total.get(), bytes.size() - 5);
        EXPECT_EQ(progress.done.get(), bytes.size() - 5);
    }
}

TEST(SearchDocument, FailedReadEndsTheSearchWithReadFailed) {
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes += "line with hit\n";
    auto reader = std::make_unique<test::FakeReader>(test::to_bytes(bytes));
    // Taken before the reader is moved into the source; afterwards this handle is the way to make
    // its reads fail.
    auto shared = reader->shared();
    const SharedSource source = ByteSource::from_remote_reader(std::move(reader), bytes.size(), std::nullopt,
                                                               test::SourceKinds::tiny_worker_tuning());
    const PieceTree text = tree_over(source, kUtf8);
    test::set_fail_at(*shared, 20000);
    const SearchLimits limits{1024, 16, 1024, 1 << 30};
    for (const SearchQuery& q : {plain("hit"), regex("h.t")}) {
        SCOPED_TRACE(q.pattern);
        const Matcher m = compile(q, kUtf8);
        Collector got{bytes, {}};
        EXPECT_EQ(search_range(text, m, 0, bytes.size(), CancelFlag(), nullptr, got.sink(), limits),
                  SearchStatus::ReadFailed);
        // Everything before the failing window was delivered, nothing after it.
        ASSERT_FALSE(got.spans.empty());
        EXPECT_LT(got.spans.back().end, 20000u);
        // The last hit may lie some way before the failing byte, but not before 20000 - 4096 -
        // 1024 = 14880.
        EXPECT_GE(got.spans.back().end, 20000u - 4096 - 1024);
        // Counting from 0, hit k ends at 14k + 13, so (end + 1) / 14 is the number of hits up to
        // there: an end at 27 gives 2.
        EXPECT_EQ(got.spans.size(), (got.spans.back().end + 1) / 14);  // no gaps
    }
    EXPECT_EQ(kSearchReadError, "could not read the document");
}

TEST(SearchDocument, BacktrackingLimitIsAPatternErrorNotTheEnd) {
    const std::string bytes = "ok ok\n" + std::string(40, 'a') + "bc\n";
    test::TextFile file(bytes, kUtf8);
    const PieceTree text = tree_over(file.source, kUtf8);
    // The run of a is followed by b, so the lookahead fails for each way of splitting 40 letters
    // into ones and twos, more than 165 million of them. Backtracking through these hits the
    // limit.
    const Matcher m = compile(regex("ok|(a|aa)+(?=c)"), kUtf8);
    Collector got{bytes, {}};
    std::string error;
    EXPECT_EQ(search_local(text, m, 0, bytes.size(), CancelFlag(), nullptr, got.sink(), {}, &error),
              SearchStatus::PatternFailed);
    EXPECT_EQ(error, kRegexLimitMessage);
    // The matches before the hard run were delivered before the error, so a caller can hold
    // results although the search failed.
    EXPECT_EQ(got.spans, (Spans{{0, 2}, {3, 5}}));
}

TEST(SearchDocument, BackwardSearchFindsThePreviousOccurrence) {
    std::mt19937 rng(99);
    std::string bytes = random_text(rng, 3000, "abcd \n");
    const std::string needle = "abc";
    const SearchLimits limits{64, 16, 1024, 1 << 30};
    for (const SearchQuery& q : {plain(needle), regex("ab+c")}) {
        SCOPED_TRACE(q.pattern);
        test::TextFile file(bytes, kUtf8);
        const PieceTree text = tree_over(file.source, kUtf8);
        const Matcher m = compile(q, kUtf8);
        const Spans all = one_scan(m, text, bytes, 0, bytes.size());
        ASSERT_GT(all.size(), 5u);
        // From the first match's start: none; from the text end: the last one; and everything
        // in between against the forward list.
        const auto back = [&](std::uint64_t a, std::uint64_t b, const CancelFlag& cancel) {
            // An error fails the test here and then counts as no match, so the comparisons below
            // deal with a plain optional span.
            const auto found = search_backward(text, m, a, b, cancel, limits);
            EXPECT_TRUE(found.has_value());
            return found.value_or(std::nullopt);
        };
        // The upper bound is exclusive for starts: a match that begins exactly at it is not a
        // previous one.
        EXPECT_EQ(back(0, all.front().start, CancelFlag()), std::nullopt);
        EXPECT_EQ(back(0, bytes.size(), CancelFlag()), all.back());
        for (std::uint64_t b = 0; b <= bytes.size(); b += 37) {
            std::optional<MatchSpan> expected;
            for (const MatchSpan& s : all) {
                // Only the start has to lie in the range, so a match may run past b. Each later
                // hit replaces the one before, which leaves the nearest. Up to b = 500 the range
                // is empty and nothing is expected.
                if (s.start >= 500 && s.start < b) expected = s;
            }
            EXPECT_EQ(back(500, b, CancelFlag()), expected) << "b " << b;
        }
        CancelFlag cancelled;
        cancelled.set();
        // A cancelled search gives a value without a match, not an error, so only the flag tells
        // it apart from a search that found nothing.
        EXPECT_EQ(back(0, bytes.size(), cancelled), std::nullopt);
    }
    // A pattern that neither engine can run on the text is its error, not "no match".
    const std::string hard = "ok\n" + std::string(40, 'a') + "bc\n";
    test::TextFile file(hard, kUtf8);
    // The "ok" at 0 would match, but the run of a lies between it and the end. Returning it would
    // hide that this stretch could not be searched.
    const auto found = search_backward(tree_over(file.source, kUtf8), compile(regex("ok|(a|aa)+(?=c)"), kUtf8), 0,
                                       hard.size(), CancelFlag(), limits);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), kRegexLimitMessage);
}

TEST(SearchDocument, MatchesNearARange) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += "key=" + std::to_string(i) + " ";
    test::TextFile file(bytes, kUtf8);
    const PieceTree text = tree_over(file.source, kUtf8);
    const Matcher m = compile(regex("key=\\d+"), kUtf8);
    const Spans all = one_scan(m, text, bytes, 0, bytes.size());
    struct Case {
        std::uint64_t a, b;
        std::size_t limit;
    };
    // In the first case key=763 covers 5994..6001, key=764 covers 6002..6009 and key=765 starts at
    // 6010, so all three belong. The last case has about 50 matches in reach and must keep the
    // first three.
    for (const Case& c : {Case{6000, 6010, 100}, Case{0, 3, 100}, Case{bytes.size() - 2, bytes.size(), 100},
                          Case{5000, 5400, 3}}) {
        SCOPED_TRACE(std::to_string(c.a));
        Spans expected;
        for (const MatchSpan& s : all) {
            // Touching is enough on both sides: a match that ends exactly at a or starts exactly
            // at b is included.
            if (s.end >= c.a && s.start <= c.b && expected.size() < c.limit) expected.push_back(s);
        }
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(find_matches_near(text, m, c.a, c.b, c.limit), expected);
    }
    // A failed read gives nothing.
    auto reader = std::make_unique<test::FakeReader>(test::to_bytes(bytes));
    auto shared = reader->shared();
    const SharedSource source = ByteSource::from_remote_reader(std::move(reader), bytes.size(), std::nullopt,
                                                               test::SourceKinds::tiny_worker_tuning());
    test::set_fail_at(*shared, 6005);
    // The read fails inside the range, yet the result is an empty list rather than a part of it.
    // The caller gets no error and cannot tell this from a range without matches.
    EXPECT_TRUE(find_matches_near(tree_over(source, kUtf8), m, 6000, 6010, 100).empty());
}

}  // namespace
}  // namespace quorvel
