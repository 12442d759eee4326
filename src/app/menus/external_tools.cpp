/*
 * Turns a saved tool and the active document into one shell run, tracked as a task. Document,
 * template and shell are all dealt with before start_task, so an error there is shown at once and
 * no task appears. The task's lambda holds its own values and uses neither the App nor the
 * document; tool_outcome turns its result into the message that ends the task.
 */
#include "app/menus/external_tools.h"

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/textops/run_command.h"  // shell_of: tools run in the shell commands use
#include "app/ui/error.h"
#include "i18n.h"
#include "pipe.h"

namespace quorvel {

namespace {

// Returns a view into the given text, empty if that is all blanks.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A run that gave no result is either cancelled or failed. Otherwise only exit code 0 counts as
// done; a missing code does not equal 0 and is shown as "?".
std::shared_ptr<TaskOutcome> tool_outcome(const std::string& name, const IoResult<PipeOutcome>& ran) {
    auto outcome = std::make_shared<TaskOutcome>();
    if (!ran) {
        if (ran.error().kind == IoErrorKind::Cancelled) outcome->value = TaskOutcome::Cancelled{};
        else outcome->value = TaskOutcome::Failed{ran.error().message};
        return outcome;
    }
    if (ran->exit_code == 0) {
        outcome->value = TaskOutcome::Done{translate_format("{tool}: done.", {{"tool", name}}), std::nullopt};
        return outcome;
    }
    const std::string code = ran->exit_code ? std::to_string(*ran->exit_code) : std::string("?");
    std::string text = translate_format("{tool} exited with {code}.", {{"tool", name}, {"code", code}});
    text += "\n\n";
    text += trimmed(ran->error_text);
    outcome->value = TaskOutcome::Failed{std::move(text)};
    return outcome;
}

}  // namespace

ToolValues tool_values(const Document& doc) {
    ToolValues v;
    if (const auto path = doc.path(); path && !path->empty()) {
        v.file = path->string();
        v.dir = path->parent_path().string();
    }
    const std::uint64_t caret = doc.caret();
    const LineNumber line = doc.tree.line_of_offset(caret);
    v.line = std::to_string(line.line + 1);
    const auto start = doc.tree.line_start(line.line);
    // Counted from 1 in offset units: a caret at 25 in a line starting at 20 gives 6. If the
    // line's start is unknown or not exact, the column is 1.
    v.col = std::to_string(start && start->exact && start->offset <= caret ? caret - start->offset + 1 : 1);
    if (doc.has_selection()) {
        if (auto text = doc.selection_text(kToolSelectionLimit)) v.selection = std::move(*text);
    }
    return v;
}

void run_external_tool(App& app, const UserTool& tool) {
    const Document* doc = app.active_document();
    if (!doc) return;
    auto command = expand_tool_placeholders(tool.command, tool_values(*doc));
    if (!command) {
        show_error(app, command.error());
        return;
    }
    auto shell = shell_of(app.settings.shell);
    if (!shell) {
        show_error(app, shell.error());
        return;
    }
    // The label is the tool's name as it was typed.
    start_task(app.tasks, tool.name,
               [shell = std::move(*shell), command = std::move(*command), name = tool.name, sender = app.message_sender,
                repaint = app.repaint](TaskEntry entry) {
                   const PipeInput no_input = [](const ByteWriter&) -> IoStatus { return {}; };
                   // Accepts the output and throws it away; only the error text is used.
                   const PipeSink dropped{[](std::string_view) -> IoStatus { return {}; }, {}};
                   const IoResult<PipeOutcome> ran =
                       run_pipe_command(shell, command.script, command.words, no_input, dropped, entry.cancel);
                   // Sent before notify, so the message is already waiting when the repaint is
                   // asked for.
                   sender.send(msg::TaskFinished{tool_outcome(name, ran), entry.id});
                   notify(repaint);
               });
}

}  // namespace quorvel
