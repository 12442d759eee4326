// The App's open commands around the open job: the Open dialog through a chooser double,
// reopening closed tabs, restoring archive members, reopening with another encoding, the
// free-space question before an unpack, and the copy job of a large selection.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/shell/file_dialog.h"
#include "app/document/document.h"
#include "app/ops/clipboard/large_copy.h"
#include "app/tabs/low_space.h"
#include "app/tabs/tab_bar.h"
#include "app/ui/confirm.h"
#include "app/tabs/tab_questions.h"
#include "app/ui/error.h"
#include "textutil.h"
#include "decompress/unpacked.h"
#include "support/app_drain.h"
#include "support/engine_settings.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Each test drives one App by calling its commands directly. Work that runs in the background
// reaches a tab only while messages are drained, so a test starts a command, drains until the
// state it expects shows, and then checks. Dialogs and questions are answered in code: a test
// replaces the chooser function, or takes the pending question and hands it back with an answer.
class OpenCommandsTest : public ::testing::Test {
protected:
        template <class Pred>
    bool drain_until(Pred done) {
        // The qualified name is needed. Inside the class the plain name finds this one-argument
        // member first and hides the free function that takes the app.
        return quorvel::drain_until(app, done);
    }
    static std::string text_of(const Document& doc) { return doc.tree.read_vec(0, doc.text_length()).value_or("<failed>"); }
    // Returns once the active tab has left Loading, which may also be because the load failed, so
    // callers that need the text check ready() themselves. The checks are EXPECT because gtest's
    // ASSERT macros work only in functions returning void.
    Document& loaded_active() {
        Document* doc = app.active_document();
        EXPECT_NE(doc, nullptr);
        EXPECT_TRUE(drain_until([&] { return doc->load_state.phase != LoadPhase::Loading; })) << "still loading";
        return *doc;
    }
    fs::path gzip_of(const std::string& name, const std::string& text) {
        const fs::path plain = dir.write(name, text);
        // gzip replaces the plain file with the packed one, so only name.gz is left to open. With
        // -f it overwrites a packed file of that name instead of asking.
        EXPECT_EQ(test::run_tool({"gzip", "-f", plain.string()}).exit_code, 0);
        return plain.string() + ".gz";
    }

    // Declared before app and so destroyed after it: the folder object outlives the tabs that have
    // files from it open.
    test::ScratchDir dir{"open-commands"};
    App app{RepaintNotifier{}};
    // The requests the chooser doubles received, in order. Only doubles that push to it fill it.
    std::vector<FileDialogRequest> asked;
};

TEST_F(OpenCommandsTest, OpenDialogOpensEveryChosenFileInOrder) {
    const fs::path a = dir.write("a.txt", "a\n"), b = dir.write("b.txt", "b\n");
    // The double answers with a list of paths and an optional error text. It runs inside
    // open_file_dialog(), so the tabs can be counted right after the call without draining; they
    // exist before their files are loaded.
    file_dialogs(app).choose_files = [&](const FileDialogRequest& r) {
        asked.push_back(r);
        return FileDialogAnswer{{a, b}, std::nullopt};
    };
    app.open_file_dialog();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (FileDialogRequest{FileDialogRequest::Kind::OpenFiles, "Open"}));
    ASSERT_EQ(app.tabs.size(), 2u);
    EXPECT_EQ(app.tabs[0]->tab_name(), "a.txt");
    EXPECT_EQ(app.tabs[1]->tab_name(), "b.txt");
    // The last chosen file ends up in front: two files, so index 1.
    EXPECT_EQ(app.active_tab, 1u);

    // A cancelled dialog opens nothing.
    file_dialogs(app).choose_files = [](const FileDialogRequest&) { return FileDialogAnswer{}; };
    app.open_file_dialog();
    EXPECT_EQ(app.tabs.size(), 2u);

    // A dialog that cannot be shown says why in the error window.
    file_dialogs(app).choose_files = [](const FileDialogRequest&) {
        // The list is empty as for a cancelled dialog; only the error text tells the two apart.
        return FileDialogAnswer{{}, "No file dialog is available (zenity is not installed)."};
    };
    app.open_file_dialog();
    EXPECT_EQ(app.tabs.size(), 2u);
    EXPECT_EQ(error_text(app), "No file dialog is available (zenity is not installed).");
}

TEST_F(OpenCommandsTest, ReopeningTheClosedTabBringsBackItsFile) {
    app.reopen_closed_tab();  // nothing closed yet
    EXPECT_TRUE(app.tabs.empty());
    const fs::path a = dir.write("a.txt", "alpha\n");
    app.open_path(a);
    Document& doc = loaded_active();
    ASSERT_TRUE(doc.ready());
    app.close_tab(doc.id(), false);
    ASSERT_EQ(app.tabs.size(), 1u);  // the untitled tab that replaces the last one
    app.reopen_closed_tab();
    // Fetched afresh, because doc referred to the tab that was closed.
    Document& again = loaded_active();
    EXPECT_EQ(again.path(), a);
    EXPECT_EQ(text_of(again), "alpha\n");
    EXPECT_TRUE(app.windows.find<TabBar>().closed_tabs().empty());
}

