// The tool window's size: fitted to its content the first time it shows (a list that fills the
// window gives its natural size while the window measures), never larger than the main window,
// the size it has kept when it opens again, a form that grows kept centred, and the loop told to
// draw the frames a window still needs to settle.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/ui_context.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

ImGuiWindow* window_of(const char* id) {
    // The frame's label is the title then "###" and the id.
    return ImGui::FindWindowByName((std::string("List###") + id).c_str());
}

// A window whose only content is a list filling it, 500 x 300 points when it may choose.
void list_window(ToolWindowFit fit, ImVec2 natural = ImVec2(500, 300)) {
    ToolWindow window("list", "List", ToolWindowOptions{.fit = fit});
    if (window.visible()) {
        ImGui::BeginChild("rows", fill_or_natural(ImVec2(0, 0), natural));
        ImGui::TextUnformatted("a row");
        ImGui::EndChild();
    }
}

TEST(ToolWindow, AListWindowOpensFittedToItsListAndTheLoopIsToldUntilItIs) {
    test::HeadlessUi ui;
    ui.frame([] { list_window(ToolWindowFit::First); });
    ImGuiWindow* w = window_of("list");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Hidden) << "the first frame measures off the screen";
    EXPECT_TRUE(windows_settling(ImGui::GetCurrentContext())) << "the loop must draw the next frame unasked";
    int frames = 1;
    while (windows_settling(ImGui::GetCurrentContext()) && frames < 10) {
        ui.frame([] { list_window(ToolWindowFit::First); });
        ++frames;
    }
    EXPECT_LE(frames, 4) << "settles within a few frames";
    EXPECT_FALSE(w->Hidden);
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_FLOAT_EQ(w->Size.x, 500 + style.WindowPadding.x * 2);
    EXPECT_FLOAT_EQ(w->Size.y, 300 + style.WindowPadding.y * 2 + w->TitleBarHeight());
    // Settled, it stays so: a still window costs no frames.
    ui.frame([] { list_window(ToolWindowFit::First); });
    EXPECT_FALSE(windows_settling(ImGui::GetCurrentContext()));
}

// A title longer than its window's bar ends in "…" before the close box (the toolkit would let
// it run up to the box and under it), at the interface's sizes of 100 % and 200 %; a title that
// fits is shown whole. The window stays the same window whatever its title shows.
TEST(ToolWindow, ALongTitleEndsBeforeTheCloseBox) {
    std::string name = "Properties of quarterly-export-of-the-payment-service-access-log";
    while (name.size() < 150) name += "-and-more";
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        test::HeadlessUi ui(800, 600);
        ImGui::GetStyle().ScaleAllSizes(scale);
        ImGui::GetIO().FontGlobalScale = scale;
        const auto draw = [&](const std::string& title) {
            ToolWindow window("props", title, ToolWindowOptions{.fit = ToolWindowFit::First, .first_size = ImVec2(360, 200)});
            if (window.visible()) ImGui::TextUnformatted("a row");
        };
        for (int i = 0; i < 4; ++i) ui.frame([&] { draw(name); });
        const ProbeItem* title = ui.probe().find("props/title");
        ASSERT_NE(title, nullptr);
        EXPECT_LE(title->x1, title->clip_x1) << "the title runs under the close box";
        EXPECT_GT(title->x1, title->clip_x1 - 60 * scale) << "the title uses the room it has";
        EXPECT_TRUE(title->text.starts_with("Properties of q") && title->text.ends_with("\xE2\x80\xA6"))
            << title->text;
        const ImGuiWindow* w = ImGui::FindWindowByName("###props");
        ASSERT_NE(w, nullptr);
        for (int i = 0; i < 2; ++i) ui.frame([&] { draw("Properties of a.log"); });
        EXPECT_EQ(ui.probe().find("props/title")->text, "Properties of a.log") << "a short title whole";
        EXPECT_EQ(ImGui::FindWindowByName("###props"), w) << "the same window";
    }
}

