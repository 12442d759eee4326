/*
 * Pipes text of the active document through a shell command on a background task, and runs the
 * window in which such commands are edited, repeated and saved as tools. A frame's draw records at
 * most one choice and apply carries it out. A run goes through start_run_command, which takes a
 * snapshot of the text and starts a task around run_command_to_file; the result comes back as a
 * message, so the task touches neither the window nor the document. History and tools belong to
 * the window and pass through remember and restore with the session.
 */
#include "app/find/textops/run_command.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/document/document.h"
#include "app/ui/error.h"
#include "app/ui/take_keyboard.h"
#include "app/app.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "decompress/unpacked.h"
#include "file/file_writer.h"
#include "file/paths.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "remote/tool_templates.h"
#include "state/session_state.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kOutputFileBuffer = 8'192;

std::string trimmed(std::string_view text) { return std::string(utf8::trim_white_space(text)); }

}  // namespace

std::expected<ShellCommand, std::string> shell_of(std::uint8_t terminal) {
    switch (terminal) {
    case 1:
        if (auto bash = git_bash_shell()) return *bash;
        return std::unexpected(std::string(translate(kBashNotFound)));
    case 2:
        if (auto wsl = wsl_shell()) return *wsl;
        return std::unexpected(std::string(translate(kWslNotAvailable)));
    // A number other than 1 or 2 means the system shell, here and in terminal_name alike, so an
    // error text can only come from bash or WSL not being found.
    default:
        return cmd_shell();
    }
}

// Keep this in step with shell_of: the window lists the names for 0 up to kTerminalKinds - 1 and
// stores the number picked, which shell_of reads at the next run.
std::string_view terminal_name(std::uint8_t terminal) {
    switch (terminal) {
    case 1: return "bash";
    case 2: return "WSL";
    default: return "sh -c";
    }
}

// Erasing first makes a repeated command move instead of appearing twice: with {"b", "a"}, running
// "a" gives {"a", "b"}. The command must not refer to an element of the history itself, because
// the erase would change it before it is inserted.
void remember_command(std::vector<std::string>& history, const std::string& command) {
    std::erase(history, command);
    history.insert(history.begin(), command);
    if (history.size() > kCommandHistoryKept) history.resize(kCommandHistoryKept);
}

TaskOutcome run_command_to_file(const ShellCommand& shell, const std::string& command, const PieceTree& text,
                                std::uint64_t start, std::uint64_t end, const fs::path& output,
                                TaskOutcome::CommandFinished::Mode mode, const CancelFlag& cancel,
                                const ProgressCounter* done) {
    if (auto made = create_temp_output_folder(output); !made) return {TaskOutcome::Failed{made.error().message}};
    auto file = FileWriter::create_new(output, kOutputFileBuffer);
    if (!file) return {TaskOutcome::Failed{file.error().message}};
    const Encoding& enc = text.encoding();
    // A byte-order mark is not fed to the command. With content_start 3, the range [0, 10) is read
    // from 3; a range ending inside the mark, such as [0, 2), becomes the empty range [2, 2)
    // instead of a reversed one.
    const std::uint64_t from = std::min(std::max(start, enc.content_start), end);
    // The document's bytes go in as UTF-8, whatever its encoding.
    const PipeInput input = [&](const ByteWriter& out) -> IoStatus {
        // The writer keeps the pipe's own error, which the bool from decode_range_into cannot
        // carry. It is looked at first, so that a failed write is not reported as an unreadable
        // document, and once more after a decode that returned true.
        KeptErrorWriter writer{out, std::nullopt};
        if (!text.decode_range_into(from, end, writer, enc.kind == EncodingKind::Utf8)) {
            if (writer.error) return std::unexpected(*writer.error);
            return std::unexpected(IoError::other("Could not read the document"));
        }
        if (writer.error) return std::unexpected(*writer.error);
        return {};
    };
    const PipeSink sink{[&](std::string_view bytes) { return file->write(bytes); }, [&] { return file->flush(); }};
    IoResult<PipeOutcome> ran = run_pipe_command(shell, command, input, sink, cancel, done);
    // Bytes may still wait in the writer's buffer after the command ends. A flush that fails here
    // turns a finished run into a failed one, so output that is cut short is never handed on as a
    // result.
    IoStatus flushed = ran ? file->flush() : IoStatus{};
    file->close();
    if (ran && !flushed) ran = std::unexpected(flushed.error());
    if (!ran) {
        // The file was closed just above, since Windows can refuse to delete a file that is still
        // open. Cancelled and failed runs both drop their partial output; only a finished one
        // leaves the file for whoever applies the outcome.
        remove_temp_copy(output);
        if (ran.error().kind == IoErrorKind::Cancelled) return {TaskOutcome::Cancelled{}};
        return {TaskOutcome::Failed{translate_format("Could not run \xE2\x80\x9C{cmd}\xE2\x80\x9D: {e}",
                                                     {{"cmd", command}, {"e", ran.error().message}})}};
    }
    TaskOutcome::CommandFinished finished;
    finished.command = command;
    finished.output = output;
    finished.stderr_bytes = trimmed(ran->error_text);
    // A process that ended without an exit code gets exited = false and code 0, so the code means
    // something only when exited is true.
    finished.exited = ran->exit_code.has_value();
    finished.code = ran->exit_code.value_or(0);
    // The range is reported as the caller gave it, not as narrowed to skip the byte-order mark.
    finished.start = start;
    finished.end = end;
    finished.mode = mode;
    return {std::move(finished)};
}

