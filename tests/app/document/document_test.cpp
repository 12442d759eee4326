// The Document record, its edits and undo, and the App's opening and closing of tabs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/document/document.h"
#include "app/tabs/open_requested.h"
#include "app/ui/confirm.h"
#include "i18n.h"
#include "app/tabs/tab_bar.h"
#include "app/find/search/search_bar.h"
#include "app/side/folder/folder_ops.h"
#include "app/tabs/tab_switcher.h"
#include "support/app_drain.h"
#include "support/scratch_dir.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// A ready document holding `text` (typed into an empty tree, so every count is exact).
std::unique_ptr<Document> text_document(const std::string& text) {
    // Writing to the tree directly records no undo step, so a test can count undo_steps from zero.
    // The line break mode is not derived from the text; a test that depends on it sets line_breaks
    // itself.
    auto doc = Document::new_untitled(1, 1);
    doc->tree.replace(0, 0, text);
    // Equal ids make the document count as unmodified.
    doc->saved_modification_id = doc->modification_id;
    return doc;
}

// A failed read comes back as a text that no test expects, so it shows up in the comparison.
std::string text_of(const Document& doc) { return doc.tree.read_vec(0, doc.text_length()).value_or("<failed>"); }

// Runs the drain until `done` holds (open jobs answer from their own threads).
TEST(DocumentTest, UntitledTabsAreReadyCleanAndNumbered) {
    App app(RepaintNotifier{});
    app.new_untitled_tab();
    app.new_untitled_tab();
    ASSERT_EQ(app.tabs.size(), 2u);
    EXPECT_EQ(app.tabs[0]->tab_name(), "Untitled-1");
    EXPECT_EQ(app.tabs[1]->tab_name(), "Untitled-2");
    EXPECT_TRUE(app.tabs[1]->ready());
    EXPECT_FALSE(app.tabs[1]->path().has_value());
    EXPECT_FALSE(app.tabs[1]->modified());
    EXPECT_EQ(app.active_tab, 1u);
    // Ids tell tabs apart where positions cannot, since closing, pinning and moving change the
    // positions.
    EXPECT_NE(app.tabs[0]->id(), app.tabs[1]->id());
}

// The untitled tab's name is an interface text, in the language the program runs in.
TEST(DocumentTest, AnUntitledTabIsNamedInTheInterfaceLanguage) {
    App app(RepaintNotifier{});
    set_ui_language(UiLanguage::German);
    app.new_untitled_tab();
    // Set back before the first assertion: a failing ASSERT leaves the test at once and would keep
    // German for the tests after it. The name is still German below, so it was fixed when the tab
    // was made.
    set_ui_language(UiLanguage::English);
    ASSERT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.tabs[0]->tab_name(), "Unbenannt-1");
}

TEST(DocumentTest, TypingMergesIntoOneStepAndUndoingToTheLoadedTextIsClean) {
    auto doc = text_document("xy");
    // Between "x" and "y", so the typed text has neighbours on both sides.
    doc->set_caret(1);
    const std::uint64_t v = doc->version();
    doc->type_text("a");
    doc->type_text("b");
    doc->type_text("c");
    EXPECT_EQ(text_of(*doc), "xabcy");
    // The version counts edits, not undo steps: three keystrokes raise it by three although they
    // merge into one step.
    EXPECT_EQ(doc->version(), v + 3);
    EXPECT_EQ(doc->undo_steps.size(), 1u) << "quick keystrokes make one step";
    EXPECT_TRUE(doc->modified());
    doc->undo();
    EXPECT_EQ(text_of(*doc), "xy");
    EXPECT_EQ(doc->caret(), 1u);
    EXPECT_FALSE(doc->modified()) << "back at the loaded text";
    doc->redo();
    EXPECT_EQ(text_of(*doc), "xabcy");
    EXPECT_TRUE(doc->modified());
    // Redo puts the caret behind the restored text: 1 + 3 = 4.
    EXPECT_EQ(doc->caret(), 4u);
}

