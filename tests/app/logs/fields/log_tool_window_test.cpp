// The frame of the log tool windows: each window's first size and whether the user may resize
// it, and Escape while it has the focus counting as closing it.
#include <gtest/gtest.h>

#include "app/logs/fields/log_tool_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

struct Shown {
    ImVec2 size;
    bool closed = false;
};

// Frames of the window with a small body until it settled, then its size.
Shown show(test::HeadlessUi& ui, const LogToolFrame& frame, int frames = 4) {
    Shown shown;
    for (int i = 0; i < frames; ++i) {
        ui.frame([&] {
            LogToolWindow window(frame);
            if (window.visible()) ImGui::Button("body", ImVec2(120, 40));
            shown.size = ImGui::GetWindowSize();
            shown.closed = shown.closed || window.closed();
        });
    }
    return shown;
}

TEST(LogToolWindow, FirstSizeFollowsTheWindowsRow) {
    struct Case {
        const LogToolFrame* frame;
        float width;   // 0: fits its body
        float height;  // 0: fits its body
    };
    const Case cases[] = {
        {&kMergeLogsFrame, 520, 0}, {&kIdPatternsFrame, 320, 0}, {&kTimeRangeFrame, 0, 0},
        {&kPatternsFrame, 760, 0},  {&kLogReportFrame, 880, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.frame->id));
        test::HeadlessUi ui;
        const Shown shown = show(ui, *c.frame);
        if (c.width > 0) {
            EXPECT_FLOAT_EQ(shown.size.x, c.width);
        } else {
            EXPECT_LT(shown.size.x, 200.0f) << "a fixed window fits its body";
            EXPECT_GE(shown.size.x, 120.0f);
        }
        if (c.height > 0) {
            EXPECT_FLOAT_EQ(shown.size.y, c.height);
        } else {
            EXPECT_LT(shown.size.y, 200.0f) << "without a height the window is as tall as its body";
        }
        EXPECT_FALSE(shown.closed);
    }
}

TEST(LogToolWindow, OnlyTheFixedWindowRefusesResizingAndOnlyTheJobWindowsCollapse) {
    for (const LogToolFrame* frame : {&kMergeLogsFrame, &kIdPatternsFrame, &kTimeRangeFrame, &kPatternsFrame,
                                      &kLogReportFrame}) {
        SCOPED_TRACE(std::string(frame->id));
        const ImGuiWindowFlags flags = log_tool_flags(*frame);
        EXPECT_EQ((flags & ImGuiWindowFlags_NoResize) != 0, frame == &kTimeRangeFrame);
        const bool job_window = frame == &kPatternsFrame || frame == &kLogReportFrame;
        EXPECT_EQ((flags & ImGuiWindowFlags_NoCollapse) != 0, !job_window);
    }
}

TEST(LogToolWindow, EscapeWhileFocusedClosesIt) {
    test::HeadlessUi ui;
    EXPECT_FALSE(show(ui, kIdPatternsFrame).closed);
    ui.key(ImGuiKey_Escape);
    EXPECT_TRUE(show(ui, kIdPatternsFrame, 1).closed);
}

}  // namespace
}  // namespace quorvel
