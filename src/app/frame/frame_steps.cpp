/*
 * Moves the work held in app.frame_work forward, one call at a time. A step whose slot is empty or
 * whose job is unfinished returns early and leaves the rest for a later call. Work tied to a tab
 * keeps the document's id and looks the tab up again on each call, because tabs can close in
 * between.
 */
#include "app/frame/frame_steps.h"

#include <utility>

#include "app/comparison/compare/compare_ops.h"
#include "app/frame/index_jobs.h"
#include "app/frame/upkeep.h"
#include "app/ui/error.h"
#include "i18n.h"

namespace quorvel {

void settle_pending_compare(App& app) {
    std::optional<PendingCompare>& pending = app.frame_work.pending_compare;
    if (!pending) return;
    // A tab closed before it loaded, or one that could not be read, has nothing to compare.
    const std::optional<std::size_t> index = tab_still_loading_or_loaded(app, pending->document_id);
    if (!index) {
        pending.reset();
        return;
    }
    Document& doc = *app.tabs[*index];
    // Still loading: the request stays in its slot for a later call.
    if (!doc.ready()) return;
    // pending refers to the slot itself, so the request is moved out before the reset destroys it.
    const PendingCompare compare = std::move(*pending);
    pending.reset();
    app.active_tab = *index;
    start_pending_file_compare(app, doc, compare.other, compare.options);
}

void keep_side_by_side_document(App& app) {
    FrameWork& work = app.frame_work;
    if (!work.side_by_side_shown || !work.side_by_side) {
        app.drop_side_by_side_document();
        return;
    }
    if (app.side_by_side_document) return;
    std::optional<std::filesystem::path> path = work.side_by_side->other_file;
    if (!path) {
        // The saved file of the compared tab: nothing to show once that tab is gone or has no file.
        const Document* compared = app.find_tab(work.side_by_side->compared_document_id);
        if (!compared || !compared->path()) return;
        path = compared->path();
    }
    // Raised before use: with 7 as the last id given, the document gets 8 and the counter holds 8.
    const std::uint64_t id = ++app.tab_counters.next_document_id;  // the counter holds the last id given
    app.side_by_side_document = std::make_unique<Document>(id, *path);
    app.start_open_job(id, *path, 255);  // the encoding detected, as for a tab
}

namespace {

// The run is out of its slot while frame() executes and goes back afterwards; if frame() put
// another run there, that one stays and the old one is destroyed on return.
void run_one(App& app, FrameContext& ctx, std::unique_ptr<ScriptedRun> FrameWork::*slot) {
    std::unique_ptr<ScriptedRun> run = std::move(app.frame_work.*slot);
    if (!run) return;
    run->frame(app, ctx);
    if (!(app.frame_work.*slot)) app.frame_work.*slot = std::move(run);
}

}  // namespace

void run_scripted_runs(App& app, FrameContext& ctx) {
    run_one(app, ctx, &FrameWork::benchmark);
    run_one(app, ctx, &FrameWork::self_test);
}

void take_sample_log(App& app) {
    std::optional<SampleLogJob>& job = app.frame_work.sample_log;
    if (!job) return;
    const SampleLogOutcome outcome = job->result.get();
    if (!outcome.finished) return;
    // The path is moved out and outcome is a local object, so both outlive the reset.
    const std::filesystem::path path = std::move(job->path);
    job.reset();
    if (outcome.error) {
        show_error(app, translate_format("Could not write the sample log: {e}", {{"e", *outcome.error}}));
    } else {
        app.open_path(path);
    }
}

void copy_compare_marks(App& app) {
    std::optional<SideBySideCompare>& compare = app.frame_work.side_by_side;
    if (!compare) return;
    for (auto& tab : app.tabs) {
        if (tab->id() != compare->compared_document_id) tab->difference_marks.clear();
    }
    Document* compared = app.find_tab(compare->compared_document_id);
    if (!compared) return;
    const std::size_t count = compare->result.update([](const FileCompareResult& r) { return r.changes.size(); });
    // An empty marks_copied equals no count, so a first count of 0 is copied too and clears marks
    // left on the tab.
    if (compare->marks_copied == count) return;
    compared->difference_marks = compare->result.update([](const FileCompareResult& r) {
        std::vector<std::uint64_t> marks;
        marks.reserve(r.changes.size());
        for (const Change& c : r.changes) marks.push_back(c.start_a);
        return marks;
    });
    // Stores the count read before the copy: if 3 changes grow to 5 in between, 5 marks are copied
    // but 3 is kept, so the next call copies again.
    compare->marks_copied = count;
}

}  // namespace quorvel
