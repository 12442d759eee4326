/*
 * Checks search and replace along its two routes: streaming the whole result to a writer, and
 * collecting edits that are then applied to a copy of the text. Both start from a compiled matcher
 * and a parsed replacement, and many tests require the two results to be byte for byte the same.
 * Expected texts are mostly written in UTF-8 and converted to the encoding under test. Further
 * tests cover the parsing of replacements, previews, limits, failures, cancelling and saving to
 * disk, where the result goes to a temporary file before it takes the target's place.
 */
#include "replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "file/save.h"
#include "support/scratch_dir.h"
#include "support/search_cases.h"
#include "support/text_kinds.h"
#include "support/source_kinds.h"
#include "text/text_fixture.h"
#include "text/tree.h"

namespace quorvel {
namespace {

using namespace test;

// Keeps the bytes apart from the result, so whatever was written before a failure remains
// available beside the error.
struct Streamed {
    std::string out;
    IoResult<ReplaceDone> result;
};

Streamed stream(const PieceTree& text, const Matcher& m, const Replacement& r, std::uint64_t a, std::uint64_t b,
                const SearchLimits& limits = {}, CancelFlag cancel = CancelFlag()) {
    Streamed s{{}, ReplaceDone{}};
    // The writer holds a reference to s, so it must not be used after this function returns. It
    // never fails, so an error in the result comes from elsewhere.
    const ByteWriter w = [&s](std::string_view bytes) -> IoStatus {
        s.out.append(bytes);
        return {};
    };
    s.result = replace_into_output(text, m, r, a, b, w, cancel, nullptr, limits);
    return s;
}

// The text after applying in-memory edits as one batch.
std::string applied(const PieceTree& text, const std::vector<Edit>& edits) {
    // The edits go into a copy, so the caller can go on using the same text. The batch is built by
    // the tree it is applied to.
    PieceTree copy = text;
    copy.apply_batch(copy.build_batch(edits));
    return *copy.read_vec(0, copy.len());
}

TEST(Replace, EscapesOfTheReplacementText) {
    struct Case {
        std::string in;
        bool regex;
        std::string text;
        bool expand;
    };
    // Known escapes become one byte, and anything else keeps its backslash, including one at the
    // very end. The row with \0 needs the explicit length 4, or the expected string would stop at
    // the NUL. Expansion is wanted only for an expression whose text has a "$": the same "$1"
    // needs none in a plain search.
    const std::vector<Case> cases = {
        {"a\\tb", false, "a\tb", false},
        {"\\n\\r\\0\\\\", false, std::string("\n\r\0\\", 4), false},
        {"\\q", false, "\\q", false},
        {"end\\", false, "end\\", false},
        {"\\\\n", false, "\\n", false},          // an escaped backslash, then a plain n
        {"\\$1", true, "\\$1", true},            // a backslash before "$" keeps both
        {"$1", false, "$1", false},              // plain search: no group references
        {"no dollar", true, "no dollar", false},
        {"\\tcaf\xc3\xa9\\", true, "\tcaf\xc3\xa9\\", false},
        {"", true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const Replacement r = parse_replacement(c.in, c.regex);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.needs_expansion, c.expand);
    }
}

TEST(Replace, TemplateReferences) {
    using K = TemplatePart::Kind;
    // A group number too large for size_t ends up at this maximum instead of wrapping round to a
    // small number that might be a real group.
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    struct Case {
        std::string in;
        std::vector<TemplatePart> parts;
    };
    // Without braces a reference takes the longest run of letters, digits and underscores. So
    // "$10" is group 10, but "$1a" is a group named "1a", and "${1}a" is needed for group 1
    // followed by an "a". Neighbouring literal pieces are joined: "$$1" gives the single text
    // "$1", not two parts.
    const std::vector<Case> cases = {
        {"$$", {{K::Text, "$", 0}}},
        {"${1}a", {{K::Group, "", 1}, {K::Text, "a", 0}}},
        {"$1a", {{K::Name, "1a", 0}}},
        {"$10", {{K::Group, "", 10}}},
        {"a$name_1-b", {{K::Text, "a", 0}, {K::Name, "name_1", 0}, {K::Text, "-b", 0}}},
        {"${x", {{K::Text, "${x", 0}}},            // no closing brace: literal
        {"$", {{K::Text, "$", 0}}},
        {"$-$", {{K::Text, "$-$", 0}}},
        {"${}", {{K::Name, "", 0}}},
        {"${a b}", {{K::Name, "a b", 0}}},
        {"$$1", {{K::Text, "$1", 0}}},
        {"$99999999999999999999999", {{K::Group, "", huge}}},
        {"x$\xc3\xa9", {{K::Text, "x$\xc3\xa9", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(parse_template(c.in), c.parts);
    }
}

TEST(Replace, GroupReferencesExpandPerMatch) {
    struct Case {
        std::string name;
        SearchQuery query;
        std::string replacement;  // as typed
        std::string text;
        std::string expected;
    };
    // A reference to a group that does not exist gives nothing, so "$1y" turns "12x" into an empty
    // text, since it asks for a group named "1y". With \K the match starts later than its groups:
    // in "key=42" only "42" is replaced, yet $1 still gives "key". In the look-ahead rows the text
    // after the match decides, so expansion must not see the matched bytes alone.
    const std::vector<Case> cases = {
        {"braced number", regex("(\\d+)x"), "${1}y", "12x", "12y"},
        {"unbraced run is a name", regex("(\\d+)x"), "$1y", "12x", ""},
        {"named group", regex("(?P<n>\\d+)"), "[${n}]", "a1b22", "a[1]b[22]"},
        {"group that took no part", regex("(a)(b)?"), "<$2|$1>", "ac", "<|a>c"},
        {"whole match twice", regex("b+"), "$0$0", "abbc", "abbbbc"},
        {"missing group", regex("b"), "[${9}${zz}]", "ab", "a[]"},
        {"dollar escape", regex("b"), "$$1", "ab", "a$1"},
        {"lone dollar", regex("b"), "$ $", "ab", "a$ $"},
        {"escapes too", regex("(b)"), "\\t$1\\n", "ab", "a\tb\n"},
        {"look-ahead needs the text after", regex("a(?=b)"), "X", "abac", "Xbac"},
        {"look-ahead with a group", regex("(a)(?=b)"), "<$1>", "abac", "<a>bac"},
        {"plain search keeps dollar", plain("a"), "$1", "bab", "b$1b"},
        {"plain search tab", plain("a"), "\\t", "bab", "b\tb"},
        {"plain search other escape", plain("a"), "\\q", "a", "\\q"},
        {"many matches", regex("(\\w)(\\w)"), "$2$1", "abcdef", "badcfe"},
        {"match start reset by \\K", regex("(k\\w*)=\\K(\\d+)"), "<$2 of $1>", "key=42;k=7",
         "key=<42 of key>;k=<7 of k>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc(c.text, kUtf8);
        const Matcher m = compile(c.query, kUtf8);
        const Replacement r = parse_replacement(c.replacement, c.query.regex);
        const Streamed s = stream(doc.text, m, r, 0, c.text.size());
        ASSERT_TRUE(s.result.has_value()) << s.result.error().message;
        EXPECT_EQ(s.out, c.expected);
        // The in-memory route gets the same matcher, replacement and range, so a difference
        // between the two results can only come from the routes themselves.
        const CollectedReplacements got =
            collect_replacements(doc.text, m, r, 0, c.text.size(), kReplaceAllLimit, CancelFlag(), nullptr);
        ASSERT_EQ(got.kind, CollectedReplacements::Kind::Done);
        EXPECT_EQ(applied(doc.text, got.edits), c.expected);
    }
}

TEST(Replace, EmptyMatchesAreReplacedOnceEach) {
    struct Case {
        std::string pattern, text, expected;
    };
    // An empty match directly after another match does not count. On "axb", x* matches empty at 0,
    // "x" at 1 and empty at 3, which gives "-a-b-"; counting the empty match at 2 as well would
    // give "-a--b-". The end of the text is a position of its own, so "^" also matches after a
    // final line break.
    const std::vector<Case> cases = {
        {"x*", "axb", "-a-b-"},
        {"x*", "", ""},  // an empty text holds no match, not even an empty one
        {"^", "a\nb\n", "-a\n-b\n-"},
        {"$", "a\nb", "a-\nb-"},
        {"\\b", "ab cd", "-ab- -cd-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " on " + c.text);
        Doc doc(c.text, kUtf8);
        const Matcher m = compile(regex(c.pattern), kUtf8);
        const Streamed s = stream(doc.text, m, parse_replacement("-", true), 0, c.text.size());
        ASSERT_TRUE(s.result.has_value());
        EXPECT_EQ(s.out, c.expected);
    }
}

TEST(Replace, OtherEncodingsGetTheirOwnBytes) {
    struct Case {
        std::string name;
        Encoding enc;
        SearchQuery query;
        std::string replacement;
        std::string text;      // UTF-8
        std::string expected;  // UTF-8
    };
    // In the CR-only rows "\n" is an ordinary character. The dot therefore runs across it, and
    // "ad\n" is replaced as a whole, while each "\r" ends a line and stays.
    const std::vector<Case> cases = {
        {"UTF-16 LE literal", kLeBom, plain("b"), "\\t\xc3\xa9", "abcb", "a\t\xc3\xa9" "c\t\xc3\xa9"},
        {"UTF-16 LE groups", kLeBom, regex("(\\w)(\xc3\xa9+)"), "<$2$1>", "x\xc3\xa9\xc3\xa9 y\xc3\xa9",
         "<\xc3\xa9\xc3\xa9x> <\xc3\xa9y>"},
        {"UTF-16 BE named group", kBe, regex("(?P<d>\\d)"), "${d}${d}", "a1\xe2\x82\xac" "2", "a11\xe2\x82\xac" "22"},
        {"UTF-16 BE empty matches", kBe, regex("x*"), "-", "ab", "-a-b-"},
        {"Windows-1252 groups", k1252, regex("(\xc3\xa9)(b)"), "$2$1", "a\xc3\xa9" "b", "ab\xc3\xa9"},
        {"Windows-1252 literal", k1252, plain("\xc3\xa9"), "\xe2\x82\xac", "a\xc3\xa9", "a\xe2\x82\xac"},
        {"CR-only lines", kCr, regex("^(\\w+)$"), "[$1]", "ab\rcd\r", "[ab]\r[cd]\r"},
        {"CR-only dot stops at CR", kCr, regex("a.*"), "X", "abc\rad\n\r", "X\rX\r"},
        {"UTF-8 with mark", kUtf8Bom, regex("^a"), "$0$0", "ab\na", "aab\naa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = with_bom(c.enc, c.text);
        Doc doc(bytes, c.enc);
        const Matcher m = compile(c.query, c.enc);
        const Replacement r = parse_replacement(c.replacement, c.query.regex);
        // The range starts at 0 and so includes a byte order mark. The mark must come out
        // unchanged, and "^" must still match right behind it.
        const Streamed s = stream(doc.text, m, r, 0, bytes.size());
        ASSERT_TRUE(s.result.has_value());
        EXPECT_EQ(s.out, with_bom(c.enc, c.expected));
        // The counters are in bytes of the document's own encoding, not in characters: written is
        // the size of the output and input the size of the range read.
        EXPECT_EQ(s.result->stats.written, s.out.size());
        EXPECT_EQ(s.result->stats.input, bytes.size());
        const CollectedReplacements got =
            collect_replacements(doc.text, m, r, 0, bytes.size(), kReplaceAllLimit, CancelFlag(), nullptr);
        ASSERT_EQ(got.kind, CollectedReplacements::Kind::Done);
        EXPECT_EQ(applied(doc.text, got.edits), s.out);
    }
}

// Streaming over small windows, every source kind and an edited text: the output equals the
// in-memory edits applied as one batch and a reference replace over the text as one string.
TEST(Replace, StreamedEqualsInMemoryAcrossWindowSeams) {
    struct Case {
        std::string name;
        Encoding enc;
        SearchQuery query;
        std::string replacement;
        std::string alphabet;  // one-byte characters
        // A second, simple implementation that works on bytes, so it is given only for UTF-8 rows.
        // Null means that the routes are compared with each other alone.
        std::string (*reference)(const std::string&);
    };
    const std::vector<Case> cases = {
        {"literal", kUtf8, plain("ab"), "<\\t>", "abc\n",
         [](const std::string& t) {
             std::string o;
             for (std::size_t i = 0; i < t.size();) {
                 // Near the end compare looks at the one byte left, which cannot equal "ab", so no
                 // separate bounds check is needed.
                 if (t.compare(i, 2, "ab") == 0) { o += "<\t>"; i += 2; } else { o += t[i++]; }
             }
             return o;
         }},
        {"expression run", kUtf8, regex("(b+)c"), "[$1]", "abbbc\n",
         [](const std::string& t) {
             std::string o;
             for (std::size_t i = 0; i < t.size();) {
                 std::size_t j = i;
                 while (j < t.size() && t[j] == 'b') ++j;
                 // In "abbbc" the run from 1 to 4 is followed by "c", so "[bbb]" is written and
                 // the scan goes on at 5.
                 if (j > i && j < t.size() && t[j] == 'c') {
                     o += "[" + t.substr(i, j - i) + "]";
                     i = j + 1;
                 } else {
                     // Copies the whole run of "b", as no shorter part of it can be followed by
                     // "c" either. The minimum of 1 moves the loop on when there is no run at all.
                     o += t.substr(i, std::max<std::size_t>(j - i, 1));
                     i = std::max(j, i + 1);
                 }
             }
             return o;
         }},
        {"UTF-16 LE literal", kLeBom, plain("ab"), "$1", "abc\n", nullptr},
        {"UTF-16 LE expression", kLeBom, regex("(a)(b?)"), "$2$1", "abc\n", nullptr},
        {"CR-only lines", kCr, regex("^a"), "A", "ab\r", nullptr},
    };
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(77);
    // Limits this small cut the 3000 characters into many windows, so matches fall across the
    // seams.
    const SearchLimits small{64, 16, 1024, 1 << 30};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uniform_int_distribution<std::size_t> pick(0, c.alphabet.size() - 1);
        std::string utf8;
        for (int i = 0; i < 3000; ++i) utf8 += c.alphabet[pick(rng)];
        const std::string bytes = with_bom(c.enc, utf8);
        const Matcher m = compile(c.query, c.enc);
        const Replacement r = parse_replacement(c.replacement, c.query.regex);

        const test::TextKinds texts(bytes, c.enc);
        // This run uses the default limits on the reference text and sets the result that each
        // other kind of text must reach with small windows.
        const Streamed whole = stream(texts.reference(), m, r, 0, bytes.size());
        ASSERT_TRUE(whole.result.has_value());
        if (c.reference) { EXPECT_EQ(whole.out, c.reference(bytes)); }
        // Guards the test itself: with hardly any matches the comparisons below would prove
        // little.
        EXPECT_GT(whole.result->stats.replacements, 10u);
        for (const auto& [name, text] : texts.cases()) {
            SCOPED_TRACE(name);
            const Streamed s = stream(text, m, r, 0, bytes.size(), small);
            ASSERT_TRUE(s.result.has_value());
            EXPECT_EQ(s.out, whole.out);
            EXPECT_EQ(s.result->stats.replacements, whole.result->stats.replacements);
            const CollectedReplacements got =
                collect_replacements(text, m, r, 0, bytes.size(), kReplaceAllLimit, CancelFlag(), nullptr, small);
            ASSERT_EQ(got.kind, CollectedReplacements::Kind::Done);
            // Each counted replacement must have an edit of its own. A match found twice or lost
            // at a seam would show here even if the texts happened to agree.
            EXPECT_EQ(got.edits.size(), s.result->stats.replacements);
            EXPECT_EQ(applied(text, got.edits), s.out);
        }

        // A range that leaves out the head and the tail still streams them untouched.
        const std::uint64_t a = (bytes.size() / 4) & ~std::uint64_t{1};
        // Clearing the lowest bit makes the bound even, so it cannot split a two-byte UTF-16 unit.
        // For 6002 bytes, 3 * 6002 / 4 is 4501 and becomes 4500.
        const std::uint64_t b = (3 * bytes.size() / 4) & ~std::uint64_t{1};
        const Streamed part = stream(texts.reference(), m, r, a, b, small);
        ASSERT_TRUE(part.result.has_value());
        const CollectedReplacements edits =
            collect_replacements(texts.reference(), m, r, a, b, kReplaceAllLimit, CancelFlag(), nullptr, small);
        ASSERT_EQ(edits.kind, CollectedReplacements::Kind::Done);
        for (const Edit& e : edits.edits) {
            EXPECT_GE(e.start, a);
            EXPECT_LE(e.start, b);
        }
        EXPECT_EQ(part.out, applied(texts.reference(), edits.edits));
        // Compared with the original bytes directly, because the check above would also pass if
        // both routes changed the head in the same way.
        EXPECT_EQ(part.out.substr(0, a), bytes.substr(0, a));
    }
}

// Matches longer than the window's overlap are found by the long-match step, which hands no
// window: their groups are read from the text again.
TEST(Replace, LongMatchesKeepTheirGroups) {
    std::string bytes, want;
    for (int i = 0; i < 40; ++i) {
        // The runs grow from 50 to 323 bytes, so the lengths go from below to far above the small
        // limits.
        const std::string run(50 + i * 7, 'b');
        bytes += "x<" + run + ">y\n";
        want += "x[" + run + "]>y\n";
    }
    Doc doc(bytes, kUtf8);
    // The inner (b) takes number 2, which makes the rest of the run group 3. The match stops
    // before ">", so that character is copied and not replaced.
    const Matcher m = compile(regex("<(?P<r>b(b)b)(b*)"), kUtf8);
    const Replacement r = parse_replacement("[${r}$3]", true);
    const SearchLimits small{64, 16, 4096, 1 << 30};
    const Streamed s = stream(doc.text, m, r, 0, bytes.size(), small);
    ASSERT_TRUE(s.result.has_value());
    EXPECT_EQ(s.out, want);
    EXPECT_EQ(s.result->stats.replacements, 40u);
    const CollectedReplacements got =
        collect_replacements(doc.text, m, r, 0, bytes.size(), kReplaceAllLimit, CancelFlag(), nullptr, small);
    ASSERT_EQ(got.kind, CollectedReplacements::Kind::Done);
    EXPECT_EQ(applied(doc.text, got.edits), want);
}

TEST(Replace, InMemoryLimit) {
    const std::string bytes(kReplaceAllLimit + 1, 'a');
    Doc doc(bytes, kUtf8);
    const Matcher m = compile(plain("a"), kUtf8);
    const Replacement r = parse_replacement("b", false);
    // The first kReplaceAllLimit is the end of the range and the second the largest number of
    // edits. The text has one byte more than that, so this call hits the limit exactly and must
    // still succeed.
    const CollectedReplacements exact = collect_replacements(doc.text, m, r, 0, kReplaceAllLimit, kReplaceAllLimit,
                                                             CancelFlag(), nullptr);
    ASSERT_EQ(exact.kind, CollectedReplacements::Kind::Done);
    EXPECT_EQ(exact.edits.size(), kReplaceAllLimit);
    // Each match is one byte long, so the last edit starts one before the limit.
    EXPECT_EQ(exact.edits.back().start, kReplaceAllLimit - 1);
    EXPECT_EQ(exact.edits.back().bytes, "b");
    const CollectedReplacements over =
        collect_replacements(doc.text, m, r, 0, bytes.size(), kReplaceAllLimit, CancelFlag(), nullptr);
    EXPECT_EQ(over.kind, CollectedReplacements::Kind::TooMany);
    // One match too many gives no edits at all, so a caller cannot apply a part of them and take
    // it for the whole.
    EXPECT_TRUE(over.edits.empty());
}

TEST(Replace, FailuresAreNeverSuccess) {
    std::string bytes;
    // Each line has 14 bytes, which makes 28000 in total. The failure at 20000 therefore comes
    // after many good matches.
    for (int i = 0; i < 2000; ++i) bytes += "line with hit\n";
    const Matcher m = compile(regex("h(i)t"), kUtf8);
    const Replacement r = parse_replacement("$1", true);
    const SearchLimits small{1024, 16, 1024, 1 << 30};

    {  // A failed read while streaming or collecting.
        auto reader = std::make_unique<test::FakeReader>(test::to_bytes(bytes));
        // Taken before the reader is moved into the source, since this handle is what lets the
        // test move the point of failure later.
        auto shared = reader->shared();
        const SharedSource source = ByteSource::from_remote_reader(std::move(reader), bytes.size(), std::nullopt,
                                                                   test::SourceKinds::tiny_worker_tuning());
        const PieceTree text = PieceTree::open(source, LineIndex::from_blocks(bytes.size(), {0}), kUtf8).snapshot();
        test::set_fail_at(*shared, 20000);
        const Streamed s = stream(text, m, r, 0, bytes.size(), small);
        ASSERT_FALSE(s.result.has_value());
        EXPECT_EQ(s.result.error().message, "could not read the document");
        const CollectedReplacements got = collect_replacements(text, m, r, 0, bytes.size(), kReplaceAllLimit,
                                                               CancelFlag(), nullptr, small);
        EXPECT_EQ(got.kind, CollectedReplacements::Kind::Failed);
        EXPECT_EQ(got.error, "could not read the document");
        // The gap after the last match leaves the window and is read again: that read fails too.
        test::set_fail_at(*shared, std::nullopt);
        const Matcher first = compile(plain("line"), kUtf8);
        PieceTree text2 = text;
        // Offset 27997 lies far beyond the searched range of 0 to 10, so the search itself
        // succeeds and the error must come from copying the rest of the text.
        test::set_fail_at(*shared, bytes.size() - 3);
        const Streamed tail = stream(text2, first, parse_replacement("L", false), 0, 10, small);
        ASSERT_FALSE(tail.result.has_value());
        EXPECT_EQ(tail.result.error().message, "could not read the document");
    }

    Doc doc(bytes, kUtf8);
    {  // A failed write stops the search at once.
        int calls = 0;
        const ByteWriter failing = [&calls](std::string_view) -> IoStatus {
            // The third write fails, and the count checked below must still be 3: nothing may be
            // written after an error.
            if (++calls == 3) return io_fail(IoError::other("disk full"));
            return {};
        };
        auto got = replace_into_output(doc.text, m, r, 0, bytes.size(), failing, CancelFlag(), nullptr, small);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().message, "disk full");
        EXPECT_EQ(calls, 3);
    }
    {  // Cancelled.
        CancelFlag cancel;
        cancel.set();
        const Streamed s = stream(doc.text, m, r, 0, bytes.size(), small, cancel);
        // The two routes report cancelling differently. Streaming returns a value with cancelled
        // set, while collecting returns Failed with an empty message, so a caller must not show
        // that as an error text.
        ASSERT_TRUE(s.result.has_value());
        EXPECT_TRUE(s.result->cancelled);
        const CollectedReplacements got =
            collect_replacements(doc.text, m, r, 0, bytes.size(), kReplaceAllLimit, cancel, nullptr, small);
        EXPECT_EQ(got.kind, CollectedReplacements::Kind::Failed);
        EXPECT_EQ(got.error, "");
    }
    {  // An expression that hits its backtracking limits is the pattern's error.
        // The run of 40 "a" is followed by "b", so the look-ahead for "c" fails, and the pattern
        // can split the run into "a" and "aa" in a huge number of ways. Giving up must be reported
        // as an error, because "no match" would claim something that was not established.
        const std::string hard = std::string(40, 'a') + "bc";
        Doc hard_doc(hard, kUtf8);
        const Matcher slow = compile(regex("ok|(a|aa)+(?=c)"), kUtf8);
        const Streamed s = stream(hard_doc.text, slow, parse_replacement("x", true), 0, hard.size());
        ASSERT_FALSE(s.result.has_value());
        EXPECT_EQ(s.result.error().message, kRegexLimitMessage);
        const CollectedReplacements got = collect_replacements(hard_doc.text, slow, parse_replacement("x", true), 0,
                                                               hard.size(), 10, CancelFlag(), nullptr);
        EXPECT_EQ(got.kind, CollectedReplacements::Kind::Failed);
        EXPECT_EQ(got.error, kRegexLimitMessage);
    }
}

TEST(Replace, PreviewRows) {
    // One "<" and 198 "x" make 199 bytes, so the two-byte character fills bytes 200 and 201, and a
    // cut after 200 bytes keeps its first half. That half must come back as the replacement
    // character U+FFFD, so the row stays valid UTF-8.
    const std::string long_match = "<" + std::string(198, 'x') + "\xc3\xa9" + "yy>";
    const std::string bytes = "a1 " + long_match + " b22";
    Doc doc(bytes, kUtf8);
    const Matcher m = compile(regex("<[^>]*>|(\\d+)"), kUtf8);
    const Replacement r = parse_replacement("[$1]", true);
    const std::vector<PreviewRow> rows = collect_matches(doc.text, m, r, 0, bytes.size(), 10, CancelFlag());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (PreviewRow{1, "1", "[1]"}));
    EXPECT_EQ(rows[1].start, 3u);
    // The first 200 bytes: the cut falls inside the two-byte character.
    EXPECT_EQ(rows[1].matched, "<" + std::string(198, 'x') + "\xef\xbf\xbd");
    // The first alternative matched, so group 1 took no part and leaves the brackets empty.
    EXPECT_EQ(rows[1].replacement, "[]");
    EXPECT_EQ(rows[2], (PreviewRow{bytes.size() - 2, "22", "[22]"}));
    // The limit just ends the list after two rows; it is not an error as it is for collected
    // edits.
    EXPECT_EQ(collect_matches(doc.text, m, r, 0, bytes.size(), 2, CancelFlag()).size(), 2u);
    // Given the bounds of one match, this must give the same text as the preview row for it.
    EXPECT_EQ(replacement_for_match(r, doc.text, m, bytes.size() - 2, bytes.size()), "[22]");

    // UTF-16: matched and replacement text come back as UTF-8.
    const std::string le = with_bom(kLeBom, "x\xc3\xa9y");
    Doc le_doc(le, kLeBom);
    const Matcher lm = compile(regex("(\xc3\xa9)"), kLeBom);
    const std::vector<PreviewRow> lrows =
        collect_matches(le_doc.text, lm, parse_replacement("<$1>", true), 0, le.size(), 10, CancelFlag());
    ASSERT_EQ(lrows.size(), 1u);
    // Offsets stay in bytes of the document even though the texts are UTF-8: 2 for the mark and 2
    // for "x" put the match at 4.
    EXPECT_EQ(lrows[0], (PreviewRow{4, "\xc3\xa9", "<\xc3\xa9>"}));
}

TEST(Replace, SavedReplaceOnDiskEqualsInMemoryAndCancelKeepsTheTarget) {
    test::ScratchDir dir("replace-save");
    std::string bytes;
    for (int i = 0; i < 500; ++i) bytes += "id=" + std::to_string(i) + " ok\r\n";
    const std::string utf16 = with_bom(kLeBom, bytes);
    struct Case {
        std::string name;
        Encoding enc;
        std::string bytes;
    };
    const std::vector<Case> cases = {{"UTF-8", kUtf8, bytes}, {"UTF-16 LE", kLeBom, utf16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // content_start differs between the two encodings, which gives each case a file of its
        // own.
        const std::filesystem::path target = dir.write("doc-" + std::to_string(c.enc.content_start) + ".txt", c.bytes);
        auto opened = open_source(target, false);
        ASSERT_TRUE(opened.has_value());
        // The text reads from the target file itself, so the target has to stay as it is while the
        // result is being written.
        const PieceTree text =
            PieceTree::open(*opened, LineIndex::from_blocks(c.bytes.size(), {0}), c.enc).snapshot();
        auto m = std::make_shared<const Matcher>(compile(regex("id=(\\d+)"), c.enc));
        const Replacement r = parse_replacement("<$1>", true);
        const SearchLimits small{256, 16, 1024, 1 << 30};
        const SaveOp op = replace_save_op(m, r, 0, text.len(), small);
        EXPECT_EQ(std::get<EngineSave>(op).kind, EngineSaveKind::Replace);

        // Cancelled: no temporary file stays behind and the target is unchanged.
        CancelFlag cancel;
        cancel.set();
        auto cancelled = save_document(text, target, op, cancel, nullptr);
        ASSERT_FALSE(cancelled.has_value());
        // A cancelled save is an error with its own flag, so no caller can go on to put an
        // unfinished file in place.
        EXPECT_TRUE(cancelled.error().cancelled);
        EXPECT_EQ(test::read_file(target), c.bytes);

        // The expected text is worked out in memory before the save, from the same matcher and
        // range that the save operation uses.
        const CollectedReplacements edits =
            collect_replacements(text, *m, r, 0, text.len(), kReplaceAllLimit, CancelFlag(), nullptr);
        ASSERT_EQ(edits.kind, CollectedReplacements::Kind::Done);
        const std::string expected = applied(text, edits.edits);

        auto saved = save_document(text, target, op, CancelFlag(), nullptr);
        ASSERT_TRUE(saved.has_value()) << saved.error().message;
        // For a replace, count is the number of replacements, one for each of the 500 lines, extra
        // is the bytes read and written the bytes produced.
        EXPECT_EQ(saved->count, 500u);
        EXPECT_EQ(saved->extra, c.bytes.size());
        EXPECT_EQ(saved->written, expected.size());
        EXPECT_EQ(test::read_file(saved->temp_path), expected);
        // Saving alone does not touch the target. The new content takes its place only in the
        // separate step below, so a caller that leaves that step out keeps the old file.
        EXPECT_EQ(test::read_file(target), c.bytes);
        ASSERT_TRUE(replace_file_atomically(saved->temp_path, target, false).has_value());
        EXPECT_EQ(test::read_file(target), expected);
    }
    // Only the two targets may be left, so neither a cancelled nor a finished save has left a
    // temporary file behind.
    EXPECT_EQ(dir.names().size(), 2u);
}

TEST(Replace, MatchTemplatesGiveUtf8) {
    struct Case {
        std::string name;
        Encoding enc;
        SearchQuery query;
        std::string tmpl;
        std::string text;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"UTF-16 groups", kLeBom, regex("(\\w)(\xc3\xa9)"), "$2=$1", "x\xc3\xa9", "\xc3\xa9=x"},
        {"Windows-1252 groups", k1252, regex("(\xc3\xa9)"), "[$1]", "\xc3\xa9", "[\xc3\xa9]"},
        {"no references", kUtf8, plain("a"), "fixed", "a", "fixed"},
        {"group after the mark", kUtf8Bom, regex("^(a)"), "<$1>", "ab", "<a>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = with_bom(c.enc, c.text);
        Doc doc(bytes, c.enc);
        const Matcher m = compile(c.query, c.enc);
        // The function is given the bounds of the match, not of the text. After the three-byte
        // mark, "a" covers bytes 3 to 4, while in the other rows the match runs to the end of the
        // text.
        const std::uint64_t end = c.name == "group after the mark" ? 4 : bytes.size();
        EXPECT_EQ(expand_match_template(m, doc.text, c.enc.content_start, end,
                                        parse_replacement(c.tmpl, c.query.regex))
                      .value(),
                  c.expected);
    }
}

TEST(Replace, JoinLines) {
    EXPECT_EQ(join_lines(std::vector<std::string>{"a", "b"}, "\r\n", false), "a\r\nb");
    EXPECT_EQ(join_lines(std::vector<std::string>{"a", "b"}, "\n", true), "a\nb\n");
    // No lines give an empty text even when a final line break is asked for, whereas one empty
    // line gives exactly that break.
    EXPECT_EQ(join_lines(std::vector<std::string>{}, "\n", true), "");
    EXPECT_EQ(join_lines(std::vector<std::string>{""}, "\n", true), "\n");
    // The keys are out of order on purpose: the result "x,y" shows that pairs are joined in the
    // order given and not sorted by key.
    const std::vector<std::pair<double, std::string>> keyed = {{2.0, "x"}, {1.0, "y"}};
    EXPECT_EQ(join_lines(keyed, ",", false), "x,y");
}

}  // namespace
}  // namespace quorvel
