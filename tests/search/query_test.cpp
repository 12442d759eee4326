/*
 * Checks how a search query becomes a matcher and which byte ranges that matcher reports. A query
 * is compiled for one encoding, the matcher walks a buffer, and a sink receives half-open spans
 * counted in bytes of the encoded document, not in characters. A LastMatch travels with each scan:
 * it carries the end of the previous match into the next scan and holds the error if the engine
 * gives up. The capture tests work in a second step, running the pattern again at a span already
 * found to read its groups, either from a buffer or through a PieceTree.
 */
#include "search/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/document.h"
#include "text/text_fixture.h"
#include "text/tree.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

// In these encodings the first field is 0 because the buffers have no byte-order mark; the mark
// test sets it to 3 or 2, the mark's length in bytes.
constexpr Encoding kUtf8{0, EncodingKind::Utf8, false};
// The last field makes CR alone the line end. LF is then ordinary text, so `a.b` matches all of
// "a\nb" here, while under kUtf8 the dot stops at LF.
constexpr Encoding kCr{0, EncodingKind::Utf8, true};
constexpr Encoding kLe{0, EncodingKind::Utf16Le, false};
constexpr Encoding kBe{0, EncodingKind::Utf16Be, false};
constexpr Encoding k1252{0, EncodingKind::Windows1252, false};
constexpr Encoding k1251{0, EncodingKind::Windows1251, false};

// The SearchQuery fields are positional: pattern, expression or plain text, case-sensitive, whole
// word, and dot-matches-line-breaks. Swapping two of the flags would still compile, so keep the
// order in step with the struct.
SearchQuery plain(std::string p, bool case_sensitive = true, bool whole_word = false) {
    return {std::move(p), false, case_sensitive, whole_word, false};
}
// Leaves whole word off. The one case that needs an expression with whole word, in PatternSource,
// fills in the struct by hand.
SearchQuery regex(std::string p, bool case_sensitive = true, bool multiline = false) {
    return {std::move(p), true, case_sensitive, false, multiline};
}

// For queries that must compile: a failure is recorded with the pattern and its message. Tests
// that expect an error call Matcher::compile directly.
Matcher compile(const SearchQuery& q, const Encoding& e) {
    auto m = Matcher::compile(q, e);
    EXPECT_TRUE(m.has_value()) << q.pattern << ": " << (m ? "" : m.error());
    return std::move(*m);
}

using Spans = std::vector<MatchSpan>;

// Starts each call with a fresh LastMatch, so nothing carries over between calls; seam tests must
// call for_each_match themselves. The default -1 becomes the largest size_t, which means no limit
// on where a match may start or end.
Spans scan(const Matcher& m, std::string_view buf, std::uint64_t base = 0, std::size_t from = 0,
           std::size_t start_limit = static_cast<std::size_t>(-1), std::size_t to = static_cast<std::size_t>(-1)) {
    Spans out;
    LastMatch last;
    // The sink never asks to stop, so a false result could only come from an engine error. That is
    // why both the result and last.error are checked below.
    const bool done = m.for_each_match(buf, base, from, start_limit, to, last, [&](std::uint64_t s, std::uint64_t e) {
        out.push_back({s, e});
        return true;
    });
    EXPECT_TRUE(done);
    EXPECT_FALSE(last.error.has_value());
    return out;
}

