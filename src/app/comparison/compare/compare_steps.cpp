/*
 * Carries the comparison forward in small steps that can be repeated, each returning early when it
 * has nothing to do. One turns a pending request into a running comparison, one creates or drops
 * the right-hand document, and one copies the positions found by the job into the tab's marks.
 * They share the CompareState and read the job's findings only through its result slot.
 */
#include "app/comparison/compare/compare_steps.h"

#include <memory>
#include <utility>

#include "app/app.h"
#include "app/document/document.h"
#include "app/comparison/compare/compare_ops.h"
#include "app/comparison/compare/compare_state.h"
#include "app/kit/tab_wait.h"

namespace quorvel {

void settle_pending_compare(App& app) {
    const std::optional<PendingCompare> compare =
        take_when_tab_ready(app, compare_state(app).pending, [](const Document& doc) { return doc.ready(); });
    // The tab waited for is the active one when the request is handed out, so active_tab leads to
    // its document.
    if (compare) start_pending_file_compare(app, *app.tabs[app.active_tab], compare->other, compare->options);
}

void keep_side_by_side_document(App& app) {
    const CompareState& state = compare_state(app);
    if (!state.side_by_side_shown || !state.side_by_side) {
        app.drop_side_by_side_document();
        return;
    }
    if (app.side_by_side_document) return;
    std::optional<std::filesystem::path> path = state.side_by_side->other_file;
    if (!path) {
        // The saved file of the compared tab: nothing to show once that tab is gone or has no file.
        const Document* compared = app.find_tab(state.side_by_side->compared_document_id);
        if (!compared || !compared->path()) return;
        path = compared->path();
    }
    const std::uint64_t id = ++app.tab_counters.next_document_id;  // the counter holds the last id given
    app.side_by_side_document = std::make_unique<Document>(id, *path);
    app.start_open_job(id, *path, 255);  // the encoding detected, as for a tab
}

void copy_compare_marks(App& app) {
    CompareState& state = compare_state(app);
    std::optional<SideBySideCompare>& compare = state.side_by_side;
    if (!compare) return;
    const std::uint64_t compared_id = compare->compared_document_id;
    state.marks.drop_closed([compared_id](std::uint64_t id) { return id == compared_id; });
    if (!app.find_tab(compared_id)) return;
    const std::size_t count = compare->result.update([](const FileCompareResult& r) { return r.changes.size(); });
    // The count stands for the whole list: with 40 marks copied and 40 changes found nothing is
    // rebuilt, at 55 the full list is. marks_copied starts empty, so even a first count of 0
    // replaces the marks of an earlier run.
    if (compare->marks_copied == count) return;
    state.marks.put(compared_id, compare->result.update([](const FileCompareResult& r) {
        DifferenceMarks marks;
        marks.reserve(r.changes.size());
        for (const Change& c : r.changes) marks.push_back(c.start_a);
        return marks;
    }));
    compare->marks_copied = count;
}

}  // namespace quorvel
