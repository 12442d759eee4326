// Key bindings: the three kinds of things a chord can be given to (a command, a ribbon tab whose
// drop-down it opens, an entry of the File drop-down that its access key runs), their stored
// ids and default chords, which chords each may take, and the map of the person's overrides.
// The map holds overrides only: a target without an entry has its default chord, an entry of
// no chord is a removed binding. Every reader asks the map for the effective chord.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/commands/command.h"
#include "app/input/keys.h"

namespace quorvel {

// The ribbon tabs in ribbon order, with the letter that Alt opens each with.
struct RibbonTabKey {
    std::string_view tab;
    Key letter;
};
inline constexpr std::size_t kRibbonTabCount = 11;
std::span<const RibbonTabKey, kRibbonTabCount> ribbon_tab_keys();

// The File drop-down's entries in their order, in six groups, with their default access keys
// (menus/file_menu_entries.cpp holds them, beside the commands they name).
struct FileMenuEntry {
    std::uint8_t group = 0;  // 1 to 6
    Command command;
    std::optional<Key> access;
};
inline constexpr std::size_t kFileMenuEntryCount = 18;
std::span<const FileMenuEntry, kFileMenuEntryCount> file_menu_groups();
bool is_file_menu_command(Command command);

enum class TargetKind : std::uint8_t { Command = 0, Menu = 1, FileMenu = 2 };

struct BindingTarget {
    TargetKind kind = TargetKind::Command;
    Command command;        // Command and FileMenu
    std::uint8_t tab = 0;   // Menu: the place in ribbon_tab_keys

    static constexpr BindingTarget of(Command c) { return {TargetKind::Command, c, 0}; }
    static constexpr BindingTarget menu(std::uint8_t tab_index) { return {TargetKind::Menu, Command(), tab_index}; }
    static constexpr BindingTarget file_menu(Command c) { return {TargetKind::FileMenu, c, 0}; }
    // The Menu target of a tab named exactly as the ribbon names it, or none.
    static std::optional<BindingTarget> menu_named(std::string_view tab_name);

    std::string_view tab_name() const;
    constexpr bool operator==(const BindingTarget& o) const {
        if (kind != o.kind) return false;
        return kind == TargetKind::Menu ? tab == o.tab : command == o.command;
    }

    // "find", "goto_tab.3", "menu.view", "file_menu.save".
    std::string id_text() const;
    static std::optional<BindingTarget> parse_id(std::string_view text);
    Chord default_chord() const;
};

struct BindingTargetHash {
    std::size_t operator()(const BindingTarget& t) const noexcept;
};

// Every target in its fixed order: the ribbon tabs, the File-menu entries, then a Command target
// for every value of all_commands (kRibbonTabCount + kFileMenuEntryCount + all_commands().size()
// of them). A constant table.
std::span<const BindingTarget> all_binding_targets();

// Whether `chord` may be bound to `target`: File-menu entries take one letter or digit without
// modifiers; commands and tabs refuse the Copy, Cut and Paste keys, Shift+Insert, Shift+Delete,
// Ctrl+Insert, plain Escape and the clipboard chords that the toolkit keeps for itself.
bool chord_allowed_for(const BindingTarget& target, const Chord& chord);

class KeyBindings {
public:
    using Map = std::unordered_map<BindingTarget, Chord, BindingTargetHash>;

    // The stored override, else the default; Chord::none() when the target has no chord.
    Chord chord_for(const BindingTarget& target) const;
    Chord chord_for_command(Command command) const { return chord_for(BindingTarget::of(command)); }
    bool has_entry(const BindingTarget& target) const { return map_.contains(target); }
    // Stores an override; Chord::none() removes the target's chord.
    void set(const BindingTarget& target, const Chord& chord) { map_.insert_or_assign(target, chord); }
    // Drops the override, so that the default applies again.
    void reset(const BindingTarget& target) { map_.erase(target); }
    void clear() { map_.clear(); }
    const Map& entries() const { return map_; }

private:
    Map map_;
};

// `text`, then the command's effective chord as people read it in parentheses ("Find previous
// (Ctrl+F3)"); `text` alone when the command has no chord. Hover texts that name a chord are
// made with it, so that they follow the person's bindings.
std::string text_with_chord(std::string text, Command command, const KeyBindings& bindings);

// The command with its effective chord, or none when it has no chord.
std::optional<std::pair<Command, Chord>> command_with_chord(const KeyBindings& bindings, Command command);

// Whether `candidate` holds `chord` against `target` being given it: another target of the
// same group (File-menu entries among themselves, commands and tabs together) whose effective
// chord has the same key, Alt and Shift and a Ctrl part that the new chord's Ctrl part covers.
bool action_has_chord(const BindingTarget& target, const KeyBindings& bindings, const Chord& chord,
                      const BindingTarget& candidate);

// The targets that lose `chord` when it is bound to `target`, in the order of
// all_binding_targets; empty for no chord. When resetting a File-menu entry, entries that
// still hold the same default letter without an override keep it.
std::vector<BindingTarget> targets_holding_chord(const KeyBindings& bindings, const BindingTarget& target,
                                                 const Chord& chord, bool reset);

// The File-menu entry `command` when its effective access key is `key` and it is enabled now.
std::optional<Command> file_menu_entry_for_key(const KeyBindings& bindings, Key key, Command command,
                                               const std::function<bool(Command)>& enabled);

// Every command with a chord, in all_commands order, then stably sorted by the number of
// modifiers (Alt, Shift, and Ctrl counted once), most first, so that Ctrl+Shift+F4 is tested
// before Ctrl+F4.
std::vector<std::pair<Command, Chord>> all_commands_with_chords(const KeyBindings& bindings);

// The map's entries as stored pairs (target id, chord text), in the map's own order.
std::vector<std::pair<std::string, std::string>> key_binding_pairs(const KeyBindings& bindings);
// The state file's lines for the map, "key=<target id>=<chord text>", one per entry.
std::vector<std::string> key_binding_lines(const KeyBindings& bindings);
// The (id, chord text) pair of what follows "key=", split at its first "="; none without one.
std::optional<std::pair<std::string, std::string>> split_key_binding(std::string_view after_key);
// A map from stored pairs in file order: pairs whose id or chord does not read, or whose chord
// the target may not take, are dropped; "none" is kept as a removed binding; a later pair for
// a target replaces an earlier one.
KeyBindings build_binding_map(std::span<const std::pair<std::string, std::string>> pairs);

}  // namespace quorvel
