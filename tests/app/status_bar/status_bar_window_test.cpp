// The status bar of the real program under a virtual display, driven with real keys and clicks:
// where the caret is in a 2 GiB file while its lines are still being counted and after, the
// selection, the encoding, the line breaks and the size, and the parts and encoding menus.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "support/program_window.h"

namespace quorvel {
namespace {

class StatusBarWindowTest : public ProgramWindowTest {
protected:
    static bool shows(const std::string& dump_text, const std::string& id, const std::string& text) {
        return text_of(dump_text, id) == text;
    }
};

TEST_F(StatusBarWindowTest, FollowsTheCaretInAHugeFileWhileItsLinesAreCountedAndAfter) {
    // 2 GiB: numbered lines at the front, a hole, and a last line; sparse, so it is made at once.
    const fs::path huge = dir / "huge.log";
    {
        std::ofstream out(huge, std::ios::binary);
        for (int i = 1; i <= 1000; ++i) out << "head line " << i << "\n";
    }
    constexpr std::uint64_t kSize = 2ULL << 30;
    const std::string tail = "\nlast line of the huge file\n";
    fs::resize_file(huge, kSize - tail.size());
    {
        std::ofstream out(huge, std::ios::binary | std::ios::app);
        out << tail;
    }
    ASSERT_EQ(fs::file_size(huge), kSize);
    const fs::path crlf = dir / "crlf.txt";
    {
        std::ofstream out(crlf, std::ios::binary);
        out << "one\r\ntwo\r\n";
    }
    start({crlf.string(), huge.string()});

    std::string d = wait_dump([](const std::string& t) {
        return t.starts_with("tab 2/2 huge.log") && shows(t, "status/size", "2.00 GB");
    }, "the huge file's tab with its size", 30);
    EXPECT_EQ(text_of(d, "status/encoding"), "UTF-8");
    EXPECT_EQ(text_of(d, "status/line-breaks"), "LF");
    EXPECT_EQ(text_of(d, "status/position"), "Ln 1, Col 1");
    EXPECT_EQ(text_of(d, "status/offset"), "Offset 0 (0x0)");
    const bool counting = d.find("complete 0") != std::string::npos;
    if (counting) {
        const auto indexing = text_of(d, "status/indexing");
        ASSERT_TRUE(indexing) << d;
        EXPECT_TRUE(indexing->starts_with("Indexing ") && indexing->ends_with("%")) << *indexing;
        EXPECT_TRUE(text_of(d, "status/lines").value_or("").starts_with("~")) << "an estimated line count";
        screenshot("status-bar-indexing");
    }

    xdo({"key", "ctrl+End"});
    d = wait_dump([&](const std::string& t) { return field(t, "caret") == kSize && text_of(t, "status/offset") == "Offset 2147483648 (0x80000000)"; },
                  "Ctrl+End in the 2 GiB file", 30);
    const std::string at_end = text_of(d, "status/position").value_or("");
    if (d.find("complete 0") != std::string::npos) {
        EXPECT_TRUE(at_end.starts_with("Ln ~")) << "an estimated line while counting: " << at_end;
        screenshot("status-bar-end-while-indexing");
    } else {
        EXPECT_EQ(at_end, "Ln 1003, Col 1");
    }

    // Near the front every count is known: exact line and column, and the selection's numbers.
    xdo({"key", "ctrl+Home"});
    xdo({"key", "Down"});
    xdo({"key", "Down"});
    xdo({"key", "Right"});
    xdo({"key", "Right"});
    xdo({"key", "Right"});
    d = wait_dump([](const std::string& t) { return shows(t, "status/position", "Ln 3, Col 4"); }, "Ln 3, Col 4", 30);
    const std::uint64_t caret = field(d, "caret");
    EXPECT_EQ(text_of(d, "status/offset"), fmt::format("Offset {} (0x{:X})", caret, caret));
    xdo({"key", "shift+End"});
    d = wait_dump([](const std::string& t) { return shows(t, "status/selection", "Sel: 1 lines, 8 chars, 8 bytes"); },
                  "the selection's summary", 30);
    screenshot("status-bar-selection");

    // The bar is drawn before the text in a frame, so the frame in which the count ends may still
    // show its progress; the next one must not.
    d = wait_dump(
        [](const std::string& t) {
            return t.find("complete 1") != std::string::npos && shows(t, "status/lines", "1002 lines") &&
                   !text_of(t, "status/indexing");
        },
        "the counted file, with no progress left", 120);
    EXPECT_EQ(text_of(d, "status/size"), "2.00 GB");
    xdo({"key", "ctrl+End"});
    d = wait_dump([](const std::string& t) { return shows(t, "status/position", "Ln 1003, Col 1"); }, "the exact last line", 30);
    screenshot("status-bar-counted");

    // The parts menu: ticking "File path" shows the path at the bar's right edge.
    EXPECT_EQ(text_of(d, "status/path"), std::nullopt) << "the path is off by default";
    click_item("status/parts");
    click_item("status/parts/path");
    d = wait_dump([&](const std::string& t) { return shows(t, "status/path", huge.string()); }, "the path in the bar", 30);
    screenshot("status-bar-path");
    // A click beside the menu closes it.
    click_item("status/lines");
    wait_dump([](const std::string& t) { return !visible_item(t, "status/parts/path"); }, "the parts menu closed", 30);

    // The encoding menu lists detection and the six encodings.
    click_item("status/encoding");
    d = wait_dump([](const std::string& t) { return visible_item(t, "status/encoding/5"); }, "the encoding menu", 30);
    for (const char* entry : {"auto", "0", "1", "2", "3", "4", "5"})
        EXPECT_TRUE(visible_item(d, std::string("status/encoding/") + entry)) << entry;
    screenshot("status-bar-encoding-menu");
    click_item("status/lines");
    wait_dump([](const std::string& t) { return !visible_item(t, "status/encoding/5"); }, "the encoding menu closed", 30);

    // The other tab: its own line breaks and size.
    xdo({"key", "ctrl+shift+Tab"});
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 crlf.txt") && shows(t, "status/line-breaks", "CRLF"); },
                  "the CRLF file's tab", 30);
    EXPECT_EQ(text_of(d, "status/size"), "10 B");
    EXPECT_EQ(text_of(d, "status/lines"), "2 lines");
    EXPECT_EQ(text_of(d, "status/path"), crlf.string()) << "the parts stay chosen for every tab";
    screenshot("status-bar-crlf");
}

// The bar is drawn before the panels below it: a click on a kept line of the filter moves the
// caret after the bar was drawn, and nothing else comes to draw a frame.
TEST_F(StatusBarWindowTest, FollowsACaretMovedByAClickOnAKeptLine) {
    const fs::path log = dir / "app.log";
    std::ofstream(log) << "2026-12-19T10:00:00Z INFO service started\n"
                          "2026-12-19T10:00:01Z ERROR disk full on /var\n"
                          "2026-12-19T10:00:02Z INFO request 1 ok\n"
                          "2026-12-19T10:00:03Z INFO request 2 ok\n"
                          "2026-12-19T10:00:04Z ERROR timeout talking to db\n";
    start({log.string()});
    wait_dump([](const std::string& t) { return t.find("\nitem levels/ERROR ") != std::string::npos; }, "the level bar", 30);
    click_item("levels/ERROR");
    wait_dump([](const std::string& t) { return text_of(t, "filter/row/1").has_value(); }, "the kept lines", 30);
    for (const auto& [row, line] : {std::pair{"filter/row/1", "Ln 5, Col 1"}, std::pair{"filter/row/0", "Ln 2, Col 1"}}) {
        click_item(row);
        const std::string d = wait_dump([&](const std::string& t) { return shows(t, "status/position", line); }, line, 30);
        EXPECT_EQ(text_of(d, "status/offset"), fmt::format("Offset {0} (0x{0:X})", field(d, "caret"))) << row;
    }
    screenshot("status-bar-after-filter-click");
}

}  // namespace
}  // namespace quorvel
