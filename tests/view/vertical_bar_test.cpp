// The vertical bar's arithmetic (thumb, pointer to offset, tooltip) and its marks: bucketed one
// byte per point of height, only for results of the current text, and built a batch at a time
// as the jobs append to their lists.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "search/find_all_job.h"
#include "view/vertical_bar.h"

namespace quorvel {
namespace {

// Three steps give the expected numbers: the thumb is its share of the height, held between 24
// points and the whole bar; `free` is what the thumb leaves over; the top is the position times
// `free`. Position 0.5 with a tiny share on 400 points gives 24, 376 and 188.
TEST(VerticalBar, ThumbHeightAndPlace) {
    struct Case {
        const char* what;
        // `position` runs from 0 at the start to 1 at the end; `share` is the part of the text on
        // screen and may exceed 1.
        double position, share;
        float height;
        float top, thumb;
    };
    const Case cases[] = {
        {"a text shorter than the view fills the bar", 0, 1, 400, 0, 400},
        {"half the text on screen, at the start", 0, 0.5, 400, 0, 200},
        {"half the text on screen, at the end", 1, 0.5, 400, 200, 200},
        {"one line of a huge file keeps 24 points", 0.5, 1e-9, 400, 188, 24},
        {"a bar lower than 24 points is all thumb", 0.3, 1e-9, 10, 0, 10},
        {"a share above one is the whole bar", 0, 3, 100, 0, 100},
    };
    for (const Case& c : cases) {
        const BarThumb t = bar_thumb(c.position, c.share, c.height);
        EXPECT_FLOAT_EQ(t.height, c.thumb) << c.what;
        EXPECT_FLOAT_EQ(t.top, c.top) << c.what;
        EXPECT_FLOAT_EQ(t.free, c.height - c.thumb) << c.what;
    }
}

// The pointer holds the thumb by its middle: half its height, 12 points, comes off `y` before the
// division by the 400 points of travel, and the result is kept within 0 and 1. So `y` 112 is 100
// of 400, a quarter, and 212 is a half.
TEST(VerticalBar, PointerToOffset) {
    const BarThumb thumb = bar_thumb(0, 1e-9, 424);  // 24 high, 400 to travel
    struct Case {
        const char* what;
        float y;
        std::uint64_t length, target;
    };
    const Case cases[] = {
        {"at the very top", 0, 1000, 0},
        {"the thumb's middle on the top", 12, 1000, 0},
        {"halfway down", 212, 1000, 500},
        {"a quarter down a 10 GB text", 112, 10'000'000'000ULL, 2'500'000'000ULL},
        {"the bottom reaches the end", 412, 1000, 1000},
        {"below the bar is the end", 900, 1000, 1000},
        {"above the bar is the start", -50, 1000, 0},
        {"an empty text", 300, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(bar_target(bar_fraction(c.y, thumb), c.length), c.target) << c.what;
    // A bar all thumb has nothing to travel: the pointer still gives an offset in range.
    const BarThumb full = bar_thumb(0, 1, 100);
    // With a travel of 0 there is nothing to divide by, yet the bottom of the bar must still mean
    // the end of the text.
    EXPECT_EQ(bar_target(bar_fraction(100, full), 50), 50u);
}

// The line comes in counted from 0 and is shown from 1. The percentage rounds to the nearest: 505
// of 1,000 is 50.5 and shows as 51. A length of 0 must give 0 %, not a division by it.
TEST(VerticalBar, TooltipText) {
    EXPECT_EQ(bar_tip_text(0, true, 0, 1000), "Ln 1 \u00B7 0 %");
    EXPECT_EQ(bar_tip_text(1'233'999, true, 505, 1000), "Ln 1,234,000 \u00B7 51 %");
    EXPECT_EQ(bar_tip_text(41, false, 1000, 1000), "~Ln 42 \u00B7 100 %") << "an estimated line";
    EXPECT_EQ(bar_tip_text(0, true, 0, 0), "Ln 1 \u00B7 0 %") << "an empty text";
}

// The cell is offset times height over length, rounded down: with 10 bytes a cell, offset 9 is
// still in cell 0 and 10 opens cell 1. An offset equal to the length would land one past the last
// cell and is held to 9. The last case comes to just under 700 and must not round up to it.
TEST(VerticalBar, CellOfOffset) {
    struct Case {
        std::uint64_t offset, length;
        std::size_t height, cell;
    };
    const Case cases[] = {{0, 100, 10, 0},   {9, 100, 10, 0},   {10, 100, 10, 1},
                          {99, 100, 10, 9},  {100, 100, 10, 9}, {5, 0, 10, 0},
                          {7, 100, 0, 0},    {9'999'999'999ULL, 10'000'000'000ULL, 700, 699}};
    for (const Case& c : cases) EXPECT_EQ(bar_cell(c.offset, c.length, c.height), c.cell) << c.offset << "/" << c.length;
}

// The sources of a text of 1,000 bytes with a bar 100 cells high: one cell per 10 bytes.
struct Fixture {
    // At 10 bytes a cell these two land in cells 5 and 99.
    std::vector<std::uint64_t> bookmarks{50}, marked{990};
    std::shared_ptr<FindAllJob> find_all = std::make_shared<FindAllJob>();
    // Only the pointer's identity matters, as the mark of one filter run; the number behind it is
    // not read here.
    std::shared_ptr<int> filter_run = std::make_shared<int>();
    std::mutex filter_mutex;
    std::vector<std::uint64_t> kept;
    std::vector<std::uint8_t> flags;
    // The result holds addresses of the fixture's own lists, so the fixture must outlive it, and a
    // later change to `bookmarks` or `kept` shows through sources made earlier.
    BarMarkSources sources() {
        BarMarkSources s;
        s.version = 3;
        s.length = 1000;
        s.bookmarks = &bookmarks;
        s.marked_lines = &marked;
        s.matches = find_all;
        s.filter = BarLineList{filter_run, &filter_mutex, &kept, &flags, 1};
        return s;
    }
    // A cell is a set of bits, one for each kind of mark, so it is tested with a mask: the same
    // cell may be listed for several kinds.
    std::vector<std::size_t> cells_with(const BarMarks& m, std::uint8_t bit) const {
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < m.cells.size(); ++i) {
            if (m.cells[i] & bit) at.push_back(i);
        }
        return at;
    }
};

TEST(BarMarks, EachSourceInItsBitAndCell) {
    Fixture f;
    // Starts 120, 121 and 129 all divide down to cell 12; 700 is cell 70.
    f.find_all->state.matches = {{120, 125}, {121, 122}, {129, 130}, {700, 701}};
    f.kept = {200, 210, 220};
    f.flags = {0, 1, 0};  // the middle one is a context line
    BarMarks m;
    update_bar_marks(m, f.sources(), 100);
    EXPECT_EQ(m.cells.size(), 100u);
    EXPECT_EQ(f.cells_with(m, kMarkBookmark), (std::vector<std::size_t>{5}));
    EXPECT_EQ(f.cells_with(m, kMarkLine), (std::vector<std::size_t>{99}));
    EXPECT_EQ(f.cells_with(m, kMarkMatch), (std::vector<std::size_t>{12, 70})) << "matches in one cell mark it once";
    EXPECT_EQ(f.cells_with(m, kMarkFilter), (std::vector<std::size_t>{20, 22})) << "context lines are not marked";
}

// Lists that grow while their jobs run are marked a batch at a time; what was marked stays.
TEST(BarMarks, GrowingListsAreMarkedFromWhereTheyWere) {
    Fixture f;
    BarMarks m;
    f.find_all->state.matches = {{100, 101}};
    update_bar_marks(m, f.sources(), 100);
    // The counter tells how many entries are already in the cells; the next update goes on from
    // that index.
    EXPECT_EQ(m.matches_done, 1u);
    f.find_all->state.matches.push_back({300, 301});
    f.kept = {400};
    f.flags = {0};
    // Each call gets a newly made `BarMarkSources`, so the decision to keep the cells has to rest
    // on the values in it, not on its address.
    update_bar_marks(m, f.sources(), 100);
    EXPECT_EQ(f.cells_with(m, kMarkMatch), (std::vector<std::size_t>{10, 30}));
    EXPECT_EQ(f.cells_with(m, kMarkFilter), (std::vector<std::size_t>{40}));
    EXPECT_EQ(m.filter_done, 1u);
    // Entries before the counters are not visited again: a cleared cell stays clear.
    m.cells[10] = 0;
    update_bar_marks(m, f.sources(), 100);
    EXPECT_EQ(f.cells_with(m, kMarkMatch), (std::vector<std::size_t>{30}));
}

TEST(BarMarks, RebuiltWhenWhatTheyWereBuiltForChanges) {
    struct Case {
        const char* what;
        // Each change touches one input and leaves the others alone, so a missed comparison shows
        // up under its own name. The lambdas capture nothing, which lets them convert to this
        // plain function pointer.
        void (*change)(Fixture&, BarMarkSources&, std::size_t&);
    };
    const Case cases[] = {
        {"an edit", [](Fixture&, BarMarkSources& s, std::size_t&) { s.version = 4; }},
        {"another length", [](Fixture&, BarMarkSources& s, std::size_t&) { s.length = 2000; }},
        {"another bar height", [](Fixture&, BarMarkSources&, std::size_t& h) { h = 50; }},
        {"a bookmark added", [](Fixture& f, BarMarkSources&, std::size_t&) { f.bookmarks.push_back(600); }},
        {"a marked line removed", [](Fixture& f, BarMarkSources&, std::size_t&) { f.marked.clear(); }},
        {"Find All results gone", [](Fixture&, BarMarkSources& s, std::size_t&) { s.matches = nullptr; }},
        {"a new filter run", [](Fixture&, BarMarkSources& s, std::size_t&) { s.filter.slot = std::make_shared<int>(); }},
        {"a new Find All run", [](Fixture&, BarMarkSources& s, std::size_t&) { s.matches = std::make_shared<FindAllJob>(); }},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.find_all->state.matches = {{100, 101}};
        f.kept = {400};
        BarMarks m;
        update_bar_marks(m, f.sources(), 100);
        m.cells[77] = kMarkMatch;  // a mark of nothing in the sources: gone after a rebuild
        // Taken before the change, yet it sees edits to the fixture's bookmarks and marked lines,
        // because it holds their addresses.
        BarMarkSources s = f.sources();
        std::size_t height = 100;
        c.change(f, s, height);
        update_bar_marks(m, s, height);
        EXPECT_EQ(m.cells.size(), height) << c.what;
        // The real match lies in cell 10, or in cell 5 with the doubled length or halved height,
        // so a surviving 77 would be the last one listed. `empty()` goes first because `back()`
        // needs an element.
        EXPECT_TRUE(f.cells_with(m, kMarkMatch).empty() || f.cells_with(m, kMarkMatch).back() != 77) << c.what;
        // Where the job is still the same, its one match has to be counted again after the
        // rebuild. The other cases have no job or a new, empty one.
        if (s.matches == f.find_all) {
            EXPECT_EQ(m.matches_done, 1u) << c.what;
        }
    }
    // Nothing changed: the cells stay as they were.
    Fixture f;
    BarMarks m;
    update_bar_marks(m, f.sources(), 100);
    m.cells[77] = kMarkMatch;
    update_bar_marks(m, f.sources(), 100);
    EXPECT_EQ(m.cells[77], kMarkMatch);
}

// `bar_cell` answers 0 for a length of 0, so marking by it alone would colour the first cell. The
// update must leave all cells bare and still size them to the bar's 30.
TEST(BarMarks, AnEmptyTextMarksNothing) {
    Fixture f;
    f.find_all->state.matches = {{0, 0}};
    f.kept = {0};
    BarMarkSources s = f.sources();
    s.length = 0;
    BarMarks m;
    update_bar_marks(m, s, 30);
    EXPECT_EQ(m.cells, std::vector<std::uint8_t>(30, 0));
}

}  // namespace
}  // namespace quorvel
