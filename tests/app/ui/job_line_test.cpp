// The per-tab job line in a headless frame: which of its items show for a running, a finished and
// a stale run, in which order, and what a click on Cancel or Run again reports.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/ui/job_line.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

// The line's items named in the probe, left to right.
std::vector<std::string> items_of(const test::HeadlessUi& ui) {
    std::vector<const ProbeItem*> items;
    for (const ProbeItem& item : ui.probe().items()) {
        if (item.id.starts_with("job/")) items.push_back(&item);
    }
    std::sort(items.begin(), items.end(), [](const ProbeItem* a, const ProbeItem* b) { return a->x < b->x; });
    std::vector<std::string> out;
    for (const ProbeItem* item : items) out.push_back(item->id.substr(4));
    return out;
}

// The line after a text "Tool" (noted as "lead"), or alone when `lead` is off, in a host window
// `width` points wide.
void draw_line(const JobLine& line, JobLineChoice* choice = nullptr, bool lead = true, float width = 900) {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(width, 100));
    ImGui::Begin("job-host");
    if (lead) {
        ImGui::TextUnformatted("Tool");
        note_item("lead");
    }
    const JobLineChoice made = job_line("job", line);
    if (choice && (made.cancel || made.run_again)) *choice = made;
    ImGui::End();
}

TEST(JobLine, ShowsTheItemsOfTheRunsStateInOrder) {
    struct Case {
        const char* name;
        JobLine line;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"running", {.running = true, .fraction = 0.42}, {"progress", "cancel"}},
        {"finished", {}, {}},
        {"stale", {.stale = true}, {"stale", "run-again"}},
        {"running over a changed document", {.running = true, .stale = true}, {"progress", "cancel", "stale", "run-again"}},
        {"stale without Run again", {.stale = true, .run_again = false}, {"stale"}},
        {"Run again once done", {.run_again_when_done = true}, {"run-again"}},
        {"no Run again while running", {.running = true, .run_again_when_done = true}, {"progress", "cancel"}},
        {"the stale note first", {.running = true, .stale = true, .run_again = false, .stale_first = true},
         {"stale", "progress", "cancel"}},
        {"the bar alone", {.running = true, .cancel = false, .stale = true, .run_again = false}, {"progress", "stale"}},
        {"Run again under its own name", {.stale = true, .run_again_id = "again"}, {"stale", "again"}},
        {"every item under its own name",
         {.running = true, .stale = true, .small_buttons = true, .progress_id = "status", .stale_id = "outdated"},
         {"status", "cancel", "outdated", "run-again"}},
    };
    for (const Case& c : cases) {
        test::HeadlessUi ui;
        ui.frame([&] { draw_line(c.line); });
        ui.frame([&] { draw_line(c.line); });
        EXPECT_EQ(items_of(ui), c.items) << c.name;
    }
    test::HeadlessUi ui;
    ui.frame([&] { draw_line({.running = true, .fraction = 0.42}); });
    ASSERT_NE(ui.probe().find("job/progress"), nullptr);
    EXPECT_EQ(ui.probe().find("job/progress")->text, "42%");
    ui.frame([&] { draw_line({.running = true, .fraction = 0.42, .bar_text = "searching 42%"}); });
    EXPECT_EQ(ui.probe().find("job/progress")->text, "searching 42%");
    ui.frame([&] { draw_line({.stale = true, .stale_text = "(outdated, run again)"}); });
    ASSERT_NE(ui.probe().find("job/stale"), nullptr);
    EXPECT_EQ(ui.probe().find("job/stale")->text, "(outdated, run again)");
}

// Where the line's first part goes: after the text before it (at the style's spacing or the one
// given), at the start of an empty line, and onto the next line when the row has no room.
TEST(JobLine, PlacesItsFirstPartOnTheRow) {
    struct Case {
        const char* name;
        JobLine line;
        bool lead;
        float width;
        float gap;        // from the lead's right edge, or from the window's left edge without one
        bool next_row;    // the bar goes under the lead
    };
    const float spacing = ImGuiStyle().ItemSpacing.x;
    const float padding = ImGuiStyle().WindowPadding.x;
    const Case cases[] = {
        {"after the text", {.running = true}, true, 900, spacing, false},
        {"a wider gap", {.running = true, .spacing = 16}, true, 900, 16, false},
        {"the stale note at the wider gap", {.stale = true, .spacing = 16}, true, 900, 16, false},
        {"beginning the line", {.running = true, .starts_line = true}, false, 900, padding, false},
        {"Run again beginning the line", {.run_again_when_done = true, .starts_line = true}, false, 900, padding, false},
        {"cut at the edge without wrapping", {.running = true, .bar_width = 200}, true, 240, spacing, false},
        {"wrapped when the row is full", {.running = true, .bar_width = 200, .wrap = true}, true, 240, padding, true},
        {"not wrapped while it fits", {.running = true, .wrap = true}, true, 900, spacing, false},
    };
    for (const Case& c : cases) {
        test::HeadlessUi ui;
        const auto draw = [&] { draw_line(c.line, nullptr, c.lead, c.width); };
        ui.frame(draw);
        ui.frame(draw);
        const auto items = items_of(ui);
        ASSERT_FALSE(items.empty()) << c.name;
        const ProbeItem* first = ui.probe().find("job/" + items.front());
        ASSERT_NE(first, nullptr) << c.name;
        const ProbeItem* lead = ui.probe().find("lead");
        const float from = c.lead && !c.next_row ? lead->x1 : 10;
        EXPECT_NEAR(first->x0 - from, c.gap, 0.5f) << c.name;
        if (c.lead) {
            EXPECT_EQ(first->y0 > lead->y1, c.next_row) << c.name;
        }
    }
}

TEST(JobLine, ReportsTheButtonClicked) {
    for (const char* button : {"job/cancel", "job/run-again"}) {
        SCOPED_TRACE(button);
        const JobLine line{.running = true, .stale = true};
        JobLineChoice choice;
        test::HeadlessUi ui;
        const auto draw = [&] { draw_line(line, &choice); };
        ASSERT_TRUE(ui.frames_until(draw, [&] {
            const ProbeItem* item = ui.probe().find(button);
            return item && item->visible;
        }));
        ASSERT_TRUE(ui.click(button));
        while (ui.pending()) ui.frame(draw);
        ui.frame(draw);
        EXPECT_EQ(choice.cancel, std::string(button) == "job/cancel");
        EXPECT_EQ(choice.run_again, std::string(button) == "job/run-again");
    }
}

}  // namespace
}  // namespace quorvel
