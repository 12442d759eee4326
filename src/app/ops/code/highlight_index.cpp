/*
 * Decides which tabs get highlighting checkpoints, starts the jobs that build them and hands out
 * only those that fit. keep_up replaces a missing or outdated job, while highlight_checkpoints
 * compares version and language once more, because a reader may come after an edit and before the
 * next keep_up.
 */
#include "app/ops/code/highlight_index.h"

#include "app/app.h"
#include "app/document/document.h"
#include "view/highlight/hl_index.h"

namespace quorvel {

namespace {

bool shown_as_text(const Document& doc) { return !doc.hex_view() && !doc.table_view; }

}  // namespace

std::optional<Language> highlight_index_language(const Document& doc, bool syntax_on) {
    if (!syntax_on || !shown_as_text(doc) || !doc.ready() || doc.text_length() <= kHighlightIndexMinLength)
        return std::nullopt;
    const Language language = doc.language();
    if (!language.carries_state()) return std::nullopt;
    return language;
}

bool highlight_index_due(const Document& doc, const HighlightIndexJob* job, bool syntax_on) {
    const std::optional<Language> language = highlight_index_language(doc, syntax_on);
    // A tab that no longer qualifies is not due, so keep_up leaves its earlier job alone.
    if (!language) return false;
    // The language comparison includes a table language's delimiter.
    return !job || job->version != doc.version() || job->language != *language;
}

void HighlightIndexes::keep_up(const App& app, const Document& doc) {
    HighlightIndexJob* stale = jobs_.find(doc.id());
    if (!highlight_index_due(doc, stale, app.settings.syntax)) return;
    // The pointer leads into jobs_, so it is used before put changes that store.
    if (stale) stale->cancel.set();
    HighlightIndexJob job;
    job.version = doc.version();
    // The optional holds a value here, because highlight_index_due has just found a language from
    // the same arguments.
    job.language = *highlight_index_language(doc, app.settings.syntax);
    job.cancel = start_highlight_checkpoints(doc.tree.snapshot(), job.language, job.checkpoints, job.progress, app.repaint);
    job.started = true;
    jobs_.put(doc.id(), std::move(job));
}

const HighlightCheckpoints* highlight_checkpoints(const App& app, const Document& doc, const Language& language) {
    const HighlightIndexJob* job = app.windows.find<HighlightIndexes>().job(doc.id());
    if (!job || !job->started || job->version != doc.version() || job->language != language) return nullptr;
    return job->checkpoints.get();
}

}  // namespace quorvel
