// An external command's outcome (TaskOutcome::CommandFinished): its output replaces the range it
// ran on when the document has not changed since, opens in a tab of its own when it is too large
// for that or was asked to, or is only reported; a failed run shows its code and error stream and
// changes nothing.
#pragma once

#include "app/task_outcome.h"

namespace quorvel {

struct App;

void apply_command_finished(App& app, TaskOutcome::CommandFinished& run);

}  // namespace quorvel
