/*
 * Checks the way of a window's position from the screen to a file and back. PlacementTracker turns
 * what is observed of the window into a SavedPlacement, which is written as one line of JSON, read
 * back under strict rules, and can be fitted to the displays present. Rectangles are held as left,
 * top, right and bottom, while the tracker is fed a position and a size. The rules for text and
 * rectangles are tested as tables without touching files; the file tests work in a folder named
 * after their process.
 */
#include "app/shell/placement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The array form takes exactly two values, the rectangle and then the flag. The nesting limit
// counts the outer object too: 127 arrays inside it make 128 levels and pass, while one array more
// refuses the whole text, even though the member holding them is skipped.
TEST(ParseSavedPlacement, AcceptsWhatTheRulesAllowAndRefusesTheRest) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<SavedPlacement> expected;  // none: refused
    };
    const SavedPlacement written{{104, 52, 1304, 1012}, false};
    // Coordinates must be whole numbers in signed 32-bit range: 2147483647 passes, and 2147483648
    // is refused instead of wrapping round. A known member given twice is refused even when both
    // values are equal, while unknown members are skipped whatever they hold.
    const std::vector<Case> cases = {
        {"the written form", R"({"normal_rect":[104,52,1304,1012],"maximized":false})", written},
        {"other order with spaces", R"({"maximized": true, "normal_rect": [0, 0, 800, 600]})",
         SavedPlacement{{0, 0, 800, 600}, true}},
        {"white space around", " \t\r\n{\"normal_rect\":[1,2,3,4],\"maximized\":false}\n\r\t ",
         SavedPlacement{{1, 2, 3, 4}, false}},
        {"a third member is skipped",
         R"({"normal_rect":[1,2,3,4],"extra":{"deep":[1,[2,{"x":null}]],"s":"t"},"maximized":true,"n":1.5})",
         SavedPlacement{{1, 2, 3, 4}, true}},
        {"32-bit limits", R"({"normal_rect":[-2147483648,0,2147483647,1],"maximized":false})",
         SavedPlacement{{INT32_MIN, 0, INT32_MAX, 1}, false}},
        {"normal_rect twice", R"({"normal_rect":[1,2,3,4],"normal_rect":[1,2,3,4],"maximized":false})", std::nullopt},
        {"maximized twice", R"({"normal_rect":[1,2,3,4],"maximized":false,"maximized":true})", std::nullopt},
        {"no maximized", R"({"normal_rect":[1,2,3,4]})", std::nullopt},
        {"no normal_rect", R"({"maximized":true})", std::nullopt},
        {"above 2147483647", R"({"normal_rect":[0,0,2147483648,10],"maximized":false})", std::nullopt},
        {"below -2147483648", R"({"normal_rect":[-2147483649,0,1,10],"maximized":false})", std::nullopt},
        {"huge unsigned", R"({"normal_rect":[0,0,18446744073709551615,10],"maximized":false})", std::nullopt},
        {"text after the brace", R"({"normal_rect":[1,2,3,4],"maximized":false}x)", std::nullopt},
        {"a second object", R"({"normal_rect":[1,2,3,4],"maximized":false}{})", std::nullopt},
        {"three numbers", R"({"normal_rect":[1,2,3],"maximized":false})", std::nullopt},
        {"five numbers", R"({"normal_rect":[1,2,3,4,5],"maximized":false})", std::nullopt},
        {"a fraction", R"({"normal_rect":[1,2,3.5,4],"maximized":false})", std::nullopt},
        {"an exponent", R"({"normal_rect":[1,2,3e2,4],"maximized":false})", std::nullopt},
        {"a string number", R"({"normal_rect":[1,2,"3",4],"maximized":false})", std::nullopt},
        {"nested array", R"({"normal_rect":[1,2,[3],4],"maximized":false})", std::nullopt},
        {"maximized as number", R"({"normal_rect":[1,2,3,4],"maximized":1})", std::nullopt},
        {"the array form", R"( [[1,2,3,4], true] )", SavedPlacement{{1, 2, 3, 4}, true}},
        {"the array form out of order", R"([false,[1,2,3,4]])", std::nullopt},
        {"the array form without the flag", R"([[1,2,3,4]])", std::nullopt},
        {"the array form with a third value", R"([[1,2,3,4],false,1])", std::nullopt},
        {"the array form with an object", R"([{},[1,2,3,4],false])", std::nullopt},
        {"nested 128 levels in a skipped member",
         R"({"normal_rect":[1,2,3,4],"x":)" + std::string(127, '[') + std::string(127, ']') + R"(,"maximized":true})",
         SavedPlacement{{1, 2, 3, 4}, true}},
        {"nested 129 levels", R"({"normal_rect":[1,2,3,4],"x":)" + std::string(128, '[') + std::string(128, ']') +
                                  R"(,"maximized":true})",
         std::nullopt},
        {"empty", "", std::nullopt},
        {"cut short", R"({"normal_rect":[1,2,3,4],"maxim)", std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = parse_saved_placement(c.text);
        if (c.expected) {
            // Has to stop the test on a refusal, because the next line reads a value that a
            // refused text does not have.
            ASSERT_TRUE(parsed.has_value()) << c.what << ": " << parsed.error();
            EXPECT_EQ(*parsed, *c.expected) << c.what;
        } else {
            EXPECT_FALSE(parsed.has_value()) << c.what;
        }
    }
}

