// Go to symbol and the split view in the real program with real keys: F8 in a C++ and a Python
// file, a few letters, Enter, the caret at the definition; Ctrl+Backslash splits the tab in two
// panes that the wheel scrolls each on its own, and closes the split again.
#include "support/program_window.h"

namespace quorvel {
namespace {

using GotoSymbolWindowTest = ProgramWindowTest;

bool has(const std::string& dump_text, const std::string& line) {
    return dump_text.find("\n" + line + "\n") != std::string::npos || dump_text.starts_with(line + "\n");
}

struct SymbolCase {
    const char* file;
    std::string text;
    const char* query;
    const char* row_text;  // the one row left as the dump writes it: name, TAB, line number
    const char* definition;  // the text the caret's line starts with
};

TEST_F(GotoSymbolWindowTest, GoesToTheDefinitionInCppAndPython) {
    const SymbolCase cases[] = {
        {"engine.cpp",
         "#include <vector>\n"
         "// int commented_out(int x) {\n"
         "struct Engine {\n"
         "    int speed = 0;\n"
         "};\n"
         "static int helper(int a) {\n"
         "    return helper_twice(a);\n"
         "}\n"
         "int Engine_start(Engine& e, const char* why) {\n"
         "    return 0;\n"
         "}\n",
         "engst", "Engine_start\\t9", "int Engine_start("},
        {"tools.py",
         "import os\n"
         "\n"
         "class Loader:\n"
         "    \"\"\"def not_a_symbol():\"\"\"\n"
         "    def read_all(self, path):\n"
         "        return open(path).read()\n"
         "\n"
         "def write_report(rows):\n"
         "    pass\n",
         "rdal", "read_all\\t5", "    def read_all("},
    };
    for (const SymbolCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::ofstream(dir / c.file) << c.text;
        start({(dir / c.file).string()});
        wait_dump([&](const std::string& t) { return t.starts_with(std::string("tab 1/1 ") + c.file) && t.find("\n0\t") != std::string::npos; },
                  "the file shown");
        xdo({"key", "F8"});
        // Each file has three symbols; the window grows to show them all without further input.
        wait_dump([](const std::string& t) { return visible_item(t, "symbols/row/2"); }, "the whole symbol list");
        screenshot(std::string("goto-symbol-all-") + c.file);
        xdo({"type", "--delay", "40", c.query});
        std::string d = wait_dump([&](const std::string& t) {
            return has(t, std::string("text symbols/row/0\t") + c.row_text) && t.find("\nitem symbols/row/1 ") == std::string::npos;
        }, "one symbol left");
        screenshot(std::string("goto-symbol-narrowed-") + c.file);
        xdo({"key", "Return"});
        const std::uint64_t definition = c.text.find(c.definition);
        d = wait_dump([&](const std::string& t) {
            return field(t, "caret") == definition && t.find("\nitem symbols/") == std::string::npos;
        }, "the caret at the definition, the window closed");
        EXPECT_EQ(field(d, "modified"), 0u) << "the typed query never reached the text";
        stop();
    }
}

TEST_F(GotoSymbolWindowTest, SplitViewPanesScrollOnTheirOwn) {
    const std::string text = numbered_lines("row", 3000);
    std::ofstream(dir / "rows.txt") << text;
    start({(dir / "rows.txt").string()});
    std::string d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 rows.txt") && t.find("\n0\t") != std::string::npos; },
                              "rows.txt shown");
    xdo({"key", "ctrl+backslash"});
    d = wait_dump([](const std::string& t) { return has(t, "central second-pane") && has(t, "second-pane top 0"); }, "two panes");
    screenshot("split-view-two-panes");
    const Layout lower = layout_of(d);

    // The wheel over the lower pane moves its top only.
    xdo({"mousemove", "--window", window, std::to_string(int(lower.left + 80)), std::to_string(int(lower.top + 40))});
    for (int i = 0; i < 5; ++i) xdo({"click", "5"});
    d = wait_dump([](const std::string& t) { return field(t, "top") > 0 && field(t, "second-pane top") == 0; },
                  "the lower pane scrolled, the upper one not");
    const std::uint64_t lower_top = field(d, "top");

    // The wheel over the upper pane moves its own top only.
    xdo({"mousemove", "--window", window, std::to_string(int(lower.left + 80)), std::to_string(int(lower.top - 60))});
    for (int i = 0; i < 3; ++i) xdo({"click", "5"});
    d = wait_dump([&](const std::string& t) { return field(t, "second-pane top") > 0 && field(t, "top") == lower_top; },
                  "the upper pane scrolled, the lower one kept its place");
    screenshot("split-view-scrolled");

    xdo({"key", "ctrl+backslash"});
    d = wait_dump([](const std::string& t) { return has(t, "central text") && t.find("second-pane top") == std::string::npos; },
                  "one pane again");
    EXPECT_EQ(field(d, "top"), lower_top);
    stop();
}

}  // namespace
}  // namespace quorvel
