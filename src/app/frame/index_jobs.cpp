#include "app/frame/index_jobs.h"

#include "app/app.h"
#include "app/tables/table_tabs.h"
#include "table/row_index.h"
#include "view/highlight/hl_index.h"

namespace quorvel {

namespace {

bool shown_as_text(const Document& doc) { return !doc.hex_view() && !doc.table_view; }

// The job it replaces is stopped when the new one takes its place.
void start_row_index(App& app, Document& doc) {
    RowIndexJob job;
    job.version = doc.version();
    job.dialect = *doc.table_dialect;
    job.cancel = start_row_index_job(doc.tree.snapshot(), job.dialect, job.index, app.repaint);
    set_row_index(app, doc.id(), std::move(job));
}

void start_highlight_index(App& app, Document& doc, Language language) {
    if (doc.highlight_index) doc.highlight_index->cancel.set();
    HighlightIndexJob job;
    job.version = doc.version();
    job.language = language;
    job.cancel = start_highlight_checkpoints(doc.tree.snapshot(), language, job.checkpoints, job.progress, app.repaint);
    job.started = true;
    doc.highlight_index = std::move(job);
}

}  // namespace

bool row_index_due(const Document& doc, const RowIndexJob* built_index) {
    if (!doc.table_dialect || !doc.table_view || !doc.ready()) return false;
    if (!built_index) return true;
    const Dialect& built = built_index->dialect;
    const Dialect& now = *doc.table_dialect;
    return built_index->version != doc.version() || built.delim != now.delim || built.quote != now.quote ||
           built.start != now.start;
}

std::optional<Language> highlight_index_language(const Document& doc, bool syntax_on) {
    if (!syntax_on || !shown_as_text(doc) || !doc.ready() || doc.text_length() <= kHighlightIndexMinLength)
        return std::nullopt;
    const Language language = doc.language();
    if (!language.carries_state()) return std::nullopt;
    return language;
}

bool highlight_index_due(const Document& doc, bool syntax_on) {
    const std::optional<Language> language = highlight_index_language(doc, syntax_on);
    if (!language) return false;
    // The language comparison includes a table language's delimiter.
    return !doc.highlight_index || doc.highlight_index->version != doc.version() ||
           doc.highlight_index->language != *language;
}

void start_due_index_jobs(App& app) {
    Document* doc = app.active_document();
    if (!doc) return;
    if (row_index_due(*doc, row_index_of(app, doc->id()))) start_row_index(app, *doc);
    if (highlight_index_due(*doc, app.settings.syntax))
        start_highlight_index(app, *doc, *highlight_index_language(*doc, app.settings.syntax));
}

}  // namespace quorvel
