// The steps the three painters share through the view frame: how far each scrolls to bring the
// caret's row on screen (the text and hex views by the least move, the grid with a row of room
// below and into the middle from above), what the wheel scrolls, and the sideways caret reveal.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document/document.h"
#include "support/headless_ui.h"
#include "view/hex_view.h"
#include "view/table_grid_view.h"
#include "view/text_rows.h"
#include "view/view_frame.h"

namespace quorvel {
namespace {

enum class Painter { Text, Hex, Grid };

const char* name_of(Painter p) { return p == Painter::Text ? "text" : p == Painter::Hex ? "hex" : "grid"; }

// The grid spends one of them on its header, which leaves 199 data rows.
constexpr std::uint64_t kRows = 200;  // rows of each painter's document

// The start of each row of a text of `kRows` rows made by `row`.
struct RowsText {
    std::string text;
    std::vector<std::uint64_t> starts;
};
// The offset is noted before the row is added, so `starts[i]` is where row i begins. `row` has to
// supply its own line break.
template <class Row>
RowsText rows_text(Row row) {
    RowsText out;
    for (std::uint64_t i = 0; i < kRows; ++i) {
        out.starts.push_back(out.text.size());
        out.text += row(i);
    }
    return out;
}

// Finds the first start beyond the offset and steps back one, so an offset exactly on a start
// belongs to the row that begins there. `starts` must be sorted and begin at or below the offset.
std::uint64_t row_of(const std::vector<std::uint64_t>& starts, std::uint64_t offset) {
    return std::uint64_t(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
}

// Each painter with `screen` rows on screen, showing row `top`, asked to reveal (or centre) the
// caret on row `caret`: the row it shows at the top afterwards.
struct RevealRun {
    // One headless UI serves all cases, while each run makes its own document, so no caret or
    // scroll position passes from one case to the next.
    test::HeadlessUi ui{1280, 2000};

    // Asks `top_for_caret` directly; nothing is drawn. The caret stands two bytes into its row, so
    // the answer has to be brought back to a row. An empty result means no move and leaves `top`
    // as it was.
    std::uint64_t text(std::uint64_t screen, std::uint64_t top, std::uint64_t caret, bool centre) {
        const RowsText rows = rows_text([](std::uint64_t i) { return "line " + std::to_string(i) + "\n"; });
        PieceTree tree;
        tree.replace(0, 0, rows.text);
        const auto moved = top_for_caret(tree, rows.starts[top], rows.starts[caret] + 2, screen, centre, false, 0);
        return moved ? row_of(rows.starts, *moved) : top;
    }

    // The hex view keeps its top as a row number, so no offsets need translating: row n starts at
    // byte n times `kHexRowBytes`, and the caret goes five bytes into it.
    std::uint64_t hex(std::uint64_t screen, std::uint64_t top, std::uint64_t caret, bool centre) {
        auto doc = Document::new_untitled(1, 1);
        doc->tree.replace(0, 0, std::string(kRows * kHexRowBytes, 'x'));
        HexViewFrame frame;
        frame.right = 1000;
        frame.font_points = 14;
        // Exactly `screen` rows high, without a cut row, so that the last row counts as fully
        // shown.
        frame.bottom = float(screen) * view_metrics(nullptr, 14).line_height;
        doc->code_view.hex_top_row = top;
        doc->set_caret(caret * kHexRowBytes + 5);
        (centre ? doc->center_caret : doc->scroll_to_caret) = true;
        draw([&] { show_hex_view(frame, *doc); });
        // The painter must clear the request it has served; one left set would pull the view back
        // to the caret on the next frame.
        EXPECT_FALSE(doc->scroll_to_caret || doc->center_caret) << "the request is done";
        return doc->code_view.hex_top_row;
    }

    // Entry 0 of `starts` is the header, so data row n is entry n + 1. The rows are shifted up by
    // one on the way in, and the result is shifted back down on the way out.
    std::uint64_t grid(std::uint64_t screen, std::uint64_t top, std::uint64_t caret, bool centre) {
        // A header row, then data rows; the grid's rows count from the first data row.
        const RowsText rows = rows_text([](std::uint64_t i) {
            return i == 0 ? std::string("id,name\n") : std::to_string(i) + ",n" + std::to_string(i) + "\n";
        });
        auto doc = Document::new_untitled(1, 1);
        doc->tree.replace(0, 0, rows.text);
        doc->saved_modification_id = doc->modification_id;
        doc->table_view = true;
        TableGridFrame frame;
        frame.right = 1280;
        frame.font_size = 14;
        // Below the strip and the header row, `screen` rows above the horizontal bar.
        const float row = std::round(view_metrics(nullptr, 14).line_height + 8);
        frame.bottom = kTableStripHeight + row + float(screen) * row + 14;
        TableGrid grid;
        draw([&] { (void)show_table_grid_view(frame, *doc, grid, nullptr); });  // finds the header row
        // Set after the first pass, so that the second draw starts from the case's own top row
        // with the header already known.
        doc->set_view_top(rows.starts[top + 1]);
        doc->set_caret(rows.starts[caret + 1] + 1);
        (centre ? doc->center_caret : doc->scroll_to_caret) = true;
        draw([&] { (void)show_table_grid_view(frame, *doc, grid, nullptr); });
        EXPECT_FALSE(doc->scroll_to_caret || doc->center_caret) << "the request is done";
        return row_of(rows.starts, doc->view_top()) - 1;
    }

    // The window covers the whole display from its origin and has no title bar. ImGui needs the
    // `End` for each `Begin`, so `paint` must not leave early past it.
    void draw(const std::function<void()>& paint) {
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 2000));
            ImGui::Begin("view", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            paint();
            ImGui::End();
        });
    }
};