TEST(SavedPlacementJson, CompactOneLineFormReadsBack) {
    const SavedPlacement p{{104, 52, 1304, 1012}, false};
    EXPECT_EQ(saved_placement_json(p), R"({"normal_rect":[104,52,1304,1012],"maximized":false})");
    // The width of this rectangle, 4,294,967,295, does not fit in 32 bits. Since the text holds
    // edges and not sizes, the extremes still read back unchanged.
    const SavedPlacement q{{INT32_MIN, -5, INT32_MAX, 7}, true};
    auto back = parse_saved_placement(saved_placement_json(q));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, q);
}

TEST(PlacementPaths, BesideTheStateFileAndTemporaryByProcess) {
    EXPECT_EQ(placement_path_for_state_file("/home/u/.config/Pendrasolve/state.txt"),
              fs::path("/home/u/.config/Pendrasolve/window-placement.json"));
    // The process number replaces the extension, so two processes that save at once do not write
    // to the same temporary file. It stays in the target's folder, which keeps the final rename
    // within one file system.
    EXPECT_EQ(placement_temp_path("/d/window-placement.json", 4242), fs::path("/d/window-placement.4242.tmp"));
}

class PlacementFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("quorvel-placement-" + std::to_string(::getpid()));
        // Clears what an earlier test of this process, or an earlier process with the same number,
        // may have left.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        // A folder its owner may not write to cannot be emptied, so access is restored first. The
        // error code keeps a failure here from throwing out of the teardown.
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before the next call reads it. Opening it this way also drops the file's former content.
    void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

TEST_F(PlacementFileTest, ReadIgnoresMissingMalformedAndUnusableRectangles) {
    const fs::path file = dir / "window-placement.json";
    EXPECT_FALSE(read_saved_placement(file).has_value()) << "missing";
    struct Case {
        const char* text;
        bool usable;
    };
    const std::vector<Case> cases = {
        {R"({"normal_rect":[10,10,810,610],"maximized":true})", true},
        {R"({"normal_rect":[10,10,10,500],"maximized":true})", false},   // empty width
        {R"({"normal_rect":[10,500,800,20],"maximized":false})", false},  // inverted
        {R"({"normal_rect":[-800,-600,-10,-10],"maximized":false})", true},  // signed comparison
        {"not json", false},
    };
    for (const Case& c : cases) {
        write(file, c.text);
        EXPECT_EQ(read_saved_placement(file).has_value(), c.usable) << c.text;
    }
    // A FIFO or a folder under the name is no placement, and reading it does not wait.
    fs::remove(file);
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a plain open
    // would hang the test. The name has to be free first, or mkfifo fails.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(read_saved_placement(file).has_value());
    fs::remove(file);
    fs::create_directories(file);
    EXPECT_FALSE(read_saved_placement(file).has_value());
}