// The count grows as follows: "a" and "b" share step 1, the two backspaces share step 2, "one" is
// step 3, "x" step 4, and "y" after the caret move step 5.
TEST(DocumentTest, StepsSplitOnKindCaretMovesAndLongText) {
    auto doc = text_document("");
    doc->type_text("a");
    doc->type_text("b");
    doc->backspace();  // another kind: a new step
    doc->backspace();  // merges with the backspace before
    EXPECT_EQ(doc->undo_steps.size(), 2u);
    doc->type_text("one");  // three characters: a step of its own
    doc->type_text("x");    // and never merged with
    EXPECT_EQ(doc->undo_steps.size(), 4u);
    doc->set_caret(0);      // a caret move between keystrokes
    doc->type_text("y");
    EXPECT_EQ(doc->undo_steps.size(), 5u);
    EXPECT_EQ(text_of(*doc), "yonex");
    // Any recorded edit empties the redo list.
    doc->undo();
    // Undo moves the step to the redo list, so there is something for the next edit to discard.
    EXPECT_EQ(doc->redo_steps.size(), 1u);
    doc->type_text("z");
    EXPECT_TRUE(doc->redo_steps.empty());
}

TEST(DocumentTest, UndoListKeepsTheNewestTenThousandSteps) {
    auto doc = text_document("");
    // Text of several characters does not merge with its neighbours, so each round records its own
    // step and the last one goes past the limit.
    for (int i = 0; i < 10'001; ++i) doc->insert_text("ab\n");
    EXPECT_EQ(doc->undo_steps.size(), kUndoStepsKept);
}

TEST(DocumentTest, BookmarksFollowEdits) {
    struct Case {
        const char* what;
        std::uint64_t start, end;
        std::string bytes;
        std::vector<std::uint64_t> before, after;
    };
    // Offsets before the edit stay, those inside a removed range fall to its start, and later ones
    // shift by the change in length. Deleting 2 to 6 keeps 1, sends 3 and 5 to 2 and moves 8 to 8
    // - 4 = 4. The list stays sorted and free of duplicates.
    const std::vector<Case> cases = {
        {"insert at a bookmark keeps it before the text", 4, 4, "XX", {4, 8}, {4, 10}},
        {"inside a deleted range moves to its start", 2, 6, "", {1, 3, 5, 8}, {1, 2, 4}},
        {"two that meet become one", 2, 6, "", {3, 5}, {2}},
        {"replacement shifts what follows", 0, 2, "abc", {0, 2, 9}, {0, 3, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = text_document("0123456789");
        doc->bookmarks = c.before;
        doc->set_caret(c.start);
        doc->replace_range(c.start, c.end, c.bytes, EditKind::Other);
        EXPECT_EQ(doc->bookmarks, c.after);
    }
    auto doc = text_document("0123456789");
    doc->set_caret(10);
    doc->type_text("ab");
    // Set after the typing, so these bookmarks belong to text that the undo removes.
    doc->bookmarks = {11, 12};
    doc->undo();
    // The rule for a deleted range would give {10}; undo is expected to leave the list empty, as
    // it was before the typing.
    EXPECT_EQ(doc->bookmarks, (std::vector<std::uint64_t>{}));
}

// Two different gates are tested: new edits need an editable document, while undo needs only a
// loaded one.
TEST(DocumentTest, EditsAreRefusedUnlessEditableButUndoWorksReadOnly) {
    auto doc = text_document("abc");
    doc->set_caret(3);
    doc->type_text("d");
    doc->set_read_only(true);
    doc->type_text("e");
    doc->backspace();
    // Neither the "e" nor the backspace took effect; either one would change this text.
    EXPECT_EQ(text_of(*doc), "abcd");
    doc->undo();
    EXPECT_EQ(text_of(*doc), "abc") << "undo on a read-only document works";
    // The undo above left a step to redo, so an unchanged text below means that redo was refused,
    // not that it had nothing to do.
    doc->load_state = LoadState{LoadPhase::Loading, {}};
    doc->redo();
    EXPECT_EQ(text_of(*doc), "abc") << "not while loading";
}

// Deleting just one half of a pair would leave a lone CR or LF in the text and change how its
// lines are counted.
TEST(DocumentTest, BackspaceAndDeleteTakeACrLfPairAsOne) {
    auto doc = text_document("a\r\nb");
    doc->line_breaks = LineBreakKind::Crlf;
    // Right behind the pair, which takes up bytes 1 and 2.
    doc->set_caret(3);
    doc->backspace();
    EXPECT_EQ(text_of(*doc), "ab");
    doc->undo();
    // In front of the same pair, so the forward deletion has to take both bytes as well.
    doc->set_caret(1);
    doc->delete_forward();
    EXPECT_EQ(text_of(*doc), "ab");
    doc->undo();
    // The end of the restored four bytes; the new break is written as CR LF because of the mode
    // set above.
    doc->set_caret(4);
    doc->insert_newline();
    EXPECT_EQ(text_of(*doc), "a\r\nb\r\n");
    // Holds one bare LF and one full pair. The pair must come out unchanged, not with a doubled
    // CR.
    doc->insert_text("x\ny\r\nz");
    EXPECT_EQ(text_of(*doc), "a\r\nb\r\nx\r\ny\r\nz") << "pasted breaks become the document's";
}

TEST(DocumentTest, PastedLineBreaksFollowTheDocumentsMode) {
    struct Case {
        LineBreakKind mode;
        std::string_view pasted;
        std::string_view inserted;
    };
    const Case cases[] = {
        {LineBreakKind::Lf, "x\ny\r\nz", "x\ny\nz"},
        {LineBreakKind::Crlf, "x\ny\r\nz", "x\r\ny\r\nz"},
        {LineBreakKind::Cr, "x\ny\r\nz", "x\ry\rz"},
        // A lone CR is no line break in an LF or CR LF document.
        {LineBreakKind::Lf, "a\rb\r", "a\rb\r"},
        {LineBreakKind::Crlf, "a\rb\n", "a\rb\r\n"},
        {LineBreakKind::Cr, "a\rb", "a\rb"},
        // Mixed breaks, or none yet: the text goes in as it is.
        {LineBreakKind::Mixed, "x\ny\r\nz\rw", "x\ny\r\nz\rw"},
        {LineBreakKind::None, "x\r\ny", "x\r\ny"},
    };
    // The texts consist largely of control characters, so a failure is reported by the number of
    // its case.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto doc = text_document("");
        // Set by hand, since an empty document has no breaks to take a mode from.
        doc->line_breaks = c.mode;
        doc->insert_text(c.pasted);
        EXPECT_EQ(text_of(*doc), c.inserted) << "case " << i;
    }
}

class OpenTest : public ::testing::Test {
protected:
    // Declared before the app: members are destroyed in reverse order, so the folder is still
    // there while the app shuts down.
    test::ScratchDir dir{"open"};
    App app{RepaintNotifier{}};
};

TEST_F(OpenTest, FileOpensInATabAndReplacesTheLoneEmptyUntitledTab) {
    const fs::path file = dir.write("a.log", "one\ntwo\nthree\n");
    app.new_untitled_tab();
    // The tab exists as soon as this returns, but its text arrives later as a message. Only
    // draining installs it, which is why ready() is still false below, however fast the job is.
    app.open_path(file);
    ASSERT_EQ(app.tabs.size(), 1u) << "the empty untitled tab gives way";
    Document& doc = *app.tabs[0];
    EXPECT_EQ(doc.tab_name(), "a.log");
    EXPECT_FALSE(doc.ready());
    ASSERT_TRUE(drain_until(app, [&] { return doc.ready(); })) << doc.load_state.text;
    EXPECT_EQ(text_of(doc), "one\ntwo\nthree\n");
    EXPECT_FALSE(doc.modified());
    EXPECT_EQ(doc.line_breaks, LineBreakKind::Lf);

    // The same file by another spelling activates its tab.
    app.new_untitled_tab();
    // The working directory belongs to the whole process, so it is changed for one call and put
    // back before any assertion can leave the test.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    // The test creates no folder "sub", so the match has to come from normalizing the path, not
    // from following it on disk.
    app.open_path("./sub/../a.log");
    fs::current_path(cwd);
    EXPECT_EQ(app.tabs.size(), 2u);
    // The untitled tab opened just before was active at index 1; opening the known file moves the
    // focus back.
    EXPECT_EQ(app.active_tab, 0u);

    // An untitled tab that holds text stays.
    app.active_tab = 1;
    app.tabs[1]->type_text("kept");
    // Ends the life of the document behind doc, so that reference must not be used from here on.
    app.close_tab(app.tabs[0]->id(), false);
    ASSERT_EQ(app.tabs.size(), 1u);
    // The remaining tab is untitled too, but its text keeps it from being replaced, hence two
    // tabs.
    app.open_path(file);
    EXPECT_EQ(app.tabs.size(), 2u);
}

TEST_F(OpenTest, LineOfAFileStillLoadingIsReachedWhenItHasLoaded) {
    std::string text;
    for (int i = 1; i <= 200; ++i) text += "line " + std::to_string(i) + "\n";
    const fs::path file = dir.write("lines.txt", text);
    OpenRequest request;
    request.files.push_back({file.string(), 120});
    handle_open_request(app, request);
    ASSERT_EQ(app.tabs.size(), 1u);
    Document& doc = *app.tabs[0];
    ASSERT_TRUE(drain_until(app, [&] {
        // Draining installs the text, but the waiting jump is carried out by the upkeep, so the
        // loop has to run both until pending_goto is empty.
        app.tab_upkeep();
        return doc.ready() && !doc.pending_goto;
    }));
    EXPECT_EQ(doc.caret(), text.find("line 120\n"));
    EXPECT_TRUE(doc.center_caret);
}

// Two open jobs for one tab (a reopen while the first still runs): only the newer one's text
// is shown, whichever answers last.
TEST_F(OpenTest, AnOlderOpenJobNeverInstallsItsText) {
    const fs::path first = dir.write("first.txt", "first text\n");
    const fs::path second = dir.write("second.txt", "second text\n");
    app.open_path(first);
    Document& doc = *app.tabs[0];
    // Copied before the second start replaces open_job; the copy still sees the cancellation of
    // the first job.
    const CancelFlag older = doc.open_job->cancel;
    app.start_open_job(doc.id(), second, 255);
    EXPECT_TRUE(older.is_set()) << "the older job is told to stop";
    ASSERT_TRUE(drain_until(app, [&] { return doc.ready(); }));
    // Without the pause the test could end before the older job answers and would pass without
    // having tried the case.
    test::pause(std::chrono::milliseconds(50));  // time for the older job's late answer
    app.drain_messages();
    EXPECT_EQ(text_of(doc), "second text\n");
    // A second install would raise the version even if the text ended up the same.
    EXPECT_EQ(doc.version(), 1u) << "installed once";
}

TEST_F(OpenTest, MissingFileAndFolderFailVisibly) {
    app.open_path(dir / "missing.txt");
    Document& doc = *app.tabs[0];
    // Waits for the end of loading, not for ready(), which a failed load does not reach.
    ASSERT_TRUE(drain_until(app, [&] { return doc.load_state.phase != LoadPhase::Loading; }));
    EXPECT_EQ(doc.load_state.phase, LoadPhase::Failed);
    // The message has to name the file, so that the user can tell which one failed.
    EXPECT_NE(doc.load_state.text.find("missing.txt"), std::string::npos) << doc.load_state.text;

    fs::create_directories(dir / "folder");
    app.open_path(dir / "folder");
    // The failed tab from above stays, so one remaining tab means that the folder did not keep one
    // of its own.
    ASSERT_TRUE(drain_until(app, [&] { return app.tabs.size() == 1; }));
    EXPECT_EQ(app.tabs[0]->tab_name(), "missing.txt") << "the folder's tab is closed";
    // The folder goes to the side bar instead.
    EXPECT_EQ(folder_side_bar(app).root, (dir / "folder").lexically_normal());
    EXPECT_TRUE(folder_side_bar(app).shown);
}

TEST_F(OpenTest, EncodingsAndLineBreaksAreDetected) {
    struct Case {
        const char* what;
        std::string bytes;
        EncodingKind kind;
        bool cr_only;
        std::uint64_t text_start;
    };
    // The text starts behind the byte order mark: 3 bytes in UTF-8, 2 in UTF-16, 0 without one.
    // The UTF-16 string is given its length of 6 because it contains zero bytes, at the first of
    // which a plain literal would end.
    const std::vector<Case> cases = {
        {"UTF-8 with a mark", "\xEF\xBB\xBFh\n", EncodingKind::Utf8, false, 3},
        {"UTF-16 LE with a mark", std::string("\xFF\xFEh\0\n\0", 6), EncodingKind::Utf16Le, false, 2},
        {"CR only", "a\rb\rc\r", EncodingKind::Utf8, true, 0},
        {"empty", "", EncodingKind::Utf8, false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter gives each case a file of its own; a repeated path would activate the tab
        // that is already open.
        app.open_path(dir.write("e" + std::to_string(n++), c.bytes));
        Document& doc = *app.active_document();
        ASSERT_TRUE(drain_until(app, [&] { return doc.ready(); }));
        EXPECT_EQ(doc.tree.encoding().kind, c.kind);
        EXPECT_EQ(doc.tree.encoding().cr_only, c.cr_only);
        EXPECT_EQ(doc.text_start(), c.text_start);
        // A fresh document has its caret behind the mark, not at byte 0, so typing cannot put text
        // in front of it.
        EXPECT_EQ(doc.caret(), c.text_start);
    }
}

TEST_F(OpenTest, CompressedFileOpensAsAReadOnlyCopyRemovedWithItsTab) {
    const fs::path plain = dir.write("c.log", "compressed text\n");
    // Option -k keeps the plain file beside the .gz. The test needs a gzip program on the search
    // path and stops here without one.
    ASSERT_EQ(std::system(("gzip -k " + plain.string()).c_str()), 0);
    app.open_path(plain.string() + ".gz");
    Document& doc = *app.tabs[0];
    // Leaves the wait on failure as well, so the next line can report the reason instead of a
    // timeout.
    ASSERT_TRUE(drain_until(app, [&] { return doc.load_state.phase != LoadPhase::Loading; })) << doc.load_state.text;
    ASSERT_TRUE(doc.ready()) << doc.load_state.text;
    EXPECT_EQ(text_of(doc), "compressed text\n");
    EXPECT_TRUE(doc.read_only());
    EXPECT_EQ(doc.tab_name(), "c.log.gz");
    ASSERT_TRUE(doc.path().has_value());
    // Taken by value, since the document and its path are gone once the tab is closed.
    const fs::path copy = *doc.path();
    EXPECT_NE(copy, fs::path(plain.string() + ".gz"));
    EXPECT_TRUE(fs::exists(copy));
    app.close_tab(doc.id(), false);
    // The file may disappear a little after close_tab returns, so its absence is waited for before
    // it is checked.
    test::wait_until([&] { return !fs::exists(copy); });
    EXPECT_FALSE(fs::exists(copy)) << "the unpacked copy is removed with its tab";
    ASSERT_EQ(app.windows.find<TabBar>().closed_tabs().size(), 1u);
    // The list keeps the path the user opened, not that of the unpacked copy, which no longer
    // exists and could not be reopened.
    EXPECT_EQ(app.windows.find<TabBar>().closed_tabs()[0].path, fs::path(plain.string() + ".gz"));
}

TEST_F(OpenTest, ClosingAsksForModifiedTabsKeepsClosedFilesAndLeavesAnUntitledTab) {
    app.open_path(dir.write("m.txt", "text"));
    Document& doc = *app.tabs[0];
    ASSERT_TRUE(drain_until(app, [&] { return doc.ready(); }));
    doc.set_caret(4);
    doc.type_text("!");
    // With unsaved text this only raises the question; the tab stays until the answer is carried
    // out below.
    app.close_tab(doc.id(), false);
    ASSERT_TRUE(pending_confirm(app).has_value());
    EXPECT_EQ(pending_confirm(app)->title, "Unsaved changes");
    EXPECT_EQ(pending_confirm(app)->message, "\xE2\x80\x9Cm.txt\xE2\x80\x9D has unsaved changes. Close it anyway?");
    EXPECT_EQ(app.tabs.size(), 1u);
    // The pending question is moved out and handed over together with the answer, and running it
    // performs the close that was held back.
    run_confirmed_action(app, ConfirmAnswer::Confirm, std::move(*pending_confirm(app)));
    ASSERT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.tabs[0]->tab_name(), "Untitled-1") << "the last tab closed leaves a new untitled one";
    ASSERT_EQ(app.windows.find<TabBar>().closed_tabs().size(), 1u);
    EXPECT_EQ(app.windows.find<TabBar>().closed_tabs()[0].path.filename(), "m.txt");

    // The 34 rounds use 33 names: i = 33 gives 33 % 33 = 0 and so opens c0 a second time. Together
    // with m.txt this fills the list up to its limit and makes c0 the file closed last.
    for (int i = 0; i < 34; ++i) {
        app.open_path(dir.write("c" + std::to_string(i % 33), "x"));
        // Fetched anew in each round, because the close at the end of a round destroys the
        // document.
        Document& d = *app.active_document();
        ASSERT_TRUE(drain_until(app, [&] { return d.ready(); }));
        app.close_tab(d.id(), false);
    }
    EXPECT_EQ(app.windows.find<TabBar>().closed_tabs().size(), kClosedTabsKept);
    EXPECT_EQ(app.windows.find<TabBar>().closed_tabs().back().path.filename(), "c0") << "the same file closed again is kept once, newest";
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// Three untitled tabs A, B, C.
struct TabsFixture : ::testing::Test {
    App app{RepaintNotifier{}};
    void SetUp() override {
        for (int i = 0; i < 3; ++i) app.new_untitled_tab();
    }
    // Looks up the current position. After a pin, a move or a close the same index can name
    // another tab, so a test that needs a lasting handle stores the id.
    std::uint64_t id(std::size_t i) const { return app.tabs[i]->id(); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& d : app.tabs) out.push_back(d->tab_name());
        return out;
    }
};

TEST_F(TabsFixture, RecentOrderAndTheSwitcher) {
    // Activated in the order A, C, B.
    for (std::size_t i : {0u, 2u, 1u}) {
        app.active_tab = i;
        // Notes the active tab at the front of the recent order, so it has to run after each
        // change of active_tab. Activating A, C and B gives B, C, A.
        app.prune_tab_order();
    }
    const std::uint64_t a = id(0), b = id(1), c = id(2);
    EXPECT_EQ(app.windows.find<TabSwitcher>().order(), (std::vector<std::uint64_t>{b, c, a}));
    // The active tab B is entry 0, so the first step forward selects entry 1, C.
    app.open_tab_switcher(true);
    ASSERT_TRUE(app.windows.find<TabSwitcher>().state().has_value());
    EXPECT_EQ(app.windows.find<TabSwitcher>().state()->snapshot[app.windows.find<TabSwitcher>().state()->selected], c) << "NextTab selects C";
    app.windows.find<TabSwitcher>().close();
    // Going back from entry 0 wraps to the last entry, A.
    app.open_tab_switcher(false);
    EXPECT_EQ(app.windows.find<TabSwitcher>().state()->snapshot[app.windows.find<TabSwitcher>().state()->selected], a) << "PrevTab selects A";
    // The switcher is still open, so this call steps on from A to C instead of taking a new
    // snapshot.
    app.open_tab_switcher(false);
    EXPECT_EQ(app.windows.find<TabSwitcher>().state()->snapshot[app.windows.find<TabSwitcher>().state()->selected], c);
    // A tab opened meanwhile is not in the snapshot; stepping stays within it.
    app.new_untitled_tab();
    // The selection is at entry 1 of three, so two steps forward have to wrap. Counting the four
    // open tabs instead would reach index 3, past the end of the snapshot.
    app.open_tab_switcher(true);
    app.open_tab_switcher(true);
    EXPECT_LT(app.windows.find<TabSwitcher>().state()->selected, app.windows.find<TabSwitcher>().state()->snapshot.size());

    App single{RepaintNotifier{}};
    single.new_untitled_tab();
    single.open_tab_switcher(true);
    EXPECT_FALSE(single.windows.find<TabSwitcher>().state().has_value()) << "one tab: nothing to switch to";
}

TEST_F(TabsFixture, ClosingSeveralKeepsUnsavedTabsAndSaysSo) {
    app.tabs[0]->type_text("a");
    app.tabs[2]->type_text("c");
    // The three ids are read before the call starts, so closing one tab cannot shift the positions
    // of the others.
    app.close_tabs({id(0), id(1), id(2)});
    EXPECT_EQ(names(), (std::vector<std::string>{"Untitled-1", "Untitled-3"}));
    ASSERT_TRUE(app.status.message.has_value());
    EXPECT_EQ(app.status.message->text, "2 tabs with unsaved changes were kept open.");
    // Closing a single modified tab asks; closing several reports in the status line instead, so
    // no question is left waiting.
    EXPECT_FALSE(pending_confirm(app).has_value()) << "nothing is asked";
}

TEST_F(TabsFixture, PinningAndMovingKeepPinnedTabsFirst) {
    app.new_untitled_tab();
    app.new_untitled_tab();  // five tabs
    app.active_tab = 3;
    // Pinning moves Untitled-4 from index 3 to the front, so active_tab has to change from 3 to 0
    // to stay on the same document.
    app.toggle_pin_tab(id(3));
    EXPECT_EQ(names(), (std::vector<std::string>{"Untitled-4", "Untitled-1", "Untitled-2", "Untitled-3", "Untitled-5"}));
    EXPECT_EQ(app.active_tab, 0u) << "the pinned active tab stays active";
    // Now Untitled-1, which already stands right behind the pinned tab and keeps its place as the
    // second pinned one.
    app.toggle_pin_tab(id(1));
    // Asks for index 0, but the two pinned tabs hold 0 and 1, so Untitled-5 stops at 2.
    app.move_tab(4, 0);
    EXPECT_EQ(app.tabs[2]->tab_name(), "Untitled-5") << "an unpinned tab stays behind the two pinned ones";
    // Keeps Untitled-5 and both pinned tabs; only Untitled-2 and Untitled-3 are closed.
    app.close_other_tabs(id(2));
    EXPECT_EQ(names(), (std::vector<std::string>{"Untitled-4", "Untitled-1", "Untitled-5"})) << "pinned tabs stay";
    EXPECT_EQ(app.active_document()->tab_name(), "Untitled-5");
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

TEST(PreparedEditsTest, ReplaceAllLineDeletionCutAndTextOperationsApplyAsOneStep) {
    App app{RepaintNotifier{}};
    app.new_untitled_tab();
    Document& doc = *app.tabs[0];
    doc.tree.replace(0, 0, "cat dog cat\nbird\ncat\n");
    doc.saved_modification_id = doc.modification_id;
    doc.set_caret(4);
    // Takes the route a background job's answer takes: into the message queue, then handled by the
    // drain on this thread. The changes are therefore complete when it returns.
    const auto send = [&](AppMessage m) {
        ASSERT_TRUE(app.message_sender.send(std::move(m)));
        app.drain_messages();
    };
    // Replace All, prepared on a snapshot.
    auto batch = std::make_unique<EditBatch>(doc.tree.snapshot().build_batch({{0, 3, "cow"}, {8, 11, "cow"}, {17, 20, "cow"}}));
    send(msg::ReplaceAllDone{std::move(batch), doc.id(), doc.version(), 3});
    EXPECT_EQ(text_of(doc), "cow dog cow\nbird\ncow\n");
    EXPECT_EQ(search_bar_message(app), "Replaced 3 matches (undo with Ctrl+Z)");
    // The replacements are as long as what they replace, so the caret keeps its offset.
    EXPECT_EQ(doc.caret(), 4u);
    doc.undo();
    EXPECT_EQ(text_of(doc), "cat dog cat\nbird\ncat\n") << "one undo step";
    EXPECT_FALSE(doc.modified());

    // A batch prepared before an edit is refused by the drain with its text.
    auto old = std::make_unique<EditBatch>(doc.tree.snapshot().build_batch({{12, 17, ""}}));
    // Remembered before the keystroke. The message carries this older version, and the mismatch
    // makes the drain refuse the batch, whose offsets no longer fit the text.
    const std::uint64_t version = doc.version();
    doc.type_text("!");
    send(msg::LinesToDelete{std::move(old), doc.id(), version, 1});
    EXPECT_EQ(search_bar_message(app), "The document changed meanwhile; no line was deleted.");
    // Removes the "!" so that the offsets below fit the text again.
    doc.undo();

    // Bytes 12 to 17 are "bird" and its break; without the break an empty line would remain.
    auto lines = std::make_unique<EditBatch>(doc.tree.snapshot().build_batch({{12, 17, ""}}));
    // The same edit with the current version is accepted, so the refusal above was due to the
    // version alone.
    send(msg::LinesToDelete{std::move(lines), doc.id(), doc.version(), 1});
    EXPECT_EQ(text_of(doc), "cat dog cat\ncat\n");
    EXPECT_EQ(search_bar_message(app), "Deleted 1 lines (undo with Ctrl+Z).");

    // A cut done by the copy job; a text operation's replacement selected afterwards.
    send(msg::CopyText{false, "dog ", true, 4, 8, doc.version(), doc.id()});
    EXPECT_EQ(text_of(doc), "cat cat\ncat\n");
    auto outcome = std::make_unique<TextOpOutcome>(TextOpOutcome{TextOpReplaced{"CAT CAT"}});
    // Replaces bytes 0 to 7, the first "cat cat", and leaves the line below in lower case.
    send(msg::TextOpDone{std::move(outcome), doc.id(), doc.version(), 0, 7, TextOp::Upper});
    EXPECT_EQ(text_of(doc), "CAT CAT\ncat\n");
    // The result stays selected, so another operation can follow on the same text.
    EXPECT_EQ(doc.selection_start(), 0u);
    EXPECT_EQ(doc.selection_end(), 7u);
    ASSERT_TRUE(app.status.message.has_value());
    EXPECT_EQ(app.status.message->text, "UPPERCASE: done (Ctrl+Z undoes it).");
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

TEST(CaretTest, GoToTargetsBookmarksAndSelectionSummary) {
    auto doc = text_document("l1\nline2\nl3\nline4\n\xD0\xAF\xD0\xAF\n");  // lines start at 0, 3, 9, 12, 18
    using K = GoToTarget::Kind;
    struct Case {
        const char* what;
        std::uint64_t caret_before;
        GoToTarget target;
        std::uint64_t caret_after;
    };
    // The text has 23 bytes, and its final break opens an empty last line at 23. Two lines before
    // that one is 12. Half of 23 is 11, inside the row that starts at 9. Offset 19 falls inside
    // the two-byte character at 18 and moves on to 20. Targets out of range are limited to the
    // text, not refused.
    const std::vector<Case> cases = {
        {"line 0 counts as 1", 9, {K::Line, 0}, 0},
        {"line 3", 0, {K::Line, 3}, 9},
        {"a line past the end goes to the last line", 0, {K::Line, 99}, 23},
        {"two lines on", 4, {K::LinesFromCaret, 2}, 12},
        {"lines back past the start", 4, {K::LinesFromCaret, -9}, 0},
        {"two from the end", 0, {K::LinesFromEnd, 2}, 12},
        {"half way: the start of its row", 0, {K::Percent, 0, 50}, 9},
        {"offset inside a character moves on", 0, {K::Offset, 19}, 20},
        {"back from the caret past the start", 3, {K::OffsetFromCaret, -10}, 0},
        {"from the end", 0, {K::OffsetFromEnd, 5}, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from its own caret, since the document is shared and keeps the position
        // of the case before.
        doc->set_caret(c.caret_before);
        const std::uint64_t jumps = doc->jump_count;
        doc->go_to(c.target);
        EXPECT_EQ(doc->caret(), c.caret_after);
        EXPECT_EQ(doc->anchor(), c.caret_after);
        // Counts once per call, also for a target that had to be limited.
        EXPECT_EQ(doc->jump_count, jumps + 1);
        EXPECT_TRUE(doc->center_caret);
    }

    // Bookmarks mark lines: 10 is stored as the line start 9, and 14 as 12.
    doc->set_caret(10);
    doc->toggle_bookmark();
    doc->set_caret(14);
    doc->toggle_bookmark();
    EXPECT_EQ(doc->bookmarks, (std::vector<std::uint64_t>{9, 12}));
    // Another offset in the line at 12 finds the same bookmark and takes it away.
    doc->set_caret(13);
    doc->toggle_bookmark();
    EXPECT_EQ(doc->bookmarks, (std::vector<std::uint64_t>{9}));
    // The caret is still at 13, so this sets the bookmark at 12 again for the jumps below.
    doc->toggle_bookmark();
    doc->jump_to_bookmark(true, false);
    EXPECT_EQ(doc->caret(), 9u) << "the last bookmark wraps to the first";
    // In front of both bookmarks, so the backward search has nothing before it and must wrap.
    doc->set_caret(1);
    doc->jump_to_bookmark(false, true);
    EXPECT_EQ(doc->caret(), 12u) << "backward from before the first wraps to the last";
    EXPECT_EQ(doc->anchor(), 1u) << "extending keeps the anchor";

    // Any offset inside the line will do; the selection runs from 9 to 12 and includes the break.
    doc->select_line(10);
    EXPECT_EQ(doc->selection_start(), 9u);
    EXPECT_EQ(doc->selection_end(), 12u);
    auto summary = doc->selection_summary();
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->lines, 1u) << "a selection ending after a break counts one line";
    EXPECT_EQ(summary->bytes, 3u);
    EXPECT_EQ(summary->chars, 3u);
    // Covers "line4" and the last text line with their breaks: 6 + 5 = 11 bytes, but 6 + 3 = 9
    // characters, as the two letters take two bytes each.
    doc->select_range(12, 23);
    summary = doc->selection_summary();
    EXPECT_EQ(summary->lines, 2u);
    EXPECT_EQ(summary->chars, 9u) << "characters, not bytes (11)";
    EXPECT_TRUE(summary->lines_exact);
    // Setting the caret drops the selection, and without one there is no summary.
    doc->set_caret(4);
    EXPECT_FALSE(doc->selection_summary().has_value());
}

}  // namespace
}  // namespace quorvel
