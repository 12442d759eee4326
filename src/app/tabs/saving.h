// Saving documents from the window. A document is never written in place: a worker named
// "save" writes its text (transformed by the operation) into a temporary file beside the target
// and reports; a second worker, "finalize", puts that file in the target's place with one
// atomic rename and reopens it, and the tab installs the reopened file as its new source. The
// same road carries every rewrite of a whole file that is too large to change in memory.
//
// Until the replacement has succeeded the tab keeps its text (and with it its unsaved state):
// renaming over a file that is still mapped or open is safe here, so the old source stays
// readable while "finalize" runs, and a failed replacement leaves both the file on disk and the
// document exactly as they were. A save killed at any moment leaves the old or the new file
// whole under the target's name.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app_message.h"
#include "file/save.h"

namespace quorvel {

struct App;
class Document;

// The operation a save job applies while it writes: what save_document runs, and the summary
// from which the completion message is picked.
struct DiskOp {
    SaveOp write;
    DiskOpKind summary;
};

DiskOp plain_save_op();
DiskOp line_break_save_op(LineBreakKind target, bool convert_lone_cr);
// Encoded as `kind` (a byte-order mark for UTF-8 and UTF-16 when asked), breaks converted to
// `breaks` when given.
DiskOp reencode_save_op(EncodingKind kind, bool byte_order_mark, std::optional<LineBreakKind> breaks);

// What the save job checks of the existing target before it writes.
enum class DiskCheck : std::uint8_t {
    UnsavedOwnPath = 0,    // unsaved changes written to the document's own file: stop when it changed
    UnchangedOwnPath = 1,  // no unsaved changes: stop when it changed, and when it did not
    None = 2,
};

// The translated progress label of an operation ("Saving", "Replacing", …).
std::string disk_op_label(const DiskOpKind& op);
// The tab's text while its file is replaced ("Saving…", "Replacing on disk…", …).
std::string finalizing_text(const DiskOpKind& op);
// The message when the operation has ended: "Saved {size} in {secs}s." and the others.
std::string completion_text(const DiskOpKind& op, std::uint64_t count, std::uint64_t size, double seconds);
// Whether the operation rewrites the file on disk in a way the tab cannot undo (everything but a
// save): its backup never replaces an older one.
bool is_rewrite_on_disk(const DiskOpKind& op);
// What the completion adds when an older backup of `file` was kept and the content before the
// rewrite went to the numbered `backup`.
std::string kept_backup_text(const std::filesystem::path& file, const std::filesystem::path& backup);
// What Undo says when an on-disk rewrite left nothing to undo; names the backup it made.
std::string rewrite_undo_refusal(const std::optional<std::filesystem::path>& backup);

// What the save job compares the target with: its size and write time when the document's
// file was opened.
struct OpenedFileFacts {
    std::uint64_t size = 0;
    std::optional<FileTime> modified;
};

// The answer of the check of the target before writing.
enum class TargetCheck : std::uint8_t { GoOn, ChangedOnDisk, NothingToWrite };
// stat's answer for the target compared with what was recorded when the file was opened. A
// target whose metadata cannot be read (gone) lets the save go on.
TargetCheck check_target(const std::filesystem::path& target, const OpenedFileFacts& opened, DiskCheck check);

// The space a save needs: the document's length, doubled (saturating) for UTF-16 output.
std::uint64_t space_needed(std::uint64_t length, const DiskOp& op);

// ---- App operations (UI thread) ---------------------------------------------------------

// Save, Save As and Save with encoding of the tab at `index`. `bom` 2 is a save without an
// encoding choice; else 0 or 1 with `encoding` the kind to write (always through the dialog).
void save_tab(App& app, std::size_t index, bool save_as, std::uint8_t encoding, std::uint8_t bom);
// A plain Save of every tab with unsaved changes, in tab order.
void save_all(App& app);
// Save selection as: the active tab's selection written to a new file (compressed when its name
// asks for it) by a "task" thread that the status bar shows and can stop; the user may keep
// editing meanwhile.
void save_selection_as(App& app);
// The one door to the "save" job. Refuses (with the error window where the user must
// know) a target already being written, a busy tab and a temporary copy saved over itself.
void start_save_job(App& app, std::uint64_t document_id, std::filesystem::path target, DiskOp op, bool keep_backup,
                    bool check_space, DiskCheck check);

// Applies the save kinds of the worker channel (DiskOpWritten, SaveCheckResult, DiskOpDone,
// DiskOpCancelled); false for every other kind. A save held back by the free-space check comes
// as LowDiskSpace with a SaveSpaceRequest, which the App's free-space question handles.
bool apply_save_message(App& app, Document* doc, AppMessage& message);

}  // namespace quorvel
