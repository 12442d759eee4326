// The welcome page in the real program: it greets a start with nothing to open, goes away as
// soon as the empty document gets text and comes back when the typing is undone, never shows for a
// start with a file, and its sample-log button opens a sample log already in the temporary
// folder without writing it again.
#include "support/program_window.h"

namespace quorvel {
namespace {

class WelcomeWindowTest : public ProgramWindowTest {
protected:
    static bool has_page(const std::string& d) { return d.find("\nitem welcome/sample-log ") != std::string::npos; }
};

TEST_F(WelcomeWindowTest, ShowsOverTheEmptyDocumentUntilItGetsText) {
    start({});
    std::string d = wait_dump(has_page, "the welcome page");
    for (const char* id : {"welcome/open", "welcome/open_folder", "welcome/open_remote"})
        EXPECT_NE(d.find(std::string("\nitem ") + id + " "), std::string::npos) << id << "\n" << d;
    EXPECT_NE(d.find("\ntext welcome-keys/find\tCtrl+F\\tFind…"), std::string::npos) << d;
    screenshot("welcome-page");
    xdo({"type", "x"});
    d = wait_dump([](const std::string& t) { return !has_page(t) && t.find(" length 1\n") != std::string::npos; },
                  "the page gone once the document has text");
    // Undone, the document is empty and unchanged again; a deletion would be a change of its own.
    xdo({"key", "ctrl+z"});
    wait_dump(has_page, "the page back once the typing is undone");
}

TEST_F(WelcomeWindowTest, IsNotShownForAStartWithAFile) {
    const fs::path file = dir / "empty.txt";
    std::ofstream(file).close();
    start({file.string()});
    const std::string d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 empty.txt"); }, "the file open");
    EXPECT_FALSE(has_page(d)) << d;
}

TEST_F(WelcomeWindowTest, TheSampleLogButtonOpensOneAlreadyWritten) {
    const fs::path temp = dir / "temp";
    fs::create_directories(temp);
    const fs::path sample = temp / "quorvel-sample-1gb.log";
    {
        std::ofstream out(sample, std::ios::binary);
        out << "2026-11-01 08:00:00.017 INFO  [worker-3] GET /health/100001 200 7ms user=42\n";
    }
    // As long as a whole one (sparse: the test writes no gigabyte); only its size is looked at.
    fs::resize_file(sample, std::uint64_t(1) << 30);
    start({}, {{"TMPDIR", temp.string()}});
    wait_dump(has_page, "the welcome page");
    click_item("welcome/sample-log");
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 quorvel-sample-1gb.log"); }, "the sample log open", 60);
    EXPECT_FALSE(fs::exists(temp / "quorvel-sample-1gb.part"));
}

}  // namespace
}  // namespace quorvel
