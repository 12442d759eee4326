// The keys reported for presses on a US and a German keyboard layout: punctuation by its US
// position (Shift on a bracket key is the brace), letters by the layout; and every default chord
// of the program can be pressed on both layouts.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "app/commands/bindings.h"
#include "app/commands/chord_text.h"
#include "app/shell/imgui_platform.h"

namespace quorvel {
namespace {

// A key of a layout: where it sits and what the layout reports for it without Shift.
struct LayoutKey {
    // Names a physical position after the US key there, whatever the layout: SDL_SCANCODE_Y is the
    // key that types z on a German keyboard.
    SDL_Scancode scancode;
    SDL_Keycode keycode;
};

// The keys both layouts have alike (function, editing and cursor keys, digits).
std::vector<LayoutKey> common_keys() {
    std::vector<LayoutKey> keys = {
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE}, {SDL_SCANCODE_TAB, SDLK_TAB},       {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE},
        {SDL_SCANCODE_RETURN, SDLK_RETURN}, {SDL_SCANCODE_SPACE, SDLK_SPACE},   {SDL_SCANCODE_INSERT, SDLK_INSERT},
        {SDL_SCANCODE_DELETE, SDLK_DELETE}, {SDL_SCANCODE_HOME, SDLK_HOME},     {SDL_SCANCODE_END, SDLK_END},
        {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP}, {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN}, {SDL_SCANCODE_UP, SDLK_UP},
        {SDL_SCANCODE_DOWN, SDLK_DOWN},     {SDL_SCANCODE_LEFT, SDLK_LEFT},     {SDL_SCANCODE_RIGHT, SDLK_RIGHT},
        {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS}, {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS},
    };
    // F1 to F12 are numbered in a row in both of SDL's sets. F13 does not follow F12 in the
    // scancodes, so this loop cannot simply be made longer.
    for (int i = 0; i < 12; ++i) keys.push_back({SDL_Scancode(SDL_SCANCODE_F1 + i), SDL_Keycode(SDLK_F1 + i)});
    for (int i = 0; i < 9; ++i) keys.push_back({SDL_Scancode(SDL_SCANCODE_1 + i), SDL_Keycode('1' + i)});
    // 0 needs its own entry: its scancode comes after that of 9, while the character '0' comes
    // before '1'.
    keys.push_back({SDL_SCANCODE_0, SDLK_0});
    return keys;
}

std::vector<LayoutKey> us_layout() {
    std::vector<LayoutKey> keys = common_keys();
    // Both sets run through the alphabet in order, so one index gives the position and its letter:
    // i = 2 is SDL_SCANCODE_C with 'c'.
    for (int i = 0; i < 26; ++i) keys.push_back({SDL_Scancode(SDL_SCANCODE_A + i), SDL_Keycode('a' + i)});
    const LayoutKey punctuation[] = {
        {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE},     {SDL_SCANCODE_MINUS, SDLK_MINUS},         {SDL_SCANCODE_EQUALS, SDLK_EQUALS},
        {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET}, {SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET},
        {SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH}, {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON}, {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE},
        {SDL_SCANCODE_COMMA, SDLK_COMMA},         {SDL_SCANCODE_PERIOD, SDLK_PERIOD},       {SDL_SCANCODE_SLASH, SDLK_SLASH},
    };
    keys.insert(keys.end(), std::begin(punctuation), std::end(punctuation));
    return keys;
}

// German: Y and Z swapped, umlauts and other symbols on the punctuation positions.
std::vector<LayoutKey> german_layout() {
    std::vector<LayoutKey> keys = common_keys();
    for (int i = 0; i < 26; ++i) {
        SDL_Keycode letter = SDL_Keycode('a' + i);
        // At i = 24 the position named Y gets z, and at i = 25 the position named Z gets y. The
        // else keeps a letter that was just swapped from being swapped back.
        if (letter == 'y') letter = 'z';
        else if (letter == 'z') letter = 'y';
        keys.push_back({SDL_Scancode(SDL_SCANCODE_A + i), letter});
    }
    // SDL's keycode for a printable key is its Unicode value, so characters without an SDLK name
    // are given as numbers. NONUSHASH stands where the US list has BACKSLASH, and NONUSBACKSLASH
    // is an extra key that the US list lacks.
    const LayoutKey punctuation[] = {
        {SDL_SCANCODE_GRAVE, SDLK_CARET},        {SDL_SCANCODE_MINUS, SDL_Keycode(0xDF)},  // ß
        {SDL_SCANCODE_EQUALS, SDL_Keycode(0xB4)},  // dead acute
        {SDL_SCANCODE_LEFTBRACKET, SDL_Keycode(0xFC)},  // ü
        {SDL_SCANCODE_RIGHTBRACKET, SDLK_PLUS},  {SDL_SCANCODE_NONUSHASH, SDLK_HASH},
        {SDL_SCANCODE_SEMICOLON, SDL_Keycode(0xF6)},  // ö
        {SDL_SCANCODE_APOSTROPHE, SDL_Keycode(0xE4)},  // ä
        {SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS}, {SDL_SCANCODE_COMMA, SDLK_COMMA},
        {SDL_SCANCODE_PERIOD, SDLK_PERIOD},      {SDL_SCANCODE_SLASH, SDLK_MINUS},
    };
    keys.insert(keys.end(), std::begin(punctuation), std::end(punctuation));
    return keys;
}

TEST(KeyLayoutTest, PressesGiveTheirKeys) {
    struct Case {
        const char* what;
        SDL_Keycode keycode;
        SDL_Scancode scancode;
        bool shift;
        std::optional<Key> key;
    };
    // A Latin letter from the layout wins over the position, so z on the Y position gives Z. The
    // Cyrillic 0x444 is no Latin letter, so its position decides and gives A. Shift changes the
    // result for the bracket positions but not for the = key, and Plus comes from the keypad.
    const Case cases[] = {
        {"US [", SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, false, Key::OpenBracket},
        {"US Shift+[ is the brace", SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, true, Key::OpenCurlyBracket},
        {"US Shift+] is the brace", SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, true, Key::CloseCurlyBracket},
        {"US Shift+= stays Equals", SDLK_EQUALS, SDL_SCANCODE_EQUALS, true, Key::Equals},
        {"German \xC3\xBC sits where [ is", SDL_Keycode(0xFC), SDL_SCANCODE_LEFTBRACKET, false, Key::OpenBracket},
        {"German + sits where ] is", SDLK_PLUS, SDL_SCANCODE_RIGHTBRACKET, true, Key::CloseCurlyBracket},
        {"German - sits where / is", SDLK_MINUS, SDL_SCANCODE_SLASH, false, Key::Slash},
        {"German \xC3\xB6 sits where ; is", SDL_Keycode(0xF6), SDL_SCANCODE_SEMICOLON, false, Key::Semicolon},
        {"German Z is the layout's", SDLK_z, SDL_SCANCODE_Y, false, Key::Z},
        {"Cyrillic letters by position", SDL_Keycode(0x444), SDL_SCANCODE_A, false, Key::A},
        {"keypad plus", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, false, Key::Plus},
        {"German < key", SDLK_LESS, SDL_SCANCODE_NONUSBACKSLASH, false, Key::IntlBackslash},
        {"a modifier key has none", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(key_of_press(c.keycode, c.scancode, c.shift), c.key);
    }
}

TEST(KeyLayoutTest, EveryDefaultChordCanBePressedOnUsAndGermanLayouts) {
    std::vector<std::pair<std::string, Chord>> defaults;
    for (const BindingTarget& t : all_binding_targets()) {
        // A target without a default chord has no key to look for and would fail on both layouts,
        // so it is left out.
        const Chord chord = t.default_chord();
        if (!chord.is_none()) defaults.emplace_back(t.id_text(), chord);
    }
    // With an empty or very short list the loops below would pass while testing next to nothing.
    ASSERT_GT(defaults.size(), 80u);
    for (const auto& [name, layout] : {std::pair{"US", us_layout()}, std::pair{"German", german_layout()}}) {
        for (const auto& [id, chord] : defaults) {
            bool pressable = false;
            for (const LayoutKey& k : layout) {
                // Shift is passed as the chord has it because it can change the key: a chord on
                // OpenCurlyBracket is found only if the [ position is tried with Shift.
                // key_of_press takes no other modifier, so the rest of the chord plays no part
                // here.
                if (key_of_press(k.keycode, k.scancode, chord.shift == 1) == chord.key_value()) pressable = true;
            }
            EXPECT_TRUE(pressable) << id << " (" << chord_display_text(chord) << ") on the " << name << " layout";
        }
    }
}

}  // namespace
}  // namespace quorvel
