// The properties window in the real program: the properties of a 2 GiB file, counted in the
// background, and its SHA-256 computed on request equal to what sha256sum says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/program_window.h"

namespace quorvel {
namespace {

// Drives the real program through xdotool-style input and reads its state back from a text dump
// file. The test builds a file of just under 2 GiB, takes the expected digest from sha256sum, then
// opens the file and the properties window. Each step waits for a row in the dump before the next
// one acts, since counting and hashing finish at their own pace. The helpers find an item in the
// dump and click it once it has stopped moving.
class PropertiesWindowTest : public ProgramWindowTest {
protected:
    std::string read_dump() {
        std::ifstream in(dump);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The newline before "item" and the space after the id make the match exact, so
    // "properties/compute" is not found inside a longer id. The three numbers that follow are x, y
    // and the visible flag: "410 300 1" gives true, "410 300 0" false.
    static bool visible_item(const std::string& dump_text, const std::string& id) {
        const std::string key = "\nitem " + id + " ";
        const auto at = dump_text.find(key);
        if (at == std::string::npos) return false;
        int x = 0, y = 0, visible = 0;
        std::istringstream(dump_text.substr(at + key.size())) >> x >> y >> visible;
        return visible == 1;
    }
    void click_item(const std::string& id) {
        std::string d = wait_dump([&](const std::string& t) { return visible_item(t, id); }, id.c_str(), 60);
        std::optional<std::pair<int, int>> at = item_at(d, id);
        ASSERT_TRUE(at) << id << "\n" << d;
        // Clicks only where two reads 150 ms apart agree, as a moving window would leave the
        // pointer beside the item. After 40 rounds, about 6 seconds, or if the item drops out of
        // the dump, the last known position is used.
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            const auto again = item_at(read_dump(), id);
            if (!again || again == at) break;
            at = again;
        }
        xdo({"mousemove", "--window", window, std::to_string(at->first), std::to_string(at->second)});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        xdo({"click", "1"});
    }
    static bool has(const std::string& d, const std::string& text) { return d.find(text) != std::string::npos; }
};

TEST_F(PropertiesWindowTest, TheSha256OfA2GiBFileEqualsSha256sum) {
    if (!test::tool_available("sha256sum")) GTEST_SKIP() << "sha256sum is not installed (Debian package coreutils)";
    const fs::path file = dir / "two-gib.log";
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 1; i <= 1000; ++i) out << "head line " << i << "\n";
    }
    // Growing the file fills the gap with zero bytes. The 15 bytes appended below bring
    // 2,147,483,632 to 2,147,483,647, the largest signed 32-bit value.
    fs::resize_file(file, (2ULL << 30) - 16);
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << "\nthe last line\n";
    }
    const test::ToolRun sum = test::run_tool({"sha256sum", file.string()});
    ASSERT_EQ(sum.exit_code, 0);
    // The digest is the first 64 hex digits; the file name follows.
    const std::string expected = sum.out.substr(0, 64);
    start({file.string()});
    wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the file shown", 60);
    xdo({"key", "ctrl+alt+p"});
    std::string d = wait_dump([](const std::string& t) { return has(t, "text properties/size\t2.00 GB (2,147,483,647 bytes)"); },
                              "the size row", 60);
    // The window grows as the figures arrive; its button stays put once the count is done.
    d = wait_dump([](const std::string& t) { return has(t, "text properties/final-break\tyes"); }, "the count finished", 240);
    // 1,000 head lines, the run of zeros ended by the appended newline, and the last line.
    EXPECT_TRUE(has(d, "text properties/lines\t1,002\n")) << d;
    // The pointer over the window makes the frames in which it settles into its last place.
    xdo({"mousemove", "--window", window, "600", "500"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    xdo({"mousemove", "--window", window, "620", "520"});
    click_item("properties/compute");
    d = wait_dump([&](const std::string& t) { return has(t, "text properties/sha256\t"); }, "the digest", 240);
    EXPECT_TRUE(has(d, "text properties/sha256\t" + expected + "\n")) << expected << "\n" << d;
    screenshot("properties-2gib");
    fs::remove(file);
}

}  // namespace
}  // namespace quorvel
