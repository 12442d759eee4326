// The status bar's announcement node for screen readers, drawn in a headless frame over a real
// App while an accessibility tree is built: each message the status shows is one announcement
// (numbered, so the same words again are a new one), and the node goes with its message.
#include <gtest/gtest.h>

#include <imgui.h>

#include "app/app.h"
#include "app/status_bar/status_bar.h"
#include "platform/a11y_nodes.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"
#include "view/a11y.h"

namespace quorvel {
namespace {

class StatusAnnouncement : public ::testing::Test {
protected:
    StatusBar& bar() { return app.windows.find<StatusBar>(); }
    // One frame; the announcement node it built, if any.
    std::optional<platform::A11yNode> frame() {
        bar().dock(PanelPlace{.side = PanelSide::Bottom, .free = {0, 0, 1280, 800}, .separator = false});
        platform::A11yTree tree;
        ui.frame([&] {
            set_a11y_tree(ImGui::GetCurrentContext(), &tree);
            test::draw_window(bar(), app);
            set_a11y_tree(ImGui::GetCurrentContext(), nullptr);
            bar().apply(app);
        });
        for (const platform::A11yNode& n : tree.nodes)
            if (n.id == "quorvel-announcement") return n;
        return std::nullopt;
    }

    test::HeadlessUi ui;
    App app{RepaintNotifier{}};
};

TEST_F(StatusAnnouncement, EachMessageIsOneAnnouncementThatGoesWithIt) {
    EXPECT_FALSE(frame()) << "nothing to announce";

    app.set_status("Saved 9.38 KB in 0.00s.");
    const auto saved = frame();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value, "Saved 9.38 KB in 0.00s.");
    EXPECT_EQ(saved->role, platform::A11yRole::Status);
    EXPECT_TRUE(saved->polite);
    const auto again = frame();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->message, saved->message) << "the same message in the next frame";

    // The same words said again: a new message.
    app.set_status("Saved 9.38 KB in 0.00s.");
    const auto resaved = frame();
    ASSERT_TRUE(resaved);
    EXPECT_NE(resaved->message, saved->message);

    // An announcement of its own (Find All's count) replaces it, and stays while nothing
    // replaces it.
    app.status.announcement = "300 matches";
    auto count = frame();
    ASSERT_TRUE(count);
    EXPECT_EQ(count->value, "300 matches");
    count = frame();
    ASSERT_TRUE(count);
    EXPECT_EQ(count->value, "300 matches");

    // A message dismissed: its announcement goes with it.
    app.set_refusal("Nothing to undo");
    ASSERT_TRUE(frame());
    app.status.message.reset();
    EXPECT_FALSE(frame()) << "the message went";
}

}  // namespace
}  // namespace quorvel
