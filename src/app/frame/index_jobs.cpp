/*
 * Once a frame, compares the active tab's last row index job with its current version and dialect,
 * starts a new job when they differ, then lets the highlighting checkpoints catch up.
 */
#include "app/frame/index_jobs.h"

#include "app/app.h"
#include "app/ops/code/highlight_index.h"
#include "app/tables/table_tabs.h"
#include "table/row_index.h"

namespace quorvel {

namespace {

// Needs table_dialect to be set, which row_index_due checks first. The version and dialect stored
// here are what it compares on later frames.
void start_row_index(App& app, Document& doc) {
    RowIndexJob job;
    job.version = doc.version();
    job.dialect = *doc.table_dialect;
    job.cancel = start_row_index_job(doc.tree.snapshot(), job.dialect, job.index, app.repaint);
    set_row_index(app, doc.id(), std::move(job));
}

}  // namespace

// A job counts from its start, so one still running for version 7 is not restarted until the
// document reaches version 8.
bool row_index_due(const Document& doc, const RowIndexJob* built_index) {
    if (!doc.table_dialect || !doc.table_view || !doc.ready()) return false;
    if (!built_index) return true;
    const Dialect& built = built_index->dialect;
    const Dialect& now = *doc.table_dialect;
    return built_index->version != doc.version() || built.delim != now.delim || built.quote != now.quote ||
           built.start != now.start;
}

void start_due_index_jobs(App& app) {
    Document* doc = app.active_document();
    if (!doc) return;
    if (row_index_due(*doc, row_index_of(app, doc->id()))) start_row_index(app, *doc);
    app.windows.find<HighlightIndexes>().keep_up(app, *doc);
}

}  // namespace quorvel
