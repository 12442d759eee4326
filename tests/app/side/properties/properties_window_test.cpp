// The properties window in the real program: the properties of a 2 GiB file, counted in the
// background, and its SHA-256 computed on request equal to what sha256sum says; the digest is
// drawn in the monospace font, as wide for any 64 digits.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_window.h"

namespace quorvel {
namespace {

class PropertiesWindowTest : public ProgramWindowTest {
protected:
    static bool has(const std::string& d, const std::string& text) { return d.find(text) != std::string::npos; }
};

TEST_F(PropertiesWindowTest, TheSha256OfA2GiBFileEqualsSha256sum) {
    if (!test::tool_available("sha256sum")) GTEST_SKIP() << "sha256sum is not installed (Debian package coreutils)";
    const fs::path file = dir / "two-gib.log";
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 1; i <= 1000; ++i) out << "head line " << i << "\n";
    }
    fs::resize_file(file, (2ULL << 30) - 16);
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << "\nthe last line\n";
    }
    const test::ToolRun sum = test::run_tool({"sha256sum", file.string()});
    ASSERT_EQ(sum.exit_code, 0);
    const std::string expected = sum.out.substr(0, 64);
    start({file.string()});
    wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the file shown", 60);
    xdo({"key", "ctrl+alt+p"});
    std::string d = wait_dump([](const std::string& t) { return has(t, "text properties/size\t2.00 GB (2,147,483,647 bytes)"); },
                              "the size row", 60);
    // The window grows as the figures arrive; its button stays put once the count is done.
    d = wait_dump([](const std::string& t) { return has(t, "text properties/final-break\tyes"); }, "the count finished", 240);
    EXPECT_TRUE(has(d, "text properties/lines\t1,002\n")) << d;
    // The pointer over the window makes the frames in which it settles into its last place.
    xdo({"mousemove", "--window", window, "600", "500"});
    test::pause(std::chrono::milliseconds(1000));
    xdo({"mousemove", "--window", window, "620", "520"});
    click_item("properties/compute");
    d = wait_dump([&](const std::string& t) { return has(t, "text properties/sha256\t"); }, "the digest", 240);
    EXPECT_TRUE(has(d, "text properties/sha256\t" + expected + "\n")) << expected << "\n" << d;
    screenshot("properties-2gib");
    fs::remove(file);
}

TEST_F(PropertiesWindowTest, TheDigestIsDrawnInTheMonospaceFont) {
    if (!test::tool_available("sha256sum")) GTEST_SKIP() << "sha256sum is not installed (Debian package coreutils)";
    // Two files whose digests hold different numbers of the narrow "f": in the proportional font
    // the two would differ in width.
    std::vector<std::pair<fs::path, std::string>> files;
    std::optional<long> first_fs;
    for (int i = 0; files.size() < 2 && i < 100; ++i) {
        const fs::path file = dir / ("f" + std::to_string(i) + ".txt");
        std::ofstream(file) << "line " << i << "\n";
        const std::string digest = test::run_tool({"sha256sum", file.string()}).out.substr(0, 64);
        const long fs_count = std::count(digest.begin(), digest.end(), 'f');
        if (first_fs && *first_fs == fs_count) continue;
        first_fs = fs_count;
        files.emplace_back(file, digest);
    }
    ASSERT_EQ(files.size(), 2u);
    start({files[0].first.string(), files[1].first.string()});
    wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 "); }, "both files shown", 60);
    std::vector<float> widths;
    for (int tab = 1; tab >= 0; --tab) {
        SCOPED_TRACE(files[std::size_t(tab)].first.string());
        if (tab == 0) {
            click_item("tabs/0");
            wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 "); }, "the first file", 60);
        }
        xdo({"key", "ctrl+alt+p"});
        wait_dump([](const std::string& t) { return has(t, "text properties/final-break\t"); }, "the count", 60);
        click_item("properties/compute");
        const std::string& digest = files[std::size_t(tab)].second;
        const std::string d = wait_dump([&](const std::string& t) { return has(t, "text properties/sha256\t" + digest + "\n"); },
                                        "the digest", 60);
        const std::optional<float> width = item_width(d, "properties/sha256");
        ASSERT_TRUE(width && *width > 0) << d;
        widths.push_back(*width);
        screenshot("properties-digest-" + std::to_string(tab));
    }
    EXPECT_NEAR(widths[0], widths[1], 0.5f) << "64 digits are as wide whichever they are";
}

}  // namespace
}  // namespace quorvel