TEST(ClampRectToDisplays, BringsTheRectangleOntoTheDisplayHoldingMostOfIt) {
    using Rect = std::array<std::int32_t, 4>;
    const std::vector<Rect> one{{0, 0, 1600, 1200}};
    const std::vector<Rect> two{{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
    struct Case {
        const char* name;
        Rect rect;
        std::vector<Rect> displays;
        Rect expected;
    };
    // Each axis is fitted by itself. At the right edge the width of 800 is kept and the left edge
    // becomes 1600 - 800 = 800. On the second display the height of 4900 shrinks to the full 0 to
    // 1024, while 2000 to 2800 already fits and stays. The largest rectangle is 4,294,967,295
    // wide, so its size has to be worked out in more than 32 bits.
    const std::vector<Case> cases = {
        {"a rectangle that fits stays", {100, 50, 900, 650}, one, {100, 50, 900, 650}},
        {"far too large: the whole display", {0, 0, 40000, 40000}, one, {0, 0, 1600, 1200}},
        {"the largest 32-bit rectangle", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, one, {0, 0, 1600, 1200}},
        {"beyond the right edge: moved back", {1500, 100, 2300, 700}, one, {800, 100, 1600, 700}},
        {"above and left of the screen", {-5000, -5000, -4200, -4400}, one, {0, 0, 800, 600}},
        {"mostly on the second display", {2000, 100, 2800, 5000}, two, {2000, 0, 2800, 1024}},
        {"no display known: as it is", {0, 0, 40000, 40000}, {}, {0, 0, 40000, 40000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clamp_rect_to_displays(c.rect, c.displays), c.expected);
    }
}

TEST_F(PlacementFileTest, WriteCreatesFoldersReplacesTheFileAndLeavesNoTemporary) {
    const fs::path file = dir / "a" / "b" / "window-placement.json";
    ASSERT_TRUE(write_saved_placement(file, {{1, 2, 301, 402}, false}).has_value());
    EXPECT_EQ(read(file), R"({"normal_rect":[1,2,301,402],"maximized":false})");
    // This text is shorter than the first, so bytes left over from writing into the old file would
    // show in the comparison.
    ASSERT_TRUE(write_saved_placement(file, {{5, 6, 7, 8}, true}).has_value());
    EXPECT_EQ(read(file), R"({"normal_rect":[5,6,7,8],"maximized":true})");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(file.parent_path())) names.push_back(e.path().filename().string());
    // Comparing the whole listing finds a leftover temporary file whatever its name.
    EXPECT_EQ(names, std::vector<std::string>{"window-placement.json"});
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The wider mask also covers the set-user, set-group and sticky bits, none of which may be
    // set.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u) << "a data folder the write made";
}

TEST_F(PlacementFileTest, FailedWritesReportTheErrorAndLeaveNoTemporary) {
    // The folder cannot be made: a plain file stands where it should be.
    write(dir / "blocker", "x");
    EXPECT_FALSE(write_saved_placement(dir / "blocker" / "window-placement.json", {{1, 2, 3, 4}, false}).has_value());
    // The file in the way must keep its content: the write may not remove it to make room for the
    // folder.
    EXPECT_EQ(read(dir / "blocker"), "x");

    // The rename is refused: a folder holding a file has the target's name.
    const fs::path target = dir / "window-placement.json";
    fs::create_directories(target);
    write(target / "keep", "kept");
    EXPECT_FALSE(write_saved_placement(target, {{1, 2, 3, 4}, false}).has_value());
    EXPECT_EQ(read(target / "keep"), "kept");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // directory_iterator gives names in no fixed order. A temporary file left by the refused
    // rename would be a third name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"blocker", "window-placement.json"}));
}

TEST(PlacementTracker, KeepsTheNormalRectangleThroughMaximizedMinimizedAndFullScreen) {
    PlacementTracker t;
    EXPECT_FALSE(t.placement().has_value());
    // Position and size come first, then the flags for maximized, minimized and full screen. The
    // far edges are sums: 100 + 1200 = 1300 and 50 + 960 = 1010.
    t.observe(100, 50, 1200, 960, false, false, false);
    EXPECT_EQ(t.placement(), (SavedPlacement{{100, 50, 1300, 1010}, false}));
    t.observe(0, 0, 1600, 1200, true, false, false);  // maximized: the normal rectangle stays
    EXPECT_EQ(t.placement(), (SavedPlacement{{100, 50, 1300, 1010}, true}));
    // The maximized flag is false in this call, yet the placement stays maximized: nothing is
    // taken from a minimized window, neither its empty rectangle nor its flag. The full-screen
    // call below is ignored in the same way.
    t.observe(0, 0, 0, 0, false, true, false);  // minimized from maximized
    EXPECT_EQ(t.placement(), (SavedPlacement{{100, 50, 1300, 1010}, true}));
    t.observe(0, 0, 1600, 1200, false, false, true);  // full screen changes nothing
    EXPECT_EQ(t.placement(), (SavedPlacement{{100, 50, 1300, 1010}, true}));
    // A plain window replaces both parts at once: the rectangle becomes 20, 30, 660, 510, and the
    // maximized state kept until now is cleared.
    t.observe(20, 30, 640, 480, false, false, false);
    EXPECT_EQ(t.placement(), (SavedPlacement{{20, 30, 660, 510}, false}));
}

}  // namespace
}  // namespace quorvel
