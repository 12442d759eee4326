// Moving back and forward through the positions the navigation history noted (the frame notes
// them in App::note_navigation).
#pragma once

namespace quorvel {

struct App;

// Goes to the newest position of the back list (`back`) or of the forward list that is still
// in an open tab and differs from where the active tab is now; the position left goes to the
// other list. Positions of closed tabs met on the way are dropped. Nothing happens without an
// active document or a usable position.
void navigate_history(App& app, bool back);

}  // namespace quorvel
