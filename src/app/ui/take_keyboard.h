// Giving the keyboard to a field: the toolkit's SetKeyboardFocusHere for the next item, which also
// holds the keys typed from now on until that field holds the keyboard, so that what is typed
// right after the chord that opened the field lands in it.
#pragma once

namespace quorvel {

void take_keyboard_here();

}  // namespace quorvel
