// The time gaps panel: for the active tab, every place where the log's time jumps by at least
// a chosen number of seconds (forward, or back when the clock went back), largest first or in
// document order; a click goes to the line after the gap. Each tab's latest run is kept with the
// document version and the minimum it was made for; the run is a "gaps" job over a snapshot.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ui/tab_states.h"
#include "app/ui/window.h"
#include "jobs.h"
#include "jobs/job_slot.h"
#include "log/gaps.h"
#include "text/tree.h"

namespace quorvel {

struct GapsState {
    GapReport report;  // as last published
    std::optional<std::string> error;
    bool done = false;  // finished, failed or cancelled
    bool cancelled = false;  // it ended because it was stopped: the report is partial
};

struct GapsJob {
    JobSlot<GapsState> state;
    CancelFlag cancel;
    ProgressPair progress;
    std::int64_t minimum_ms = 0;
    std::uint64_t version = 0;
};

// The body of the "gaps" thread: finds the gaps of `text` and publishes the running report at
// most every `publish_every`, then the final one (or the read failure), then marks it done.
void time_gaps_job(const PieceTree& text, std::int64_t minimum_ms, const JobSlot<GapsState>& state,
                   const CancelFlag& cancel, const ProgressPair& progress, const RepaintNotifier& repaint,
                   std::chrono::milliseconds publish_every = std::chrono::milliseconds(250));

// The last caret time gap with what it was computed for.
struct CaretDeltaCache {
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    std::uint64_t line_start = 0;
    std::optional<std::int64_t> value;
    bool valid = false;
};

class GapsPanel : public Panel {
public:
    std::string_view id() const override { return "gaps"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // The TimeGaps command: shows the panel and starts a run unless the tab has one for its
    // version and the current minimum.
    void show(App& app);
    // A new run on the active tab with the current minimum; its previous run is cancelled.
    void start(App& app);
    const GapsJob* job_of(std::uint64_t document_id) const;
    bool running() const;

    double minimum_seconds = 30;
    bool largest_first = true;
    // Filled while the status bar draws from a read-only App.
    mutable CaretDeltaCache caret_delta;

private:
    TabStates<GapsJob> jobs_;
    struct OrderCache {
        std::uint64_t document_id = 0;
        std::size_t count = 0;
        bool largest_first = false;
        bool valid = false;
        std::vector<std::uint32_t> indices;
    } order_;
    struct Close {};
    struct Cancel {};
    struct RunAgain {};
    struct Minimum {
        double seconds = 0;
    };
    struct Jump {
        std::uint64_t offset = 0;
    };
    // What the last frame chose, carried out after it, and the order as its box leaves it (none
    // when the panel was not drawn).
    std::optional<std::variant<Close, Cancel, RunAgain, Minimum, Jump>> choice_;
    std::optional<bool> largest_first_;
};

bool gaps_job_running(const App& app);

}  // namespace quorvel
