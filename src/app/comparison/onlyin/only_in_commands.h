// The rows of the commands whose operations only_in_window.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

void run_only_in(CommandContext& context, Command command);

namespace cmd {

inline constexpr CommandRow kOnlyIn{.palette = 790, .name = "OnlyIn", .title = "Lines only in this file…",
    .tab = "Advanced", .run = run_only_in};
}  // namespace cmd

inline constexpr const CommandRow* kOnlyInRows[] = {&cmd::kOnlyIn};

}  // namespace quorvel
