// Commands: every operation a person can start in the window, as a small value (its row and,
// for the rows that carry one, a payload), with its stored text id, its English title, its
// default chord and the ribbon tab it is listed under.
//
// A command's identity is its row: each feature declares its rows beside its operations, one
// named constant per command in namespace `cmd`, spelt `k` and the row's name
// (`inline constexpr CommandRow kSave{...}` in tabs/file_commands.h), and code names a command
// by that constant: `cmd::kSave` (it converts to a Command), `command.is(cmd::kText)` for a
// payload row whatever its payload. A row that carries a payload (a tab number, a text
// operation, a theme, a scale) has its payload facts beside it, and its feature offers the
// functions that make its values (`cmd::text(TextOp::Upper)`). The list of features
// (frame/features.cpp) gathers the rows, sorts them by palette place and checks them at compile
// time; the dispatcher, the key handling, the menus and the stored bindings read the facts
// through the functions below.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/input/keys.h"

namespace quorvel {

struct App;
struct Command;
struct CommandContext;

// How a command's chords meet the frame's keys (commands/command_keys.h reads them).
struct ChordFacts {
    // A fixed second chord the command also answers while the person has not rebound it and no
    // other target holds that chord (Redo's Ctrl+Shift+Z beside Ctrl+Y).
    Chord second = Chord::none();
    // A focused text field handles the same keys itself: the chord is left to the field then.
    bool field_keeps = false;
    // With Shift held the keys are left to the view, which extends the selection with them.
    bool not_with_shift = false;
    // Without a selection the keys are left to the view.
    bool needs_selection = false;
    // Ctrl+Plus answers as Ctrl+= (the keypad's plus and layouts with a plus key of its own).
    bool ctrl_plus_too = false;
};

// What a row that carries a payload knows of its values.
struct CommandPayload {
    // The values in the order the palette and the key list show them at the row's place.
    std::span<const std::uint16_t> values;
    // A value's English title (the translation key).
    std::string_view (*title)(std::uint16_t value) = nullptr;
    // What follows the row's id and a dot in a value's stored id ("3" of "goto_tab.3").
    std::string (*id_suffix)(std::uint16_t value) = nullptr;
    // A value's default chord; null: none has one.
    Chord (*chord)(std::uint16_t value) = nullptr;
    // How a value's chord meets the keys; null: as no chord facts say.
    ChordFacts (*keys)(std::uint16_t value) = nullptr;
    // The ribbon tab a value is listed under; null: the row's.
    std::string_view (*tab)(std::uint16_t value) = nullptr;
};

// A member that makes its holder impossible to copy: a row is its command's identity, so a
// copy of one would be another command.
struct NotCopied {
    constexpr NotCopied() = default;
    NotCopied(const NotCopied&) = delete;
    NotCopied& operator=(const NotCopied&) = delete;
};

// A command's row: its facts (its name, from which its stored text id comes, its English
// title, the ribbon tab it is listed under and its default chord), what runs it, when it may
// run and, for the switch commands, whether it is on.
struct CommandRow {
    // Its place in the palette and the key list (all_commands): rows are listed by increasing
    // place, a payload row's values one after another at its place. Places are kept 10
    // apart, so that a new command takes a free one between its neighbours.
    std::uint16_t palette = 0;
    // The command's name ("FoldAll1"); the stored text id is made from it ("fold_all1").
    std::string_view name;
    // The English title (the translation key); empty for the payload rows, whose titles come
    // from their payload.
    std::string_view title;
    // The English name of the ribbon tab the command is listed under.
    std::string_view tab;
    // The default chord; the payload rows' chords come from their payload.
    Chord chord = Chord::none();
    // How its chords meet the keys (a second chord, keys a text field keeps); the payload rows'
    // come from their payload.
    ChordFacts keys{};
    // The operation; every row has one (the command table's compile-time check).
    void (*run)(CommandContext&, Command) = nullptr;
    // Whether it may run now; null: always.
    bool (*enabled)(const App&, Command) = nullptr;
    // A switch command (drawn as a check box) and whether it is on; null: never on.
    bool is_switch = false;
    bool (*checked)(const App&, Command) = nullptr;
    // The payload's facts, for the rows that carry one; null for every other row.
    const CommandPayload* payload = nullptr;
    [[no_unique_address]] NotCopied identity{};
};

// A command value: its row and, for a payload row, the payload (the tab number, TextOp,
// UiTheme, CodeTheme or percent); 0 for every other row, whose equality ignores it.
struct Command {
    const CommandRow* row = nullptr;
    std::uint16_t payload = 0;

    constexpr Command() = default;
    constexpr Command(const CommandRow& r) : row(&r) {}  // NOLINT: rows convert freely
    constexpr Command(const CommandRow& r, std::uint16_t p) : row(&r), payload(p) {}

    // Whether the command is of `r` (any payload).
    constexpr bool is(const CommandRow& r) const { return row == &r; }
    constexpr bool carries_payload() const { return row && row->payload; }

    constexpr bool operator==(const Command& other) const {
        if (row != other.row) return false;
        return !carries_payload() || payload == other.payload;
    }

    // The stored text id ("fold_all1", "goto_tab.3", "text.sortasc", "theme.hc-dark").
    std::string id_text() const;
    // The command whose text id is exactly `text` (no trimming, no case folding), or none.
    static std::optional<Command> parse_id(std::string_view text);
};

// The row's name ("FoldAll1", "ThirdPartyLicenses").
std::string_view command_name(Command command);

// Every command value in the fixed order of the palette and the key list: the rows by their
// palette places, each payload row's values at its place (the gathered table of the list of
// features; constant, walking it allocates nothing).
std::span<const Command> all_commands();

// The English title (the translation key). Producing it never allocates.
std::string_view command_title(Command command);

// The default chord, or none (Chord::none()).
Chord default_chord(Command command);

// The English name of the ribbon tab the command is listed under.
std::string_view command_tab(Command command);

// How the command's chords meet the frame's keys.
ChordFacts chord_facts(Command command);

}  // namespace quorvel
