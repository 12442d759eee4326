// The journal, table, sharing, command-line and encoding cases of the self-test, the parts that
// do not need the live window: the fixtures hold what the cases look for at the offsets they
// check, the share-safely rules hide the fixture's secrets, a FILE:LINE argument with --find
// makes the request the cases hand over, and the text of a UTF-16 tab is read as characters.
#include "self_test/journal_table_cases.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/frame/central_view.h"
#include "app/frame/index_jobs.h"
#include "self_test/case_support.h"
#include "self_test/self_test_cases.h"
#include "app/shell/frame_loop.h"
#include "app/tables/table_grid.h"
#include "app/tables/table_tabs.h"
#include "view/table_view.h"
#include "app/find/textops/share_safely.h"
#include "redact.h"
#include "support/app_drain.h"
#include "support/headless_ui.h"
#include "support/scratch_dir.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::size_t line_of(std::string_view text, std::size_t offset) {
    return 1 + std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(offset), '\n'));
}

TEST(JournalTableFixtures, TheCasesFindTheirTextsAtTheOffsetsTheyCheck) {
    test::ScratchDir dir("journal-table-fixtures");
    ASSERT_EQ(write_journal_table_fixtures(dir.path()), std::nullopt);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"cli.log", "journal.txt", "multiline.csv", "secrets.log",
                                                     "table.csv", "time.log"}));
    EXPECT_EQ(kTableCsv.size(), 80u);

    // Go to 10:00:30 lands on the line of 10:01:00 at byte 58; bytes 0 to 80 end with that line.
    EXPECT_EQ(kTimeLog.substr(58, 22), "2024-05-01 10:01:00 b\n");
    EXPECT_EQ(kTimeLog.substr(80, 10), "2024-05-01");
    EXPECT_EQ(std::string_view("\xEF\xBB\xBF" "2024-05-01 10:00:00 start\n").size(), 29u);

    // The find from line 2 takes bytes 19 to 23, not the match of line 1 at byte 6.
    EXPECT_EQ(kCliLog.find("10:0"), 6u);
    EXPECT_EQ(line_of(kCliLog, 19), 2u);
    EXPECT_EQ(kCliLog.find("10:0", kCliLog.find('\n')), 19u);

    // The multi-line records start on lines 2, 4, 5 and 8.
    const std::pair<std::string_view, std::size_t> records[] = {
        {"1,\"first", 2}, {"2,plain", 4}, {"3,\"a,", 5}, {"4,last", 8}};
    for (const auto& [start, line] : records) {
        const std::size_t at = kMultilineCsv.find(start);
        ASSERT_NE(at, std::string_view::npos) << start;
        EXPECT_EQ(line_of(kMultilineCsv, at), line) << start;
    }
}

TEST(JournalTableCases, TheSharePreviewOfTheSecretsHidesThem) {
    // The window's own switches as it opens for the first time.
    ShareSafelyWindow window;
    auto redactor = build_redact_rules(window.options(), new_redaction_salt());
    ASSERT_TRUE(redactor.has_value()) << redactor.error();
    std::string out;
    (void)redact_into(*redactor, kSecretsLog, out);
    EXPECT_TRUE(share_preview_hides_secrets(out)) << out;
    EXPECT_FALSE(share_preview_hides_secrets(kSecretsLog));
}

TEST(JournalTableCases, FileLineWithFindIsOneFileAtThatLineAndAPlainSearch) {
    test::ScratchDir dir("journal-table-cli");
    const fs::path cli = dir.write("cli.log", std::string(kCliLog));
    const OpenRequest request = command_line_open_request({cli.string() + ":2", "--find", "10:0"});
    ASSERT_EQ(request.files.size(), 1u);
    EXPECT_EQ(request.files[0].path, cli.string());
    EXPECT_EQ(request.files[0].line, std::optional<std::uint64_t>(2));
    ASSERT_TRUE(request.find.has_value());
    EXPECT_EQ(request.find->text, "10:0");
    EXPECT_FALSE(request.find->regex);
}

TEST(JournalTableCases, TheActiveTextIsDecodedFromByteZero) {
    test::ScratchDir dir("journal-table-utf16");
    // "2024\n" in UTF-16 LE after its byte-order mark.
    const fs::path file = dir.write("utf16.log", std::string("\xFF\xFE" "2\0" "0\0" "2\0" "4\0" "\n\0", 12));
    App app(RepaintNotifier{});
    app.open_path(file);
    ASSERT_TRUE(drain_until(app, [&] { return app.active_document() && app.active_document()->ready(); }));
    EXPECT_EQ(app.active_document()->tree.encoding().kind, EncodingKind::Utf16Le);
    EXPECT_EQ(active_document_text(app), "\xEF\xBB\xBF" "2024\n");
}

TEST(JournalTableCases, TheDrawnRowsSayWhetherACompleteIndexFoundThem) {
    // The row index is finished by a worker: a look at the rows between two frames must see how
    // the rows on screen were found, not how far the worker has got since.
    test::ScratchDir dir("journal-table-rows");
    const fs::path csv = dir.write("multiline.csv", std::string(kMultilineCsv));
    App app(RepaintNotifier{});
    app.open_path(csv);
    ASSERT_TRUE(drain_until(app, [&] { return app.active_document() && app.active_document()->ready(); }));
    Document& doc = *app.active_document();
    doc.table_view = true;
    test::HeadlessUi ui;
    auto draw = [&] {
        ui.frame([&] {
            FrameContext ctx;
            show_table_grid(app, doc, CentralArea{0, 0, 1280, 800}, ctx);
        });
    };
    draw();  // finds the dialect; no index yet, so one row per line
    const TableGrid* grid = table_grid_of(app, doc.id());
    ASSERT_TRUE(grid);
    EXPECT_FALSE(grid->rows_index_complete);
    start_due_index_jobs(app);
    const RowIndexJob* index = row_index_of(app, doc.id());
    ASSERT_TRUE(index);
    ASSERT_TRUE(test::wait_until([&] { return index->index->load()->complete; }));
    EXPECT_FALSE(grid->rows_index_complete);
    ASSERT_GE(grid->row_texts.size(), 2u);
    EXPECT_EQ(grid->row_texts[0].second, "first");
    draw();
    EXPECT_TRUE(grid->rows_index_complete);
    ASSERT_GE(grid->row_texts.size(), 4u);
    EXPECT_EQ(grid->row_texts[0], (std::pair<std::string, std::string>("2", "first second line")));
}

}  // namespace
}  // namespace quorvel
