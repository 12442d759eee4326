/*
 * Maps keys to the character they type and to their written names, and maps names back to keys.
 * Tables are indexed by a key's distance from the first key of its range, so their order must
 * follow the Key enum. key_by_name searches the results of key_name first and tries other
 * spellings only after that, so both directions share one set of written names.
 */
#include "app/input/keys.h"

namespace quorvel {

std::string_view key_symbol(Key key) {
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
    static constexpr std::string_view kDigits = "0123456789";
    // Q is key 62 and A is 46, so the offset is 16 and the result is "q". The view points into
    // static storage and stays valid after the return.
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
    // Arrows, Enter, Tab, function keys and modifier keys end here, as does IntlBackslash.
    default: return "";
    }
}

}  // namespace quorvel

namespace quorvel {

namespace {

// Keys 0 to 35, then 107 to 116, by their written names.
constexpr std::string_view kNamedKeys[] = {
    "Down", "Left", "Right", "Up", "Escape", "Tab", "Backspace", "Enter", "Space", "Insert", "Delete", "Home",
    "End", "PageUp", "PageDown", "Copy", "Cut", "Paste", "Colon", "Comma", "Backslash", "Slash", "Pipe",
    "Questionmark", "Exclamationmark", "OpenBracket", "CloseBracket", "OpenCurlyBracket", "CloseCurlyBracket",
    "Backtick", "Minus", "Period", "Plus", "Equals", "Semicolon", "Quote",
};
// Entry 0 belongs to key 107 and entry 9 to key 116; a key added to the enum's end needs its name
// here and a larger kKeyCount.
constexpr std::string_view kLateKeys[] = {
    "BrowserBack", "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft", "AltRight",
    "SuperLeft", "SuperRight", "IntlBackslash",
};
constexpr std::string_view kFunctionKeys[] = {
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "F25", "F26", "F27", "F28", "F29", "F30", "F31", "F32", "F33", "F34", "F35",
};
// A character's position equals its digit, which lets key_name index the string and digit_after
// search it.
constexpr std::string_view kDigitNames = "0123456789";
constexpr std::string_view kLetterNames = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

struct Alias {
    std::string_view name;
    Key key;
};
// Consulted last, by exact comparison, so a spelling equal to a written name would never be
// reached here. Several spellings may share a key.
constexpr Alias kAliases[] = {
    {"ArrowDown", Key::Down}, {"\xE2\x8F\xB7", Key::Down}, {"ArrowLeft", Key::Left}, {"\xE2\x8F\xB4", Key::Left},
    {"ArrowRight", Key::Right}, {"\xE2\x8F\xB5", Key::Right}, {"ArrowUp", Key::Up}, {"\xE2\x8F\xB6", Key::Up},
    {"Esc", Key::Escape}, {"Return", Key::Enter}, {"NumpadEnter", Key::Enter}, {" ", Key::Space},
    {"Help", Key::Insert}, {":", Key::Colon}, {",", Key::Comma}, {"NumpadComma", Key::Comma},
    {"\\", Key::Backslash}, {"/", Key::Slash}, {"NumpadDivide", Key::Slash}, {"|", Key::Pipe},
    {"?", Key::Questionmark}, {"!", Key::Exclamationmark}, {"[", Key::OpenBracket},
    {"BracketLeft", Key::OpenBracket}, {"]", Key::CloseBracket}, {"BracketRight", Key::CloseBracket},
    {"{", Key::OpenCurlyBracket}, {"}", Key::CloseCurlyBracket}, {"`", Key::Backtick},
    {"Backquote", Key::Backtick}, {"Grave", Key::Backtick}, {"-", Key::Minus}, {"\xE2\x88\x92", Key::Minus},
    {"NumpadSubtract", Key::Minus}, {".", Key::Period}, {"NumpadDecimal", Key::Period}, {"+", Key::Plus},
    {"NumpadAdd", Key::Plus}, {"=", Key::Equals}, {"Equal", Key::Equals}, {"NumpadEqual", Key::Equals},
    {";", Key::Semicolon}, {"'", Key::Quote}, {"MetaLeft", Key::SuperLeft}, {"OSLeft", Key::SuperLeft},
    {"MetaRight", Key::SuperRight}, {"OSRight", Key::SuperRight},
};

// Accepts exactly one digit after the prefix: "Digit7" gives 7, while "Digit12" and "DigitX" give
// none. The length test also ensures that back() has a character to read.
std::optional<std::size_t> digit_after(std::string_view text, std::string_view prefix) {
    if (text.size() != prefix.size() + 1 || text.substr(0, prefix.size()) != prefix) return std::nullopt;
    const std::size_t at = kDigitNames.find(text.back());
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

}  // namespace

// The tests run in an order that leaves only keys 107 to 116 for kLateKeys, since lower numbers
// have returned by then.
std::string_view key_name(Key key) {
    const int k = int(key);
    if (k <= int(Key::Quote)) return kNamedKeys[k];
    if (is_digit(key)) return kDigitNames.substr(std::size_t(k - int(Key::Num0)), 1);
    if (is_letter(key)) return kLetterNames.substr(std::size_t(k - int(Key::A)), 1);
    if (key >= Key::F1 && key <= Key::F35) return kFunctionKeys[k - int(Key::F1)];
    // A chord's key byte can hold numbers up to 255; those from 117 on get an empty name instead
    // of an index past the table.
    if (k < kKeyCount) return kLateKeys[k - int(Key::BrowserBack)];
    return {};
}

std::optional<Key> key_by_name(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Written names win over every other spelling; "Q" and "7" are already found here. Empty text
    // was turned away above, so it cannot match a key without a name.
    for (int k = 0; k < kKeyCount; ++k) {
        if (key_name(Key(k)) == text) return Key(k);
    }
    // Written names use capitals, so a lower-case letter needs its own step: "q" is 16 past "a",
    // giving key 62.
    if (text.size() == 1 && text[0] >= 'a' && text[0] <= 'z') return Key(int(Key::A) + (text[0] - 'a'));
    if (text.size() == 4 && text.substr(0, 3) == "Key" && text[3] >= 'A' && text[3] <= 'Z')
        return Key(int(Key::A) + (text[3] - 'A'));
    // "Digit7" gives 36 + 7 = 43, the same key as "7".
    if (auto d = digit_after(text, "Digit")) return Key(int(Key::Num0) + int(*d));
    // Keypad digits share the keys of the digit row, so the difference is lost. Names such as
    // "NumpadAdd" fail the length test and go on to the aliases.
    if (auto d = digit_after(text, "Numpad")) return Key(int(Key::Num0) + int(*d));
    for (const Alias& a : kAliases) {
        if (a.name == text) return a.key;
    }
    return std::nullopt;
}

}  // namespace quorvel
