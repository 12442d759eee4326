/*
 * Starts the launcher as a child process, then polls the session bus until a request for the
 * accessibility bus's address succeeds.
 */
#include "support/accessibility_bus.h"

#include <chrono>

#include "support/wait.h"

namespace quorvel::test {

std::optional<ChildProcess> start_accessibility_bus(const EnvironmentChanges& environment,
                                                    const std::filesystem::path& errors, std::string& error) {
    ChildOptions options;
    options.environment = environment;
    options.stderr_file = errors;
    std::optional<ChildProcess> launcher = ChildProcess::start({kAccessibilityBusLauncher, "--launch-immediately"}, options);
    if (!launcher) {
        error = "the accessibility bus launcher did not start";
        return std::nullopt;
    }
    // Asks again with a new dbus-send each time; one that fails, cannot start or is killed at its
    // deadline has no exit code 0 and counts as not yet up.
    const bool up = wait_until(
        [&] {
            return run_child({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                              "org.a11y.Bus.GetAddress"},
                             environment)
                       .exit_code == 0;
        },
        std::chrono::seconds(60));
    if (!up) {
        error = "the accessibility bus did not come up";
        // Leaving here destroys `launcher`, which kills and reaps the process.
        return std::nullopt;
    }
    return launcher;
}

}  // namespace quorvel::test
