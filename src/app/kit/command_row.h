// What a feature's commands header needs to declare its rows (CommandRow, in command.h): the
// default chords and the list type its record holds. The files that own the operations declare
// their rows, each a named constant in namespace `cmd`, and list them; the list of features
// gathers the lists into one table ordered by palette place, and a row listed twice, two rows of
// one name, one default chord or one palette place, or a row without its facts fails to compile.
#pragma once

#include <array>
#include <cstddef>
#include <span>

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

// A feature's list of its rows, as its record holds it.
using CommandList = std::span<const CommandRow* const>;

// The checks below run at compile time, where the sanitizer build refuses to compare addresses
// (a row's payload with null, two rows with each other). So they tell a payload row by its empty
// title, and a row listed twice by its name; payload_facts_whole checks the rest when the
// program's tests run.

// Whether the row carries a payload (its title then comes from the payload).
constexpr bool payload_row(const CommandRow& row) { return row.title.empty(); }

// How many command values the rows stand for: one for a plain row, one per listed value for a
// payload row.
constexpr std::size_t command_value_count(std::span<const CommandRow* const> rows) {
    std::size_t n = 0;
    for (const CommandRow* row : rows) n += payload_row(*row) ? row->payload->values.size() : 1;
    return n;
}

// Whether every row has a name and a tab, every payload row its values, and no two rows share a
// name (a row listed twice shares its own) or a default chord. A row without a title and without
// a payload fails too: reading its payload is no constant expression.
constexpr bool row_facts_unique(std::span<const CommandRow* const> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CommandRow& row = *rows[i];
        if (row.name.empty() || row.tab.empty()) return false;
        if (payload_row(row) && row.payload->values.empty()) return false;
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            if (rows[j]->name == row.name) return false;
            if (!row.chord.is_none() && rows[j]->chord == row.chord) return false;
        }
    }
    return true;
}

// Whether each row carries a payload exactly when it has no title, and each payload its title
// and id functions.
inline bool payload_facts_whole(std::span<const CommandRow* const> rows) {
    for (const CommandRow* row : rows) {
        if (row->title.empty() != (row->payload != nullptr)) return false;
        if (row->payload && (!row->payload->title || !row->payload->id_suffix)) return false;
    }
    return true;
}

// Whether every row has its operation: no command is listed without one to run.
constexpr bool every_row_runs(std::span<const CommandRow* const> rows) {
    for (const CommandRow* row : rows) {
        if (!row->run) return false;
    }
    return true;
}

// Whether every row of a list sorted by palette place has a place and no two share one.
constexpr bool palette_places_unique(std::span<const CommandRow* const> sorted) {
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i]->palette == 0) return false;
        if (i > 0 && sorted[i]->palette == sorted[i - 1]->palette) return false;
    }
    return true;
}

// The rows of all lists, ordered by palette place (N: how many rows the lists hold).
template <std::size_t N>
constexpr std::array<const CommandRow*, N> rows_by_palette(std::span<const CommandList> lists) {
    std::array<const CommandRow*, N> out{};
    std::size_t n = 0;
    for (const CommandList& list : lists) {
        for (const CommandRow* row : list) {
            std::size_t i = n++;
            for (; i > 0 && row->palette < out[i - 1]->palette; --i) out[i] = out[i - 1];
            out[i] = row;
        }
    }
    return out;
}

// Every command value of rows sorted by palette place, each payload row spread into its values
// (N: command_value_count of the rows).
template <std::size_t N>
constexpr std::array<Command, N> commands_of_rows(std::span<const CommandRow* const> sorted) {
    std::array<Command, N> out{};
    std::size_t n = 0;
    for (const CommandRow* row : sorted) {
        if (!payload_row(*row)) {
            out[n++] = Command(*row);
            continue;
        }
        for (const std::uint16_t value : row->payload->values) out[n++] = Command(*row, value);
    }
    return out;
}

// The gathered rows of every feature, ordered by palette place (the table the list of features
// holds).
std::span<const CommandRow* const> command_rows();

}  // namespace quorvel
