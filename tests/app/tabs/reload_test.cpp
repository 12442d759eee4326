// Reacting to files changed on disk: the decision between following and telling the user, the
// reload job's result over a tab with and without edits, the notice's texts and buttons, and
// the comparison of path texts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/logs/live/live_commands.h"
#include "app/ops/code/code_commands.h"
#include "app/tabs/banner.h"
#include "app/tabs/open_requested.h"
#include "app/tabs/reload.h"
#include "app/tabs/watch.h"
#include "file/path_compare.h"
#include "support/app_drain.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using A = FileChangeAction;

// The facts are checked without any file. Reading by itself needs a tab without edits or a disk
// operation under way. Deletion outranks the rest: the deleted log also shrank, yet it is no
// rotation. A loading tab ignores growth unless it is followed.
TEST(ReloadDecision, FollowsQuietLogsAndOtherwiseTellsTheUser) {
    struct Row {
        const char* name;
        FileChangeFacts facts;
        FileChangeAction expected;
    };
    // unsaved, disk op, unpacked copy, followed, ready, deleted, grew, shrank, replaced
    const Row rows[] = {
        {"followed log rotated", {false, false, false, true, true, false, false, true, true}, A::FollowRotation},
        {"followed log truncated", {false, false, false, true, true, false, false, true, false}, A::FollowRotation},
        {"followed log grew", {false, false, false, true, true, false, true, false, false}, A::ReadGrowth},
        {"unfollowed file grew", {false, false, false, false, true, false, true, false, false}, A::ShowNotice},
        {"followed log with edits grew", {true, false, false, true, true, false, true, false, false}, A::ShowNotice},
        {"followed log with edits rotated", {true, false, false, true, true, false, false, true, true}, A::ShowNotice},
        {"followed log deleted", {false, false, false, true, true, true, false, true, false}, A::ShowNotice},
        {"followed log while saving", {false, true, false, true, true, false, true, false, false}, A::ShowNotice},
        {"unpacked copy replaced is no rotation", {false, false, true, true, true, false, false, true, true}, A::ShowNotice},
        {"unpacked copy that grew is read", {false, false, true, true, true, false, true, false, false}, A::ReadGrowth},
        {"changed in place", {false, false, false, false, true, false, false, false, false}, A::ShowNotice},
        {"tab still loading", {false, false, false, false, false, false, true, false, false}, A::Ignore},
        {"followed tab still loading grew", {false, false, false, true, false, false, true, false, false}, A::ReadGrowth},
    };
    for (const Row& r : rows) EXPECT_EQ(decide_file_change(r.facts), r.expected) << r.name;
}

// The text comes from the notice alone, while the buttons also depend on unsaved edits: with
// edits, a changed file offers the discarding reload and no Follow.
TEST(ReloadBanner, TextsAndButtonsFollowTheNoticeAndTheEdits) {
    using B = BannerButton;
    using K = DocNotice::Kind;
    struct Row {
        DocNotice notice;
        bool unsaved;
        std::string text;
        std::vector<BannerButton> buttons;
    };
    // The fields are kind, text, deleted, grew and previous path. The row with both deleted and
    // grew set shows that deletion wins, and that a file which is gone offers no reload.
    const Row rows[] = {
        {{K::ChangedOnDisk, {}, false, false, {}}, false, "The file changed on disk.", {B::Reload, B::Dismiss}},
        {{K::ChangedOnDisk, {}, false, true, {}}, false, "The file grew on disk.", {B::Reload, B::Follow, B::Dismiss}},
        {{K::ChangedOnDisk, {}, false, true, {}}, true, "The file grew on disk.", {B::ReloadDiscardingEdits, B::Dismiss}},
        {{K::ChangedOnDisk, {}, false, false, {}}, true, "The file changed on disk.", {B::ReloadDiscardingEdits, B::Dismiss}},
        {{K::ChangedOnDisk, {}, true, true, {}}, false, "The file was deleted or moved on disk.", {B::Dismiss}},
        {{K::Rotated, {}, false, false, fs::path("/logs/app.log.1")}, false, "The log was rotated; following the new file.",
         {B::OpenPrevious, B::Dismiss}},
        {{K::Rotated, {}, false, false, {}}, false, "The log was rotated; following the new file.", {B::Dismiss}},
        // Switching to hex is offered only by a build that draws the hex view.
        {{K::Binary, {}, false, false, {}}, false, "This file looks binary.",
         command_available(cmd::kHexView) ? std::vector{B::SwitchToHex, B::Dismiss} : std::vector{B::Dismiss}},
        {{K::Note, "plain words", false, false, {}}, false, "plain words", {B::Dismiss}},
        {{K::Caution, "careful words", false, false, {}}, false, "careful words", {B::Dismiss}},
    };
    // The warning look is checked on each row and belongs to Caution alone. The text is printed
    // with the edits flag because several rows share a text.
    for (const Row& r : rows) {
        const BannerContent c = banner_content(r.notice, r.unsaved);
        EXPECT_EQ(c.text, r.text);
        EXPECT_EQ(c.buttons, r.buttons) << r.text << " unsaved " << r.unsaved;
        EXPECT_EQ(c.warning, r.notice.kind == K::Caution) << r.text;
    }
    // The label takes the file name out of the notice's previous path, so /logs/app.log.1 becomes
    // "Open app.log.1".
    const DocNotice rotated{K::Rotated, {}, false, false, fs::path("/logs/app.log.1")};
    EXPECT_EQ(banner_button_label(B::OpenPrevious, rotated), "Open app.log.1");
    EXPECT_EQ(banner_button_label(B::ReloadDiscardingEdits, rotated), "Reload (discard edits)");
}

