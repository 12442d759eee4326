// The rows of the commands whose operations goto_symbol_window.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

void run_goto_symbol(CommandContext& context, Command command);

namespace cmd {

inline constexpr CommandRow kGotoSymbol{.palette = 880, .name = "GotoSymbol", .title = "Go to symbol…", .tab = "Coding",
    .chord = chords::plain(Key::F8), .run = run_goto_symbol};
}  // namespace cmd

inline constexpr const CommandRow* kGotoSymbolRows[] = {&cmd::kGotoSymbol};

}  // namespace quorvel
