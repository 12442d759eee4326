/*
 * Converts chords to and from their stored text, and to the text people see. chord_to_text and
 * parse_chord must agree on prefixes and key names, or saved bindings would no longer load; the
 * display form is never read back.
 */
#include "app/commands/chord_text.h"

namespace quorvel {

std::string chord_to_text(const Chord& chord) {
    if (chord.is_none()) return "none";
    std::string out;
    // When both flags are set, only "ctrl+" is written; "rawctrl+" needs ctrl without command.
    if (chord.command == 1) out += "ctrl+";
    else if (chord.ctrl == 1) out += "rawctrl+";
    if (chord.alt == 1) out += "alt+";
    if (chord.shift == 1) out += "shift+";
    out += key_name(chord.key_value());
    return out;
}

std::expected<Chord, ChordTextError> parse_chord(std::string_view text) {
    if (text == "none") return Chord::none();
    Modifiers m;
    // Each pass strips one prefix, so "shift+ctrl+F" leaves "F" and is later written as
    // "ctrl+shift+F". Prefixes are case-sensitive.
    for (;;) {
        if (text.starts_with("ctrl+")) {
            m.command = true;
            text.remove_prefix(5);
        } else if (text.starts_with("rawctrl+")) {
            m.ctrl = true;
            text.remove_prefix(8);
        } else if (text.starts_with("alt+")) {
            m.alt = true;
            text.remove_prefix(4);
        } else if (text.starts_with("shift+")) {
            m.shift = true;
            text.remove_prefix(6);
        } else {
            break;
        }
    }
    const auto key = key_by_name(text);
    if (!key) return std::unexpected(ChordTextError::UnknownKey);
    return Chord::of(*key, m);
}

std::string chord_display_text(const Chord& chord) {
    if (chord.is_none()) return {};
    std::string out;
    // Both kinds of Ctrl look the same here: "rawctrl+F6" shows as "Ctrl+F6".
    if (chord.ctrl == 1 || chord.command == 1) out += "Ctrl+";
    if (chord.alt == 1) out += "Alt+";
    if (chord.shift == 1) out += "Shift+";
    out += key_display_text(chord.key_value());
    return out;
}

std::string_view key_display_text(Key key) {
    // A punctuation key reads as the character on it: "Ctrl+]" rather than "Ctrl+CloseBracket".
    if (key >= Key::Colon && key <= Key::Quote) return key_symbol(key);
    return key_name(key);
}

}  // namespace quorvel
