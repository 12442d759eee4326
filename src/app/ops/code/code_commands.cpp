/*
 * Switches the hex view and folds or unfolds blocks of the active document. Folding is
 * asynchronous: a command starts a job on a snapshot of the text, and the job answers with a
 * FoldsReady message that carries the document's id and version, so the result can be matched to
 * the text it was made from. Unfolding edits the document's fold list directly. The two fold jobs
 * share the document's nav_cancel flag, so starting either one cancels the one before.
 */
#include "app/ops/code/code_commands.h"

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "brackets.h"
#include "jobs/thread_names.h"
#include "json/children.h"

namespace quorvel {

namespace {

// Accepts null, so callers can pass active_document() unchecked.
bool foldable(const Document* doc) {
    return doc && doc->ready() && !doc->hex_view() && !doc->table_view && !doc->tree.encoding().utf16();
}

// Stops the document's running navigation job and installs the flag of a new one.
CancelFlag new_navigation_job(Document& doc) {
    // The old flag has to be set before it is replaced, while the document still holds it.
    if (doc.nav_cancel) doc.nav_cancel->set();
    doc.nav_cancel = CancelFlag{};
    return *doc.nav_cancel;
}

}  // namespace

void run_hex_view(CommandContext& c, Command) {
    if (Document* doc = c.app.active_document()) {
        doc->set_hex_view(!doc->hex_view());
        doc->scroll_to_caret = true;
    }
    c.app.session_changed();
}

bool hex_view_on(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->hex_view();
}

void run_fold(CommandContext& c, Command) {
    Document* doc = c.app.active_document();
    if (!foldable(doc)) return;
    BracketJobContext job;
    job.text = doc->tree.snapshot();
    job.cancel = new_navigation_job(*doc);
    job.notifier = c.app.repaint;
    job.caret = doc->caret();
    job.document_id = doc->id();
    job.version = doc->version();
    spawn_fold_job(std::move(job), [sender = c.app.message_sender](FoldJobResult result) {
        sender.send(msg::FoldsReady{std::move(result.folds), result.document_id, result.version, false, false});
    });
}

void run_fold_all(CommandContext& c, Command command) {
    Document* doc = c.app.active_document();
    if (!foldable(doc)) return;
    // Any command other than kFoldAll1 folds at level 2, so a row for a further level needs its
    // own case here.
    const std::uint32_t level = command.is(cmd::kFoldAll1) ? 1 : 2;
    // The worker gets copies and a snapshot, never the Document itself, which may be edited or
    // closed while the job runs.
    spawn_worker(thread_names::fold_all, [sender = c.app.message_sender, repaint = c.app.repaint,
                                          tree = doc->tree.snapshot(), cancel = new_navigation_job(*doc), level,
                                          id = doc->id(), version = doc->version()] {
        // A text that is not JSON, or a read error, folds nothing.
        JsonResult<JsonFolds> found = json_fold_ranges(tree, level, cancel);
        // A cancelled job sends nothing, as an empty or partial result could otherwise arrive as
        // if it were the answer.
        if (cancel.is_set()) return;
        msg::FoldsReady ready{{}, id, version, true, false};
        if (found) {
            ready.folds = std::move(found->folds);
            ready.capped = found->truncated;
        }
        sender.send(std::move(ready));
        notify(repaint);
    });
}

void run_unfold(CommandContext& c, Command) {
    Document* doc = c.app.active_document();
    if (!doc) return;
    const std::uint64_t caret = doc->caret();
    // The range is half open: a fold with start 100 and hide_from 120 opens for a caret at 100 to
    // 119, but not at 120.
    std::erase_if(doc->folds.folds, [caret](const Fold& f) { return f.start <= caret && caret < f.hide_from; });
}

void run_unfold_all(CommandContext& c, Command) {
    if (Document* doc = c.app.active_document()) doc->folds.folds.clear();
}

bool when_foldable_text(const App& app, Command) { return foldable(app.active_document()); }

bool when_foldable_json(const App& app, Command) {
    const Document* doc = app.active_document();
    return foldable(doc) && doc->language().tag == LanguageTag::Json;
}

bool when_folded(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && !doc->folds.folds.empty();
}

}  // namespace quorvel
