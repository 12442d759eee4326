// Searches checked against GNU grep over the same bytes: long matches that run far past a
// window's overlap, ranges that end inside the text, and patterns that make a backtracking engine
// give up. grep -o -b lists every non-empty match with its byte offset, line by line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "extract.h"
#include "filter.h"
#include "replace.h"
#include "search/document.h"
#include "search/parallel.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/search_cases.h"

namespace quorvel {
namespace {

using namespace test;
using Spans = std::vector<MatchSpan>;

// The matches grep reports for `pattern` in `bytes` (-E or -P in `mode`), as byte spans; with
// `bytes_locale` grep reads the text as single bytes (the C locale).
Spans grep_spans(const std::string& mode, const std::string& pattern, const std::string& bytes,
                 bool bytes_locale = false) {
    ScratchDir dir("grep-oracle");
    const auto path = dir.write("text", bytes);
    std::vector<std::string> argv = {"grep", "-a", "-o", "-b", mode, pattern, path.string()};
    if (bytes_locale) argv.insert(argv.begin(), {"env", "LC_ALL=C"});
    const ToolRun run = run_tool(argv);
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << "grep " << mode << " " << pattern;
    Spans out;
    std::size_t i = 0;
    while (i < run.out.size()) {
        const std::size_t colon = run.out.find(':', i);
        const std::size_t eol = run.out.find('\n', colon);
        if (colon == std::string::npos || eol == std::string::npos) break;
        const std::uint64_t at = std::stoull(run.out.substr(i, colon - i));
        out.push_back({at, at + (eol - colon - 1)});
        i = eol + 1;
    }
    return out;
}

// grep's count of lines holding a match.
std::uint64_t grep_count(const std::string& mode, const std::string& pattern, const std::string& bytes) {
    ScratchDir dir("grep-oracle");
    const auto path = dir.write("text", bytes);
    const ToolRun run = run_tool({"grep", "-a", "-c", mode, pattern, path.string()});
    return run.out.empty() ? 0 : std::stoull(run.out);
}

struct Found {
    SearchStatus status = SearchStatus::Done;
    Spans spans;
    std::string error;
};

Found search(const PieceTree& text, const Matcher& m, std::uint64_t a, std::uint64_t b, const SearchLimits& limits,
             std::size_t threads) {
    Found f;
    const WindowSink sink = [&](std::uint64_t s, std::uint64_t e, std::string_view, std::uint64_t) {
        if (s != e) f.spans.push_back({s, e});
        return true;
    };
    if (threads == 0) {
        f.status = search_local(text, m, a, b, CancelFlag(), nullptr, sink, limits, &f.error);
    } else {
        MatchIter iter(text, m, limits, a, b, CancelFlag(), nullptr);
        f.status = search_parallel(iter, ParallelConfig::for_threads(threads), sink, &f.error);
    }
    return f;
}

bool have_grep() {
    if (tool_available("grep")) return true;
    ADD_FAILURE() << "grep is not installed; it is the oracle of these tests";
    return false;
}

TEST(GrepOracle, LongMatchesFarPastTheOverlapAreFound) {
    if (!have_grep()) return;
    constexpr std::size_t kMiB = 1 << 20;
    // With the program's sizes: LONG<v...> from 15.5 to 17.5 MiB, across the first window's end
    // and a MiB past its overlap; its closing token is nowhere in the first read.
    std::string big(15 * kMiB + kMiB / 2, 'x');
    big += "LONG<" + std::string(2 * kMiB - 6, 'v') + ">";
    big += std::string(kMiB, 'y') + "\n";
    // With small sizes: tags of every length around the overlap and the long reads, and a tag
    // that never closes before a later one.
    const SearchLimits small{4096, 256, 1 << 20, 1 << 30};
    std::string tags;
    for (std::size_t len : {10u, 250u, 255u, 256u, 300u, 1000u, 1030u, 5000u, 20000u, 70000u, 3u}) {
        tags += std::string(97, '.') + "<" + std::string(len, 't') + ">";
    }
    tags += "<never closed " + std::string(9000, 'n') + "\n<a>\n";
    // Short lines around long ones: the runs that trust every start up to a window's last line
    // break, and the partial run of its last line.
    std::string lines;
    for (int i = 0; i < 400; ++i) {
        lines += "k=" + std::to_string(i) + "\n";
        if (i % 50 == 7) lines += "LONG<" + std::string(300 + 97 * static_cast<std::size_t>(i), 'v') + "> k=1\n";
        if (i % 50 == 9) lines += "LONG<" + std::string(2000, 'v') + "\n";  // never closed on its line
    }
    struct Case {
        std::string name;
        const std::string* bytes;
        std::string pattern;
        SearchLimits limits;
    };
    const std::vector<Case> cases = {
        {"program sizes", &big, "LONG<v*>", SearchLimits{}},
        {"program sizes, lazy", &big, "LONG<.*?>", SearchLimits{}},
        {"small sizes", &tags, "<[^>\\n]*>", small},
        {"small sizes, look-ahead at the end", &tags, "<t+(?=>)", small},
        {"small sizes, lines", &lines, "LONG<v*>|k=\\d+\\b", small},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc(*c.bytes, kUtf8);
        const Matcher m = compile(regex(c.pattern), kUtf8);
        const Spans want = grep_spans("-P", c.pattern, *c.bytes);
        ASSERT_FALSE(want.empty());
        for (std::size_t threads : {0u, 3u}) {
            SCOPED_TRACE(threads == 0 ? "sequential" : "parallel");
            const Found got = search(doc.text, m, 0, c.bytes->size(), c.limits, threads);
            EXPECT_EQ(got.status, SearchStatus::Done);
            EXPECT_EQ(got.spans, want);
        }
    }
}

TEST(GrepOracle, ARangeEndIsNoEndOfText) {
    if (!have_grep()) return;
    struct Case {
        std::string name;
        std::string bytes;
        SearchQuery query;
        std::string grep_pattern;
        std::uint64_t a, b;
    };
    const std::vector<Case> cases = {
        {"whole word inside a longer word", "the cat ca x\n", plain("ca", true, true), "\\bca\\b", 0, 6},
        {"whole word, range ending after it", "the cat ca x\n", plain("ca", true, true), "\\bca\\b", 0, 10},
        {"line end anchor", "foobar\nfoo\n", regex("foo$"), "foo$", 0, 3},
        {"look-ahead", "foobar foobaz\n", regex("foo(?=baz)"), "foo(?=baz)", 0, 10},
        {"greedy run cut by the range", "aaaa b aa\n", regex("a+"), "a+", 0, 2},
        {"greedy run within the range", "aaaa b aa\n", regex("a+"), "a+", 0, 9},
        {"caseless word", "Cathy CAT\n", plain("cat", false, true), "(?i)\\bcat\\b", 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc(c.bytes, kUtf8);
        const Matcher m = compile(c.query, kUtf8);
        Spans want;
        for (const MatchSpan& s : grep_spans("-P", c.grep_pattern, c.bytes)) {
            if (s.start >= c.a && s.end <= c.b) want.push_back(s);
        }
        EXPECT_EQ(search(doc.text, m, c.a, c.b, SearchLimits{}, 0).spans, want);
        // Matches near the range see the same text.
        Spans near;
        for (const MatchSpan& s : grep_spans("-P", c.grep_pattern, c.bytes)) {
            if (s.end >= c.a && s.start <= c.b) near.push_back(s);
        }
        EXPECT_EQ(find_matches_near(doc.text, m, c.a, c.b, 100), near);
        // Replace and its preview over the range change exactly those matches.
        const CollectedReplacements edits =
            collect_replacements(doc.text, m, parse_replacement("X", false), c.a, c.b, 100, CancelFlag(), nullptr);
        ASSERT_EQ(edits.kind, CollectedReplacements::Kind::Done);
        Spans edited;
        for (const Edit& e : edits.edits) edited.push_back({e.start, e.end});
        EXPECT_EQ(edited, want);
        EXPECT_EQ(collect_matches(doc.text, m, parse_replacement("X", false), c.a, c.b, 100, CancelFlag()).size(),
                  want.size());
    }
    // A range filter keeps the lines grep keeps within the range.
    const std::string lines = "the cat\nca x\ncat ca\n";
    Doc doc(lines, kUtf8);
    const Matcher word = compile(plain("ca", true, true), kUtf8);
    FilterSpec spec;
    spec.range = FilterRange{0, 6};
    std::uint64_t kept = 0;
    EXPECT_EQ(filter_lines_count(doc.text, word, spec, {}, CancelFlag(), nullptr, kept), SearchStatus::Done);
    EXPECT_EQ(kept, 0u);
    spec.range = FilterRange{0, lines.size()};
    EXPECT_EQ(filter_lines_count(doc.text, word, spec, {}, CancelFlag(), nullptr, kept = 0), SearchStatus::Done);
    EXPECT_EQ(kept, grep_count("-P", "\\bca\\b", lines));
}

TEST(GrepOracle, BacktrackingPatternsGetTheAnswerGrepGives) {
    if (!have_grep()) return;
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        bytes += std::string(40, 'a') + (i % 3 == 0 ? "\n" : "b\n");
        bytes += "x" + std::string(30 + i % 7, 'a') + "\n";
    }
    const SearchLimits small{4096, 512, 1 << 20, 1 << 30};
    for (const std::string pattern : {"(a+)+$", "(a|aa)+b", "x(a*)*$"}) {
        SCOPED_TRACE(pattern);
        Doc doc(bytes, kUtf8);
        const Matcher m = compile(regex(pattern), kUtf8);
        const Spans want = grep_spans("-E", pattern, bytes);
        ASSERT_FALSE(want.empty());
        for (std::size_t threads : {0u, 3u}) {
            const Found got = search(doc.text, m, 0, bytes.size(), small, threads);
            EXPECT_EQ(got.status, SearchStatus::Done) << got.error;
            EXPECT_EQ(got.spans, want);
        }
        // Filter, replace and extraction answer too.
        std::uint64_t kept = 0;
        FilterSpec spec;
        EXPECT_EQ(filter_lines_count(doc.text, m, spec, {}, CancelFlag(), nullptr, kept), SearchStatus::Done);
        EXPECT_EQ(kept, grep_count("-E", pattern, bytes));
        const CollectedReplacements edits = collect_replacements(
            doc.text, m, parse_replacement("<$1>", true), 0, bytes.size(), 100000, CancelFlag(), nullptr);
        ASSERT_EQ(edits.kind, CollectedReplacements::Kind::Done) << edits.error;
        ASSERT_EQ(edits.edits.size(), want.size());
        const auto counted = count_match_texts(doc.text, m, 0, 0, bytes.size(), CancelFlag(), nullptr);
        ASSERT_TRUE(counted.has_value()) << counted.error();
        ASSERT_TRUE(counted->has_value());
        EXPECT_EQ((*counted)->total, want.size());
    }
}

TEST(GrepOracle, ByteEscapesMatchSingleBytes) {
    if (!have_grep()) return;
    // Invalid UTF-8 bytes among text; U+00FF (C3 BF) is a character, never the byte FF.
    const std::string bytes = "ab\xFF" "cd\xC3\xA9\xFF\xFE x\xFFy \xC3\xBF z\xFF\xFF\n\xFFline\n";
    struct Case {
        std::string pattern;       // ours
        std::string grep_pattern;  // grep -P over single bytes
    };
    const std::vector<Case> cases = {
        {"(?-u:\\xFF)", "\\xFF"},
        {"(?-u:\\xFF)+", "\\xFF+"},
        {"x(?-u:\\xFF)y", "x\\xFFy"},
        {"\\xFF", "\\xC3\\xBF"},
        {"\\x{FF}", "\\xC3\\xBF"},
        {"\u00e9(?-u:[\\x80-\\xFF])", "\\xC3\\xA9[\\x80-\\xFF]"},
        {"(?-u)[\\xF0-\\xFF]", "[\\xF0-\\xFF]"},
        {"^(?-u:\\xFF)\\w+$", "^\\xFF\\w+$"},
        {"(?i)(?-u:\\xFF)L", "(?i)\\xFFL"},
    };
    Doc doc(bytes, kUtf8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto m = Matcher::compile(regex(c.pattern), kUtf8);
        ASSERT_TRUE(m.has_value()) << m.error();
        const Spans want = grep_spans("-P", c.grep_pattern, bytes, true);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(search(doc.text, *m, 0, bytes.size(), SearchLimits{}, 0).spans, want);
    }
    // Outside the byte parts a dot and a negated class take whole characters, as grep does in a
    // UTF-8 text.
    for (const std::string pattern : {"d.(?-u:\\xFF)", "d[^a](?-u:\\xFF)"}) {
        SCOPED_TRACE(pattern);
        const auto m = Matcher::compile(regex(pattern), kUtf8);
        ASSERT_TRUE(m.has_value()) << m.error();
        EXPECT_EQ(search(doc.text, *m, 0, bytes.size(), SearchLimits{}, 0).spans, (Spans{{4, 8}}));
    }
    // A Unicode property has no byte form: an error, never a wrong answer.
    const auto refused = Matcher::compile(regex("\\p{L}(?-u:\\xFF)"), kUtf8);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("cannot be combined with byte escapes"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
