// The route table: every feature's rows, gathered by kind in the list of features.
#include "app/kit/message_route.h"

namespace quorvel {

const MessageRoute& message_route(std::size_t kind) {
    static constexpr MessageRoute kNone{};
    return kind < route_table().size() ? route_table()[kind] : kNone;
}

bool every_route_applies(std::span<const std::span<const MessageRoute>> lists) {
    for (const auto& list : lists) {
        for (const MessageRoute& row : list) {
            if (!row.apply) return false;
        }
    }
    return true;
}

}  // namespace quorvel
