// The worker messages the search bar's operations apply, and those its windows wait for.
#pragma once

#include "app/kit/message_route.h"

namespace quorvel {

// Replace All's count found more matches than it makes in memory: the question about the file.
void apply_disk_op_confirm(App& app, Document* doc, AppMessage& message);
// Find Next's result, for the search bar (SearchPanel::take).
void take_find_next_result(App& app, Document* doc, AppMessage& message);
// Replace All's preview, for its window (ReplacePreviewWindow::take).
void take_replace_preview(App& app, Document* doc, AppMessage& message);

inline constexpr MessageRoute kSearchRoutes[] = {
    route_of<msg::DiskOpConfirm>({.name = "DiskOpConfirm", .lookup = drain::Lookup::Tabs,
        .checks = drain::kVersion, .release = DocumentJob::DiskOp}, apply_disk_op_confirm),  // frees the count's slot
    route_of<msg::FindNextResult>({.name = "FindNextResult", .lookup = drain::Lookup::Tabs,
        .checks = drain::kVersion, .release = DocumentJob::Navigation}, take_find_next_result),
    route_of<msg::ReplacePreview>({.name = "ReplacePreview", .lookup = drain::Lookup::Stored}, take_replace_preview),
};

}  // namespace quorvel
