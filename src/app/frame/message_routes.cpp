// The route table: every feature's rows, gathered by kind in the list of features.
#include "app/frame/message_route.h"

#include "app/app.h"

namespace quorvel {

const MessageRoute& message_route(std::size_t kind) {
    static constexpr MessageRoute kNone{};
    return kind < route_table().size() ? route_table()[kind] : kNone;
}

void apply_routed_message(App& app, Document* doc, AppMessage& message) {
    if (const MessageApplier apply = message_route(message.index()).apply) return apply(app, doc, message);
    app.record_unapplied(app_message_kind_name(message), doc ? doc->id() : 0);
}

}  // namespace quorvel