TEST_F(OpenCommandsTest, AnArchiveMemberIsRestoredIntoOneTab) {
    fs::create_directories(dir / "pack" / "logs");
    dir.write("pack/logs/inner.log", "inside the archive\n");
    const fs::path archive = dir / "bundle.tar";
    // With -C the member is stored as logs/inner.log, without the scratch folder's path. The
    // restore below must name it exactly so.
    ASSERT_EQ(test::run_tool({"tar", "-cf", archive.string(), "-C", (dir / "pack").string(), "logs/inner.log"}).exit_code, 0);

    app.restore_tab(TabToRestore{archive, "logs/inner.log"});
    // The second request comes before any message is drained, so it has to find a tab that is
    // still loading.
    app.restore_tab(TabToRestore{archive, "logs/inner.log"});
    ASSERT_EQ(app.tabs.size(), 1u);
    Document& doc = loaded_active();
    ASSERT_TRUE(doc.ready()) << doc.load_state.text;
    EXPECT_EQ(doc.tab_name(), "bundle.tar \xE2\x80\xBA inner.log");
    EXPECT_EQ(doc.archive_member, "logs/inner.log");
    EXPECT_EQ(text_of(doc), "inside the archive\n");
    EXPECT_TRUE(doc.read_only());
    // By now the tab's path is that of the unpacked copy, so comparing it with the archive's path
    // would not find the tab; the archive and the member name have to match.
    app.restore_tab(TabToRestore{archive, "logs/inner.log"});
    EXPECT_EQ(app.tabs.size(), 1u) << "the loaded member's tab is found too";
    const fs::path copy = *doc.path();
    app.close_tab(doc.id(), true);
    EXPECT_TRUE(drain_until([&] { return !fs::exists(copy); })) << "the unpacked copy is removed";
}

TEST_F(OpenCommandsTest, ReopenWithEncodingRefusesUnsavedTabsAndDecodesAnew) {
    // A lone E9 byte followed by a line end is not valid UTF-8, but it is an accented e in
    // Windows-1252.
    const fs::path file = dir.write("w.txt", "caf\xE9\n");
    app.open_path(file);
    Document& doc = loaded_active();
    ASSERT_TRUE(doc.ready());
    doc.set_caret(0);
    doc.type_text("X");
    const std::uint64_t version = doc.version();
    app.reopen_with_encoding(static_cast<std::uint8_t>(EncodingKind::Windows1252));
    ASSERT_TRUE(app.status.message.has_value());
    EXPECT_EQ(app.status.message->text, "Save or discard your changes before reopening with another encoding.");
    // An unchanged version shows that the refusal left both the text and the unsaved edit alone.
    EXPECT_EQ(doc.version(), version);
    EXPECT_TRUE(doc.ready());

    // Undoing the only edit makes the tab unmodified again, which removes the reason for the
    // refusal.
    doc.undo();
    ASSERT_FALSE(doc.modified());
    // As the status bar's encoding menu asks for it.
    apply_ui_action(app, nullptr, ui_action::ReopenWithEncoding{Encoding{0, EncodingKind::Windows1252, false}});
    // The reopen sets Loading within the call. The wait below therefore cannot be satisfied by the
    // ready state of the earlier load.
    EXPECT_EQ(doc.load_state.phase, LoadPhase::Loading);
    ASSERT_TRUE(drain_until([&] { return doc.ready(); }));
    EXPECT_EQ(doc.tree.encoding().kind, EncodingKind::Windows1252);
    EXPECT_EQ(doc.encoding_choice, static_cast<std::uint8_t>(EncodingKind::Windows1252));
}