// Writes each code unit low byte first, without using Encoding::encode, so the expected bytes do
// not depend on the code under test. For example u"aB" gives 61 00 42 00. Surrogates pass through
// as two separate units.
std::string le(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

TEST(Matcher, ChoosesLiteralOnlyForEncodableCaseSensitivePlainText) {
    struct Case {
        const char* name;
        SearchQuery q;
        Encoding enc;
        MatcherKind kind;
        bool transcode;
        std::string needle;
    };
    // Text can be searched as raw bytes when it is case-sensitive, not whole-word and has a form
    // in the document's encoding. U+0416 becomes 04 16 in UTF-16 BE but has no byte in
    // Windows-1252, so that query falls back to a regex over decoded text. UTF-8 expressions run
    // on the document bytes, hence transcode is false. The `s` suffix keeps the NUL bytes that a
    // plain C string would stop at.
    const std::vector<Case> cases = {
        {"plain UTF-8", plain("abc"), kUtf8, MatcherKind::Literal, false, "abc"},
        {"plain UTF-16 LE", plain("ab"), kLe, MatcherKind::Literal, false, "a\0b\0"s},
        {"plain UTF-16 BE", plain("\xD0\x96"), kBe, MatcherKind::Literal, false, "\x04\x16"},
        {"euro in 1252", plain("\xE2\x82\xAC"), k1252, MatcherKind::Literal, false, "\x80"},
        {"Zhe not in 1252", plain("\xD0\x96"), k1252, MatcherKind::Regex, true, ""},
        {"case-insensitive", plain("abc", false), kUtf8, MatcherKind::Regex, false, ""},
        {"whole word", plain("abc", true, true), kUtf8, MatcherKind::Regex, false, ""},
        {"expression", regex("a+"), kUtf8, MatcherKind::Regex, false, ""},
        {"expression in UTF-16", regex("a+"), kBe, MatcherKind::Regex, true, ""},
    };
    for (const Case& c : cases) {
        const Matcher m = compile(c.q, c.enc);
        EXPECT_EQ(m.kind(), c.kind) << c.name;
        EXPECT_EQ(m.transcode(), c.transcode) << c.name;
        EXPECT_EQ(m.needle(), c.needle) << c.name;
        EXPECT_EQ(m.needle_len(), c.needle.size()) << c.name;
    }
    // An empty pattern is refused at compile time, so a literal matcher never has to deal with a
    // needle of length zero.
    const auto empty = Matcher::compile(plain(""), kUtf8);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), "Empty pattern");
}

TEST(Matcher, PatternSource) {
    struct Case {
        SearchQuery q;
        std::string source;
    };
    // Whole word wraps the text in a group so that an alternation such as `a|b` would stay between
    // both boundaries. The ASCII words here get the ASCII boundary `(?-u:\b)`, while a word with a
    // non-ASCII letter gets the Unicode `\b`. The literals are split after \xBC because "b" and
    // "e" are hex digits and would otherwise join the escape.
    const std::vector<Case> cases = {
        {plain("a.b"), "a\\.b"},
        {plain("#$&()*+-.?[\\]^{|}~ x"), "\\#\\$\\&\\(\\)\\*\\+\\-\\.\\?\\[\\\\\\]\\^\\{\\|\\}\\~ x"},
        {plain("cat", true, true), "(?-u:\\b)(?:cat)(?-u:\\b)"},
        {plain("\xC3\xBC" "ber", true, true), "\\b(?:\xC3\xBC" "ber)\\b"},
        {{"a+", true, true, true, false}, "(?-u:\\b)(?:a+)(?-u:\\b)"},
        {regex("a.b"), "a.b"},
    };
    for (const Case& c : cases) EXPECT_EQ(search_pattern_source(c.q), c.source) << c.q.pattern;
}

