// The Highlights window's rules: the flag marks after a pattern, applying one frame's edits
// (a removal, then an addition through the colour rules of add_highlight), and the window drawn
// over a real App: a switch changes the list only after drawing, and closing the window in the
// frame of a switch drops the switch.
#include "app/find/search/highlights_window.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

TEST(HighlightFlagMarks, InTheirOrder) {
    EXPECT_EQ(highlight_flag_marks(SearchQuery{"x"}), "");
    EXPECT_EQ(highlight_flag_marks(SearchQuery{"x", true, true, true}), " .* Aa W");
    EXPECT_EQ(highlight_flag_marks(SearchQuery{"x", false, true, false}), " Aa");
}

TEST(ApplyHighlightEdits, RemovesThenAddsInTheFreedColour) {
    std::vector<Highlight> list;
    for (std::uint64_t c = 0; c < 8; ++c) list.push_back(Highlight{true, c, SearchQuery{"p" + std::to_string(c)}});
    HighlightEdits edits;
    edits.remove = 3;
    edits.add = SearchQuery{"new"};
    EXPECT_TRUE(apply_highlight_edits(list, edits));
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[3].query.pattern, "p4") << "later entries move up";
    EXPECT_EQ(list.back().query.pattern, "new");
    EXPECT_EQ(list.back().colour, 3u) << "the removed entry's colour is free again";

    // The same pattern and flags again only switches its entry back on.
    list.back().enabled = false;
    EXPECT_TRUE(apply_highlight_edits(list, HighlightEdits{false, std::nullopt, SearchQuery{"new"}}));
    EXPECT_EQ(list.size(), 8u);
    EXPECT_TRUE(list.back().enabled);

    EXPECT_FALSE(apply_highlight_edits(list, HighlightEdits{false, 99, std::nullopt})) << "a row past the list";
    EXPECT_FALSE(apply_highlight_edits(list, HighlightEdits{}));
    EXPECT_TRUE(apply_highlight_edits(list, HighlightEdits{true, std::nullopt, std::nullopt}));
}

class HighlightsWindowFrames : public ::testing::Test {
protected:
    HighlightsWindowFrames() {
        app.memory.highlights.push_back(Highlight{true, 0, SearchQuery{"error"}});
        app.services.save_session = [this](App&) { ++saves; };
        app.run.session_saving = true;
        window().open();
    }
    HighlightsWindow& window() { return app.windows.find<HighlightsWindow>(); }
    // One frame of the window; `escape` presses Escape in it (on top of the queued input).
    void frame(bool escape = false) {
        ui.frame([&] {
            if (escape) {
                ImGui::GetIO().KeysDown[ImGuiKey_Escape] = true;
                ImGui::GetIO().KeysDownDuration[ImGuiKey_Escape] = 0.0f;
            }
            if (window().shown(app)) test::draw_window(window(), app);
            window().apply(app);
        });
    }

    test::HeadlessUi ui;
    App app{RepaintNotifier{}};
    int saves = 0;
};

TEST_F(HighlightsWindowFrames, ASwitchChangesTheListAfterDrawingAndClosingInItsFrameDropsIt) {
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(ui.click("highlights/row/0/on"));
    frame();
    frame();  // the release: the switch flips
    EXPECT_FALSE(app.memory.highlights[0].enabled);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(window().shown(app));

    ASSERT_TRUE(ui.click("highlights/row/0/on"));
    frame();
    frame(true);  // the switch flips back and Escape closes the window in the same frame
    EXPECT_FALSE(window().shown(app)) << "closed";
    EXPECT_FALSE(app.memory.highlights[0].enabled) << "the closing frame's switch is dropped";
    EXPECT_EQ(saves, 1);
}

}  // namespace
}  // namespace quorvel
