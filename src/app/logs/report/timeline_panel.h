// The timeline panel: for the active tab, a bar chart of how many lines fall into each span of
// time, with the error lines or the search matches drawn at the foot of the bars; a click on a
// bar goes to the first line of its span. Each tab's latest run is kept with the document
// version and the series it counted; hiding the panel keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "app/logs/report/timeline_job.h"
#include "app/ui/tab_states.h"
#include "app/ui/window.h"

namespace quorvel {

enum class TimelineSeries : std::uint8_t { Errors = 0, SearchMatches = 1, LinesOnly = 2 };

struct TimelineJob {
    JobSlot<TimelineState> state;
    CancelFlag cancel;
    ProgressPair progress;
    std::uint64_t version = 0;
    TimelineSeries series = TimelineSeries::Errors;
};

// One bar of the chart as drawn: its whole column (a click anywhere in it picks the bar), in
// window points, and the bucket it shows.
struct TimelineBarDrawn {
    PanelRect rect;
    HistogramBar bar;
};

class TimelinePanel : public Panel {
public:
    std::string_view id() const override { return "timeline"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // The Timeline command: hides the panel when it shows the tab's timeline; else shows it and
    // starts a run unless the tab has one for its version and the current series.
    void show(App& app);
    // A new run on the active tab with the current series; its previous run is cancelled.
    void start(App& app);
    const TimelineJob* job_of(std::uint64_t document_id) const;
    bool running() const;
    // The bars drawn in the last frame, in time order.
    const std::vector<TimelineBarDrawn>& drawn_bars() const { return drawn_bars_; }

    TimelineSeries series = TimelineSeries::Errors;

private:
    TabStates<TimelineJob> jobs_;
    std::vector<TimelineBarDrawn> drawn_bars_;
    struct Close {};
    struct Cancel {};
    struct RunAgain {};
    struct Series {
        TimelineSeries series;
    };
    struct Jump {
        std::uint64_t offset = 0;
    };
    // What the last frame chose, carried out after it.
    std::optional<std::variant<Close, Cancel, RunAgain, Series, Jump>> choice_;
};

bool timeline_job_running(const App& app);

}  // namespace quorvel
