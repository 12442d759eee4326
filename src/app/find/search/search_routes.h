// The worker messages the search bar's operations apply, and those its windows wait for.
#pragma once

#include "app/frame/message_route.h"

namespace quorvel {

// Replace All's count found more matches than it makes in memory: the question about the file.
void apply_disk_op_confirm(App& app, Document* doc, AppMessage& message);
// Find Next's result, for the search bar (SearchPanel::take).
void take_find_next_result(App& app, Document* doc, AppMessage& message);
// Replace All's preview, for its window (ReplacePreviewWindow::take).
void take_replace_preview(App& app, Document* doc, AppMessage& message);

inline constexpr MessageRoute kSearchRoutes[] = {
    route_of<msg::DiskOpConfirm>(apply_disk_op_confirm),
    route_of<msg::FindNextResult>(take_find_next_result),
    route_of<msg::ReplacePreview>(take_replace_preview),
};

}  // namespace quorvel
