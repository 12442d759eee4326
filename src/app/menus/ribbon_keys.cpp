#include "app/menus/ribbon_keys.h"

#include <vector>

#include "app/app.h"
#include "app/commands/bindings.h"
#include "app/document/document.h"
#include "app/commands/command_keys.h"
#include "app/commands/dispatcher.h"
#include "app/input/chord_match.h"
#include "app/menus/menu_bar.h"

namespace quorvel {

namespace {

void run_file_entry(App& app, ImGuiContext* ui, FrameInput& input, MenuBarPanel& bar, Command command) {
    bar.pick_file_entry(std::nullopt);
    if (!command_enabled(app, command)) return;
    bar.request_close();
    CommandContext context{app, ui, &input};
    (void)execute_command(context, command);
}

// The enabled File-menu entries whose access key is `key`, in menu order.
std::vector<Command> entries_for_key(const App& app, Key key) {
    std::vector<Command> out;
    const auto enabled = [&app](Command c) { return command_enabled(app, c); };
    for (const FileMenuEntry& entry : file_menu_groups()) {
        if (const auto c = file_menu_entry_for_key(app.key_bindings, key, entry.command, enabled)) out.push_back(*c);
    }
    return out;
}

void handle_file_menu(App& app, ImGuiContext* ui, FrameInput& input, MenuBarPanel& bar) {
    if (const std::optional<Command> picked = bar.file_entry_pick();
        picked && consume_chord(input, Chord::of(Key::Enter))) {
        run_file_entry(app, ui, input, bar, *picked);
        return;
    }
    // Only a letter or digit alone (or with Alt) counts: Ctrl+F stays the Find chord and never
    // closes every tab as the access key F would.
    const std::optional<Chord> key = file_menu_key(input);
    if (!key) return;
    (void)consume_chord(input, *key);
    drop_key_text(input, key->key_value());
    const std::vector<Command> matches = entries_for_key(app, key->key_value());
    if (matches.empty()) return;
    if (matches.size() == 1) {
        run_file_entry(app, ui, input, bar, matches.front());
        return;
    }
    bar.pick_file_entry(bar.file_entry_pick() == matches[0] ? matches[1] : matches[0]);
}

}  // namespace

void handle_ribbon_keys(App& app, ImGuiContext* ui, FrameInput& input) {
    if (window_takes_keyboard(app) || app.settings.zen_mode) return;
    MenuBarPanel& bar = app.windows.find<MenuBarPanel>();
    for (std::size_t tab = 0; tab < kRibbonTabCount; ++tab) {
        const Chord chord = app.key_bindings.chord_for(BindingTarget::menu(std::uint8_t(tab)));
        if (chord.is_none() || !chord_pressed_dropping_text(input, chord)) continue;
        bar.pick_file_entry(std::nullopt);
        bar.request_open(tab);
        return;
    }
    const std::optional<std::size_t> open = bar.open_tab();
    if (!open) {
        bar.pick_file_entry(std::nullopt);
        return;
    }
    if (escape_pressed_exact(input)) {
        bar.pick_file_entry(std::nullopt);
        bar.request_close();
        return;
    }
    if (*open != 0) {
        bar.pick_file_entry(std::nullopt);
        return;
    }
    handle_file_menu(app, ui, input, bar);
}

}  // namespace quorvel