// A byte-order mark decides the encoding: a remembered choice that names another encoding is
// forgotten, one that names the mark's own encoding stays.
TEST_F(OpenCommandsTest, AByteOrderMarkWinsOverAnotherEncodingChoiceOnly) {
    // The literal is split because a hex escape takes in every hex digit that follows: c, a and f
    // would become part of \xBF. The mark is three bytes long, hence the text start of 3 below.
    const fs::path file = dir.write("bom.txt", "\xEF\xBB\xBF" "caf\xC3\xA9\n");
    app.open_path(file);
    Document& doc = loaded_active();
    struct Case {
        const char* what;
        EncodingKind chosen;
        std::uint8_t kept;
    };
    // Both cases run on the same tab, in this order. The first leaves the UTF-8 choice remembered,
    // so the 255 expected in the second shows a choice being dropped and not merely a starting
    // value.
    const Case cases[] = {
        {"the mark's own encoding", EncodingKind::Utf8, std::uint8_t(EncodingKind::Utf8)},
        {"another encoding", EncodingKind::Windows1252, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.reopen_with_encoding(static_cast<std::uint8_t>(c.chosen));
        ASSERT_TRUE(drain_until([&] { return doc.ready() && !doc.open_job; }));
        EXPECT_EQ(doc.tree.encoding().kind, EncodingKind::Utf8);
        EXPECT_EQ(doc.text_start(), 3u);
        EXPECT_EQ(doc.encoding_choice, c.kept);
    }
}

TEST_F(OpenCommandsTest, FreeSpaceIsAskedOnceAndContinueUnpacks) {
    // With 10 bytes reported free, the 5000-byte text does not fit, whatever room the machine
    // really has.
    test::ScopedEngineSettings tiny([](EngineSettings& s) { s.fake_free = FreeSpaceOverride{10}; });
    const std::string text(5000, 'z');
    const fs::path gz = gzip_of("big.txt", text);
    app.open_path(gz);
    ASSERT_TRUE(drain_until([&] { return pending_confirm(app).has_value(); }));
    const PendingConfirm& q = *pending_confirm(app);
    EXPECT_EQ(q.title, "Not enough free space");
    ASSERT_TRUE(q.action.holds<confirm::LowSpace>());
    EXPECT_EQ(confirm_button_text(q.action), "Continue");
    EXPECT_TRUE(q.message.starts_with("Unpacking big.txt.gz needs about ")) << q.message;
    EXPECT_TRUE(q.message.find("has 10 B free. Continue anyway, or put unpacked copies in another folder?") !=
                std::string::npos) << q.message;
    Document& doc = *app.active_document();
    EXPECT_FALSE(doc.open_job.has_value()) << "the status bar stops showing the job";

    // The exchange empties the slot before the action runs, so a question found there afterwards
    // is a new one. It also ends the life of what q refers to, which is why q is checked above and
    // not used again.
    run_confirmed_action(app, ConfirmAnswer::Confirm, *std::exchange(pending_confirm(app), std::nullopt));
    ASSERT_TRUE(drain_until([&] { return doc.ready(); })) << doc.load_state.text;
    // The reported free space is still 10 bytes, so a second check would have asked again.
    EXPECT_FALSE(pending_confirm(app).has_value()) << "asked only once";
    EXPECT_EQ(text_of(doc), text);
    EXPECT_TRUE(doc.is_unpacked_copy);
}

TEST_F(OpenCommandsTest, AnotherFolderIsCheckedAgainAndCancelClosesTheWaitingTab) {
    test::ScopedEngineSettings tiny([](EngineSettings& s) { s.fake_free = FreeSpaceOverride{10}; });
    const fs::path gz = gzip_of("big.txt", std::string(5000, 'z'));
    const fs::path chosen = dir / "elsewhere";
    fs::create_directories(chosen);
    std::vector<fs::path> answers;  // what the folder dialog answers next
    // answers is captured by reference: while it is empty the dialog counts as cancelled, and
    // filling it later changes what the same double returns.
    file_dialogs(app).choose_files = [&](const FileDialogRequest& r) {
        asked.push_back(r);
        return FileDialogAnswer{answers, std::nullopt};
    };
    app.open_path(gz);
    ASSERT_TRUE(drain_until([&] { return pending_confirm(app).has_value(); }));

    // A cancelled folder dialog asks the same question again.
    run_confirmed_action(app, ConfirmAnswer::ChooseFolder, *std::exchange(pending_confirm(app), std::nullopt));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (FileDialogRequest{FileDialogRequest::Kind::Folder, "Folder for unpacked copies"}));
    // No draining here: the question is put back within the call. After a folder is chosen it
    // comes from a new check, so that one is waited for.
    ASSERT_TRUE(pending_confirm(app).has_value());

    // A chosen folder becomes the unpacked-copies folder and its drive is checked afresh.
    answers = {chosen};
    run_confirmed_action(app, ConfirmAnswer::ChooseFolder, *std::exchange(pending_confirm(app), std::nullopt));
    EXPECT_EQ(app.settings.unpack_dir, chosen);
    ASSERT_TRUE(drain_until([&] { return pending_confirm(app).has_value(); }));
    EXPECT_NE(pending_confirm(app)->message.find(unpacked_folder().string()), std::string::npos) << pending_confirm(app)->message;
    // Compared by its start, because the copies go into a folder below the chosen one.
    EXPECT_TRUE(unpacked_folder().string().starts_with(chosen.string()));

    // Read before the exchange below, which empties the slot that holds the request.
    const std::uint64_t id = pending_confirm(app)->action.get<confirm::LowSpace>().request->document_id();
    run_confirmed_action(app, ConfirmAnswer::Cancel, *std::exchange(pending_confirm(app), std::nullopt));
    EXPECT_FALSE(app.find_tab(id)) << "nothing to show: the tab closes without asking";
    // unpacked_folder() takes no app, so the chosen folder would outlast this test's App and be
    // used by later tests in the same process.
    app.set_unpack_folder(std::nullopt);
    EXPECT_EQ(unpacked_folder(), default_unpacked_folder());
}

