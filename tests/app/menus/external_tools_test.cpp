// External tools: the values a template gets from the document, their quoting as one shell word
// each, and a tool run through the task list to its report.
#include "app/menus/external_tools.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/app.h"
#include "support/app_drain.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(ExternalTools, TemplatesGetQuotedValuesInOnePass) {
    ToolValues v;
    v.file = "/logs/a b$(rm -rf ~).log";
    v.dir = "/logs";
    v.line = "12";
    v.col = "1";
    v.selection = "it's {line}";
    struct Case {
        const char* command;
        const char* expanded;
    };
    const Case cases[] = {
        {"wc -l", "wc -l"},
        {"less +{line} {file}", "less +'12' '/logs/a b$(rm -rf ~).log'"},
        {"cd {dir} && grep -n {selection} .", "cd '/logs' && grep -n 'it'\\''s {line}' ."},
        {"echo {col}{col} {nothing} {", "echo '1''1' {nothing} {"},
    };
    for (const Case& c : cases) {
        const auto out = expand_tool_template(c.command, v);
        ASSERT_TRUE(out.has_value()) << c.command;
        EXPECT_EQ(*out, c.expanded) << c.command;
    }
    ToolValues untitled;
    EXPECT_EQ(*expand_tool_template("cat {file}", untitled), "cat ''");
    ToolValues nul;
    nul.selection = std::string("a\0b", 3);
    EXPECT_FALSE(expand_tool_template("echo {selection}", nul).has_value());
    EXPECT_TRUE(expand_tool_template("echo {line}", nul).has_value()) << "only the value used is checked";
}

TEST(ExternalTools, ValuesOfTheDocument) {
    App app{RepaintNotifier{}};
    app.new_untitled_tab();
    Document& doc = *app.active_document();
    std::string text;
    for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + "\n";
    doc.type_text(text);
    doc.go_to_line(12);
    ToolValues v = tool_values(doc);
    EXPECT_EQ(v.file, "");
    EXPECT_EQ(v.line, "12");
    EXPECT_EQ(v.col, "1");
    EXPECT_EQ(v.selection, "");
    doc.set_selection(doc.caret(), doc.caret() + 4);
    v = tool_values(doc);
    EXPECT_EQ(v.selection, "line");
    EXPECT_EQ(v.col, "5");
    // A selection longer than 64 KiB is left out.
    doc.type_text(std::string(kToolSelectionLimit + 1, 'x'));
    doc.set_selection(doc.caret() - (kToolSelectionLimit + 1), doc.caret());
    EXPECT_EQ(tool_values(doc).selection, "");
    doc.set_selection(doc.caret() - kToolSelectionLimit, doc.caret());
    EXPECT_EQ(tool_values(doc).selection.size(), kToolSelectionLimit);
}

TEST(ExternalTools, ARunReportsDoneOrTheExitCodeWithItsErrors) {
    test::ScratchDir dir("external-tools");
    App app{RepaintNotifier{}};
    app.new_untitled_tab();
    app.active_document()->type_text("hello\n");
    const fs::path out = dir.path() / "out.txt";
    run_external_tool(app, UserTool{"write", "printf %s {line} > " + shell_quoted(out.string())});
    ASSERT_EQ(app.tasks.tasks.size(), 1u);
    EXPECT_EQ(app.tasks.tasks[0].label, "write");
    ASSERT_TRUE(drain_until(app, [&] { return app.tasks.tasks.empty(); }));
    ASSERT_TRUE(app.status.message.has_value());
    EXPECT_EQ(app.status.message->text, "write: done.");
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "2");

    run_external_tool(app, UserTool{"fail", "echo '  broken  ' >&2; exit 2"});
    ASSERT_TRUE(drain_until(app, [&] { return app.tasks.tasks.empty(); }));
    ASSERT_TRUE(app.error_text.has_value());
    EXPECT_EQ(*app.error_text, "fail exited with 2.\n\nbroken");
    app.error_text.reset();
    run_external_tool(app, UserTool{"quiet", "exit 3"});
    ASSERT_TRUE(drain_until(app, [&] { return app.tasks.tasks.empty(); }));
    EXPECT_EQ(app.error_text, "quiet exited with 3.\n\n");
}

}  // namespace
}  // namespace quorvel
