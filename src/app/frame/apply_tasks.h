// Applying what generic tasks report (AppMessage::TaskFinished): the drain has removed the task's
// row and put its label on the message; the outcome goes to the tool window that waits for it
// (its `take`), or to the status bar, the error window, a new tab, or the feature whose task
// it was (a merge, a patch, an external command, a download), which applies it.
#pragma once

#include "app/kit/message_route.h"

namespace quorvel {

void apply_task_finished(App& app, Document* doc, AppMessage& message);

inline constexpr MessageRoute kTaskRoutes[] = {
    route_of<msg::TaskFinished>({.name = "TaskFinished", .lookup = drain::Lookup::TaskList}, apply_task_finished),
};

}  // namespace quorvel
