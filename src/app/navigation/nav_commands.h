// The navigation commands as rows for the command table: the go-to window, moving through the
// navigation history and the command palette.
#pragma once

#include <memory>

#include "app/commands/command_row.h"

namespace quorvel {

struct App;

void run_goto(CommandContext& context, Command command);
void run_nav_history(CommandContext& context, Command command);
void run_palette(CommandContext& context, Command command);
void run_shortcuts(CommandContext& context, Command command);
void run_font(CommandContext& context, Command command);
void run_quick_open(CommandContext& context, Command command);
bool when_nav_back_entries(const App& app, Command command);
bool when_nav_forward_entries(const App& app, Command command);

inline constexpr CommandRow kNavigationRows[] = {
    {.kind = CommandKind::GotoLine, .run = run_goto},
    {.kind = CommandKind::GotoOffset, .run = run_goto},
    {.kind = CommandKind::GotoTime, .run = run_goto},
    {.kind = CommandKind::NavBack, .run = run_nav_history, .enabled = when_nav_back_entries},
    {.kind = CommandKind::NavForward, .run = run_nav_history, .enabled = when_nav_forward_entries},
    {.kind = CommandKind::Palette, .run = run_palette},
    {.kind = CommandKind::Shortcuts, .run = run_shortcuts},
    {.kind = CommandKind::Font, .run = run_font},
    {.kind = CommandKind::GotoFile, .run = run_quick_open},
};

// Whether a navigation window is open that takes the keyboard from the text view.
bool navigation_takes_keyboard(const App& app);

}  // namespace quorvel
