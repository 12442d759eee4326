#include "app/input/chord_match.h"

#include <algorithm>
#include <cctype>

namespace quorvel {

namespace {

bool is_key_event(const InputEvent& e) { return e.kind == InputKind::Key; }

// Step 3 of the exact rule: the chord's Ctrl part against the held modifiers.
bool ctrl_part_matches(const Chord& chord, const Modifiers& m) {
    if (chord.mac_cmd == 1) return m.mac_cmd && m.ctrl == (chord.ctrl == 1);
    if (chord.ctrl == 1) return m.ctrl && (chord.command != 1 || m.command);
    if (chord.command == 1) return m.command;
    return !m.ctrl && !m.command;
}

bool same_key_pressed(const InputEvent& e, const Chord& chord) {
    return is_key_event(e) && e.pressed && !chord.is_none() && std::uint8_t(e.key) == chord.key;
}

bool consume_where(FrameInput& input, const Chord& chord, bool lenient) {
    if (chord.is_none()) return false;
    auto matches = lenient ? matches_lenient : matches_exact;
    return input.remove_if([&](const InputEvent& e) { return matches(e, chord); }) > 0;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool is_clipboard_event(const InputEvent& e) {
    return e.kind == InputKind::Copy || e.kind == InputKind::Cut || e.kind == InputKind::Paste;
}

// The keys a list under a query field takes before the field is drawn (Up, Down, Enter and
// Escape without Ctrl): they act on the list of the query as it stood when the frame began.
bool is_list_key_press(const InputEvent& e) {
    if (!is_key_event(e) || !e.pressed || e.modifiers.ctrl || e.modifiers.command) return false;
    return e.key == Key::Up || e.key == Key::Down || e.key == Key::Enter || e.key == Key::Escape;
}

bool is_function_key(Key k) { return k >= Key::F1 && k <= Key::F35; }

// The keys the toolkit's fields and windows act on by its key state, one of them a frame.
bool is_toolkit_key(Key k) {
    switch (k) {
    case Key::Left: case Key::Right: case Key::Up: case Key::Down: case Key::Home: case Key::End:
    case Key::PageUp: case Key::PageDown: case Key::Tab: case Key::Insert: case Key::Delete:
    case Key::Backspace: case Key::Enter: case Key::Escape:
        return true;
    default:
        return false;
    }
}

// The key the toolkit sees pressed for a key or clipboard event, or none.
std::optional<Key> toolkit_press_of(const InputEvent& e) {
    if (is_key_event(e)) return e.pressed ? std::optional<Key>(e.key) : std::nullopt;
    if (e.kind == InputKind::Copy) return Key::C;
    if (e.kind == InputKind::Cut) return Key::X;
    if (e.kind == InputKind::Paste) return Key::V;
    return std::nullopt;
}

// What a frame holds so far, as the toolkit will read it: which keys went down and up, whether
// a key its fields act on was pressed and with which Shift, and where its pointer buttons went.
class FrameKeys {
public:
    // Whether `e` would hide an effect of what the frame holds, or a press would be hidden by
    // what the toolkit was shown last frame.
    bool hides(const InputEvent& e, const ShownInput& shown) const {
        if (e.kind == InputKind::Text) return acted_;
        if (e.kind == InputKind::PointerButton || e.kind == InputKind::PointerMoved) return pointer_hides(e, shown);
        const std::optional<Key> key = toolkit_press_of(e);
        if (!key || e.repeat) return false;
        const auto k = std::size_t(*key);
        if (pressed_[k]) return true;
        if (shown.down[k] && (shown.releasing[k] || released_[k])) return true;
        const bool acts = is_toolkit_key(*key) || is_clipboard_event(e);
        if (acts && acted_) return true;
        // One Shift for the frame: Left, then Shift+Right, would select with both.
        const bool shift = e.modifiers.shift;
        if (acts && (shift ? plain_press_ : shift_press_)) return true;
        return acted_ && shift != acted_shift_;
    }
    void add(const InputEvent& e) {
        if (e.kind == InputKind::PointerButton) {
            if (e.pressed && e.button >= 0 && e.button < 5) button_pressed_[std::size_t(e.button)] = true;
            button_event_ = true;
            x_ = e.x, y_ = e.y;
            return;
        }
        if (is_key_event(e) && !e.pressed) {
            released_[std::size_t(e.key)] = true;
            return;
        }
        const std::optional<Key> key = toolkit_press_of(e);
        if (!key) return;
        if (!e.repeat) pressed_[std::size_t(*key)] = true;
        (e.modifiers.shift ? shift_press_ : plain_press_) = true;
        if (is_toolkit_key(*key) || is_clipboard_event(e)) {
            acted_ = true;
            acted_shift_ = e.modifiers.shift;
        }
    }

private:
    bool pointer_hides(const InputEvent& e, const ShownInput& shown) const {
        const bool pressing = e.kind == InputKind::PointerButton && e.pressed && e.button >= 0 && e.button < 5;
        if (pressing && (button_pressed_[std::size_t(e.button)] || shown.button_releasing[std::size_t(e.button)])) return true;
        // A button let go in the last frame is let go where it was; one in this frame acts
        // where the pointer is at the frame's end.
        const bool releasing = std::any_of(shown.button_releasing.begin(), shown.button_releasing.end(), [](bool b) { return b; });
        if (!button_event_ && releasing && (e.x != shown.x || e.y != shown.y)) return true;
        return button_event_ && (e.x != x_ || e.y != y_);
    }

    std::bitset<kKeyCount + 1> pressed_;
    std::bitset<kKeyCount + 1> released_;
    bool acted_ = false;
    bool acted_shift_ = false;
    bool shift_press_ = false;
    bool plain_press_ = false;
    std::array<bool, 5> button_pressed_{};
    bool button_event_ = false;
    float x_ = 0, y_ = 0;
};

}  // namespace

bool matches_exact(const InputEvent& event, const Chord& chord) {
    if (!same_key_pressed(event, chord)) return false;
    const Modifiers& m = event.modifiers;
    if (m.alt != (chord.alt == 1) || m.shift != (chord.shift == 1)) return false;
    return ctrl_part_matches(chord, m);
}

bool matches_lenient(const InputEvent& event, const Chord& chord) {
    if (!same_key_pressed(event, chord)) return false;
    const Modifiers& m = event.modifiers;
    if (chord.alt == 1 && !m.alt) return false;
    if (chord.shift == 1 && !m.shift) return false;
    return ctrl_part_matches(chord, m);
}

bool chords_equivalent(const Chord& a, const Chord& b) {
    if (a.is_none() || b.is_none()) return false;
    if (a.key != b.key || a.alt != b.alt || a.shift != b.shift) return false;
    return ctrl_part_matches(a, b.modifiers());
}

std::size_t events_of_one_frame(std::span<const InputEvent> events, const ShownInput& shown) {
    bool typed = false;
    bool after_shortcut = false;
    FrameKeys keys;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const InputEvent& e = events[i];
        const bool press = is_key_event(e) && e.pressed;
        // Copy, cut and paste are Ctrl+C, Ctrl+X and Ctrl+V: shortcuts too. A copy shares no frame
        // with a tab switch pressed right after it, which would copy from the other tab.
        const bool shortcut =
            is_clipboard_event(e) || (press && (e.modifiers.ctrl || e.modifiers.alt || is_function_key(e.key)));
        // The chord keeps its own releases and text (AltGr typing); the next key press waits for
        // a frame that sees what the chord did (a field that takes the keyboard, the text Ctrl+A
        // selected).
        if (after_shortcut && (press || is_clipboard_event(e))) return i;
        if (shortcut && typed) return i;
        // "go to line" and Enter typed ahead into the palette: Enter must choose from what the
        // query lists once it holds the text, so the text goes to a frame of its own first.
        if (is_list_key_press(e) && typed) return i;
        if (keys.hides(e, shown)) return i;
        keys.add(e);
        if (shortcut) after_shortcut = true;
        if (press || e.kind == InputKind::Text) typed = true;
    }
    return events.size();
}

bool consume_chord(FrameInput& input, const Chord& chord) { return consume_where(input, chord, false); }

void drop_key_text(FrameInput& input, Key key) {
    std::string_view symbol = key_symbol(key);
    if (symbol.empty()) return;
    const bool letter = is_letter(key);
    input.remove_if([&](const InputEvent& e) {
        if (e.kind != InputKind::Text) return false;
        return letter ? equal_ignoring_ascii_case(e.text, symbol) : e.text == symbol;
    });
}

bool chord_pressed_dropping_text(FrameInput& input, const Chord& chord) {
    if (chord.is_none()) return false;
    // The text a chord's own press typed follows that press, before the next key press. The same
    // letter typed after it in one slow frame (Ctrl+N, then "line") is the user's and stays.
    std::string_view symbol = key_symbol(chord.key_value());
    const bool letter = is_letter(chord.key_value());
    std::vector<bool> drop(input.events.size(), false);
    bool found = false;
    bool after_press = false;
    for (std::size_t i = 0; i < input.events.size(); ++i) {
        const InputEvent& e = input.events[i];
        if (is_key_event(e) && e.pressed) {
            after_press = matches_exact(e, chord);
            drop[i] = after_press;
            found = found || after_press;
        } else if (after_press && e.kind == InputKind::Text && !symbol.empty()) {
            drop[i] = letter ? equal_ignoring_ascii_case(e.text, symbol) : e.text == symbol;
        }
    }
    if (!found) return false;
    std::size_t at = 0;
    input.remove_if([&](const InputEvent&) { return drop[at++]; });
    return true;
}

bool chord_pressed(FrameInput& input, const Chord& chord) { return consume_chord(input, chord); }

bool escape_pressed_exact(FrameInput& input) { return consume_chord(input, Chord::of(Key::Escape)); }

bool consume_escape(FrameInput& input) { return consume_where(input, Chord::of(Key::Escape), true); }

static bool key_pressed_any_modifiers(const FrameInput& input, Key key) {
    return std::any_of(input.events.begin(), input.events.end(), [&](const InputEvent& e) {
        return is_key_event(e) && e.pressed && e.key == key;
    });
}

bool key_enter_pressed(const FrameInput& input) { return key_pressed_any_modifiers(input, Key::Enter); }
bool key_escape_pressed(const FrameInput& input) { return key_pressed_any_modifiers(input, Key::Escape); }
bool shift_held(const FrameInput& input) { return input.modifiers.shift; }

std::optional<Chord> capture_chord(FrameInput& input, const ClipboardChords& defaults) {
    std::optional<Chord> found;
    for (const InputEvent& e : input.events) {
        if (is_key_event(e) && e.pressed && !e.repeat) {
            found = Chord::of(e.key, e.modifiers);
            break;
        }
    }
    if (!found) {
        for (const InputEvent& e : input.events) {
            if (e.kind == InputKind::Copy) found = defaults.copy;
            else if (e.kind == InputKind::Cut) found = defaults.cut;
            else if (e.kind == InputKind::Paste) found = defaults.paste;
            if (found) break;
        }
    }
    input.remove_if([](const InputEvent& e) {
        return is_key_event(e) || e.kind == InputKind::Text || is_clipboard_event(e) ||
               e.kind == InputKind::Composition;
    });
    return found;
}

std::optional<Chord> file_menu_key(const FrameInput& input,
                                   const std::function<bool(const Chord&)>& allowed) {
    for (const InputEvent& e : input.events) {
        if (!is_key_event(e) || !e.pressed) continue;
        const Chord plain = Chord::of(e.key);
        const bool usable = allowed ? allowed(plain) : (is_letter(e.key) || is_digit(e.key));
        if (!usable) continue;
        const Modifiers& m = e.modifiers;
        const bool no_modifiers = !m.alt && !m.ctrl && !m.shift && !m.mac_cmd && !m.command;
        const bool alt_alone = m.alt && !m.ctrl && !m.shift && !m.command;
        if (no_modifiers) return plain;
        if (alt_alone) return Chord::of(e.key, Modifiers{.alt = true});
    }
    return std::nullopt;
}

SwitcherKeys switcher_keys(FrameInput& input, const Chord& next_tab, const Chord& prev_tab) {
    SwitcherKeys keys;
    keys.prev_tab = consume_chord(input, prev_tab);
    keys.next_tab = consume_chord(input, next_tab);
    const Modifiers with_ctrl{.ctrl = true};
    auto plain_or_ctrl = [&](Key k) {
        const bool plain = consume_where(input, Chord::of(k), true);
        const bool ctrl = consume_where(input, Chord::of(k, with_ctrl), true);
        return plain || ctrl;
    };
    keys.up = plain_or_ctrl(Key::Up);
    keys.down = plain_or_ctrl(Key::Down);
    keys.escape = plain_or_ctrl(Key::Escape);
    keys.enter = consume_where(input, Chord::of(Key::Enter), true);
    keys.ctrl_held = input.modifiers.ctrl;
    return keys;
}

bool command_chord_pressed(FrameInput& input, std::span<const Chord> swallowed_clipboard,
                           const Chord& chord, const std::optional<Chord>& second,
                           bool command_is_zoom_in) {
    if (!chord.is_none()) {
        for (const Chord& s : swallowed_clipboard) {
            if (chords_equivalent(chord, s)) return true;
        }
        if (chord_pressed_dropping_text(input, chord)) return true;
    }
    if (second && chord_pressed_dropping_text(input, *second)) return true;
    if (command_is_zoom_in && chord == Chord::ctrl_of(Key::Equals)) {
        return consume_where(input, Chord::ctrl_of(Key::Plus), true);
    }
    return false;
}

void drop_rebound_clipboard_events(FrameInput& input, bool text_field_focused,
                                   const ClipboardBindings& effective,
                                   std::vector<Chord>& swallowed, const ClipboardChords& defaults) {
    if (text_field_focused) return;
    input.remove_if([&](const InputEvent& e) {
        const Chord* def = nullptr;
        const Chord* eff = nullptr;
        if (e.kind == InputKind::Copy) def = &defaults.copy, eff = &effective.copy;
        else if (e.kind == InputKind::Cut) def = &defaults.cut, eff = &effective.cut;
        else if (e.kind == InputKind::Paste) def = &defaults.paste, eff = &effective.paste;
        if (!def) return false;
        if (!eff->is_none() && chords_equivalent(*eff, *def)) return false;
        swallowed.push_back(*def);
        return true;
    });
}

}  // namespace quorvel
