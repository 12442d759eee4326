// The rows of the commands whose operations patch_ops.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

void run_apply_patch(CommandContext& context, Command command);
bool when_patchable(const App& app, Command command);

namespace cmd {

inline constexpr CommandRow kApplyPatch{.palette = 290, .name = "ApplyPatch", .title = "Apply patch…",
    .tab = "Advanced", .run = run_apply_patch, .enabled = when_patchable};
}  // namespace cmd

inline constexpr const CommandRow* kPatchRows[] = {&cmd::kApplyPatch};

}  // namespace quorvel
