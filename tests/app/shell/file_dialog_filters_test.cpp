// The file types a dialog offers: zenity gets each as a --file-filter argument (never for a
// folder dialog), the test script's log lists them, and each dialog that has types of its own
// asks with them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/app.h"
#include "app/appearance/view_commands.h"
#include "app/commands/dispatcher.h"
#include "app/comparison/compare/patch_commands.h"
#include "app/comparison/compare/patch_ops.h"
#include "app/document/document.h"
#include "app/find/navigation/font_window.h"
#include "app/shell/file_dialog.h"
#include "app/structure/json/json_diff_panel.h"
#include "app/ui/probe.h"
#include "platform/file_chooser.h"
#include "support/app_drain.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Two types, the second matching everything. The folder request gets them as well, which shows
// that they are left out there and not merely absent.
const std::vector<platform::ChooserFilter> kPatchTypes = {{"diff, patch", {"*.diff", "*.patch"}}, {"*", {"*"}}};

TEST(FileDialogFilters, ZenityTakesEachTypeAsAFileFilter) {
    // No starting folder and no name are given, so no --filename argument appears. Each type
    // becomes one argument: its name, a bar, then its patterns separated by spaces.
    const platform::ChooserRequest open{platform::ChooserKind::Open, "Apply patch", "", std::nullopt, kPatchTypes};
    EXPECT_EQ(platform::zenity_arguments(open),
              (std::vector<std::string>{"--file-selection", "--title", "Apply patch", "--multiple", "--separator", "\n",
                                        "--file-filter=diff, patch | *.diff *.patch", "--file-filter=* | *"}));
    // The folder and the suggested name are joined into a single --filename, "/tmp/a.diff".
    const platform::ChooserRequest save{platform::ChooserKind::Save, "Save as .diff", "a.diff", fs::path("/tmp"),
                                        {{"diff", {"*.diff", "*.patch"}}}};
    EXPECT_EQ(platform::zenity_arguments(save),
              (std::vector<std::string>{"--file-selection", "--title", "Save as .diff", "--save", "--confirm-overwrite",
                                        "--filename", "/tmp/a.diff", "--file-filter=diff | *.diff *.patch"}));
    const platform::ChooserRequest folder{platform::ChooserKind::Folder, "Folder", "", std::nullopt, kPatchTypes};
    EXPECT_EQ(platform::zenity_arguments(folder),
              (std::vector<std::string>{"--file-selection", "--title", "Folder", "--directory"}))
        << "a folder dialog lists no files";
}

TEST(FileDialogFilters, TheTestScriptLogsTheTypesAsked) {
    test::ScratchDir dir("dialog-filters-script");
    const fs::path script = dir / "answers.txt";
    // One "cancel" line for each of the two dialogs below. The temporary stream closes at the end
    // of the statement, so the answers are on disk before the chooser is used.
    std::ofstream(script) << "cancel\ncancel\n";
    const FileChooser choose = desktop_file_chooser(platform::FileChooser(script));
    FileDialogRequest typed{FileDialogRequest::Kind::OpenFiles, "Apply patch"};
    typed.filters = {{"diff, patch", {"*.diff", "*.patch"}}, {"*", {"*"}}};
    (void)choose(typed);
    (void)choose(FileDialogRequest{FileDialogRequest::Kind::OpenFiles, "Open"});
    // The log sits beside the script under the script's name plus ".log".
    std::ifstream log(script.string() + ".log");
    const std::string text(std::istreambuf_iterator<char>(log), {});
    // Fields are separated by TABs, and each type adds one field at the end of the line. The
    // second request has no types, so its line stops after the two empty fields.
    EXPECT_EQ(text, "open\tApply patch\t\t\tdiff, patch | *.diff *.patch\t* | *\nopen\tOpen\t\t\n");
}

