// The central view drawn in a toolkit frame without a display: the panes of a split and of a
// second pane, and a view this build cannot draw shown as text under its notice.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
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
    // One frame of the central view, with these input events when given.
    void frame(FrameInput* input = nullptr) {
        ui.frame([&] {
            FrameContext ctx;
            ctx.input = input;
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

// A go-to sets the scroll request once for the tab; the upper pane is drawn first but has
// neither the keys nor a press, so it must leave the request to the lower pane, which has.
TEST_F(CentralDrawTest, AScrollRequestMovesThePaneWithTheKeysNotTheOther) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += "row " + std::to_string(i) + "\n";
    Document& doc = add(text);
    doc.second_pane = SecondPane{};
    doc.second_pane->view_top = text.find("row 300\n");
    FrameInput input;
    const auto draw = [&] { frame(&input); };
    draw();
    const std::uint64_t target = text.find("row 450\n");
    doc.set_caret(target);
    doc.scroll_to_caret = true;
    draw();
    EXPECT_EQ(doc.second_pane->view_top, text.find("row 300\n")) << "the upper pane keeps its place";
    ASSERT_GT(doc.view_top(), text.find("row 300\n")) << "the lower pane scrolled";
    EXPECT_LE(doc.view_top(), target);
    EXPECT_FALSE(doc.scroll_to_caret);
}

// The bar under an unwrapped text scrolls it sideways: a press at the track's right end shows
// the end of the widest row, one at its left end the row's start.
TEST_F(CentralDrawTest, PressingTheHorizontalBarScrollsTheTextSideways) {
    Document& doc = add(std::string(3000, 'x') + "\n");
    FrameInput input;
    const auto draw = [&] { frame(&input); };
    draw();
    ASSERT_GE(doc.view.widest_row, 3000u);
    const float width = doc.view.text_right - doc.view.text_left;
    const float most = doc.view.char_width * float(doc.view.widest_row + 4) - width;
    ASSERT_GT(most, 0.0f);
    const float bar_y = doc.view.text_bottom + 7;
    struct Case {
        const char* where;
        float x;
        float hscroll;
    } cases[] = {{"right end", doc.view.text_right - 1, most}, {"left end", doc.view.text_left + 1, 0}};
    for (const Case& c : cases) {
        ui.click_at(ImVec2(c.x, bar_y));
        while (ui.pending()) draw();
        EXPECT_NEAR(doc.view.hscroll, c.hscroll, 0.5f) << c.where;
    }
}

// Over the text the pointer is the text cursor; over the vertical bar it stays the arrow.
TEST_F(CentralDrawTest, ThePointerIsTheTextCursorOverTheTextOnly) {
    Document& doc = add("some text\n");
    FrameInput input;
    const auto draw = [&] { frame(&input); };
    draw();
    struct Case {
        const char* where;
        ImVec2 at;
        ImGuiMouseCursor cursor;
    } cases[] = {{"text", ImVec2(doc.view.text_left + 20, doc.view.text_top + 5), ImGuiMouseCursor_TextInput},
                 {"vertical bar", ImVec2(doc.view.text_right + 7, doc.view.text_top + 5), ImGuiMouseCursor_Arrow}};
    for (const Case& c : cases) {
        ui.move_to(c.at);
        draw();
        EXPECT_EQ(ImGui::GetMouseCursor(), c.cursor) << c.where;
    }
}

// Enter after a block opener indents by the file's own step, measured from its start, also
// when syntax highlighting (and with it the indent guides) is off.
TEST_F(CentralDrawTest, EnterIndentsCodeByTheFilesStepWithHighlightingOff) {
    app->settings.syntax = false;
    const std::string text = "if x:\n  a = 1\n  if y:\n    b = 2\n";
    Document& doc = add(text);
    doc.language_override = std::uint8_t(LanguageTag::Python);
    frame();
    doc.set_caret(text.find("if y:") + 5);
    FrameInput input;
    input.events.push_back(InputEvent::key_press(Key::Enter));
    frame(&input);
    EXPECT_EQ(text_of(doc), "if x:\n  a = 1\n  if y:\n    \n    b = 2\n");
}

// Code languages draw their rows a fifth taller than plain text, in whole points; other
// languages keep the font's own line height.
TEST_F(CentralDrawTest, CodeRowsAreAFifthTallerThanPlainRows) {
    struct Case {
        const char* name;
        LanguageTag tag;
        bool taller;
    } cases[] = {{"plain", LanguageTag::Plain, false}, {"json", LanguageTag::Json, false},
                 {"c", LanguageTag::C, true},          {"markdown", LanguageTag::Markdown, true},
                 {"makefile", LanguageTag::Makefile, true}};
    Document& doc = add("int main() {}\n");
    doc.language_override = std::uint8_t(LanguageTag::Plain);
    frame();
    const float plain = doc.view.row_height;
    ASSERT_GT(plain, 1.0f);
    for (const Case& c : cases) {
        doc.language_override = std::uint8_t(c.tag);
        frame();
        EXPECT_EQ(doc.view.row_height, c.taller ? std::round(plain * 1.2f) : plain) << c.name;
    }
}

TEST_F(CentralDrawTest, TypingIntoTwoPanesOfOneTabEditsItOnce) {
    Document& doc = add("text\n");
    doc.second_pane = SecondPane{};
    FrameInput input;
    input.events.push_back(InputEvent::typed("x"));
    frame(&input);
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
