// Saving documents through the App without a window: the save and finalize jobs and their
// messages, the questions they ask, the texts they show, the output-path checks, the error
// sentences and the close request.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/shell/file_dialog.h"
#include "app/document/document.h"
#include "app/ui/confirm.h"
#include "app/tabs/tab_questions.h"
#include "app/comparison/compare/compare_ops.h"
#include "app/tabs/output_paths.h"
#include "app/tabs/saving.h"
#include "app/shell/file_dialog_window.h"
#include "app/shell/shutdown.h"
#include "app/ui/error.h"
#include "platform/file_chooser.h"
#include "support/app_drain.h"
#include "support/engine_settings.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;

// An App with the file open in its only tab, loaded; answers of the save dialog come from
// `script` (one path per line, "cancel" to cancel).
struct OpenApp {
    // The notifier is default-built since there is no window to repaint. What a job finishes is
    // waited for with drain_until, so a check that needs a finished job must come after such a
    // wait.
    App app{RepaintNotifier{}};
    fs::path script;

    // The scripted chooser goes in before the file is opened, so no dialog of this App can reach
    // the desktop. The script file need not exist yet; answer() creates it. A failed load is
    // reported with EXPECT, as gtest's ASSERT macros cannot return from a constructor, so the test
    // body still runs after it.
    OpenApp(const test::ScratchDir& dir, const fs::path& file) {
        script = dir / "chooser.txt";
        file_dialogs(app).choose_files = desktop_file_chooser(platform::FileChooser(script));
        app.open_path(file);
        EXPECT_TRUE(drain_until(app, [&] { return app.tabs[0]->ready(); })) << app.tabs[0]->load_state.text;
    }
    // Looked up through active_tab on each call, so it names another document once the active tab
    // changes. Tests with two tabs index app.tabs directly or set active_tab back to 0 first.
    Document& doc() { return *app.tabs[app.active_tab]; }
    // Appends, so several answers can be queued and are used in order. The temporary stream closes
    // at the end of the statement, which puts the line on disk before the next dialog reads it.
    void answer(const std::string& line) { std::ofstream(script, std::ios::app) << line << '\n'; }
    // Waits until no save runs and the tab is Ready again.
    bool settled() {
        // Both conditions count: the disk operation may be gone while the tab is still Finalizing.
        // It says only that nothing runs any more, so it is also true after a save that ended in a
        // question, an error or a cancel, and at once if no save was started. Tests check the
        // outcome separately.
        return drain_until(app, [&] { return !doc().on_disk_op && doc().load_state.phase != LoadPhase::Finalizing; });
    }
};

// `at` is a byte offset: in "one\ntwo\n", 4 is the start of the second line. The text goes in as
// typing at the caret, so the document counts as modified afterwards.
void type_at(Document& doc, std::uint64_t at, const std::string& text) {
    doc.set_caret(at);
    doc.type_text(text);
}

// A failed read gives "<failed>" instead of throwing, so a comparison with the expected text fails
// with a readable value.
std::string text_of(const Document& doc) { return doc.tree.read_vec(0, doc.text_length()).value_or("<failed>"); }

TEST(SavingTest, SaveWritesTheEditedTextAndTheTabBecomesTheSavedFile) {
    test::ScratchDir dir("save-plain");
    const fs::path file = dir.write("a.txt", "one\ntwo\nthree\n");
    ::chmod(file.c_str(), 0640);
    OpenApp o(dir, file);
    type_at(o.doc(), 4, "TWO ");
    save_tab(o.app, 0, false, 0, 2);
    // The operation is set before save_tab returns, so its label and the read-only state can be
    // checked here without a wait. After settled() they would be gone.
    ASSERT_TRUE(o.doc().on_disk_op.has_value());
    EXPECT_EQ(o.doc().on_disk_op->label, "Saving");
    EXPECT_FALSE(o.doc().editable()) << "no edits while the file is written";
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(read_file(file), "one\nTWO two\nthree\n");
    EXPECT_FALSE(o.doc().modified());
    EXPECT_TRUE(o.doc().undo_steps.empty()) << "the saved file is the tab's new source";
    // Read through the document, not from the disk, so this covers the reopened tab as well as the
    // bytes checked above.
    EXPECT_EQ(text_of(o.doc()), "one\nTWO two\nthree\n");
    ASSERT_TRUE(o.app.status.message.has_value());
    // 4 bytes for "one\n", 8 for "TWO two\n" and 6 for "three\n" make 18. The text is compared
    // only up to the duration, which differs from run to run.
    EXPECT_TRUE(o.app.status.message->text.starts_with("Saved 18 B in ")) << o.app.status.message->text;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file-type bits of st_mode. 0640 was set before the file was opened and
    // differs from the 0644 a usual umask gives a new file, so lost permissions would show.
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the file keeps its permissions";
    // The list is exact, so even chooser.txt would break it; it is missing because this test never
    // calls answer().
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.txt"})) << "no temporary file and no backup are left";

    // An unchanged document with a path is not written again.
    const auto before = fs::last_write_time(file);
    save_tab(o.app, 0, false, 0, 2);
    EXPECT_FALSE(o.doc().on_disk_op.has_value());
    EXPECT_EQ(fs::last_write_time(file), before);
}

TEST(SavingTest, ASaveDropsTheComparisonWithTheSavedFileOnly) {
    test::ScratchDir dir("save-compare");
    const fs::path file = dir.write("a.txt", "one\ntwo\n");
    const fs::path other = dir.write("b.txt", "one\n2\n");
    OpenApp o(dir, file);
    // Waits for the comparison's outcome. side_by_side is optional and is tested before its result
    // is touched, and the result is read inside update() because the comparison fills it while
    // this loop polls.
    const auto finished = [&] {
        return drain_until(o.app, [&] {
            const std::optional<SideBySideCompare>& shared = compare_state(o.app).side_by_side;
            return shared && shared->result.update([](const FileCompareResult& r) { return r.outcome.has_value(); });
        });
    };
    // `kept` is what must be left after the save: a comparison with the saved version loses its
    // other side when that version is replaced, while one with b.txt does not read the file being
    // written.
    struct Case {
        CompareTarget target;
        bool kept;
    } cases[] = {
        {CompareTarget{CompareTarget::Kind::Saved, {}}, false},
        {CompareTarget{CompareTarget::Kind::File, other}, true},
    };
    for (const Case& c : cases) {
        // Each round needs its own edit, since a plain save of an unchanged document with a path
        // writes nothing and would leave the comparison alone for the wrong reason. The second
        // round therefore starts from "NEW one\n".
        type_at(o.doc(), 0, "NEW ");
        start_file_compare(o.app, c.target);
        ASSERT_TRUE(finished());
        save_tab(o.app, 0, false, 0, 2);
        ASSERT_TRUE(o.settled());
        ASSERT_FALSE(o.doc().modified());
        EXPECT_EQ(compare_session(o.app).has_value(), c.kept) << int(c.target.kind);
        EXPECT_EQ(compare_state(o.app).side_by_side.has_value(), c.kept) << int(c.target.kind);
        // The kept comparison of one round must not be taken for the result of the next, so each
        // round ends with none.
        close_compare(o.app);
    }
}

