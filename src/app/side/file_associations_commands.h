// The rows of the commands whose operations file_associations_window.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

void run_file_associations(CommandContext& context, Command command);

namespace cmd {

inline constexpr CommandRow kFileAssociations{.palette = 1350, .name = "FileAssociations", .title = "File Associations",
    .tab = "File", .run = run_file_associations};
}  // namespace cmd

inline constexpr const CommandRow* kFileAssociationRows[] = {&cmd::kFileAssociations};

}  // namespace quorvel
