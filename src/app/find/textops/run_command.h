// Running a shell command on the text of the active document: the selection or the whole text
// goes to the command's standard input (as UTF-8), its standard output is streamed to a file of
// its own and then replaces the text as one undo step, opens in a new tab, or only its exit
// code is told. The command reaches the shell as one argument (`sh -c TEXT`); nothing of the
// document or of a path is ever spliced into it. The "Run command" window edits the command,
// steps through earlier ones with Up and Down, and saves a command as an external tool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/task_outcome.h"
#include "app/ui/window.h"
#include "jobs.h"
#include "state/state_key.h"
#include "pipe.h"
#include "text/tree.h"

namespace quorvel {

struct App;

inline constexpr std::size_t kCommandHistoryKept = 30;

// The shell of a terminal choice (0 system, 1 bash, 2 WSL), or the text that says why there is
// none: commands and external tools alike run in the shell the settings name.
std::expected<ShellCommand, std::string> shell_of(std::uint8_t terminal);
std::string_view terminal_name(std::uint8_t terminal);
inline constexpr std::uint8_t kTerminalKinds = 3;

// The command at the front of the history, once, at most 30 kept.
void remember_command(std::vector<std::string>& history, const std::string& command);

// The job: [start, end) of `text` piped through `command` into `output` (created new, its folder
// too). The outcome the drain applies: the command's result, cancelled, or the failure's text.
TaskOutcome run_command_to_file(const ShellCommand& shell, const std::string& command, const PieceTree& text,
                                std::uint64_t start, std::uint64_t end, const std::filesystem::path& output,
                                TaskOutcome::CommandFinished::Mode mode, const CancelFlag& cancel,
                                const ProgressCounter* done);

// A command line of the user's own, listed under a name in the tools menu.
struct UserTool {
    std::string name;
    std::string command;
    bool operator==(const UserTool&) const = default;
};

// What the window holds between frames.
struct RunCommandState {
    std::string command;
    std::optional<std::size_t> history_position;
    std::string tool_name;
    bool open = false;
    std::uint8_t input = 0;   // 0 selection, 1 whole document
    std::uint8_t output = 0;  // 0 replace the text, 1 new tab, 2 exit code only
    bool focus = false;
};

// Starts the command of `state` on the active document (closing nothing itself).
void start_run_command(App& app, RunCommandState& state);

// A tool line is "{name}|{command}" (a "|" in the name stored as "/"); one without a name or a
// command is not read.
constexpr bool is_tool_line(std::string_view value) {
    const auto bar = value.find('|');
    return bar != std::string_view::npos && bar > 0 && bar + 1 < value.size();
}
// The user's tools, then the commands run last (newest first).
inline constexpr StateKey kToolsKey{.key = "tool", .after = "json_crumb", .at = 4, .list = true, .takes = is_tool_line};
inline constexpr StateKey kCommandHistoryKey{.key = "cmd", .after = "json_crumb", .at = 5, .list = true, .kept = kStateCommandsKept};

class RunCommandWindow : public Window {
public:
    std::string_view id() const override { return "run-command"; }
    bool shown(const App&) const override { return state_.open; }
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // The `RunCommand` command: opens the window with the input the selection suggests.
    void open(const App& app);
    RunCommandState& state() { return state_; }

    // The external tools saved from the window, in the order saved, and the commands run, newest
    // first; both remembered with the session.
    void remember(const App& app, SessionState& state) const override;
    void restore(App& app, const SessionState& state) override;
    const std::vector<UserTool>& tools() const { return tools_; }
    const std::vector<std::string>& history() const { return history_; }
    // The command goes to the front of the history (the window and start_run_command).
    void note_command(const std::string& command) { remember_command(history_, command); }
    // Removes every tool of the name.
    void remove_tools(App& app, std::string_view name);

    // Up (older) and Down (newer) in the command field.
    static void step_history(RunCommandState& state, const std::vector<std::string>& history, bool up);

private:
    RunCommandState state_;
    std::vector<UserTool> tools_;
    std::vector<std::string> history_;  // newest first, at most kCommandHistoryKept
    struct Run {};
    struct SaveTool {};
    struct Close {};
    struct PickShell {
        std::uint8_t terminal = 0;
    };
    std::optional<std::variant<Run, SaveTool, Close, PickShell>> choice_;  // what the last frame chose
};

}  // namespace quorvel
