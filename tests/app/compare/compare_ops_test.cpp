// The comparison's pure parts: stepping between marks with wrap-around, mapping lines through the
// differences for the side-by-side view, the rows' labels and previews, and the status words
// (a cancelled run never reads as identical files).
#include <gtest/gtest.h>

#include "app/compare/compare_ops.h"
#include "app/compare/diff_panel.h"
#include "app/compare/side_by_side.h"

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
