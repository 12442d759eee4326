// The frame steps that wait on work the frame itself keeps (app/frame/frame_work.h): a file
// comparison waiting for its tab, the side-by-side comparison's right-hand document and the
// comparison's marks on its tab. Each step is an operation on the App so that tests drive it
// without a window.
#pragma once

#include <memory>

#include "app/app.h"
#include "app/shell/frame_loop.h"

namespace quorvel {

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