void start_run_command(App& app, RunCommandState& state) {
    // The command is copied and trimmed before anything else, and a blank one leaves the history
    // and the session untouched.
    const std::string command = trimmed(state.command);
    if (command.empty()) return;
    // Noted before the shell and the document are checked, so a command that could not start can
    // still be fetched back with Up.
    app.windows.find<RunCommandWindow>().note_command(command);
    app.session_changed();
    std::expected<ShellCommand, std::string> shell = shell_of(app.settings.shell);
    if (!shell) {
        show_error(app, shell.error());
        return;
    }
    Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    std::uint64_t start = 0, end = doc->text_length();
    // The input choice may be older than the selection. If "Selection" is still chosen but nothing
    // is selected any more, the whole text is taken.
    if (state.input == 0 && doc->has_selection()) {
        start = doc->selection_start();
        end = doc->selection_end();
    } else {
        // The whole text starts after a byte-order mark, which stays where it is.
        start = doc->text_start();
    }
    using Mode = TaskOutcome::CommandFinished::Mode;
    // The window's number is cast straight to the enumerator, so the output values in
    // RunCommandState and the order of Mode must agree. Anything above 2 is held at 2.
    Mode mode = Mode(std::min<std::uint8_t>(state.output, 2));
    // Text that cannot be edited now still gets its command run; the output then opens on its own
    // instead of replacing anything.
    if (mode == Mode::Replace && (doc->read_only() || doc->disk_op_running())) mode = Mode::OpenOutput;
    const std::string label = translate_format("Running {cmd}", {{"cmd", truncate_to_40_chars(command)}});
    // Everything the task needs is captured by value, because the user may edit or close the
    // document while the command runs. The id and version are those the snapshot was taken at.
    start_task(app.tasks, label,
               [shell = *shell, command, text = doc->tree.snapshot(), start, end, id = doc->id(),
                version = doc->version(), mode, sender = app.message_sender, repaint = app.repaint](TaskEntry task) {
                   TaskOutcome outcome = run_command_to_file(shell, command, text, start, end,
                                                             temp_output_path("output.txt"), mode, task.cancel,
                                                             &task.done);
                   // run_command_to_file knows only text and a range, so the document's identity
                   // is filled in here, and only for a finished command.
                   if (auto* finished = std::get_if<TaskOutcome::CommandFinished>(&outcome.value)) {
                       finished->document_id = id;
                       finished->version = version;
                   }
                   (void)sender.send(msg::TaskFinished{std::make_shared<TaskOutcome>(std::move(outcome)), task.id});
                   // The repaint is asked for after the message is sent, so the frame it causes
                   // can already find the outcome.
                   notify(repaint);
               });
}

void RunCommandWindow::open(const App& app) {
    const Document* doc = app.active_document();
    state_.open = true;
    state_.focus = true;
    // With no position set, the first Up starts at the newest command, wherever the last visit
    // ended.
    state_.history_position.reset();
    state_.input = doc && doc->has_selection() ? 0 : 1;
}

