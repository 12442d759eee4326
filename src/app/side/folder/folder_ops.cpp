/*
 * Changes the side bar's folder state on the App and moves the slow disk work to worker threads.
 * An operation edits the root, the expanded set or the filter, marks the rows dirty and, where
 * needed, starts a job. A worker sends its result over a channel and then asks for a repaint;
 * take_folder_results picks the result up and marks the rows dirty again, and folder_rows rebuilds
 * them when next asked. Paths pass through folder_key before they serve as set or map keys, since
 * a lookup with another spelling would miss.
 */
#include "app/side/folder/folder_ops.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/shell/file_dialog.h"
#include "app/document/document.h"
#include "app/ui/confirm.h"
#include "app/commands/dispatcher.h"
#include "app/side/folder/folder_panel.h"
#include "app/tabs/output_paths.h"
#include "app/ui/error.h"
#include "file/paths.h"
#include "i18n.h"
#include "jobs.h"
#include "jobs/thread_names.h"
#include "platform/trash.h"
#include "textutil.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Two spellings of a path count as the same folder when folder_key gives them the same key.
bool same_path(const fs::path& a, const fs::path& b) { return folder_key(a) == folder_key(b); }

}  // namespace

FolderTree& folder_tree(App& app) { return app.windows.find<FolderPanel>().tree(); }
const FolderTree& folder_tree(const App& app) { return app.windows.find<FolderPanel>().tree(); }
FolderSideBar& folder_side_bar(App& app) { return app.windows.find<FolderPanel>().side_bar(); }
const FolderSideBar& folder_side_bar(const App& app) { return app.windows.find<FolderPanel>().side_bar(); }
std::optional<fs::path> folder_asked_to_search(const App& app) { return app.windows.find<FolderPanel>().search_asked(); }

void start_list_folder(App& app, const fs::path& path) {
    FolderTree& tree = folder_tree(app);
    const fs::path key = folder_key(path);
    // The insert is also the guard: while a key is in `loading`, a second request for that folder
    // starts no worker. take_folder_results erases the key when the listing arrives.
    if (!tree.loading.insert(key).second) return;
    tree.dirty = true;
    // The worker gets its own copies of the sender, the repaint handle and the key, and no
    // reference to the App or the tree, which belong to the frame.
    spawn_worker(thread_names::list_folder, [sender = tree.listing_sender, notify_repaint = app.repaint, key] {
        FolderListing listing = list_folder(key);
        (void)sender.send(FolderListingMessage{key, std::move(listing)});
        // Notified after the send, so that the frame this wakes finds the message already queued.
        notify(notify_repaint);
    });
}

void start_list_files(App& app, const fs::path& root, bool force) {
    FolderFiles& files = folder_tree(app).files;
    const bool same_root = files.root && same_path(*files.root, root);
    // The age counts only for the same root: a list read 10 s ago is reused, one read 20 s ago is
    // walked again, and `force` skips the test.
    if (same_root && files.listed_at && std::chrono::steady_clock::now() - *files.listed_at < kFileListReuse && !force) return;
    // One walk runs at a time, and a request made meanwhile is dropped, even a forced one or one
    // for another root. Returning before files.root changes keeps it naming the folder the running
    // walk was started for.
    if (files.job) return;
    // Another root's files must not show under the new one. With the same root the old list stays
    // usable until the new walk arrives.
    if (!same_root) {
        files.files.clear();
        files.truncated = false;
    }
    files.root = folder_key(root);
    auto [sender, receiver] = make_channel<FolderFiles::Walked>();
    files.job = std::move(receiver);
    // The root travels with the result, so that take_folder_results can tell whether the walk
    // still fits.
    spawn_worker(thread_names::list_files, [sender = std::move(sender), notify_repaint = app.repaint, root = *files.root] {
        (void)sender.send(FolderFiles::Walked{root, walk_folder(root, folder_walk_limit())});
        notify(notify_repaint);
    });
}