// A written file is about to replace its target: a comparison that reads the target goes
// before the target is replaced, also one still running for the saving tab.
TEST(SavingTest, ASaveDropsAComparisonThatReadsTheReplacedFile) {
    test::ScratchDir dir("save-compare-target");
    const fs::path file = dir.write("a.txt", "one\ntwo\n");
    const fs::path other = dir.write("b.txt", "one\n2\n");
    OpenApp o(dir, file);
    o.app.open_path(other);
    ASSERT_TRUE(drain_until(o.app, [&] { return o.app.tabs.size() == 2 && o.app.tabs[1]->ready(); }));
    const auto finished = [&] {
        return drain_until(o.app, [&] {
            const std::optional<SideBySideCompare>& shared = compare_state(o.app).side_by_side;
            return shared && shared->result.update([](const FileCompareResult& r) { return r.outcome.has_value(); });
        });
    };
    // The first two cases differ only in `running`: the same save of a.txt keeps an ended
    // comparison with b.txt and drops one without an outcome. In the third the comparison has
    // ended, but b.txt, which it read, is itself replaced.
    struct Case {
        const char* what;
        bool running;            // the comparison has not ended when the file is written
        std::size_t saved_tab;   // 0: the compared tab (a.txt), 1: the other file's tab (b.txt)
        bool kept;
    } cases[] = {
        {"an ended comparison with another file", false, 0, true},
        {"a comparison still running for the saving tab", true, 0, false},
        {"the other file is the one saved", false, 1, false},
    };
    for (const Case& c : cases) {
        // The comparison starts from the active tab, so a.txt is made active before each start;
        // b.txt was opened after it.
        o.app.active_tab = 0;
        start_file_compare(o.app, CompareTarget{CompareTarget::Kind::File, other});
        // The real comparison has to end first also for the running case. Otherwise its outcome
        // could arrive after the empty result set below and make it look ended again.
        ASSERT_TRUE(finished()) << c.what;
        // A result without its end stands for a comparison that is still reading the files.
        if (c.running) compare_state(o.app).side_by_side->result.set(FileCompareResult{});
        Document& saved = *o.app.tabs[c.saved_tab];
        type_at(saved, 0, "NEW ");
        save_tab(o.app, c.saved_tab, false, 0, 2);
        // settled() looks at the active tab, which is a.txt here, while the saving tab may be
        // b.txt, so the wait is written out for `saved`. Waiting for !modified() also proves that
        // the file was written and not refused.
        ASSERT_TRUE(drain_until(o.app, [&] {
            return !saved.on_disk_op && saved.load_state.phase != LoadPhase::Finalizing && !saved.modified();
        })) << c.what;
        EXPECT_EQ(compare_state(o.app).side_by_side.has_value(), c.kept) << c.what;
        EXPECT_EQ(compare_session(o.app).has_value(), c.kept) << c.what;
        close_compare(o.app);
    }
}

TEST(SavingTest, SaveAsWritesANewFileAndKeepsABackupWhenAsked) {
    test::ScratchDir dir("save-as");
    const fs::path file = dir.write("a.txt", "alpha\n");
    OpenApp o(dir, file);
    type_at(o.doc(), 0, ">");
    // The scripted chooser answers inside save_tab, so its line must be queued before the call.
    o.answer((dir / "b.txt").string());
    save_tab(o.app, 0, true, 0, 2);
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(read_file(dir / "b.txt"), ">alpha\n");
    EXPECT_EQ(read_file(file), "alpha\n") << "the first file is left as it was";
    EXPECT_EQ(o.doc().tab_name(), "b.txt");
    EXPECT_EQ(*o.doc().path(), dir / "b.txt");
    const std::string log = read_file(o.script.string() + ".log");
    // One line per dialog with four fields set apart by tabs: kind, title, proposed name and
    // folder. The name and folder come from the file the tab had before the save.
    EXPECT_EQ(log, "save\tSave As\ta.txt\t" + dir.path().string() + "\n");

    // Cancelling the dialog writes nothing.
    type_at(o.doc(), 0, "x");
    o.answer("cancel");
    save_tab(o.app, 0, true, 0, 2);
    // The answer is already in when save_tab returns, so no wait is needed: a cancelled dialog
    // never starts a disk operation.
    EXPECT_FALSE(o.doc().on_disk_op.has_value());
    EXPECT_TRUE(o.doc().modified());

    // With the backup setting the old content stays as b.txt.bak.
    o.app.settings.backup_on_save = true;
    // The "x" typed before the cancelled dialog is still unsaved and is what gets written now. The
    // tab's path is b.txt since the first save, so no dialog opens, and the backup holds
    // ">alpha\n", the content from just before this save.
    save_tab(o.app, 0, false, 0, 2);
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(read_file(dir / "b.txt"), "x>alpha\n");
    EXPECT_EQ(read_file(dir / "b.txt.bak"), ">alpha\n");
}

// The reopened file's index starts from the old counts of the part before the first edit; the
// numbers must come out as a full count would give them.
TEST(SavingTest, APlainSaveHandsTheLineCountsOfTheUnchangedStartToTheReopenedFile) {
    test::ScratchDir dir("save-index");
    std::string text;
    // Grows the text past 3,000,000 bytes. Every seventh row is longer ("row 0 longer row", then
    // "row 1" to "row 6"), so line starts cannot be worked out from an even row length, and a
    // wrong count shows up as a wrong offset.
    for (int i = 0; text.size() < 3'000'000; ++i) text += "row " + std::to_string(i) + (i % 7 ? "\n" : " longer row\n");
    const fs::path file = dir.write("big.txt", text);
    OpenApp o(dir, file);
    // The index must be complete before the save; without finished counts there would be nothing
    // to hand over.
    ASSERT_TRUE(drain_until(o.app, [&] { return o.doc().tree.line_index()->complete(); }));
    // The edit sits 100 bytes before the end, so nearly the whole file is unchanged start, the
    // part whose counts are carried over.
    const std::uint64_t at = text.size() - 100;
    type_at(o.doc(), at, "one\ntwo\n");
    // The same insertion is made in the local string, which then serves as the expected content of
    // the saved file.
    text.insert(at, "one\ntwo\n");
    save_tab(o.app, 0, false, 0, 2);
    ASSERT_TRUE(o.settled());
    // Fetched only after the save has settled, because the reopened file has its own index; one
    // taken earlier would belong to the old source.
    const SharedLineIndex index = o.doc().tree.line_index();
    ASSERT_TRUE(drain_until(o.app, [&] { return index->complete(); }));
    const auto breaks = std::uint64_t(std::count(text.begin(), text.end(), '\n'));
    // The text ends in a break, and the empty line after it counts too: "a\n" is two lines.
    EXPECT_EQ(o.doc().tree.line_count().lines, breaks + 1);
    // The middle line lies far before the edit, so its start rests on the counts taken over from
    // the old index.
    const std::uint64_t line = breaks / 2;
    std::uint64_t offset = 0;
    for (std::uint64_t n = 0; n < line; ++n) offset = text.find('\n', offset) + 1;
    const auto start = o.doc().tree.line_start(line);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->offset, offset);
}

