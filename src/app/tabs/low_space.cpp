/*
 * Asks the user what to do when a drive may be short of space, then acts on the answer. The
 * functions tell the three kinds of request apart by testing for an unpack and a download, and
 * what is left is a save. confirm_free_space hands the shared request to the pending question, and
 * answer_free_space takes it back with the choice. Continue and a newly picked folder both end in
 * run_space_checked_op, the first with the space check off, the second with it on.
 */
#include "app/tabs/low_space.h"

#include <memory>
#include <utility>

#include "app/app.h"
#include "app/document/document.h"
#include "app/shell/file_dialog.h"
#include "app/tabs/tab_questions.h"
#include "app/ui/confirm.h"
#include "app/ui/error.h"
#include "decompress/unpacked.h"
#include "file/paths.h"
#include "i18n.h"
#include "textutil.h"

namespace quorvel {

std::string free_space_question(const LowSpaceRequest& request) {
    if (const UnpackSpaceRequest* u = request.unpack()) {
        return translate_format(
            "Unpacking {file} needs about {need} (estimated), and {dir} has {free} free. Continue anyway, or put "
            "unpacked copies in another folder?",
            {{"file", display_path(u->path.filename())},
             {"need", format_size(u->estimate)},
             {"dir", display_path(u->folder)},
             {"free", format_size(u->free)}});
    }
    if (const DownloadSpaceRequest* d = request.download()) {
        // This tests whether a size was announced, not its value: an announced 0 still gets the
        // second text. The return here is what makes `*d->size` below valid.
        if (!d->size) {
            return translate_format(
                "{name} does not say how large it is, and {dir} has {free} free. Download it anyway? The download "
                "stops when it has used that space.",
                {{"name", d->name}, {"dir", display_path(d->folder)}, {"free", format_size(d->free)}});
        }
        return translate_format(
            "Downloading {name} needs {need}, and {dir} has {free} free. Download it anyway? The download stops when it "
            "has used that space.",
            {{"name", d->name}, {"need", format_size(*d->size)}, {"dir", display_path(d->folder)},
             {"free", format_size(d->free)}});
    }
    // The two branches above have returned, so the variant holds a save and the pointer is not
    // null. A further request shape would need its own branch before this dereference.
    const SaveSpaceRequest& s = *request.save();
    return translate_format("Writing {file} needs about {need}, and its drive has {free} free. Continue anyway?",
                            {{"file", display_path(s.target.filename())},
                             {"need", format_size(s.estimate)},
                             {"free", format_size(s.free)}});
}

void confirm_free_space(App& app, std::shared_ptr<LowSpaceRequest> request) {
    if (!request) return;
    // A download has no waiting tab, so it skips the lookup, where a miss ends the function
    // without a question.
    if (!request->download()) {
        Document* doc = app.find_tab_or_side(request->document_id());
        // The tab that waited is gone: there is nothing left to unpack or save for.
        if (!doc) return;
        // The job that asked has ended: an unpack waits with no open job, a save with no write.
        if (request->unpack()) {
            doc->open_job.reset();
        } else {
            doc->end_disk_op();
        }
    }
    PendingConfirm question;
    question.title = std::string(translate("Not enough free space"));
    // The text has to be built before the next statement, which moves the pointer away and leaves
    // `request` empty.
    question.message = free_space_question(*request);
    question.action = confirm::LowSpace{std::move(request)};
    ask_confirm(app, std::move(question));
}

void answer_free_space(App& app, std::shared_ptr<LowSpaceRequest> request, FreeSpaceAnswer answer) {
    if (!request) return;
    switch (answer) {
    case FreeSpaceAnswer::Continue:
        // The user has accepted the shortage, so the check is off; left on, it could hold the same
        // job back again.
        run_space_checked_op(app, *request, false);
        return;
    case FreeSpaceAnswer::AnotherFolder: {
        // Only an unpack has a folder to change. The callback below dereferences
        // `request->unpack()` and relies on this test.
        if (!request->unpack()) return;
        // The callback holds its own shared pointer, so the request lives until the dialog is
        // answered, even after this function has returned.
        ask_file_dialog(app, FileDialogRequest{FileDialogRequest::Kind::Folder, std::string(translate("Folder for unpacked copies"))},
                        [request](App& app, FileDialogAnswer answer) {
                            // An error does not end the callback: if no path came with it, the
                            // question is asked again as well.
                            if (answer.error) show_error(app, std::move(*answer.error));
                            if (answer.paths.empty()) {
                                // No folder chosen: the same question again.
                                confirm_free_space(app, request);
                                return;
                            }
                            // The setting must change before `unpacked_folder()` is read below.
                            app.set_unpack_folder(answer.paths.front());
                            // The new folder's drive is checked afresh.
                            UnpackSpaceRequest again = *request->unpack();
                            // The copy keeps the old estimate and free figures, but
                            // run_space_checked_op does not pass them to the open job.
                            again.folder = unpacked_folder();
                            run_space_checked_op(app, LowSpaceRequest{std::move(again)}, true);
                        });
        return;
    }
    case FreeSpaceAnswer::Cancel:
        // A tab waiting for an unpack has nothing to show; a save or a download writes nothing.
        if (request->unpack()) app.close_tab(request->document_id(), true);
        if (const DownloadSpaceRequest* d = request->download()) {
            // The inner text matches the label the download task was started with, so for a.gz the
            // status reads "Reading a.gz…: cancelled."
            app.set_status(translate_format("{task}: cancelled.",
                                        {{"task", translate_format("Reading {name}\xE2\x80\xA6", {{"name", d->name}})}}));
        }
        return;
    }
}

void run_space_checked_op(App& app, const LowSpaceRequest& request, bool check_space) {
    if (const UnpackSpaceRequest* u = request.unpack()) {
        app.start_open_job(u->document_id, u->path, u->encoding_choice, OpenJobOptions{u->member, u->member_size, check_space});
        return;
    }
    if (const DownloadSpaceRequest* d = request.download()) {
        // `check_space` plays no part here: the request's `free` figure becomes the download's
        // grant, and the space is not measured anew.
        start_granted_download(app, *d);
        return;
    }
    const SaveSpaceRequest& s = *request.save();
    // The save job that held the write back says how to run it again.
    if (s.run_again) s.run_again(app, check_space);
}

}  // namespace quorvel