// An App with a loaded tab whose dialogs are answered "cancelled" and recorded.
struct DialogApp {
    // Declared before the app, so it is destroyed after it and the folder outlives the tab opened
    // from it.
    test::ScratchDir dir{"dialog-filters"};
    App app{RepaintNotifier{}};
    std::vector<FileDialogRequest> asked;

    DialogApp() {
        app.open_path(dir.write("a.json", "{\"a\": 1}\n"));
        // EXPECT and not ASSERT: a fatal assertion returns from its function with a value-less
        // return, which a constructor doesn't allow.
        EXPECT_TRUE(drain_until(app, [&] { return app.active_document() && app.active_document()->ready(); }));
        // The callback captures this, so a DialogApp has to stay where it was built and must not
        // be copied or moved.
        file_dialogs(app).choose_files = [this](const FileDialogRequest& request) {
            asked.push_back(request);
            return FileDialogAnswer{};
        };
    }
    // Runs a command through a fresh context with a default Command, as the commands in the table
    // need no arguments.
    void run(void (*command)(CommandContext&, Command)) {
        CommandContext context{app};
        command(context, Command{});
    }
    // "Other font file…" pressed in the Font window.
    void pick_a_font() {
        // The font dialog is reached through its window, not a command, so this needs a headless
        // UI that draws frames and clicks.
        test::HeadlessUi ui;
        FontWindow& window = app.windows.find<FontWindow>();
        window.open();
        // One frame draws the window and then applies it to the app; both waits below repeat this
        // pair.
        const auto frame = [&] {
            test::draw_window(window, app);
            window.apply(app);
        };
        // The button can be clicked only once it has been drawn, so frames run until the probe
        // reports it as visible.
        const auto shown = [&] {
            const ProbeItem* item = ui.probe().find("font/other");
            return item && item->visible;
        };
        // A failed ASSERT here leaves only this method, not the test that called it. The caller
        // then finds no recorded request and stops at its own size check.
        ASSERT_TRUE(ui.frames_until(frame, shown));
        ASSERT_TRUE(ui.click("font/other"));
        // The request may come some frames after the click, so frames go on until one is recorded.
        ASSERT_TRUE(ui.frames_until(frame, [&] { return !asked.empty(); }));
    }
};

// Each row opens one dialog by its own route and states the types it must ask with. A dialog that
// gains or loses a type needs its row changed here.
TEST(FileDialogFilters, EachDialogOffersItsFileTypes) {
    const struct {
        const char* dialog;
        std::function<void(DialogApp&)> ask;
        std::vector<FileDialogFilter> filters;
    } cases[] = {
        {"import settings", [](DialogApp& d) { d.run(view_commands::run_import_settings); },
         {{"Pendrasolve settings", {"*.settings", "*.txt"}}}},
        {"font file", [](DialogApp& d) { d.pick_a_font(); }, {{"Fonts", {"*.ttf", "*.otf", "*.ttc"}}}},
        {"compare JSON", [](DialogApp& d) { d.run(run_compare_json); }, {{"JSON", {"*.json"}}}},
        {"apply patch", [](DialogApp& d) { d.run(run_apply_patch); },
         {{"diff, patch", {"*.diff", "*.patch"}}, {"*", {"*"}}}},
        {"save as .diff", [](DialogApp& d) { ask_save_compare_diff(d.app); }, {{"diff", {"*.diff", "*.patch"}}}},
    };
    for (const auto& c : cases) {
        // Names the dialog in failures raised inside the helpers as well as in the loop.
        SCOPED_TRACE(c.dialog);
        // A new app for each row, so the recorded list holds this dialog's request alone.
        DialogApp d;
        c.ask(d);
        // Exactly one request, checked fatally because the next line indexes the list. A failure
        // here also skips the rows that follow.
        ASSERT_EQ(d.asked.size(), 1u);
        EXPECT_EQ(d.asked[0].filters, c.filters);
    }
}

}  // namespace
}  // namespace quorvel