TEST_F(OpenCommandsTest, AQuestionForAClosedTabIsNotAsked) {
    // The test opens nothing, so the request's document id matches no tab and the question has
    // nobody to concern.
    confirm_free_space(app, std::make_shared<LowSpaceRequest>(LowSpaceRequest{UnpackSpaceRequest{
        dir.path(), 100, 10, dir / "gone.gz", std::nullopt, std::nullopt, 77, 255}}));
    EXPECT_FALSE(pending_confirm(app).has_value());
}

TEST_F(OpenCommandsTest, ACopiedCutDeletesOnlyWhenTheDocumentIsUnchanged) {
    const fs::path file = dir.write("c.txt", "keep cut keep\n");
    app.open_path(file);
    Document& doc = loaded_active();
    // Selects "cut ", bytes 5 up to 9. Cutting these 4 of the 14 bytes leaves the 10 waited for
    // below.
    doc.set_selection(5, 9);
    app.start_copy_job(doc.id(), true);
    ASSERT_TRUE(drain_until([&] { return doc.text_length() == 10; }));
    EXPECT_EQ(text_of(doc), "keep keep\n");

    doc.set_selection(0, 5);
    app.start_copy_job(doc.id(), true);
    // Moving the caret to the end drops the selection, so the typed character is added after the
    // line end instead of replacing "keep ". No message is drained before the edit, so the copy's
    // answer is handled after it.
    doc.set_caret(doc.text_length());
    doc.type_text("!");  // an edit before the copy arrives
    ASSERT_TRUE(drain_until([&] { return app.status.message.has_value(); }));
    EXPECT_EQ(app.status.message->text, "Copied. The document changed meanwhile, so nothing was cut.");
    EXPECT_EQ(text_of(doc), "keep keep\n!");
}

// The length a copy request names decides whether it asks first: up to 100 MiB it copies at
// once, one byte more asks "Large copy", and only Copy starts the job.
TEST_F(OpenCommandsTest, ASelectionAboveOneHundredMebibytesAsksBeforeItIsCopied) {
    const fs::path file = dir.write("big.txt", "aa bb cc dd\n");
    app.open_path(file);
    Document& doc = loaded_active();

    doc.set_selection(0, 3);
    // The length is passed in separately from the selection, so three selected bytes can stand for
    // a copy of exactly the limit and no large text is needed. The cut takes "aa " and leaves 9 of
    // 12 bytes.
    request_large_copy(app, doc.id(), true, kCopyWithoutAsking);
    EXPECT_FALSE(pending_confirm(app)) << "exactly 100 MiB asks nothing";
    ASSERT_TRUE(drain_until([&] { return doc.text_length() == 9; }));

    doc.set_selection(0, 3);
    request_large_copy(app, doc.id(), true, kCopyWithoutAsking + 1);
    ASSERT_TRUE(pending_confirm(app));
    EXPECT_EQ(pending_confirm(app)->title, "Large copy");
    EXPECT_EQ(pending_confirm(app)->message, "Copy " + format_size(kCopyWithoutAsking + 1) +
                                                " to the clipboard? This needs that much memory.");
    EXPECT_EQ(confirm_button_text(pending_confirm(app)->action), "Copy");
    // Copied out first, since the reset destroys the question held in the slot.
    PendingConfirm cancelled = *pending_confirm(app);
    pending_confirm(app).reset();
    run_confirmed_action(app, ConfirmAnswer::Cancel, cancelled);
    // That nothing happens cannot be waited for. The pause gives a job started by mistake time to
    // finish, and the drain would then apply its cut.
    test::pause(std::chrono::milliseconds(100));
    app.drain_messages();
    EXPECT_EQ(text_of(doc), "bb cc dd\n") << "Cancel copies and cuts nothing";

    // The selection from before the cancelled request still stands, so this cut takes "bb " and
    // leaves 6 bytes.
    request_large_copy(app, doc.id(), true, kCopyWithoutAsking + 1);
    ASSERT_TRUE(pending_confirm(app));
    PendingConfirm confirmed = *pending_confirm(app);
    pending_confirm(app).reset();
    run_confirmed_action(app, ConfirmAnswer::Confirm, confirmed);
    ASSERT_TRUE(drain_until([&] { return doc.text_length() == 6; }));
    EXPECT_EQ(text_of(doc), "cc dd\n");
}

}  // namespace
}  // namespace quorvel
