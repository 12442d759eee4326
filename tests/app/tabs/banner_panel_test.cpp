// The notice above the text in a headless frame: its buttons stay inside the panel whatever the
// notice says, a text too long for the row ends before them, and a short one is drawn whole.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/frame/frame_test_documents.h"
#include "app/tabs/banner.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

TEST(BannerPanel, ButtonsStayInsideAndALongTextEndsBeforeThem) {
    const std::string long_name =
        "report \"quoted\" 'single' données ünïcödé 日本語 " + std::string(150, 'n') + ".log";
    struct Case {
        const char* what;
        DocNotice notice;
        bool whole;  // the text is drawn whole
    };
    const Case cases[] = {
        {"a short note", DocNotice{.text = "Saved."}, true},
        {"a note naming a long file", DocNotice{.text = "Unpacked copy of " + long_name + " (read-only)"}, false},
        {"a rotated log whose earlier file has a long name",
         DocNotice{.kind = DocNotice::Kind::Rotated, .previous = "/srv/logs/" + long_name + ".1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        App app([] {});
        test::HeadlessUi ui(560, 400);
        Document& doc = add_text_tab(app, "one\n");
        doc.notice = c.notice;
        BannerPanel& panel = app.windows.find<BannerPanel>();
        panel.dock(PanelPlace{.side = PanelSide::Top, .free = {0, 0, 560, 400}});
        for (int i = 0; i < 3; ++i) ui.frame([&] { test::draw_window(panel, app); });
        const ProbeItem* text = ui.probe().find("banner/text");
        ASSERT_NE(text, nullptr);
        const BannerContent content = banner_content(c.notice, false);
        const ProbeItem* last = ui.probe().find("banner/" + std::to_string(content.buttons.size() - 1));
        const ProbeItem* first = ui.probe().find("banner/0");
        ASSERT_TRUE(first && last);
        EXPECT_LE(last->x1, last->clip_x1 + 0.5f) << "the last button is inside the panel";
        EXPECT_LE(text->x1, first->x0) << "the text ends before the buttons";
        EXPECT_EQ(text->text, content.text);
        const float whole = ImGui::CalcTextSize(content.text.c_str()).x;
        if (c.whole) {
            EXPECT_NEAR(text->x1 - text->x0, whole, 0.5f);
        } else {
            EXPECT_LT(text->x1 - text->x0, whole);
        }
    }
}

}  // namespace
}  // namespace quorvel
