// What a finished task's outcome does to a real App: texts, tool results and new tabs; the
// outcomes a feature applies itself are tested with that feature (a merge, a patch, an external
// command).
#include "app/frame/apply_tasks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "app/frame/frame_test_documents.h"
#include "app/structure/json/json_fields_window.h"
#include "app/tables/column_stats_window.h"
#include "app/tables/group_rows_window.h"
#include "app/ui/error.h"
#include "decompress/unpacked.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The outcomes are applied by direct calls, so no job runs and each expectation reads the state
// the call before it left in the App.
TEST(ApplyTask, SimpleOutcomesGoToTheStatusTheErrorWindowAndTheToolResults) {
    App app(RepaintNotifier{});
    // The label passed with the outcome becomes the start of the status text, which is how
    // "Counting lines" turns into "Counting lines: cancelled."; the calls below pass none.
    finish_task(app, TaskOutcome{TaskOutcome::Cancelled{}}, "Counting lines");
    ASSERT_TRUE(app.status.message);
    EXPECT_EQ(app.status.message->text, "Counting lines: cancelled.");
    EXPECT_TRUE(app.tasks.tasks.empty());

    finish_task(app, TaskOutcome{TaskOutcome::Done{"Wrote 3 lines.", fs::path("/tmp/out.txt")}});
    EXPECT_EQ(app.status.message->text, "Wrote 3 lines.");
    EXPECT_EQ(app.status.message->path, fs::path("/tmp/out.txt"));

    finish_task(app, TaskOutcome{TaskOutcome::Failed{"disk full"}});
    EXPECT_EQ(error_text(app), "disk full");

    // Each result sets one telling value (12 rows, the key "city", 7 records), so a result that
    // landed in the wrong window or was dropped shows up below.
    ColumnStats stats;
    stats.name = "price";
    stats.rows = 12;
    finish_task(app, TaskOutcome{TaskOutcome::ColumnStats{stats}});
    GroupResult groups;
    groups.key_name = "city";
    finish_task(app, TaskOutcome{TaskOutcome::Grouped{groups}});
    JsonFieldsResult fields;
    fields.records = 7;
    finish_task(app, TaskOutcome{TaskOutcome::JsonFields{fields}});
    const auto& column = app.windows.find<ColumnStatsWindow>().stats();
    const auto& grouped = app.windows.find<GroupsResultWindow>().result();
    const auto& scanned = app.windows.find<JsonFieldsWindow>().result();
    // All three must hold a value before they are dereferenced; ASSERT ends the test here where
    // EXPECT would go on.
    ASSERT_TRUE(column && grouped && scanned);
    EXPECT_EQ(column->rows, 12u);
    EXPECT_EQ(grouped->key_name, "city");
    EXPECT_EQ(scanned->records, 7u);
}

TEST(ApplyTask, DownloadedAndToolOutputsOpenReadOnlyUnderTheirNames) {
    App app(RepaintNotifier{});
    const fs::path table = task_output_file("a,b\n1,2\n");
    finish_task(app, TaskOutcome{TaskOutcome::OpenOutput{table, "Joined", "Joined 1 row."}});
    Document* doc = app.active_document();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->tab_name(), "Joined");
    // The outcome carries just a path, a name and a message, so these three properties come from
    // applying it.
    EXPECT_TRUE(doc->read_only() && doc->is_unpacked_copy && doc->table_view);
    EXPECT_EQ(app.status.message->text, "Joined 1 row.");
    // Clearing the tabs destroys the document before the file it was opened from is removed.
    app.tabs.clear();
    remove_temp_copy(table);
}

}  // namespace
}  // namespace quorvel
