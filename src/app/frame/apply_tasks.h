// Applying what generic tasks report (AppMessage::TaskFinished): the drain has removed the task's
// row and put its label on the message; the outcome goes to the tool window that waits for it
// (its `take`), or to the status bar, the error window, a new tab, or the document a patch or an
// external command worked on.
#pragma once

#include "app/frame/message_route.h"

namespace quorvel {

void apply_task_finished(App& app, Document* doc, AppMessage& message);

inline constexpr MessageRoute kTaskRoutes[] = {
    route_of<msg::TaskFinished>(apply_task_finished),
};

// The name of a merged log's tab: "Merged:" and the inputs joined by " + ", cut to 60 characters
// (the last one "…") when longer.
std::string merged_tab_name(const std::vector<std::string>& inputs);

}  // namespace quorvel
