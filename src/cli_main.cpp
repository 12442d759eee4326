// The console twin of the program: runs one command of command mode and exits with its code.
#include <string>
#include <vector>

#include "cli/interrupt_cleanup.h"
#include "decompress/unpacked.h"
#include "headless.h"
#include "platform/signals.h"
#include "recovery/journal.h"
#include "settings.h"
#include "state/data_folder.h"

int main(int argc, char** argv) {
    quorvel::ignore_sigpipe();
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    // Copy and spill folders of killed windows and commands go before this command writes a
    // temporary of its own (a journal's own copies stay): a command that writes none, such as
    // head or count, starts without a walk of the folder.
    quorvel::install_interrupt_cleanup([] {
        quorvel::remove_copies_of_ended_processes(quorvel::recovery_folder_from_environment(
            quorvel::state_file_path(quorvel::StateEnvironment::from_process())));
    });
    std::vector<std::string> args(argv + 1, argv + argc);
    return quorvel::run_command_mode(args);
}
