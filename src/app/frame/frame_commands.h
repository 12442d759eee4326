// The commands of the frame's own steps, as rows for the command table.
#pragma once

#include "app/commands/command_row.h"

namespace quorvel {

// Turns the performance overlay on or off.
void run_perf_overlay(CommandContext& context, Command command);
bool perf_overlay_on(const App& app, Command command);

namespace cmd {

inline constexpr CommandRow kPerfOverlay{.palette = 1310, .name = "PerfOverlay", .title = "Performance overlay",
    .tab = "View", .chord = chords::ctrl_shift(Key::F12), .run = run_perf_overlay, .is_switch = true,
    .checked = perf_overlay_on};
}  // namespace cmd

inline constexpr const CommandRow* kFrameRows[] = {&cmd::kPerfOverlay};

}  // namespace quorvel
