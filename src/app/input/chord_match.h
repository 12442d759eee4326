// Testing and consuming the key events of one frame against Chords: the exact rule used for
// bound chords, the lenient rule of the fixed navigation keys, chord capture for rebinding, the
// tab switcher's keys, File-menu access keys and rebound clipboard events.
#pragma once

#include <array>
#include <bitset>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "app/input/input_events.h"
#include "app/input/keys.h"

namespace quorvel {

// Rule E: a pressed key event (repeats too) with the chord's key, alt and shift exactly, and a
// Ctrl part compatible with the chord's.
bool matches_exact(const InputEvent& event, const Chord& chord);
// Rule L: as Rule E, but Alt and Shift need only be held when the chord has them.
bool matches_lenient(const InputEvent& event, const Chord& chord);
// Same key, Alt and Shift, and Ctrl parts compatible by Rule E (`b` in the event's place).
bool chords_equivalent(const Chord& a, const Chord& b);

// What the toolkit was shown of the keys and the pointer in the last frame. Its key state is one
// "down" per key and frame, with one set of modifiers: it sees a press only where a key goes
// from up in one frame to down in the next.
struct ShownInput {
    std::bitset<kKeyCount + 1> down;       // keys it saw down
    std::bitset<kKeyCount + 1> releasing;  // of those, keys let go in that frame: up in the next
    std::array<bool, 5> button_releasing{};  // pointer buttons let go in that frame
    float x = 0, y = 0;                    // the pointer as it saw it
};

// How many of `events` (in arrival order) one frame takes: all, or those before the first
// shortcut (a key press with Ctrl or Alt, or a function key), or press of Up, Down, Enter or
// Escape, that follows a key press or typed text, or, when such a chord comes first, the chord
// with what follows it up to the next key press or clipboard event. A frame runs its shortcuts,
// and the lists under query fields take their keys, before the fields and the view take the
// typing: keys typed before a shortcut or a list key must reach the view or the field a frame
// earlier, and keys typed after a shortcut must reach what the shortcut opened or changed.
//
// The toolkit's widgets read keys and pointer buttons as one state per frame, so a frame also
// ends before a press that state would hide: a second press of a key pressed in the frame, or a
// press of a key `shown` down in the last frame (let go since; the frame may then be empty, and
// shows it up); a second key the toolkit's fields act on (arrows, Home, End, pages, Tab, Insert,
// Delete, Backspace, Enter, Escape: a field acts on one a frame), text typed after one (a field
// takes the text before the keys), a key press whose Shift differs from that of such a key in
// the frame; a second press of a pointer button, and a pointer event at another place after a
// button event (a click acts where the pointer is when the frame reads it). A key's repeats end
// no frame: the toolkit repeats a held key by itself.
std::size_t events_of_one_frame(std::span<const InputEvent> events, const ShownInput& shown = {});

// Removes every key event matching `chord` by Rule E; true when any matched.
bool consume_chord(FrameInput& input, const Chord& chord);
// Removes the text events that equal the key's symbol (letters in either case).
void drop_key_text(FrameInput& input, Key key);
bool chord_pressed_dropping_text(FrameInput& input, const Chord& chord);
bool chord_pressed(FrameInput& input, const Chord& chord);
// Plain Escape by Rule E, removed.
bool escape_pressed_exact(FrameInput& input);
// Escape without Ctrl by Rule L, removed.
bool consume_escape(FrameInput& input);
// Peeks only: a pressed Enter (or Escape) event with any modifiers, repeats too.
bool key_enter_pressed(const FrameInput& input);
bool key_escape_pressed(const FrameInput& input);
bool shift_held(const FrameInput& input);

// The default chords of the Copy, Cut and Paste commands.
struct ClipboardChords {
    Chord copy = Chord::ctrl_of(Key::C);
    Chord cut = Chord::ctrl_of(Key::X);
    Chord paste = Chord::ctrl_of(Key::V);
};

// The shortcut editor's capture: the first fresh key press (or a clipboard event standing for
// its command's default chord); removes every key, text, clipboard and composition event.
std::optional<Chord> capture_chord(FrameInput& input, const ClipboardChords& defaults = {});

// The first pressed key usable as a File-menu access key (by `allowed`, by default one letter
// or digit) with no modifiers or Alt alone. Removes nothing.
std::optional<Chord> file_menu_key(const FrameInput& input,
                                   const std::function<bool(const Chord&)>& allowed = {});

// The switcher moves back for prev_tab or up, forward for next_tab or down; escape closes it,
// enter (or Ctrl no longer held) switches to the selected tab.
struct SwitcherKeys {
    bool prev_tab = false;
    bool next_tab = false;
    bool up = false;
    bool down = false;
    bool escape = false;
    bool enter = false;
    bool ctrl_held = false;
};
SwitcherKeys switcher_keys(FrameInput& input, const Chord& next_tab, const Chord& prev_tab);

// Whether a command's key was pressed this frame: a swallowed clipboard chord equivalent to the
// command's chord, else its chord (then its second chord) consumed with its typed text; for
// ZoomIn bound to exactly Ctrl+=, Ctrl+Plus counts too.
bool command_chord_pressed(FrameInput& input, std::span<const Chord> swallowed_clipboard,
                           const Chord& chord, const std::optional<Chord>& second,
                           bool command_is_zoom_in = false);

// The effective chords of the Copy, Cut and Paste commands (none when unbound).
struct ClipboardBindings {
    Chord copy = Chord::ctrl_of(Key::C);
    Chord cut = Chord::ctrl_of(Key::X);
    Chord paste = Chord::ctrl_of(Key::V);
};
// Removes the Copy/Cut/Paste events whose command was rebound away from its default chord and
// appends that default chord to `swallowed`. Does nothing while a text field has the keyboard.
void drop_rebound_clipboard_events(FrameInput& input, bool text_field_focused,
                                   const ClipboardBindings& effective,
                                   std::vector<Chord>& swallowed,
                                   const ClipboardChords& defaults = {});

}  // namespace quorvel
