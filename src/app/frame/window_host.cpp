/*
 * Gives windows their share of the frame: the keys they take, a WindowFrame to draw with, and the
 * running of the commands they asked for. Taking a key removes it from the input, so the order in
 * take_window_keys decides who gets a press.
 */
#include "app/frame/window_host.h"

#include "app/app.h"
#include "app/ops/clipboard/paste_history_window.h"
#include "app/commands/dispatcher.h"
#include "app/input/chord_match.h"
#include "app/find/navigation/goto_symbol_window.h"
#include "app/find/navigation/goto_window.h"
#include "app/find/navigation/palette.h"
#include "app/find/navigation/quick_open.h"
#include "app/find/navigation/shortcuts.h"
#include "app/shell/frame_loop.h"
#include "app/ui/probe.h"

namespace quorvel {

ListKeys WindowKeys::for_window(std::string_view window) const {
    for (const Taken& t : taken) {
        if (t.window == window) return t.keys;
    }
    return {};
}

// `taken` holds string views of the window ids, so the ids must outlive the result.
WindowKeys take_window_keys(App& app, FrameInput& input) {
    WindowKeys keys;
    const PasteHistoryWindow& paste = app.windows.find<PasteHistoryWindow>();
    if (paste.is_open()) keys.taken.push_back({paste.id(), list_navigation_keys(input)});
    const GotoSymbolWindow& symbols = app.windows.find<GotoSymbolWindow>();
    if (symbols.is_open()) keys.taken.push_back({symbols.id(), take_list_keys(input)});
    // A running capture takes its key press before the palette and the go-to window see it.
    app.windows.find<ShortcutsWindow>().take_keys(app, input);
    const CommandPalette& palette = app.windows.find<CommandPalette>();
    const QuickOpenWindow& quick_open = app.windows.find<QuickOpenWindow>();
    const GotoDialog& go_to = app.windows.find<GotoDialog>();
    if (palette.is_open()) {
        keys.taken.push_back({palette.id(), take_list_keys(input)});
    } else if (quick_open.is_open()) {
        keys.taken.push_back({quick_open.id(), take_list_keys(input)});
    } else if (go_to.is_open() && consume_escape(input)) {
        // Reached only with the window open, as the test before it short-circuits: a closed one
        // leaves Escape in the input. Shift+Escape counts too, Ctrl+Escape does not.
        keys.taken.push_back({go_to.id(), ListKeys{.escape = true}});
    }
    return keys;
}

WindowFrame window_frame_of(const FrameContext& ctx) {
    WindowFrame frame;
    frame.input = ctx.input;
    frame.ui = ctx.ui;
    frame.text = ctx.text;
    frame.probe = current_probe();
    frame.number = ctx.frame_number;
    return frame;
}

void run_window_commands(App& app, WindowFrame& frame) {
    // Emptied before the first command runs, so a later call cannot repeat them. Results are
    // dropped: one command's outcome does not stop the next.
    std::vector<Command> commands = std::exchange(frame.commands, {});
    CommandContext context{app, frame.ui, frame.input};
    for (const Command& command : commands) (void)execute_command(context, command);
}

}  // namespace quorvel
