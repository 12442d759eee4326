// Every copy that tells the user it copied says so only for a text the clipboard took: with a
// clipboard that refuses (an X server with no room for another client), each one shows why
// instead of its success, and with one that takes the text it says its success as before.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <imgui.h>

#include "app/app.h"
#include "app/find/textops/copy_as.h"
#include "app/find/textops/share_safely.h"
#include "app/find/textops/text_op_result_window.h"
#include "app/frame/frame_test_documents.h"
#include "app/input/clipboard_refusal.h"
#include "app/logs/fields/log_fields_panel.h"
#include "app/ops/clipboard/paste_history_window.h"
#include "app/side/folder/folder_panel.h"
#include "app/status.h"
#include "app/tabs/tab_bar.h"
#include "app/ui/error.h"
#include "app/ui/ui_context.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

// The toolkit's clipboard setter as the window's is: a refusal is noted where callers look.
struct RefusingClipboard {
    // ImGui takes the setter as a plain function pointer, which can capture nothing, so its state
    // is static. It outlives a run, and the test loop therefore sets both members again before
    // each copy.
    static inline std::string held;
    // Holds a value while the clipboard refuses; the string is the reason the user must be shown.
    static inline std::optional<std::string> refusal;
    static void set(void*, const char* text) {
        // A refusal leaves `held` untouched, which is how the test sees that nothing was written.
        // A taken text does not clear an earlier refusal here.
        if (refusal) last_clipboard_refusal() = refusal;
        else held = text;
    }
};

// What the user is told after a copy: the error shown, else the status message.
std::string told(const App& app) {
    // The error comes first, so a copy that shows an error and also sets a success message is
    // judged by the error.
    if (const auto& error = error_text(app)) return *error;
    return app.status.message ? app.status.message->text : std::string();
}

