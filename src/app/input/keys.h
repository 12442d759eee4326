// The keys of the interface, numbered as the key table of key bindings numbers them (0 to 116),
// the modifier set held with a key, and the Chord a command is bound to.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel {

enum class Key : std::uint8_t {
    Down = 0, Left, Right, Up, Escape, Tab, Backspace, Enter, Space, Insert, Delete, Home, End,
    PageUp, PageDown, Copy, Cut, Paste, Colon, Comma, Backslash, Slash, Pipe, Questionmark,
    Exclamationmark, OpenBracket, CloseBracket, OpenCurlyBracket, CloseCurlyBracket, Backtick,
    Minus, Period, Plus, Equals, Semicolon, Quote,
    Num0 = 36, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    A = 46, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    F1 = 72, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19,
    F20, F21, F22, F23, F24, F25, F26, F27, F28, F29, F30, F31, F32, F33, F34, F35,
    BrowserBack = 107, ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight,
    SuperLeft, SuperRight, IntlBackslash,
};

inline constexpr int kKeyCount = 117;

inline constexpr bool is_letter(Key k) { return k >= Key::A && k <= Key::Z; }
inline constexpr bool is_digit(Key k) { return k >= Key::Num0 && k <= Key::Num9; }

// The character a key types without Shift ("a" for A, "7" for Num7, "=" for Equals, " " for
// Space), or "" for keys that type nothing. Used to drop the text a command's key produced.
std::string_view key_symbol(Key key);

// The name a key is written with in stored chords ("Down", "7", "Q", "F12", "CloseBracket").
std::string_view key_name(Key key);
// The key whose written name or accepted other name is exactly `text` ("ArrowDown", "Esc",
// "Digit7", "KeyQ", "q", "]", "Return"), or none. Names are compared exactly, except that a single
// letter is accepted in either case.
std::optional<Key> key_by_name(std::string_view text);

// Modifiers held with a key. On this platform the Control key sets both ctrl and command;
// mac_cmd is never set.
struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;
    bool command = false;

    static constexpr Modifiers none() { return {}; }
    static constexpr Modifiers control() { return {false, true, false, false, true}; }
    bool operator==(const Modifiers&) const = default;
};

// A key chord in six bytes; an alt byte of 2 means "no chord".
struct Chord {
    std::uint8_t alt = 2;
    std::uint8_t ctrl = 0;
    std::uint8_t shift = 0;
    std::uint8_t mac_cmd = 0;
    std::uint8_t command = 0;
    std::uint8_t key = 0;

    static constexpr Chord none() { return {}; }
    static constexpr Chord of(Key k, Modifiers m = {}) {
        return {std::uint8_t(m.alt), std::uint8_t(m.ctrl), std::uint8_t(m.shift),
                std::uint8_t(m.mac_cmd), std::uint8_t(m.command), std::uint8_t(k)};
    }
    // Ctrl as the portable command modifier (what default chords use).
    static constexpr Chord ctrl_of(Key k, bool shift = false, bool alt = false) {
        return {std::uint8_t(alt), 0, std::uint8_t(shift), 0, 1, std::uint8_t(k)};
    }
    constexpr bool is_none() const { return alt == 2; }
    constexpr Key key_value() const { return Key(key); }
    constexpr Modifiers modifiers() const {
        return {alt == 1, ctrl == 1, shift == 1, mac_cmd == 1, command == 1};
    }
    bool operator==(const Chord&) const = default;
};

}  // namespace quorvel
