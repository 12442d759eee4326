/*
 * Answers questions about a command from its row, or from the row's payload facts when it carries
 * a payload. A command without a row gets an empty answer, so callers need no null test first.
 */
#include "app/commands/command.h"


namespace quorvel {

namespace {

// "FoldAll1" → "fold_all1": capitals lower-cased, an underscore before each one but the first.
void append_snake_case(std::string& out, std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            // The first capital gets no underscore: "HexView" becomes "hex_view". Digits pass
            // unchanged.
            if (i > 0) out += '_';
            out += char(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
}

}  // namespace

std::string_view command_name(Command command) { return command.row ? command.row->name : std::string_view(); }

std::string Command::id_text() const {
    std::string out;
    if (!row) return out;
    append_snake_case(out, row->name);
    if (row->payload) {
        out += '.';
        out += row->payload->id_suffix(payload);
    }
    return out;
}

// Compares against freshly built ids, so whatever id_text writes for a listed command reads back
// without a second spelling rule.
std::optional<Command> Command::parse_id(std::string_view text) {
    for (const Command& c : all_commands()) {
        if (c.id_text() == text) return c;
    }
    return std::nullopt;
}

std::string_view command_title(Command command) {
    if (!command.row) return {};
    // Called without a null test: a payload row must provide its title function.
    if (command.row->payload) return command.row->payload->title(command.payload);
    return command.row->title;
}

Chord default_chord(Command command) {
    if (!command.row) return Chord::none();
    // A payload row's own chord field is never consulted, even when its payload has no chord
    // function.
    if (command.row->payload) {
        const auto chord = command.row->payload->chord;
        return chord ? chord(command.payload) : Chord::none();
    }
    return command.row->chord;
}

std::string_view command_tab(Command command) {
    if (!command.row) return {};
    // Unlike the chord, a missing tab function falls back to the row's tab.
    if (command.row->payload && command.row->payload->tab) return command.row->payload->tab(command.payload);
    return command.row->tab;
}

ChordFacts chord_facts(Command command) {
    if (!command.row) return {};
    if (command.row->payload) return command.row->payload->keys ? command.row->payload->keys(command.payload) : ChordFacts{};
    return command.row->keys;
}

}  // namespace quorvel