// With history {"c", "b", "a"}, Up gives "c", then "b", then "a", and stays there. Down walks back
// to "c", and one more Down leaves the history and empties the field. Text typed before the first
// Up is not kept. An empty history changes nothing.
void RunCommandWindow::step_history(RunCommandState& state, const std::vector<std::string>& history, bool up) {
    if (history.empty()) return;
    if (up) {
        state.history_position = state.history_position ? std::min(*state.history_position + 1, history.size() - 1) : 0;
        state.command = history[*state.history_position];
        return;
    }
    if (state.history_position && *state.history_position > 0) {
        state.history_position = *state.history_position - 1;
        state.command = history[*state.history_position];
        return;
    }
    state.history_position.reset();
    state.command.clear();
}

void RunCommandWindow::draw(const App& app, WindowFrame&) {
    choice_.reset();
    const Document* doc = app.active_document();
    const bool has_selection = doc && doc->has_selection();
    const bool editable = doc && doc->ready() && !doc->read_only() && !doc->disk_op_running();
    ToolWindow window("run-command", translate("Run command"), ToolWindowOptions{.fit = ToolWindowFit::First});
    if (window.visible()) {
        push_text_wrap(ImGui::GetFontSize() * 34);
        outside_text(translate("The text goes to the command's standard input; its standard output comes back. Up and "
                               "Down go through earlier commands."));
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 4));
        // Focus is taken in one frame only; asking every frame would make it impossible to move to
        // the other fields.
        if (std::exchange(state_.focus, false)) take_keyboard_here();
        ImGui::SetNextItemWidth(-1);
        const auto on_history = [](ImGuiInputTextCallbackData* data) {
            auto* self = static_cast<RunCommandWindow*>(data->UserData);
            if (data->EventFlag != ImGuiInputTextFlags_CallbackHistory) return 0;
            // ImGui edits its own buffer while the field is active, so changing state_.command
            // alone would not show. The step picks the command, then the two calls below put it
            // into that buffer.
            step_history(self->state_, self->history_, data->EventKey == ImGuiKey_UpArrow);
            data->DeleteChars(0, data->BufTextLen);
            data->InsertChars(0, self->state_.command.c_str());
            return 0;
        };
        if (ImGui::InputTextWithHint("##command", "sort | uniq -c", &state_.command,
                                     ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackHistory,
                                     on_history, this))
            choice_ = Run{};
        note_item("run-command/command", true, state_.command);
        const auto radio = [&](const char* label, std::uint8_t& choice, std::uint8_t value, bool enabled,
                               const std::string& name) {
            ImGui::SameLine();
            // A disabled radio button still shows its value. The choice is not changed for it, as
            // start_run_command settles what happens when selection or editing is not possible.
            ImGui::BeginDisabled(!enabled);
            if (ImGui::RadioButton(translate(label), choice == value)) choice = value;
            ImGui::EndDisabled();
            note_item("run-command/" + name, enabled, choice == value ? "1" : "0");
        };
        outside_text(translate("Input"));
        radio("Selection", state_.input, 0, has_selection, "selection");
        radio("Whole document", state_.input, 1, true, "whole");
        outside_text(translate("Output"));
        radio("Replace the text", state_.output, 0, editable, "replace");
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", translate("One undo step; output over 64 MB opens in a new tab instead"));
        radio("New tab", state_.output, 1, true, "new-tab");
        radio("Exit code only", state_.output, 2, true, "exit-code");
        outside_text(translate("Shell"));
        ImGui::SameLine();
        // The shell commands and external tools run in; remembered with the session when it is
        // next saved.
        const std::string shell(terminal_name(app.settings.shell));
        ImGui::SetNextItemWidth(ImGui::CalcTextSize("sh -c").x * 3);
        if (ImGui::BeginCombo("##shell", shell.c_str())) {
            for (std::uint8_t kind = 0; kind < kTerminalKinds; ++kind) {
                const std::string name(terminal_name(kind));
                // The pick is only recorded, since draw sees the app as const; apply writes it to
                // the settings.
                if (ImGui::Selectable(name.c_str(), kind == app.settings.shell)) choice_ = PickShell{kind};
                note_item("run-command/shell/" + std::to_string(kind), true, name);
            }
            ImGui::EndCombo();
        }
        note_item("run-command/shell", true, shell);
        ImGui::Dummy(ImVec2(0, 6));
        const bool runnable = !trimmed(state_.command).empty();
        ImGui::BeginDisabled(!runnable);
        if (ImGui::Button(translate("Run"))) choice_ = Run{};
        ImGui::EndDisabled();
        note_item("run-command/run", runnable);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(140);
        ImGui::InputTextWithHint("##tool", translate("Tool name"), &state_.tool_name);
        ImGui::SameLine();
        // Saving needs both a command and a name, because a stored tool line lacking either would
        // be skipped by restore.
        const bool savable = runnable && !trimmed(state_.tool_name).empty();
        ImGui::BeginDisabled(!savable);
        if (ImGui::Button(translate("Save as external tool"))) choice_ = SaveTool{};
        ImGui::EndDisabled();
        note_item("run-command/save-tool", savable);
        // Said before the tool is saved: a template that hands a value to a second shell unquoted
        // is refused when the tool runs.
        if (const auto problem = tool_template_problem(state_.command)) {
            push_text_wrap(ImGui::GetFontSize() * 34);
            ImGui::PushStyleColor(ImGuiCol_Text, role_text(ColourRole::Warning));
            outside_text(*problem);
            ImGui::PopStyleColor();
            ImGui::PopTextWrapPos();
            note_item("run-command/tool-problem", true, *problem);
        }
        // Enter in the command field asks for a run even while the Run button is disabled, so a
        // run of a blank command is dropped here.
        if (choice_ && std::holds_alternative<Run>(*choice_) && !runnable) choice_.reset();
    }
    // Closing gives way to a button pressed in the same frame.
    if (window.closed() && !choice_) choice_ = Close{};
}

