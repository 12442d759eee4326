// The comparison's pure parts: stepping between marks with wrap-around, mapping lines through the
// differences for the side-by-side view, the rows' labels and previews, and the status words
// (a cancelled run never reads as identical files).
#include <gtest/gtest.h>

#include <algorithm>

#include "app/comparison/compare/compare_ops.h"
#include "app/comparison/compare/diff_panel.h"
#include "app/comparison/compare/side_by_side.h"
#include "view/text_view.h"

namespace quorvel {
namespace {

TEST(CompareStepping, NextAndPreviousMarkWrapAround) {
    const std::vector<std::uint64_t> marks = {100, 200, 300};
    struct Case {
        std::uint64_t from;
        bool forward;
        std::size_t expected;
    } cases[] = {
        {0, true, 0},   {100, true, 1}, {150, true, 1}, {300, true, 0}, {999, true, 0},
        {999, false, 2}, {300, false, 1}, {101, false, 0}, {100, false, 2}, {0, false, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(next_mark(marks, c.from, c.forward), c.expected) << c.from << " " << c.forward;
    EXPECT_EQ(next_mark({}, 5, true), std::nullopt);
}

TEST(CompareMapping, LinesFollowTheDifferences) {
    // Lines 100 to 104 of the document (0-based 99..103 here: line_a 99, 5 lines) became 15 lines.
    const std::vector<Change> changes = {Change{.line_a = 99, .deleted = 5, .line_b = 99, .inserted = 15}};
    struct Case {
        std::uint64_t line;
        bool a_to_b;
        std::uint64_t expected;
    } cases[] = {
        {10, true, 10}, {101, true, 99}, {199, true, 209}, {104, true, 114},
        {105, false, 99}, {209, false, 199}, {50, false, 50},
    };
    for (const Case& c : cases) EXPECT_EQ(map_line(changes, c.line, c.a_to_b), c.expected) << c.line << " " << c.a_to_b;
    // An insertion only: the lines after it shift.
    const std::vector<Change> inserted = {Change{.line_a = 5, .deleted = 0, .line_b = 5, .inserted = 3}};
    EXPECT_EQ(map_line(inserted, 5, true), 8u);
    EXPECT_EQ(map_line(inserted, 6, false), 5u);
}

TEST(CompareSideBySide, ChangedRangesOfTheVisibleRangeOnEachSide) {
    // A replaced line at 100..110 in A (200..215 in B), a line only in B at 500 (A keeps the
    // empty place 400), a line only in A at 900..910 (B keeps 800).
    const std::vector<Change> changes = {
        Change{.line_a = 10, .deleted = 1, .start_a = 100, .end_a = 110, .line_b = 20, .inserted = 1, .start_b = 200, .end_b = 215},
        Change{.line_a = 40, .deleted = 0, .start_a = 400, .end_a = 400, .line_b = 50, .inserted = 1, .start_b = 500, .end_b = 511},
        Change{.line_a = 90, .deleted = 1, .start_a = 900, .end_a = 910, .line_b = 80, .inserted = 0, .start_b = 800, .end_b = 800},
    };
    using Ranges = std::vector<ChangedRange>;
    struct Case {
        bool side_b;
        std::uint64_t start, end;
        Ranges expected;
    } cases[] = {
        {true, 0, 10'000, Ranges{{200, 215}, {500, 511}, {800, 800}}},
        {false, 0, 10'000, Ranges{{100, 110}, {400, 400}, {900, 910}}},
        {true, 215, 500, Ranges{}},           // ends where one ends and stops where the next starts
        {true, 214, 501, Ranges{{200, 215}, {500, 511}}},
        {false, 105, 106, Ranges{{100, 110}}},  // inside one
        {false, 910, 10'000, Ranges{}},
        {true, 600, 900, Ranges{{800, 800}}},  // the empty place of a line only in A
    };
    for (const Case& c : cases) {
        EXPECT_EQ(changed_ranges(changes, c.side_b, c.start, c.end), c.expected) << c.side_b << " " << c.start << " " << c.end;
    }
    EXPECT_TRUE(changed_ranges({}, true, 0, 100).empty());
}

// The rows a pane marks: a band on each row that starts inside a changed range (also the
// continuation rows of a long changed line), a line over the numbered row where the other side
// alone has lines; a row that only reaches into a range, or a continuation at the empty place,
// gets nothing.
TEST(CompareSideBySide, ChangedRowsGetABandAndTheOtherSidesPlaceALine) {
    const auto run = [](std::uint64_t start, std::uint64_t end, std::string number) {
        return VisibleRun{start, end, std::move(number), {}, 0};
    };
    // Rows at 0, 10, 20 (a long line continued at 30 and 40), 50 and 60.
    const std::vector<VisibleRun> runs = {run(0, 9, "1"),  run(10, 19, "2"), run(20, 30, "3"),      run(30, 40, "\xE2\x86\xAA"),
                                          run(40, 49, ""), run(50, 59, "4"), run(60, 69, "~5")};
    using Ranges = std::vector<ChangedRange>;
    using K = ChangedRowMark::Kind;
    struct Case {
        const char* what;
        Ranges ranges;
        std::vector<ChangedRowMark> marks;
    } cases[] = {
        {"one changed line", Ranges{{10, 20}}, {{1, K::Band}}},
        {"a long line, all its rows", Ranges{{20, 50}}, {{2, K::Band}, {3, K::Band}, {4, K::Band}}},
        {"a range starting inside a row", Ranges{{5, 9}}, {}},
        {"the other side's lines before a numbered row", Ranges{{50, 50}}, {{5, K::TopLine}}},
        {"before an estimated number too", Ranges{{60, 60}}, {{6, K::TopLine}}},
        {"not at a continuation or a wrapped row", Ranges{{30, 30}, {40, 40}}, {}},
        {"a band wins", Ranges{{50, 50}, {50, 60}}, {{5, K::Band}}},
        {"nothing", Ranges{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(changed_row_marks(runs, c.ranges), c.marks) << c.what;
}

// A difference of `a` against `b`, starting at 1000 in A and 2000 in B, of their line counts.
Change difference_of(std::string_view a, std::string_view b) {
    const auto lines = [](std::string_view t) {
        return std::uint64_t(std::count(t.begin(), t.end(), '\n')) + (!t.empty() && t.back() != '\n' ? 1 : 0);
    };
    return Change{.line_a = 5, .deleted = lines(a), .start_a = 1000, .end_a = 1000 + a.size(),
                  .line_b = 5, .inserted = lines(b), .start_b = 2000, .end_b = 2000 + b.size()};
}

TEST(CompareSideBySide, ChangedCharactersOfEachLinePair) {
    using Ranges = std::vector<ChangedRange>;
    struct Case {
        const char* name;
        std::string a, b;
        Ranges on_a, on_b;
    } cases[] = {
        {"one word", "the quick brown fox\n", "the quick red fox\n", Ranges{{1010, 1015}}, Ranges{{2010, 2013}}},
        {"equal lines give nothing", "same\nfoo 1\n", "same\nfoo 22\n", Ranges{{1009, 1010}}, Ranges{{2009, 2011}}},
        // The suffix stops where the prefix ends on the shorter line: "xa|y" against "xa|ay".
        {"prefix and suffix never overlap", "xay\n", "xaay\n", Ranges{{1002, 1002}}, Ranges{{2002, 2003}}},
        {"a carriage return is left out", "one\r\ntwo\r\n", "one\ntwO\r\n", Ranges{{1007, 1008}}, Ranges{{2006, 2007}}},
        {"a last line without a break", "abc", "abd", Ranges{{1002, 1003}}, Ranges{{2002, 2003}}},
        // U+00E9 against U+00E8 share the lead byte; U+00E9 against U+0169 share the last byte.
        {"a shared lead byte", "a\xC3\xA9\n", "a\xC3\xA8\n", Ranges{{1001, 1003}}, Ranges{{2001, 2003}}},
        {"a shared last byte", "\xC3\xA9!\n", "\xC5\xA9!\n", Ranges{{1000, 1002}}, Ranges{{2000, 2002}}},
        {"different line counts", "one\n", "one!\ntwo\n", Ranges{}, Ranges{}},
    };
    for (const Case& c : cases) {
        const Change d = difference_of(c.a, c.b);
        EXPECT_EQ(changed_char_spans(d, c.a, c.b, false, Encoding{}), c.on_a) << c.name;
        EXPECT_EQ(changed_char_spans(d, c.a, c.b, true, Encoding{}), c.on_b) << c.name;
    }
}

TEST(CompareSideBySide, ChangedCharactersOnlyWithinTheLimits) {
    const auto lines = [](std::size_t n, char last, std::size_t width) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += std::string(width, 'x') + last + '\n';
        return text;
    };
    // 200 lines on each side: every pair coloured; 201: nothing.
    for (const std::size_t n : {std::size_t(200), std::size_t(201)}) {
        const std::string a = lines(n, 'a', 3), b = lines(n, 'b', 3);
        const auto spans = changed_char_spans(difference_of(a, b), a, b, true, Encoding{});
        EXPECT_EQ(spans.size(), n == 200 ? 200u : 0u) << n;
        if (!spans.empty()) {
            EXPECT_EQ(spans[199], ChangedRange(2000 + 199 * 5 + 3, 2000 + 199 * 5 + 4));
        }
    }
    // A side of more than 256 KiB: nothing.
    {
        const std::string a = lines(20, 'a', 13'200), b = lines(20, 'b', 13'200);
        ASSERT_GT(a.size(), 262'144u);
        EXPECT_TRUE(changed_char_spans(difference_of(a, b), a, b, false, Encoding{}).empty());
    }
    // A line longer than 16 KiB is passed over; the next pair is still coloured.
    {
        const std::string a = std::string(16'385, 'x') + "a\nsome a\n", b = std::string(16'385, 'x') + "b\nsome b\n";
        const auto spans = changed_char_spans(difference_of(a, b), a, b, false, Encoding{});
        EXPECT_EQ(spans, std::vector<ChangedRange>{ChangedRange(1000 + 16'387 + 5, 1000 + 16'387 + 6)});
    }
}

TEST(CompareRows, LabelsAndPreviews) {
    EXPECT_EQ(compare_row_label(Change{.line_a = 0, .deleted = 0, .line_b = 41, .inserted = 3}),
              "A        1 \xE2\x88\x92" "0     B       42 +3    ");
    EXPECT_EQ(printable_preview("a\tb\r\nsecond line"), "a\xC2\xB7" "b");
    EXPECT_EQ(printable_preview("x\xC2\x85y\x7F"), "x\xC2\xB7y\xC2\xB7");
    EXPECT_EQ(printable_preview("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(CompareStatus, DoneWords) {
    EXPECT_EQ(compare_done_text(0, false, DiffOutcome::Finished, 1.234), "files are identical (1.23s)");
    EXPECT_EQ(compare_done_text(3, false, DiffOutcome::Finished, 0.5), "3 difference(s) in 0.50s");
    EXPECT_EQ(compare_done_text(100000, true, DiffOutcome::Stopped, 2), "100000 difference(s) in 2.00s (capped, more exist)");
    EXPECT_EQ(compare_done_text(0, false, DiffOutcome::Cancelled, 0.25), "0 difference(s) in 0.25s (cancelled)");
    EXPECT_EQ(compare_done_text(2, false, DiffOutcome::ReadFailed, 1), std::nullopt);
}

}  // namespace
}  // namespace quorvel
