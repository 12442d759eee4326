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

void draw_line(const JobLine& line, JobLineChoice* choice = nullptr) {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(900, 100));
    ImGui::Begin("job-host");
    ImGui::TextUnformatted("Tool");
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
