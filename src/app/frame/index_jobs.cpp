#include "app/frame/index_jobs.h"

#include "app/app.h"
#include "app/ops/code/highlight_index.h"
#include "table/row_index.h"

namespace quorvel {

namespace {

void start_row_index(App& app, Document& doc) {
    if (doc.row_index) doc.row_index->cancel.set();
    RowIndexJob job;
    job.version = doc.version();
    job.dialect = *doc.table_dialect;
    job.cancel = start_row_index_job(doc.tree.snapshot(), job.dialect, job.index, app.repaint);
    doc.row_index = std::move(job);
}

}  // namespace

bool row_index_due(const Document& doc) {
    if (!doc.table_dialect || !doc.table_view || !doc.ready()) return false;
    if (!doc.row_index) return true;
    const Dialect& built = doc.row_index->dialect;
    const Dialect& now = *doc.table_dialect;
    return doc.row_index->version != doc.version() || built.delim != now.delim || built.quote != now.quote ||
           built.start != now.start;
}

void start_due_index_jobs(App& app) {
    Document* doc = app.active_document();
    if (!doc) return;
    if (row_index_due(*doc)) start_row_index(app, *doc);
    app.windows.find<HighlightIndexes>().keep_up(app, *doc);
}

}  // namespace quorvel
