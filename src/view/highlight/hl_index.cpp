#include "view/highlight/hl_index.h"

#include <mutex>
#include <vector>

#include "app/document/tab_views.h"
#include "jobs/thread_names.h"
#include "text/rows.h"
#include "view/highlight/row_states.h"

namespace quorvel {

namespace {

void publish(HighlightCheckpoints& slot, std::vector<HighlightCheckpoint> list, bool complete) {
    std::lock_guard lock(slot.mutex);
    slot.checkpoints.swap(list);
    slot.complete = complete;
}

}  // namespace

void build_highlight_checkpoints(const PieceTree& text, Language language, HighlightCheckpoints& slot,
                                 const CancelFlag& cancel, const ProgressCounter& progress,
                                 const RepaintNotifier& repaint) {
    HighlightState s = HighlightState::initial_for(language);
    std::vector<HighlightCheckpoint> list;
    std::uint64_t published_at = 0;
    const std::uint64_t len = text.len();
    TextRow r = row_at(text, 0);
    if (r.ending == kRowFailed) return;
    for (;;) {
        while (std::uint64_t(list.size()) * kHighlightBlock <= r.start) list.push_back({r.start, s});
        if (cancel.is_set()) return;
        const std::optional<std::string> row = read_row_text(text, r.start, r.end);
        if (!row) return;
        s = highlight_line(language, s, *row, r.ending == kRowBreak, nullptr);
        progress.store(r.next);
        if (r.ending != kRowBreak && r.next >= len) {
            publish(slot, std::move(list), true);
            notify(repaint);
            return;
        }
        r = row_at(text, r.next);
        if (r.ending == kRowFailed) return;
        if (r.start - published_at >= kCheckpointPublishEvery) {
            publish(slot, list, false);
            published_at = r.start;
            notify(repaint);
        }
    }
}

CancelFlag start_highlight_checkpoints(const PieceTree& snapshot, Language language,
                                       std::shared_ptr<HighlightCheckpoints> slot, ProgressCounter progress,
                                       RepaintNotifier repaint) {
    CancelFlag cancel;
    spawn_worker(thread_names::hl_index, [tree = snapshot, language, slot = std::move(slot), cancel,
                                          progress = std::move(progress), repaint = std::move(repaint)] {
        build_highlight_checkpoints(tree, language, *slot, cancel, progress, repaint);
    });
    return cancel;
}

}  // namespace quorvel
