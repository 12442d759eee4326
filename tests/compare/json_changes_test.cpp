/*
 * Checks the comparison of flat JSON, where a line holds a path, an equals sign and a value,
 * against small literal inputs. The helper json_diff turns two strings into sources, runs
 * diff_flat_json and gathers what the sink receives. The stop and cancel test calls diff_json_rows
 * directly, because it needs its own sink and cancel flag. read_lines_at, which fetches raw lines
 * from a byte offset, is tested on its own.
 */
#include "compare/json_changes.h"

#include <gtest/gtest.h>

#include "support/source_kinds.h"

namespace quorvel {
namespace {

// Empty text takes ByteSource::empty() and needs no temporary file; other text goes through a real
// file and open_source.
SharedSource source_of(const std::string& bytes) {
    if (bytes.empty()) return ByteSource::empty();
    auto opened = open_source(test::write_temp_file(test::to_bytes(bytes), "flat"), false);
    EXPECT_TRUE(opened.has_value());
    return *opened;
}

std::vector<JsonChange> json_diff(const std::string& a, const std::string& b, DiffOutcome* outcome = nullptr,
                                  bool* changed = nullptr) {
    std::vector<JsonChange> out;
    // Returning true keeps the comparison going, so out collects the reported changes in order.
    JsonDiffContext context{source_of(a), source_of(b), false, [&](const JsonChange& c) {
                                out.push_back(c);
                                return true;
                            }, std::nullopt};
    const auto o = diff_flat_json(CancelFlag{}, nullptr, context);
    if (outcome) *outcome = o;
    if (changed) *changed = context.changed;
    EXPECT_FALSE(context.error.has_value());
    return out;
}

TEST(JsonChanges, Table) {
    using C = JsonChange;
    // A side that lacks the path is nullopt. In the repeated-path case $.k = 1 matches on both
    // sides, then 2 pairs with 5 in order, and the leftover 3 becomes a removal.
    struct Case {
        const char* name;
        std::string a, b;
        std::vector<JsonChange> expected;
    } cases[] = {
        {"same", "$.a = 1\n", "$.a = 1\n", {}},
        {"value compared as text", "$.a = 1\n", "$.a = 1.0\n", {C{"$.a", "1", "1.0"}}},
        {"added and removed", "$.a = 1\n$.b = 2\n$.z = 0\n", "$.a = 1\n$.c = 3\n$.z = 0\n",
         {C{"$.b", "2", std::nullopt}, C{"$.c", std::nullopt, "3"}}},
        {"the same pair inside one change disappears", "$.x = 1\n$.y = 2\n", "$.y = 2\n$.x = 1\n",
         {}},
        {"repeated paths pair in order", "$.k = 1\n$.k = 2\n$.k = 3\n", "$.k = 1\n$.k = 5\n",
         {C{"$.k", "2", "5"}, C{"$.k", "3", std::nullopt}}},
        {"a line without = is a path", "plain\n", "other\n", {C{"plain", "", std::nullopt}, C{"other", std::nullopt, ""}}},
        {"invalid UTF-8 is replaced", "$.a = \xff\n", "$.a = b\n", {C{"$.a", "\xEF\xBF\xBD", "b"}}},
        {"A empty", "", "$.a = 1\n", {C{"$.a", std::nullopt, "1"}}},
    };
    for (const auto& c : cases) {
        DiffOutcome outcome{};
        bool changed = false;
        EXPECT_EQ(json_diff(c.a, c.b, &outcome, &changed), c.expected) << c.name;
        EXPECT_EQ(outcome, DiffOutcome::Finished) << c.name;
        // The flag follows the reported changes, not the raw bytes: the swapped $.x and $.y lines
        // differ as text yet must leave it false.
        EXPECT_EQ(changed, !c.expected.empty()) << c.name;
    }
}

// A line longer than the 1 MiB read window is read whole, so the change is reported and the
// documents count as different.
TEST(JsonChanges, LinesLongerThanAWindowAreReported) {
    const std::string big(1'500'000, 'v');
    bool changed = false;
    const auto got = json_diff("$.a = " + big + "\n$.b = 1\n", "$.a = " + big + "w\n$.b = 2\n", nullptr, &changed);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].path, "$.a");
    EXPECT_EQ(got[0].new_value->size(), big.size() + 1);
    EXPECT_EQ(got[1], (JsonChange{"$.b", "1", "2"}));
    EXPECT_TRUE(changed);
}

TEST(JsonChanges, SinkStopAndCancel) {
    int calls = 0;
    JsonDiffContext context{source_of("$.a = 1\n$.b = 1\n"), source_of("$.a = 2\n$.b = 2\n"), false,
                            [&](const JsonChange&) { return ++calls < 1; }, std::nullopt};
    EXPECT_EQ(diff_json_rows(CancelFlag{}, nullptr, context), DiffOutcome::Stopped);
    EXPECT_EQ(calls, 1);
    CancelFlag cancel;
    cancel.set();
    EXPECT_EQ(diff_json_rows(cancel, nullptr, context), DiffOutcome::Cancelled);
}

TEST(JsonChanges, ReadLinesAt) {
    // Only LF ends a line, so the CR stays in the text, and a last line without LF still counts.
    // Offset 4 is the byte just after the first LF, where the second line starts.
    const auto src = source_of("one\ntwo\r\nthree");
    auto all = read_lines_at(*src, 0, 10);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(*all, (std::vector<std::string>{"one", "two\r", "three"}));
    auto some = read_lines_at(*src, 4, 1);
    ASSERT_TRUE(some.has_value());
    EXPECT_EQ(*some, (std::vector<std::string>{"two\r"}));
    EXPECT_TRUE(read_lines_at(*src, 0, 0)->empty());
}

}  // namespace
}  // namespace quorvel
