// The windowed program: command mode for a command word, otherwise the window.
#include <string>
#include <vector>

#include "app/frame/app_frame.h"
#include "app/shell/startup.h"
#include "platform/session_bus.h"
#include "platform/signals.h"
#include "settings.h"

int main(int argc, char** argv) {
    // First, while no other thread reads the environment: the toolkit asks for the session bus as
    // the window opens, and without one libdbus would launch a bus that outlives the window.
    (void)quorvel::platform::keep_libraries_from_launching_a_bus();
    quorvel::ignore_sigpipe();
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    quorvel::StartupServices services = quorvel::default_startup_services();
    services.app_creator = quorvel::make_app_creator();
    return quorvel::run_program(arguments, services);
}