void open_folder(App& app, const fs::path& given) {
    std::error_code ec;
    fs::path path = fs::absolute(given, ec);
    // When no absolute path can be made, the path is used as it was given.
    if (ec || path.empty()) path = given;
    path = folder_key(path);
    FolderTree& tree = folder_tree(app);
    if (!folder_side_bar(app).root || !same_path(*folder_side_bar(app).root, path)) {
        tree.listings.clear();
        folder_side_bar(app).expanded.clear();
        tree.filter.clear();
        folder_side_bar(app).root = path;
    }
    folder_side_bar(app).shown = true;
    // The root belongs to the expanded set because reread_folders goes through that set to choose
    // what to read.
    folder_side_bar(app).expanded.insert(path);
    tree.dirty = true;
    start_list_folder(app, path);
    app.status.announcement = translate_format("Opened folder {name}", {{"name", display_path(path)}});
    app.session_changed();
}

// Running workers are not stopped. A listing that arrives later is still stored, but without a
// root folder_rows builds no rows from it.
void close_folder(App& app) {
    FolderTree& tree = folder_tree(app);
    folder_side_bar(app).root.reset();
    folder_side_bar(app).shown = false;
    tree.listings.clear();
    folder_side_bar(app).expanded.clear();
    tree.filter.clear();
    tree.dirty = true;
    app.session_changed();
}

void reread_folders(App& app) {
    if (folder_side_bar(app).root) start_list_files(app, *folder_side_bar(app).root, true);
    const std::set<fs::path> expanded = folder_side_bar(app).expanded;
    for (const fs::path& p : expanded) start_list_folder(app, p);
}

void choose_folder(App& app) {
    FileDialogRequest request{FileDialogRequest::Kind::Folder, std::string(translate("Open folder"))};
    // The picker starts in the open folder, else beside the active document; with neither, the
    // request names no folder.
    if (folder_side_bar(app).root) {
        request.folder = *folder_side_bar(app).root;
    } else if (const Document* doc = app.active_document(); doc && doc->path() && doc->path()->has_parent_path()) {
        request.folder = doc->path()->parent_path();
    }
    ask_file_dialog(app, std::move(request), [](App& app, FileDialogAnswer answer) {
        if (answer.error) show_error(app, std::move(*answer.error));
        if (!answer.paths.empty()) open_folder(app, answer.paths.front());
    });
}

void expand_folder(App& app, const fs::path& path) {
    // Unlike toggle_folder this cannot collapse, and it also reads folders whose listing is
    // already held, so it suits a folder whose contents changed.
    folder_side_bar(app).expanded.insert(folder_key(path));
    reread_folders(app);
}

void toggle_folder(App& app, const fs::path& path) {
    FolderTree& tree = folder_tree(app);
    const fs::path key = folder_key(path);
    // erase returns 0 when the folder was not expanded. Collapsing keeps the listing, so expanding
    // again shows it without another read.
    if (folder_side_bar(app).expanded.erase(key) == 0) {
        folder_side_bar(app).expanded.insert(key);
        if (!tree.listings.contains(key)) start_list_folder(app, key);
    }
    tree.dirty = true;
    app.session_changed();
}

void collapse_folders(App& app) {
    const std::optional<fs::path> root = folder_side_bar(app).root ? std::optional(folder_key(*folder_side_bar(app).root)) : std::nullopt;
    // With root /a, the set {/a, /a/b, /a/b/c} shrinks to {/a}. Without a root it becomes empty.
    std::erase_if(folder_side_bar(app).expanded, [&](const fs::path& p) { return !root || folder_key(p) != *root; });
    folder_tree(app).dirty = true;
    app.session_changed();
}

// The reference points into the tree and its contents change at the next rebuild. Whoever changes
// the root, the expanded set, the listings or the filter must set `dirty`, or the old rows are
// returned.
const std::vector<FolderRow>& folder_rows(FolderTree& tree, const FolderSideBar& side) {
    if (!tree.dirty) return tree.rows;
    tree.dirty = false;
    tree.rows.clear();
    if (side.root) tree.rows = build_folder_rows(folder_key(*side.root), side.expanded, tree.listings, tree.filter);
    return tree.rows;
}

void ask_move_to_trash(App& app, const fs::path& path) {
    const std::string name = path_to_string_lossy(path.filename());
    ask_confirm(app, PendingConfirm{
                         .title = std::string(translate("Move to the Recycle Bin")),
                         .message = translate_format(
                             "Move \xE2\x80\x9C{name}\xE2\x80\x9D to the Recycle Bin? It can be restored from there.",
                             {{"name", name}}),
                         .action = confirm::MoveToTrash{path},
                     });
}

