// The names the filter and the column tools work with, and the conditions window's choices:
// what its buttons record while it draws is carried out only by apply; Escape leaves it open.
#include "app/tables/filter_rows_window.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/tables/table_test_documents.h"
#include "app/tables/table_export.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"
#include "view/table_view.h"
#include "file/paths.h"

namespace quorvel {
namespace {

TEST(TableNames, OutputNamesFromTheTabName) {
    const std::pair<const char*, const char*> filtered[] = {
        {"orders.csv", "orders.filtered.csv"}, {"sales.2024.csv", "sales.2024.filtered.csv"},
        {".hidden", ".hidden.filtered.csv"},   {"plain", "plain.filtered.csv"},
        {"..", "rows.filtered.csv"},           {"", "rows.filtered.csv"},
    };
    for (const auto& [name, file] : filtered) EXPECT_EQ(filtered_file_name(name), file) << name;
    const std::pair<const char*, const char*> stems[] = {
        {"sales.csv", "sales"}, {"sales.2024.csv", "sales.2024"}, {".bashrc", ".bashrc"}, {"README", "README"},
        {"..", ".."},
    };
    for (const auto& [name, stem] : stems) EXPECT_EQ(name_stem(name), stem) << name;
}

// One frame of the window as the frame's dialog step runs it: drawn from the read-only App
// while shown, then applied.
void dialog_frame(test::HeadlessUi& ui, FilterRowsWindow& window, App& app) {
    ui.frame([&] {
        if (window.shown(app)) test::draw_window(window, std::as_const(app));
        window.apply(app);
    });
}

// Frames until `done`, or false after a generous number of them.
bool frames_until(test::HeadlessUi& ui, FilterRowsWindow& window, App& app, const std::function<bool()>& done) {
    for (int i = 0; i < 30; ++i) {
        dialog_frame(ui, window, app);
        if (done()) return true;
    }
    return false;
}

TEST(FilterRowsWindow, RemoveRowsEscapeKeepsItAndShowStartsTheTask) {
    App app(RepaintNotifier{});
    Document& doc = add_table_tab(app, "id,city,qty\n1,Oslo,3\n2,Bergen,5\n");
    FilterRowsWindow window;
    test::HeadlessUi ui;
    const auto visible = [&](std::string_view id) {
        const ProbeItem* item = ui.probe().find(id);
        return item && item->visible;
    };

    // × removes its row and leaves the others in their order.
    window.open_with(app, doc, {RowCondition{0, ConditionOp::Contains, "a"}, RowCondition{2, ConditionOp::Contains, "b"}});
    ASSERT_TRUE(frames_until(ui, window, app, [&] { return visible("filter-rows/remove/0"); }));
    ASSERT_TRUE(ui.click("filter-rows/remove/0"));
    ASSERT_TRUE(frames_until(ui, window, app, [&] { return window.state() && window.state()->conditions.size() == 1; }));
    EXPECT_EQ(window.state()->conditions[0].column, 2u);
    EXPECT_EQ(window.state()->conditions[0].value, "b");

    // Escape leaves it open with the conditions typed so far, and filters nothing.
    for (int i = 0; i < 3; ++i) dialog_frame(ui, window, app);
    ui.key(ImGuiKey_Escape);
    for (int i = 0; i < 5; ++i) dialog_frame(ui, window, app);
    ASSERT_TRUE(window.shown(app));
    ASSERT_EQ(window.state()->conditions.size(), 1u);
    EXPECT_EQ(window.state()->conditions[0].value, "b");
    EXPECT_TRUE(app.tasks.tasks.empty());

    // "Show matching rows" closes it and starts the filtering task with the conditions shown.
    window.open(app, doc, 1);
    ASSERT_TRUE(frames_until(ui, window, app, [&] { return visible("filter-rows/show"); }));
    ASSERT_TRUE(ui.click("filter-rows/show"));
    ASSERT_TRUE(frames_until(ui, window, app, [&] { return !window.shown(app); }));
    ASSERT_EQ(app.tasks.tasks.size(), 1u);
    EXPECT_EQ(app.tasks.tasks[0].label, "Filtering rows");
}

}  // namespace
}  // namespace quorvel
