// Moving every other text tab to the time of the caret's line: one "time-all-tabs" search per
// tab, each over a snapshot and in that tab's own time zone. The answers carry the request's
// number; the drain moves a tab only for the latest request and only when the tab still shows
// the version that was searched.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/ui/window.h"
#include "log/timestamp.h"
#include "text/tree.h"

namespace quorvel {

struct App;
class Document;

// The number of the newest request (0 before the first), held by a window that draws nothing
// (found by its type).
class TimeAllTabsRequests : public StateHolder {
public:
    std::string_view id() const override { return "time-all-tabs"; }

    std::uint64_t newest() const { return newest_; }
    // Numbers a new request.
    std::uint64_t next() { return ++newest_; }

private:
    std::uint64_t newest_ = 0;
};

// The number an answer must carry to be applied.
std::uint64_t time_all_tabs_request(const App& app);

// The TimeAllTabs command. Refuses with "The caret's line has no timestamp." (the App's error
// text) or "No other text tabs are open." (the status).
void move_tabs_to_time(App& app);

// The search of one tab: the first line at or after `target`, as the answer the App applies.
struct TimeJumpAnswer {
    bool found = false;
    std::uint64_t offset = 0;
};
TimeJumpAnswer time_all_tabs_search(const PieceTree& text, const Timestamp& target);

}  // namespace quorvel
