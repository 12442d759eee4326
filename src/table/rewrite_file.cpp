// The one place where table rewrites meet the save path: the rewrite fills a temporary file
// beside the document's file (the save path creates it, forces it to the disk and deletes it on
// any failure), which then replaces the file in one step.
#include "file/atomic_replace.h"
#include "file/save.h"
#include "table/rewrites.h"

namespace quorvel {

std::expected<RewriteDone, RewriteFailure> rewrite_file_through_save(const PieceTree& tree,
                                                                     const std::filesystem::path& target,
                                                                     bool keep_backup, EngineSaveKind kind,
                                                                     const TableRewriteWriter& write,
                                                                     const CancelFlag& cancel,
                                                                     const ProgressPair* progress) {
    std::optional<RewriteFailure> failure;
    RewriteDone done;
    EngineSave op;
    op.kind = kind;
    op.run = [&](const PieceTree& doc, const ByteWriter& out, const CancelFlag& c, const ProgressPair* p) {
        SaveOpOutcome outcome;
        auto result = write(doc, out, c, p);
        if (result) {
            done = *result;
            outcome.numbers = {done.records, done.input_bytes, done.output_bytes};
            return outcome;
        }
        failure = result.error();
        if (failure->kind == RewriteFailureKind::Cancelled) {
            outcome.cancelled = true;
        } else if (failure->io) {
            outcome.error = *failure->io;
        } else {
            outcome.error = IoError::other(failure->message);
        }
        return outcome;
    };
    auto saved = save_document(tree, target, SaveOp{std::move(op)}, cancel, progress);
    if (!saved) {
        if (saved.error().cancelled) return std::unexpected(RewriteFailure{RewriteFailureKind::Cancelled, {}, {}});
        // Messages of the rewrite itself are the user's as they are; write errors get the save
        // path's description.
        if (failure && !failure->io) return std::unexpected(*failure);
        return std::unexpected(RewriteFailure{RewriteFailureKind::WriteFailed, saved.error().message,
                                              failure ? failure->io : std::nullopt});
    }
    // A rewrite has no undo: an older backup may hold the original, and is kept.
    if (keep_backup) {
        if (auto kept = replace_file_keeping_backups(saved->temp_path, target); !kept)
            return std::unexpected(RewriteFailure{RewriteFailureKind::WriteFailed, kept.error(), {}});
    } else if (auto replaced = replace_file_atomically(saved->temp_path, target, false); !replaced) {
        return std::unexpected(RewriteFailure{RewriteFailureKind::WriteFailed, replaced.error(), {}});
    }
    return done;
}

std::expected<RewriteDone, RewriteFailure> rewrite_table_file(const PieceTree& tree, const Dialect& dialect,
                                                              const TableRewrite& rewrite,
                                                              const std::filesystem::path& target, bool keep_backup,
                                                              const CancelFlag& cancel, const ProgressPair* progress) {
    return rewrite_file_through_save(
        tree, target, keep_backup, EngineSaveKind::TableRewrite,
        [&](const PieceTree& doc, const ByteWriter& out, const CancelFlag& c, const ProgressPair* p) {
            return rewrite_table(doc, dialect, rewrite, out, c, p);
        },
        cancel, progress);
}

}  // namespace quorvel
