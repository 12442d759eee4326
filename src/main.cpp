// The windowed program: command mode for a command word, otherwise the window.
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
    quorvel::ignore_sigpipe();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    quorvel::StartupServices services = quorvel::default_startup_services();
    return quorvel::run_program(arguments, services);
}