TEST(Matcher, FindsWhatThePatternMeans) {
    struct Case {
        const char* name;
        SearchQuery q;
        Encoding enc;
        std::string buf;
        Spans want;
    };
    // Some spans worked out. "aa" in "aaaaa" resumes at 2 and then 4, where a single "a" is left.
    // `a*` on "aab" takes 0-2, drops the empty match at 2 because it touches the previous end, and
    // reports the one at 3. `^` on "a\r\nb\n" holds at 0, 3 and 5 but not at 2, inside the CR LF
    // pair. In the even-offset case the bytes 41 00 do occur, but at offset 1, which is the middle
    // of a code unit.
    const std::vector<Case> cases = {
        {"literal, no overlap", plain("aa"), kUtf8, "aaaaa", {{0, 2}, {2, 4}}},
        {"escaped a.b, case-insensitive", plain("a.b", false), kUtf8, "axb A.B a.b", {{4, 7}, {8, 11}}},
        {"1+1 is itself", plain("1+1", false), kUtf8, "11 1+1", {{3, 6}}},
        {"empty match after a match is skipped", regex("a*"), kUtf8, "aab", {{0, 2}, {3, 3}}},
        {"ASCII whole word", plain("cat", true, true), kUtf8, "cat concat cat_x cat.", {{0, 3}, {17, 20}}},
        {"Unicode whole word", plain("\xC3\xBC" "ber", false, true), kUtf8, "x\xC3\xBC" "ber \xC3\xBC" "ber",
         {{7, 12}}},
        {"Unicode case folding", regex("\xD0\xB6", false), kUtf8, "\xD0\x96", {{0, 2}}},
        {"dot stops at CR and LF", regex("a.+"), kUtf8, "ab\r\nac", {{0, 2}, {4, 6}}},
        {"dot-all crosses breaks", regex("b.+c", true, true), kUtf8, "ab\r\nac", {{1, 6}}},
        {"$ before a CRLF pair", regex("b$"), kUtf8, "ab\r\ncd", {{1, 2}}},
        {"no anchor between CR and LF", regex("^"), kUtf8, "a\r\nb\n", {{0, 0}, {3, 3}, {5, 5}}},
        {"$ at CR and LF", regex("$"), kUtf8, "a\r\nb", {{1, 1}, {4, 4}}},
        {"CR-only anchors", regex("^b$"), kCr, "a\rb\rc", {{2, 3}}},
        {"CR-only: LF is a character", regex("a.b"), kCr, "a\nb", {{0, 3}}},
        {"invalid UTF-8 is passed over", regex("b+"), kUtf8, "\xFF" "bb\xC3", {{1, 3}}},
        {"UTF-16 literal only at even offsets", plain("A"), kLe, "x\x41\x00y"s, {}},
        {"UTF-16 literal", plain("A"), kLe, "\x41\x41\x41\x00"s, {{2, 4}}},
        {"UTF-16 expression", regex("b+", false), kLe, le(u"aBbc"), {{2, 6}}},
        {"BE expression", regex("\xD0\x96"), kBe, "\0a\x04\x16"s, {{2, 4}}},
        {"1251 expression", regex("\xD0\xB6\xD1\x83\xD0\xBA", false), k1251, "xx \xC6\xD3\xCA", {{3, 6}}},
        {"text that 1252 lacks finds nothing", plain("\xD0\x96"), k1252, "a?b\xC6", {}},
        {"caseless ASCII text", plain("error", false), kUtf8, "ERROR x eRrOr errors", {{0, 5}, {8, 13}, {14, 19}}},
        {"caseless k also matches the Kelvin sign", plain("k", false), kUtf8, "\xE2\x84\xAA K", {{0, 3}, {4, 5}}},
        {"caseless s also matches the long s", plain("as", false), kUtf8, "a\xC5\xBF AS", {{0, 3}, {4, 6}}},
        {"caseless text in a code page", plain("info", false), k1252, "\xC9INFO info", {{1, 5}, {6, 10}}},
        {"caseless text with non-letters", plain("a@b", false), kUtf8, "A`B A@B", {{4, 7}}},
    };
    for (const Case& c : cases) EXPECT_EQ(scan(compile(c.q, c.enc), c.buf), c.want) << c.name;
}

