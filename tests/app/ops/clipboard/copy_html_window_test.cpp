// Copy as HTML in the window of the real program: the selection lands on the X clipboard both as
// text/html and as plain text, read back by xclip as a pasting program would; a later ordinary
// copy takes the clipboard back.
#include <chrono>
#include <string>

#include "support/program_window.h"

namespace quorvel {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CopyHtmlWindowTest : public ProgramWindowTest {
protected:
    void run_from_palette(const std::string& title) {
        open_palette();
        xdo({"type", "--delay", "30", title});
        wait_dump([&](const std::string& t) {
            const std::size_t row = t.find("\ntext palette/row/0\t");
            return row != std::string::npos && t.substr(row, t.find('\n', row + 1) - row).find(title) != std::string::npos;
        }, "found");
        click_item("palette/row/0");
    }
    std::string clipboard(const std::string& target) {
        return test::run_tool({"xclip", "-o", "-selection", "clipboard", "-t", target}).out;
    }
};

TEST_F(CopyHtmlWindowTest, TheSelectionGoesOnTheClipboardAsHtmlAndAsText) {
    if (!test::tool_available("xclip")) GTEST_SKIP() << "xclip is not installed";
    const fs::path file = dir / "data.json";
    std::ofstream(file) << "{\"name\": \"<b>&co\"}\nsecond line\n";
    start({file.string()});
    wait_dump([](const std::string& t) { return has(t, "\tsecond line"); }, "the file shown");

    xdo({"key", "ctrl+Home"});
    xdo({"key", "shift+End"});
    run_from_palette("Copy as HTML");
    wait_dump([](const std::string& t) { return has(t, "status Copied."); }, "the copy done");

    const std::string targets = clipboard("TARGETS");
    EXPECT_TRUE(has(targets, "text/html") && has(targets, "UTF8_STRING")) << targets;
    const std::string html = clipboard("text/html");
    EXPECT_TRUE(html.starts_with("<div><div style=\"font-family:sans-serif;font-size:90%;color:#888\">data.json:1</div>"))
        << html;
    EXPECT_TRUE(has(html, "&quot;&lt;b&gt;&amp;co&quot;</span>")) << "the string, escaped, in a coloured span\n" << html;
    EXPECT_TRUE(html.ends_with("}</span></pre></div>")) << html;
    EXPECT_FALSE(has(html, "second line")) << html;
    EXPECT_EQ(clipboard("UTF8_STRING"), "{\"name\": \"<b>&co\"}");

    // An ordinary copy afterwards puts plain text there again, through the toolkit.
    xdo({"key", "Down"});
    xdo({"key", "Home"});
    xdo({"key", "shift+End"});
    xdo({"key", "ctrl+c"});
    std::string plain;
    const auto deadline = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(60));
    while (plain != "second line" && std::chrono::steady_clock::now() < deadline) plain = clipboard("UTF8_STRING");
    EXPECT_EQ(plain, "second line");
    EXPECT_FALSE(has(clipboard("TARGETS"), "text/html"));
}

}  // namespace
}  // namespace quorvel
