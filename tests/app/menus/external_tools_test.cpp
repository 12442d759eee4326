// External tools: the values a template gets from the document, hostile names and texts run
// through the window's path to the shell, and a tool run through the task list to its report.
#include "app/menus/external_tools.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/textops/run_command.h"
#include "app/ui/error.h"
#include "remote/ssh.h"
#include "support/app_drain.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The window's own path from a tab to the shell: a file name and a selected text that hold shell
// syntax are printed back unchanged, and nothing they name is created.
TEST(ExternalTools, AHostileFileNameOrSelectionRunsNothing) {
    test::ScratchDir dir("external-tools-hostile");
    const std::string d = dir.path().string();
    const fs::path file = dir.write("a$(touch PWNED)b `touch PWNED2`.txt",
                                    "see $(touch " + d + "/PWNED3) here\n\"; touch " + d + "/PWNED4; '\n");
    App app{RepaintNotifier{}};
    app.open_path(file);
    ASSERT_TRUE(drain_until(app, [&] { return app.active_document() && app.active_document()->ready(); }));
    Document& doc = *app.active_document();
    doc.set_selection(0, doc.text_length());
    const fs::path out = dir.path() / "out.txt";
    const std::string to_out = " > " + shell_quote(out.string());
    struct Case {
        std::string command;
        std::string printed;
    };
    const std::string selection = tool_values(doc).selection;
    const std::string line = tool_values(doc).line;  // the caret's, at the selection's end
    const std::vector<Case> cases = {
        {"cd " + shell_quote(d) + " && printf '%s\\n' \"{file}\"" + to_out, file.string() + "\n"},
        {"cd " + shell_quote(d) + " && echo \"{selection}\"" + to_out, selection + "\n"},
        {"cd {dir} && echo \"file is {file} at {line}\"" + to_out, "file is " + file.string() + " at " + line + "\n"},
        {"cd {dir} && printf '%s' '{selection}' {file}" + to_out, selection + file.string()},
    };
    for (const Case& c : cases) {
        run_external_tool(app, UserTool{"hostile", c.command});
        ASSERT_TRUE(drain_until(app, [&] { return app.tasks.tasks.empty(); })) << c.command;
        EXPECT_FALSE(error_shown(app)) << c.command << ": " << error_text(app).value_or("");
        std::ifstream in(out);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.printed) << c.command;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{file.filename().string(), "out.txt"})) << c.command;
        fs::remove(out);
    }
}

// A tool that would hand the selected text to a second shell unquoted is refused before anything
// starts, with the form to use; the quoted form runs and gives the text back whole.
TEST(ExternalTools, ASecondShellGetsOnlyTheQuotedForm) {
    test::ScratchDir dir("external-tools-second");
    const std::string d = dir.path().string();
    const fs::path file = dir.write("log.txt", "id $(touch " + d + "/PWNED) `touch " + d + "/PWNED2`\n");
    App app{RepaintNotifier{}};
    app.open_path(file);
    ASSERT_TRUE(drain_until(app, [&] { return app.active_document() && app.active_document()->ready(); }));
    Document& doc = *app.active_document();
    doc.set_selection(0, doc.text_length() - 1);
    const fs::path out = dir.path() / "out.txt";

    run_external_tool(app, UserTool{"rec", "bash -c 'printf %s \"{selection}\"' > " + shell_quote(out.string())});
    EXPECT_TRUE(app.tasks.tasks.empty()) << "nothing starts";
    ASSERT_TRUE(error_shown(app));
    EXPECT_NE(error_text(app)->find("Write {selection:q} there"), std::string::npos) << *error_text(app);
    clear_error(app);

    run_external_tool(app, UserTool{"rec", "bash -c 'printf %s {selection:q}' > " + shell_quote(out.string())});
    ASSERT_TRUE(drain_until(app, [&] { return app.tasks.tasks.empty(); }));
    EXPECT_FALSE(error_shown(app)) << error_text(app).value_or("");
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), tool_values(doc).selection);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"log.txt", "out.txt"}));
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
    run_external_tool(app, UserTool{"write", "printf %s {line} > " + shell_quote(out.string())});
    ASSERT_EQ(app.tasks.tasks.size(), 1u);
    EXPECT_EQ(app.tasks.tasks[0].label, "write");
    ASSERT_TRUE(drain_until(app, [&] { return app.tasks.tasks.empty(); }));
    ASSERT_TRUE(app.status.message.has_value());
    EXPECT_EQ(app.status.message->text, "write: done.");
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "2");

    run_external_tool(app, UserTool{"fail", "echo '  broken  ' >&2; exit 2"});
    ASSERT_TRUE(drain_until(app, [&] { return app.tasks.tasks.empty(); }));
    ASSERT_TRUE(error_shown(app));
    EXPECT_EQ(*error_text(app), "fail exited with 2.\n\nbroken");
    clear_error(app);
    run_external_tool(app, UserTool{"quiet", "exit 3"});
    ASSERT_TRUE(drain_until(app, [&] { return app.tasks.tasks.empty(); }));
    EXPECT_EQ(error_text(app), "quiet exited with 3.\n\n");
}

}  // namespace
}  // namespace quorvel
