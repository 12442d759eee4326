// What a finished task's outcome does to a real App: texts, tool results, new tabs, and the edits
// of a patch or an external command.
#include "app/frame/apply_tasks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/structure/json/json_fields_window.h"
#include "app/tables/column_stats_window.h"
#include "app/tables/group_rows_window.h"
#include "app/logs/tools/merge_logs.h"
#include "app/ui/error.h"
#include "decompress/unpacked.h"
#include "frame_test_documents.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// A temporary output file as the external command leaves it, inside the unpacked-copies folder.
fs::path command_output(const std::string& bytes, std::uint64_t size = 0) {
    const fs::path path = temp_output_path("command-output.txt");
    EXPECT_TRUE(create_temp_output_folder(path).has_value());
    std::ofstream(path, std::ios::binary) << bytes;
    if (size > bytes.size()) fs::resize_file(path, size);
    return path;
}

TaskOutcome::CommandFinished command(const Document& doc, fs::path output, std::int32_t code = 0) {
    TaskOutcome::CommandFinished c;
    c.command = "sort -u";
    c.output = std::move(output);
    c.exited = true;
    c.code = code;
    c.document_id = doc.id();
    c.version = doc.version();
    c.start = 0;
    c.end = 5;
    return c;
}

TEST(ApplyTask, SimpleOutcomesGoToTheStatusTheErrorWindowAndTheToolResults) {
    App app(RepaintNotifier{});
    finish_task(app, TaskOutcome{TaskOutcome::Cancelled{}}, "Counting lines");
    ASSERT_TRUE(app.status.message);
    EXPECT_EQ(app.status.message->text, "Counting lines: cancelled.");
    EXPECT_TRUE(app.tasks.tasks.empty());

    finish_task(app, TaskOutcome{TaskOutcome::Done{"Wrote 3 lines.", fs::path("/tmp/out.txt")}});
    EXPECT_EQ(app.status.message->text, "Wrote 3 lines.");
    EXPECT_EQ(app.status.message->path, fs::path("/tmp/out.txt"));

    finish_task(app, TaskOutcome{TaskOutcome::Failed{"disk full"}});
    EXPECT_EQ(error_text(app), "disk full");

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
    ASSERT_TRUE(column && grouped && scanned);
    EXPECT_EQ(column->rows, 12u);
    EXPECT_EQ(grouped->key_name, "city");
    EXPECT_EQ(scanned->records, 7u);
}

