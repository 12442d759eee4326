// The window's keys and a screen reader: each key goes to a reader that listens for keys before
// the window sees it, as the desktop's own keyboard does for its toolkits, and a key the reader
// takes for one of its own commands ("where am I", "say all") is left out of the window's input.
#pragma once

union SDL_Event;

namespace quorvel {

namespace platform {
class A11yBridge;
}

// Asks for the raw window events that carry the keys as the desktop knows them (only while a
// reader listens for keys: they cost a round trip to the reader per key). UI thread.
void want_raw_key_events(bool wanted);

// Whether `event` is kept from the window because a screen reader took the key it comes from
// (the key's press or release, and the text it types). UI thread; asks the reader only while
// one listens for keys.
bool a11y_takes_event(platform::A11yBridge& bridge, const SDL_Event& event);

}  // namespace quorvel
