// Handing paths to the desktop: the commands each action runs and a program started for real.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/document/document.h"
#include "app/shell/system_actions.h"
#include "app/ui/error.h"
#include "support/scratch_dir.h"
#include "support/wait.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using test::read_file;
}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// Checks only the command lists that system_commands builds and starts nothing. Expected values
// come from the scratch folder, so each path compared is absolute.
TEST(SystemActionsTest, CommandsAreArgumentVectorsWithAbsolutePaths) {
    test::ScratchDir dir("system-actions");
    // The comma and the space in the name matter: both must be percent-encoded in the URI handed
    // to dbus-send, while the commands for the folder never carry the name.
    const fs::path file = dir.write("a, b.txt", "x");
    fs::create_directories(dir / "sub");
    fs::create_directory_symlink(dir / "sub", dir / "link");
    const platform::SystemPrograms none;
    // Only the terminal is set here. With none, the same action falls back to x-terminal-emulator.
    const platform::SystemPrograms mine{std::string("/opt/term")};
    using platform::SystemAction;

    auto show = platform::system_commands(SystemAction::ShowInFolder, file, none);
    // ShowInFolder gives two commands in order: the D-Bus request that names the file, then
    // xdg-open on its parent folder. The assertion stops the test before an index could run past
    // the list.
    ASSERT_EQ(show.size(), 2u);
    EXPECT_EQ(show[0].program, "dbus-send");
    // The index ties the test to the order of the arguments; at() throws if there are fewer than
    // seven.
    EXPECT_EQ(show[0].args.at(6), "array:string:" + platform::file_uri(file));
    EXPECT_EQ(platform::file_uri("/tmp/a, b.txt"), "file:///tmp/a%2C%20b.txt") << "no comma splits the array";
    EXPECT_EQ(show[1].program, "xdg-open");
    EXPECT_EQ(show[1].args, (std::vector<std::string>{dir.path().string()}));
    auto gone = platform::system_commands(SystemAction::ShowInFolder, dir / "gone.txt", none);
    ASSERT_EQ(gone.size(), 1u) << "a path that is gone opens its folder";
    EXPECT_EQ(gone[0].args, (std::vector<std::string>{dir.path().string()}));

    // The folder reaches the terminal as its working directory, not as an argument, so args stays
    // empty. For a file, the working directory is the folder that holds it.
    auto in_folder = platform::system_commands(SystemAction::OpenTerminal, dir / "sub", mine);
    ASSERT_EQ(in_folder.size(), 1u);
    EXPECT_EQ(in_folder[0].program, "/opt/term");
    EXPECT_TRUE(in_folder[0].args.empty());
    EXPECT_EQ(in_folder[0].working_dir, dir / "sub");
    EXPECT_EQ(platform::system_commands(SystemAction::OpenTerminal, file, none)[0].program, "x-terminal-emulator");
    EXPECT_EQ(platform::system_commands(SystemAction::OpenTerminal, file, none)[0].working_dir, dir.path());
    EXPECT_EQ(platform::system_commands(SystemAction::OpenTerminal, dir / "link", none)[0].working_dir, dir.path())
        << "a link to a folder is not entered";

    // A relative path is joined to the current folder: run from /work, "-rf" becomes /work/-rf,
    // which begins with a slash and not a dash.
    const fs::path cwd = fs::current_path();
    auto open = platform::system_commands(SystemAction::OpenWithDefault, "-rf", none);
    EXPECT_EQ(open[0].program, "xdg-open");
    EXPECT_EQ(open[0].args, (std::vector<std::string>{(cwd / "-rf").string()})) << "never read as an option";
}

TEST(SystemActionsTest, TheTerminalStartsInTheFolderAndAFailureIsShown) {
    test::ScratchDir dir("system-terminal");
    const fs::path seen = dir / "seen.txt";
    const fs::path fake = dir.write("term.sh", "#!/bin/sh\npwd > '" + seen.string() + "'\n");
    ::chmod(fake.c_str(), 0755);
    const fs::path file = dir.write("doc.txt", "x");
    App app{RepaintNotifier{}};
    app.system_programs.terminal = fake.string();
    open_in_system(app, file, platform::SystemAction::OpenTerminal);
    EXPECT_FALSE(error_shown(app));
    // The script runs as a separate process, so its output comes later. The shell creates seen.txt
    // empty before pwd writes to it, so waiting for the file to exist would be too early.
    test::wait_until([&] { return !read_file(seen).empty(); });
    EXPECT_EQ(read_file(seen), dir.path().string() + "\n");

    // A program that cannot be started is reported before open_in_system returns, so the error is
    // read without waiting.
    app.system_programs.terminal = (dir / "no-such-terminal").string();
    open_in_system(app, file, platform::SystemAction::OpenTerminal);
    EXPECT_EQ(error_text(app).value_or(""),
              "Could not open a terminal (set the TERMINAL variable to yours): No such file or directory");
}

}  // namespace
}  // namespace quorvel
