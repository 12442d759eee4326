// The grid's frame drawn without a display: what it asks of its caller (zoom, deleting the
// selected columns) comes back as requests instead of being done while it draws.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "app/document/document.h"
#include "app/input/input_events.h"
#include "support/headless_ui.h"
#include "view/a11y.h"
#include "view/table_grid_view.h"

namespace quorvel {
namespace {

struct GridViewTest : ::testing::Test {
    test::HeadlessUi ui{1280, 800};
    std::unique_ptr<Document> doc;
    TableGrid grid;  // the caller keeps the grid's record from frame to frame

    GridViewTest() {
        doc = Document::new_untitled(1, 1);
        doc->tree.replace(0, 0, "id,name,city\n1,ann,Oslo\n2,bob,Rome\n");
        doc->saved_modification_id = doc->modification_id;
        doc->table_view = true;
    }
    // One frame with the pointer at `pointer`; `during` sets the toolkit's input of the frame.
    TableGridShown draw(const TableGridFrame& frame, ImVec2 pointer = ImVec2(400, 300),
                        const std::function<void(ImGuiIO&)>& during = {}) {
        ui.move_to(pointer);
        TableGridShown shown;
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 800));
            ImGui::Begin("grid", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            if (during) during(ImGui::GetIO());
            shown = show_table_grid_view(frame, *doc, grid, nullptr);
            ImGui::GetIO().KeyCtrl = false;  // the toolkit checks it against its own modifiers
            ImGui::End();
        });
        return shown;
    }
    static TableGridFrame whole_window(float font = 14) {
        TableGridFrame f;
        f.right = 1280;
        f.bottom = 800;
        f.font_size = font;
        return f;
    }
    template <class R>
    static const R* find(const TableGridShown& shown) {
        for (const TableGridRequest& r : shown.requests)
            if (const R* found = std::get_if<R>(&r)) return found;
        return nullptr;
    }
};

