// The console twin of the program: runs one command of command mode and exits with its code.
#include <string>
#include <vector>

#include "headless.h"
#include "platform/signals.h"
#include "settings.h"

int main(int argc, char** argv) {
    quorvel::ignore_sigpipe();
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    std::vector<std::string> args(argv + 1, argv + argc);
    return quorvel::run_command_mode(args);
}
