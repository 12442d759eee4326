// Making the program portable: the data folder beside the program is made, the state file is
// written there at once and the named sessions come along; a folder that cannot be made is told
// and nothing moves. The window offers the move, and once portable says where the settings are
// instead.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app.h"
#include "app/document/document.h"
#include "app/tabs/archive/unpacked_windows.h"
#include "state/data_folder.h"
#include "app/ui/probe.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class PortableTest : public ::testing::Test {
protected:
    test::ScratchDir scratch{"portable"};
    fs::path program = scratch.path() / "bin" / "quorvel";

    void SetUp() override {
        fs::create_directories(program.parent_path());
        std::ofstream(program) << "program";
    }
    StateEnvironment environment() const {
        StateEnvironment env;
        env.executable = program;
        env.home = (scratch.path() / "home").string();
        return env;
    }
};

TEST_F(PortableTest, TheStateAndNamedSessionsMoveBesideTheProgram) {
    App app(RepaintNotifier{});
    app.memory.environment = environment();
    const auto old_state = app.memory.state_file();
    ASSERT_TRUE(old_state.has_value());
    const auto old_sessions = sessions_dir(old_state);
    ASSERT_TRUE(old_sessions.has_value());
    fs::create_directories(*old_sessions);
    std::ofstream(*old_sessions / "work.session") << "named\n";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);  // the second time the folder exists already
        ASSERT_TRUE(make_portable(app).has_value());
        const fs::path data = program.parent_path() / "Pendrasolve-data";
        EXPECT_EQ(app.memory.state_file(), data / "state.txt");
        EXPECT_TRUE(fs::is_regular_file(data / "state.txt"));
        const auto new_sessions = sessions_dir(app.memory.state_file());
        ASSERT_TRUE(new_sessions.has_value());
        EXPECT_TRUE(fs::is_regular_file(*new_sessions / "work.session"));
    }
}

TEST_F(PortableTest, AFolderThatCannotBeMadeIsToldAndNothingMoves) {
    App app(RepaintNotifier{});
    app.memory.environment = environment();
    const auto old_state = app.memory.state_file();
    std::ofstream(program.parent_path() / "Pendrasolve-data") << "a file in the way";
    const auto made = make_portable(app);
    ASSERT_FALSE(made.has_value());
    EXPECT_NE(made.error().find("Pendrasolve-data"), std::string::npos) << made.error();
    EXPECT_EQ(app.memory.state_file(), old_state);
    EXPECT_FALSE(fs::exists(*old_state));
}

// Not yet portable: what the move does, the folder it makes and the button. Portable: where the
// settings are kept, the folder, how to go back, and no button.
TEST_F(PortableTest, TheWindowOffersTheMoveAndOnceMadeSaysWhereTheSettingsAre) {
    App app(RepaintNotifier{});
    app.memory.environment = environment();
    test::HeadlessUi ui;
    PortableWindow& window = app.windows.find<PortableWindow>();
    window.open();
    const auto draw = [&] { test::draw_window(window, app); };
    const auto shown = [&](std::string_view id) {
        const ProbeItem* item = ui.probe().find(id);
        return item && item->visible;
    };
    ASSERT_TRUE(ui.frames_until(draw, [&] { return shown("portable/make"); }));
    EXPECT_EQ(ui.probe().find("portable/creates")->text,
              "This creates a \xE2\x80\x9CPendrasolve-data\xE2\x80\x9D folder next to the program.");
    EXPECT_EQ(ui.probe().find("portable/on"), nullptr);
    EXPECT_EQ(ui.probe().find("portable/folder"), nullptr);

    fs::create_directories(program.parent_path() / "Pendrasolve-data");
    ASSERT_TRUE(ui.frames_until(draw, [&] { return shown("portable/folder"); }));
    EXPECT_EQ(ui.probe().find("portable/on")->text,
              "Pendrasolve is portable: its settings, recent files and sessions are kept in");
    EXPECT_EQ(ui.probe().find("portable/folder")->text, (program.parent_path() / "Pendrasolve-data").string());
    EXPECT_EQ(ui.probe().find("portable/undo")->text,
              "Delete that folder (with Pendrasolve closed) to keep the settings in your user profile again.");
    EXPECT_GT(ui.probe().find("portable/undo")->y, ui.probe().find("portable/folder")->y);
    EXPECT_GT(ui.probe().find("portable/folder")->y, ui.probe().find("portable/on")->y);
    EXPECT_EQ(ui.probe().find("portable/make"), nullptr) << "nothing to press";
    EXPECT_EQ(ui.probe().find("portable/creates"), nullptr);
}

}  // namespace
}  // namespace quorvel
