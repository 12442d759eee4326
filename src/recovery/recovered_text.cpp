/*
 * Turns a recovery journal into a file of its own. The entry point picks the rebuilt full text or
 * only the typed runs, and both go through one writing routine that takes bytes from a callback,
 * compresses them into a temporary file and puts that over the target. Errors can arise on either
 * side of the callback, so the routine keeps write errors itself while the callback reports read
 * failures and cancellation. The journal files are removed last, and only after a Done outcome.
 */
#include "recovery/recovered_text.h"

#include <unistd.h>

#include <functional>
#include <system_error>

#include "compare/save_diff.h"
#include "compress_out.h"
#include "file/atomic_replace.h"
#include "file/file_writer.h"
#include "file/paths.h"
#include "i18n.h"
#include "textutil.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

using Kind = RecoveredTextOutcome::Kind;

RecoveredTextOutcome failed(std::string message) { return {Kind::Failed, std::move(message), {}}; }

// What the producer of the bytes reports to the writer.
struct Produced {
    bool cancelled = false;
    std::optional<IoError> error;  // a read failure (a write failure is the writer's)
};

// Writes what `produce` hands to its writer into a new temporary file beside the target and puts
// it in place; `message` is the done message before the compressed size is added.
RecoveredTextOutcome write_target(const fs::path& target, std::string message,
                                  const std::function<Produced(const ByteWriter&)>& produce) {
    const fs::path temp = temp_path_beside(target);
    auto file = FileWriter::create_new(temp, kOutputBuffer);
    if (!file) return failed(describe_save_error(file.error(), target));
    // Only for use once the temporary file exists: it removes that file before describing the
    // error, so no early return leaves it behind.
    auto fail_with = [&](const IoError& e) {
        (void)::unlink(temp.c_str());
        return failed(describe_save_error(e, target));
    };
    const Compression compression = compression_from_path(target);
    auto made = CompressedWriter::create(compression, std::move(*file));
    if (!made) return fail_with(made.error());
    CompressedWriter writer = std::move(*made);

    std::optional<IoError> write_error;
    const ByteWriter output = [&](std::string_view bytes) -> IoStatus {
        auto r = writer.write_all(bytes);
        if (!r) write_error = r.error();
        return r;
    };
    const Produced produced = produce(output);
    // The write error goes first: a producer whose writer refused the bytes may report that as a
    // read failure, which would give the user the wrong cause.
    if (write_error) return fail_with(*write_error);
    if (produced.error) return fail_with(*produced.error);

    auto inner = std::move(writer).finish();
    if (!inner) return fail_with(inner.error());
    if (produced.cancelled) {
        inner->close();
        (void)::unlink(temp.c_str());
        return {Kind::Cancelled, {}, {}};
    }
    // The bytes are forced to the disk before the replace, so the target's name is not moved onto
    // data that is still only in memory.
    if (auto r = inner->sync(); !r) return fail_with(r.error());
    inner->close();

    if (auto replaced = replace_file_atomically(temp, target, false); !replaced) return failed(replaced.error());
    if (compression != Compression::None) {
        std::error_code ec;
        const auto size = fs::file_size(target, ec);
        if (!ec) message += " " + translate_format("Compressed to {size}.", {{"size", format_size(size)}});
    }
    return {Kind::Done, std::move(message), target};
}

bool has_file_piece(const RecoveredJournal& journal) {
    for (const JournalPiece& p : journal.pieces) {
        if (!p.from_add) return true;
    }
    return false;
}

RecoveredTextOutcome save_full_text(const RecoveredTextSave& job) {
    const RecoveredJournal& journal = job.journal;
    // Without a run of the file the text is the typed runs alone: the file need not exist any more.
    SharedSource source = ByteSource::empty();
    if (journal.path && has_file_piece(journal)) {
        auto opened = open_source(*journal.path, false);
        if (!opened) return failed(io_error_message(opened.error(), *journal.path));
        source = std::move(*opened);
    }
    const auto text = journal_rebuild_text(job.folder, journal, source);
    if (!text) return failed(std::string(translate(kJournalDamaged)));
    job.progress.total.store(text->len());
    job.progress.done.store(0);
    const std::string message =
        translate_format("Saved the recovered text to {file}.", {{"file", path_to_string_lossy(job.target)}});
    return write_target(job.target, message, [&](const ByteWriter& out) {
        bool stop = false;
        Produced p;
        if (!text->write_range_for_recovery(0, text->len(), out, job.cancel, &job.progress.done, stop)) {
            p.error = IoError::other("reading failed");
        }
        // A stop counts as a cancellation only when the cancel flag is set as well.
        p.cancelled = stop && job.cancel.is_set();
        return p;
    });
}

// Reached only with a path set, because a journal without one takes the full-text route; the
// message below relies on that when it dereferences the path.
RecoveredTextOutcome save_typed_text(const RecoveredTextSave& job) {
    const auto typed = journal_typed_text(job.folder, job.journal);
    if (!typed) return failed(std::string(translate(kJournalDamaged)));
    const std::string message = translate_format(
        "{file} changed on disk, so only the text you typed was saved, to {target}.",
        {{"file", display_path(*job.journal.path)}, {"target", path_to_string_lossy(job.target)}});
    return write_target(job.target, message, [&](const ByteWriter& out) {
        (void)out(*typed);
        // Nothing to report: the text is already in memory, and write_target has noted a failed
        // write itself.
        return Produced{};
    });
}

}  // namespace

std::string proposed_recovered_name(const RecoveredJournal& journal) {
    // A journal of /tmp/a.log gives "a.log (recovered)": the suffix follows the extension. A path
    // that ends in a slash has no file name and falls through to the title.
    if (journal.path && journal.path->has_filename()) return path_to_string_lossy(journal.path->filename()) + " (recovered)";
    return journal.title + ".txt";
}

RecoveredTextOutcome save_recovered_text(const RecoveredTextSave& job) {
    const RecoveredJournal& journal = job.journal;
    // File offsets in the pieces mean something only over the unchanged file, so the match is
    // needed just when a piece refers to it. A journal of typed runs alone is saved in full even
    // if its file has changed or is gone.
    const bool full = !journal.path || !has_file_piece(journal) || journal_matches_file(journal);
    RecoveredTextOutcome outcome = full ? save_full_text(job) : save_typed_text(job);
    // A failed or cancelled save keeps the journal for another try. A failure to delete it is
    // ignored, since the text is already in place.
    if (outcome.kind == Kind::Done) (void)remove_journal_files(job.folder, journal.journal_key);
    return outcome;
}

}  // namespace quorvel
