/*
 * Starts the worker threads that follow a document's file and load it again. Each worker gets
 * copies of the path, flags and numbers it needs and never touches the Document. It answers with
 * messages that carry the document's id and a generation, by which a late message can be told from
 * the newest job's.
 */
#include "app/tabs/watch.h"

#include "app/tabs/open_file.h"
#include "file/file_watch.h"
#include "jobs/thread_names.h"

namespace quorvel {

void start_watch_job(Document& doc, const MessageSender<AppMessage>& sender, const RepaintNotifier& notifier) {
    // The running worker holds a copy of the old flag, so that flag is set before a fresh one
    // takes its place; reusing the set flag would stop the new watch at once.
    doc.watch_cancel.set();
    doc.watch_cancel = CancelFlag();
    // Raised before the path check, so messages of the stopped watch are outdated even when no new
    // one starts.
    const std::uint64_t generation = ++doc.watch_generation;
    const std::optional<std::filesystem::path> path = doc.path();
    if (!path) return;
    WatchStart start{*path, doc.tree.len(), std::nullopt};
    if (const SharedSource& source = doc.tree.source()) {
        start.recorded_length = source->size();
        start.recorded_modified = source->modified();
    }
    spawn_worker(thread_names::watch, [start = std::move(start), cancel = doc.watch_cancel, sender, notifier, id = doc.id(),
                                       generation] {
        run_file_watch(start, cancel, [&](const WatchedFileChange& c) {
            if (cancel.is_set()) return;
            sender.send(msg::FileChanged{c.probable_old_path, id, c.deleted, c.grew, c.shrank, c.replaced, generation});
            notify(notifier);
        });
    });
}

void start_reload_job(Document& doc, const MessageSender<AppMessage>& sender, const RepaintNotifier& notifier,
                      bool reuse_index, ReloadKind kind) {
    const std::optional<std::filesystem::path> path = doc.path();
    if (!path) return;
    // Emptied first, so counts from an earlier reload cannot survive when this one may not reuse
    // them.
    doc.reuse_index_blocks.reset();
    const SharedSource& source = doc.tree.source();
    if (reuse_index && source && doc.tree.line_index()) doc.reuse_index_blocks = doc.tree.line_index()->block_counts(source->size());
    // Only the newest load of a tab is installed; an older one still running is stopped.
    if (doc.open_job) doc.open_job->cancel.set();
    OpenJobHandles handles;
    handles.generation = ++doc.open_generation;
    doc.open_job = handles;
    doc.reload_pending = true;
    doc.reload_kind = kind;
    const auto encoding = static_cast<std::uint8_t>(doc.tree.encoding().kind);
    spawn_worker(thread_names::reload, [sender, notifier, handles, path = *path, encoding, growing = doc.follow, id = doc.id()] {
        OpenResult result = open_file_document(path, encoding, growing);
        // A cancel that arrives after this check still lets the message out, but its generation
        // then no longer equals the document's open_generation.
        if (handles.cancel.is_set()) return;
        sender.send(msg::Loaded{std::move(result), id, handles.generation});
        notify(notifier);
    });
}

}  // namespace quorvel
