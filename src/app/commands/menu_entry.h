// One ribbon or menu entry for a command, drawn the same way everywhere: its translated title,
// its effective chord as shortcut text, a check box for the switch commands, the File-menu
// access letter while the File drop-down is open, and greyed while the command cannot run now. Clicking returns the command; the
// frame runs it after the menus are drawn.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command.h"

struct ImGuiContext;

namespace quorvel {

struct App;

// What an entry shows, worked out before it is drawn.
struct MenuEntryView {
    std::string label;     // a switch: title, then a tab and the chord text when it has a chord
    std::string shortcut;  // a button: the text at its right edge (may be empty)
    bool check_box = false;
    bool checked = false;
    bool enabled = false;
    bool highlighted = false;  // the File-menu entry that its shared access letter picked
    std::optional<std::string_view> reason;  // hover text of a command without an operation (none is built so)
};

// The separator between a File-menu access letter and a chord: two blanks, a middle dot, two
// blanks.
inline constexpr std::string_view kAccessSeparator = "  \xC2\xB7  ";

// `file_entry_pick`: the File-menu entry that an access letter shared by several entries picked
// (highlighted while the File drop-down is open).
MenuEntryView menu_entry_view(const App& app, Command command, bool file_tab_open,
                              std::optional<Command> file_entry_pick = std::nullopt);

// Draws the entry into the current menu of `ui` and returns the command when it was chosen in
// this frame. `file_tab_open` says that the entry is drawn in the File drop-down.
std::optional<Command> menu_item(App& app, ImGuiContext* ui, Command command, bool file_tab_open = false);

}  // namespace quorvel
