// The App operations through which a tab comes into being or opens again around the open job:
// the Open dialog, reopening a closed tab, restoring a tab of the session, reopening with
// another encoding, the free-space question before an unpack or a save, the folder of
// unpacked copies, and the copy job of a large selection.
#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/ui/confirm.h"
#include "app/tabs/tab_questions.h"
#include "app/tabs/tab_bar.h"
#include "app/low_space.h"
#include "app/ui/error.h"
#include "decompress/decompress.h"
#include "decompress/unpacked.h"
#include "file/path_compare.h"
#include "file/paths.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "textutil.h"

namespace quorvel {

namespace fs = std::filesystem;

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
    const SaveSpaceRequest& s = *request.save();
    return translate_format("Writing {file} needs about {need}, and its drive has {free} free. Continue anyway?",
                            {{"file", display_path(s.target.filename())},
                             {"need", format_size(s.estimate)},
                             {"free", format_size(s.free)}});
}

void App::open_file_dialog() {
    ask_file_dialog(*this, FileDialogRequest{FileDialogRequest::Kind::OpenFiles, std::string(translate("Open"))},
                    [](App& app, FileDialogAnswer answer) {
                        if (answer.error) show_error(app, std::move(*answer.error));
                        for (const fs::path& path : answer.paths) app.open_path(path);
                    });
}

void App::reopen_closed_tab() {
    const std::optional<ClosedTab> tab = windows.find<TabBar>().take_closed();
    if (!tab || tab->path.empty()) return;
    restore_tab(TabToRestore{tab->path, tab->member});
}

void App::restore_tab(const TabToRestore& tab) {
    if (!tab.member) {
        open_path(tab.path);
        return;
    }
    const fs::path archive = wide_long_path(tab.path);
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const Document& doc = *tabs[i];
        if (doc.archive_member == tab.member && doc.packed_path && paths_equal(*doc.packed_path, archive)) {
            active_tab = i;
            return;
        }
    }
    ++tab_counters.next_document_id;
    auto doc = std::make_unique<Document>(tab_counters.next_document_id, archive);
    doc->name = tab_name_of(archive) + " \xE2\x80\xBA " + safe_member_name(*tab.member);
    doc->archive_member = tab.member;
    // The member's own tab names the archive until the copy is there.
    doc->packed_path = archive;
    tabs.push_back(std::move(doc));
    active_tab = tabs.size() - 1;
    start_open_job(tab_counters.next_document_id, archive, 255, OpenJobOptions{tab.member, std::nullopt, true});
}

void App::reopen_with_encoding(std::uint8_t encoding_choice) {
    Document* doc = active_document();
    if (!doc || !doc->path()) return;
    if (doc->modified()) {
        set_status(std::string(translate("Save or discard your changes before reopening with another encoding.")));
        return;
    }
    // A save or rewrite of the file reinstalls the tab from the written file when it ends:
    // reading it again meanwhile would race with that.
    if (doc->disk_op_running() || doc->load_state.phase == LoadPhase::Finalizing) {
        set_status(std::string(translate("Wait until the file is written before reopening it with another encoding.")));
        return;
    }
    doc->load_state = LoadState{LoadPhase::Loading, {}};
    doc->load_cancel.set();
    doc->encoding_choice = encoding_choice;
    // An unpacked copy is read again as it is: unpacking anew would leave the old copy behind.
    start_open_job(doc->id(), *doc->path(), encoding_choice, OpenJobOptions{});
}

void App::confirm_free_space(std::shared_ptr<LowSpaceRequest> request) {
    if (!request) return;
    if (!request->download()) {
        Document* doc = find_tab_or_side(request->document_id());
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
    question.message = free_space_question(*request);
    question.action = confirm::LowSpace{std::move(request)};
    ask_confirm(*this, std::move(question));
}

void App::answer_free_space(std::shared_ptr<LowSpaceRequest> request, FreeSpaceAnswer answer) {
    if (!request) return;
    switch (answer) {
    case FreeSpaceAnswer::Continue:
        run_space_checked_op(*request, false);
        return;
    case FreeSpaceAnswer::AnotherFolder: {
        if (!request->unpack()) return;
        ask_file_dialog(*this, FileDialogRequest{FileDialogRequest::Kind::Folder, std::string(translate("Folder for unpacked copies"))},
                        [request](App& app, FileDialogAnswer answer) {
                            if (answer.error) show_error(app, std::move(*answer.error));
                            if (answer.paths.empty()) {
                                // No folder chosen: the same question again.
                                app.confirm_free_space(request);
                                return;
                            }
                            app.set_unpack_folder(answer.paths.front());
                            // The new folder's drive is checked afresh.
                            UnpackSpaceRequest again = *request->unpack();
                            again.folder = unpacked_folder();
                            app.run_space_checked_op(LowSpaceRequest{std::move(again)}, true);
                        });
        return;
    }
    case FreeSpaceAnswer::Cancel:
        // A tab waiting for an unpack has nothing to show; a save or a download writes nothing.
        if (request->unpack()) close_tab(request->document_id(), true);
        if (const DownloadSpaceRequest* d = request->download()) {
            set_status(translate_format("{task}: cancelled.",
                                        {{"task", translate_format("Reading {name}\xE2\x80\xA6", {{"name", d->name}})}}));
        }
        return;
    }
}

void App::run_space_checked_op(const LowSpaceRequest& request, bool check_space) {
    if (const UnpackSpaceRequest* u = request.unpack()) {
        start_open_job(u->document_id, u->path, u->encoding_choice, OpenJobOptions{u->member, u->member_size, check_space});
        return;
    }
    if (const DownloadSpaceRequest* d = request.download()) {
        start_granted_download(*this, *d);
        return;
    }
    const SaveSpaceRequest& s = *request.save();
    // The save job that held the write back says how to run it again.
    if (s.run_again) s.run_again(*this, check_space);
}

void App::set_unpack_folder(std::optional<fs::path> folder) {
    set_unpacked_folder(folder);
    settings.unpack_dir = std::move(folder);
    session_changed();
}

void App::start_copy_job(std::uint64_t document_id, bool cut) {
    Document* doc = find_tab_or_side(document_id);
    if (!doc) return;
    const std::uint64_t start = doc->selection_start(), end = doc->selection_end();
    spawn_worker(thread_names::copy, [sender = message_sender, notifier = repaint, tree = doc->tree.snapshot(), start,
                                      end, cut, version = doc->version(), document_id] {
        msg::CopyText result;
        result.cut = cut;
        result.start = start;
        result.end = end;
        result.version = version;
        result.document_id = document_id;
        if (const auto bytes = tree.read_vec(start, end)) {
            result.text = tree.encoding().decode_to_string(*bytes);
        } else {
            result.is_error = true;
            result.text = std::string(translate("Could not read the selection"));
        }
        sender.send(std::move(result));
        notify(notifier);
    });
}

}  // namespace quorvel
