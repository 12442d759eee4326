// The two text forms of a Chord: the stored form of the state file ("ctrl+alt+F",
// "rawctrl+F6", "none"), which reads back to the same chord, and the form people see beside
// menu entries and in messages ("Ctrl+Alt+F"). Modifier words are never translated.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/input/keys.h"

namespace quorvel {

// "ctrl+" for the command modifier, "rawctrl+" for the physical Control key alone, then
// "alt+", "shift+" and the key's written name; "none" for no chord. mac_cmd is never written.
std::string chord_to_text(const Chord& chord);

enum class ChordTextError : std::uint8_t { UnknownKey };
// Reads the stored form: "none" gives Chord::none(); the prefixes may come in any order and
// repeat; a remainder that names no key (also an empty one) is an error.
std::expected<Chord, ChordTextError> parse_chord(std::string_view text);

// "Ctrl" (command or physical Control), "Alt", "Shift", each followed by "+", then the key as
// people read it (key_display_text): "Ctrl+Shift+P", "Ctrl+]", "Ctrl+Alt+/". Empty for no chord.
std::string chord_display_text(const Chord& chord);

// The key as shown beside menu entries: a punctuation key as its character ("]", "{", "=",
// "-", ";", "\\", "/"), every other key by its written name ("F3", "Down", "Space", "Q").
std::string_view key_display_text(Key key);

}  // namespace quorvel
