/*
 * Looks up the character a key types without Shift, taking letters and digits by offset into a
 * string and the punctuation keys and Space from a switch. The offsets hold only while the letter
 * keys, and likewise the digit keys, are numbered without gaps.
 */
#include "app/keys.h"

namespace quorvel {

std::string_view key_symbol(Key key) {
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
    static constexpr std::string_view kDigits = "0123456789";
    if (is_letter(key)) return kLetters.substr(int(key) - int(Key::A), 1);
    if (is_digit(key)) return kDigits.substr(int(key) - int(Key::Num0), 1);
    switch (key) {
    case Key::Space: return " ";
    case Key::Colon: return ":";
    case Key::Comma: return ",";
    case Key::Backslash: return "\\";
    case Key::Slash: return "/";
    case Key::Pipe: return "|";
    case Key::Questionmark: return "?";
    case Key::Exclamationmark: return "!";
    case Key::OpenBracket: return "[";
    case Key::CloseBracket: return "]";
    case Key::OpenCurlyBracket: return "{";
    case Key::CloseCurlyBracket: return "}";
    case Key::Backtick: return "`";
    case Key::Minus: return "-";
    case Key::Period: return ".";
    case Key::Plus: return "+";
    case Key::Equals: return "=";
    case Key::Semicolon: return ";";
    case Key::Quote: return "'";
    // Callers get an empty view, not an error, for a key without a character.
    default: return "";
    }
}

}  // namespace quorvel
