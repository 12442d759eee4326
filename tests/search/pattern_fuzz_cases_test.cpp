// Replays the inputs kept from fuzzing the search-pattern front end (the seeds, and every input
// that once broke a promise of the matcher) through the fuzz target's own checks, and pins the
// faults those inputs showed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../fuzz/pattern_target.h"
#include "support/scratch_dir.h"
#include "support/source_paths.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> kept_inputs() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(QUORVEL_FIXTURES) / "fuzz" / "pattern", ec)) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<fuzz::PatternInput> parse(const std::string& b) {
    return fuzz::parse_pattern_input(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
}

TEST(PatternFuzzCases, KeptInputsKeepEveryPromise) {
    const auto files = kept_inputs();
    ASSERT_GE(files.size(), 10u);
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        const auto in = parse(test::read_file(f));
        ASSERT_TRUE(in.has_value());
        EXPECT_EQ(fuzz::check_pattern_input(*in), "");
    }
}

// The seeds find what they were written to find: the harness is not broken into finding nothing.
TEST(PatternFuzzCases, SeedsFindTheirMatches) {
    struct Case {
        const char* file;
        std::vector<MatchSpan> spans;
    };
    const Case cases[] = {
        {"seed-s00", {{0, 2}, {3, 3}}},                 // a* over aab
        {"seed-s04", {{0, 3}, {8, 11}}},                // plain a.b, any case, never axb
        {"seed-s05", {{4, 10}, {20, 26}}},              // a case-sensitive needle, not the cut one
        {"seed-s08", {{0, 1}}},                         // ^a$ over a CR a LF a CR LF, CR-only: LF is text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto in = parse(test::read_file(fs::path(QUORVEL_FIXTURES) / "fuzz" / "pattern" / c.file));
        ASSERT_TRUE(in.has_value());
        auto m = Matcher::compile(in->query, in->encoding);
        ASSERT_TRUE(m.has_value()) << m.error();
        std::vector<MatchSpan> got;
        LastMatch last;
        EXPECT_TRUE(m->for_each_match(in->haystack, in->base, in->from, in->start_limit, in->to, last,
                                      [&](std::uint64_t a, std::uint64_t b) {
                                          got.push_back({a, b});
                                          return true;
                                      }));
        EXPECT_EQ(got, c.spans);
    }
}

// Catastrophic backtracking gets its answer from the linear-time engine (here: no match), on
// document bytes and on decoded text alike, never the limit's error.
TEST(PatternFuzzCases, BacktrackingPatternsGetTheirAnswer) {
    for (const char* file : {"seed-s11", "limit-utf16", "limit-cp1252-any-case"}) {
        SCOPED_TRACE(file);
        const auto in = parse(test::read_file(fs::path(QUORVEL_FIXTURES) / "fuzz" / "pattern" / file));
        ASSERT_TRUE(in.has_value());
        auto m = Matcher::compile(in->query, in->encoding);
        ASSERT_TRUE(m.has_value()) << m.error();
        LastMatch last;
        bool called = false;
        EXPECT_TRUE(m->for_each_match(in->haystack, 0, 0, in->haystack.size() + 1, in->haystack.size(), last,
                                      [&](std::uint64_t, std::uint64_t) { return called = true; }));
        EXPECT_FALSE(called);
        EXPECT_EQ(last.error, std::nullopt);
    }
}

// The fuzz checks notice what they are there to notice: spans out of order or out of bounds,
// and anchors holding inside a line or between the CR and LF of a pair.
TEST(PatternFuzzCases, ChecksCatchBrokenPromises) {
    fuzz::PatternInput in;
    in.query = SearchQuery{"^a$", true, true, false, false};
    in.encoding = Encoding{};
    in.haystack = "aa\r\na";
    in.to = in.haystack.size();
    in.start_limit = in.to + 1;
    auto m = Matcher::compile(in.query, in.encoding);
    ASSERT_TRUE(m.has_value());
    struct Case {
        std::vector<MatchSpan> spans;
        bool broken_spans;
        bool broken_anchors;
    };
    const Case cases[] = {
        {{{4, 5}}, false, false},
        {{{1, 2}}, false, true},          // ^ inside a line
        {{{0, 3}}, false, true},          // $ between CR and LF
        {{{4, 5}, {4, 5}}, true, false},  // overlapping
        {{{4, 6}}, true, false},          // past the end
        {{{4, 3}}, true, true},           // ends before it starts, between CR and LF
    };
    for (const Case& c : cases) {
        fuzz::detail::Scan s;
        s.spans = c.spans;
        s.completed = true;
        s.last.has_previous = true;
        s.last.end = c.spans.back().end;
        EXPECT_EQ(!fuzz::detail::check_spans(*m, in, s).empty(), c.broken_spans) << c.spans.front().start;
        EXPECT_EQ(!fuzz::detail::check_anchors(in, s).empty(), c.broken_anchors) << c.spans.front().start;
    }
}

