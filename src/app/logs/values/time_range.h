// The time range: a from and a to text that limit the filter, the level filter and Find All to
// the lines between two times of a time-ordered log. The texts are checked when they are set;
// before a tool runs, a "time-range" job turns them into the byte range of the active document
// (a binary search by time), kept for that document version so that later runs cost nothing.
// The "Time range" window edits the texts; the search bar's "Time" opens it and describes the
// range in force.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/kit/message_route.h"
#include "app/ui/window.h"
#include "filter.h"
#include "jobs.h"
#include "log/levels.h"

namespace quorvel {

struct App;

// The time range in force: the document it belongs to, its bytes and the time it ends at.
struct ActiveTimeRange {
    std::uint64_t document_id = 0;
    std::uint64_t start = 0, end = 0;
    std::int64_t ends_at_ms = 0;
};
// What runs once the awaited time range has been found.
enum class TimeRangeFollowUp : std::uint8_t { StartFilter = 0, FindAll = 1, LevelFilter = 2, RerunFilter = 3 };
struct PendingTimeRange {
    std::uint64_t document_id = 0;
    TimeRangeFollowUp action = TimeRangeFollowUp::StartFilter;
    std::uint8_t levels = 0;  // for the level filter: ERROR, WARN, INFO, DEBUG as bits
    std::optional<CancelFlag> job;
    std::uint64_t request = 0;  // the request number awaited; an answer carrying another is stale
};

// "between {from} and {to}", "from {from}" or "up to {to}" of the trimmed texts.
std::string time_range_description(std::string_view from, std::string_view to);
// The description of the App's time range, or none when no range is set.
std::optional<std::string> time_range_text(const App& app);

// Replaces the App's time range (cancelling a resolution still running) and re-runs the active
// tab's filter. Both texts empty: no range. A text that is not a time: "Not a time: {text}" and
// no range, the filter left as it is.
void set_time_range(App& app, std::string from, std::string to);

// What a tool gets before it runs: no range, the resolved byte range of the active document, or
// pending: the job is finding it and `follow_up` (with `levels` for the level filter) runs
// again when it answers.
struct ResolvedTimeRange {
    enum class Kind : std::uint8_t { None, Range, Pending } kind = Kind::None;
    FilterRange range;
};
ResolvedTimeRange resolve_time_range(App& app, TimeRangeFollowUp follow_up, Levels levels = {});


// The "Time range" window: "From", "To", the two "around the caret" buttons, "Apply", "Clear".
class TimeRangeWindow : public Window {
public:
    std::string_view id() const override { return "time-range"; }
    bool shown(const App&) const override { return open_; }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    // The answer of the "time-range" job awaited: the range is set (or dropped after an error)
    // and the tool that waited runs again; an answer to an older request is stale.
    bool take(App& app, Document* doc, AppMessage& message) override;

    // Opens on the texts in force (or the last ones typed when none is set).
    void open(const App& app);

    // The texts in force, as the user typed them.
    struct Texts {
        std::string from, to;
    };
    const std::optional<Texts>& applied() const { return applied_; }

    // The range in force (its bytes are 0 while the job finds them) and the request awaited.
    std::optional<ActiveTimeRange>& range() { return range_; }
    const std::optional<ActiveTimeRange>& range() const { return range_; }
    std::optional<PendingTimeRange>& pending() { return pending_; }
    const std::optional<PendingTimeRange>& pending() const { return pending_; }

private:
    friend void set_time_range(App&, std::string, std::string);
    friend ResolvedTimeRange resolve_time_range(App&, TimeRangeFollowUp, Levels);

    // Stops a resolution still running and forgets it.
    void drop_pending();

    bool open_ = false;
    std::string from_, to_;
    struct Around {
        std::int64_t half_ms = 0;  // the range's half-width around the caret's time
    };
    struct Apply {};
    struct Clear {};
    struct Close {};
    std::optional<std::variant<Around, Apply, Clear, Close>> choice_;  // what the last frame chose
    bool appearing_ = false;

    std::optional<Texts> applied_;
    // The document version the pending job reads, and the one the resolved range belongs to.
    std::uint64_t pending_version_ = 0;
    std::optional<std::uint64_t> resolved_version_;
    std::uint64_t requests_ = 0;
    std::optional<ActiveTimeRange> range_;
    std::optional<PendingTimeRange> pending_;
};

// A time range's byte range, for the window that asked for it (TimeRangeWindow::take).
void take_time_range_result(App& app, Document* doc, AppMessage& message);

inline constexpr MessageRoute kTimeRangeRoutes[] = {
    route_of<msg::TimeRangeResult>({.name = "TimeRangeResult", .lookup = drain::Lookup::Stored}, take_time_range_result),  // checked by its window
};

}  // namespace quorvel
