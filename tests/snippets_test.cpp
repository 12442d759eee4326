/*
 * Exercises the helpers that test a line against search conditions, find a line's start, build
 * folds and preview rows, and drain pipes. Text is addressed by half-open byte ranges, so offsets
 * count encoded bytes and a line's end lies after its break. A condition test has three outcomes
 * (passes, fails, read failed). The two line visitors turn these into a go-on-or-stop answer and
 * keep a read failure in a flag owned by the caller.
 */
#include "snippets.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/filter_fixture.h"

namespace quorvel {
namespace {

using test::compile;
using test::condition;
using test::encoded;
using test::plain;
using test::regex;

TEST(LineConditions, TrailingBreakIsNotPartOfTheTestedLine) {
    // "c$" only matches when the break (LF, CR LF, CR alone, UTF-16 units) is removed first.
    struct Case {
        const char* name;
        Encoding enc;
        const char* text;
    };
    const Case cases[] = {
        {"lf", test::kUtf8, "abc\n"},        {"crlf", test::kUtf8, "abc\r\n"},  {"cr-only", test::kCrOnly, "abc\r"},
        {"bom", test::kUtf8Bom, "abc\r\n"},  {"utf16le", test::kLe, "abc\r\n"}, {"utf16be", test::kBe, "abc\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tested range runs to bytes.size(), so the line break is inside it and the function
        // has to cut the break off itself.
        const std::string bytes = encoded(c.enc, c.text);
        test::Texts texts(bytes, c.enc);
        // The plain term would be found with the break still there; the anchored regex is the one
        // that shows the cut.
        const std::vector<LineCondition> conds = {condition(regex("c$"), c.enc),
                                                  condition(plain("abc"), c.enc)};
        for (const auto& [name, text] : texts.all) {
            SCOPED_TRACE(name);
            EXPECT_EQ(line_passes_conditions(text, conds, 0, bytes.size()), LineTestResult::Passes);
            // The line without the content start still starts after the byte-order mark.
            EXPECT_EQ(line_passes_conditions(text, {condition(regex("^abc"), c.enc)}, 0, bytes.size()),
                      LineTestResult::Passes);
        }
    }
}

// The lines are [0,16), [16,27) and [27,35), each with its LF. The first holds "error" but also
// the negated "debug", the second holds only "error", and the third lacks "error", so only the
// second passes.
TEST(LineConditions, EveryTermMustHoldAndNegatedTermsMustNot) {
    const std::string bytes = "error and debug\nerror only\nnothing\n";
    test::SourceKinds kinds(bytes);
    const PieceTree t = test::tree_over(kinds.cases().front().source, test::kUtf8);
    const std::vector<LineCondition> conds = {condition(plain("error"), test::kUtf8),
                                              condition(plain("debug"), test::kUtf8, true)};
    EXPECT_EQ(line_passes_conditions(t, conds, 0, 16), LineTestResult::Fails);
    EXPECT_EQ(line_passes_conditions(t, conds, 16, 27), LineTestResult::Passes);
    EXPECT_EQ(line_passes_conditions(t, conds, 27, 35), LineTestResult::Fails);
}

TEST(LineConditions, FailedReadsAreReportedExceptWithoutConditions) {
    const std::string bytes(20000, 'x');
    // Reading 0 to 200 fails on this text while 10000 to 10100 can still be read, so one object
    // serves both outcomes.
    test::FailingText failing(bytes, test::kUtf8, 100);
    const std::vector<LineCondition> conds = {condition(plain("x"), test::kUtf8)};
    // With no conditions the answer does not depend on the text, so the unreadable range still
    // passes.
    EXPECT_EQ(line_passes_conditions(failing.text, {}, 0, 200), LineTestResult::Passes);
    EXPECT_EQ(line_passes_conditions(failing.text, conds, 0, 200), LineTestResult::ReadFailed);

    std::uint64_t count = 0;
    bool failed = false;
    const LineVisitor counting = count_passing_line(count, failed, failing.text, conds);
    // True means the walk continues: a read failure sets the flag and leaves the count alone, but
    // does not stop the visitor.
    EXPECT_TRUE(counting(0, 200));
    EXPECT_TRUE(failed);
    EXPECT_EQ(count, 0u);

    std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
    bool forward_failed = false;
    const LineVisitor forwarding = forward_passing_line(
        [&](std::uint64_t s, std::uint64_t e, bool ctx) {
            EXPECT_FALSE(ctx);
            got.emplace_back(s, e);
            return false;
        },
        forward_failed, failing.text, conds);
    EXPECT_TRUE(forwarding(0, 200));  // read failure: flagged, walk goes on
    EXPECT_TRUE(forward_failed);
    EXPECT_FALSE(forwarding(10000, 10100));  // passes: the sink's answer
    EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{10000, 10100}}));
}

TEST(LineConditions, LongLineIsTestedOnItsFirst16MiB) {
    std::string bytes(20 * 1024 * 1024, 'a');
    // "head" fills the last four bytes before the limit and "tail" starts ten bytes after it. Both
    // replace four bytes with four, so the length and the other offsets stay as they were.
    bytes.replace(kLineTestLimit - 4, 4, "head");
    bytes.replace(kLineTestLimit + 10, 4, "tail");
    bytes += "\n";
    test::SourceKinds kinds(bytes);
    const PieceTree text = test::tree_over(kinds.cases().front().source, test::kUtf8);
    EXPECT_EQ(line_passes_conditions(text, {condition(plain("head"), test::kUtf8)}, 0, bytes.size()),
              LineTestResult::Passes);
    EXPECT_EQ(line_passes_conditions(text, {condition(plain("tail"), test::kUtf8)}, 0, bytes.size()),
              LineTestResult::Fails);
}

