// A web address on the command line whose server sends only whole files, in the real program:
// the file is downloaded into a private temporary copy that shows in a tab, and closing the tab
// deletes the copy.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/program_window.h"
#include "support/scratch_dir.h"
#include "support/web_servers.h"

namespace quorvel {
namespace {

using test::files_under;

class RemoteDownloadWindowTest : public ProgramWindowTest {};

TEST_F(RemoteDownloadWindowTest, AWholeFileServerIsDownloadedIntoATabWhoseCopyGoesWithIt) {
    test::Nginx nginx;
    // A machine without nginx skips the test and does not fail it.
    if (!nginx.available()) GTEST_SKIP() << "no nginx for this test: " << nginx.why_not();
    std::string text;
    for (int i = 1; i <= 2000; ++i) text += "downloaded line " + std::to_string(i) + "\n";
    fs::create_directories(nginx.www() / "noranges");
    // The unnamed stream closes at the end of this statement, so the whole file is on disk before
    // the program asks for it.
    std::ofstream(nginx.www() / "noranges" / "served.log", std::ios::binary) << text;
    // A temporary folder of its own lets the test count the program's files there: exactly one is
    // expected below.
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);

    start({nginx.http_url("/noranges/served.log")}, {{"TMPDIR", tmp.string()}});
    const std::string shown = wait_dump(
        [](const std::string& t) { return t.starts_with("tab 1/1 served.log") && t.find("downloaded line 1\n") != std::string::npos; },
        "the downloaded copy in its tab");
    const auto rows = rows_of(shown);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, "downloaded line 1");
    EXPECT_EQ(rows[1].text, "downloaded line 2");
    // The window shows a few rows, so the length is what proves that all 2000 lines arrived.
    EXPECT_EQ(field(shown, "length"), text.size());
    EXPECT_EQ(shown.find("\nerror "), std::string::npos) << shown;
    screenshot("remote-download");

    const auto copies = files_under(tmp);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].filename(), "served.log");
    EXPECT_NE(copies[0].parent_path().filename().string().find("-remote-"), std::string::npos) << copies[0];
    EXPECT_EQ(fs::file_size(copies[0]), text.size());

    xdo({"key", "ctrl+F4"});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 Untitled-"); }, "the tab closed");
    // The tab can be gone from the dump before its copy is gone from disk, so this polls for up to
    // 100 × 50 ms, or 5 seconds.
    for (int i = 0; i < 100 && fs::exists(copies[0]); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(copies[0])) << "the copy goes with its tab";
}

}  // namespace
}  // namespace quorvel