// Dot parts, doubled slashes and a trailing slash do not count: in /var/tmp/../log/app.log the
// ".." cancels "tmp", which leaves /var/log/app.log. A relative path is taken from the current
// folder, read at run time so that the row holds wherever the test runs. An empty path equals
// another empty one, but not the root.
TEST(PathCompare, SpellingsOfOnePathAreEqualAndLetterCaseCounts) {
    const fs::path cwd = fs::current_path();
    struct Row {
        fs::path a, b;
        bool equal;
    };
    const Row rows[] = {
        {"/var/log/app.log", "/var/log/app.log", true},
        {"/var/log/./app.log", "/var/log/app.log", true},
        {"/var/tmp/../log/app.log", "/var/log/app.log", true},
        {"/var//log/app.log", "/var/log/app.log", true},
        {"/var/log/", "/var/log", true},
        {"app.log", cwd / "app.log", true},
        {"/var/log/App.log", "/var/log/app.log", false},
        {"/var/log/app.log", "/var/log/app.log.1", false},
        {"", "", true},
        {"", "/", false},
    };
    for (const Row& r : rows) EXPECT_EQ(paths_equal(r.a, r.b), r.equal) << r.a << " vs " << r.b;
}

// Tabs over real files, with the drain run by the test; the tab's own watch is stopped so that
// the reports are the ones each test sends.
class ReloadTest : public ::testing::Test {
protected:
        // This member hides the free function of the same name, so the call has to be qualified;
        // without that, lookup would stop at the member, which takes one argument.
        template <class Pred>
    bool drain_until(Pred done) {
        return quorvel::drain_until(app, done);
    }
    // Returns a tab that has its text and whose watch is stopped. A fatal assertion cannot be used
    // in a function that returns a value, so a failed load is recorded with its message and the
    // test goes on.
    Document& open(const fs::path& file) {
        app.open_path(file);
        Document& doc = *app.active_document();
        EXPECT_TRUE(drain_until([&] { return doc.ready(); })) << doc.load_state.text;
        doc.watch_cancel.set();
        return doc;
    }
    // Sends the change through the app's own queue and drains it on this thread, so the decision
    // about it has been made when this returns. A reload that it starts may still be running;
    // settle waits for that.
    void report(Document& doc, msg::FileChanged change) {
        change.document_id = doc.id();
        // Zero stands for the tab's current watch. A generation set by the caller is kept, which
        // is how a test sends the report of an older watch.
        if (change.watch_generation == 0) change.watch_generation = doc.watch_generation;
        app.message_sender.send(std::move(change));
        app.drain_messages();
    }
    // True means that the reload ended, not that it succeeded: a reload of a removed file settles
    // as well. An installed reload watches its new source, so the watch has to be stopped again
    // here, or its reports would mix with those of the test.
    bool settle(Document& doc) {
        const bool done = drain_until([&] { return !doc.reload_pending; });
        doc.watch_cancel.set();
        return done;
    }
    // Leaves the watch generation for report to fill in.
    static msg::FileChanged grew() {
        msg::FileChanged c;
        c.grew = true;
        return c;
    }
    // A failed read becomes a text that no test expects, so it shows up as a mismatch instead of
    // an access to an empty optional.
    static std::string text_of(const Document& doc) { return doc.tree.read_vec(0, doc.text_length()).value_or("<failed>"); }
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the caller reports the change.
    static void append(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary | std::ios::app) << bytes; }

    // Members are destroyed in reverse order, so the app and its tabs go before the folder that
    // holds their files.
    test::ScratchDir dir{"reload"};
    App app{RepaintNotifier{}};
};

