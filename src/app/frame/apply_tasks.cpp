#include "app/frame/apply_tasks.h"

#include "app/app.h"
#include "app/comparison/compare/apply_patch.h"
#include "app/document/document.h"
#include "app/find/textops/apply_command.h"
#include "app/logs/tools/apply_merged.h"
#include "app/tabs/apply_tabs.h"
#include "app/format.h"
#include "app/tabs/low_space.h"
#include "app/ui/error.h"
#include "i18n.h"

namespace quorvel {

namespace {

// A tool's new table, opened read-only in a tab of its own (many tools write one).
void apply_open_output(App& app, TaskOutcome::OpenOutput& output) {
    app.open_path(output.path);
    if (Document* doc = app.active_document()) {
        mark_temporary_copy(*doc, output.name, true);
        doc->table_view = true;
    }
    app.set_status(std::move(output.text));
}

}  // namespace

void App::apply_task_outcome(TaskOutcome& outcome, const std::string& label) {
    std::visit(
        [&](auto& o) {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, TaskOutcome::Done>) {
                set_status(std::move(o.message), o.target);
            } else if constexpr (std::is_same_v<O, TaskOutcome::Cancelled>) {
                set_status(translate_format("{task}: cancelled.", {{"task", label}}));
            } else if constexpr (std::is_same_v<O, TaskOutcome::Failed>) {
                show_error(*this, std::move(o.text));
            } else if constexpr (std::is_same_v<O, TaskOutcome::ColumnStats> ||
                                 std::is_same_v<O, TaskOutcome::Grouped> || std::is_same_v<O, TaskOutcome::JsonFields>) {
                // The windows that show these take them from the drain; none reaches the App.
            } else if constexpr (std::is_same_v<O, TaskOutcome::Merged>) {
                apply_merged(*this, o);
            } else if constexpr (std::is_same_v<O, TaskOutcome::OpenOutput>) {
                apply_open_output(*this, o);
            } else if constexpr (std::is_same_v<O, TaskOutcome::OpenDownloaded>) {
                apply_open_downloaded(*this, o);
            } else if constexpr (std::is_same_v<O, TaskOutcome::PatchApplied>) {
                apply_patch(*this, o);
            } else if constexpr (std::is_same_v<O, TaskOutcome::CommandFinished>) {
                apply_command_finished(*this, o);
            } else {
                static_assert(std::is_same_v<O, TaskOutcome::DownloadHeld>);
                confirm_free_space(*this, std::make_shared<LowSpaceRequest>(LowSpaceRequest{DownloadSpaceRequest{
                    std::move(o.address), std::move(o.name), o.size, o.free, std::move(o.folder)}}));
            }
        },
        outcome.value);
}

void apply_task_finished(App& app, Document* doc, AppMessage& message) {
    // A tool window that waits for its task's outcome takes it first (in the window set's order:
    // one may only look and let the next one take it).
    for (const auto& window : app.windows.all()) {
        if (window->take(app, doc, message)) return;
    }
    auto& finished = std::get<msg::TaskFinished>(message);
    if (app.apply_recovery_task(finished)) return;
    // A task that ended without an outcome (cancelled, or with nothing to report) leaves only its
    // row, which the drain has removed.
    if (!finished.outcome) return;
    app.apply_task_outcome(*finished.outcome, finished.label);
}

}  // namespace quorvel
