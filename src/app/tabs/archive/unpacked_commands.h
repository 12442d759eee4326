// The rows of the commands whose operations unpacked_windows.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

void run_portable(CommandContext& context, Command command);
void run_unpack_dir(CommandContext& context, Command command);

namespace cmd {

inline constexpr CommandRow kPortable{.palette = 1380, .name = "Portable", .title = "Portable mode…", .tab = "Advanced",
    .run = run_portable};
inline constexpr CommandRow kUnpackDir{.palette = 1390, .name = "UnpackDir", .title = "Unpacked copies folder…",
    .tab = "Advanced", .run = run_unpack_dir};
}  // namespace cmd

inline constexpr const CommandRow* kUnpackedWindowRows[] = {&cmd::kPortable, &cmd::kUnpackDir};

}  // namespace quorvel
