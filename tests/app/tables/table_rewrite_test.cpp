// Whole-table changes of a table tab through the App without a window: the 64 MiB line between a
// change in memory (one undo step) and a rewrite of the file on disk, the questions and their
// texts, the save job's temporary file, atomic replacement and backup, cancelling, and the column
// state after an on-disk move or deletion. Also the table layout kept with a file's options
// when its tab closes and when the session is written.
#include "app/tables/table_rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/find/textops/edit_commands.h"
#include "app/document/document.h"
#include "app/ui/confirm.h"
#include "app/format.h"
#include "app/session_state.h"
#include "app/tables/table_grid.h"
#include "app/tables/table_tabs.h"
#include "app/ui/error.h"
#include "view/table_view.h"
#include "state/session_state.h"
#include "support/app_drain.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;

// A table of exactly `size` bytes: a header and rows with keys counting down, so sorting by
// the key reverses the rows. The first row is padded to reach the size.
struct BigTable {
    std::string header = "key,val,note\n";
    std::vector<std::string> rows;  // in file order
    std::string text() const {
        std::string out = header;
        for (const auto& r : rows) out += r;
        return out;
    }
    std::string sorted_ascending() const {
        std::string out = header;
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) out += *it;
        return out;
    }
};

BigTable big_table(std::uint64_t size) {
    BigTable t;
    constexpr std::size_t kRow = 31;  // "00000000,v00000000,n0000000000\n"
    const std::uint64_t body = size - t.header.size();
    const std::uint64_t n = body / kRow;
    t.rows.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t key = n - 1 - i;
        t.rows.push_back(fmt::format("{:08},v{:08},n{:010}\n", key, key % 1000, i));
    }
    const std::uint64_t rest = body - n * kRow;
    std::string& first = t.rows.front();
    first.insert(first.size() - 1, std::string(rest, 'x'));
    return t;
}

std::string text_of(const Document& doc) { return doc.tree.read_vec(0, doc.text_length()).value_or("<failed>"); }

struct TableApp {
    App app{RepaintNotifier{}};

    explicit TableApp(const fs::path& file) {
        app.open_path(file);
        EXPECT_TRUE(drain_until(app, [&] { return doc().ready(); })) << doc().load_state.text;
        TableGrid& grid = shown_table_grid(app, doc().id());
        grid.dialect = Dialect{',', '"', 0};
        grid.has_header = true;
    }
    Document& doc() { return *app.tabs[app.active_tab]; }
    TableGrid& grid() { return *table_grid_of(app, doc().id()); }
    // Drains (applying finished in-memory jobs as the frame does) until nothing runs on the tab.
    bool settled() {
        return drain_until(
            app,
            [&] {
                return !doc().disk_op_running() && !doc().on_disk_op && doc().load_state.phase != LoadPhase::Finalizing;
            },
            [&] { apply_finished_table_jobs(app); });
    }
    std::string banner() const {
        const Document& d = *app.tabs[app.active_tab];
        return d.notice ? d.notice->text : std::string();
    }
};

bool no_temp_files(const test::ScratchDir& dir) {
    for (const auto& name : dir.names()) {
        if (name.find(".tmp") != std::string::npos) return false;
    }
    return true;
}

