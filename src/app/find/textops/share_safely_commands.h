// The rows of the commands whose operations share_safely.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"
#include "app/find/textops/text_op_commands.h"

namespace quorvel {

void run_share_safely(CommandContext& context, Command command);

namespace cmd {

inline constexpr CommandRow kShareSafely{.palette = 220, .name = "ShareSafely", .title = "Share safely…",
    .tab = "Advanced", .run = run_share_safely};
}  // namespace cmd

inline constexpr const CommandRow* kShareRows[] = {&cmd::kShareSafely};

}  // namespace quorvel
