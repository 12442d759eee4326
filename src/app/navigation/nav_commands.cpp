/*
 * Opens the navigation windows, steps through the history and passes each frame's keys to the
 * window that should get them. The run functions act on a command, while the when functions tell
 * whether the history has an entry in that direction. The frame hook offers input to the shortcut
 * capture, the palette, quick open and the go-to window in that order, then calls the hook that
 * was there before.
 */
#include "app/navigation/nav_commands.h"

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/folder/folder_ops.h"
#include "app/input/chord_match.h"
#include "app/navigation/font_window.h"
#include "app/navigation/goto_symbol_window.h"
#include "app/navigation/goto_window.h"
#include "app/navigation/history.h"
#include "app/navigation/palette.h"
#include "app/navigation/quick_open.h"
#include "app/navigation/shortcuts.h"
#include "app/shell/frame_loop.h"

namespace quorvel {

void run_goto(CommandContext& c, Command command) {
    // Any kind other than GotoTime and GotoOffset falls through to the line mode.
    const GotoMode mode = command.kind == CommandKind::GotoTime     ? GotoMode::Time
                          : command.kind == CommandKind::GotoOffset ? GotoMode::ByteOffset
                                                                    : GotoMode::Line;
    open_goto_window(c.app, mode);
}

void run_nav_history(CommandContext& c, Command command) { navigate_history(c.app, command.kind == CommandKind::NavBack); }

void run_palette(CommandContext& c, Command) { c.app.windows.find<CommandPalette>().open(); }
void run_shortcuts(CommandContext& c, Command) { c.app.windows.find<ShortcutsWindow>().open(); }
void run_font(CommandContext& c, Command) { c.app.font_dialog.open = true; }
void run_quick_open(CommandContext& c, Command) {
    // Listing needs a root folder; without one the window still opens, but no listing is started.
    if (folder_side_bar(c.app).root) start_list_files(c.app, *folder_side_bar(c.app).root, false);
    c.app.windows.find<QuickOpenWindow>().open();
}

bool when_nav_back_entries(const App& app, Command) { return !app.nav.back.empty(); }
bool when_nav_forward_entries(const App& app, Command) { return !app.nav.forward.empty(); }

bool navigation_takes_keyboard(const App& app) {
    return app.windows.find<GotoDialog>().is_open() || app.windows.find<CommandPalette>().is_open() ||
           app.windows.find<ShortcutsWindow>().state().open || app.windows.find<QuickOpenWindow>().is_open() ||
           app.windows.find<GotoSymbolWindow>().is_open();
}

void install_navigation_hooks(const std::shared_ptr<App>& app, FrameHooks& hooks) {
    // The earlier hook is kept and called last, so it sees only what the windows left over.
    FrameHook keys = hooks[FrameStep::KeysAndPointer];
    hooks[FrameStep::KeysAndPointer] = [app, keys](FrameContext& ctx) {
        // A running capture takes its key press before anything else sees it.
        if (ctx.input) app->windows.find<ShortcutsWindow>().take_keys(*app, *ctx.input);
        CommandPalette& palette = app->windows.find<CommandPalette>();
        ListKeys list;
        if (ctx.input && palette.is_open()) list = take_list_keys(*ctx.input);
        palette.set_frame(ctx.ui, ctx.input, list);
        QuickOpenWindow& quick_open = app->windows.find<QuickOpenWindow>();
        // With the palette open too, quick open gets an empty ListKeys, which also replaces the
        // last frame's keys.
        quick_open.set_keys(ctx.input && quick_open.is_open() && !palette.is_open() ? take_list_keys(*ctx.input) : ListKeys{});
        app->windows.find<FontWindow>().set_frame(ctx.ui, ctx.text);
        GotoDialog& go_to = app->windows.find<GotoDialog>();
        // consume_escape must stay last in the chain: it then takes Escape only when the go-to
        // window is the one to close.
        go_to.set_escape(ctx.input && go_to.is_open() && !palette.is_open() && !quick_open.is_open() &&
                         consume_escape(*ctx.input));
        if (keys) keys(ctx);
    };
}

}  // namespace quorvel
