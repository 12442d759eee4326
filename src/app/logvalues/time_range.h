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

#include "app/ui/window.h"
#include "filter.h"
#include "log/levels.h"

namespace quorvel {

struct App;
enum class TimeRangeFollowUp : std::uint8_t;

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

// The drain's side: the pending job found the range, or failed and the range is dropped.
void time_range_answered(App& app, bool found);

// The "Time range" window: "From", "To", the two "around the caret" buttons, "Apply", "Clear".
class TimeRangeWindow : public Window {
public:
    std::string_view id() const override { return "time-range"; }
    bool shown(const App&) const override { return open_; }
    void draw(const App& app) override;
    void apply(App& app) override;

    // Opens on the texts in force (or the last ones typed when none is set).
    void open(const App& app);

    // The texts in force, as the user typed them.
    struct Texts {
        std::string from, to;
    };
    const std::optional<Texts>& applied() const { return applied_; }

private:
    friend void set_time_range(App&, std::string, std::string);
    friend ResolvedTimeRange resolve_time_range(App&, TimeRangeFollowUp, Levels);
    friend void time_range_answered(App&, bool);

    bool open_ = false;
    std::string from_, to_;
    std::optional<std::int64_t> around_;  // half-width in ms
    bool apply_ = false, clear_ = false, closed_ = false;
    bool appearing_ = false;

    std::optional<Texts> applied_;
    // The document version the pending job reads, and the one the resolved range belongs to.
    std::uint64_t pending_version_ = 0;
    std::optional<std::uint64_t> resolved_version_;
    std::uint64_t requests_ = 0;
};

}  // namespace quorvel