TEST_F(GridViewTest, CtrlWheelOverTheGridAsksForAFontSizeAndLeavesTheSettingToTheCaller) {
    struct Case {
        const char* what;
        float font;
        float wheel;
        bool ctrl;
        ImVec2 pointer;
        std::optional<float> asked;
    };
    const Case cases[] = {
        {"up: 10% larger", 14, 1, true, ImVec2(400, 300), 14 * 1.1f},
        {"down: 10% smaller", 14, -1, true, ImVec2(400, 300), 14 / 1.1f},
        {"no larger than 72", 70, 1, true, ImVec2(400, 300), 72},
        {"no smaller than 6", 6, -1, true, ImVec2(400, 300), 6},
        {"without Ctrl the wheel scrolls", 14, 1, false, ImVec2(400, 300), std::nullopt},
        {"over the strip above the header", 14, 1, true, ImVec2(400, 10), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        draw(whole_window(c.font));  // detects the dialect
        const TableGridShown shown = draw(whole_window(c.font), c.pointer, [&](ImGuiIO& io) {
            io.KeyCtrl = c.ctrl;
            io.MouseWheel = c.wheel;
        });
        const GridZoom* zoom = find<GridZoom>(shown);
        ASSERT_EQ(zoom != nullptr, c.asked.has_value());
        if (zoom) {
            EXPECT_FLOAT_EQ(zoom->font_size, *c.asked);
        }
    }
}

TEST_F(GridViewTest, TheDeleteKeyAsksToDeleteTheSelectedColumnsWhenThatIsAllowed) {
    struct Case {
        const char* what;
        std::set<std::uint64_t> selected;
        bool keyboard;
        bool asked;
    };
    const Case cases[] = {
        {"two of three columns", {1, 2}, true, true},
        {"nothing selected", {}, true, false},
        {"every column: the table would be empty", {0, 1, 2}, true, false},
        {"the grid does not hold the keyboard", {1}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        draw(whole_window());
        grid.selected = c.selected;
        FrameInput input;
        input.events.push_back(InputEvent::key_press(Key::Delete));
        TableGridFrame frame = whole_window();
        frame.input = &input;
        frame.has_keyboard = c.keyboard;
        const TableGridShown shown = draw(frame);
        EXPECT_EQ(find<GridDeleteSelected>(shown) != nullptr, c.asked);
        EXPECT_EQ(shown.columns, 3u);
        EXPECT_EQ(shown.selected_labels.size(), c.selected.size());
        if (c.asked) {
            EXPECT_EQ(shown.selected_labels.front(), (std::pair<std::uint64_t, std::string>(1, "name")));
        }
        EXPECT_EQ(grid.selected, c.selected) << "the view deletes nothing itself";
    }
}

// The header row and the rows start below the strip the caller asks room for, however tall.
TEST_F(GridViewTest, TheHeaderRowStartsBelowTheStrip) {
    const auto head_and_first_row = [&](float strip) {
        TableGridFrame frame = whole_window();
        frame.strip = strip;
        frame.notes = true;
        draw(frame);  // detects the dialect
        const TableGridShown shown = draw(frame);
        float head = -1, row = -1;
        for (const GridNote& n : shown.notes) {
            if (n.id == "table/head/0") head = n.y;
            if (n.id == "table/row/0") row = n.y;
        }
        return std::pair(head, row);
    };
    const auto [head, row] = head_and_first_row(kTableStripHeight);
    ASSERT_GT(head, kTableStripHeight) << "a header cell is noted";
    ASSERT_GT(row, head) << "a row is noted";
    for (const float strip : {40.0f, 75.5f}) {
        SCOPED_TRACE(strip);
        const auto [taller_head, taller_row] = head_and_first_row(strip);
        EXPECT_FLOAT_EQ(taller_head, head + strip - kTableStripHeight);
        EXPECT_FLOAT_EQ(taller_row, row + strip - kTableStripHeight);
    }
}

// The hover text of a header cell in a window narrower than its longest line wraps inside it.
TEST_F(GridViewTest, TheHeaderHoverTextStaysInsideANarrowWindow) {
    ImGui::GetIO().DisplaySize = ImVec2(320, 400);
    TableGridFrame frame = whole_window();
    frame.right = 320;
    frame.bottom = 400;
    frame.notes = true;
    draw(frame);  // detects the dialect
    ImVec2 head;
    for (const GridNote& n : draw(frame).notes)
        if (n.id == "table/head/0") head = ImVec2(n.x, n.y);
    ASSERT_GT(head.y, 0) << "a header cell is noted";
    for (int i = 0; i < 4; ++i) draw(frame, head);
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr) << "the hover text is shown";
    EXPECT_TRUE(tip->Active);
    EXPECT_LE(tip->Pos.x + tip->Size.x, 320 + 0.5f);
    EXPECT_GE(tip->Pos.x, -0.5f);
}

// Screen readers get each drawn header cell as a selectable label of the grid: its header text
// and whether its column is selected; nothing is built while no assistive client listens.
TEST_F(GridViewTest, HeaderCellsAreSelectableLabelsForScreenReaders) {
    draw(whole_window());  // detects the dialect
    grid.selected = {1};
    platform::A11yTree tree;
    set_a11y_tree(ImGui::GetCurrentContext(), &tree);
    draw(whole_window());
    set_a11y_tree(ImGui::GetCurrentContext(), nullptr);
    // The grid holds them (and the keyboard while it takes the keys, see the reader's test).
    std::size_t grid_node = platform::kNoA11yNode;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        if (tree.nodes[i].role == platform::A11yRole::Table) grid_node = i;
    }
    ASSERT_NE(grid_node, platform::kNoA11yNode);
    std::vector<std::tuple<std::string, std::string, bool>> heads;
    for (const platform::A11yNode& n : tree.nodes) {
        if (n.role != platform::A11yRole::ColumnHeader) continue;
        heads.emplace_back(n.id, n.label, n.selected);
        EXPECT_EQ(n.parent, grid_node) << n.id;
        EXPECT_LT(n.left, n.right);
        EXPECT_LT(n.top, n.bottom);
    }
    const std::vector<std::tuple<std::string, std::string, bool>> expected{
        {"table/head/0", "id", false}, {"table/head/1", "name", true}, {"table/head/2", "city", false}};
    EXPECT_EQ(heads, expected);
    grid.selected.clear();
    const std::size_t before = tree.nodes.size();
    draw(whole_window());
    EXPECT_EQ(tree.nodes.size(), before) << "no tree, no nodes";
}

}  // namespace
}  // namespace quorvel
