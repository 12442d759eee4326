#include "app/ui/confirm.h"

#include <imgui.h>

#include <cmath>

#include "app/app.h"
#include "app/find/filter/kept_lines_jobs.h"
#include "app/side/folder/folder_ops.h"
#include "app/find/search/search_ops.h"
#include "app/format.h"
#include "app/low_space.h"
#include "app/tabs/saving.h"
#include "app/tables/table_rewrite.h"
#include "app/find/textops/column_editor.h"
#include "app/find/textops/text_op_runner.h"
#include "i18n.h"

namespace quorvel {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// What an unanswered question leaves behind when it is dropped (cancelled or replaced): a save
// that was to close its tab no longer will.
void release_unconfirmed(App& app, const ConfirmAction& action) {
    std::uint64_t id = 0;
    if (const auto* a = std::get_if<confirm::SaveOverChange>(&action)) id = a->document_id;
    if (const auto* a = std::get_if<confirm::LowSpace>(&action); a && a->request) id = a->request->document_id();
    if (id == 0) return;
    if (Document* doc = app.find_tab_or_side(id)) doc->close_after_save = false;
}

// The plain save of the document over its own file, keeping a pending line-break conversion.
DiskOp own_file_save_op(const Document& doc) {
    if (doc.line_break_conversion) return line_break_save_op(*doc.line_break_conversion, doc.lone_cr_breaks);
    return plain_save_op();
}

void save_over_change(App& app, std::uint64_t id) {
    Document* doc = app.find_tab(id);
    if (!doc || !doc->path() || !doc->ready() || doc->follow) {
        if (doc) doc->close_after_save = false;
        return;
    }
    start_save_job(app, id, *doc->path(), own_file_save_op(*doc), app.settings.backup_on_save, true, DiskCheck::None);
}

void close_tab_after_save(App& app, std::uint64_t id) {
    const auto index = app.tab_index_of(id);
    if (!index) return;
    app.active_tab = *index;
    app.tabs[*index]->close_after_save = true;
    save_tab(app, *index, false, 0, 2);
}

}  // namespace

std::string_view confirm_button_text(const ConfirmAction& action) {
    return std::visit(Overloaded{
                          [](const confirm::CloseTab&) { return std::string_view("Discard"); },
                          [](const confirm::ExitDiscard&) { return std::string_view("Discard"); },
                          [](const confirm::SaveOverChange&) { return std::string_view("Save anyway"); },
                          [](const confirm::LowSpace&) { return std::string_view("Continue"); },
                          [](const confirm::LargeCopy&) { return std::string_view("Copy"); },
                          [](const confirm::DeleteColumns&) { return std::string_view("Delete"); },
                          [](const confirm::RewriteTable&) { return std::string_view("Rewrite"); },
                          [](const confirm::ChangeOnDisk&) { return std::string_view("Change on disk"); },
                          [](const confirm::SortOnDisk&) { return std::string_view("Sort on disk"); },
                          [](const confirm::FillColumnOnDisk&) { return std::string_view("Fill on disk"); },
                          [](const confirm::DeleteLinesOnDisk&) { return std::string_view("Delete on disk"); },
                          [](const confirm::MoveToTrash&) { return std::string_view("Move to the Recycle Bin"); },
                          [](const confirm::ReplaceOnDisk&) { return std::string_view("Replace on disk"); },
                      },
                      action);
}

void request_large_copy(App& app, std::uint64_t document_id, bool cut, std::uint64_t length) {
    if (length <= kCopyWithoutAsking) {
        app.start_copy_job(document_id, cut);
        return;
    }
    PendingConfirm question;
    question.title = std::string(translate("Large copy"));
    question.message = translate_format("Copy {size} to the clipboard? This needs that much memory.",
                                        {{"size", format_size(length)}});
    question.action = confirm::LargeCopy{document_id, cut};
    ask_confirm(app, std::move(question));
}

