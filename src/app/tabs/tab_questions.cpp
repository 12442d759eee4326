/*
 * Carries out the user's answers to three questions: closing a tab, saving over a file that
 * changed on disk, and saving with little free space. Each answer finds its document again by id,
 * because the tab may be gone by then. The close_after_save flag links the questions: Save on the
 * close question sets it, and dropping a later question clears it, so the tab stays open.
 */
#include "app/tabs/tab_questions.h"

#include "app/app.h"
#include "app/document/document.h"
#include "app/tabs/low_space.h"
#include "app/tabs/saving.h"

namespace quorvel {

namespace {

// A save that was to close its tab no longer will.
void keep_tab_open(App& app, std::uint64_t document_id) {
    // An id of 0 counts as no document and skips the lookup.
    if (document_id == 0) return;
    if (Document* doc = app.find_tab_or_side(document_id)) doc->close_after_save = false;
}

// The plain save of the document over its own file, keeping a pending line-break conversion.
DiskOp own_file_save_op(const Document& doc) {
    if (doc.line_break_conversion) return line_break_save_op(*doc.line_break_conversion, doc.lone_cr_breaks);
    return plain_save_op();
}

void save_over_change(App& app, std::uint64_t id) {
    Document* doc = app.find_tab(id);
    if (!doc || !doc->path() || !doc->ready() || doc->follow) {
        // No save starts here, so a pending close must not outlive this answer.
        if (doc) doc->close_after_save = false;
        return;
    }
    // DiskCheck::None, since the user has just accepted the changed file and checking again would
    // stop the save again; free space is still checked.
    start_save_job(app, id, *doc->path(), own_file_save_op(*doc), app.settings.backup_on_save, true, DiskCheck::None);
}

void close_tab_after_save(App& app, std::uint64_t id) {
    const auto index = app.tab_index_of(id);
    if (!index) return;
    app.active_tab = *index;
    // Set before save_tab, so the mark is in place when the save starts. The 2 means no encoding
    // choice, which leaves the 0 before it unused.
    app.tabs[*index]->close_after_save = true;
    save_tab(app, *index, false, 0, 2);
}

}  // namespace

void answer_close_tab(App& app, ConfirmAnswer answer, const confirm::CloseTab& close, const PendingConfirm&) {
    if (answer == ConfirmAnswer::Confirm) app.close_tab(close.document_id, true);
    if (answer == ConfirmAnswer::Save) close_tab_after_save(app, close.document_id);
}

void answer_save_over_change(App& app, ConfirmAnswer answer, const confirm::SaveOverChange& save,
                             const PendingConfirm&) {
    if (answer == ConfirmAnswer::Confirm) {
        save_over_change(app, save.document_id);
    } else {
        drop_save_over_change(app, save);
    }
}

void drop_save_over_change(App& app, const confirm::SaveOverChange& save) { keep_tab_open(app, save.document_id); }

void answer_low_space(App& app, ConfirmAnswer answer, const confirm::LowSpace& low, const PendingConfirm&) {
    if (answer == ConfirmAnswer::Cancel) drop_low_space(app, low);
    switch (answer) {
    case ConfirmAnswer::Confirm: return answer_free_space(app, low.request, FreeSpaceAnswer::Continue);
    case ConfirmAnswer::ChooseFolder: return answer_free_space(app, low.request, FreeSpaceAnswer::AnotherFolder);
    case ConfirmAnswer::Cancel:
    case ConfirmAnswer::Save: return answer_free_space(app, low.request, FreeSpaceAnswer::Cancel);
    }
}

void drop_low_space(App& app, const confirm::LowSpace& low) {
    // Without a request there is no document id to look up.
    if (low.request) keep_tab_open(app, low.request->document_id());
}

QuestionOffers low_space_offers(const confirm::LowSpace& low) {
    return {.choose_folder = low.request && low.request->unpack()};
}

}  // namespace quorvel