TEST(SavingTest, SaveAsOverItsOwnFileWritesEvenWhenUnchanged) {
    test::ScratchDir dir("save-as-own");
    const fs::path file = dir.write("a.txt", "same\n");
    OpenApp o(dir, file);
    // Puts the rewrite at least 20 ms after the file was created, so that the two modification
    // times differ even where file times advance in coarse steps.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto before = fs::last_write_time(file);
    o.answer(file.string());
    save_tab(o.app, 0, true, 0, 2);
    ASSERT_TRUE(o.settled());
    // The file on disk is still the one that was opened, so choosing it again raises no question
    // from the App.
    EXPECT_FALSE(pending_confirm(o.app).has_value());
    EXPECT_NE(fs::last_write_time(file), before) << "written again";
    EXPECT_EQ(read_file(file), "same\n");
}

TEST(SavingTest, ATemporaryCopySavedUnderANewNameBecomesAnOrdinaryFile) {
    test::ScratchDir dir("save-unpacked");
    const fs::path plain = dir.write("log.txt", "packed text\n");
    ASSERT_EQ(test::run_tool({"gzip", "-k", plain.string()}).exit_code, 0);
    // -k makes gzip keep its input, which is removed here so that a log.txt found later can only
    // come from the save.
    fs::remove(plain);
    OpenApp o(dir, dir / "log.txt.gz");
    ASSERT_TRUE(o.doc().is_unpacked_copy);
    // Copied now because the save gives the document a new path, and the old one is needed at the
    // end to see the unpacked copy go.
    const fs::path copy = *o.doc().path();
    EXPECT_FALSE(o.doc().editable()) << "a temporary copy is read-only";
    // Over itself it is refused; a plain Save asks for a new path instead.
    start_save_job(o.app, o.doc().id(), copy, plain_save_op(), false, true, DiskCheck::None);
    EXPECT_TRUE(error_shown(o.app));
    clear_error(o.app);
    o.answer((dir / "log.txt").string());
    save_tab(o.app, 0, false, 0, 2);
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(read_file(dir / "log.txt"), "packed text\n");
    EXPECT_FALSE(o.doc().is_unpacked_copy);
    EXPECT_TRUE(o.doc().editable()) << "now an ordinary file";
    EXPECT_EQ(*o.doc().path(), dir / "log.txt");
    EXPECT_EQ(read_file(o.script.string() + ".log"), "save\tSave As\tlog.txt\t" + dir.path().string() + "\n")
        << "the proposed name is the compressed file's without its extension";
    EXPECT_TRUE(drain_until(o.app, [&] { return !fs::exists(copy); })) << "the unpacked copy is removed";
}

// The line-break menu's choice for a file with mixed breaks: a CR alone stays as it is unless
// it was asked to become a break too.
TEST(SavingTest, LoneCrBecomesABreakOnlyWhenChosen) {
    test::ScratchDir dir("save-lone-cr");
    const fs::path file = dir.write("m.txt", "a\r\nb\rc\n");
    OpenApp o(dir, file);
    // The file holds one CRLF, one CR alone and one LF.
    ASSERT_EQ(o.doc().line_breaks, LineBreakKind::Mixed);
    // A pending conversion is enough for a plain save to write the file; no text is typed in this
    // test.
    o.doc().line_break_conversion = LineBreakKind::Lf;
    save_tab(o.app, 0, false, 0, 2);
    ASSERT_TRUE(o.settled());
    // CRLF became LF, LF stayed, and the CR between b and c was not counted as a break. This is
    // also the input of the second save, where all three breaks become CRLF.
    EXPECT_EQ(read_file(file), "a\nb\rc\n");
    o.doc().line_break_conversion = LineBreakKind::Crlf;
    o.doc().lone_cr_breaks = true;
    save_tab(o.app, 0, false, 0, 2);
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(read_file(file), "a\r\nb\r\nc\r\n");
}

TEST(SavingTest, SaveWithEncodingAndLineBreakConversion) {
    test::ScratchDir dir("save-encoding");
    // UTF-8 bytes for an e with acute, an i with diaeresis and the euro sign. ISO-8859-1 has the
    // first two as the single bytes E9 and EF but has no euro sign, so exactly one character is
    // lost.
    const fs::path file = dir.write("a.txt", "caf\xC3\xA9\nna\xC3\xAFve\n\xE2\x82\xAC\n");
    OpenApp o(dir, file);
    o.answer((dir / "w.txt").string());
    save_tab(o.app, 0, true, std::uint8_t(EncodingKind::Iso8859_1), 0);
    ASSERT_TRUE(o.settled());
    // 5, 6 and 2 bytes make the 13 B of the status text, with the replaced character counted as
    // one byte.
    EXPECT_EQ(read_file(dir / "w.txt"), "caf\xE9\nna\xEFve\n?\n");
    EXPECT_EQ(o.app.status.message->text,
              "Saved as ISO-8859-1 (13 B). 1 characters do not exist in ISO-8859-1 and were written as \xE2\x80\x9C?\xE2\x80\x9D.");
    EXPECT_EQ(o.doc().tree.encoding().kind, EncodingKind::Iso8859_1) << "reopened in the new encoding";

    // A pending line-break conversion goes into the next plain save and is then cleared.
    o.doc().line_break_conversion = LineBreakKind::Crlf;
    save_tab(o.app, 0, false, 0, 2);
    ASSERT_TRUE(o.settled());
    // No encoding was chosen for this save, and the file stays in the ISO-8859-1 it was reopened
    // in. The "?" is now real text; the euro sign is gone for good after the first save.
    EXPECT_EQ(read_file(dir / "w.txt"), "caf\xE9\r\nna\xEFve\r\n?\r\n");
    EXPECT_FALSE(o.doc().line_break_conversion.has_value());

    // UTF-16 with a byte-order mark.
    o.answer((dir / "u.txt").string());
    save_tab(o.app, 0, true, std::uint8_t(EncodingKind::Utf16Le), 1);
    ASSERT_TRUE(o.settled());
    // The length 6 is given because the literal contains zero bytes, where a plain conversion
    // would stop. The literal is split after \xFE since the following c is a hex digit and would
    // be read as part of the escape.
    EXPECT_EQ(read_file(dir / "u.txt").substr(0, 6), std::string("\xFF\xFE" "c\0a\0", 6));
}

