// A press on a text field while a popup is open: the toolkit's first press outside an open popup
// only closes it, so a click in a field behind a "⋯" menu or a history list would leave the
// keyboard where it was, and the keys typed next would go to the document.
#pragma once

namespace quorvel {

// Called before a one-line text field `width` points wide at the cursor: a press on it while a
// popup is open closes the popups first, so that the press reaches the field and gives it the
// keyboard, as it does with no popup open.
void let_press_through_popups(float width);

}  // namespace quorvel
