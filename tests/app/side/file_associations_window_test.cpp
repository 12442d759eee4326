// The File Associations dialog drawn headless over scratch freedesktop folders: an extension
// typed and added shows in the list, a bad one gives the Part's message, removing the default
// app's extension is refused until another default is chosen, Escape closes the dialog.
#include "app/side/file_associations_window.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include <fstream>

#include "app/app.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

struct Fixture {
    App app{RepaintNotifier{}};
    test::HeadlessUi ui;
    test::ScratchDir dir{"associations-window"};
    platform::DesktopFolders folders{dir / "data", dir / "config", {"/usr/share"}};
    FileAssociationsWindow& window = app.windows.find<FileAssociationsWindow>();
    Fixture() {
        app.new_untitled_tab();
        window.open(folders);
    }
    void draw() {
        if (!window.shown(app)) return;
        test::draw_window(window, app);
        window.apply(app);
    }
    bool until(const std::function<bool()>& done) { return ui.frames_until([&] { draw(); }, done, 40); }
    bool click(const std::string& id) {
        return until([&] { return ui.probe().find(id) && ui.probe().find(id)->visible; }) && ui.click(id);
    }
    void type_extension(const std::string& text) {
        ASSERT_TRUE(click("file-associations/extension"));
        ASSERT_TRUE(until([&] { return !ui.pending(); }));
        ui.type(text);
        ASSERT_TRUE(until([&] { return !ui.pending(); }));
    }
};

TEST(FileAssociationsWindow, TypedExtensionsAreAddedAndShownFromWhatIsRegistered) {
    Fixture f;
    f.type_extension(" .LOG ");
    ASSERT_TRUE(f.click("file-associations/add"));
    ASSERT_TRUE(f.until([&] { return !f.window.registered().empty(); }));
    EXPECT_EQ(f.window.registered(), std::vector<std::string>{".log"});
    EXPECT_FALSE(f.window.error().has_value());
    EXPECT_TRUE(f.until([&] { return f.ui.probe().find("file-associations/remove/.log") != nullptr; }));
    EXPECT_TRUE(fs::exists(f.folders.applications() / platform::kDesktopId));

    f.window.add("my log");
    EXPECT_EQ(f.window.error(), "Enter an extension like .txt or .log.");
    EXPECT_EQ(f.window.registered(), std::vector<std::string>{".log"});
}

TEST(FileAssociationsWindow, TheDefaultAppsExtensionStaysUntilAnotherDefaultIsChosen) {
    Fixture f;
    f.window.add(".log");
    f.window.make_default();
    ASSERT_FALSE(f.window.error().has_value()) << *f.window.error();
    f.window.remove(".log");
    EXPECT_EQ(f.window.error(), "Choose another default app for this extension before removing it.");
    EXPECT_EQ(f.window.registered(), std::vector<std::string>{".log"});
    // The user picks another default app (as a file manager writes it).
    std::ofstream(f.folders.mimeapps_list()) << "[Default Applications]\ntext/x-log=other.desktop;\n";
    f.window.remove(".log");
    EXPECT_FALSE(f.window.error().has_value());
    EXPECT_TRUE(f.window.registered().empty());
}

TEST(FileAssociationsWindow, TheEditEntryBoxShowsWhetherTheEntryExistsAndEscapeCloses) {
    Fixture f;
    ASSERT_TRUE(f.click("file-associations/edit-entry"));
    ASSERT_TRUE(f.until([&] { return f.window.edit_entry(); }));
    EXPECT_TRUE(fs::exists(f.folders.applications() / platform::kEditDesktopId));
    fs::remove(f.folders.applications() / platform::kEditDesktopId);  // deleted by hand
    f.window.set_edit_entry(false);
    EXPECT_FALSE(f.window.error().has_value());
    f.ui.key(ImGuiKey_Escape);
    EXPECT_TRUE(f.until([&] { return !f.window.shown(f.app); }));
}

// The menu of common types sits outside the dialog's own rectangle, yet choosing from it keeps the
// dialog; a click on the dimmed backdrop closes it, as Close does.
TEST(FileAssociationsWindow, AClickOutsideClosesButTheCommonTypesMenuDoesNot) {
    Fixture f;
    ASSERT_TRUE(f.click("file-associations/common-extensions"));
    ASSERT_TRUE(f.click("file-associations/common/.csv"));
    ASSERT_TRUE(f.until([&] { return !f.ui.pending(); }));
    EXPECT_TRUE(f.window.shown(f.app));
    EXPECT_TRUE(f.click("file-associations/add"));
    ASSERT_TRUE(f.until([&] { return !f.window.registered().empty(); }));
    EXPECT_EQ(f.window.registered(), std::vector<std::string>{".csv"});
    f.ui.click_at(ImVec2(4, 4));
    EXPECT_TRUE(f.until([&] { return !f.window.shown(f.app); }));
}

}  // namespace
}  // namespace quorvel