TEST(Matcher, RangeArgumentsAndOffsets) {
    const Matcher lit = compile(plain("ab"), kUtf8);
    const Matcher re = compile(regex("a+"), kUtf8);
    const Matcher word = compile(plain("cat", true, true), kUtf8);
    const Matcher re16 = compile(regex("a+"), kLe);
    // base shifts every reported offset.
    EXPECT_EQ(scan(lit, "xxab", 1000), (Spans{{1002, 1004}}));
    // A match that starts at start_limit ends the scan unreported.
    EXPECT_EQ(scan(lit, "ab ab ab", 0, 0, 3), (Spans{{0, 2}}));
    // The second "aa" starts exactly at 3, so the limit is exclusive for expressions just as for
    // literals.
    EXPECT_EQ(scan(re, "aa aa", 0, 0, 3), (Spans{{0, 2}}));
    // A match that runs past `to` is not in the span (it is not cut there); bytes before `from`
    // are context.
    EXPECT_EQ(scan(re, "aaaa", 0, 0, static_cast<std::size_t>(-1), 2), (Spans{}));
    // The second run spans 3-7 and `to` is 5. It is dropped whole; reporting 3-5 would be a match
    // the full text does not have.
    EXPECT_EQ(scan(re, "aa aaaa", 0, 0, static_cast<std::size_t>(-1), 5), (Spans{{0, 2}}));
    // The scan starts at the "cat" inside "concat", but the "n" at offset 2 is still seen, so no
    // word boundary holds there and only the separate word at 7 counts.
    EXPECT_EQ(scan(word, "concat cat", 0, 3), (Spans{{7, 10}}));
    EXPECT_EQ(scan(lit, "abab", 0, 0, static_cast<std::size_t>(-1), 3), (Spans{{0, 2}}));
    // Bytes after `to` are context, for UTF-8 and transcoded buffers alike: `to` is no end of text.
    EXPECT_EQ(scan(compile(regex("foo(?=bar)"), kUtf8), "foobar", 0, 0, static_cast<std::size_t>(-1), 3),
              (Spans{{0, 3}}));
    // Six bytes are three UTF-16 units, so `to` falls right after "foo" and the look-ahead must
    // read "bar" beyond it.
    EXPECT_EQ(scan(compile(regex("foo(?=bar)"), kLe), le(u"foobar"), 0, 0, static_cast<std::size_t>(-1), 6),
              (Spans{{0, 6}}));
    // If `to` were taken as the end of the text, `$` would hold after "foo" and both of these
    // scans would report a false match.
    EXPECT_EQ(scan(compile(regex("foo$"), kLe), le(u"foobar"), 0, 0, static_cast<std::size_t>(-1), 6), (Spans{}));
    EXPECT_EQ(scan(compile(regex("foo$"), kUtf8), "foobar", 0, 0, static_cast<std::size_t>(-1), 3), (Spans{}));
    // Transcoded: the same limits, in buffer bytes.
    const std::string aa = le(u"aa aa");
    // The text is 10 bytes long and its second "aa" starts at byte 6, which the start limit
    // excludes. The base of 10 is added to the result only; the limits stay relative to the
    // buffer.
    EXPECT_EQ(scan(re16, aa, 10, 0, 6), (Spans{{10, 14}}));
    EXPECT_EQ(scan(re16, aa, 10, 6), (Spans{{16, 20}}));
    // With `to` at 2 the greedy match 0-4 runs over and nothing is reported, not even the single
    // "a" that would fit.
    EXPECT_EQ(scan(re16, aa, 10, 0, static_cast<std::size_t>(-1), 2), (Spans{}));
    EXPECT_EQ(scan(re16, aa, 10, 0, static_cast<std::size_t>(-1), 4), (Spans{{10, 14}}));
    // A stopping sink ends the scan with false.
    LastMatch last;
    // The sink returns false on its first call, since ++calls < 1 is 1 < 1. The match it was given
    // still counts as the previous one, so last.end is 2 afterwards.
    int calls = 0;
    EXPECT_FALSE(lit.for_each_match("ab ab", 0, 0, 99, 99, last, [&](auto, auto) { return ++calls < 1; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(last.has_previous);
    EXPECT_EQ(last.end, 2u);
}

// Scanning one range as several buffers with one LastMatch gives the matches of one scan.
TEST(Matcher, EmptyMatchRuleHoldsAcrossSeams) {
    for (const Encoding& e : {kUtf8, kLe, k1252}) {
        const Matcher m = compile(regex("a*"), e);
        const std::string doc = e.encode("aab");
        const std::size_t u = e.unit();
        Spans got;
        LastMatch last;
        const auto sink = [&](std::uint64_t s, std::uint64_t t) {
            got.push_back({s, t});
            return true;
        };
        // The first scan may only report matches that start before the seam at two units, which
        // gives 0-2. The second starts at the seam, where `a*` matches empty; only the carried
        // LastMatch shows that this touches the previous match and must be dropped.
        EXPECT_TRUE(m.for_each_match(doc, 0, 0, 2 * u, doc.size(), last, sink));
        // The start limit is one past the size because an empty match at the very end starts at
        // doc.size() and would otherwise be excluded.
        EXPECT_TRUE(m.for_each_match(doc, 0, 2 * u, doc.size() + 1, doc.size(), last, sink));
        EXPECT_EQ(got, (Spans{{0, 2 * u}, {3 * u, 3 * u}})) << encoding_name(e.kind);
    }
}

TEST(Matcher, SurrogatePairsAreNeverSplit) {
    // U+1F600 then "x": D83D DE00 0078 in UTF-16 LE.
    const std::string buf = "\x3D\xD8\x00\xDE" "x\0"s;
    // Offset 2 lies between D83D and DE00, offset 4 after the whole pair. The same bytes asked
    // about as UTF-8 give false, because surrogates exist only in UTF-16.
    EXPECT_TRUE(splits_surrogate_pair(EncodingKind::Utf16Le, buf, 2));
    EXPECT_FALSE(splits_surrogate_pair(EncodingKind::Utf16Le, buf, 4));
    EXPECT_FALSE(splits_surrogate_pair(EncodingKind::Utf8, buf, 2));
    EXPECT_TRUE(splits_surrogate_pair(EncodingKind::Utf16Be, "\xD8\x3D\xDE\x00"s, 2));
    const Matcher dot = compile(regex("."), kLe);
    // The dot takes a code point, not a code unit: U+1F600 is one match of four bytes and "x" one
    // of two.
    EXPECT_EQ(scan(dot, buf), (Spans{{0, 4}, {4, 6}}));
    // From the middle of the pair (and from an odd offset) the scan starts after the pair.
    EXPECT_EQ(scan(dot, buf, 100, 2), (Spans{{104, 106}}));
    EXPECT_EQ(scan(dot, buf, 100, 3), (Spans{{104, 106}}));
    // A low surrogate cut off at the buffer start is one replacement character, never half a pair
    // of a match.
    EXPECT_EQ(scan(compile(regex("x"), kLe), std::string_view(buf).substr(2)), (Spans{{2, 4}}));
}

TEST(Matcher, BacktrackingLimitIsAnErrorOnlyWhenNoEngineRunsThePattern) {
    // The linear engine answers what the backtracking one gives up on: (a+)+$ as grep -E does.
    for (const Encoding& enc : {kUtf8, kLe, k1252}) {
        // Nested repeats can split a run of 40 letters in exponentially many ways, and a
        // backtracking engine tries them all before it fails at the "b". The second alternative
        // ends in "y" and does match, which shows that the scan goes on correctly after the hard
        // part.
        const Matcher m = compile(regex("(a+)+$|(x|xx)+y"), enc);
        const std::string buf = enc.encode(std::string(40, 'a') + "b\n" + std::string(40, 'a') + "\n" +
                                           std::string(40, 'x') + "y");
        LastMatch last;
        Spans got;
        EXPECT_TRUE(m.for_each_match(buf, 0, 0, buf.size() + 1, buf.size(), last, [&](auto s, auto e) {
            got.push_back({s, e});
            return true;
        }));
        EXPECT_EQ(last.error, std::nullopt);
        // Expected offsets are in units: 40 a's, "b" and LF put the second run at 42-82, and after
        // its LF the x's and "y" fill 83-124. Multiplying by the unit size makes the same numbers
        // hold for UTF-16.
        const std::uint64_t u = enc.unit();
        EXPECT_EQ(got, (Spans{{42 * u, 82 * u}, {83 * u, 124 * u}}));
    }
    {  // CR LF line ends: a final `$` holds before the CR, `^` after the LF.
        const Matcher m = compile(regex("^(a+)+$"), kUtf8);
        const std::string buf = std::string(40, 'a') + "b\r\n" + std::string(40, 'a') + "\r\n" +
                                std::string(40, 'a') + "\rz\n" + std::string(40, 'a');
        LastMatch last;
        Spans got;
        EXPECT_TRUE(m.for_each_match(buf, 0, 0, buf.size() + 1, buf.size(), last, [&](auto s, auto e) {
            got.push_back({s, e});
            return true;
        }));
        EXPECT_EQ(last.error, std::nullopt);
        // The first line is 43 bytes with its CR LF, so the second run is 43-83 and the third
        // starts at 85. That third run ends before a lone CR, which counts as a line end too;
        // "\rz\n" then puts the last run at 128.
        EXPECT_EQ(got, (Spans{{43, 83}, {85, 125}, {128, 168}}));
    }
    {  // Byte parts run on the linear engine's Latin-1 mode.
        // `(?-u:\xFF)` matches the raw byte FF, which is never valid in UTF-8, so this pattern
        // cannot run on decoded characters. The first FF line fails at its "b"; the second starts
        // at 43 and ends at 84.
        const Matcher m = compile(regex("(?-u:\\xFF)(a|aa)+$"), kUtf8);
        const std::string buf = "\xFF" + std::string(40, 'a') + "b\n\xFF" + std::string(40, 'a') + "\n";
        LastMatch last;
        Spans got;
        EXPECT_TRUE(m.for_each_match(buf, 0, 0, buf.size() + 1, buf.size(), last, [&](auto s, auto e) {
            got.push_back({s, e});
            return true;
        }));
        EXPECT_EQ(last.error, std::nullopt);
        EXPECT_EQ(got, (Spans{{43, 84}}));
    }
    // Look-ahead has no linear form: the limit is then the pattern's error.
    const Matcher m = compile(regex("(a|aa)+(?=c)"), kUtf8);
    LastMatch last;
    // The "b" after the a's means that "c" never follows them, so every way of splitting the run
    // into "a" and "aa" fails.
    const std::string buf = std::string(40, 'a') + "bc";
    // False can mean a stopped sink or an error. This sink always returns true, so callers and
    // this test tell the two apart by last.error.
    EXPECT_FALSE(m.for_each_match(buf, 0, 0, buf.size(), buf.size(), last, [](auto, auto) { return true; }));
    ASSERT_TRUE(last.error.has_value());
    EXPECT_EQ(*last.error, kRegexLimitMessage);

    // The same pattern on UTF-16 goes through decoded text and must end with the same message.
    const Matcher m16 = compile(regex("(a|aa)+(?=c)"), kLe);
    const std::string buf16 = kLe.encode(buf);
    LastMatch last16;
    EXPECT_FALSE(m16.for_each_match(buf16, 0, 0, buf16.size(), buf16.size(), last16, [](auto, auto) { return true; }));
    EXPECT_EQ(last16.error, std::string(kRegexLimitMessage));
}

TEST(Matcher, CompileErrors) {
    const auto open = Matcher::compile(regex("a(b"), kUtf8);
    ASSERT_FALSE(open.has_value());
    // The caret stands after the four-space indent plus three characters, that is at the end of
    // the pattern, where the closing parenthesis was expected.
    EXPECT_EQ(open.error(), "regex parse error:\n    a(b\n       ^\nerror: missing closing parenthesis");
    // The position is counted in characters of the expression as written, after the ASCII
    // boundary forms the engine lacks.
    const auto after_boundary = Matcher::compile(regex("(?-u:\\b)\xC3\xA9("), kUtf8);
    // `(?-u:\b)` is eight characters, then come é and "(", so the caret belongs at column 10.
    // Counting bytes would give 11, because é takes two in UTF-8.
    ASSERT_FALSE(after_boundary.has_value());
    EXPECT_NE(after_boundary.error().find("\n    " + std::string(10, ' ') + "^\n"), std::string::npos)
        << after_boundary.error();
    std::string deep;
    // The parentheses balance, so it is the nesting depth of 300 that is refused. It must come
    // back as a parse error.
    for (int i = 0; i < 300; ++i) deep += "(";
    deep += "a";
    for (int i = 0; i < 300; ++i) deep += ")";
    const auto nested = Matcher::compile(regex(deep), kUtf8);
    ASSERT_FALSE(nested.has_value());
    EXPECT_TRUE(nested.error().starts_with("regex parse error:\n")) << nested.error();
    // The nested counts multiply to 60000 cubed, about 2 * 10^14 copies of "a". The syntax is
    // valid, so the message is about building the pattern, not parsing it.
    const auto huge = Matcher::compile(regex("(?:(?:a{60000}){60000}){60000}"), kUtf8);
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error(), "error building NFA");
}

TEST(Matcher, NamedGroupsAndCapturesOfBytes) {
    const Matcher m = compile(regex("(\\w+)=(?P<v>\\d+)(x)?"), kUtf8);
    ASSERT_NE(m.regex(), nullptr);
    // The count leaves out group 0, the whole match. Named groups are numbered along with the
    // others, so "v" is 2.
    EXPECT_EQ(m.regex()->group_count(), 3u);
    EXPECT_EQ(m.regex()->group_number("v"), 2u);
    EXPECT_EQ(m.regex()->group_number("w"), std::nullopt);
    const std::string doc = "xx key=42 y";
    Captures caps;
    std::string scratch;
    // The result has three outcomes: true with the groups filled in, false when no match starts at
    // the given position, or an error when the engine gives up. "key=42" spans 3-9, and no "x"
    // follows it, so group 3 stays unset.
    ASSERT_EQ(m.captures_in(doc, 0, 3, 9, caps, scratch), true);
    EXPECT_EQ(capture_group_text(m, caps, scratch, 0), "key=42");
    EXPECT_EQ(capture_group_text(m, caps, scratch, 1), "key");
    EXPECT_EQ(capture_group_text(m, caps, scratch, 2), "42");
    EXPECT_EQ(capture_group_text(m, caps, scratch, 3), std::nullopt);  // took no part
    EXPECT_EQ(capture_group_text(m, caps, scratch, 4), std::nullopt);  // does not exist
    // A span that does not start a match gives nothing.
    EXPECT_EQ(m.captures_in(doc, 0, 2, 9, caps, scratch), false);
    // A literal matcher has no groups to offer, so it answers false even though "key" really is at
    // 3-6.
    EXPECT_EQ(compile(plain("key"), kUtf8).captures_in(doc, 0, 3, 6, caps, scratch), false);
}

TEST(Matcher, CapturesFromTheDocumentText) {
    struct Case {
        const char* name;
        Encoding enc;
        SearchQuery q;
        std::string text;  // UTF-8, encoded for the document
        std::size_t group;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        {"UTF-8 group", kUtf8, regex("(\\w+)=(\\d+)"), "line one key=42 tail", 2, "42"},
        {"look-ahead needs the context", kUtf8, regex("foo(?=bar)"), "xfoobar", 0, "foo"},
        {"look-behind needs the context", kUtf8, regex("(?<=id:)(\\d+)"), "row id:77;", 1, "77"},
        {"UTF-16 LE group", kLe, regex("(\\w+)=(\\d+)"), "ab \xD0\x96\xD0\xB6=5 z", 1, "\xD0\x96\xD0\xB6"},
        {"1251 group", k1251, regex("(\\w+)!", false), "x \xD0\x96\xD1\x83\xD0\xBA!", 1, "\xD0\x96\xD1\x83\xD0\xBA"},
        {"literal has no groups", kUtf8, plain("key"), "a key", 0, std::nullopt},
    };
    // The span comes from a scan of the encoded bytes, while the group text is read back through
    // the tree, so both must agree on document offsets. Captured text comes out as UTF-8 whatever
    // the document's encoding.
    for (const Case& c : cases) {
        const std::string bytes = c.enc.encode(c.text);
        test::TextFile file(bytes, c.enc);
        const PieceTree tree = PieceTree::open(file.source, file.index, c.enc);
        const Matcher m = compile(c.q, c.enc);
        const Spans found = scan(m, bytes);
        // Must be an ASSERT: the next line reads found[0]. The unwrapped value is itself optional,
        // so the literal case yields "no group" rather than an error.
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(capture_text(tree, m, found[0].start, found[0].end, c.group).value(), c.want) << c.name;
    }
}

// The byte-order mark is never context: "^" holds at the content start of a document with one.
TEST(Matcher, CapturesRightAfterAByteOrderMark) {
    struct Case {
        const char* name;
        Encoding enc;
        std::string bytes;
        std::uint64_t start, end;
    };
    // The spans count the mark's bytes, so the "a" starts at 3 in UTF-8 and at 2 in UTF-16. The
    // explicit length of 6 keeps the NUL bytes in the second document.
    const Case cases[] = {
        {"UTF-8", Encoding{3, EncodingKind::Utf8, false}, "\xEF\xBB\xBF" "ab\n", 3, 4},
        {"UTF-16 LE", Encoding{2, EncodingKind::Utf16Le, false}, std::string("\xFF\xFE" "a\0b\0", 6), 2, 4},
    };
    for (const Case& c : cases) {
        test::TextFile file(c.bytes, c.enc);
        const PieceTree tree = PieceTree::open(file.source, file.index, c.enc);
        const Matcher m = compile(regex("^(a)"), c.enc);
        EXPECT_EQ(capture_text(tree, m, c.start, c.end, 1).value(), "a") << c.name;
    }
}

TEST(Matcher, DecodedOffsetMapWalksForwardAndBack) {
    const std::string decoded = "a\xD0\x96\xF0\x9F\x98\x80z";  // a, Zhe, U+1F600, z
    // Maps positions in the decoded UTF-8 to bytes in the document. In UTF-16 "a" and Zhe take two
    // bytes each and U+1F600 takes four, so decoded position 7, just before "z", maps to 8.
    DecodedOffsetMap m16(decoded, EncodingKind::Utf16Le, 100);
    EXPECT_EQ(m16.map(1), 2u);
    EXPECT_EQ(m16.map(3), 4u);
    EXPECT_EQ(m16.map(7), 8u);
    EXPECT_EQ(m16.map(8), 10u);
    EXPECT_EQ(m16.map(1), 2u);  // an earlier position walks again from the start
    DecodedOffsetMap m8(decoded, EncodingKind::Windows1251, 3);
    // In Windows-1251 "a" and Zhe are one byte each, so the three decoded bytes before the emoji
    // map to 2.
    EXPECT_EQ(m8.map(3), 2u);
    EXPECT_EQ(m8.map(8), 3u);  // clamped to the limit
}

// A run for the groups of a match reports the pattern's error when no engine can finish it, never
// "no groups"; a pattern that resets its start with \K keeps its groups; a "[" in a comment of
// extended mode hides no anchor from the CR LF rule.
TEST(Matcher, CaptureRunsAndPatternFrontEnd) {
    const std::string hard = std::string(40, 'a') + "bc";
    const Matcher slow = compile(regex("(a|aa)+(?=c)|b"), kUtf8);
    Captures caps;
    std::string scratch;
    // The look-ahead rules out the linear engine, and "c" never follows the a's directly, so the
    // run hits the limit. An answer of false here would hide that failure from the caller as "no
    // match".
    const auto taken = slow.captures_in(hard, 0, 0, 3, caps, scratch);
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error(), kRegexLimitMessage);
    {
        test::TextFile file(hard, kUtf8);
        const PieceTree tree = PieceTree::open(file.source, file.index, kUtf8);
        // The same failure must pass through the tree-based path unchanged.
        const auto text = capture_text(tree, slow, 0, 40, 1);
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error(), kRegexLimitMessage);
    }

    const std::string bytes = "id: key=42 key=7";
    test::TextFile file(bytes, kUtf8);
    const PieceTree tree = PieceTree::open(file.source, file.index, kUtf8);
    const Matcher reset = compile(regex("key=\\K(\\d+)"), kUtf8);
    const Spans found = scan(reset, bytes);
    // `\K` moves the reported start past "key=", from 4 to 8 and from 11 to 15. A fresh attempt at
    // 8 would find "4" where the pattern wants "k", so the groups have to come from a match that
    // began earlier.
    ASSERT_EQ(found, (Spans{{8, 10}, {15, 16}}));
    EXPECT_EQ(capture_text(tree, reset, 8, 10, 1).value(), "42");
    EXPECT_EQ(capture_text(tree, reset, 15, 16, 1).value(), "7");

    const std::string crlf = "a\r\nb\r\n";
    // After the CR the position is between CR and LF, where `$` must not hold, so nothing matches.
    EXPECT_EQ(scan(compile(regex("\\r$"), kUtf8), crlf), Spans{});
    // In extended mode the comment runs to the line break, so the `$` after it is a real anchor.
    // If the "[" were read as opening a class, the `$` would count as a class member and miss the
    // CR LF rule.
    EXPECT_EQ(scan(compile(regex("(?x)\\r # a [ in a comment\n$"), kUtf8), crlf), Spans{});
    // The counterpart: the anchor still holds where it should, before the CR at offset 4.
    EXPECT_EQ(scan(compile(regex("(?x)b # [\n$"), kUtf8), crlf), (Spans{{3, 4}}));
}

}  // namespace
}  // namespace quorvel
