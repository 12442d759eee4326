// The App operations through which a tab comes into being or opens again around the open job:
// the Open dialog, reopening a closed tab, restoring a tab of the session, reopening with
// another encoding, the folder of unpacked copies, and the copy job of a large selection.
#include <fmt/format.h>

#include "app/app.h"
#include "app/shell/file_dialog.h"
#include "app/document/document.h"
#include "app/input/keyboard_handoff.h"
#include "app/ui/confirm.h"
#include "app/tabs/tab_questions.h"
#include "app/tabs/tab_bar.h"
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

void App::set_unpack_folder(std::optional<fs::path> folder) {
    set_unpacked_folder(folder);
    settings.unpack_dir = std::move(folder);
    session_changed();
}

void App::start_copy_job(std::uint64_t document_id, bool cut) {
    Document* doc = find_tab_or_side(document_id);
    if (!doc) return;
    const std::uint64_t start = doc->selection_start(), end = doc->selection_end();
    ui_clipboard_jobs().started();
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
