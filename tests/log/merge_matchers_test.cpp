// The line selectors of a merged log: the width the labels are padded to, and each selector
// finding exactly its own file's lines in what the merge wrote.
#include "log/merge_matchers.h"

#include <gtest/gtest.h>

#include "log/merge.h"
#include "search/document.h"
#include "support/typed_text.h"
#include "text/tree.h"

namespace quorvel {
namespace {

// The line starts that `m` matches anywhere in `text`.
std::vector<std::uint64_t> matched_starts(const std::string& text, const Matcher& m) {
    std::vector<std::uint64_t> starts;
    for (const MatchSpan& s : find_matches_near(test::typed(text), m, 0, text.size(), 100)) starts.push_back(s.start);
    return starts;
}

TEST(MergeMatchers, TheWidestLabelCountsCharactersNotBytes) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::size_t start, width;
    };
    const Case cases[] = {
        {"no labels", {}, 0, 0},
        {"five Latin letters", {"abcde"}, 0, 5},
        {"four letters and an a-umlaut take six bytes, five characters", {"abc\xC3\xA4", "abcd\xC3\xA4"}, 0, 5},
        {"the starting width when it is larger", {"ab"}, 7, 7},
        {"a three-byte character counts once", {"\xE2\x94\x82x"}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(widest_label(c.texts, c.start), c.width);
    }
    EXPECT_TRUE(merged_log_matchers({}).empty());
}

TEST(MergeMatchers, EachSelectorFindsExactlyItsFilesLinesInTheMergedText) {
    // The merge itself writes the prefixes the selectors look for.
    const std::vector<std::string> labels = {"a.log", "long.log", "app[1].log"};
    std::vector<MergeInput> inputs;
    inputs.push_back({labels[0], test::typed("2024-05-01 10:00:00 a1\n2024-05-01 10:00:03 a2\n")});
    inputs.push_back({labels[1], test::typed("2024-05-01 10:00:01 l1\n")});
    inputs.push_back({labels[2], test::typed("2024-05-01 10:00:02 p1\n")});
    std::string merged;
    ASSERT_EQ(merge_logs(inputs, [&](std::string_view b) -> IoStatus { merged += b; return {}; }, CancelFlag{}).kind,
              MergeOutcome::Kind::Done);
    // Decoys: a label inside a line, a label without the bar, one padded to another width, and
    // two lines that app[1].log would match if its characters were read as an expression.
    merged += "x a.log      \xE2\x94\x82 inside\n"
              "a.log      lost bar\n"
              "a.log \xE2\x94\x82 unpadded\n"
              "app1.log \xE2\x94\x82 not literal\n"
              "app1xlog \xE2\x94\x82 any character\n";
    const std::vector<MergedFileMatcher> matchers = merged_log_matchers(labels);
    ASSERT_EQ(matchers.size(), 3u);
    // The lines that begin with each file's whole prefix, found by hand.
    std::vector<std::vector<std::uint64_t>> want(3);
    std::size_t at = 0;
    while (at < merged.size()) {
        const std::size_t end = merged.find('\n', at);
        const std::string_view l(merged.data() + at, end - at);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            std::string prefix = labels[i];
            prefix.append(10 - labels[i].size(), ' ');
            prefix += " \xE2\x94\x82 ";
            if (l.starts_with(prefix)) want[i].push_back(at);
        }
        at = end + 1;
    }
    EXPECT_EQ(want[0].size(), 2u);
    EXPECT_EQ(want[1].size(), 1u);
    EXPECT_EQ(want[2].size(), 1u);
    for (std::size_t i = 0; i < matchers.size(); ++i) {
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(matchers[i].file, i);
        EXPECT_EQ(matched_starts(merged, *matchers[i].matcher), want[i]);
        EXPECT_TRUE(matchers[i].matcher->query().case_sensitive);
    }
}

TEST(MergeMatchers, AWidthBeyondTheLimitBuildsNoSelector) {
    EXPECT_TRUE(merged_file_matcher(1000, "a.log").has_value());
    EXPECT_FALSE(merged_file_matcher(65'536, "a.log").has_value());
    // A label as wide as the width is not padded.
    const auto m = merged_file_matcher(5, "a.log");
    ASSERT_TRUE(m);
    EXPECT_EQ(matched_starts("a.log \xE2\x94\x82 x\nA.LOG \xE2\x94\x82 y\n", **m), std::vector<std::uint64_t>{0})
        << "case-sensitive";
}

}  // namespace
}  // namespace quorvel
