// The ribbon's menus as data: every drop-down and submenu is a list of lines worked out from the
// App before anything is drawn (what each line shows, whether it is greyed and why, what
// choosing it does), and one routine draws any such list. Tests walk the same lists the window
// draws. Choosing a line never changes the App while the menus are drawn: a command goes into
// the frame's one command slot, a direct change is kept as an action, and both are carried out
// after the menu row.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command.h"

namespace quorvel {

struct App;
struct CommandContext;

// What the choices of one frame ask for: the command slot (the first command chosen wins,
// except the theme and scale radio buttons, which replace it) and the direct changes in the
// order they were chosen.
struct MenuPick {
    std::optional<Command> command;
    std::vector<std::function<void(CommandContext&)>> actions;
    bool close_menus = false;  // a choice closes the whole drop-down

    void offer(Command c) {
        if (!command) command = c;
    }
    bool empty() const { return !command && actions.empty(); }
};

struct MenuLine;
using MenuLines = std::vector<MenuLine>;
// Works out a submenu's lines; called only while that submenu is open (and by tests).
using MenuContents = std::function<MenuLines(const App&)>;

struct MenuLine {
    enum class Kind : std::uint8_t {
        Entry,      // a button
        Check,      // a check box
        Radio,      // one choice of a group
        Separator,
        Submenu,
        Label,      // text that cannot be chosen
        Widget,     // a row of its own controls (a number field beside a check box, a list)
    };
    Kind kind = Kind::Entry;
    std::string name;      // English and stable: the item's name for tests under the menu's path
    std::string text;      // as shown, in the interface language (outside text as it is)
    std::string shortcut;  // the chord text at the right edge
    bool checked = false;  // a ticked check box, a selected radio button or entry
    bool enabled = true;
    std::string hover;              // hover text, empty for none
    bool hover_only_when_greyed = false;
    std::optional<Command> command;     // chosen: offered to the slot
    bool replaces_command = false;      // chosen: written into the slot whatever it held
    std::function<void(CommandContext&)> action;  // chosen: kept to run after the menu row
    bool closes = false;                // chosen: the whole drop-down closes
    MenuContents contents;              // Submenu
    float min_width = 0;                // Submenu: its least width in points
    // Widget: draws the row and records what it was asked for.
    std::function<void(MenuPick&)> widget;
};

// Lines of the common kinds.
MenuLine separator_line();
MenuLine label_line(std::string name, std::string text);
// A command entry as the ribbon draws it (title, chord, check box for switches, greyed with the
// reason when it cannot run); `file_tab_open` adds the File-menu access keys.
MenuLine command_line(const App& app, Command command, bool file_tab_open = false);
MenuLine submenu_line(std::string name, std::string text, bool enabled, MenuContents contents);
MenuLine action_line(std::string name, std::string text, std::function<void(CommandContext&)> action,
                     bool closes = false);

// Draws the lines into the current menu of the toolkit; each line is noted for tests as
// "{path}/{name}". What was chosen goes into `pick`.
void draw_menu_lines(const App& app, std::span<const MenuLine> lines, std::string_view path, MenuPick& pick);

// Runs what the frame's choices asked for: the actions in order, then the command once.
void carry_out(CommandContext& context, MenuPick& pick);

}  // namespace quorvel