// A screen reader hears the file's name when it first opens, and nothing when it is read again.
TEST_F(ReloadTest, OnlyTheFirstLoadIsAnnounced) {
    const fs::path file = dir.write("a.log", "one\n");
    Document& doc = open(file);
    EXPECT_EQ(app.status.announcement, std::optional<std::string>("Opened a.log"));
    // Cleared so that an announcement found after the reload could only have come from it.
    app.status.announcement.reset();
    doc.follow = true;
    append(file, "two\n");
    // A four-byte reload can end within the drain that started it: the text says it ran.
    report(doc, grew());
    ASSERT_TRUE(settle(doc));
    EXPECT_EQ(text_of(doc), "one\ntwo\n");
    EXPECT_EQ(app.status.announcement, std::nullopt);
}

TEST_F(ReloadTest, UnfollowedGrowthOnlyShowsTheNotice) {
    const fs::path file = dir.write("a.txt", "one\n");
    Document& doc = open(file);
    append(file, "two\n");
    report(doc, grew());
    ASSERT_TRUE(doc.notice.has_value());
    EXPECT_EQ(doc.notice->kind, DocNotice::Kind::ChangedOnDisk);
    EXPECT_TRUE(doc.notice->grew);
    EXPECT_FALSE(doc.reload_pending);
    // The file has eight bytes by now, but the tab shows the four it loaded until the user
    // chooses.
    EXPECT_EQ(text_of(doc), "one\n");
}