TEST(SavingTest, AFileChangedOnDiskAsksBeforeItIsOverwritten) {
    test::ScratchDir dir("save-changed");
    const fs::path file = dir.write("a.txt", "mine\n");
    OpenApp o(dir, file);
    type_at(o.doc(), 0, "edited ");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Written the way editors write: a new file renamed over the old one (an in-place rewrite would
    // change the bytes this tab reads, which is the watcher's business, not the save's).
    dir.write("theirs.tmp", "theirs, longer\n");
    fs::rename(dir / "theirs.tmp", file);
    save_tab(o.app, 0, false, 0, 2);
    ASSERT_TRUE(o.settled());
    // The change is noticed by the job and not by save_tab, so the question is there only once the
    // job has ended; nothing has been written by then.
    ASSERT_TRUE(pending_confirm(o.app).has_value());
    EXPECT_EQ(pending_confirm(o.app)->title, "File changed on disk");
    EXPECT_EQ(pending_confirm(o.app)->message,
              "a.txt changed on disk after it was opened (another program wrote to it). Saving replaces it with the "
              "text shown here, and what the other program wrote is lost.");
    EXPECT_EQ(confirm_button_text(pending_confirm(o.app)->action), "Save anyway");
    EXPECT_EQ(read_file(file), "theirs, longer\n");

    // No: both stay as they were.
    PendingConfirm q = std::move(*pending_confirm(o.app));
    // The question is taken out of the App before it is answered, so the action runs with none
    // pending and a question found later must be a new one.
    pending_confirm(o.app).reset();
    run_confirmed_action(o.app, ConfirmAnswer::Cancel, q);
    EXPECT_EQ(read_file(file), "theirs, longer\n");
    EXPECT_TRUE(o.doc().modified());

    // Asked again and confirmed: written without the check.
    save_tab(o.app, 0, false, 0, 2);
    ASSERT_TRUE(o.settled());
    // The cancelled answer is not remembered: the next save compares with the disk again and asks
    // again.
    ASSERT_TRUE(pending_confirm(o.app).has_value());
    accept_pending_confirm(o.app);
    ASSERT_TRUE(o.settled());
    // The tab still shows the text it opened plus the edit, so the result holds "mine" and nothing
    // of the renamed file.
    EXPECT_EQ(read_file(file), "edited mine\n");
}

TEST(SavingTest, TooLittleFreeSpaceAsksAndContinuingWrites) {
    test::ScratchDir dir("save-space");
    const fs::path file = dir.write("a.txt", "0123456789\n");
    OpenApp o(dir, file);
    type_at(o.doc(), 0, "x");
    // Makes the engine report 5 B free for as long as `full` lives, which is to the end of the
    // test.
    test::ScopedEngineSettings full([](EngineSettings& s) { s.fake_free = FreeSpaceOverride{5}; });
    save_tab(o.app, 0, false, 0, 2);
    ASSERT_TRUE(o.settled());
    ASSERT_TRUE(pending_confirm(o.app).has_value());
    EXPECT_EQ(pending_confirm(o.app)->title, "Not enough free space");
    // 11 bytes in the file and one typed make the 12 B needed.
    EXPECT_EQ(pending_confirm(o.app)->message,
              "Writing a.txt needs about 12 B, and its drive has 5 B free. Continue anyway?");
    EXPECT_EQ(confirm_button_text(pending_confirm(o.app)->action), "Continue");
    EXPECT_EQ(read_file(file), "0123456789\n");
    // The 5 B limit is still in force here, so the second run gets to write only because the
    // question was answered.
    accept_pending_confirm(o.app);
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(read_file(file), "x0123456789\n");
}

TEST(SavingTest, AWriteErrorIsShownAndLeavesFileAndDocumentAsTheyWere) {
    test::ScratchDir dir("save-readonly");
    const fs::path folder = dir / "locked";
    fs::create_directories(folder);
    const fs::path file = folder / "a.txt";
    std::ofstream(file) << "original\n";
    // The file is created before this, as an immutable folder takes no new entries. Unlike
    // permission bits, the flag also holds back root, so the write fails whoever runs the test.
    const test::LockedFolder lock(folder);
    // Setting the flag needs a privilege and a file system that supports it; where either is
    // lacking, the test is skipped and not failed.
    if (!lock.locked()) GTEST_SKIP() << "chattr +i not possible here";
    OpenApp o(dir, file);
    type_at(o.doc(), 0, "new ");
    save_tab(o.app, 0, false, 0, 2);
    ASSERT_TRUE(o.settled());
    ASSERT_TRUE(error_shown(o.app));
    EXPECT_EQ(*error_text(o.app), "Access denied writing \xE2\x80\x9C" + file.string() +
                                     "\xE2\x80\x9D. The file may be read-only or protected.");
    EXPECT_EQ(read_file(file), "original\n");
    EXPECT_TRUE(o.doc().modified());
    EXPECT_EQ(text_of(o.doc()), "new original\n");
    EXPECT_TRUE(o.doc().editable());
}

TEST(SavingTest, RefusalsOfStartSaveJob) {
    test::ScratchDir dir("save-refusals");
    const fs::path file = dir.write("a.txt", "abc\n");
    OpenApp o(dir, file);
    type_at(o.doc(), 0, "x");
    // The operation is put in by hand with no job behind it, so it stays until end_disk_op() and
    // the refusal does not depend on how fast a real save runs.
    o.doc().begin_disk_op(RunningDiskOp{"Saving", file, CancelFlag(), ProgressPair::new_pair(4)});
    o.app.new_untitled_tab();
    // The request comes from the second, untitled tab, so it is refused for the path in use and
    // not for the state of its own tab.
    start_save_job(o.app, o.app.tabs[1]->id(), file, plain_save_op(), false, true, DiskCheck::None);
    ASSERT_TRUE(error_shown(o.app));
    EXPECT_EQ(*error_text(o.app), "This file is already being saved.");
    EXPECT_FALSE(o.app.tabs[1]->on_disk_op.has_value());

    clear_error(o.app);
    o.app.tabs[0]->end_disk_op();
    // Setting the flag is enough for this check. The target is the tab's own path, the case that
    // is refused; a copy saved to a new path goes through, as shown above.
    o.app.tabs[0]->is_unpacked_copy = true;
    start_save_job(o.app, o.app.tabs[0]->id(), file, plain_save_op(), false, true, DiskCheck::None);
    EXPECT_EQ(error_text(o.app).value_or(""),
              "This is a temporary copy (unpacked, standard input or remote). Save it as a file first (File "
              "\xE2\x86\x92 Save As), then do this in that file.");
}

TEST(SavingTest, ClosingATabWhileItSavesCancelsTheSaveAndTheFileStays) {
    test::ScratchDir dir("save-cancel");
    const fs::path file = dir.write("a.txt", "keep me\n");
    OpenApp o(dir, file);
    type_at(o.doc(), 0, "x");
    start_save_job(o.app, o.doc().id(), file, plain_save_op(), false, true, DiskCheck::None);
    o.doc().on_disk_op->cancel.set();  // before the job reaches its first check
    ASSERT_TRUE(o.settled());
    // value_or keeps a missing status message from being dereferenced: the comparison then fails
    // against an empty text.
    EXPECT_EQ(o.app.status.message.value_or(StatusMessage{}).text, "Cancelled. The file on disk was not modified.");
    EXPECT_EQ(read_file(file), "keep me\n");
    EXPECT_TRUE(o.doc().modified());
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.txt"}));
}

TEST(SavingTest, CloseUnsavedTabAnsweredSaveSavesAndThenCloses) {
    test::ScratchDir dir("save-close");
    const fs::path file = dir.write("a.txt", "abc\n");
    OpenApp o(dir, file);
    // A second tab, so that the App still has one after the first is closed; active_tab goes back
    // to 0 because type_at and close_tab below use doc().
    o.app.new_untitled_tab();
    o.app.active_tab = 0;
    type_at(o.doc(), 0, "z");
    o.app.close_tab(o.doc().id(), false);
    ASSERT_TRUE(pending_confirm(o.app).has_value());
    EXPECT_TRUE(pending_confirm(o.app)->action.holds<confirm::CloseTab>());
    PendingConfirm q = std::move(*pending_confirm(o.app));
    pending_confirm(o.app).reset();
    // The id is kept because the tab is destroyed when the save is done; the wait asks for the id,
    // as index 0 belongs to the other tab by then.
    const std::uint64_t id = o.app.tabs[0]->id();
    run_confirmed_action(o.app, ConfirmAnswer::Save, q);
    ASSERT_TRUE(drain_until(o.app, [&] { return !o.app.tab_index_of(id); }));
    EXPECT_EQ(read_file(file), "zabc\n");
}

TEST(SavingTest, AnUnchangedTabWaitingToCloseIsClosedWithoutWritingWhenItsFileIsAsItWas) {
    test::ScratchDir dir("save-unchanged-close");
    const fs::path file = dir.write("a.txt", "as it was\n");
    OpenApp o(dir, file);
    o.app.new_untitled_tab();
    Document& doc = *o.app.tabs[0];
    const std::uint64_t id = doc.id();
    // With this flag and the notice below, saving an unchanged tab starts a job that looks at the
    // disk, where the first test's unchanged save started nothing. The notice says the file
    // changed, but it did not, so the job finds nothing to write and the tab can go.
    doc.close_after_save = true;
    doc.notice = DocNotice{DocNotice::Kind::ChangedOnDisk, {}};
    const auto before = fs::last_write_time(file);
    save_tab(o.app, 0, false, 0, 2);
    ASSERT_TRUE(doc.on_disk_op.has_value()) << "the file is checked on disk";
    // `doc` dangles once this wait succeeds, so only the id and the file are used from here on.
    ASSERT_TRUE(drain_until(o.app, [&] { return !o.app.tab_index_of(id); }));
    EXPECT_EQ(fs::last_write_time(file), before) << "nothing was written";
    EXPECT_FALSE(pending_confirm(o.app).has_value());
}

TEST(SavingTest, ANewQuestionReplacesAnUnansweredOneAndCallsOffItsClose) {
    App app{RepaintNotifier{}};
    app.new_untitled_tab();
    Document& doc = *app.tabs[0];
    doc.close_after_save = true;
    // The question carries the document's id, and through it the App can find the tab whose
    // pending close has to be called off when the next question takes its place.
    ask_confirm(app, PendingConfirm{"File changed on disk", "m", std::nullopt, false, confirm::SaveOverChange{doc.id()}});
    ask_confirm(app, PendingConfirm{"Unsaved changes", "n", std::nullopt, false, confirm::ExitDiscard{}});
    EXPECT_EQ(pending_confirm_text(app).value_or(""), "Unsaved changes");
    EXPECT_FALSE(doc.close_after_save) << "the replaced question's save no longer closes the tab";
    EXPECT_FALSE(app.run.exit_confirmed);
    clear_pending_confirm(app);
    EXPECT_FALSE(pending_confirm_text(app).has_value());
}

TEST(SavingTest, CloseRequestWaitsForSavesAsksAboutUnsavedAndClosesOtherwise) {
    test::ScratchDir dir("save-shutdown");
    const fs::path file = dir.write("a.txt", "abc\n");
    OpenApp o(dir, file);
    EXPECT_EQ(handle_close_request(o.app, true), CloseVerdict::Close) << "nothing unsaved: the window closes";

    type_at(o.doc(), 0, "q");
    o.app.new_untitled_tab();
    type_at(*o.app.tabs[1], 0, "u");
    EXPECT_EQ(handle_close_request(o.app, true), CloseVerdict::KeepOpen);
    ASSERT_TRUE(pending_confirm(o.app).has_value());
    // The two are a.txt with "q" typed and the untitled tab with "u".
    EXPECT_EQ(pending_confirm(o.app)->message, "2 document(s) have unsaved changes. Exit and discard them?");
    EXPECT_EQ(confirm_button_text(pending_confirm(o.app)->action), "Discard");
    accept_pending_confirm(o.app);
    EXPECT_TRUE(o.app.run.exit_confirmed);
    EXPECT_TRUE(o.app.run.close_window_requested);
    // Both documents are still modified; exit_confirmed alone lets this request through without a
    // second question.
    EXPECT_EQ(handle_close_request(o.app, true), CloseVerdict::Close);

    // A running save is cancelled and the window waits for it to end.
    o.app.run.exit_confirmed = false;
    // exit_confirmed was taken back just above, so the next request cannot pass on the earlier
    // answer and has to deal with the running save.
    start_save_job(o.app, o.app.tabs[0]->id(), file, plain_save_op(), false, true, DiskCheck::None);
    // A copy of the flag shares its state with the original, so the cancel can be seen through it
    // whatever becomes of the operation itself.
    const CancelFlag cancel = o.app.tabs[0]->on_disk_op->cancel;
    EXPECT_EQ(handle_close_request(o.app, true), CloseVerdict::KeepOpen);
    EXPECT_TRUE(cancel.is_set());
    EXPECT_TRUE(o.app.run.quit_after_disk_ops);
    // Waits for the first tab by index, as settled() would look at the active tab, which need not
    // be the one saving.
    ASSERT_TRUE(drain_until(o.app, [&] { return !o.app.tabs[0]->on_disk_op; }));
    // Still true from the confirmed exit above; cleared so that the check below proves a new
    // request.
    o.app.run.close_window_requested = false;
    // Called with false this time: the close comes from quit_after_disk_ops, remembered by the
    // earlier call. It is turned into close_window_requested and cleared, so it acts once.
    EXPECT_EQ(handle_close_request(o.app, false), CloseVerdict::KeepOpen);
    EXPECT_TRUE(o.app.run.close_window_requested) << "the window is asked to close once the save has ended";
    EXPECT_FALSE(o.app.run.quit_after_disk_ops);
}

// ---- Texts and small checks ----------------------------------------------------------------------

TEST(SavingTest, CompletionTexts) {
    // A default-built DiskOpKind is the plain save.
    DiskOpKind save;
    DiskOpKind enc;
    enc.kind = DiskOpKind::Kind::SaveAsEncoding;
    enc.encoding.kind = EncodingKind::Utf16Be;
    DiskOpKind cols;
    cols.kind = DiskOpKind::Kind::DeleteColumns;
    // The texts count the listed columns and do not print them: {2} gives "1 column" and {1, 3}
    // gives "2 columns".
    cols.columns = {2};
    DiskOpKind two_cols = cols;
    two_cols.columns = {1, 3};
    DiskOpKind text_op;
    text_op.kind = DiskOpKind::Kind::TextOp;
    text_op.text_op = TextOp(13);
    // What `count` means depends on the operation: characters written as "?" for an encoding,
    // lines for deleted columns. A lossy encoding save leaves out the duration and names the loss
    // instead.
    struct Case {
        DiskOpKind op;
        std::uint64_t count;
        std::string text;
        std::string label;
        std::string finalizing;
    };
    const Case cases[] = {
        {save, 0, "Saved 2.00 KB in 1.25s.", "Saving", "Saving\xE2\x80\xA6"},
        {enc, 0, "Saved as UTF-16 BE (2.00 KB) in 1.25s.", "Saving", "Saving\xE2\x80\xA6"},
        {enc, 3, "Saved as UTF-16 BE (2.00 KB). 3 characters do not exist in UTF-16 BE and were written as \xE2\x80\x9C?\xE2\x80\x9D.",
         "Saving", "Saving\xE2\x80\xA6"},
        {cols, 7, "Deleted 1 column from all 7 lines; wrote 2.00 KB in 1.25s.", "Deleting columns",
         "Deleting columns on disk\xE2\x80\xA6"},
        {two_cols, 7, "Deleted 2 columns from all 7 lines; wrote 2.00 KB in 1.25s.", "Deleting columns",
         "Deleting columns on disk\xE2\x80\xA6"},
        {text_op, 0, "Count duplicate lines\xE2\x80\xA6: wrote 2.00 KB in 1.25s.", "Count duplicate lines\xE2\x80\xA6",
         "Count duplicate lines\xE2\x80\xA6 on disk\xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        // 2048 bytes print as "2.00 KB" and 1.254 seconds as "1.25s".
        EXPECT_EQ(completion_text(c.op, c.count, 2048, 1.254), c.text);
        EXPECT_EQ(disk_op_label(c.op), c.label);
        EXPECT_EQ(finalizing_text(c.op), c.finalizing);
    }
}

TEST(SavingTest, TargetCheckAndSpaceNeeded) {
    test::ScratchDir dir("save-check");
    const fs::path file = dir.write("a.txt", "12345");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Built from seconds and nanoseconds of the real file, so it equals what the check reads from
    // the disk and a difference of a single unit (t + 1 below) counts as a change.
    const FileTime t = file_time_from_unix(info.st_mtim.tv_sec, std::uint32_t(info.st_mtim.tv_nsec));
    struct Case {
        fs::path path;
        OpenedFileFacts opened;
        DiskCheck check;
        TargetCheck expected;
    };
    // Size and time must both match. A matching file needs writing only when there are unsaved
    // edits, and an unknown time leaves the size to decide. A file that is gone is written even
    // for an unchanged document, and DiskCheck::None goes on despite the wrong size.
    const Case cases[] = {
        {file, {5, t}, DiskCheck::UnsavedOwnPath, TargetCheck::GoOn},
        {file, {5, t}, DiskCheck::UnchangedOwnPath, TargetCheck::NothingToWrite},
        {file, {5, t + 1}, DiskCheck::UnsavedOwnPath, TargetCheck::ChangedOnDisk},
        {file, {4, t}, DiskCheck::UnchangedOwnPath, TargetCheck::ChangedOnDisk},
        {file, {5, std::nullopt}, DiskCheck::UnchangedOwnPath, TargetCheck::NothingToWrite},
        {dir / "gone.txt", {5, t}, DiskCheck::UnchangedOwnPath, TargetCheck::GoOn},
        {file, {4, t}, DiskCheck::None, TargetCheck::GoOn},
    };
    for (const Case& c : cases) EXPECT_EQ(check_target(c.path, c.opened, c.check), c.expected) << c.path;

    EXPECT_EQ(space_needed(100, plain_save_op()), 100u);
    EXPECT_EQ(space_needed(100, reencode_save_op(EncodingKind::Windows1252, false, std::nullopt)), 100u);
    // UTF-16 takes two bytes for each ASCII byte, hence the doubled need; the one-byte encoding
    // above stays at 100.
    EXPECT_EQ(space_needed(100, reencode_save_op(EncodingKind::Utf16Le, true, std::nullopt)), 200u);
    // Doubling 2^64 - 2 would wrap round to 2^64 - 4; the result stops at the largest value
    // instead.
    EXPECT_EQ(space_needed(~0ULL - 1, reencode_save_op(EncodingKind::Utf16Be, false, std::nullopt)), ~0ULL);
}

TEST(OutputPathsTest, IoErrorMessages) {
    // Only the error and the path's text matter, so the file need not exist. Some errors share a
    // sentence; the rest fall back to the path and the error's own message, which is taken from
    // IoError here because the system's wording can differ.
    struct Case {
        IoError error;
        std::string text;
    };
    const fs::path p = "/data/x.log";
    const Case cases[] = {
        {IoError::from_errno(EBUSY), "\xE2\x80\x9C/data/x.log\xE2\x80\x9D is in use by another process."},
        {IoError::from_errno(ETXTBSY), "\xE2\x80\x9C/data/x.log\xE2\x80\x9D is in use by another process."},
        {IoError::from_errno(ENOENT), "File not found: \xE2\x80\x9C/data/x.log\xE2\x80\x9D."},
        {IoError::from_errno(EACCES),
         "Access denied: \xE2\x80\x9C/data/x.log\xE2\x80\x9D. Check permissions or the read-only attribute."},
        {IoError::from_errno(EROFS),
         "Access denied: \xE2\x80\x9C/data/x.log\xE2\x80\x9D. Check permissions or the read-only attribute."},
        {IoError::from_errno(EISDIR), "/data/x.log: " + IoError::from_errno(EISDIR).message},
        {IoError::other("bad header"), "/data/x.log: bad header"},
    };
    for (const Case& c : cases) EXPECT_EQ(io_error_message(c.error, p), c.text);
}

TEST(OutputPathsTest, OpenFilesAreNeverChosenAndUnsavedOnesStopTheCaller) {
    test::ScratchDir dir("output-paths");
    const fs::path a = dir.write("a.txt", "a\n");
    OpenApp o(dir, a);
    // The extra "." shows that the chosen path is brought to one form before it is compared with
    // the open files.
    o.answer((dir / "." / "a.txt").string());
    EXPECT_FALSE(ask_output_path(o.app, "Save selection as", "a.txt.selection.txt").has_value());
    EXPECT_EQ(error_text(o.app).value_or(""), "That file is open in Pendrasolve. Choose another file.");
    clear_error(o.app);
    o.answer((dir / "out.txt").string());
    // The path is only returned; nothing is created at it.
    EXPECT_EQ(ask_output_path(o.app, "Save selection as", "a.txt.selection.txt"), dir / "out.txt");
    EXPECT_FALSE(error_shown(o.app));
    o.answer("cancel");
    EXPECT_FALSE(ask_output_path(o.app, "Save selection as", "x").has_value());
    EXPECT_FALSE(error_shown(o.app));

    // `sub` is never created, yet the path still matches a.txt.
    auto open = check_path_not_unsaved(o.app.tabs, dir / "sub" / ".." / "a.txt");
    // The result is either a refusal text (index 0) or the open tabs that show the path (index 1).
    // An unchanged open tab is listed and does not stop the caller; an unsaved one does.
    ASSERT_TRUE(std::holds_alternative<std::vector<OpenTabOfPath>>(open));
    ASSERT_EQ(std::get<1>(open).size(), 1u);
    EXPECT_EQ(std::get<1>(open)[0].document_id, o.doc().id());
    EXPECT_TRUE(std::get<1>(check_path_not_unsaved(o.app.tabs, dir / "A.txt")).empty()) << "case matters here";
    type_at(o.doc(), 0, "x");
    auto stopped = check_path_not_unsaved(o.app.tabs, a);
    ASSERT_TRUE(std::holds_alternative<std::string>(stopped));
    // The literal is split before a.txt because the a is a hex digit and would be taken into the
    // \x9C escape.
    EXPECT_EQ(std::get<0>(stopped), "Save or close \xE2\x80\x9C" "a.txt\xE2\x80\x9D first: it has unsaved changes.");
}

// Save selection as: nothing without a selection but the error, the range written (compressed
// for a .gz name) while the tab keeps its text and its unsaved state, and the status says so.
TEST(SavingTest, SaveSelectionWritesTheRangeToANewFile) {
    test::ScratchDir dir("save-selection");
    const fs::path file = dir.write("a.txt", "first\nsecond\nthird\n");
    OpenApp o(dir, file);
    save_selection_as(o.app);
    EXPECT_EQ(error_text(o.app), "Select some text first.");
    EXPECT_FALSE(fs::exists(o.script.string() + ".log")) << "no dialog without a selection";
    clear_error(o.app);

    // "first\n" takes bytes 0 to 5, so the range runs from 6 up to but not including 13. Giving
    // the larger offset first checks that the ends are put in order before the write.
    o.doc().set_selection(13, 6);  // "second\n", caret before the anchor
    o.answer((dir / "part.txt").string());
    save_selection_as(o.app);
    // The write runs as a task of the App and not as the tab's on_disk_op, so the waits below look
    // at the task list; settled() would not see it.
    EXPECT_EQ(o.app.tasks.tasks.size(), 1u);
    ASSERT_TRUE(drain_until(o.app, [&] { return o.app.tasks.tasks.empty(); }));
    EXPECT_EQ(read_file(dir / "part.txt"), "second\n");
    EXPECT_EQ(read_file(o.script.string() + ".log"),
              "save\tSave selection as\ta.txt.selection.txt\t" + dir.path().string() + "\n");
    ASSERT_TRUE(o.app.status.message.has_value());
    EXPECT_TRUE(o.app.status.message->text.starts_with("Saved ")) << o.app.status.message->text;
    EXPECT_FALSE(error_shown(o.app));

    // The selection is still there after the first write, so it need not be set again. Only the
    // .gz ending of the name asks for compression.
    o.answer((dir / "part.txt.gz").string());
    save_selection_as(o.app);
    ASSERT_TRUE(drain_until(o.app, [&] { return o.app.tasks.tasks.empty(); }));
    const test::ToolRun unzipped = test::run_tool({"gzip", "-dc", (dir / "part.txt.gz").string()});
    EXPECT_EQ(unzipped.out, "second\n");

    // A folder that cannot be written: the error window, and no file.
    o.answer((dir / "missing" / "x.txt").string());
    // The folder is missing, but this shows up only in the task, so the error is there after the
    // wait and not when the call returns.
    save_selection_as(o.app);
    ASSERT_TRUE(drain_until(o.app, [&] { return o.app.tasks.tasks.empty(); }));
    EXPECT_TRUE(error_shown(o.app));
    EXPECT_FALSE(fs::exists(dir / "missing" / "x.txt"));
    EXPECT_EQ(read_file(file), "first\nsecond\nthird\n");
}

TEST(FileChooserTest, ZenityArgumentsAreAnArgumentVector) {
    // A name with a leading dash and a space. Joined to the folder and passed as one argument
    // after --filename, it can be neither read as an option nor split, so no quoting is needed.
    platform::ChooserRequest save{platform::ChooserKind::Save, "Save As", "-rf name.txt", fs::path("/home/u/my docs")};
    EXPECT_EQ(platform::zenity_arguments(save),
              (std::vector<std::string>{"--file-selection", "--title", "Save As", "--save", "--confirm-overwrite",
                                        "--filename", "/home/u/my docs/-rf name.txt"}));
    // With no name to propose, the folder gets a trailing slash, which makes the dialog start
    // inside /tmp and not in / with "tmp" selected.
    platform::ChooserRequest folder{platform::ChooserKind::Folder, "Folder for unpacked copies", "", fs::path("/tmp")};
    EXPECT_EQ(platform::zenity_arguments(folder),
              (std::vector<std::string>{"--file-selection", "--title", "Folder for unpacked copies", "--directory",
                                        "--filename", "/tmp/"}));
    // Without folder and name there is no --filename at all. Paths are separated by line breaks,
    // as zenity's default "|" is more likely to occur in a file name.
    platform::ChooserRequest open{platform::ChooserKind::Open, "Open", "", std::nullopt};
    EXPECT_EQ(platform::zenity_arguments(open),
              (std::vector<std::string>{"--file-selection", "--title", "Open", "--multiple", "--separator", "\n"}));
}

// The script double answers as the dialog would: several paths for Open, one whole path
// (tabs and all) for Save, nothing for "cancel" or a missing line; each question is logged.
TEST(FileChooserTest, TheScriptAnswersEachDialogInTurn) {
    test::ScratchDir dir("chooser-script");
    const fs::path script = dir / "answers.txt";
    // Three answers for four questions: the tab separates two paths on the first line but belongs
    // to the name on the second, as the kind of dialog decides how a line is read.
    std::ofstream(script) << "/a/one.txt\t/a/two.txt\n/b/with\ttab.txt\ncancel\n";
    const FileChooser choose = desktop_file_chooser(platform::FileChooser(script));
    const FileDialogAnswer opened = choose({FileDialogRequest::Kind::OpenFiles, "Open"});
    EXPECT_EQ(opened.paths, (std::vector<fs::path>{"/a/one.txt", "/a/two.txt"}));
    const FileDialogAnswer saved = choose({FileDialogRequest::Kind::Save, "Save As", "x.txt", fs::path("/b")});
    EXPECT_EQ(saved.paths, (std::vector<fs::path>{"/b/with\ttab.txt"}));
    EXPECT_TRUE(choose({FileDialogRequest::Kind::Folder, "Folder"}).paths.empty()) << "cancel";
    EXPECT_TRUE(choose({FileDialogRequest::Kind::Save, "Save As"}).paths.empty()) << "no line left";
    // Cancelled and unanswered dialogs are logged too, and a missing name or folder leaves its
    // field empty, so each line keeps its three tabs.
    EXPECT_EQ(read_file(fs::path(script.string() + ".log")),
              "open\tOpen\t\t\nsave\tSave As\tx.txt\t/b\nfolder\tFolder\t\t\nsave\tSave As\t\t\n");
}

// The desktop's dialog runs while the window goes on: starting it answers nothing yet, the
// answer comes once the dialog prints it, and the App's continuation runs in that frame. A dialog
// dropped while up is closed. A stand-in "zenity" first on PATH plays the dialog.
TEST(FileChooserTest, TheDesktopDialogRunsWithoutHoldingTheWindow) {
    test::ScratchDir dir("chooser-running");
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const fs::path answer = dir / "answer";
    std::ofstream(bin / "zenity") << "#!/bin/sh\necho $$ > '" << (dir / "pid").string() << "'\n"
                                  << "while [ ! -e '" << answer.string() << "' ]; do sleep 0.02; done\ncat '"
                                  << answer.string() << "'\n";
    ::chmod((bin / "zenity").c_str(), 0755);
    // Copied into a string because setenv may make the pointer from getenv invalid; PATH is put
    // back from it at the end.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

    App app{RepaintNotifier{}};
    // Atomic because the wake may be called from another thread than the one that runs the test.
    std::atomic<int> wakes = 0;
    file_dialogs(app).start_file_dialog = desktop_file_dialogs(platform::FileChooser(), [&wakes] { ++wakes; });
    std::vector<fs::path> opened;
    ask_file_dialog(app, FileDialogRequest{FileDialogRequest::Kind::OpenFiles, "Open"},
                    [&opened](App&, FileDialogAnswer a) { opened = std::move(a.paths); });
    FileDialogWaitWindow& window = app.windows.find<FileDialogWaitWindow>();
    ASSERT_TRUE(window.up()) << "the call returned at once, the dialog still up";
    bool asked_again = false;
    // Asked while the first dialog is up: this request is dropped, and its continuation must not
    // run later either.
    ask_file_dialog(app, FileDialogRequest{FileDialogRequest::Kind::Save, "Save As"},
                    [&asked_again](App&, FileDialogAnswer) { asked_again = true; });
    window.apply(app);
    EXPECT_TRUE(opened.empty());

    std::ofstream(dir / "answer.part") << "/a/one.txt\n/a/two.txt\n";
    fs::rename(dir / "answer.part", answer);
    const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(60));
    while (window.up() && std::chrono::steady_clock::now() < until) {
        // Each call plays one frame of the window, in which a finished answer is handed to the
        // continuation. The deadline keeps a lost answer from hanging the test.
        window.apply(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(window.up());
    EXPECT_EQ(opened, (std::vector<fs::path>{"/a/one.txt", "/a/two.txt"}));
    // The window can be down a moment before the wake is counted, so the count gets time to arrive
    // before it is compared with 1.
    test::wait_until([&] { return wakes.load() != 0; }, std::chrono::seconds(10));
    EXPECT_EQ(wakes.load(), 1) << "the window is woken once, when the dialog ends";
    EXPECT_FALSE(asked_again) << "a second dialog while one is up";

    // Dropped while up (the window closes with its App): the dialog's process goes.
    fs::remove(answer);
    // Both files of the first run have to go: the old answer would end the new dialog at once, and
    // the old id would be taken for that of the new process.
    fs::remove(dir / "pid");
    // Held by pointer so that the test can destroy the App while its dialog is still up.
    auto closing = std::make_unique<App>(RepaintNotifier{});
    file_dialogs(*closing).start_file_dialog = desktop_file_dialogs(platform::FileChooser(), [] {});
    ask_file_dialog(*closing, FileDialogRequest{FileDialogRequest::Kind::Folder, "Folder"}, [](App&, FileDialogAnswer) {});
    ASSERT_TRUE(file_dialog_up(*closing));
    pid_t pid = 0;
    // The file may be missing or still empty at first. A failed read leaves pid at 0, and the file
    // is opened afresh on each try.
    test::wait_until([&] {
        std::ifstream(dir / "pid") >> pid;
        return pid > 0;
    }, std::chrono::seconds(30));
    ASSERT_GT(pid, 0);
    closing.reset();
    // Signal 0 is not delivered; kill only reports whether the process exists. An ended child that
    // nobody has waited for still counts as existing, so this also needs the dialog's process to
    // be reaped.
    const bool gone = test::wait_until([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(30));
    EXPECT_TRUE(gone) << "the dialog outlived the wait";
    ::setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace quorvel