TEST(ClipboardRefusal, EveryCopyTellsTheRefusalInsteadOfItsSuccess) {
    struct Case {
        const char* name;
        std::function<void(App&, test::HeadlessUi&)> copy;
        // When empty, the text is not compared and the test only checks that `held` changed.
        std::string copied;   // what the clipboard holds when it takes the text
        std::string success;  // what the copy says then ("" when it says nothing)
        // Where the copy speaks, when not in the error or the status message.
        std::function<std::string(App&)> notice = nullptr;
    };
    const Case cases[] = {
        {"copy as Markdown",
         [](App& app, test::HeadlessUi&) {
             Document& doc = add_text_tab(app, "alpha\nbeta\n");
             doc.set_selection(0, 5);
             copy_selection_as_markdown(app);
         },
         "Untitled-1:1\n```\nalpha\n```\n", "Copied."},
        {"copy file:line",
         [](App& app, test::HeadlessUi&) {
             Document& doc = add_text_tab(app, "alpha\nbeta\n");
             doc.set_path("/var/log/app.log");
             doc.set_caret(7);
             copy_file_location(app);
         },
         "/var/log/app.log:2", "Copied /var/log/app.log:2"},
        // A remote file's text sits in a temporary copy; what is copied names where it came from.
        {"copy file:line of a remote file",
         [](App& app, test::HeadlessUi&) {
             Document& doc = add_text_tab(app, "alpha\nbeta\n");
             doc.set_path("/tmp/quorvel-download-1/app.log");
             doc.is_unpacked_copy = true;
             doc.remote_location = "https://logs.example.com/x/app.log?day=3";
             doc.set_caret(7);
             copy_file_location(app);
         },
         "https://logs.example.com/x/app.log?day=3:2", "Copied https://logs.example.com/x/app.log?day=3:2"},
        {"copy as Markdown from a remote file",
         [](App& app, test::HeadlessUi&) {
             Document& doc = add_text_tab(app, "alpha\nbeta\n");
             doc.set_path("/tmp/quorvel-download-1/copy-7");
             doc.is_unpacked_copy = true;
             // The Markdown heading keeps only the last part, "db.log", whereas copying file:line
             // keeps the whole location.
             doc.remote_location = "ssh://ann@db1/var/log/db.log";
             doc.set_selection(6, 10);
             copy_selection_as_markdown(app);
         },
         "db.log:2\n```\nbeta\n```\n", "Copied."},
        {"folder panel, Copy path",
         [](App& app, test::HeadlessUi&) {
             apply_folder_action(app, FolderAction{FolderAction::Kind::CopyPath, "/srv/data/a.csv"});
         },
         "/srv/data/a.csv", "Copied."},
        {"tab menu, Copy path",
         [](App& app, test::HeadlessUi&) {
             Document& doc = add_text_tab(app, "alpha\n");
             doc.set_path("/srv/data/c.log");
             // A taken path is copied silently, so the expected message is empty; a refusal must
             // still be told.
             apply_tab_menu_entry(app, doc.id(), TabMenuEntry::CopyPath);
         },
         "/srv/data/c.log", ""},
        {"status bar, copy",
         [](App& app, test::HeadlessUi&) {
             apply_ui_action(app, ImGui::GetCurrentContext(), ui_action::CopyText{"/srv/data/b.csv", nullptr});
         },
         "/srv/data/b.csv", "Copied"},
        {"paste history into a read-only tab",
         [](App& app, test::HeadlessUi&) {
             Document& doc = add_text_tab(app, "alpha\n");
             // Being read-only is what turns the choice into a copy: the text cannot go into the
             // document, and the message says where it went instead.
             doc.set_read_only(true);
             PasteHistoryWindow& window = app.windows.find<PasteHistoryWindow>();
             // Pushed to the front, the entry has index 0, the one chosen next.
             window.history().entries.push_front("from before");
             window.choose(app, 0);
         },
         "from before", "The document is read-only: the text was copied to the clipboard."},
        {"text operation result, Copy",
         [](App& app, test::HeadlessUi& ui) {
             add_text_tab(app, "alpha\n");
             TextOpResultWindow& window = app.windows.find<TextOpResultWindow>();
             window.show(DecodedResult{"decoded words", "decoded words", false, TextOp::B64Decode});
             // One turn of the window: it is drawn only while shown, but what was asked of it is
             // applied every frame, even once it has closed.
             const auto frame = [&] {
                 ui.frame([&] {
                     if (window.shown(app)) test::draw_window(window, app);
                     window.apply(app);
                 });
             };
             for (int i = 0; i < 5; ++i) frame();
             // A failed ASSERT returns from this lambda only; the checks after `c.copy` still run.
             // The click itself is played out by the frames that follow, until none is pending.
             ASSERT_TRUE(ui.click("text-op-result/copy"));
             while (ui.pending()) frame();
         },
         "decoded words", ""},
        {"log fields, Copy value",
         [](App& app, test::HeadlessUi& ui) {
             add_text_tab(app, "{\"level\":\"error\",\"id\":\"r-7\"}\n");
             LogFieldsPanel& panel = app.windows.find<LogFieldsPanel>();
             panel.set_switched_on(true);
             panel.dock(PanelPlace{.side = PanelSide::Right, .free = {0, 0, 1280, 800}, .size = 400.0f});
             const auto frame = [&] {
                 ui.frame([&] {
                     if (panel.shown(app)) test::draw_window(panel, app);
                     panel.apply(app);
                 });
             };
             for (int i = 0; i < 5; ++i) frame();
             // Rows count from 0, so row 1 is the second field, "id", whose value is "r-7".
             ASSERT_TRUE(ui.click("fields/more/1"));
             while (ui.pending()) frame();
             // The menu places itself in the frame after it opens.
             for (int i = 0; i < 5 && !ui.click("fields/menu/copy"); ++i) frame();
             // The earlier input was drained before the loop, so something pending here means the
             // menu entry was found and clicked, not that the five tries ran out.
             ASSERT_TRUE(ui.pending());
             while (ui.pending()) frame();
         },
         "r-7", ""},
        {"share safely, Copy",
         [](App& app, test::HeadlessUi&) {
             // The one mail address in the line is the 1 value the notice counts.
             add_text_tab(app, "mail from ann@example.com\n");
             ShareSafelyWindow& window = app.windows.find<ShareSafelyWindow>();
             window.open(app);
             window.copy_redacted(app);
         },
         "", "Copied with 1 values hidden.",
         [](App& app) { return app.windows.find<ShareSafelyWindow>().notice().value_or(""); }},
    };
    for (const Case& c : cases) {
        // Refused comes first, so a refusal left behind by that run would show up in the taken run
        // that follows.
        for (const bool refused : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (refused ? ", refused" : ", taken"));
            App app([] {});
            // Must exist before the lines below, since ImGui::GetIO() needs a current context.
            test::HeadlessUi ui;
            ImGui::GetIO().SetClipboardTextFn = RefusingClipboard::set;
            store_thread_ui_context(ImGui::GetCurrentContext());
            // A marker that no case copies: still there after a refusal, gone after a taken copy.
            RefusingClipboard::held = "before";
            RefusingClipboard::refusal = refused ? std::optional<std::string>("no room on the X server") : std::nullopt;
            c.copy(app, ui);
            // `notice` is empty unless a case sets it, and an empty std::function tests false, so
            // the other cases fall back to the error or status message.
            const std::string said = c.notice ? c.notice(app) : told(app);
            if (refused) {
                // The wording is the same for every case: a fixed beginning, then the reason given
                // by the setter.
                EXPECT_EQ(said, "The text could not be put on the clipboard: no room on the X server");
                EXPECT_EQ(RefusingClipboard::held, "before");
            } else {
                EXPECT_EQ(said, c.success);
                // Needed besides the message check, because a case with its own `notice` never
                // looks at the error.
                EXPECT_FALSE(error_shown(app));
                if (!c.copied.empty()) EXPECT_EQ(RefusingClipboard::held, c.copied);
                else EXPECT_NE(RefusingClipboard::held, "before");
            }
            // Cleared while `ui` is still alive, so the stored pointer does not outlast this run's
            // context. Nothing above leaves the loop body early, so this line is always reached
            // unless something throws.
            store_thread_ui_context(nullptr);
        }
    }
}

}  // namespace
}  // namespace quorvel
