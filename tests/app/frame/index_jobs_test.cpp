// When the frame starts the row index of a table tab, and that a stale job is stopped and
// replaced.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/frame/index_jobs.h"
#include "support/app_drain.h"

namespace quorvel {
namespace {

// A ready untitled document holding `text`.
std::unique_ptr<Document> text_document(std::uint64_t id, const std::string& text) {
    auto doc = Document::new_untitled(id, id);
    doc->tree.replace(0, 0, text);
    return doc;
}

TEST(IndexJobs, TheRowIndexIsDueForALoadedTableWithoutAnIndexOfItsVersionAndDialect) {
    auto doc = text_document(1, "a,b\n1,2\n");
    EXPECT_FALSE(row_index_due(*doc)) << "no dialect";
    doc->table_dialect = Dialect{',', '"', 0};
    EXPECT_FALSE(row_index_due(*doc)) << "not shown as a table";
    doc->table_view = true;
    EXPECT_TRUE(row_index_due(*doc));
    doc->row_index = RowIndexJob{};
    doc->row_index->version = doc->version();
    doc->row_index->dialect = *doc->table_dialect;
    EXPECT_FALSE(row_index_due(*doc));
    struct Case {
        const char* what;
        Dialect dialect;
        bool due;
    };
    const Case cases[] = {
        {"same dialect", {',', '"', 0}, false},
        {"another delimiter", {';', '"', 0}, true},
        {"another quote", {',', '\'', 0}, true},
        {"another data start", {',', '"', 4}, true},
    };
    for (const Case& c : cases) {
        doc->table_dialect = c.dialect;
        EXPECT_EQ(row_index_due(*doc), c.due) << c.what;
    }
    doc->table_dialect = Dialect{',', '"', 0};
    doc->type_text("x");
    EXPECT_TRUE(row_index_due(*doc)) << "a new version";
    doc->load_state.phase = LoadPhase::Loading;
    EXPECT_FALSE(row_index_due(*doc)) << "not loaded";
}

TEST(IndexJobs, AChangedDelimiterRestartsTheRowIndexAndSwitchingTabsDoesNot) {
    App app{RepaintNotifier{}};
    app.tabs.push_back(text_document(1, "a,b\n1,2\n3,4\n"));
    app.tabs.push_back(text_document(2, "x\n"));
    Document& table = *app.tabs[0];
    table.table_dialect = Dialect{',', '"', 0};
    table.table_view = true;
    app.active_tab = 0;
    start_due_index_jobs(app);
    ASSERT_TRUE(table.row_index.has_value());
    const CancelFlag first = table.row_index->cancel;
    const auto slot = table.row_index->index;
    ASSERT_TRUE(drain_until(app, [&] { return slot->load()->complete; }));
    app.active_tab = 1;
    table.table_dialect = Dialect{';', '"', 0};
    start_due_index_jobs(app);
    EXPECT_TRUE(table.row_index->cancel.same_as(first)) << "an inactive tab keeps its job";
    app.active_tab = 0;
    start_due_index_jobs(app);
    EXPECT_TRUE(first.is_set()) << "the stale job is told to stop";
    EXPECT_FALSE(table.row_index->cancel.same_as(first));
    EXPECT_EQ(table.row_index->dialect.delim, ';');
    EXPECT_NE(table.row_index->index, slot);
    const CancelFlag second = table.row_index->cancel;
    start_due_index_jobs(app);
    EXPECT_TRUE(table.row_index->cancel.same_as(second)) << "nothing to do for the same dialect";
    app.close_tab(table.id(), true);
    EXPECT_TRUE(second.is_set()) << "closing the tab stops its job";
}

}  // namespace
}  // namespace quorvel
