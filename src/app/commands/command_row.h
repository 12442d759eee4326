// One row per command beside the operation it runs: its facts (the variant's name, from which
// its stored text id comes, its English title, the ribbon tab it is listed under and its default
// chord), what runs it, when it may run and, for the switch commands, whether it is on. The
// files that own the operations declare their rows; the list of features gathers them into one
// table indexed by the command's variant, and a command with two rows or none, or two rows of
// one name or one default chord, fails to compile.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "app/commands/command.h"

namespace quorvel {

struct App;
struct CommandContext;

// The default chords of the rows. "ctrl" is the portable command modifier; raw_ctrl holds the
// physical Control key (NextTab and PrevTab only). Every default chord reaches the program
// under X11 on the common layouts: Ctrl+Alt+F1…F12 switch the console there and never arrive,
// so none of those is a default. Punctuation keys are named by their US position on every
// layout, a brace being Shift on a bracket key.
namespace chords {
constexpr Chord plain(Key k) { return Chord::of(k); }
constexpr Chord ctrl(Key k) { return Chord::ctrl_of(k); }
constexpr Chord ctrl_shift(Key k) { return Chord::ctrl_of(k, true); }
constexpr Chord ctrl_alt(Key k) { return Chord::ctrl_of(k, false, true); }
constexpr Chord alt(Key k) { return Chord::of(k, Modifiers{.alt = true}); }
constexpr Chord alt_shift(Key k) { return Chord::of(k, Modifiers{.alt = true, .shift = true}); }
constexpr Chord shift(Key k) { return Chord::of(k, Modifiers{.shift = true}); }
constexpr Chord raw_ctrl(Key k) { return Chord::of(k, Modifiers{.ctrl = true}); }
constexpr Chord raw_ctrl_shift(Key k) { return Chord::of(k, Modifiers{.ctrl = true, .shift = true}); }
}  // namespace chords

struct CommandRow {
    CommandKind kind = CommandKind::New;
    // Its place in the palette and the key list (all_commands): rows are listed by increasing
    // place, a payload variant's values one after another at its place. Places are kept 10
    // apart, so that a new command takes a free one between its neighbours.
    std::uint16_t palette = 0;
    // The variant's name as the enumeration writes it ("FoldAll1"); the stored text id is made
    // from it ("fold_all1").
    std::string_view name;
    // The English title (the translation key); empty for the five payload variants, whose
    // titles come from their payload.
    std::string_view title;
    // The English name of the ribbon tab the command is listed under.
    std::string_view tab;
    // The default chord; the payload variants' chords come from their payload.
    Chord chord = Chord::none();
    // The operation; null: this build does not have it (the command is greyed out with a reason
    // and running it says so).
    void (*run)(CommandContext&, Command) = nullptr;
    // Whether it may run now; null: whenever the build has it.
    bool (*enabled)(const App&, Command) = nullptr;
    // A switch command (drawn as a check box) and whether it is on; null: never on.
    bool is_switch = false;
    bool (*checked)(const App&, Command) = nullptr;
};

using CommandTable = std::array<CommandRow, kCommandKindCount>;

// Whether the lists hold exactly one row for each variant.
constexpr bool one_row_per_command(std::span<const std::span<const CommandRow>> lists) {
    std::array<int, kCommandKindCount> seen{};
    for (const auto& list : lists) {
        for (const CommandRow& row : list) {
            if (std::size_t(row.kind) >= kCommandKindCount) return false;
            ++seen[std::size_t(row.kind)];
        }
    }
    for (const int n : seen) {
        if (n != 1) return false;
    }
    return true;
}

constexpr bool one_row_per_command(std::initializer_list<std::span<const CommandRow>> lists) {
    return one_row_per_command(std::span(lists.begin(), lists.size()));
}

// Whether every row has a name and a tab, every plain variant a title, and no two rows share a
// name or a default chord.
constexpr bool row_facts_unique(std::span<const CommandRow> table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        const CommandRow& row = table[i];
        if (row.name.empty() || row.tab.empty()) return false;
        if (row.title.empty() != carries_payload(row.kind)) return false;
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            if (table[j].name == row.name) return false;
            if (!row.chord.is_none() && table[j].chord == row.chord) return false;
        }
    }
    return true;
}

// Whether every row has a place in the palette and no two share one.
constexpr bool palette_places_unique(std::span<const CommandRow> table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].palette == 0) return false;
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            if (table[j].palette == table[i].palette) return false;
        }
    }
    return true;
}

// The lists' rows at their variants' places.
constexpr CommandTable gather_command_rows(std::span<const std::span<const CommandRow>> lists) {
    CommandTable table{};
    for (const auto& list : lists) {
        for (const CommandRow& row : list) table[std::size_t(row.kind)] = row;
    }
    return table;
}

constexpr CommandTable gather_command_rows(std::initializer_list<std::span<const CommandRow>> lists) {
    return gather_command_rows(std::span(lists.begin(), lists.size()));
}

// The gathered table of every feature's rows, indexed by variant (the one the list of features
// holds).
const CommandTable& command_table();

}  // namespace quorvel
