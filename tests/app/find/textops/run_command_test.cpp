// Running a shell command on the text: the job against GNU sort, a failing command's code and
// standard error, a cancelled run that leaves no output, UTF-16 text sent as UTF-8, the history
// rules of the window, and the whole road from the App to one undoable replacement.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/frame/frame_test_documents.h"
#include "app/session_state.h"
#include "app/find/textops/run_command.h"
#include "decompress/unpacked.h"
#include "support/app_drain.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/text_kinds.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Mode = TaskOutcome::CommandFinished::Mode;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RunCommandJob, SortsLikeGnuSortReportsFailuresAndCancels) {
    test::ScratchDir scratch("run-command");
    std::string lines;
    for (int i = 0; i < 5000; ++i) lines += "item " + std::to_string((i * 7919) % 5000) + "\n";
    const fs::path input = scratch.path() / "in.txt";
    std::ofstream(input) << lines;
    auto doc = text_document(1, "head\n" + lines);
    const fs::path out = scratch.path() / "run" / "output.txt";
    const TaskOutcome sorted = run_command_to_file(cmd_shell(), "sort", doc->tree, 5, 5 + lines.size(), out,
                                                   Mode::Replace, CancelFlag{}, nullptr);
    const auto* finished = std::get_if<TaskOutcome::CommandFinished>(&sorted.value);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished->exited);
    EXPECT_EQ(finished->code, 0);
    EXPECT_EQ(file_text(out), test::run_tool({"sort", input.string()}).out);

    const fs::path out2 = scratch.path() / "run2" / "output.txt";
    const TaskOutcome failed = run_command_to_file(cmd_shell(), "echo '  broken  ' >&2; exit 3", doc->tree, 0, 4,
                                                   out2, Mode::Replace, CancelFlag{}, nullptr);
    const auto* code = std::get_if<TaskOutcome::CommandFinished>(&failed.value);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->code, 3);
    EXPECT_EQ(code->stderr_bytes, "broken");

    // A file name or selection never becomes shell syntax: the text arrives on standard input.
    auto tricky = text_document(2, "$(touch " + (scratch.path() / "pwned").string() + ")\n");
    const fs::path out3 = scratch.path() / "run3" / "output.txt";
    (void)run_command_to_file(cmd_shell(), "cat", tricky->tree, 0, tricky->text_length(), out3, Mode::Replace,
                              CancelFlag{}, nullptr);
    EXPECT_EQ(file_text(out3), text_of(*tricky));
    EXPECT_FALSE(fs::exists(scratch.path() / "pwned"));

    CancelFlag cancel;
    cancel.set();
    const fs::path out4 = temp_output_path("output.txt");  // where the program puts it
    const TaskOutcome cancelled =
        run_command_to_file(cmd_shell(), "sleep 30", doc->tree, 0, 4, out4, Mode::Replace, cancel, nullptr);
    EXPECT_TRUE(std::holds_alternative<TaskOutcome::Cancelled>(cancelled.value));
    EXPECT_FALSE(fs::exists(out4));
}

TEST(RunCommandJob, Utf16TextGoesInAsUtf8WithoutItsByteOrderMark) {
    test::ScratchDir scratch("run-command-16");
    const Encoding le{2, EncodingKind::Utf16Le, false};
    const std::string bytes = std::string("\xFF\xFE", 2) + le.encode("b\xC3\xA9\na\n");
    const test::TextKinds kinds(bytes, le);
    const fs::path out = scratch.path() / "run" / "output.txt";
    const TaskOutcome r = run_command_to_file(cmd_shell(), "sort", kinds.reference(), 0, bytes.size(), out,
                                              Mode::Replace, CancelFlag{}, nullptr);
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::CommandFinished>(r.value));
    EXPECT_EQ(file_text(out), "a\nb\xC3\xA9\n");
}

