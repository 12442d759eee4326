// The column menu's actions carried out on the App: "Filter rows by this column…" limits the
// search bar's filter to the column and opens the bar as Find does, saying so on its message line.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/tables/table_test_documents.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/search_panel.h"
#include "app/tables/derive_window.h"
#include "app/tables/filter_rows_window.h"
#include "app/tables/table_actions.h"
#include "app/ui/window_set.h"
#include "view/table_view.h"

namespace quorvel {
namespace {

TEST(TableColumnActions, FilterByColumnLimitsTheFilterAndOpensTheSearchBar) {
    App app(RepaintNotifier{});
    Document& doc = add_table_tab(app, "id,city,qty\n1,Oslo,3\n2,Bergen,5\n");
    search_bar_state(app).query.pattern = "Oslo";
    search_bar_state(app).column = 2;  // left over from a saved search
    TableColumnAction action = make_table_action(doc.id(), TableActionKind::FilterByColumn, 1);
    action.names = {"city"};
    run_table_action(app, action);
    EXPECT_EQ(search_bar_state(app).column, 1u);
    EXPECT_TRUE(app.windows.find<SearchPanel>().switched_on());
    EXPECT_TRUE(search_bar_state(app).focus_field);
    EXPECT_FALSE(search_bar_state(app).replace_row_shown);
    EXPECT_EQ(search_bar_message(app), "Filter looks in column \xE2\x80\x9C" "city\xE2\x80\x9D only");
    EXPECT_EQ(search_bar_state(app).query.pattern, "Oslo");  // the pattern typed before stays
    EXPECT_FALSE(app.status.message.has_value());

    // An action for a tab that is no longer the active one does nothing.
    search_bar_state(app).column.reset();
    app.windows.find<SearchPanel>().set_switched_on(false);
    Document& other = add_table_tab(app, "a,b\n1,2\n");
    (void)other;
    run_table_action(app, action);
    EXPECT_EQ(search_bar_state(app).column, std::nullopt);
    EXPECT_FALSE(app.windows.find<SearchPanel>().switched_on());
}

// The column menu opens the table tool windows of the App's window set, which the frame draws
// with the other dialogs: shown, and holding what the menu's column gave them.
TEST(TableColumnActions, ToolWindowsOpenInTheWindowSet) {
    struct Case {
        TableActionKind kind;
        std::string_view window;
    };
    for (const Case& c : {Case{TableActionKind::FilterByConditions, "filter-rows"}, Case{TableActionKind::AddColumn, "derive"}}) {
        SCOPED_TRACE(c.window);
        App app(RepaintNotifier{});
        Document& doc = add_table_tab(app, "id,city,qty\n1,Oslo,3\n2,Bergen,5\n");
        const Window* window = nullptr;
        for (const Window* w : app.windows.dialogs())
            if (w->id() == c.window) window = w;
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->shown(app));
        run_table_action(app, make_table_action(doc.id(), c.kind, 1));
        EXPECT_TRUE(window->shown(app));
    }
    App app(RepaintNotifier{});
    Document& doc = add_table_tab(app, "id,city,qty\n1,Oslo,3\n2,Bergen,5\n");
    run_table_action(app, make_table_action(doc.id(), TableActionKind::FilterByConditions, 1));
    const auto& filter = app.windows.find<FilterRowsWindow>().state();
    ASSERT_TRUE(filter.has_value());
    ASSERT_EQ(filter->conditions.size(), 1u);
    EXPECT_EQ(filter->conditions[0].column, 1u);
    EXPECT_EQ(filter->names, (std::vector<std::string>{"id", "city", "qty"}));
    run_table_action(app, make_table_action(doc.id(), TableActionKind::AddColumn, 1));
    const auto& derive = app.windows.find<DeriveWindow>().state();
    ASSERT_TRUE(derive.has_value());
    EXPECT_EQ(derive->expression, "{id}");
}

}  // namespace
}  // namespace quorvel