TEST(ApplyTask, MergedTabNamesAreCutToSixtyCharacters) {
    struct Case {
        std::vector<std::string> inputs;
        std::string name;
    };
    const std::string a40(40, 'a');
    const std::string e10 = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // é ×10
    const std::vector<Case> cases = {
        {{"a.log", "b.log"}, "Merged: a.log + b.log"},
        // "Merged: " (8) + 40 + " + " (3) + 9 = 60: whole.
        {{a40, "123456789"}, "Merged: " + a40 + " + 123456789"},
        // One more: 59 characters and "…".
        {{a40, "1234567890"}, "Merged: " + a40 + " + 12345678\xE2\x80\xA6"},
        // Characters, not bytes: 8 + 10 é + 3 + 39 = 60 characters in 70 bytes.
        {{e10, std::string(39, 'x')}, "Merged: " + e10 + " + " + std::string(39, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(merged_tab_name(c.inputs), c.name);
    }
}

TEST(ApplyTask, MergedOutputOpensAsAReadOnlyTemporaryLogWithItsInputs) {
    App app(RepaintNotifier{});
    const fs::path out = command_output("2026-01-01 a\n");
    std::vector<std::string> inputs;
    for (int i = 0; i < 12; ++i) inputs.push_back("server-" + std::to_string(i) + ".log");
    finish_task(app, TaskOutcome{TaskOutcome::Merged{out, inputs, "Merged 12 files."}});
    Document* doc = app.active_document();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->path(), out);
    EXPECT_EQ(doc->tab_name(), merged_tab_name(inputs));
    EXPECT_TRUE(doc->is_unpacked_copy);
    EXPECT_TRUE(doc->read_only());
    EXPECT_EQ(doc->language().tag, LanguageTag::Log);
    const MergeLogsDialog& merge = app.windows.find<MergeLogsDialog>();
    ASSERT_TRUE(merge.merge_sources(doc->id()));
    EXPECT_EQ(*merge.merge_sources(doc->id()), inputs);
    // One selector per input, in input order, each finding its own input's lines.
    const std::vector<MergedFileMatcher>* matchers = merge.file_matchers(doc->id());
    ASSERT_TRUE(matchers);
    ASSERT_EQ(matchers->size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ((*matchers)[i].file, i);
    // "server-0.log" is padded to the 13 characters of "server-10.log".
    EXPECT_EQ((*matchers)[0].matcher->query().pattern, "^server\\-0\\.log  \xE2\x94\x82 ");
    EXPECT_EQ((*matchers)[11].matcher->query().pattern, "^server\\-11\\.log \xE2\x94\x82 ");
    EXPECT_EQ(app.status.message->text, "Merged 12 files.");
    app.tabs.clear();
    remove_temp_copy(out);
}

TEST(ApplyTask, FailedCommandsShowTheirCodeAndErrorStreamAndChangeNothing) {
    struct Case {
        bool exited;
        std::int32_t code;
        std::string stderr_bytes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {true, 3, "bad input\n", "\xE2\x80\x9Csort -u\xE2\x80\x9D exited with 3; nothing was changed.\n\nbad input\n"},
        {true, 1, "", "\xE2\x80\x9Csort -u\xE2\x80\x9D exited with 1; nothing was changed."},
        {false, 0, "\xFF" "x", "\xE2\x80\x9Csort -u\xE2\x80\x9D exited with ?; nothing was changed.\n\n\xEF\xBF\xBDx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        App app(RepaintNotifier{});
        Document& doc = add_text_tab(app, "b\na\nb\n");
        const fs::path out = command_output("a\nb\n");
        TaskOutcome::CommandFinished run = command(doc, out, c.code);
        run.exited = c.exited;
        run.stderr_bytes = c.stderr_bytes;
        finish_task(app, TaskOutcome{run});
        EXPECT_EQ(error_text(app), c.error);
        EXPECT_EQ(text_of(doc), "b\na\nb\n");
        EXPECT_FALSE(fs::exists(out)) << "the output file is deleted";
    }
}

TEST(ApplyTask, SuccessfulCommandReplacesReportsOrOpensItsOutput) {
    App app(RepaintNotifier{});
    Document& doc = add_text_tab(app, "b\na\nb\nrest");
    const fs::path out = command_output("a\nb\n");
    finish_task(app, TaskOutcome{command(doc, out)});
    EXPECT_EQ(text_of(doc), "a\nb\n\nrest") << "the range 0..5 is replaced";
    EXPECT_EQ(doc.selection_start(), 0u);
    EXPECT_EQ(doc.selection_end(), 4u);
    EXPECT_EQ(app.status.message->text, "\xE2\x80\x9Csort -u\xE2\x80\x9D: done (Ctrl+Z undoes it).");
    EXPECT_FALSE(fs::exists(out));
    doc.undo();
    EXPECT_EQ(text_of(doc), "b\na\nb\nrest");

    // The document changed while it ran.
    const fs::path late = command_output("x");
    TaskOutcome::CommandFinished stale = command(doc, late);
    stale.version = doc.version() + 1;
    finish_task(app, TaskOutcome{stale});
    EXPECT_EQ(error_text(app), "The document changed while the command ran; nothing was changed.");
    EXPECT_EQ(text_of(doc), "b\na\nb\nrest");
    EXPECT_FALSE(fs::exists(late));

    // Only a report.
    clear_error(app);
    const fs::path report = command_output(std::string(2048, 'r'));
    TaskOutcome::CommandFinished only = command(doc, report);
    only.mode = TaskOutcome::CommandFinished::Mode::Report;
    finish_task(app, TaskOutcome{only});
    EXPECT_EQ(app.status.message->text, "\xE2\x80\x9Csort -u\xE2\x80\x9D exited with 0 and wrote 2.00 KB.");
    EXPECT_FALSE(fs::exists(report));
    EXPECT_FALSE(error_shown(app));
}

TEST(ApplyTask, CommandOutputAbove64MiBOpensInANewTabInsteadOfReplacing) {
    for (const std::uint64_t size : {kCommandOutputReplaceLimit, kCommandOutputReplaceLimit + 1}) {
        SCOPED_TRACE(size);
        App app(RepaintNotifier{});
        Document& doc = add_text_tab(app, "hello world");
        const fs::path out = command_output("x", size);
        finish_task(app, TaskOutcome{command(doc, out)});
        if (size > kCommandOutputReplaceLimit) {
            ASSERT_EQ(app.tabs.size(), 2u);
            EXPECT_EQ(text_of(doc), "hello world");
            EXPECT_EQ(app.active_document()->tab_name(), "sort -u");
            EXPECT_TRUE(app.active_document()->is_unpacked_copy);
            EXPECT_EQ(app.active_document()->path(), out);
            app.tabs.clear();
            remove_temp_copy(out);
        } else {
            ASSERT_EQ(app.tabs.size(), 1u);
            EXPECT_EQ(doc.text_length(), size + 6) << "exactly 64 MiB still replaces the range";
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

TEST(ApplyTask, PatchEditsApplyAsOneStepAndAtMostTenFailuresAreListed) {
    App app(RepaintNotifier{});
    Document& doc = add_text_tab(app, "one\ntwo\nthree\n");
    doc.set_caret(10);
    TaskOutcome::PatchApplied patch;
    patch.file = "fix.diff";
    patch.edits = {{4, 7, "TWO"}, {8, 13, "THREE"}};
    for (int i = 1; i <= 12; ++i) patch.not_applied.push_back("hunk " + std::to_string(i));
    patch.applied = 2;
    patch.shifted = 1;
    patch.total = 14;
    patch.document_id = doc.id();
    patch.version = doc.version();
    finish_task(app, TaskOutcome{patch});
    EXPECT_EQ(text_of(doc), "one\nTWO\nTHREE\n");
    EXPECT_EQ(doc.caret(), 4u) << "at the first edit";
    EXPECT_EQ(app.status.message->text,
              "Applied 2 of 14 hunks from fix.diff (undo with Ctrl+Z). 1 were found a few lines away.");
    ASSERT_TRUE(doc.notice);
    EXPECT_EQ(doc.notice->text, "Patch hunks not applied: hunk 1; hunk 2; hunk 3; hunk 4; hunk 5; hunk 6; hunk 7; "
                                "hunk 8; hunk 9; hunk 10");
    doc.undo();
    EXPECT_EQ(text_of(doc), "one\ntwo\nthree\n") << "one undo step";

    // Placed on an older version: nothing changes.
    patch.version = doc.version() + 1;
    finish_task(app, TaskOutcome{patch});
    EXPECT_EQ(error_text(app), "The document changed while the patch was being placed; nothing was changed.");
    EXPECT_EQ(text_of(doc), "one\ntwo\nthree\n");

    // A closed tab: dropped without a word.
    clear_error(app);
    patch.document_id = 999;
    finish_task(app, TaskOutcome{patch});
    EXPECT_FALSE(error_shown(app));
}

TEST(ApplyTask, DownloadedAndToolOutputsOpenReadOnlyUnderTheirNames) {
    App app(RepaintNotifier{});
    const fs::path table = command_output("a,b\n1,2\n");
    finish_task(app, TaskOutcome{TaskOutcome::OpenOutput{table, "Joined", "Joined 1 row."}});
    Document* doc = app.active_document();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->tab_name(), "Joined");
    EXPECT_TRUE(doc->read_only() && doc->is_unpacked_copy && doc->table_view);
    EXPECT_EQ(app.status.message->text, "Joined 1 row.");
    app.tabs.clear();
    remove_temp_copy(table);
}

}  // namespace
}  // namespace quorvel