TEST(RunCommandWindowHistory, UpAndDownStepThroughEarlierCommands) {
    std::vector<std::string> history;
    for (int i = 0; i < 31; ++i) remember_command(history, "cmd " + std::to_string(i));
    remember_command(history, "cmd 5");
    ASSERT_EQ(history.size(), 30u);
    EXPECT_EQ(history.front(), "cmd 5");
    EXPECT_EQ(std::count(history.begin(), history.end(), "cmd 5"), 1);
    EXPECT_EQ(std::find(history.begin(), history.end(), "cmd 0"), history.end()) << "the oldest went";

    const std::vector<std::string> two{"B", "A"};
    RunCommandState state;
    struct Step {
        bool up;
        const char* command;
    };
    const Step steps[] = {{true, "B"}, {true, "A"}, {true, "A"}, {false, "B"}, {false, ""}};
    for (const Step& s : steps) {
        RunCommandWindow::step_history(state, two, s.up);
        EXPECT_EQ(state.command, s.command);
    }
    EXPECT_FALSE(state.history_position);
}

TEST(RunCommandApp, SortOnASelectionReplacesItAsOneUndoStep) {
    App app([] {});
    Document& doc = add_text_tab(app, "keep\nc\na\nb\nlast\n");
    doc.set_selection(5, 11);
    RunCommandState state;
    state.command = "  sort  ";
    state.input = 0;
    start_run_command(app, state);
    EXPECT_EQ(app.windows.find<RunCommandWindow>().history().front(), "sort") << "remembered without the blanks around it";
    ASSERT_TRUE(drain_until(app, [&] { return text_of(doc) != "keep\nc\na\nb\nlast\n"; }));
    EXPECT_EQ(text_of(doc), "keep\na\nb\nc\nlast\n");
    EXPECT_EQ(doc.selection_start(), 5u);
    EXPECT_EQ(doc.selection_end(), 11u);
    EXPECT_EQ(app.status.message->text, "\xE2\x80\x9Csort\xE2\x80\x9D: done (Ctrl+Z undoes it).");
    doc.undo();
    EXPECT_EQ(text_of(doc), "keep\nc\na\nb\nlast\n");
}

// A command saved as a tool replaces the tool of that name and is written with the session.
TEST(RunCommandTools, ASavedToolReplacesItsNameAndGoesWithTheSession) {
    App app([] {});
    RunCommandWindow& window = app.windows.find<RunCommandWindow>();
    SessionState read;
    read.lines.set(kToolsKey, std::vector<std::string>{"fmt|jq .", "srt|sort"});
    window.restore(app, read);
    window.state().open = true;
    window.state().command = " sort -r ";
    window.state().tool_name = " srt ";
    test::HeadlessUi ui;
    const auto frame = [&] {
        test::draw_window(window, app);
        window.apply(app);
    };
    const auto save_shown = [&] {
        const ProbeItem* item = ui.probe().find("run-command/save-tool");
        return item && item->visible;
    };
    ASSERT_TRUE(ui.frames_until(frame, save_shown));
    ASSERT_TRUE(ui.click("run-command/save-tool"));
    ASSERT_TRUE(ui.frames_until(frame, [&] { return window.state().tool_name.empty(); }));
    EXPECT_EQ(window.tools(), (std::vector<UserTool>{{"fmt", "jq ."}, {"srt", "sort -r"}}));
    const SessionState collected = collect_session_state(app);  // the values are a view into it
    const auto tools = collected.lines.values(kToolsKey.key);
    EXPECT_EQ(std::vector<std::string>(tools.begin(), tools.end()), (std::vector<std::string>{"fmt|jq .", "srt|sort -r"}));
}

