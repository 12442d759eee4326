// One row per command beside the operation it runs: what runs it, when it may run and, for the
// switch commands, whether it is on. The files that own the operations declare their rows;
// command_table gathers them into one table indexed by the command's variant, and a command
// with two rows or none fails to compile.
#pragma once

#include <array>
#include <initializer_list>
#include <span>

#include "app/commands/command.h"

namespace quorvel {

struct App;
struct CommandContext;

struct CommandRow {
    CommandKind kind = CommandKind::New;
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
constexpr bool one_row_per_command(std::initializer_list<std::span<const CommandRow>> lists) {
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

// The lists' rows at their variants' places.
constexpr CommandTable gather_command_rows(std::initializer_list<std::span<const CommandRow>> lists) {
    CommandTable table{};
    for (const auto& list : lists) {
        for (const CommandRow& row : list) table[std::size_t(row.kind)] = row;
    }
    return table;
}

}  // namespace quorvel
