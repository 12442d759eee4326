// The comparison's steps of the frame: a comparison waiting for its tab starts once the tab has
// loaded, the side-by-side view's right-hand document is kept while the view shows, and the
// differences are copied to the compared tab as marks. Each is an operation on the App so that
// tests drive it without a window.
#pragma once

namespace quorvel {

struct App;

// A pending comparison whose tab is gone (or failed to load) is dropped; one whose tab has
// loaded starts, with that tab active.
void settle_pending_compare(App& app);

// While the side-by-side view is shown, the right-hand document exists and is loading or
// loaded; otherwise it is dropped.
void keep_side_by_side_document(App& app);

// The difference positions of the side-by-side comparison on its tab, when their count changed;
// the other tabs' marks are emptied.
void copy_compare_marks(App& app);

}  // namespace quorvel
