// The tab's two jobs that keep it in step with its file: the "watch" thread that reports
// changes on disk, and the "reload" thread that opens the file again.
#include "app/document/document.h"
#include "app/tabs/open_file.h"
#include "file/file_watch.h"
#include "jobs/thread_names.h"

namespace quorvel {

void Document::start_watch_job(const MessageSender<AppMessage>& sender, const RepaintNotifier& notifier) {
    watch_cancel.set();
    watch_cancel = CancelFlag();
    const std::uint64_t generation = ++watch_generation;
    if (!path_) return;
    WatchStart start{*path_, tree.len(), std::nullopt};
    if (const SharedSource& source = tree.source()) {
        start.recorded_length = source->size();
        start.recorded_modified = source->modified();
    }
    spawn_worker(thread_names::watch, [start = std::move(start), cancel = watch_cancel, sender, notifier, id = id_,
                                       generation] {
        run_file_watch(start, cancel, [&](const WatchedFileChange& c) {
            if (cancel.is_set()) return;
            sender.send(msg::FileChanged{c.probable_old_path, id, c.deleted, c.grew, c.shrank, c.replaced, generation});
            notify(notifier);
        });
    });
}

void Document::start_reload_job(const MessageSender<AppMessage>& sender, const RepaintNotifier& notifier,
                                bool reuse_index, ReloadKind kind) {
    if (!path_) return;
    reuse_index_blocks.reset();
    const SharedSource& source = tree.source();
    if (reuse_index && source && tree.line_index()) reuse_index_blocks = tree.line_index()->block_counts(source->size());
    // Only the newest load of a tab is installed; an older one still running is stopped.
    if (open_job) open_job->cancel.set();
    OpenJobHandles handles;
    handles.generation = ++open_generation;
    open_job = handles;
    reload_pending = true;
    reload_kind = kind;
    const auto encoding = static_cast<std::uint8_t>(tree.encoding().kind);
    spawn_worker(thread_names::reload, [sender, notifier, handles, path = *path_, encoding, growing = follow, id = id_] {
        OpenResult result = open_file_document(path, encoding, growing);
        if (handles.cancel.is_set()) return;
        sender.send(msg::Loaded{std::move(result), id, handles.generation});
        notify(notifier);
    });
}

}  // namespace quorvel
