// The console twin of the program: runs one command of command mode and exits with its code.
#include <mutex>
#include <string>
#include <vector>

#include "cli/interrupt_cleanup.h"
#include "decompress/unpacked.h"
#include "headless.h"
#include "platform/signals.h"
#include "recovery/journal.h"
#include "settings.h"
#include "state/data_folder.h"

namespace {

// The copy and spill folders of killed windows and commands (a journal's own copies stay), once
// per command. The data folder, where the journals are, is looked for only when there is such a
// folder to remove.
void remove_leftover_copies() {
    static std::once_flag once;
    std::call_once(once, [] {
        quorvel::remove_copies_of_ended_processes([] {
            return quorvel::recovery_folder_from_environment(
                quorvel::state_file_path(quorvel::StateEnvironment::from_process()));
        });
    });
}

}  // namespace

int main(int argc, char** argv) {
    quorvel::ignore_sigpipe();
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    // A command that writes a temporary removes the leftovers before its first one, so that
    // they do not take the space it needs; any other command (head, count) after its output is
    // written, so that nothing delays its first line.
    quorvel::install_interrupt_cleanup(remove_leftover_copies);
    std::vector<std::string> args(argv + 1, argv + argc);
    const int code = quorvel::run_command_mode(args);
    remove_leftover_copies();
    return code;
}