// The shell is picked in the window's list of the three kinds; the state file names it the
// next time it is written, and the window stays open.
TEST(RunCommandWindowShell, TheListSetsTheShellThatTheSessionRemembers) {
    App app([] {});
    RunCommandWindow& window = app.windows.find<RunCommandWindow>();
    window.state().open = true;
    test::HeadlessUi ui;
    const auto frame = [&] {
        test::draw_window(window, app);
        window.apply(app);
    };
    const auto shown = [&](std::string_view id) {
        const ProbeItem* item = ui.probe().find(id);
        return item && item->visible;
    };
    ASSERT_TRUE(ui.frames_until(frame, [&] { return shown("run-command/shell"); }));
    EXPECT_EQ(ui.probe().find("run-command/shell")->text, "sh -c");
    ASSERT_TRUE(ui.click("run-command/shell"));
    ASSERT_TRUE(ui.frames_until(frame, [&] { return shown("run-command/shell/2"); }));
    std::vector<std::string> kinds;
    for (int kind = 0; kind < 3; ++kind) kinds.push_back(ui.probe().find("run-command/shell/" + std::to_string(kind))->text);
    EXPECT_EQ(kinds, (std::vector<std::string>{"sh -c", "bash", "WSL"}));
    ASSERT_TRUE(ui.click("run-command/shell/1"));
    ASSERT_TRUE(ui.frames_until(frame, [&] { return app.settings.shell == 1; }));
    EXPECT_TRUE(window.state().open);
    const std::string text = write_session_state(collect_session_state(app));
    EXPECT_NE(text.find("shell=git-bash\n"), std::string::npos) << text;
}

// The window says before a tool is saved that its template hands a value to a second shell
// unquoted, and stops saying it once the quoted form is written.
TEST(RunCommandTools, ATemplateThatWouldBeRefusedIsNamedBeforeSaving) {
    App app([] {});
    RunCommandWindow& window = app.windows.find<RunCommandWindow>();
    window.state().open = true;
    window.state().command = "ssh host \"grep -n {selection} /var/log/syslog\"";
    test::HeadlessUi ui;
    const auto frame = [&] {
        test::draw_window(window, app);
        window.apply(app);
    };
    const auto problem = [&]() -> const ProbeItem* {
        const ProbeItem* item = ui.probe().find("run-command/tool-problem");
        return item && item->visible ? item : nullptr;
    };
    ASSERT_TRUE(ui.frames_until(frame, [&] { return problem() != nullptr; }));
    EXPECT_NE(problem()->text.find("Write {selection:q} there"), std::string::npos) << problem()->text;
    window.state().command = "ssh host \"grep -n {selection:q} /var/log/syslog\"";
    ASSERT_TRUE(ui.frames_until(frame, [&] { return ui.probe().find("run-command/save-tool") && !problem(); }));
}

// The commands run go to the state file newest first, come back at the next start, and stay
// when a settings file is imported (it carries none).
TEST(RunCommandHistory, TheCommandsRunGoWithTheSessionAndASettingsImportLeavesThem) {
    App app([] {});
    RunCommandState state;
    for (const char* command : {"sort", "uniq -c", "sort"}) {
        state.command = command;
        start_run_command(app, state);  // no tab: only remembered
    }
    const std::string text = write_session_state(collect_session_state(app));
    EXPECT_NE(text.find("cmd=sort\ncmd=uniq -c\n"), std::string::npos) << text;

    App next([] {});
    LoadedState loaded;
    loaded.state = read_app_state(text);
    loaded.file_read = true;
    apply_loaded_state(next, loaded, false);
    const std::vector<std::string> expected = {"sort", "uniq -c"};
    EXPECT_EQ(next.windows.find<RunCommandWindow>().history(), expected);

    test::ScratchDir scratch("run-command-settings");
    const fs::path settings = scratch.path() / "exported.settings";
    ASSERT_TRUE(write_settings_file(app, settings).has_value());
    ASSERT_TRUE(apply_settings_file(next, settings).has_value());
    EXPECT_EQ(next.windows.find<RunCommandWindow>().history(), expected);
}

}  // namespace
}  // namespace quorvel
