// The rows of the commands whose operations sources_window.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

void run_open_log_source(CommandContext& context, Command command);

namespace cmd {

inline constexpr CommandRow kOpenLogSource{.palette = 50, .name = "OpenLogSource",
    .title = "Open container or service log…", .tab = "File", .run = run_open_log_source};
}  // namespace cmd

inline constexpr const CommandRow* kLogSourceRows[] = {&cmd::kOpenLogSource};

}  // namespace quorvel
