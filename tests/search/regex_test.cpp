#include "search/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using Spans = std::vector<RegexSpan>;

Spans all_matches(const Regex& re, std::string_view subject) {
    Spans out;
    std::size_t pos = 0;
    while (pos <= subject.size()) {
        auto m = re.find(subject, pos);
        EXPECT_TRUE(m.has_value());
        if (!m || !*m) break;
        out.push_back(**m);
        pos = (*m)->end > (*m)->start ? (*m)->end : (*m)->end + 1;
    }
    return out;
}

// The front end rewrites a few forms the engine lacks; everything around them must keep its
// meaning (escapes, classes, quoted text).
TEST(Regex, FrontEndRewritesOnlyRealOperators) {
    struct Case {
        const char* name;
        std::string source;
        RegexNewline newline;
        std::string subject;
        Spans want;
    };
    const std::vector<Case> cases = {
        {"$ at line ends", "b$", RegexNewline::AnyCrlf, "ab\r\nab\nab", {{1, 2}, {5, 6}, {8, 9}}},
        {"$ in a class", "[$]", RegexNewline::AnyCrlf, "a$b", {{1, 2}}},
        {"] first in a class", "[]$]+", RegexNewline::AnyCrlf, "x]$]x", {{1, 4}}},
        {"named class then $", "[[:alpha:]$]+", RegexNewline::AnyCrlf, "1a$b2", {{1, 4}}},
        {"escaped $", "a\\$", RegexNewline::AnyCrlf, "a$ a", {{0, 2}}},
        {"quoted text", "\\Q$(\\E", RegexNewline::AnyCrlf, "x$(", {{1, 3}}},
        {"ASCII boundary around non-ASCII", "(?-u:\\b)x", RegexNewline::AnyCrlf, "\xC3\xA9x ax", {{2, 3}}},
        {"Unicode boundary", "\\bx", RegexNewline::AnyCrlf, "\xC3\xA9x ax", {}},
        {"ASCII non-boundary", "a(?-u:\\B)b", RegexNewline::AnyCrlf, "ab a b", {{0, 2}}},
        {"ASCII caseless group", "(?i-u:\\bx\\b)", RegexNewline::AnyCrlf, "\xC3\xA9X ax X\xC3\xA9", {{2, 3}, {7, 8}}},
        {"ASCII group then Unicode boundary", "(?-u:(x)\\b)\\bx", RegexNewline::AnyCrlf, "x\xC3\xA9x xx", {}},
        {"group closed before the boundary", "(?-u:x)\\b", RegexNewline::AnyCrlf, "x\xC3\xA9 x.", {{4, 5}}},
        {"escaped backslash before $", "a\\\\$", RegexNewline::AnyCrlf, "a\\\r\na\\b", {{0, 2}}},
        {"CR newline: $ at CR only", "a$", RegexNewline::Cr, "a\na\r", {{2, 3}}},
        {"LF newline: CR is a character", "a.$", RegexNewline::Lf, "a\r\n", {{0, 2}}},
        {"^ after a final break", "^", RegexNewline::AnyCrlf, "a\n", {{0, 0}, {2, 2}}},
    };
    for (const Case& c : cases) {
        RegexOptions o;
        o.newline = c.newline;
        auto re = Regex::compile(c.source, o);
        ASSERT_TRUE(re.has_value()) << c.name << ": " << re.error();
        EXPECT_EQ(all_matches(*re, c.subject), c.want) << c.name;
        EXPECT_EQ(re->source(), c.source) << c.name;
    }
}

TEST(Regex, AnchoredFindAndGroups) {
    auto re = Regex::compile("(?P<k>\\w+)=(?P<v>\\w*)|(z)", {});
    ASSERT_TRUE(re.has_value());
    EXPECT_EQ(re->group_count(), 3u);
    const std::vector<std::pair<std::string, std::size_t>> names = {{"k", 1}, {"v", 2}};
    EXPECT_EQ(re->group_names(), names);
    RegexGroups groups;
    auto m = re->find(" a=", 0, true, &groups);
    ASSERT_TRUE(m.has_value());
    EXPECT_FALSE(m->has_value());  // anchored at 0, where no match starts
    m = re->find(" a=", 1, true, &groups);
    ASSERT_TRUE(m && *m);
    EXPECT_EQ(**m, (RegexSpan{1, 3}));
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[1], (RegexSpan{1, 2}));
    EXPECT_EQ(groups[2], (RegexSpan{3, 3}));  // took part, empty
    EXPECT_EQ(groups[3], std::nullopt);        // took no part
    EXPECT_EQ(re->find("abc", 4)->has_value(), false);
    // An empty view without a pointer is an empty subject, not an error.
    auto empty = Regex::compile("^", {});
    ASSERT_TRUE(empty.has_value());
    const auto at_start = empty->find(std::string_view(), 0);
    ASSERT_TRUE(at_start.has_value());
    EXPECT_EQ(*at_start, (RegexSpan{0, 0}));
}

TEST(Regex, EscapeMakesEveryCharacterLiteral) {
    const std::string text = "a#$&()*+-.?[\\]^{|}~ b";
    auto re = Regex::compile(escape_regex(text), {});
    ASSERT_TRUE(re.has_value()) << re.error();
    const std::string subject = "xx" + text + "yy";
    EXPECT_EQ(all_matches(*re, subject), (Spans{{2, 2 + text.size()}}));
    EXPECT_EQ(escape_regex("a b"), "a b");
}

}  // namespace
}  // namespace quorvel
