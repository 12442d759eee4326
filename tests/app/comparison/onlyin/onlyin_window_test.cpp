// "Lines only in one file" in the real program with real input: the dialog opened from the
// command palette picks the active tab as A and the other as B, Find lists the lines of A that
// B lacks (checked against the system's sort and comm), a row jumps to its line in A, and Save
// lines writes all of them in A's order.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "support/program_window.h"
#include "support/run_tool.h"

namespace quorvel {
namespace {

class OnlyInWindowTest : public ProgramWindowTest {
protected:
    static bool has(const std::string& d, const std::string& text) { return d.find(text) != std::string::npos; }
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(OnlyInWindowTest, FindListsTheLinesOfANotInBAndSaveLinesWritesThem) {
    if (!test::tool_available("comm") || !test::tool_available("sort")) GTEST_SKIP() << "sort and comm are the oracle";
    // A: 3,000 distinct lines; B holds most of them in another order, and lines of its own.
    std::string a_text, b_text;
    std::vector<std::string> b_lines;
    for (int i = 0; i < 3000; ++i) {
        const std::string line = fmt::format("2026-12-20 request {:05} served", i);
        a_text += line + "\n";
        if (i % 7 != 3) b_lines.push_back(line);
    }
    for (int i = 0; i < 500; ++i) b_lines.push_back(fmt::format("only in b {}", i));
    for (std::size_t i = b_lines.size(); i-- > 0;) b_text += b_lines[(i * 7919) % b_lines.size()] + "\n";
    const fs::path a = dir / "a.log", b = dir / "b.log", saved = dir / "missing.txt";
    std::ofstream(a, std::ios::binary) << a_text;
    std::ofstream(b, std::ios::binary) << b_text;
    const fs::path script = dir / "chooser.txt";
    std::ofstream(script) << saved.string() << "\n";

    // The oracle: the lines of A that B lacks, sorted.
    const test::ToolRun oracle = test::run_tool(
        {"sh", "-c", "LC_ALL=C sort \"$1\" > \"$3\".a && LC_ALL=C sort -u \"$2\" > \"$3\".b && LC_ALL=C comm -23 \"$3\".a \"$3\".b",
         "sh", a.string(), b.string(), (dir / "oracle").string()});
    ASSERT_EQ(oracle.exit_code, 0);
    const std::vector<std::string> missing = lines_of(oracle.out);
    ASSERT_EQ(missing.size(), 429u);

    start({b.string(), a.string()}, {{"QUORVEL_TEST_FILE_CHOOSER", script.string()}});
    wait_dump([](const std::string& t) { return has(t, "tab 2/2 a.log\n") && has(t, "\n0\t"); }, "both files", 60);
    open_palette();
    xdo({"type", "--delay", "40", "lines only in this file"});
    wait_dump([](const std::string& t) { return has(t, "Lines only in this file"); }, "found in the palette");
    xdo({"key", "Return"});
    std::string d = wait_dump([](const std::string& t) { return visible_item(t, "only-in-dialog/find"); }, "the dialog");
    EXPECT_EQ(text_of(d, "only-in-dialog/a"), "a.log") << d;
    EXPECT_EQ(text_of(d, "only-in-dialog/b"), "b.log") << d;
    screenshot("only-in-dialog");
    // The other way round, and back.
    press_item("only-in-dialog/swap");
    d = wait_dump([](const std::string& t) { return text_of(t, "only-in-dialog/a") == "b.log"; }, "swapped");
    EXPECT_EQ(text_of(d, "only-in-dialog/b"), "a.log");
    press_item("only-in-dialog/swap");
    wait_dump([](const std::string& t) { return text_of(t, "only-in-dialog/a") == "a.log"; }, "swapped back");

    press_item("only-in-dialog/find");
    const std::string header = "429 lines of a.log are not in b.log (2,571 in both)";
    d = wait_dump([&](const std::string& t) { return text_of(t, "only-in/header") == header && has(t, "text only-in/status\tin "); },
                  "the result", 60);
    EXPECT_FALSE(visible_item(d, "only-in-dialog/find")) << "the dialog closed";
    // The rows are A's lines in A's order, each after its line number: request 3, 10, 17…
    EXPECT_EQ(text_of(d, "only-in/row/0"), "        4  2026-12-20 request 00003 served");
    EXPECT_EQ(text_of(d, "only-in/row/1"), "       11  2026-12-20 request 00010 served");
    screenshot("only-in-panel");

    // A row puts the caret on its line in A.
    press_item("only-in/row/1");
    const std::uint64_t line_bytes = std::string("2026-12-20 request 00000 served\n").size();
    wait_dump([&](const std::string& t) { return has(t, fmt::format("\ncaret {} ", 10 * line_bytes)); }, "the jump");

    // Save lines writes all of them, in A's order.
    press_item("only-in/save");
    d = wait_dump([&](const std::string& t) { return has(t, "Saved 429 lines to "); }, "saved", 60);
    const std::vector<std::string> written = lines_of(read_all(saved));
    std::vector<std::string> sorted = written;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, missing);
    const std::set<std::string> wanted(missing.begin(), missing.end());
    std::vector<std::string> in_a_order;
    for (const std::string& line : lines_of(a_text)) {
        if (wanted.count(line)) in_a_order.push_back(line);
    }
    EXPECT_EQ(written, in_a_order);
    EXPECT_TRUE(has(read_all(fs::path(script.string() + ".log")), "Save lines\ta.log.only.txt"));

    // Editing A makes the result outdated, and Run again brings it up to date.
    xdo({"key", "ctrl+Home"});
    xdo({"type", "--delay", "40", "x"});
    wait_dump([](const std::string& t) { return visible_item(t, "only-in/run-again"); }, "outdated");
    press_item("only-in/run-again");
    wait_dump([&](const std::string& t) { return text_of(t, "only-in/header") == "430 lines of a.log are not in b.log (2,570 in both)"; },
              "run again on the edited A", 60);
    press_item("only-in/close");
    wait_dump([](const std::string& t) { return !has(t, "item only-in/header "); }, "the panel closed");
}

}  // namespace
}  // namespace quorvel