void answer_move_to_trash(App& app, const confirm::MoveToTrash& trash, bool) { move_to_trash_confirmed(app, trash.path); }

void move_to_trash_confirmed(App& app, const fs::path& path) {
    // Tabs on the item or inside it: one with unsaved changes stops the move, the others close
    // so that nothing holds the file while it moves.
    std::vector<std::uint64_t> closing;
    // Ids are gathered first and closed in a second loop: closing here would change app.tabs
    // during the iteration, and a modified tab found last must leave the earlier ones open.
    for (const auto& tab : app.tabs) {
        const auto shown = tab->path();
        if (!shown || !is_same_or_inside(*shown, path)) continue;
        if (tab->modified()) {
            show_error(app, unsaved_changes_refusal(path_to_string_lossy(shown->filename())));
            return;
        }
        closing.push_back(tab->id());
    }
    for (const std::uint64_t id : closing) app.close_tab(id, true);
    FolderTree& tree = folder_tree(app);
    ++tree.trash_in_flight;
    spawn_worker(thread_names::trash, [sender = tree.trash_sender, notify_repaint = app.repaint, path] {
        auto moved = platform::move_to_trash(path, platform::TrashOptions::from_environment());
        (void)sender.send(TrashOutcome{path, moved ? std::nullopt : std::optional(moved.error())});
        notify(notify_repaint);
    });
}

void take_folder_results(App& app) {
    FolderTree& tree = folder_tree(app);
    while (auto message = tree.listing_receiver.try_recv()) {
        // Frees the key, so that the folder can be read again.
        tree.loading.erase(message->first);
        tree.listings.insert_or_assign(message->first, std::move(message->second));
        tree.dirty = true;
    }
    FolderFiles& files = tree.files;
    if (files.job) {
        if (auto walked = files.job->try_recv()) {
            files.job.reset();
            // A walk of a root that is no longer wanted is thrown away; `generation` rises only
            // when a list is accepted.
            if (files.root && same_path(*files.root, walked->root)) {
                files.files = std::move(walked->walk.files);
                files.truncated = walked->walk.truncated;
                ++files.generation;
                files.listed_at = std::chrono::steady_clock::now();
            }
        } else if (!files.job->has_senders()) {
            files.job.reset();
        }
    }
    while (auto outcome = tree.trash_receiver.try_recv()) {
        if (tree.trash_in_flight > 0) --tree.trash_in_flight;
        const std::string name = path_to_string_lossy(outcome->path.filename());
        if (outcome->error) {
            show_error(app, translate_format("Could not move {name}", {{"name", name}}) + ": " + *outcome->error);
            // A failed move leaves the tree alone, and the loop goes on to the next outcome.
            continue;
        }
        app.set_status(translate_format("Moved {name} to the Recycle Bin.", {{"name", name}}));
        forget_path(folder_side_bar(app).expanded, folder_key(outcome->path));
        // The parent is put in the expanded set so that the reread below covers it and the moved
        // item leaves its listing.
        if (outcome->path.has_parent_path()) folder_side_bar(app).expanded.insert(folder_key(outcome->path.parent_path()));
        reread_folders(app);
        app.session_changed();
    }
}

void run_open_folder(CommandContext& context, Command) { choose_folder(context.app); }
void run_close_folder(CommandContext& context, Command) { close_folder(context.app); }
void run_sidebar(CommandContext& context, Command) {
    App& app = context.app;
    // With no folder there is nothing to toggle, so the picker opens instead; open_folder then
    // turns the side bar on.
    if (!folder_side_bar(app).root) {
        choose_folder(app);
        return;
    }
    folder_side_bar(app).shown = !folder_side_bar(app).shown;
    app.session_changed();
}
// The same test as FolderPanel::shown, so the command's check mark agrees with the panel.
bool sidebar_shown(const App& app, Command) { return folder_side_bar(app).shown && folder_side_bar(app).root.has_value(); }
bool folder_open(const App& app, Command) { return folder_side_bar(app).root.has_value(); }

}  // namespace quorvel
