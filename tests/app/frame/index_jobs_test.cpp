// When the frame starts the row index of a table tab, and that a stale job is stopped and
// replaced.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/frame/frame_test_documents.h"
#include "app/frame/index_jobs.h"
#include "app/tables/table_tabs.h"
#include "support/app_drain.h"

namespace quorvel {
namespace {

// One document goes through the decision step by step, so each expectation differs from the one
// before by a single condition. A null job stands for a tab that has no row index yet.
TEST(IndexJobs, TheRowIndexIsDueForALoadedTableWithoutAnIndexOfItsVersionAndDialect) {
    auto doc = text_document(1, "a,b\n1,2\n");
    EXPECT_FALSE(row_index_due(*doc, nullptr)) << "no dialect";
    doc->table_dialect = Dialect{',', '"', 0};
    EXPECT_FALSE(row_index_due(*doc, nullptr)) << "not shown as a table";
    doc->table_view = true;
    EXPECT_TRUE(row_index_due(*doc, nullptr));
    // Only the version and the dialect are filled in and no index is built, yet that is enough for
    // the answer to turn to not due.
    RowIndexJob built;
    built.version = doc->version();
    built.dialect = *doc->table_dialect;
    EXPECT_FALSE(row_index_due(*doc, &built));
    struct Case {
        const char* what;
        Dialect dialect;
        bool due;
    };
    // Each row after the first differs from the built dialect in one field, so a comparison that
    // skipped a field would fail on the row named after it.
    const Case cases[] = {
        {"same dialect", {',', '"', 0}, false},
        {"another delimiter", {';', '"', 0}, true},
        {"another quote", {',', '\'', 0}, true},
        {"another data start", {',', '"', 4}, true},
    };
    for (const Case& c : cases) {
        doc->table_dialect = c.dialect;
        EXPECT_EQ(row_index_due(*doc, &built), c.due) << c.what;
    }
    // The dialect goes back to the built one first, so that the edit's new version is the only
    // difference left.
    doc->table_dialect = Dialect{',', '"', 0};
    doc->type_text("x");
    EXPECT_TRUE(row_index_due(*doc, &built)) << "a new version";
    // The version is still stale here, so the false below shows that an unfinished load outweighs
    // it.
    doc->load_state.phase = LoadPhase::Loading;
    EXPECT_FALSE(row_index_due(*doc, &built)) << "not loaded";
}

TEST(IndexJobs, AChangedDelimiterRestartsTheRowIndexAndSwitchingTabsDoesNot) {
    App app{RepaintNotifier{}};
    app.tabs.push_back(text_document(1, "a,b\n1,2\n3,4\n"));
    app.tabs.push_back(text_document(2, "x\n", 2));
    Document& table = *app.tabs[0];
    table.table_dialect = Dialect{',', '"', 0};
    table.table_view = true;
    app.active_tab = 0;
    // Looked up afresh on each call, because starting a due job puts another one in its place.
    const auto row_index = [&] { return row_index_of(app, table.id()); };
    start_due_index_jobs(app);
    ASSERT_TRUE(row_index());
    // The flag and the index slot are copied out, so they can still be checked and compared once
    // the job has been replaced.
    const CancelFlag first = row_index()->cancel;
    const auto slot = row_index()->index;
    ASSERT_TRUE(drain_until(app, [&] { return slot->load()->complete; }));
    app.active_tab = 1;
    // The table's index is now stale, but the other tab is active, so the next start must leave it
    // alone until the tab is switched back.
    table.table_dialect = Dialect{';', '"', 0};
    start_due_index_jobs(app);
    EXPECT_TRUE(row_index()->cancel.same_as(first)) << "an inactive tab keeps its job";
    app.active_tab = 0;
    start_due_index_jobs(app);
    EXPECT_TRUE(first.is_set()) << "the stale job is told to stop";
    EXPECT_FALSE(row_index()->cancel.same_as(first));
    EXPECT_EQ(row_index()->dialect.delim, ';');
    EXPECT_NE(row_index()->index, slot);
    const CancelFlag second = row_index()->cancel;
    start_due_index_jobs(app);
    EXPECT_TRUE(row_index()->cancel.same_as(second)) << "nothing to do for the same dialect";
    // The id is taken before the close, since table refers to the document of the tab being
    // closed.
    const std::uint64_t closed = table.id();
    app.close_tab(closed, true);
    EXPECT_TRUE(second.is_set()) << "closing the tab stops its job";
    EXPECT_FALSE(row_index_of(app, closed)) << "and forgets it";
}

}  // namespace
}  // namespace quorvel