// The new top is the caret's row less the rows kept above it, and never below 0. With 10 rows, the
// least move keeps 9 above a caret coming from below (150 gives 141), the grid keeps 8 (150 gives
// 142), and centring keeps 5 (120 gives 115). The grid also uses those 5 for a caret above the
// view: 40 gives 35.
TEST(ViewFrame, EachPainterRevealsTheCaretWithItsOwnMargins) {
    struct Case {
        const char* what;
        Painter painter;
        std::uint64_t top, caret;
        bool centre;
        std::uint64_t shown;  // the top row afterwards, of 10 rows on screen
    };
    const Case cases[] = {
        {"above: to the first row", Painter::Text, 50, 40, false, 40},
        {"above: to the first row", Painter::Hex, 50, 40, false, 40},
        {"above: into the middle", Painter::Grid, 50, 40, false, 35},
        {"on the first row: no move", Painter::Text, 50, 50, false, 50},
        {"on the first row: no move", Painter::Hex, 50, 50, false, 50},
        {"on the first row: no move", Painter::Grid, 50, 50, false, 50},
        {"on the last row: no move", Painter::Text, 50, 59, false, 50},
        {"on the last row: no move", Painter::Hex, 50, 59, false, 50},
        {"the grid's last row may be cut: one row of room", Painter::Grid, 50, 59, false, 51},
        {"on the grid's last whole row: no move", Painter::Grid, 50, 58, false, 50},
        {"just below: to the last row", Painter::Text, 50, 60, false, 51},
        {"just below: to the last row", Painter::Hex, 50, 60, false, 51},
        {"far below: to the last row", Painter::Text, 50, 150, false, 141},
        {"far below: to the last row", Painter::Hex, 50, 150, false, 141},
        {"far below: to the last whole row but one", Painter::Grid, 50, 150, false, 142},
        {"centred", Painter::Text, 50, 120, true, 115},
        {"centred", Painter::Hex, 50, 120, true, 115},
        {"centred", Painter::Grid, 50, 120, true, 115},
        {"centred although on screen", Painter::Text, 50, 52, true, 47},
        {"centred although on screen", Painter::Hex, 50, 52, true, 47},
        {"centred although on screen", Painter::Grid, 50, 52, true, 47},
        {"centred near the start: the first row", Painter::Hex, 50, 2, true, 0},
    };
    RevealRun run;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.painter)) + ": " + c.what);
        const std::uint64_t shown = c.painter == Painter::Text  ? run.text(10, c.top, c.caret, c.centre)
                                    : c.painter == Painter::Hex ? run.hex(10, c.top, c.caret, c.centre)
                                                                : run.grid(10, c.top, c.caret, c.centre);
        EXPECT_EQ(shown, c.shown);
    }
}

