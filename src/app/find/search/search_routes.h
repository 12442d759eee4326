// The worker messages the search bar's operations apply.
#pragma once

#include "app/frame/message_route.h"

namespace quorvel {

// Replace All's count found more matches than it makes in memory: the question about the file.
void apply_disk_op_confirm(App& app, Document* doc, AppMessage& message);

inline constexpr MessageRoute kSearchRoutes[] = {
    route_of<msg::DiskOpConfirm>(apply_disk_op_confirm),
};

}  // namespace quorvel
