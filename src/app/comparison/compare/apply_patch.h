// A patch's outcome (TaskOutcome::PatchApplied): its placed edits applied to the document as one
// undoable step when it has not changed since, the hunks that could not be placed listed in its
// banner.
#pragma once

#include "app/task_outcome.h"

namespace quorvel {

struct App;

void apply_patch(App& app, TaskOutcome::PatchApplied& patch);

}  // namespace quorvel