// The same rules without a painter, at sizes where a subtraction could go below 0. The grid keeps
// its rows less two above the caret, so three rows leave one and two leave none; the middle is
// half the rows rounded down, so 3 gives 1 and 1 gives 0.
TEST(ViewFrame, RevealRulesOfFewRows) {
    struct Case {
        const char* what;
        CaretReveal reveal;
        CaretPlace place;
        bool centre;
        // Empty means the view stays; 0 is a real answer that puts the caret's row at the top.
        std::optional<std::uint64_t> above;
    };
    const Case cases[] = {
        {"one row: the caret's row is the screen", least_move_reveal(1), CaretPlace::Below, false, 0},
        {"no rows count as one", least_move_reveal(0), CaretPlace::Below, false, 0},
        {"one row centred", least_move_reveal(1), CaretPlace::Shown, true, 0},
        {"shown: no move", least_move_reveal(5), CaretPlace::Shown, false, std::nullopt},
        {"a grid of two rows leaves none below", grid_reveal(2), CaretPlace::Below, false, 0},
        {"a grid of three rows leaves one", grid_reveal(3), CaretPlace::Below, false, 1},
        {"a grid row above goes to the middle", grid_reveal(3), CaretPlace::Above, false, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(rows_above_caret(c.reveal, c.place, c.centre), c.above) << c.what;
}

// A notch is three rows with the sign turned round. Whole rows are taken out and the fraction
// stays in `carried`: quarter notches down make 0.75, then 1.5 (one row, 0.5 left), then 1.25 (one
// row, 0.25 left), then 1.
TEST(ViewFrame, WheelMovementsScrollWholeRowsAndCarryTheRest) {
    struct Case {
        const char* what;
        std::vector<float> notches;  // up positive
        std::vector<std::int64_t> rows;  // down positive, after each
    };
    const Case cases[] = {
        {"a notch down scrolls three rows", {-1}, {3}},
        {"a notch up", {1}, {-3}},
        {"quarter notches add up to a notch", {-0.25f, -0.25f, -0.25f, -0.25f}, {0, 1, 1, 1}},
        {"half notches", {0.5f, 0.5f}, {-1, -2}},
        {"a turn back uses the carried part first", {-0.25f, 0.25f, 0.25f}, {0, 0, 0}},
        {"two notches at once", {-2}, {6}},
    };
    for (const Case& c : cases) {
        // `wheel_rows` changes this between calls, so it starts at 0 for each case and lives
        // through all of that case's notches.
        float carried = 0;
        std::vector<std::int64_t> rows;
        for (const float n : c.notches) rows.push_back(wheel_rows(carried, n));
        EXPECT_EQ(rows, c.rows) << c.what;
        // The fraction is cut towards zero, in either direction, so less than a row stays behind.
        // Rounding down instead would scroll a row up at the end of the turn-back case, where
        // -0.75 is carried.
        EXPECT_LT(std::abs(carried), 1.0f) << c.what;
    }
    EXPECT_FLOAT_EQ(wheel_hscroll(100, -1, 8), 124) << "a notch right: three columns";
    EXPECT_FLOAT_EQ(wheel_hscroll(100, 1, 8), 76);
    // 5 less three columns of 8 would be -19, which is held at 0.
    EXPECT_FLOAT_EQ(wheel_hscroll(5, 1, 8), 0) << "never before the first column";
}

// The two margins on the right differ on purpose of effect: the view moves once the caret is
// within 2 columns of the edge, but then leaves 6. For `x` 481 the limit is 100 + 400 - 20 = 480,
// so it scrolls to 481 - 400 + 60 = 141, and the caret can go 40 points further before the next
// move. On the left, 60 - 40 gives 20, and 30 - 40 is held at 0.
TEST(ViewFrame, SidewaysCaretRevealKeepsColumnsOfRoom) {
    struct Case {
        const char* what;
        // Both are measured from the start of the line, not from the edge of the view.
        float hscroll, x;
        float after;
    };
    // A text area 400 points wide, 10 points a column.
    const Case cases[] = {
        {"in view: no move", 100, 300, 100},
        {"left of the view: four columns of room", 100, 60, 20},
        {"near the start: the first column", 100, 30, 0},
        {"within two columns of the right edge: six columns of room", 100, 481, 141},
        {"just inside that margin: no move", 100, 480, 100},
        {"far right", 0, 2000, 1660},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(hscroll_for_caret(c.hscroll, c.x, 400, 10), c.after) << c.what;
}

}  // namespace
}  // namespace quorvel