void ask_confirm(App& app, PendingConfirm question) {
    if (pending_confirm(app)) release_unconfirmed(app, pending_confirm(app)->action);
    pending_confirm(app) = std::move(question);
}

void run_confirmed_action(App& app, ConfirmAnswer answer, PendingConfirm question) {
    const bool confirmed = answer == ConfirmAnswer::Confirm;
    std::visit(Overloaded{
                   [&](const confirm::CloseTab& a) {
                       if (confirmed) app.close_tab(a.document_id, true);
                       if (answer == ConfirmAnswer::Save) close_tab_after_save(app, a.document_id);
                   },
                   [&](const confirm::ExitDiscard&) {
                       if (!confirmed) return;
                       // The exit hook reads this: the journals of the discarded edits go too.
                       app.run.exit_confirmed = true;
                       app.run.close_window_requested = true;
                       notify(app.repaint);
                   },
                   [&](const confirm::SaveOverChange& a) {
                       if (confirmed) {
                           save_over_change(app, a.document_id);
                       } else {
                           release_unconfirmed(app, question.action);
                       }
                   },
                   [&](const confirm::LowSpace& a) {
                       if (answer == ConfirmAnswer::Cancel) release_unconfirmed(app, question.action);
                       switch (answer) {
                       case ConfirmAnswer::Confirm: return app.answer_free_space(a.request, FreeSpaceAnswer::Continue);
                       case ConfirmAnswer::ChooseFolder:
                           return app.answer_free_space(a.request, FreeSpaceAnswer::AnotherFolder);
                       case ConfirmAnswer::Cancel:
                       case ConfirmAnswer::Save: return app.answer_free_space(a.request, FreeSpaceAnswer::Cancel);
                       }
                   },
                   [&](const confirm::LargeCopy& a) {
                       if (confirmed) app.start_copy_job(a.document_id, a.cut);
                   },
                   [&](const confirm::DeleteColumns& a) {
                       if (!confirmed) return;
                       if (a.on_disk) {
                           delete_columns_on_disk(app, a.document_id, a.columns, question.checked);
                       } else {
                           start_delete_columns(app, a.document_id, a.columns);
                       }
                   },
                   [&](const confirm::RewriteTable& a) {
                       if (confirmed && a.request) rewrite_table_on_disk(app, a.document_id, *a.request, question.checked);
                   },
                   [&](const confirm::ChangeOnDisk& a) {
                       if (confirmed) change_text_on_disk(app, a, question.checked);
                   },
                   [&](const confirm::SortOnDisk& a) {
                       if (confirmed) sort_text_on_disk(app, a, question.checked);
                   },
                   [&](const confirm::FillColumnOnDisk& a) {
                       if (confirmed) fill_column_on_disk(app, a, question.checked);
                   },
                   [&](const confirm::DeleteLinesOnDisk& a) {
                       if (confirmed) delete_lines_on_disk(app, a, question.checked);
                   },
                   [&](const confirm::MoveToTrash& a) {
                       if (confirmed) move_to_trash_confirmed(app, a.path);
                   },
                   [&](const confirm::ReplaceOnDisk& a) {
                       if (confirmed) {
                           run_disk_replace(app, a.document_id, question.checked);
                       } else {
                           drop_disk_replace(app);
                       }
                   },
               },
               question.action);
}

void clear_pending_confirm(App& app) {
    app.error_text.reset();
    pending_confirm(app).reset();
}

std::optional<std::string> pending_confirm_text(const App& app) {
    if (!pending_confirm(app)) return std::nullopt;
    return pending_confirm(app)->title;
}

void accept_pending_confirm(App& app) {
    if (!pending_confirm(app)) return;
    PendingConfirm question = std::move(*pending_confirm(app));
    pending_confirm(app).reset();
    run_confirmed_action(app, ConfirmAnswer::Confirm, std::move(question));
}

}  // namespace quorvel
