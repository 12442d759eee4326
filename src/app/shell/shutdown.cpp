#include "app/shell/shutdown.h"

#include "app/app.h"
#include "app/document/document.h"
#include "app/ui/confirm.h"
#include "decompress/unpacked.h"
#include "i18n.h"

namespace quorvel {

namespace {

bool writing(const Document& doc) { return doc.on_disk_op.has_value() || doc.load_state.phase == LoadPhase::Finalizing; }

bool any_writing(const App& app) {
    for (const auto& doc : app.tabs) {
        if (writing(*doc)) return true;
    }
    return false;
}

// The window closes at the end of the next frame, which sees the App's own close request.
void ask_window_to_close(App& app) {
    app.run.close_window_requested = true;
    notify(app.repaint);
}

}  // namespace

void exit_discarding(App& app, const confirm::ExitDiscard&, bool) {
    // The exit hook reads this: the journals of the discarded edits go too.
    app.run.exit_confirmed = true;
    app.run.close_window_requested = true;
    notify(app.repaint);
}

CloseVerdict handle_close_request(App& app, bool close_requested) {
    if (app.run.quit_after_disk_ops && !any_writing(app)) {
        app.run.quit_after_disk_ops = false;
        ask_window_to_close(app);
        return CloseVerdict::KeepOpen;
    }
    if (!close_requested) return CloseVerdict::KeepOpen;
    if (app.run.exit_confirmed) return CloseVerdict::Close;
    if (any_writing(app)) {
        // A save stops and leaves its file as it was; a file being replaced is left to finish.
        for (const auto& doc : app.tabs) {
            if (doc->on_disk_op && doc->load_state.phase != LoadPhase::Finalizing) doc->on_disk_op->cancel.set();
        }
        app.run.quit_after_disk_ops = true;
        return CloseVerdict::KeepOpen;
    }
    std::uint64_t unsaved = 0;
    for (const auto& doc : app.tabs) unsaved += doc->modified() ? 1 : 0;
    if (unsaved > 0) {
        PendingConfirm question;
        question.title = std::string(translate("Unsaved changes"));
        question.message = translate_format("{n} document(s) have unsaved changes. Exit and discard them?",
                                            {{"n", std::to_string(unsaved)}});
        question.action = confirm::ExitDiscard{};
        ask_confirm(app, std::move(question));
        return CloseVerdict::KeepOpen;
    }
    // Nothing is unsaved: the exit hook removes this process's recovery journals.
    app.session_changed();
    for (const auto& doc : app.tabs) {
        doc->cancel_jobs();
        doc->watch_cancel.set();
    }
    return CloseVerdict::Close;
}

void remove_open_temporary_copies(App& app) {
    for (const auto& doc : app.tabs) {
        if (!doc->is_unpacked_copy) continue;
        doc->cancel_jobs();
        doc->watch_cancel.set();
        // Only a path inside an unpacked-copies folder is ever deleted.
        if (const auto path = doc->path()) remove_temp_copy(*path);
    }
}

}  // namespace quorvel
