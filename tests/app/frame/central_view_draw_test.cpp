// The central view drawn in a toolkit frame without a display: the panes of a split and of a
// second pane, and a view this build cannot draw shown as text under its notice.
#include <gtest/gtest.h>

#include <imgui.h>

#include <optional>
#include <string>

#include "app/app.h"
#include "frame_test_documents.h"
#include "app/frame/central_view.h"
#include "app/tables/table_commands.h"
#include "view/table_view.h"
#include "view/text_view.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

struct CentralDrawTest : ::testing::Test {
    test::HeadlessUi ui{1280, 800};
    std::shared_ptr<App> app = std::make_shared<App>(RepaintNotifier{});
    std::optional<CentralChoice> drawn;

    CentralDrawTest() {
        // No panels: the central view has the whole window.
        app->windows.host.central = PanelRect{0, 0, 1280, 800};
    }
    Document& add(const std::string& text) {
        app->tabs.push_back(text_document(app->tabs.size() + 1, text));
        return *app->tabs.back();
    }
    void central(FrameContext& ctx) {
        if (const auto d = draw_central_view(*app, ctx)) drawn = d->choice;
    }
    void frame() {
        ui.frame([&] {
            FrameContext ctx;
            central(ctx);
        });
    }
};

TEST_F(CentralDrawTest, ASplitDrawsBothTabsBesideTheMiddleLine) {
    Document& left = add("left side\n");
    Document& right = add("right side\n");
    app->active_tab = 0;
    left.split_partner = SplitPartner{right.id(), SplitSync::Position, std::nullopt};
    frame();
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(drawn->kind, CentralKind::Split);
    EXPECT_EQ(drawn->partner, &right);
    EXPECT_LE(left.view.text_right, 638.0f);
    EXPECT_GE(right.view.text_left, 642.0f);
    EXPECT_LE(right.view.text_right, 1280.0f);
    EXPECT_EQ(left.split_partner->synced_top, std::optional<std::uint64_t>(0)) << "the link noted after the view";
}

TEST_F(CentralDrawTest, TheUpperPaneDrawsTheSecondViewStateAndKeepsItApart) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += "row " + std::to_string(i) + "\n";
    Document& doc = add(text);
    doc.second_pane = SecondPane{};
    doc.second_pane->view_top = text.find("row 300\n");
    doc.set_view_top(text.find("row 10\n"));
    frame();
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(drawn->kind, CentralKind::SecondPane);
    EXPECT_EQ(doc.view_top(), text.find("row 10\n")) << "the lower pane keeps the tab's own state";
    EXPECT_EQ(doc.second_pane->view_top, text.find("row 300\n"));
    EXPECT_LT(doc.second_pane->view.text_bottom, 401.0f) << "upper pane above the line";
    EXPECT_GT(doc.view.text_top, 401.0f) << "lower pane below it";
}

TEST_F(CentralDrawTest, TypingIntoTwoPanesOfOneTabEditsItOnce) {
    Document& doc = add("text\n");
    doc.second_pane = SecondPane{};
    FrameInput input;
    input.events.push_back(InputEvent::typed("x"));
    ui.frame([&] {
        FrameContext ctx;
        ctx.input = &input;
        central(ctx);
    });
    EXPECT_EQ(doc.tree.read_vec(0, doc.text_length()).value_or(""), "xtext\n");
}

TEST_F(CentralDrawTest, AHexTabIsDrawnByTheHexViewNotTheText) {
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + "\n";
    Document& doc = add(text);
    doc.set_hex_view(true);
    const std::uint64_t caret = text.find("line 3000\n");
    doc.set_selection(caret, caret);
    doc.scroll_to_caret = true;
    frame();
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(drawn->kind, CentralKind::Hex);
    // The hex view scrolled its 16-byte rows to the caret; the text view's rows stayed as they were.
    EXPECT_GT(doc.code_view.hex_top_row, 0u);
    EXPECT_LE(doc.code_view.hex_top_row, caret / 16);
    EXPECT_EQ(doc.view_top(), 0u);
}

// The View menu's line-numbers switch reaches both painters each frame: the text view's gutter
// is 6 points wide when it is off, the grid draws no row-number gutter.
TEST_F(CentralDrawTest, TheLineNumbersSwitchShowsAndHidesTheGutterOfTextAndGrid) {
    std::string text = "id,name\n";
    for (int i = 0; i < 1200; ++i) text += std::to_string(i) + ",row\n";
    Document& doc = add(text);
    EXPECT_FALSE(app->settings.gutter) << "off by default";

    frame();
    EXPECT_FLOAT_EQ(doc.view.text_left, 6 + 6) << "the gutter, then 6 points before the text";
    app->settings.gutter = true;
    frame();
    // 1,201 lines: four digits and one column more, 24 points, then the 6 before the text.
    EXPECT_FLOAT_EQ(doc.view.text_left, doc.view.char_width * 5 + 24 + 6);

    doc.table_view = true;
    const auto row_x = [&] {
        frame();
        const ProbeItem* row = ui.probe().find("table/row/0");
        return row ? row->x : -1.0f;
    };
    app->settings.gutter = false;
    const float off = row_x();
    EXPECT_FLOAT_EQ(off, 4) << "the first column starts at the area's left edge";
    app->settings.gutter = true;
    const float on = row_x();
    const float char_w = text_pixels(app->settings.font_size) * 0.6f;  // no text layer: the estimate
    EXPECT_NEAR(on - off, table_gutter_width(char_w, doc.tree.line_count().lines), 0.01f);
    EXPECT_NEAR(on - off, char_w * 4 + 16, 0.01f);
}

// The grid only asks for a font size; the App takes it into its settings after the frame.
TEST_F(CentralDrawTest, CtrlWheelOverTheGridZoomsTheAppsFont) {
    Document& doc = add("id,name\n1,ann\n2,bob\n");
    doc.table_view = true;
    app->settings.font_size = 14;
    frame();
    ui.move_to(ImVec2(400, 300));
    ui.frame([&] {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = true;
        io.MouseWheel = 1;
        FrameContext ctx;
        central(ctx);
        io.KeyCtrl = false;  // the toolkit checks it against its own modifiers
    });
    EXPECT_FLOAT_EQ(app->settings.font_size, 14 * 1.1f);
}

}  // namespace
}  // namespace quorvel