TEST(TableRewriteTest, UpToTheLimitASortIsOneUndoStepInMemoryAndOneByteMoreAsksToRewriteTheFile) {
    test::ScratchDir dir("table-rewrite-limit");
    {
        const BigTable t = big_table(kInMemoryRewriteLimit);
        const fs::path file = dir.write("limit.csv", t.text());
        ASSERT_EQ(fs::file_size(file), kInMemoryRewriteLimit);
        TableApp o(file);
        run_table_rewrite(o.app, TableSort{0, false, true});
        EXPECT_FALSE(pending_confirm(o.app)) << "no question at the limit";
        EXPECT_TRUE(o.doc().disk_op_running()) << "the tab is locked while the sort runs";
        ASSERT_TRUE(o.settled());
        EXPECT_TRUE(text_of(o.doc()) == t.sorted_ascending());
        EXPECT_EQ(o.banner(), fmt::format("Sorted by column 1: {} lines. Undo with Ctrl+Z.",
                                          group_thousands(t.rows.size() + 1)));
        EXPECT_TRUE(read_file(file) == t.text()) << "the file is not touched";
        o.doc().undo();
        EXPECT_TRUE(text_of(o.doc()) == t.text()) << "one undo step restores the order";
    }
    const BigTable t = big_table(kInMemoryRewriteLimit + 1);
    const fs::path file = dir.write("over.csv", t.text());
    TableApp o(file);
    run_table_rewrite(o.app, TableSort{0, false, true});
    ASSERT_TRUE(pending_confirm(o.app));
    EXPECT_FALSE(o.doc().disk_op_running());
    const PendingConfirm& q = *pending_confirm(o.app);
    EXPECT_EQ(q.title, "Rewrite the table");
    EXPECT_EQ(q.message, "Sorted by column 1?\n\n\xE2\x80\x9C" "over.csv\xE2\x80\x9D is 64.00 MB, so the result is "
                         "written to a new file that atomically replaces it. Undo will not be available.");
    EXPECT_EQ(q.checkbox, "Keep a backup (.bak)");
    EXPECT_TRUE(q.checked);
    EXPECT_EQ(confirm_button_text(q.action), "Rewrite");

    accept_pending_confirm(o.app);  // with the backup
    ASSERT_TRUE(o.doc().on_disk_op);
    EXPECT_EQ(o.doc().on_disk_op->label, "Rewriting");
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(error_text(o.app), std::nullopt);
    EXPECT_TRUE(read_file(file) == t.sorted_ascending()) << "the file is the sorted table";
    EXPECT_TRUE(read_file(dir / "over.csv.bak") == t.text()) << "the backup is the old file";
    EXPECT_TRUE(text_of(o.doc()) == t.sorted_ascending()) << "the tab shows the new file";
    EXPECT_TRUE(o.doc().undo_steps.empty());
    EXPECT_FALSE(o.doc().modified());
    EXPECT_TRUE(o.banner().starts_with(fmt::format("Rewrote all {} lines; wrote ", t.rows.size() + 1))) << o.banner();
    EXPECT_TRUE(no_temp_files(dir));
}

// An in-memory deletion or rewrite comes back as one edit built on the worker's snapshot: the UI
// thread installs its pieces in one swap (no copy of the text to count again), the caret keeps
// its line, and one undo step takes it back and redo puts it again. A tab whose text changed
// meanwhile keeps its text.
TEST(TableRewriteTest, AnInMemoryChangeIsOneBatchSwappedInAndUndoneInOneStep) {
    test::ScratchDir dir("table-rewrite-batch");
    const std::string text = "key,val,note\n3,c,x\n1,a,y\n2,b,z\n";
    const fs::path file = dir.write("small.csv", text);
    TableApp o(file);
    o.doc().set_selection(20, 27);  // from the third line into the fourth
    start_delete_columns(o.app, o.doc().id(), {1});
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(text_of(o.doc()), "key,note\n3,x\n1,y\n2,z\n");
    EXPECT_EQ(o.banner(), "Deleted 1 column from all 4 lines. Undo with Ctrl+Z.");
    ASSERT_FALSE(o.doc().undo_steps.empty());
    const UndoEntry& step = o.doc().undo_steps.back();
    ASSERT_EQ(step.edits.size(), 1u);
    EXPECT_TRUE(step.edits.front().is_swap()) << "the new text's pieces replace the tree's in one swap";
    EXPECT_EQ(o.doc().caret(), 13u) << "the start of the third line, where the selection's anchor was";
    EXPECT_EQ(o.doc().anchor(), 13u);
    o.doc().undo();
    EXPECT_EQ(text_of(o.doc()), text);
    o.doc().redo();
    EXPECT_EQ(text_of(o.doc()), "key,note\n3,x\n1,y\n2,z\n");

    run_table_rewrite(o.app, TableSort{0, false, true});
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(text_of(o.doc()), "key,note\n1,y\n2,z\n3,x\n");
    EXPECT_TRUE(o.doc().undo_steps.back().edits.front().is_swap());

    // Typed into while the job ran: nothing is deleted.
    start_delete_columns(o.app, o.doc().id(), {1});
    o.doc().end_disk_op();
    o.doc().type_text("k");
    o.doc().begin_disk_op(RunningDiskOp{"Deleting columns", {}, CancelFlag(), ProgressPair::new_pair(0)});
    const std::string typed = text_of(o.doc());
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(text_of(o.doc()), typed);
    EXPECT_EQ(o.banner(), "The document changed while the columns were being deleted; nothing was deleted.");
}