// The title as the window shows it once it has settled, drawing only the frames the loop draws
// unasked (those while a window settles): a form of every width, and a window fitted once, with
// titles that fit their bar whole and titles that do not. A title that fits shows whole, else
// its start and "…", using the room before the close box; the title of a form was cut against
// its width while it was still being measured, and no later frame put it right.
TEST(ToolWindow, ATitleShowsWholeWhenItFitsElseItsStart) {
    struct Case {
        const char* name;
        ToolWindowOptions options;
        float body;  // the content's width, points
        std::string title;
        bool whole;
    };
    const std::string long_title = "Unsaved edits from the last session, and a good deal more of a title than the window";
    const Case cases[] = {
        {"narrow form", ToolWindowOptions{}, 200, "Column \xE2\x80\x9Cqty\xE2\x80\x9D", true},
        {"wide form", ToolWindowOptions{}, 550, "Unsaved edits from the last session", true},
        {"form without a close box", ToolWindowOptions{.close_box = false}, 550, "Unsaved edits from the last session", true},
        {"form, long title", ToolWindowOptions{}, 300, long_title, false},
        {"fitted once", ToolWindowOptions{.fit = ToolWindowFit::First}, 200, "Column \xE2\x80\x9Cqty\xE2\x80\x9D", true},
        {"fitted once, long title", ToolWindowOptions{.fit = ToolWindowFit::First}, 300, long_title, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HeadlessUi ui(800, 600);
        const auto draw = [&] {
            ToolWindow window("titled", c.title, c.options);
            if (window.visible()) ImGui::Button("body", ImVec2(c.body, 40));
        };
        int frames = 0;
        do {
            ui.frame(draw);
        } while (windows_settling(ImGui::GetCurrentContext()) && ++frames < 10);
        ASSERT_LT(frames, 10) << "it settles";
        const ProbeItem* title = ui.probe().find("titled/title");
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(title->visible);
        EXPECT_LE(title->x1, title->clip_x1) << "the title runs under the close box";
        if (c.whole) {
            EXPECT_EQ(title->text, c.title);
        } else {
            const std::string ellipsis = "\xE2\x80\xA6";
            ASSERT_TRUE(title->text.ends_with(ellipsis)) << title->text;
            const std::string start = title->text.substr(0, title->text.size() - ellipsis.size());
            EXPECT_TRUE(start.size() > 10 && c.title.starts_with(start)) << title->text;
            EXPECT_GT(title->x1, title->clip_x1 - 2 * ImGui::GetFontSize()) << "the title uses the room it has";
        }
    }
}

TEST(ToolWindow, NeverLargerThanTheMainWindow) {
    test::HeadlessUi ui(800, 600);
    for (int i = 0; i < 4; ++i) ui.frame([] { list_window(ToolWindowFit::First, ImVec2(1500, 1200)); });
    const ImGuiWindow* w = window_of("list");
    ASSERT_NE(w, nullptr);
    EXPECT_LE(w->Size.x, 800);
    EXPECT_LE(w->Size.y, 600);
    EXPECT_GE(w->Pos.x, 0);
    EXPECT_GE(w->Pos.y, 0);
}

TEST(ToolWindow, AListTallerThanTheMainWindowSettlesWithoutTheWindowsOwnScrollBar) {
    // Measured at its natural height, the window is clamped to the main window; its list then
    // fills what is left and scrolls by itself, and the window's own scroll bar (shown for the
    // measured content) goes in the frame after, which the loop must be told to draw.
    test::HeadlessUi ui(800, 300);
    int frames = 0;
    do {
        ui.frame([] { list_window(ToolWindowFit::First, ImVec2(400, 900)); });
    } while (windows_settling(ImGui::GetCurrentContext()) && ++frames < 10);
    const ImGuiWindow* w = window_of("list");
    ASSERT_NE(w, nullptr);
    EXPECT_LE(w->Size.y, 300);
    EXPECT_FALSE(w->ScrollbarY);
    EXPECT_LT(frames, 10) << "it settles";
}

TEST(ToolWindow, TheSizeItWasGivenWinsWhenItOpensAgain) {
    test::HeadlessUi ui;
    for (int i = 0; i < 4; ++i) ui.frame([] { list_window(ToolWindowFit::First); });
    ImGuiWindow* w = window_of("list");
    ASSERT_NE(w, nullptr);
    // As the user's drag leaves it.
    ImGui::SetWindowSize(w, ImVec2(640, 420));
    ui.frame([] { list_window(ToolWindowFit::First); });
    // Closed a while, then opened again.
    for (int i = 0; i < 3; ++i) ui.frame([] {});
    for (int i = 0; i < 3; ++i) ui.frame([] { list_window(ToolWindowFit::First); });
    EXPECT_FLOAT_EQ(w->Size.x, 640);
    EXPECT_FLOAT_EQ(w->Size.y, 420);
}

TEST(ToolWindow, AFormThatGrowsAsksForTheFrameThatFitsIt) {
    test::HeadlessUi ui;
    int lines = 1;
    const auto form = [&] {
        ToolWindow window("form", "Form", ToolWindowOptions{});
        if (window.visible()) {
            for (int i = 0; i < lines; ++i) ImGui::TextUnformatted("a line of the form that is rather long");
        }
    };
    for (int i = 0; i < 4; ++i) ui.frame(form);
    ASSERT_FALSE(windows_settling(ImGui::GetCurrentContext()));
    const ImGuiWindow* w = ImGui::FindWindowByName("Form###form");
    ASSERT_NE(w, nullptr);
    const float before = w->Size.y;
    // A worker's result arrives: one frame draws more than the window was fitted to.
    lines = 4;
    ui.frame(form);
    EXPECT_TRUE(windows_settling(ImGui::GetCurrentContext())) << "the rows past its edge need another frame";
    ui.frame(form);
    EXPECT_GT(w->Size.y, before + ImGui::GetTextLineHeight() * 2);
    EXPECT_FALSE(windows_settling(ImGui::GetCurrentContext()));
    // Grown, it is still centred over the main window (the user has not moved it).
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    EXPECT_NEAR(w->Pos.x + w->Size.x / 2, centre.x, 1);
    EXPECT_NEAR(w->Pos.y + w->Size.y / 2, centre.y, 1);
}

// A form whose content changes under its fields (an error line, then a preview that widens and
// lengthens it, then a shorter one) is re-centred for its new size in the frame it changes, and
// in that same frame draws its content inside its window: a form moved after it began drew
// the content at its new place clipped to its old one, its fields cut away until another frame.
TEST(ToolWindow, AFormThatChangesSizeDrawsItsContentWhereItIs) {
    test::HeadlessUi ui(800, 600);
    ImVec2 body(200, 20);
    int lines = 1;
    const auto form = [&] {
        ToolWindow window("form", "Form", ToolWindowOptions{});
        if (window.visible()) {
            ImGui::Button("field", body);
            note_item("form/field");
            for (int i = 0; i < lines; ++i) ImGui::TextUnformatted("a line under the field");
        }
    };
    for (int i = 0; i < 4; ++i) ui.frame(form);
    const struct {
        ImVec2 body;
        int lines;
    } steps[] = {{{200, 20}, 1}, {{600, 20}, 12}, {{600, 20}, 12}, {{300, 20}, 2}, {{300, 20}, 2}, {{700, 20}, 20}};
    for (const auto& step : steps) {
        body = step.body;
        lines = step.lines;
        SCOPED_TRACE(testing::Message() << body.x << " wide, " << lines << " lines");
        // The frame that draws more than the window was fitted to, and the frame that fits it.
        for (int frame = 0; frame < 2; ++frame) {
            ui.frame(form);
            const ProbeItem* field = ui.probe().find("form/field");
            const ProbeItem* window = ui.probe().find("form/window");
            ASSERT_NE(field, nullptr);
            ASSERT_NE(window, nullptr);
            EXPECT_GE(field->y0, field->clip_y0) << "the field is cut away at the top";
            EXPECT_GE(field->x0, field->clip_x0) << "the field is cut away at the left";
            EXPECT_GE(field->clip_y0, window->y0);
            EXPECT_LE(field->clip_y1, window->y1);
        }
        const ImGuiWindow* w = ImGui::FindWindowByName("Form###form");
        ASSERT_NE(w, nullptr);
        const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
        EXPECT_NEAR(w->Pos.x + w->Size.x / 2, centre.x, 1) << "kept centred";
        EXPECT_NEAR(w->Pos.y + w->Size.y / 2, centre.y, 1) << "kept centred";
    }
}

TEST(ToolWindow, WrappedTextIsMeasuredAtItsOwnWidth) {
    test::HeadlessUi ui;
    const auto draw = [] {
        ToolWindow window("list", "List", ToolWindowOptions{.fit = ToolWindowFit::First});
        if (window.visible()) {
            push_text_wrap(400);
            ImGui::TextUnformatted("Words that would break after every one of them if they wrapped at the edge of a window "
                                   "that is still to be sized, and so make it a narrow column of single words.");
            ImGui::PopTextWrapPos();
        }
    };
    for (int i = 0; i < 4; ++i) ui.frame(draw);
    const ImGuiWindow* w = window_of("list");
    ASSERT_NE(w, nullptr);
    EXPECT_GT(w->Size.x, 380);
    EXPECT_LT(w->Size.x, 440);
}

// The options a window takes from the kit: a first size (a width, its height from its content),
// collapsing only when asked, a form that is never resized by hand, and Escape while it has the
// focus closing it as its close box does.
struct Shown {
    ImVec2 size;
    bool closed = false;
};

Shown show_body(test::HeadlessUi& ui, const ToolWindowOptions& options, int frames = 4) {
    Shown shown;
    for (int i = 0; i < frames; ++i) {
        ui.frame([&] {
            ToolWindow window("body", "Body", options);
            if (window.visible()) ImGui::Button("body", ImVec2(120, 40));
            shown.size = ImGui::GetWindowSize();
            shown.closed = shown.closed || window.closed();
        });
    }
    return shown;
}

TEST(ToolWindow, FirstSizeFlagsAndEscapeFollowTheOptions) {
    struct Case {
        const char* name;
        ToolWindowOptions options;
        float width;  // 0: fits its body
        bool auto_resize;
        bool collapses;
    };
    const Case cases[] = {
        {"form", ToolWindowOptions{}, 0, true, false},
        {"fitted once", ToolWindowOptions{.fit = ToolWindowFit::First}, 0, false, false},
        {"first width", ToolWindowOptions{.fit = ToolWindowFit::First, .first_size = ImVec2(320, 0)}, 320, false, false},
        {"collapsible", ToolWindowOptions{.fit = ToolWindowFit::First, .first_size = ImVec2(760, 0), .collapsible = true},
         760, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImGuiWindowFlags flags = tool_window_flags(c.options);
        EXPECT_EQ((flags & ImGuiWindowFlags_AlwaysAutoResize) != 0, c.auto_resize);
        EXPECT_EQ((flags & ImGuiWindowFlags_NoCollapse) == 0, c.collapses);
        test::HeadlessUi ui;
        const Shown shown = show_body(ui, c.options);
        if (c.width > 0) {
            EXPECT_FLOAT_EQ(shown.size.x, c.width);
        } else {
            EXPECT_LT(shown.size.x, 200.0f) << "the window fits its body";
            EXPECT_GE(shown.size.x, 120.0f);
        }
        EXPECT_LT(shown.size.y, 200.0f) << "without a height the window is as tall as its body";
        EXPECT_FALSE(shown.closed);
        ui.key(ImGuiKey_Escape);
        EXPECT_TRUE(show_body(ui, c.options, 1).closed) << "Escape while focused closes it";
    }
}

}  // namespace
}  // namespace quorvel
