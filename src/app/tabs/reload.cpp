/*
 * Sorts a watch's report about a changed file into one of four reactions and carries it out on the
 * tab. The tab's state and the report are first gathered into plain facts, the decision is made
 * from those alone, and then a reload starts or a notice appears. Edits made while an automatic
 * reload runs are protected when its result arrives.
 */
#include "app/tabs/reload.h"

#include "app/app.h"
#include "app/tabs/watch.h"

namespace quorvel {

FileChangeAction decide_file_change(const FileChangeFacts& f) {
    const bool quiet = !f.unsaved && !f.disk_op_running && !f.deleted;
    // Rotation is tested first, so a followed file that was both replaced and grew is read whole.
    // An unpacked copy skips this case but can still read growth.
    if (quiet && !f.unpacked_copy && f.followed && (f.shrank || f.replaced)) return FileChangeAction::FollowRotation;
    if (quiet && f.followed && f.grew) return FileChangeAction::ReadGrowth;
    return f.ready ? FileChangeAction::ShowNotice : FileChangeAction::Ignore;
}

FileChangeFacts file_change_facts(const Document& doc, const msg::FileChanged& change) {
    FileChangeFacts f;
    f.unsaved = doc.modified();
    f.disk_op_running = doc.disk_op_running();
    f.unpacked_copy = doc.is_unpacked_copy;
    f.followed = doc.follow;
    f.ready = doc.ready();
    f.deleted = change.deleted;
    f.grew = change.grew;
    f.shrank = change.shrank;
    f.replaced = change.replaced;
    return f;
}

bool keep_edits_over_reload(Document& doc, bool reloading, const OpenedFile& file) {
    // A reload of another kind may replace edits.
    if (!reloading || doc.reload_kind != ReloadKind::Automatic || !doc.modified()) return false;
    const SharedSource& shown = doc.tree.source();
    const std::uint64_t shown_length = shown ? shown->size() : 0;
    // What was prepared for the refused result is dropped, so that a later load does not pick it
    // up.
    doc.reuse_index_blocks.reset();
    doc.pending_notice.reset();
    doc.end_after_reload = false;
    doc.notice = DocNotice{DocNotice::Kind::ChangedOnDisk, {}, false, file.source && file.source->size() > shown_length, {}};
    return true;
}

void App::apply_file_changed(Document& doc, msg::FileChanged& change) {
    // A report of a watch that a newer one replaced compares with a text no longer shown.
    if (change.watch_generation != 0 && change.watch_generation != doc.watch_generation) {
        // Generation 0 skips this comparison and is applied.
        ++frame.stale_results;
        return;
    }
    switch (decide_file_change(file_change_facts(doc, change))) {
    case FileChangeAction::FollowRotation:
        ++doc.rotations;
        doc.end_after_reload = true;
        doc.pending_notice = DocNotice{DocNotice::Kind::Rotated, {}, false, false, change.probable_old_path};
        start_reload_job(doc, message_sender, repaint, false, ReloadKind::Automatic);
        return;
    case FileChangeAction::ReadGrowth:
        // The running reload installs a newer source, whose watch reports what it missed.
        if (!doc.reload_pending) start_reload_job(doc, message_sender, repaint, true, ReloadKind::Automatic);
        return;
    case FileChangeAction::ShowNotice:
        doc.notice = DocNotice{DocNotice::Kind::ChangedOnDisk, {}, change.deleted, change.grew, {}};
        return;
    case FileChangeAction::Ignore:
        return;
    }
}

}  // namespace quorvel