// A deletion that cannot read the document says what failed, and the text stays as it was.
TEST(TableRewriteTest, AColumnDeletionThatCannotReadTheDocumentSaysWhatFailed) {
    test::ScratchDir dir("table-delete-unreadable");
    std::string text = "key,val,note\n";
    for (int i = 0; i < 20'000; ++i) text += fmt::format("{},v{},n{}\n", i, i, i);
    const fs::path file = dir.write("t.csv", text);
    TableApp o(file);
    o.doc().watch_cancel.set();  // the shrunken file is not reloaded meanwhile
    const std::uint64_t version = o.doc().version();
    fs::resize_file(file, 10);
    start_delete_columns(o.app, o.doc().id(), {1});
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(error_text(o.app), "Deleting columns failed: could not read the document");
    EXPECT_EQ(o.doc().version(), version);
    EXPECT_TRUE(o.doc().undo_steps.empty());
    EXPECT_EQ(o.doc().text_length(), text.size());
}

// A rewrite that fails shows the engine's own words in the error box (a read that failed, an
// expression that does not compile), unlike a deletion which says what failed first; the text and
// its undo history stay as they were.
TEST(TableRewriteTest, ARewriteThatFailsShowsItsReasonAndLeavesTheText) {
    test::ScratchDir dir("table-rewrite-failed");
    std::string text = "key,val,note\n";
    for (int i = 0; i < 20'000; ++i) text += fmt::format("{},v{},n{}\n", i, i, i);
    struct Case {
        const char* name;
        TableRewrite rewrite;
        bool unreadable;
        std::string error;
    };
    const Case cases[] = {
        {"sort of an unreadable file", TableSort{0, true, true}, true, "could not read the document"},
        {"move in an unreadable file", RewriteMove{0, 1}, true, "could not read the document"},
        {"an added column whose expression does not compile",
         RewriteAddColumn{"twice", "{price} * 2", {"key", "val", "note"}, true}, false, "no column named {price}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableApp o(dir.write(std::string(c.name) + ".csv", text));
        o.doc().watch_cancel.set();  // the shrunken file is not reloaded meanwhile
        const std::uint64_t version = o.doc().version();
        if (c.unreadable) fs::resize_file(dir / (std::string(c.name) + ".csv"), 10);
        run_table_rewrite(o.app, c.rewrite);
        ASSERT_TRUE(o.settled());
        ASSERT_FALSE(c.error.empty());
        EXPECT_EQ(error_text(o.app), c.error);
        EXPECT_EQ(o.doc().version(), version);
        EXPECT_TRUE(o.doc().undo_steps.empty());
        EXPECT_EQ(o.doc().text_length(), text.size());
        EXPECT_EQ(o.banner(), "");
    }
}

TEST(TableRewriteTest, LargeChangesOfAnUntitledTableAskForAFileFirst) {
    App app{RepaintNotifier{}};
    app.new_untitled_tab();
    Document& doc = *app.tabs[app.active_tab];
    doc.replace_range(0, 0, big_table(kInMemoryRewriteLimit + 1).text(), EditKind::Other);
    TableGrid& grid = shown_table_grid(app, doc.id());
    grid.dialect = Dialect{',', '"', 0};
    grid.has_header = true;
    struct Case {
        const char* name;
        bool deletion;
        const char* error;
    };
    const Case cases[] = {
        {"sort", false, "Save the document to a file first; large tables are changed by rewriting the file."},
        {"delete", true, "Save the document to a file first; columns of large documents are deleted by rewriting the file."},
    };
    for (const Case& c : cases) {
        clear_error(app);
        if (c.deletion) {
            request_delete_columns(app, {1}, {"val"});
        } else {
            run_table_rewrite(app, TableSort{0, false, true});
        }
        EXPECT_EQ(error_text(app), c.error) << c.name;
        EXPECT_FALSE(pending_confirm(app)) << c.name;
        EXPECT_FALSE(doc.disk_op_running()) << c.name;
    }
}

TEST(TableRewriteTest, OnlySortingHasAnUpperLimit) {
    test::ScratchDir dir("table-rewrite-sort-limit");
    // 1.5 GiB that take no room: a header and a hole.
    const fs::path file = dir.write("huge.csv", "a,b\n1,2\n");
    fs::resize_file(file, 3ULL << 29);
    TableApp o(file);
    ASSERT_FALSE(o.doc().read_only());
    run_table_rewrite(o.app, TableSort{0, false, true});
    EXPECT_EQ(error_text(o.app), "Sorting works on files up to 1.00 GB; this one is 1.50 GB.");
    EXPECT_FALSE(pending_confirm(o.app));
    EXPECT_FALSE(o.doc().disk_op_running());
    clear_error(o.app);
    run_table_rewrite(o.app, RewriteMove{0, 1});
    ASSERT_TRUE(pending_confirm(o.app)) << "a move of the same table asks to rewrite it";
    EXPECT_EQ(pending_confirm(o.app)->title, "Rewrite the table");
    EXPECT_EQ(error_text(o.app), std::nullopt);
}

// The backup of a rewrite that cannot be undone may be the only copy of the original: a second
// rewrite with a backup keeps it and numbers its own, says so, and Undo says that the rewrite
// cannot be undone and where the content before it is.
TEST(TableRewriteTest, ASecondOnDiskRewriteKeepsTheFirstBackupAndUndoSaysItCannotBeUndone) {
    test::ScratchDir dir("table-rewrite-backups");
    const BigTable t = big_table(kInMemoryRewriteLimit + 4096);
    const fs::path file = dir.write("sales.csv", t.text());
    TableApp o(file);
    CommandContext context{o.app};
    // Undo of an unchanged tab is not offered.
    EXPECT_FALSE(command_enabled(o.app, Command(cmd::kUndo)));

    run_table_rewrite(o.app, TableSort{0, false, true});
    ASSERT_TRUE(pending_confirm(o.app));
    ASSERT_TRUE(pending_confirm(o.app)->checked);
    accept_pending_confirm(o.app);
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(error_text(o.app), std::nullopt);
    const std::string sorted = read_file(file);
    ASSERT_TRUE(sorted == t.sorted_ascending());
    EXPECT_EQ(o.banner().find("was kept"), std::string::npos) << "the first backup takes the plain name: " << o.banner();
    EXPECT_TRUE(command_enabled(o.app, Command(cmd::kUndo))) << "Ctrl+Z must be heard to say why nothing happens";
    ASSERT_EQ(execute_command(context, Command(cmd::kUndo)), CommandOutcome::Ran);
    ASSERT_TRUE(o.app.status.message);
    EXPECT_EQ(o.app.status.message->text,
              "This rewrite cannot be undone. The content before it is in \xE2\x80\x9Csales.csv.bak\xE2\x80\x9D.");
    EXPECT_TRUE(text_of(o.doc()) == sorted) << "Undo changed nothing";

    request_delete_columns(o.app, {2}, {"note"});
    ASSERT_TRUE(pending_confirm(o.app));
    ASSERT_TRUE(pending_confirm(o.app)->checked);
    accept_pending_confirm(o.app);
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(error_text(o.app), std::nullopt);
    EXPECT_TRUE(read_file(file).starts_with("key,val\n"));
    EXPECT_TRUE(read_file(dir / "sales.csv.bak") == t.text()) << "the original was replaced";
    EXPECT_TRUE(read_file(dir / "sales.csv.bak.1") == sorted) << "the content before the second rewrite";
    EXPECT_NE(o.banner().find("The backup \xE2\x80\x9Csales.csv.bak\xE2\x80\x9D was kept; the content before this "
                              "change is in \xE2\x80\x9Csales.csv.bak.1\xE2\x80\x9D."),
              std::string::npos)
        << o.banner();
    ASSERT_EQ(execute_command(context, Command(cmd::kUndo)), CommandOutcome::Ran);
    EXPECT_EQ(o.app.status.message->text,
              "This rewrite cannot be undone. The content before it is in \xE2\x80\x9Csales.csv.bak.1\xE2\x80\x9D.");
    EXPECT_TRUE(no_temp_files(dir));
}

TEST(TableRewriteTest, AnOnDiskMoveWithoutBackupSwapsTheFileAndTheColumnState) {
    test::ScratchDir dir("table-rewrite-move");
    const BigTable t = big_table(kInMemoryRewriteLimit + 4096);
    const fs::path file = dir.write("move.csv", t.text());
    TableApp o(file);
    TableGrid& grid = o.grid();
    grid.widths = {50, 60, 70};
    grid.width_set = {1, 1, 0};
    grid.hidden = {0};
    run_table_rewrite(o.app, RewriteMove{1, 0});
    ASSERT_TRUE(pending_confirm(o.app));
    EXPECT_TRUE(pending_confirm(o.app)->message.starts_with("Moved column 2 to 1?\n\n")) << pending_confirm(o.app)->message;
    pending_confirm(o.app)->checked = false;
    accept_pending_confirm(o.app);
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(error_text(o.app), std::nullopt);
    const std::string now = read_file(file);
    EXPECT_TRUE(now.starts_with("val,key,note\nv00000"));
    EXPECT_EQ(now.size(), t.text().size());
    EXPECT_FALSE(fs::exists(dir / "move.csv.bak"));
    EXPECT_TRUE(no_temp_files(dir));
    EXPECT_EQ(o.grid().widths, (std::vector<float>{60, 50, 70}));
    EXPECT_EQ(o.grid().hidden, (std::set<std::uint64_t>{1})) << "the hidden column moved with its values";
    EXPECT_EQ(o.grid().selected, (std::set<std::uint64_t>{0})) << "the moved column is the one selected";
}

// A sort puts another row first, which in a table without a header row is the row the grid
// hashes as its header: the column layout is still the table's, so the next frame's new first
// row must not reset the widths as an edited header would. The same goes for a sort on disk.
TEST(TableRewriteTest, ASortKeepsTheColumnLayoutOfATableWithoutAHeaderRow) {
    test::ScratchDir dir("table-rewrite-sort-layout");
    for (const bool on_disk : {false, true}) {
        SCOPED_TRACE(on_disk ? "on disk" : "in memory");
        TableApp o(dir.write(on_disk ? "disk.csv" : "memory.csv", "3,c\n1,a\n2,b\n"));
        TableGrid& grid = o.grid();
        grid.has_header = false;
        grid.widths = {40, 90};
        grid.width_set = {1, 1};
        grid.note_header_hash(fnv1a64("3,c"));
        const TableRewrite sort = TableSort{0, false, false};
        if (on_disk) {
            DiskOpKind done;
            done.kind = DiskOpKind::Kind::Rewrite;
            done.rewrite = std::make_shared<const TableRewrite>(sort);
            adjust_table_after_disk_op(o.app, o.doc(), done);
        } else {
            run_table_rewrite(o.app, sort);
            ASSERT_TRUE(o.settled());
            EXPECT_EQ(text_of(o.doc()), "1,a\n2,b\n3,c\n");
        }
        o.grid().note_header_hash(fnv1a64("1,a"));
        EXPECT_EQ(o.grid().widths, (std::vector<float>{40, 90}));
        EXPECT_EQ(o.grid().width_set, (std::vector<std::uint8_t>{1, 1}));
    }
}

TEST(TableRewriteTest, AnOnDiskDeletionIncludesUnsavedEditsAndAdjustsTheColumnState) {
    test::ScratchDir dir("table-rewrite-delete");
    const BigTable t = big_table(kInMemoryRewriteLimit + 4096);
    const fs::path file = dir.write("delete.csv", t.text());
    TableApp o(file);
    // An unsaved edit in the first data row's note.
    const std::uint64_t at = t.header.size() + t.rows.front().find(",n") + 1;
    o.doc().set_caret(at);
    o.doc().type_text("EDITED");
    ASSERT_TRUE(o.doc().modified());
    TableGrid& grid = o.grid();
    grid.widths = {50, 60, 70};
    grid.width_set = {1, 1, 1};
    grid.hidden = {2};
    grid.frozen = 2;
    request_delete_columns(o.app, {1}, {"val"});
    ASSERT_TRUE(pending_confirm(o.app));
    const PendingConfirm& q = *pending_confirm(o.app);
    EXPECT_EQ(q.title, "Delete column");
    EXPECT_EQ(q.message, "Delete the column val and its values from every row?\n\n\xE2\x80\x9C" "delete.csv\xE2\x80\x9D is "
                         "64.00 MB, so the result is written to a new file that atomically replaces it, as Replace All "
                         "does on large files. Undo will not be available. Your unsaved edits are included.");
    EXPECT_EQ(q.checkbox, "Keep a backup (.bak)");
    EXPECT_TRUE(q.checked);
    accept_pending_confirm(o.app);
    ASSERT_TRUE(o.doc().on_disk_op);
    EXPECT_EQ(o.doc().on_disk_op->label, "Deleting columns");
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(error_text(o.app), std::nullopt);
    const std::string now = read_file(file);
    EXPECT_TRUE(now.starts_with("key,note\n")) << now.substr(0, 40);
    const std::string first = now.substr(t.header.size() - 4, now.find('\n', 10) + 1 - (t.header.size() - 4));
    EXPECT_NE(first.find(",EDITEDn"), std::string::npos) << first;
    EXPECT_EQ(now.find(",v0"), std::string::npos) << "no value of the deleted column is left";
    EXPECT_TRUE(read_file(dir / "delete.csv.bak") == t.text()) << "the backup is the file as it was on disk";
    EXPECT_FALSE(o.doc().modified());
    EXPECT_TRUE(o.banner().starts_with(fmt::format("Deleted 1 column from all {} lines; wrote ", t.rows.size() + 1)))
        << o.banner();
    EXPECT_EQ(o.grid().widths, (std::vector<float>{50, 70}));
    EXPECT_EQ(o.grid().hidden, (std::set<std::uint64_t>{1}));
    EXPECT_EQ(o.grid().frozen, 1u);
}

TEST(TableRewriteTest, ACancelledOnDiskSortLeavesTheFileAndTheTabAsTheyWere) {
    test::ScratchDir dir("table-rewrite-cancel");
    const BigTable t = big_table(kInMemoryRewriteLimit + 4096);
    const fs::path file = dir.write("cancel.csv", t.text());
    TableApp o(file);
    run_table_rewrite(o.app, TableSort{0, true, true});
    ASSERT_TRUE(pending_confirm(o.app));
    accept_pending_confirm(o.app);
    ASSERT_TRUE(o.doc().on_disk_op);
    o.doc().on_disk_op->cancel.set();
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(o.banner(), "Cancelled. The file on disk was not modified.");
    EXPECT_EQ(error_text(o.app), std::nullopt);
    EXPECT_TRUE(read_file(file) == t.text());
    EXPECT_TRUE(text_of(o.doc()) == t.text());
    EXPECT_FALSE(fs::exists(dir / "cancel.csv.bak"));
    EXPECT_TRUE(no_temp_files(dir));
}

// ---- The table layout remembered for a file ------------------------------------------------

TEST(TableLayoutTest, ALayoutGoesWithTheFileWhenItsTabClosesAndWithTheSessionState) {
    test::ScratchDir dir("table-layout");
    const fs::path file = dir.write("people.csv", "name;age;city\nann;31;Oslo\n");
    SavedTableLayout taken;
    {
        TableApp o(file);
        TableGrid& grid = o.grid();
        grid.dialect = Dialect{';', '"', 0};
        grid.header_hash = fnv1a64("name;age;city");
        grid.widths = {0, 123.5f, 0};
        grid.width_set = {0, 1, 0};
        grid.hscroll = 7;
        grid.layout_custom = true;
        ASSERT_TRUE(grid.layout_snapshot());
        taken = *grid.layout_snapshot();
        EXPECT_EQ(taken.delim, ';');

        // Written with the session: the state file's text carries it back.
        const SessionState read = session_state_round_trip(o.app);
        const auto entry = std::find_if(read.fileopt.begin(), read.fileopt.end(),
                                        [](const FileOptions& f) { return f.path.ends_with("people.csv"); });
        ASSERT_NE(entry, read.fileopt.end());
        ASSERT_TRUE(entry->table_state);
        EXPECT_EQ(saved_layout_of(*entry->table_state), taken);

        // Closing the tab keeps it among the remembered options; opening the file again hands it
        // to the new tab's grid.
        const std::uint64_t id = o.doc().id();
        o.app.close_tab(id, true);
        EXPECT_FALSE(table_grid_of(o.app, id)) << "the closed tab's grid goes with it";
        o.app.open_path(file);
        ASSERT_TRUE(drain_until(o.app, [&] {
            return o.doc().ready() && o.doc().id() != id;
        }));
        apply_pending_restores(o.app);
        const TableGrid* handed = table_grid_of(o.app, o.doc().id());
        ASSERT_TRUE(handed);
        EXPECT_EQ(handed->saved_layout, taken);
        EXPECT_EQ(handed->layout_snapshot(), taken) << "still remembered before the grid applies it";
    }
    // A file without a layout of the user's has none to remember.
    TableApp plain(file);
    plain.grid().header_hash = fnv1a64("name;age;city");
    const auto options = file_options_of(plain.app, plain.doc());
    ASSERT_TRUE(options);
    EXPECT_FALSE(options->table_state);
}

TEST(TableLayoutTest, TheStoredFormRoundTrips) {
    SavedTableLayout layout;
    layout.delim = '\t';
    layout.has_header = false;
    layout.header_hash = 0xfedcba9876543210ULL;
    layout.hscroll = 12.5f;
    for (std::uint16_t c = 0; c < 70; ++c) layout.widths.emplace_back(c, 40.0f + c);
    const SavedTableLayout back = saved_layout_of(table_view_state_of(layout));
    EXPECT_EQ(back.delim, '\t');
    EXPECT_FALSE(back.has_header);
    EXPECT_EQ(back.header_hash, layout.header_hash);
    EXPECT_EQ(back.hscroll, 12.5f);
    ASSERT_EQ(back.widths.size(), kLayoutWidthsKept);
    EXPECT_EQ(back.widths.back(), (std::pair<std::uint16_t, float>{63, 103.0f}));
}

}  // namespace
}  // namespace quorvel