// "^" never holds between the CR and the LF of a pair, also where the engine jumps straight to
// the LF; the inline-settings reset "(?^m)" still reads as one.
TEST(PatternFuzzCases, CaretNeverHoldsBetweenCrAndLf) {
    struct Case {
        const char* pattern;
        std::vector<MatchSpan> spans;  // over "a\r\nb\n\nc" in UTF-8
    };
    const Case cases[] = {
        {"^\\n", {{5, 6}}},
        {"^\\r?\\n", {{5, 6}}},
        {"^", {{0, 0}, {3, 3}, {5, 5}, {6, 6}}},
        {"(?^m)^\\n", {{5, 6}}},
        {"[\\n^]", {{2, 3}, {4, 5}, {5, 6}}},
    };
    const std::string hay_utf8 = "a\r\nb\n\nc";
    for (const EncodingKind kind : {EncodingKind::Utf8, EncodingKind::Utf16Le, EncodingKind::Windows1252}) {
        const Encoding e{0, kind, false};
        const std::string hay = e.encode(hay_utf8);
        const std::uint64_t unit = e.unit();
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{} {}", encoding_name(kind), c.pattern));
            auto m = Matcher::compile(SearchQuery{c.pattern, true, true, false, false}, e);
            ASSERT_TRUE(m.has_value()) << m.error();
            std::vector<MatchSpan> got;
            LastMatch last;
            EXPECT_TRUE(m->for_each_match(hay, 0, 0, hay.size() + 1, hay.size(), last, [&](std::uint64_t a, std::uint64_t b) {
                got.push_back({a / unit, b / unit});
                return true;
            }));
            EXPECT_EQ(got, c.spans);
        }
    }
}

// A scan that starts inside a UTF-8 character (a window seam may cut one) reports nothing inside
// it: scanning in two pieces split there finds what one scan finds, and an empty match is never
// put between the bytes of a character (where a replacement would break the text).
TEST(PatternFuzzCases, ScanStartingInsideACharacterStartsAfterIt) {
    const std::string hay = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b";  // a é € 😀 b
    const std::size_t boundaries[] = {0, 1, 3, 6, 10, 11};
    for (const char* pattern : {"x*", "(?=b)|\\b", "^|$|"}) {
        auto m = Matcher::compile(SearchQuery{pattern, true, true, false, false}, Encoding{});
        ASSERT_TRUE(m.has_value()) << m.error();
        const auto scan = [&](std::size_t from, std::size_t limit, LastMatch& last, std::vector<MatchSpan>& out) {
            m->for_each_match(hay, 0, from, limit, hay.size(), last, [&](std::uint64_t a, std::uint64_t b) {
                out.push_back({a, b});
                return true;
            });
        };
        std::vector<MatchSpan> whole;
        LastMatch one;
        scan(0, hay.size() + 1, one, whole);
        for (std::size_t k = 1; k < hay.size(); ++k) {
            SCOPED_TRACE(fmt::format("{} split at {}", pattern, k));
            std::vector<MatchSpan> split;
            LastMatch carried;
            scan(0, k, carried, split);
            scan(carried.has_previous ? std::max<std::size_t>(k, carried.end) : k, hay.size() + 1, carried, split);
            EXPECT_EQ(split, whole);
            for (const MatchSpan& sp : split) {
                EXPECT_NE(std::find(std::begin(boundaries), std::end(boundaries), sp.start), std::end(boundaries))
                    << sp.start;
            }
        }
    }
}

// A scan whose start lies past its end reports nothing, in every encoding and for every kind of
// matcher: the decoded scan once pulled the start back to the end and reported a match before it.
TEST(PatternFuzzCases, StartPastTheEndReportsNothing) {
    struct Case {
        const char* pattern;
        bool regex;
        bool case_sensitive;
    };
    const Case queries[] = {{"\\G", true, true}, {"a*", true, false}, {"x", false, false}, {"x", false, true}};
    const std::string buffers[] = {"", "x", "xx\0x\0"};
    for (const Encoding& e : fuzz::kEncodings) {
        for (const Case& q : queries) {
            auto m = Matcher::compile(SearchQuery{q.pattern, q.regex, q.case_sensitive, false, false}, e);
            ASSERT_TRUE(m.has_value()) << m.error();
            for (const std::string& buffer : buffers) {
                for (std::size_t to = 0; to <= buffer.size(); ++to) {
                    SCOPED_TRACE(fmt::format("{} {} {} to {}", encoding_name(e.kind), q.pattern, buffer.size(), to));
                    LastMatch last;
                    bool called = false;
                    EXPECT_TRUE(m->for_each_match(buffer, 0, to + 1, buffer.size() + 1, to, last,
                                                  [&](std::uint64_t, std::uint64_t) { return called = true; }));
                    EXPECT_FALSE(called);
                    EXPECT_FALSE(last.has_previous);
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvel
