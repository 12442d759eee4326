/*
 * Checks bracket and tag matching, string state, folds and the two background jobs against small
 * texts with hand-counted byte offsets. Most tests walk a table of cases and pass each text
 * through for_each_text, which repeats the check for every source kind and window size, so a
 * result that depends on how the bytes are read shows up as a failure. Texts of tens of kilobytes
 * to a few MiB then cover failed reads, cancelling and pairs far apart. The job tests run last and
 * rely on the same offsets: they check what is sent, how often the notifier runs and which thread
 * delivers the result.
 */
#include "brackets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "filter/filter_fixture.h"
#include "text/text_fixture.h"

namespace quorvel {
namespace {

using test::kUtf8;

// Window sizes that every scan must agree on: the program's, and tiny ones that put seams
// between a quote and its backslashes, inside tags and between a bracket and its partner.
const std::vector<std::pair<std::string, BracketWindows>>& window_sizes() {
    // Built once, on the first call, and handed out by reference. The empty braces of the first
    // entry take the defaults of BracketWindows itself, so that entry follows the program's values
    // if they change.
    static const std::vector<std::pair<std::string, BracketWindows>> sizes = {
        {"1MiB", {}}, {"w1", {1, 64}}, {"w2", {2, 64}}, {"w5", {5, 64}}};
    return sizes;
}

// Runs `check` for the text over every kind of source (and an edited copy) and every window size.
template <class Check>
void for_each_text(const std::string& bytes, const Encoding& enc, Check&& check) {
    // The named object keeps the texts alive while the loops use references into them.
    test::TextKinds texts(bytes, enc);
    for (const auto& [name, text] : texts.cases()) {
        SCOPED_TRACE(name);
        for (const auto& [wname, windows] : window_sizes()) {
            SCOPED_TRACE(wname);
            // The check runs as a function of its own, so an ASSERT inside it leaves only that one
            // call and the remaining texts and windows are still tried.
            check(text, windows);
        }
    }
}

// The opening offset comes first whichever side the caret is on: for "a(b)c" the carets 1 and 3
// both expect brackets(1, 3).
BracketMatch brackets(std::uint64_t a, std::uint64_t b) { return BracketMatch::brackets(a, b); }
BracketMatch tags(std::uint64_t a, std::uint64_t a_end, std::uint64_t b, std::uint64_t b_end) {
    // Both spans cover the tag names alone, with the end exclusive. In "<a>x</a>" the names are at
    // 1 and 6, which gives tags(1, 2, 6, 7); the angle brackets and the slash lie outside.
    return BracketMatch::tags({a, a_end}, {b, b_end});
}

// Gives failure messages the offsets in readable form, in the same order as the helpers above take
// them.
std::string describe(const BracketMatch& m) {
    switch (m.kind) {
        case BracketMatch::Kind::None: return "none";
        case BracketMatch::Kind::Brackets: return "brackets " + std::to_string(m.open) + "," + std::to_string(m.close);
        case BracketMatch::Kind::Tags:
            return "tags " + std::to_string(m.open_name.start) + "-" + std::to_string(m.open_name.end) + "," +
                   std::to_string(m.close_name.start) + "-" + std::to_string(m.close_name.end);
    }
    // Reached only if kind holds none of the three values handled above; it gives every path a
    // return value.
    return "?";
}

// The byte at the caret is tried before the byte to its left. In "()(x)" with caret 2, byte 1 is
// ")" and byte 2 is "(", and the expected pair is 2 and 4, not 0 and 1. A bracket found this way
// settles the case even without a partner: "<a>(</a>" at 4 gives none rather than the tag pair.
TEST(BracketPair, AtTheCaret) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t caret;
        BracketMatch expected;
    };
    const std::vector<Case> cases = {
        {"opening at caret", "a(b)c", 1, brackets(1, 3)},
        {"closing at caret", "a(b)c", 3, brackets(1, 3)},
        {"just after closing", "a(b)c", 4, brackets(1, 3)},
        {"just after opening", "a(b)c", 2, brackets(1, 3)},
        {"at caret wins over before", "()(x)", 2, brackets(2, 4)},
        {"caret at end after closing", "(x)", 3, brackets(0, 2)},
        {"nested", "{a{b}c}", 0, brackets(0, 6)},
        {"nested inner", "{a{b}c}", 2, brackets(2, 4)},
        {"other kinds ignored", "{(]}", 0, brackets(0, 3)},
        {"own kind only", "([)]", 0, brackets(0, 2)},
        {"own kind only square", "([)]", 1, brackets(1, 3)},
        {"own kind backward", "([)]", 3, brackets(1, 3)},
        {"bracket in string ignored", "(\"a)\")", 0, brackets(0, 5)},
        {"bracket in string ignored backward", "(\"a)\")", 5, brackets(0, 5)},
        {"escaped quote stays in string", "(\"a\\\")\")", 0, brackets(0, 7)},
        {"escaped quote backward", "(\"a\\\")\")", 7, brackets(0, 7)},
        {"two backslashes end the string", "(\"a\\\\\")\")", 0, brackets(0, 6)},
        {"two backslashes backward", "(\"a\\\\\")\")", 6, brackets(0, 6)},
        {"string open at line end stops there", "(\"a\n)", 0, brackets(0, 4)},
        // Going backward the quote is met after the break, so the bracket before it looks quoted.
        {"backward scan cannot see a string left open on an earlier line", "(\"a\n)", 4, BracketMatch::none()},
        {"single quotes are no strings", "(')')", 0, brackets(0, 2)},
        {"caret on bracket inside string", "\"(\" x", 1, BracketMatch::none()},
        {"unbalanced", "((a)", 0, BracketMatch::none()},
        {"no bracket, no tag", "abc", 1, BracketMatch::none()},
        {"bracket without partner does not try tags", "<a>(</a>", 4, BracketMatch::none()},
        {"tag pair", "<a href=\"x>\">t</a>", 1, tags(1, 2, 16, 17)},
        {"tag pair from closing", "<a href=\"x>\">t</a>", 16, tags(1, 2, 16, 17)},
        {"caret just after opening tag", "<a>x</a>", 3, tags(1, 2, 6, 7)},
        {"caret inside closing tag", "<a>x</a>", 6, tags(1, 2, 6, 7)},
        {"nested same name", "<d><d></d></d>", 1, tags(1, 2, 12, 13)},
        {"nested same name from closing", "<d><d></d></d>", 13, tags(1, 2, 12, 13)},
        {"nested inner", "<d><d></d></d>", 4, tags(4, 5, 8, 9)},
        {"self-closing between is ignored", "<a><a/></a>", 1, tags(1, 2, 9, 10)},
        {"self-closing at caret", "<br/>", 1, BracketMatch::none()},
        {"names are case-sensitive", "<a></A>", 1, BracketMatch::none()},
        {"other names skipped", "<a><b></b><ab></ab></a>", 1, tags(1, 2, 21, 22)},
        {"closing tag without opening", "x</a>", 2, BracketMatch::none()},
        {"namespaced name", "<x:y-z.w>1</x:y-z.w>", 2, tags(1, 8, 12, 19)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for_each_text(c.text, kUtf8, [&](const PieceTree& text, const BracketWindows& windows) {
            // Without a limit and with an unset cancel flag, only the text, the caret and the
            // windows can decide the result.
            const BracketMatch got = find_bracket_pair(text, c.caret, kNoBracketLimit, CancelFlag(), windows);
            EXPECT_EQ(got, c.expected) << describe(got);
        });
    }
}

// The text holds a bracket pair and a tag pair that would match in UTF-8, so an empty result comes
// from the encoding and not from the content.
TEST(BracketPair, NothingMatchesInUtf16) {
    const Encoding enc = test::kLe;
    const std::string bytes = test::encoded(enc, "(<a>)</a>");
    test::TextKinds texts(bytes, enc);
    for (const auto& [name, text] : texts.cases()) {
        SCOPED_TRACE(name);
        // Runs through every byte offset, including odd ones that fall inside a two-byte code
        // unit, and ends with the position after the last byte.
        for (std::uint64_t caret = 0; caret <= bytes.size(); ++caret) {
            EXPECT_EQ(find_bracket_pair(text, caret, kNoBracketLimit, CancelFlag()), BracketMatch::none()) << caret;
            EXPECT_FALSE(enclosing_bracket(text, caret, kNoBracketLimit, CancelFlag()).has_value()) << caret;
            EXPECT_TRUE(tag_at_caret(text, caret).is_none()) << caret;
        }
    }
}

// The partner's own byte is part of the count. In "(xxxx)" from 0 the scan reads bytes 1 to 5, so
// a limit of 5 finds the ")" and 4 stops on the last x. For tags the count starts at the edge of
// the tag under the caret: in "<a>xx</a>" going forward it covers bytes 3, 4 and 5, and reaching
// the "<" at 5 is enough. Going back from the "<" at 5 it takes five bytes to reach 0.
TEST(BracketPair, LimitCountsTheBytesScanned) {
    // The partner lies 5 bytes from the bracket in either direction.
    struct Case {
        std::string text;
        std::uint64_t caret;
        std::uint64_t limit;
        bool found;
    };
    const Case cases[] = {
        {"(xxxx)", 0, 5, true},         {"(xxxx)", 0, 4, false},       {"(xxxx)", 5, 5, true},
        {"(xxxx)", 5, 4, false},        {"<a>xx</a>", 1, 3, true},     {"<a>xx</a>", 1, 2, false},
        {"<a>xx</a>", 6, 5, true},      {"<a>xx</a>", 6, 4, false},    {"(xxxx)", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " caret " + std::to_string(c.caret) + " limit " + std::to_string(c.limit));
        for_each_text(c.text, kUtf8, [&](const PieceTree& text, const BracketWindows& windows) {
            const BracketMatch got = find_bracket_pair(text, c.caret, c.limit, CancelFlag(), windows);
            // Only whether a pair was found matters here; the exact offsets are the business of
            // the table in AtTheCaret.
            EXPECT_EQ(got.kind != BracketMatch::Kind::None, c.found) << describe(got);
        });
    }
}

// The answer is the nearest opening bracket before the offset whose own kind has not been closed
// by then. The bracket at the offset itself does not count, so "(x)" at 0 has none.
TEST(BracketPair, EnclosingBracketPerKind) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t offset;
        std::optional<std::uint64_t> expected;
    };
    // In "([)]" the ")" at 2 closes the "(" and leaves the "[" open, so offset 3 gives 1, while at
    // offset 4 the "]" has closed that one too. In the text ("(x") the offset 3 lies inside the
    // string, and the "(" at 2 must still be passed over in favour of the one at 0. An offset of
    // 99 behaves like the end of the text.
    const std::vector<Case> cases = {
        {"innermost", "{([x])}", 3, 2},
        {"closed pairs skipped", "{(a)[b]x}", 7, 0},
        {"per kind inside ( [ ) ]", "([)]", 3, 1},
        {"per kind before the )", "([)]", 2, 1},
        {"all closed at the end", "([)]", 4, std::nullopt},
        {"string before the offset", "( \"(\" x", 6, 0},
        {"offset inside a string", "(\"(x\")", 3, 0},
        {"escaped quote in string", "(\"\\\"(\" x", 7, 0},
        {"nothing open", "a(b)c", 5, std::nullopt},
        {"offset on the bracket itself", "(x)", 0, std::nullopt},
        {"offset past the end", "(x", 99, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for_each_text(c.text, kUtf8, [&](const PieceTree& text, const BracketWindows& windows) {
            EXPECT_EQ(enclosing_bracket(text, c.offset, kNoBracketLimit, CancelFlag(), windows), c.expected);
        });
    }
    // The limit counts the bytes scanned back from the offset.
    for_each_text("(xxxx", kUtf8, [&](const PieceTree& text, const BracketWindows& windows) {
        // Going back from 5 the scan reads bytes 4 down to 0. Five bytes just reach the bracket;
        // four stop at byte 1.
        EXPECT_EQ(enclosing_bracket(text, 5, 5, CancelFlag(), windows), 0u);
        EXPECT_EQ(enclosing_bracket(text, 5, 4, CancelFlag(), windows), std::nullopt);
    });
}

// An offset is inside a string when an unescaped double quote before it on the same line is still
// open. Single quotes do not count.
TEST(BracketPair, StringStateOfALine) {
    struct Case {
        std::string text;
        std::uint64_t offset;
        bool inside;
    };
    // In the text "ab, line break, c the offset 3 is the break itself and still belongs to the
    // open string, while offset 4 starts a new line and is outside. For the backslash cases the
    // quote at 3 after one backslash keeps the string open, and the quote at 4 after two closes
    // it.
    const Case cases[] = {
        {"a\"b\"c", 0, false}, {"a\"b\"c", 2, true},     {"a\"b\"c", 4, false}, {"\"a\\\"b", 5, true},
        {"\"a\\\\\"b", 5, false}, {"\"ab\nc", 4, false}, {"\"ab\nc", 3, true},  {"'a'", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " at " + std::to_string(c.offset));
        test::TextKinds texts(c.text, kUtf8);
        for (const auto& [name, text] : texts.cases()) EXPECT_EQ(in_string_at(text, c.offset), c.inside) << name;
    }
    // Only the 64 KiB before the offset count: a quote farther back is not seen.
    const std::string far = "\"" + std::string(65'536, 'x') + "y";
    test::TextKinds texts(far, kUtf8);
    // The quote is byte 0. Before offset 65,536 the range looked at is 0 to 65,535 and still holds
    // it; one offset later the range starts at 1 and misses it.
    EXPECT_TRUE(in_string_at(texts.reference(), 65'536));
    EXPECT_FALSE(in_string_at(texts.reference(), 65'537));
}

// Reading starts exactly at the given offset and does not search for a "<". Where no tag can be
// read, the result must equal an empty TagSpan.
TEST(Tags, ReadingATag) {
    struct Case {
        const char* name;
        std::string text;
        TagSpan expected;
    };
    // Fills the TagSpan in field order: name start, name end, tag start, tag end, closing flag and
    // kind. The tag start is fixed at 0 because every case reads from there, and the ends are
    // exclusive. The cast is needed because brace initialisation does not allow narrowing from
    // int.
    const auto tag = [](std::uint64_t ns, std::uint64_t ne, std::uint64_t te, bool closing, std::uint8_t kind) {
        return TagSpan{ns, ne, 0, te, static_cast<std::uint8_t>(closing ? 1 : 0), kind};
    };
    // The ">" sits at byte 5,003, after three bytes of "<a " and 5,000 blanks, so the tag is well
    // formed and fails only by its length.
    const std::string long_tag = "<a " + std::string(5000, ' ') + ">";
    // In the case with attributes the ">" at 6 and the "<" at 12 are quoted, so the tag runs on to
    // the ">" at 14 and its end is 15. A slash before the ">" gives kind 1 on an opening tag only:
    // "</a/>" stays a closing tag of kind 0.
    const std::vector<Case> cases = {
        {"opening", "<a>", tag(1, 2, 3, false, 0)},
        {"closing", "</div>", tag(2, 5, 6, true, 0)},
        {"attributes with quoted > and <", "<a b='>' c=\"<\">x", tag(1, 2, 15, false, 0)},
        {"self-closing", "<br/>", tag(1, 3, 5, false, 1)},
        {"self-closing with attribute", "<img src=\"a\" />", tag(1, 4, 15, false, 1)},
        {"closing with slash stays kind 0", "</a/>", tag(2, 3, 5, true, 0)},
        {"name characters", "<_x-1.b:c>", tag(1, 9, 10, false, 0)},
        {"name may not start with a digit", "<1a>", {}},
        {"empty name", "< a>", {}},
        {"comment", "<!-- x -->", {}},
        {"< outside quotes", "<a <b>", {}},
        {"no >", "<a b", {}},
        {"quote never closed", "<a b='>", {}},
        {"> beyond 4,096 bytes", long_tag, {}},
        {"not a <", "a>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TextKinds texts(c.text, kUtf8);
        for (const auto& [name, text] : texts.cases()) EXPECT_EQ(read_tag(text, 0), c.expected) << name;
    }
}

// A tag counts from its "<" up to and including the position right after its ">". Self-closing
// tags have no partner, so a caret in or next to one yields nothing.
TEST(Tags, TagAroundTheCaret) {
    // The opening tag spans [1, 4); "<b/>" at 5 is self-closing.
    const std::string bytes = "x<a>y<b/>z";
    struct Case {
        std::uint64_t caret;
        std::optional<std::uint64_t> tag_start;
    };
    const Case cases[] = {
        {0, std::nullopt}, {1, 1}, {2, 1}, {3, 1}, {4, 1},  // 4: just after ">"
        {5, std::nullopt},                                   // self-closing at the caret
        {6, std::nullopt}, {9, std::nullopt},                // inside / after a self-closing tag
        {10, std::nullopt},
    };
    test::TextKinds texts(bytes, kUtf8);
    for (const auto& [name, text] : texts.cases()) {
        SCOPED_TRACE(name);
        for (const Case& c : cases) {
            const TagSpan got = tag_at_caret(text, c.caret);
            // The start is enough to tell which tag was found, because the text holds no two tags
            // at one offset. The kind is checked as well, so a self-closing tag cannot pass.
            if (c.tag_start) {
                EXPECT_EQ(got.tag_start, *c.tag_start) << "caret " << c.caret;
                EXPECT_EQ(got.kind, TagSpan::kOpenOrClose) << "caret " << c.caret;
            } else {
                EXPECT_TRUE(got.is_none()) << "caret " << c.caret;
            }
        }
    }
    // A ">" that is not right before the caret ends the look-back.
    test::TextKinds after(std::string("<a>yy"), kUtf8);
    // The byte before caret 5 is a "y", and the ">" at 2 is too far left to count.
    EXPECT_TRUE(tag_at_caret(after.reference(), 5).is_none());
}

// Partners are found by counting tags of the same name. From the outer opening tag the inner one
// raises the depth to 2, the first "</p>" lowers it to 1 and the last ends it. If the quoted "<p>"
// were counted, the depth would not return to zero and no partner would be found.
TEST(Tags, PartnerAcrossWindowsAndLongTags) {
    // Forward: opening tags whose attributes reach past tiny windows and hold "<p>" in quoted
    // values; what lies inside a tag of the name searched for is never a candidate, whatever the
    // window size.
    const std::string forward = "<p a='<p>'>1<p t='<p>' u=\"x y z\">2</p>3</p>";
    for_each_text(forward, kUtf8, [&](const PieceTree& text, const BracketWindows& windows) {
        const TagSpan open = read_tag(text, 0);
        // An ASSERT because the searches below start from this tag and mean nothing without one.
        ASSERT_EQ(open.kind, TagSpan::kOpenOrClose);
        EXPECT_EQ(find_partner_tag(text, open, kNoBracketLimit, CancelFlag(), windows).tag_start, forward.rfind("</p>"));
        // The attribute in the search string picks the real inner tag; a plain "<p>" would be
        // found first inside the quoted value.
        const TagSpan inner = read_tag(text, forward.find("<p t"));
        EXPECT_EQ(find_partner_tag(text, inner, kNoBracketLimit, CancelFlag(), windows).tag_start, forward.find("</p>"));
    });
    // Backward from closing tags, over tags longer than the tiny windows.
    const std::string backward = "<p a='>'>1<p class=\"x y z\">2</p>3</p>";
    for_each_text(backward, kUtf8, [&](const PieceTree& text, const BracketWindows& windows) {
        const TagSpan outer = read_tag(text, backward.rfind("</p>"));
        // The first tag holds a quoted ">" at 6 before its real end at 8, so the search back must
        // not take the quoted one for the end of a tag.
        EXPECT_EQ(find_partner_tag(text, outer, kNoBracketLimit, CancelFlag(), windows).tag_start, 0u);
        const TagSpan inner = read_tag(text, backward.find("</p>"));
        EXPECT_EQ(find_partner_tag(text, inner, kNoBracketLimit, CancelFlag(), windows).tag_start,
                  backward.find("<p class"));
    });
}

// The bracket pair is 0 and 20,001, and the opening tag follows directly at 20,002. A scan that is
// stopped must report nothing rather than a partial result.
TEST(BracketPair, FailedReadsAndCancelGiveNone) {
    const std::string bytes = "(" + std::string(20'000, 'x') + ")<a>" + std::string(20'000, 'y') + "</a>";
    const std::uint64_t close = 20'001;
    const std::uint64_t tag_close = bytes.rfind("</a>");
    {
        // The control run: the same bytes without a failure give both partners, so the empty
        // results below are due to the failed read.
        test::FailingText ok(bytes, kUtf8, std::nullopt);
        EXPECT_EQ(find_partner_bracket(ok.text, 0, kNoBracketLimit, CancelFlag()), close);
        EXPECT_EQ(find_partner_bracket(ok.text, close, kNoBracketLimit, CancelFlag()), 0u);
    }
    // Offset 10,000 lies between the two brackets, so both directions have to cross it.
    test::FailingText failing(bytes, kUtf8, 10'000);
    EXPECT_EQ(find_partner_bracket(failing.text, 0, kNoBracketLimit, CancelFlag()), std::nullopt);
    EXPECT_EQ(find_partner_bracket(failing.text, close, kNoBracketLimit, CancelFlag()), std::nullopt);
    EXPECT_EQ(enclosing_bracket(failing.text, close, kNoBracketLimit, CancelFlag()), std::nullopt);
    EXPECT_EQ(byte_at(failing.text, 10'000), std::nullopt);
    // The failure is confined to its place: a read behind it still returns its byte. The next
    // check asks for the position after the last byte, which has none.
    EXPECT_EQ(byte_at(failing.text, close), static_cast<unsigned char>(')'));
    EXPECT_EQ(byte_at(failing.text, bytes.size()), std::nullopt);

    CancelFlag cancel;
    // Set before the scans start, so they have to look at the flag and give up although the
    // partner is within reach.
    cancel.set();
    test::TextKinds texts(bytes, kUtf8);
    const PieceTree& text = texts.reference();
    EXPECT_EQ(find_partner_bracket(text, 0, kNoBracketLimit, cancel), std::nullopt);
    EXPECT_EQ(find_partner_bracket(text, close, kNoBracketLimit, cancel), std::nullopt);
    EXPECT_EQ(enclosing_bracket(text, 10, kNoBracketLimit, cancel), std::nullopt);
    const TagSpan open = read_tag(text, close + 1);
    ASSERT_FALSE(open.is_none());
    // With an unset flag the partner is found, which shows that the empty result of the next call
    // comes from cancelling.
    EXPECT_EQ(find_partner_tag(text, open, kNoBracketLimit, CancelFlag()).tag_start, tag_close);
    EXPECT_TRUE(find_partner_tag(text, open, kNoBracketLimit, cancel).is_none());
    EXPECT_EQ(fold_range_at(text, 0, cancel), std::nullopt);
}

TEST(BracketPair, PartnersFarApartAcrossRealWindows) {
    // Pairs a few MiB apart: every scan crosses several 1 MiB windows, and the highlight's 1 MiB
    // limit does not reach the partner.
    std::string body;
    while (body.size() < 2 * 1'048'576 + 100'000) body += "line (x) \"(\" <b>\n";
    // The prefix is five bytes, so the body starts at 5. The suffix is five bytes too, which puts
    // the closing tag at size - 5, its name two bytes further on and the "}" at size - 1.
    const std::string bytes = "{<a>\n" + body + "</a>}";
    const std::uint64_t close = bytes.size() - 1;
    const std::uint64_t close_tag = bytes.size() - 5;
    test::TextKinds texts(bytes, kUtf8);
    for (const auto& [name, text] : texts.cases()) {
        // The small cases run every kind of source; a mapped, a block-reading and an edited text
        // are enough here.
        if (name != "mapped" && name != "chunked-tiny-blocks" && name != "edited") continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(find_bracket_pair(text, 0, kNoBracketLimit, CancelFlag()), brackets(0, close));
        EXPECT_EQ(find_bracket_pair(text, close, kNoBracketLimit, CancelFlag()), brackets(0, close));
        EXPECT_EQ(find_bracket_pair(text, 0, kBracketHighlightLimit, CancelFlag()), BracketMatch::none());
        EXPECT_EQ(find_bracket_pair(text, 2, kNoBracketLimit, CancelFlag()), tags(2, 3, close_tag + 2, close_tag + 3));
        EXPECT_EQ(find_bracket_pair(text, close_tag + 2, kNoBracketLimit, CancelFlag()),
                  tags(2, 3, close_tag + 2, close_tag + 3));
        EXPECT_EQ(enclosing_bracket(text, close, kNoBracketLimit, CancelFlag()), 0u);
        EXPECT_EQ(enclosing_bracket(text, close, kBracketHighlightLimit, CancelFlag()), std::nullopt);
        // Without a line index the hidden lines are an estimate; the offsets are exact.
        const std::optional<Fold> fold = fold_range_at(text, close_tag, CancelFlag());
        // The checks below dereference the fold, so the test has to stop here if there is none.
        ASSERT_TRUE(fold.has_value());
        EXPECT_EQ(fold->start, 0u);
        // Hiding starts at the first byte of the line after the opening one, which is the start of
        // the body.
        EXPECT_EQ(fold->hide_from, 5u);
        EXPECT_EQ(fold->end, close_tag);
        EXPECT_GE(fold->lines, 1u);
    }
    // With the whole file indexed the count is exact.
    test::TextFile indexed(bytes, kUtf8);
    const PieceTree text = PieceTree::open(indexed.source, indexed.index, kUtf8).snapshot();
    // The hidden lines are exactly those of the body, each ended by one line feed. The lines
    // holding the opening and the closing tags stay visible and are not counted.
    const auto lines = static_cast<std::uint64_t>(std::count(body.begin(), body.end(), '\n'));
    // The parentheses around the Fold are needed: the preprocessor would take the commas inside
    // bare braces as separators between macro arguments.
    EXPECT_EQ(fold_range_at(text, close_tag, CancelFlag()), (Fold{0, close_tag, 5, lines}));
}

// ---- Folds ------------------------------------------------------------------------------------

TEST(Folds, FoldAtAnOffset) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t offset;
        std::optional<Fold> expected;  // {start, end, hide_from, lines}
        // Rows that leave the encoding out get UTF-8; only the byte-order mark and CR-only cases
        // name another.
        Encoding enc = test::kUtf8;
    };
    // The block opens at 4 and its line ends at 5, so the hidden part starts at 6. Two lines of
    // eight and seven bytes follow, which puts the "}" at 21.
    const std::string code = "f() {\n  g(1);\n  h();\n}\n";
    const std::uint64_t code_close = code.find('}');
    const std::string html = "<div>\n<p>x</p>\n<p>y</p>\n</div>";
    const std::uint64_t div_close = html.rfind("</div>");
    // A fold starts at the beginning of the opening bracket's line, not at the bracket: in "x {"
    // the bracket is at 2 and the fold starts at 0. At least one whole line must lie between the
    // two ends, so "{", break, "}" gives nothing. When the pair at the caret cannot fold, the
    // enclosing brackets are tried, as for the call "(1)" inside the block. Enclosing tags are
    // not: the one-line "<p>" inside the "<div>" gives no fold.
    const std::vector<Case> cases = {
        {"pair on lines 1 and 3 folds line 2", "{\n a\n}", 0, Fold{0, 5, 2, 1}},
        {"caret just after the closing bracket", "{\n a\n}", 6, Fold{0, 5, 2, 1}},
        {"pair on one line", "{a}", 0, std::nullopt},
        {"pair on adjacent lines", "{\n}", 0, std::nullopt},
        {"two hidden lines", "x {\na\nb\n}", 2, Fold{0, 8, 4, 2}},
        {"caret inside the block", code, code.find("h("), Fold{0, code_close, 6, 2}},
        {"one-line call at the caret gives the block", code, code.find("(1") + 1, Fold{0, code_close, 6, 2}},
        {"tag pair", html, 1, Fold{0, div_close, 6, 2}},
        {"tag pair on one line inside gives nothing of its own", html, 7, std::nullopt},
        {"outside every pair", "a\n{\nb\n}\nc", 0, std::nullopt},
        {"byte-order mark: the first line starts after it", "\xEF\xBB\xBF{\n a\n}", 3, Fold{3, 8, 5, 1}, test::kUtf8Bom},
        {"CR-only breaks are not lines", "{\r a\r}", 0, std::nullopt, test::kCrOnly},
        {"CR LF", "{\r\n a\r\n}", 0, Fold{0, 7, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for_each_text(c.text, c.enc, [&](const PieceTree& text, const BracketWindows& windows) {
            EXPECT_EQ(fold_range_at(text, c.offset, CancelFlag(), windows), c.expected);
        });
    }
}

// Counted outward from the caret, the block is the 256th pair for n = 255 and still folds. With n
// = 256 it is the 257th and is not reached.
TEST(Folds, AtMost256EnclosingPairsAreTried) {
    // A foldable block around n unfoldable pairs on one line; the caret sits in the innermost.
    for (const std::size_t n : {std::size_t{255}, std::size_t{256}}) {
        SCOPED_TRACE(n);
        const std::string bytes = "{\n" + std::string(n, '(') + "x" + std::string(n, ')') + "\n}";
        // Two bytes for "{" and the line break, then n opening brackets: the caret is on the "x".
        const std::uint64_t caret = 2 + n;
        test::TextKinds texts(bytes, kUtf8);
        const std::optional<Fold> fold = fold_range_at(texts.reference(), caret, CancelFlag());
        if (n == 255) {
            EXPECT_EQ(fold, (Fold{0, bytes.size() - 1, 2, 1}));
        } else {
            EXPECT_EQ(fold, std::nullopt);
        }
    }
}

// ---- Jobs -------------------------------------------------------------------------------------

BracketJobContext context_for(const PieceTree& text, std::uint64_t caret, bool select, int* notified) {
    // The id 7 and the version 3 are arbitrary marks. The tests expect them back in the results,
    // which shows that a job passes them on.
    BracketJobContext c;
    c.text = text.snapshot();
    // Holds the caller's pointer, so the counter must outlive the context and its copies.
    c.notifier = [notified] { ++*notified; };
    c.caret = caret;
    c.document_id = 7;
    c.version = 3;
    c.select = select;
    return c;
}

// Where find_bracket_pair gives a pair, the job moves to the end the caret is not on. Without a
// pair at the caret it falls back to the enclosing bracket, and failing that it still sends a
// result with found unset and target 0.
TEST(BracketJobs, MatchBracketTargets) {
    const std::string bytes = "a(b)c <t>x</t> { y } \"";
    struct Case {
        const char* name;
        std::uint64_t caret;
        bool found;
        std::uint64_t target;
    };
    // The "(" is at 1, the "<t>" at 6, the "</t>" at 10 and the "{" at 15. From the opening tag
    // the target is therefore 11, the slash and not the name at 12; from the closing tag it is 7.
    // Caret 17 is on the "y" and goes to 15.
    const Case cases[] = {
        {"bracket: its partner", 1, true, 3},
        {"after the closing bracket", 4, true, 1},
        {"tag: just after the partner's <", 7, true, bytes.find("</t>") + 1},
        {"closing tag: just after the opening <", bytes.find("</t>") + 2, true, 7},
        {"inside brackets: the enclosing one", 17, true, 15},
        {"nothing", 5, false, 0},
    };
    test::TextKinds texts(bytes, kUtf8);
    for (const auto& [name, text] : texts.cases()) {
        SCOPED_TRACE(name);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            int notified = 0;
            std::vector<BracketJobResult> sent;
            match_bracket_job(context_for(text, c.caret, true, &notified),
                              [&](BracketJobResult r) { sent.push_back(r); });
            // Stops before the first element is read if nothing was sent.
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], (BracketJobResult{c.found, c.target, true, c.caret, 7, 3}));
            EXPECT_EQ(notified, 1);
        }
    }
}

// Caret 8 is in "(b)", a pair on one line with no bracket around it. The job still sends a result
// and notifies, so the receiver learns that there is nothing to fold.
TEST(BracketJobs, FoldJobSendsTheFoldOrAnEmptyList) {
    const std::string bytes = "{\n a\n} (b)";
    test::TextKinds texts(bytes, kUtf8);
    const PieceTree& text = texts.reference();
    int notified = 0;
    std::vector<FoldJobResult> sent;
    const FoldResultSender send = [&](FoldJobResult r) { sent.push_back(std::move(r)); };
    fold_job(context_for(text, 0, false, &notified), send);
    fold_job(context_for(text, 8, false, &notified), send);
    ASSERT_EQ(sent.size(), 2u);
    // The last field is 0 for caret 0 and for caret 8 alike, so it does not carry the caret.
    EXPECT_EQ(sent[0], (FoldJobResult{{Fold{0, 5, 2, 1}}, 7, 3, 0}));
    EXPECT_EQ(sent[1], (FoldJobResult{{}, 7, 3, 0}));
    EXPECT_EQ(notified, 2);
}

// Caret 0 has both a partner and a fold, so only the flag can keep the two jobs silent. The
// notifier must not run either.
TEST(BracketJobs, ACancelledJobSendsNothing) {
    const std::string bytes = "{\n a\n}";
    test::TextKinds texts(bytes, kUtf8);
    int notified = 0;
    BracketJobContext c = context_for(texts.reference(), 0, false, &notified);
    c.cancel.set();
    int sent = 0;
    match_bracket_job(c, [&](BracketJobResult) { ++sent; });
    fold_job(c, [&](FoldJobResult) { ++sent; });
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(notified, 0);
}

TEST(BracketJobs, SpawnedJobsRunOnTheirNamedThreads) {
    const std::string bytes = "{\n a\n}";
    test::TextKinds texts(bytes, kUtf8);
    int notified = 0;  // not called: the notifier is cleared below
    // A lambda holding a shared pointer can be copied; one holding the promise itself could not,
    // because promises can only be moved. The pointer also keeps the promise alive for as long as
    // the callback exists.
    auto bracket = std::make_shared<std::promise<std::pair<std::string, BracketJobResult>>>();
    auto fold = std::make_shared<std::promise<std::pair<std::string, FoldJobResult>>>();
    auto bracket_done = bracket->get_future();
    auto fold_done = fold->get_future();
    BracketJobContext c = context_for(texts.reference(), 0, true, &notified);
    // The two jobs run on different threads, and a shared notifier would let both increment the
    // same plain int without synchronisation.
    c.notifier = {};
    // The thread name is read inside the callback, so it belongs to the thread that delivers the
    // result and not to the one running the test.
    spawn_match_bracket_job(c, [bracket](BracketJobResult r) { bracket->set_value({current_thread_name(), r}); });
    spawn_fold_job(c, [fold](FoldJobResult r) { fold->set_value({current_thread_name(), std::move(r)}); });
    // Waits until the callback has stored its value, so the checks below need no further
    // synchronisation.
    const auto [bracket_thread, bracket_result] = bracket_done.get();
    const auto [fold_thread, fold_result] = fold_done.get();
    EXPECT_EQ(bracket_thread, "match-bracket");
    EXPECT_EQ(bracket_result, (BracketJobResult{true, 5, true, 0, 7, 3}));
    EXPECT_EQ(fold_thread, "fold");
    EXPECT_EQ(fold_result.folds, (std::vector<Fold>{Fold{0, 5, 2, 1}}));
}

}  // namespace
}  // namespace quorvel
