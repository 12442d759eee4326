// A web address on the command line whose server sends only whole files, in the real program:
// the file is downloaded into a private temporary copy that shows in a tab, and closing the tab
// deletes the copy.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_window.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/web_servers.h"
#include "support/wait.h"

namespace quorvel {
namespace {

using test::files_under;

class RemoteDownloadWindowTest : public ProgramWindowTest {};

TEST_F(RemoteDownloadWindowTest, AWholeFileServerIsDownloadedIntoATabWhoseCopyGoesWithIt) {
    test::Nginx nginx;
    if (!nginx.available()) GTEST_SKIP() << "no nginx for this test: " << nginx.why_not();
    std::string text;
    for (int i = 1; i <= 2000; ++i) text += "downloaded line " + std::to_string(i) + "\n";
    fs::create_directories(nginx.www() / "noranges");
    std::ofstream(nginx.www() / "noranges" / "served.log", std::ios::binary) << text;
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
    test::wait_until([&] { return !fs::exists(copies[0]); }, std::chrono::seconds(10));
    EXPECT_FALSE(fs::exists(copies[0])) << "the copy goes with its tab";
}

// The copies that open tabs show, unpacked or downloaded, go when the program ends normally;
// the clean-up at the next start is only the net for a program that did not.
TEST_F(RemoteDownloadWindowTest, TemporaryCopiesOfOpenTabsGoAtANormalExit) {
    std::string text;
    for (int i = 1; i <= 500; ++i) text += "packed line " + std::to_string(i) + "\n";
    std::ofstream(dir / "packed.log", std::ios::binary) << text;
    ASSERT_EQ(test::run_tool({"gzip", "-k", (dir / "packed.log").string()}).exit_code, 0);
    std::vector<std::string> files{(dir / "packed.log.gz").string()};
    test::Nginx nginx;
    if (nginx.available()) {
        fs::create_directories(nginx.www() / "noranges");
        std::ofstream(nginx.www() / "noranges" / "served.log", std::ios::binary) << text;
        files.push_back(nginx.http_url("/noranges/served.log"));
    }
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    start(files, {{"TMPDIR", tmp.string()}});
    const std::size_t tabs = files.size();
    test::wait_until([&] { return files_under(tmp).size() >= tabs; }, std::chrono::seconds(20));
    wait_dump([&](const std::string& t) { return t.starts_with("tab " + std::to_string(tabs) + "/" + std::to_string(tabs) + " "); },
              "every tab open");
    const auto copies = files_under(tmp);
    ASSERT_EQ(copies.size(), tabs);
    stop();
    EXPECT_TRUE(files_under(tmp).empty()) << copies[0];
    // Each copy lies in a folder of its own inside the private base's "unpacked" folder.
    const fs::path unpacked = copies[0].parent_path().parent_path();
    ASSERT_EQ(unpacked.filename(), "unpacked");
    EXPECT_TRUE(fs::is_empty(unpacked)) << "the copies' own folders go with them";
}

// A web server without ranges that sends a body without end: the download asks first, since
// its size is unknown, and then stops at the free space it was given instead of filling the
// temporary disk.
TEST_F(RemoteDownloadWindowTest, ABodyWithoutEndAsksFirstAndStopsAtTheGrantedSpace) {
    const fs::path data = dir / "chunk.txt";
    {
        std::ofstream out(data, std::ios::binary);
        for (int i = 0; i < 2000; ++i) out << "endless line " << i << "\n";
    }
    test::FaultHttpServer server(data);
    if (!server.available()) GTEST_SKIP() << "the scripted test server did not start (python3)";
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    start({server.url("/endless")}, {{"TMPDIR", tmp.string()}, {"QUORVEL_FAKE_FREE", "5000000"}});
    std::string d = wait_dump([](const std::string& t) { return t.find("\nitem confirm/Continue ") != std::string::npos; },
                              "the free-space question", 30);
    EXPECT_NE(d.find("\nconfirm endless does not say how large it is, and "), std::string::npos) << d;
    EXPECT_NE(d.find(" has 4.77 MB free. Download it anyway? The download stops when it has used that space.\n"),
              std::string::npos)
        << d;
    EXPECT_TRUE(files_under(tmp).empty()) << "nothing written before the answer";
    click_dialog_button(d, "Continue");
    d = wait_dump([](const std::string& t) { return t.find("\nerror ") != std::string::npos; }, "the download stopped", 60);
    EXPECT_NE(d.find("\nerror Could not read endless: The download stopped at 4.77 MB, the free space it was allowed.\n"),
              std::string::npos)
        << d;
    EXPECT_TRUE(files_under(tmp).empty()) << "the stopped copy goes";
}

}  // namespace
}  // namespace quorvel
