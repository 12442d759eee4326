// The What's new window in the real program: a state file from an earlier version brings it up
// with the notes since then, Close takes it away, and the state written afterwards names the
// running version, so the next start shows nothing.
#include "support/program_window.h"

#include "version.h"

namespace quorvel {
namespace {

class WhatsNewWindowTest : public ProgramWindowTest {
protected:
    fs::path state_file() const { return data_dir() / "Pendrasolve" / "state.txt"; }
    void write_state(const std::string& seen) {
        fs::create_directories(state_file().parent_path());
        std::ofstream(state_file()) << "# Quorvel session state\nseen_version=" << seen << "\n";
        fs::permissions(state_file().parent_path(), fs::perms::owner_all);
        fs::permissions(state_file(), fs::perms::owner_read | fs::perms::owner_write);
    }
    static bool shows_notes(const std::string& d) { return d.find("\nitem whats-new/notes ") != std::string::npos; }
};

TEST_F(WhatsNewWindowTest, AfterAnUpdateTheNotesSinceThePreviousVersionShowOnce) {
    keep_state = true;
    write_state("0.12.0");
    start({});
    std::string d = wait_dump(shows_notes, "the What's new window");
    EXPECT_NE(d.find("\ntext whats-new/notes\t1\n"), std::string::npos) << d;  // one version since 0.12.0
    screenshot("whats-new");
    click_item("whats-new/close");
    wait_dump([](const std::string& t) { return !shows_notes(t); }, "the window closed");
    stop();
    std::ifstream in(state_file());
    const std::string state((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(state.find("\nseen_version=" + version_text(kProgramVersion) + "\n"), std::string::npos) << state;
}

// A click on the dimmed main window beside the notes closes them, as Close does.
TEST_F(WhatsNewWindowTest, AClickOutsideTheWindowClosesIt) {
    keep_state = true;
    write_state("0.12.0");
    start({});
    wait_dump(shows_notes, "the What's new window");
    xdo({"mousemove", "--window", window, "6", "6"});
    xdo({"click", "1"});
    wait_dump([](const std::string& t) { return !shows_notes(t); }, "the window closed by the click outside");
}

TEST_F(WhatsNewWindowTest, NothingShowsWhenTheStateFileIsFromThisVersion) {
    keep_state = true;
    write_state(version_text(kProgramVersion));
    start({});
    const std::string d = wait_dump([](const std::string& t) { return t.find("\nitem welcome/") != std::string::npos; },
                                    "the first frame with the welcome page");
    EXPECT_FALSE(shows_notes(d)) << d;
}

}  // namespace
}  // namespace quorvel
