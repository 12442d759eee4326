/*
 * Takes the timestamp of the caret's line in the active tab and starts one worker for each other
 * tab shown as text, to find that time there. A worker owns a snapshot, the tab's id and version,
 * and the request number, so it never touches a live tab. Its answer goes back as a TimeLinkResult
 * message, followed by a repaint request.
 */
#include "app/logs/tools/time_all_tabs.h"

#include "app/app.h"
#include "app/document/line_commands.h"
#include "app/ui/error.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "log/times.h"

namespace quorvel {

namespace {

constexpr std::uint64_t kCaretLineLimit = 64 * 1024;

bool shown_as_text(const Document& doc) { return doc.ready() && !doc.hex_view() && !doc.table_view; }

}  // namespace

std::uint64_t time_all_tabs_request(const App& app) { return app.windows.find<TimeAllTabsRequests>().newest(); }

TimeJumpAnswer time_all_tabs_search(const PieceTree& text, const Timestamp& target) {
    // Nobody stops this search: a newer request only makes its answer stale.
    const CancelFlag own;
    // A failed search of whatever kind becomes found = false with offset 0, so the offset means
    // something only when found is true.
    const TimeSearchResult<std::uint64_t> found = offset_at_time_in_zone(text, target, own);
    return found ? TimeJumpAnswer{true, *found} : TimeJumpAnswer{};
}

void move_tabs_to_time(App& app) {
    const Document* active = app.active_document();
    if (!active) return;
    // No line within the limit, a line without a timestamp and a timestamp that is not present all
    // end in the same error, before a request number is used up.
    const std::optional<LineSpan> line = line_around(*active, active->caret(), kCaretLineLimit);
    const std::optional<Timestamp> time = line ? line_timestamp(active->tree, line->start) : std::nullopt;
    if (!time || !time->present()) {
        show_error(app, std::string(translate("The caret's line has no timestamp.")));
        return;
    }
    const std::uint64_t generation = app.windows.find<TimeAllTabsRequests>().next();
    std::size_t started = 0;
    for (const auto& tab : app.tabs) {
        if (tab.get() == active || !shown_as_text(*tab)) continue;
        ++started;
        // Everything is copied here, before the worker starts, because the tab can be edited or
        // closed while the search runs.
        spawn_worker(thread_names::time_all_tabs, [sender = app.message_sender, repaint = app.repaint,
                                                   text = tab->tree.snapshot(), id = tab->id(), version = tab->version(),
                                                   target = *time, generation] {
            const TimeJumpAnswer answer = time_all_tabs_search(text, target);
            msg::TimeLinkResult result;
            result.found = answer.found;
            result.offset = answer.offset;
            result.document_id = id;
            result.version = version;
            result.generation = generation;
            result.kind = 0;
            (void)sender.send(std::move(result));
            notify(repaint);
        });
    }
    if (started == 0) {
        app.set_status(std::string(translate("No other text tabs are open.")));
        return;
    }
    app.set_status(translate_format("Moving {n} other tabs to {time}.",
                                    {{"n", std::to_string(started)},
                                     {"time", format_timestamp(time->ms, time->has_date, true)}}));
}

}  // namespace quorvel