TEST(LineStartWithin, LooksBackOneMiBForAnLf) {
    const std::string bytes(kLineTestLimit / 8 + 10, 'z');  // 2 MiB + 10 without any LF
    test::SourceKinds kinds(bytes);
    const PieceTree text = test::tree_over(kinds.cases().front().source, test::kUtf8Bom);
    // From 1,048,576 a look back of 1 MiB just reaches byte 0, so the line starts at the content
    // start, 3. One byte further it stops at byte 1 and gives no answer, although that is already
    // before the content start.
    EXPECT_EQ(line_start_within(text, 1'048'576), std::optional<std::uint64_t>(3));
    EXPECT_EQ(line_start_within(text, 1'048'577), std::nullopt);
    const std::string lines = "ab\ncd\nef";
    test::SourceKinds small(lines);
    const PieceTree t = test::tree_over(small.cases().front().source, test::kUtf8);
    // The LFs are at 2 and 5. Offset 6 directly follows an LF and is its own line start, while
    // offset 2 is an LF and belongs to the line it ends, which starts at 0.
    EXPECT_EQ(line_start_within(t, 7), std::optional<std::uint64_t>(6));
    EXPECT_EQ(line_start_within(t, 6), std::optional<std::uint64_t>(6));
    EXPECT_EQ(line_start_within(t, 2), std::optional<std::uint64_t>(0));
}

TEST(FoldFromPair, NeedsTwoLinesBetweenThePair) {
    const std::string bytes = "f() {\n  a\n  b\n  c\n}\nx { y }\nz {\n}\n";
    test::SourceKinds kinds(bytes);
    const PieceTree text = test::tree_over(kinds.cases().front().source, test::kUtf8);
    const std::uint64_t open = bytes.find('{');
    const std::uint64_t close = bytes.find('}');
    // The opening line starts at 0, the closing brace is at 18, the first line after the opening
    // one starts at 6, and three lines lie between the pair.
    EXPECT_EQ(fold_from_pair(text, open, close), (std::optional<Fold>(Fold{0, close, 6, 3})));
    const std::uint64_t same_open = bytes.find("{ y");
    EXPECT_EQ(fold_from_pair(text, same_open, same_open + 4), std::nullopt);  // same line
    const std::uint64_t adj_open = bytes.find("z {") + 2;
    EXPECT_EQ(fold_from_pair(text, adj_open, bytes.rfind('}')), std::nullopt);  // adjacent lines
}

TEST(PreviewRows, FirstTwoHundredBytesDecodedAndLimit) {
    std::string bytes(199, 'm');
    bytes += "\xC3\xA9";  // é cut after its first byte at 200
    bytes += std::string(799, 'n');
    test::SourceKinds kinds(bytes);
    const PieceTree text = test::tree_over(kinds.cases().front().source, test::kUtf8);
    std::vector<PreviewRow> rows;
    const MatchReplacer replacer = [](std::uint64_t, std::uint64_t) { return std::optional<std::string>("R\xC3\xA9"); };
    // The limit is 1 here, so the row is stored and the false says that there is no room for more.
    // In the later call the limit is 5 and two rows leave room, hence true.
    EXPECT_FALSE(push_preview_row(text, test::kUtf8, replacer, rows, 1, 0, 1000));
    ASSERT_EQ(rows.size(), 1u);
    // Byte 200 falls between the two bytes of é, so the lone first byte decodes to U+FFFD. The
    // replacement text keeps its é whole.
    EXPECT_EQ(rows[0].matched, std::string(199, 'm') + "\xEF\xBF\xBD");
    EXPECT_EQ(rows[0].replacement, "R\xC3\xA9");
    EXPECT_TRUE(push_preview_row(text, test::kUtf8, replacer, rows, 5, 5, 7));
    EXPECT_EQ(rows[1], (PreviewRow{5, "mm", "R\xC3\xA9"}));
}

TEST(PipeDrains, ReadToTheEndAndRefuseInvalidText) {
    for (const std::string& payload : {std::string(200000, 'p'), std::string("ok\xFF")}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // Nothing reads while this writes, so the payload is held to 60000 bytes, below the usual
        // 64 KiB pipe buffer on Linux; a larger write could block for good. The write end is
        // closed before reading because the reader waits for end of file.
        ASSERT_EQ(::write(fds[1], payload.data(), std::min<std::size_t>(payload.size(), 60000)),
                  static_cast<ssize_t>(std::min<std::size_t>(payload.size(), 60000)));
        ::close(fds[1]);
        const std::string expected = payload.substr(0, 60000);
        if (is_valid_utf8(expected)) {
            EXPECT_EQ(read_pipe_to_string(fds[0]), expected);
        } else {
            // One invalid byte empties the whole result; the valid "ok" before it is not returned.
            EXPECT_EQ(read_pipe_to_string(fds[0]), "");
        }
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "\xFF\x00", 2), 2);
    ::close(fds[1]);
    // The raw drain does no UTF-8 check. The explicit length 2 keeps the zero byte in the expected
    // string.
    EXPECT_EQ(read_pipe_to_end(fds[0]), std::string("\xFF\x00", 2));
}

}  // namespace
}  // namespace quorvel