void RunCommandWindow::apply(App& app) {
    // The choice is taken out before it is acted on, so it is carried out once.
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice) return;
    if (std::holds_alternative<SaveTool>(*choice)) {
        UserTool tool{trimmed(state_.tool_name), trimmed(state_.command)};
        // Saving under a name already used replaces that tool and moves it to the end: with A and
        // B saved, saving A again gives B, A.
        std::erase_if(tools_, [&](const UserTool& t) { return t.name == tool.name; });
        tools_.push_back(std::move(tool));
        state_.tool_name.clear();
        app.session_changed();
    }
    if (std::holds_alternative<Run>(*choice)) {
        state_.open = false;
        start_run_command(app, state_);
    }
    if (std::holds_alternative<Close>(*choice)) state_.open = false;
    if (const auto* picked = std::get_if<PickShell>(&*choice)) app.settings.shell = picked->terminal;
}

void RunCommandWindow::remember(const App&, SessionState& state) const {
    state.lines.set(kCommandHistoryKey, std::vector<std::string>(history_.begin(), history_.end()));
    std::vector<std::string> tools;
    for (const UserTool& t : tools_) {
        std::string stored = t.name;
        // Only the name needs its bars replaced, because restore cuts at the first one. The name
        // "a|b" with the command "sort | uniq" is stored as "a/b|sort | uniq" and read back as
        // "a/b" and "sort | uniq".
        std::replace(stored.begin(), stored.end(), '|', '/');
        tools.push_back(stored + "|" + t.command);
    }
    state.lines.set(kToolsKey, std::move(tools));
}

void RunCommandWindow::restore(App&, const SessionState& state) {
    // A state without commands or tools (a settings file imported) leaves them.
    if (const auto history = state.lines.values(kCommandHistoryKey.key); !history.empty())
        history_.assign(history.begin(), history.end());
    const auto tools = state.lines.values(kToolsKey.key);
    if (tools.empty()) return;
    // Once the state holds any tool line, its list replaces the current one; the two are not
    // merged. Lines without a bar, a name or a command are passed over one by one.
    tools_.clear();
    for (const std::string& line : tools) {
        const std::size_t bar = line.find('|');
        if (bar == std::string::npos) continue;
        std::string name = line.substr(0, bar);
        std::string command = line.substr(bar + 1);
        if (!name.empty() && !command.empty()) tools_.push_back({std::move(name), std::move(command)});
    }
}

void RunCommandWindow::remove_tools(App& app, std::string_view name) {
    // The match is on the exact name, as in memory, where a bar has not yet become a slash.
    std::erase_if(tools_, [&](const UserTool& t) { return t.name == name; });
    app.session_changed();
}

}  // namespace quorvel
