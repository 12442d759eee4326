/*
 * Carries out the navigation commands by handing each one to the window or history that does the
 * work. Where one function serves several commands, it tells them apart by the command it is
 * given. The history's enabled checks look only at whether a list has entries.
 */
#include "app/find/navigation/nav_commands.h"

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/side/folder/folder_ops.h"
#include "app/input/chord_match.h"
#include "app/find/navigation/font_window.h"
#include "app/find/navigation/goto_symbol_window.h"
#include "app/find/navigation/goto_window.h"
#include "app/find/navigation/history.h"
#include "app/find/navigation/palette.h"
#include "app/find/navigation/quick_open.h"
#include "app/find/navigation/shortcuts.h"
#include "app/shell/frame_loop.h"

namespace quorvel {

void run_goto(CommandContext& c, Command command) {
    // A command that is neither of these two opens the window for a line.
    const GotoMode mode = command.is(cmd::kGotoTime)     ? GotoMode::Time
                          : command.is(cmd::kGotoOffset) ? GotoMode::ByteOffset
                                                                    : GotoMode::Line;
    open_goto_window(c.app, mode);
}

// A command other than NavBack moves forward.
void run_nav_history(CommandContext& c, Command command) { navigate_history(c.app, command.is(cmd::kNavBack)); }

void run_palette(CommandContext& c, Command) { c.app.windows.find<CommandPalette>().open(); }
void run_shortcuts(CommandContext& c, Command) { c.app.windows.find<ShortcutsWindow>().open(); }
void run_font(CommandContext& c, Command) { c.app.windows.find<FontWindow>().open(); }
void run_quick_open(CommandContext& c, Command) {
    // Starts listing only with a folder open; without one the window offers open and recent files.
    if (folder_side_bar(c.app).root) start_list_files(c.app, *folder_side_bar(c.app).root, false);
    c.app.windows.find<QuickOpenWindow>().open();
}

bool when_nav_back_entries(const App& app, Command) { return !navigation_history(app).back.empty(); }
bool when_nav_forward_entries(const App& app, Command) { return !navigation_history(app).forward.empty(); }


}  // namespace quorvel
