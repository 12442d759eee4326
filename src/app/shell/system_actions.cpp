/*
 * A desktop program is started on the calling thread, and a worker waits for it to end. The
 * commands are in order of preference: the second is tried if the first cannot start, or later if
 * it ends with a non-zero status. Only a start failure seen on the calling thread reaches the
 * error window, since the worker does not touch App.
 */
#include "app/shell/system_actions.h"

#include <cstring>

#include "app/app.h"
#include "app/ui/error.h"
#include "i18n.h"
#include "jobs/thread_names.h"

namespace quorvel {

namespace {

std::string_view failure_text(platform::SystemAction action) {
    switch (action) {
    case platform::SystemAction::ShowInFolder: return "Could not show the file in its folder";
    case platform::SystemAction::OpenTerminal: return "Could not open a terminal (set the TERMINAL variable to yours)";
    case platform::SystemAction::OpenWithDefault: return "Could not open the file with its default app";
    }
    return "";
}

}  // namespace

void open_in_system(App& app, const std::filesystem::path& path, platform::SystemAction action) {
    std::vector<platform::SystemCommand> commands = platform::system_commands(action, path, app.system_programs);
    if (commands.empty()) return;
    const auto started = platform::start_program(commands.front());
    if (!started) {
        // The file manager's call is only the first choice; the folder itself is the fallback.
        const auto fallback = commands.size() > 1 ? platform::start_program(commands[1]) : started;
        // With a single command, `fallback` is the first failure itself, so the reason shown is
        // that one; otherwise it is the second command's.
        if (!fallback) {
            show_error(app, std::string(translate(failure_text(action))) + ": " + std::strerror(fallback.error()));
            return;
        }
        spawn_worker(thread_names::shell, [pid = *fallback] { platform::wait_program(pid); });
        return;
    }
    // Drops the command already running, so `rest` begins with the fallback, or is empty when
    // there was none.
    commands.erase(commands.begin());
    spawn_worker(thread_names::shell, [pid = *started, rest = std::move(commands)] {
        // No file manager answered: the folder is opened instead.
        if (platform::wait_program(pid) != 0 && !rest.empty()) {
            if (const auto next = platform::start_program(rest.front())) platform::wait_program(*next);
        }
    });
}

}  // namespace quorvel
