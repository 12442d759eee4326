// The route table: every module's rows, gathered by kind.
#include "app/frame/message_route.h"

#include "app/app.h"
#include "app/filter/kept_lines_jobs.h"
#include "app/frame/apply_app.h"
#include "app/frame/apply_json.h"
#include "app/frame/apply_navigation.h"
#include "app/frame/apply_tabs.h"
#include "app/frame/apply_tasks.h"
#include "app/search/search_routes.h"

namespace quorvel {

namespace {

constexpr std::initializer_list<std::span<const MessageRoute>> kRouteLists = {
    kTabRoutes, kTaskRoutes, kNavigationRoutes, kJsonRoutes, kAppRoutes, kSearchRoutes, kKeptLinesRoutes,
};
static_assert(at_most_one_route_per_kind(kRouteLists), "a kind has two appliers");
constexpr RouteTable kRoutes = gather_routes(kRouteLists);

}  // namespace

const MessageRoute& message_route(std::size_t kind) {
    static constexpr MessageRoute kNone{};
    return kind < kRoutes.size() ? kRoutes[kind] : kNone;
}

void apply_routed_message(App& app, Document* doc, AppMessage& message) {
    if (const MessageApplier apply = message_route(message.index()).apply) return apply(app, doc, message);
    app.record_unapplied(app_message_kind_name(message), doc ? doc->id() : 0);
}

}  // namespace quorvel
