// Making the program portable: the data folder beside the program is made, the state file is
// written there at once and the named sessions come along; a folder that cannot be made is told
// and nothing moves.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app.h"
#include "app/document/document.h"
#include "app/tabs/archive/unpacked_windows.h"
#include "state/data_folder.h"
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

}  // namespace
}  // namespace quorvel