TEST_F(ReloadTest, FollowedGrowthIsReadWithTheCountedLinesKeptAndTheCaretAtTheEnd) {
    // Several 64 KiB index blocks, so that the kept counts matter.
    std::string text;
    // The numbers take 88,894 digits and each line six more bytes, so the text is 208,894 bytes
    // long.
    for (int i = 1; i <= 20'000; ++i) text += "line " + std::to_string(i) + "\n";
    const fs::path file = dir.write("big.log", text);
    Document& doc = open(file);
    // The counts can be carried over once they exist, so the index has to be complete before the
    // reload starts.
    ASSERT_TRUE(drain_until([&] { return doc.tree.line_index()->complete(); }));
    doc.follow = true;
    const std::uint64_t watch_before = doc.watch_generation;
    append(file, "line 20001\nline 20002\n");
    report(doc, grew());
    EXPECT_TRUE(doc.reload_pending);
    ASSERT_TRUE(doc.reuse_index_blocks.has_value());
    // 208,894 / 65,536 is 3, and one more for the block that is partly filled: four blocks are
    // handed to the reload.
    EXPECT_EQ(doc.reuse_index_blocks->size(), text.size() / 65'536 + 1);
    ASSERT_TRUE(settle(doc));
    EXPECT_EQ(doc.text_length(), fs::file_size(file));
    EXPECT_EQ(doc.caret(), doc.text_length());
    EXPECT_FALSE(doc.notice.has_value());
    EXPECT_GT(doc.watch_generation, watch_before) << "the new source is watched";
    ASSERT_TRUE(drain_until([&] { return doc.tree.line_index()->complete(); }));
    const LineTotal total = doc.tree.line_count();
    EXPECT_TRUE(total.exact);
    // 20,000 lines and the two appended ones, plus the empty line after the last line break.
    EXPECT_EQ(total.lines, 20'003u);
    const auto start = doc.tree.line_start(20'001);  // "line 20002", counted from 0
    ASSERT_TRUE(start.has_value());
    // The line starts right behind the first appended one, which is 11 bytes long: 208,894 + 11 =
    // 208,905. A kept count that was wrong would shift this offset.
    EXPECT_EQ(start->offset, text.size() + std::string("line 20001\n").size());
}

TEST_F(ReloadTest, AnAutomaticReloadNeverReplacesEditsMadeMeanwhile) {
    const fs::path file = dir.write("a.log", "one\n");
    Document& doc = open(file);
    doc.follow = true;
    append(file, "two\n");
    // The tab is still clean here, so the growth is read without asking. The edits have to be
    // looked at again when the result arrives, and that second look is what this test is about.
    report(doc, grew());
    ASSERT_TRUE(doc.reload_pending);
    // A followed tab takes no edits: the user turns following off and types before the reload's
    // result is applied.
    doc.follow = false;
    // The caret goes to the start so that the edit gives "Xone", whatever place loading left it
    // at.
    doc.set_caret(0);
    doc.type_text("X");
    ASSERT_TRUE(settle(doc));
    EXPECT_EQ(text_of(doc), "Xone\n");
    EXPECT_TRUE(doc.modified());
    ASSERT_TRUE(doc.notice.has_value());
    EXPECT_EQ(doc.notice->kind, DocNotice::Kind::ChangedOnDisk);
    // The refused result still tells that the file grew, not just that it changed.
    EXPECT_TRUE(doc.notice->grew);
    // The counts kept for the reload are dropped together with its result.
    EXPECT_FALSE(doc.reuse_index_blocks.has_value());
}

TEST_F(ReloadTest, DiscardingFromTheNoticeTakesTheFilesText) {
    const fs::path file = dir.write("a.txt", "one\n");
    Document& doc = open(file);
    doc.type_text("X");
    // Ten bytes replace four, so reporting growth is true although the old text is gone.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "rewritten\n";
    report(doc, grew());
    ASSERT_TRUE(doc.notice.has_value());
    apply_banner_button(app, doc, BannerButton::ReloadDiscardingEdits);
    // Pressing the button takes the notice away at once, before the new text is there.
    EXPECT_FALSE(doc.notice.has_value());
    ASSERT_TRUE(settle(doc));
    EXPECT_EQ(text_of(doc), "rewritten\n");
    EXPECT_FALSE(doc.modified());
    // The old steps describe changes to a text that the tab no longer holds.
    EXPECT_TRUE(doc.undo_steps.empty());
}

TEST_F(ReloadTest, PlainReloadKeepsAnEditTypedBeforeTheTextArrives) {
    const fs::path file = dir.write("a.txt", "one\n");
    Document& doc = open(file);
    // Replaced by rename: the text shown still reads the old file.
    dir.write("a.tmp", "two\n");
    fs::rename(dir / "a.tmp", file);
    // A report with no flag set means changed in place, which leads to the notice.
    report(doc, msg::FileChanged{});
    // Unlike the discarding button, this one gives no leave to drop edits, so the X typed after it
    // makes the result be refused.
    apply_banner_button(app, doc, BannerButton::Reload);  // offered: the tab was clean
    doc.type_text("X");
    ASSERT_TRUE(settle(doc));
    EXPECT_EQ(text_of(doc), "Xone\n");
    // The file still differs from the tab, so the notice is there to offer a reload again.
    ASSERT_TRUE(doc.notice.has_value());
    EXPECT_EQ(doc.notice->kind, DocNotice::Kind::ChangedOnDisk);
}

TEST_F(ReloadTest, FollowButtonFollowsAndRotationReloadsTheNewFile) {
    const fs::path file = dir.write("app.log", "entry 1\n");
    Document& doc = open(file);
    append(file, "entry 2\n");
    report(doc, grew());
    // The growth was reported before following began, so the button has to read it as well as set
    // the flag; no second report comes.
    apply_banner_button(app, doc, BannerButton::Follow);
    EXPECT_TRUE(doc.follow);
    ASSERT_TRUE(settle(doc));
    EXPECT_EQ(text_of(doc), "entry 1\nentry 2\n");
    EXPECT_EQ(doc.caret(), doc.text_length());

    // After the rename and the write, the same path names a new, shorter file: 6 bytes against 16.
    fs::rename(file, dir / "app.log.1");
    dir.write("app.log", "fresh\n");
    msg::FileChanged rotated;
    rotated.replaced = rotated.shrank = true;
    rotated.probable_old_path = dir / "app.log.1";
    report(doc, rotated);
    // Counted when the report is handled, before the new file has been read.
    EXPECT_EQ(doc.rotations, 1u);
    ASSERT_TRUE(settle(doc));
    EXPECT_EQ(text_of(doc), "fresh\n");
    EXPECT_EQ(doc.caret(), doc.text_length());
    ASSERT_TRUE(doc.notice.has_value());
    EXPECT_EQ(doc.notice->kind, DocNotice::Kind::Rotated);
    EXPECT_EQ(doc.notice->previous, dir / "app.log.1");

    // The button only leaves a request, and open_banner_request carries it out later, so the list
    // of tabs does not change while the button is handled.
    apply_banner_button(app, doc, BannerButton::OpenPrevious);
    EXPECT_EQ(app.tabs.size(), 1u) << "opened on the next frame";
    open_banner_request(app);
    ASSERT_EQ(app.tabs.size(), 2u);
    EXPECT_EQ(app.active_document()->tab_name(), "app.log.1");
}

// A notice goes once it is no longer true, whichever way that came about; one that still is
// true stays.
TEST_F(ReloadTest, ANoticeGoesOnceItStopsBeingTrue) {
    // Following through the command (not the notice's button) reads the growth and ends "grew".
    const fs::path log = dir.write("app.log", "entry 1\n");
    Document& doc = open(log);
    append(log, "entry 2\n");
    report(doc, grew());
    ASSERT_TRUE(doc.notice.has_value());
    CommandContext context{app};
    (void)execute_command(context, Command(cmd::kFollow));
    // Upkeep drops notices that are no longer true. The test calls it by hand because no window
    // draws frames here.
    app.tab_upkeep();
    EXPECT_FALSE(doc.notice.has_value());
    ASSERT_TRUE(settle(doc));
    EXPECT_EQ(text_of(doc), "entry 1\nentry 2\n");

    // With edits, following does not read the growth: the notice stays the way to reload.
    const fs::path edited = dir.write("edited.log", "one\n");
    Document& with_edits = open(edited);
    with_edits.type_text("X");
    append(edited, "two\n");
    report(with_edits, grew());
    // Set directly, without the command or the button, so that upkeep alone decides about the
    // notice.
    with_edits.follow = true;
    app.tab_upkeep();
    ASSERT_TRUE(with_edits.notice.has_value());
    EXPECT_EQ(banner_content(*with_edits.notice, true).text, "The file grew on disk.");

    // A deleted file stays deleted while followed.
    msg::FileChanged deleted;
    // Growth is set too, so the notice would go as in the first case if deletion did not count for
    // more.
    deleted.deleted = deleted.grew = true;
    Document& gone = open(dir.write("gone.log", "x\n"));
    report(gone, deleted);
    gone.follow = true;
    app.tab_upkeep();
    ASSERT_TRUE(gone.notice.has_value());
    EXPECT_TRUE(gone.notice->deleted);

    // "Looks binary" goes in the hex view, however it was switched on.
    Document& binary = open(dir.write("blob.bin", std::string("\x7f" "ELF\0\0\0\x01\x02\0\0\0", 12)));
    // The literal is split after \x7f because the E that follows is a hex digit and would join the
    // escape. The length of 12 keeps the zero bytes.
    ASSERT_TRUE(binary.notice.has_value());
    ASSERT_EQ(binary.notice->kind, DocNotice::Kind::Binary);
    app.tab_upkeep();
    EXPECT_TRUE(binary.notice.has_value()) << "true while the text is shown";
    // Called directly, so the notice has to go by the state of the view and not by its own button.
    binary.set_hex_view(true);
    app.tab_upkeep();
    EXPECT_FALSE(binary.notice.has_value());
}

TEST_F(ReloadTest, AReportOfAReplacedWatchIsStale) {
    const fs::path file = dir.write("a.txt", "one\n");
    Document& doc = open(file);
    // The generation is noted before the next watch starts, which makes this the report of a watch
    // that has been replaced.
    msg::FileChanged old = grew();
    old.watch_generation = doc.watch_generation;
    start_watch_job(doc, app.message_sender, app.repaint);  // as after a reload or a save
    doc.watch_cancel.set();
    // The count shows that the report was received and turned away; a missing notice alone would
    // also fit a report that was lost.
    const std::uint64_t stale_before = app.frame.stale_results;
    report(doc, old);
    EXPECT_FALSE(doc.notice.has_value());
    EXPECT_EQ(app.frame.stale_results, stale_before + 1);
}

TEST_F(ReloadTest, AReloadThatCannotReadTheFileKeepsUnsavedEdits) {
    const fs::path file = dir.write("a.txt", "one\n");
    Document& doc = open(file);
    doc.type_text("X");
    // With the file gone the reload cannot read anything, so even the user's leave to discard must
    // not cost the text: there is nothing to put in its place.
    fs::remove(file);
    apply_banner_button(app, doc, BannerButton::ReloadDiscardingEdits);
    ASSERT_TRUE(settle(doc));
    EXPECT_TRUE(doc.ready());
    EXPECT_EQ(text_of(doc), "Xone\n");
    ASSERT_TRUE(doc.notice.has_value());
    // The failure is told in a notice over the kept text, so the tab stays ready.
    EXPECT_EQ(doc.notice->kind, DocNotice::Kind::Caution);

    // Without edits there is nothing to keep: the tab shows the failure.
    const fs::path other = dir.write("b.txt", "two\n");
    Document& clean = open(other);
    fs::remove(other);
    apply_banner_button(app, clean, BannerButton::Reload);
    ASSERT_TRUE(settle(clean));
    EXPECT_EQ(clean.load_state.phase, LoadPhase::Failed);
}

TEST_F(ReloadTest, FollowFromTheCommandLineFollowsTheFile) {
    const fs::path file = dir.write("f.log", "one\n");
    OpenRequest request;
    request.files.push_back(FileTarget{file.string(), std::nullopt});
    request.follow = true;
    handle_open_request(app, request);
    Document& doc = *app.active_document();
    ASSERT_TRUE(drain_until([&] { return doc.ready(); }));
    // This tab did not come through open(), so its watch is stopped here.
    doc.watch_cancel.set();
    EXPECT_TRUE(doc.follow);
    // Following puts the caret at the end from the first load on, not just after growth.
    EXPECT_EQ(doc.caret(), doc.text_length());
    append(file, "two\n");
    report(doc, grew());
    ASSERT_TRUE(settle(doc));
    EXPECT_EQ(text_of(doc), "one\ntwo\n");
    EXPECT_EQ(doc.caret(), doc.text_length());
}

TEST_F(ReloadTest, OnlyTheNewestReloadIsInstalled) {
    const fs::path file = dir.write("a.txt", "one\n");
    Document& doc = open(file);
    // Two jobs for one tab run with no wait between them. Each start raises open_generation, which
    // tells their results apart.
    start_reload_job(doc, app.message_sender, app.repaint, false, ReloadKind::Automatic);
    const std::uint64_t first = doc.open_generation;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "newest\n";
    start_reload_job(doc, app.message_sender, app.repaint, false, ReloadKind::Discarding);
    EXPECT_GT(doc.open_generation, first);
    ASSERT_TRUE(settle(doc));
    // Whichever thread answered first, the text is the newest job's.
    test::pause(std::chrono::milliseconds(50));
    // Gives a late answer of the first job time to arrive. If it were installed, it could put the
    // older text back.
    app.drain_messages();
    EXPECT_EQ(text_of(doc), "newest\n");
}

// Following a file that was opened mapped moves it to the chunk loader, whose length follows
// the file; a tab with edits, a temporary copy and a tab already read in chunks stay as they are.
TEST_F(ReloadTest, AFollowedMappedFileIsReadInChunksOnce) {
    struct Row {
        const char* name;
        bool edited;
        bool temporary;
        bool reloads;
    };
    const Row rows[] = {
        {"clean followed file", false, false, true},
        {"followed file with edits", true, false, false},
        {"followed temporary copy", false, true, false},
    };
    for (const Row& r : rows) {
        const fs::path file = dir.write(std::string(r.name) + ".log", "one\ntwo\n");
        Document& doc = open(file);
        // The precondition of each row: a tab that was not mapped would have nothing to move, and
        // the rows that expect no reload would pass for the wrong reason.
        ASSERT_TRUE(doc.tree.source()->is_mapped()) << r.name;
        if (r.edited) doc.type_text("X");
        // The flag alone makes the tab count as a temporary copy; nothing is unpacked.
        doc.is_unpacked_copy = r.temporary;
        doc.follow = true;
        app.tab_upkeep();
        EXPECT_EQ(doc.reload_pending, r.reloads) << r.name;
        if (!r.reloads) continue;
        ASSERT_TRUE(settle(doc)) << r.name;
        EXPECT_EQ(doc.tree.source()->kind_name(), "chunked") << r.name;
        EXPECT_EQ(text_of(doc), "one\ntwo\n") << r.name;
        // An unchanged generation proves that the second upkeep started no job, not even one that
        // had already ended. Without that stop, each upkeep would read the file anew.
        const std::uint64_t generation = doc.open_generation;
        app.tab_upkeep();
        EXPECT_FALSE(doc.reload_pending) << r.name << ": read in chunks already";
        EXPECT_EQ(doc.open_generation, generation) << r.name;
    }
}

}  // namespace
}  // namespace quorvel
