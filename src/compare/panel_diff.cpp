/*
 * Gathers the changes reported by compare_streams in the sink's batch and moves them to the shared
 * result whenever a change arrives after the pause has passed.
 */
#include "compare/panel_diff.h"

namespace quorvel {

void PanelDiffSink::publish() {
    shared.update([&](FileCompareResult& r) {
        r.changes.insert(r.changes.end(), batch.begin(), batch.end());
    });
    batch.clear();
    last_publication = std::chrono::steady_clock::now();
    notify(repaint);
}

DiffOutcome diff_for_panel(const DiffInput& a, const DiffInput& b, const CompareOptions& options,
                           const CancelFlag& cancel, const ProgressPair* progress, PanelDiffSink& sink,
                           const DiffSizes& sizes) {
    return compare_streams(a, b, options, cancel, progress, [&](const Change& c) {
        // The change after the 100,000th sets capped and ends the comparison; exactly 100,000
        // changes leave it unset.
        if (sink.counter >= kPanelChangeLimit) {
            sink.capped = true;
            return false;
        }
        ++sink.counter;
        sink.batch.push_back(c);
        if (std::chrono::steady_clock::now() - sink.last_publication > std::chrono::milliseconds(50)) sink.publish();
        return true;
    }, sizes);
}

}  // namespace quorvel
