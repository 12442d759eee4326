// The recovery journal of unsaved edits: per document, the add buffer's bytes in `<key>.add`
// and the piece list in a small text file `<key>.pieces`, so that the text is rebuilt exactly
// over the unchanged opened file whatever its size; never a copy of the document's text.
//
// Guarantees: the `.add` bytes reach the disk before a `.pieces` file that uses them becomes
// visible, and a visible `.pieces` file is always complete (the old one or the new one). The
// reader refuses anything that is not exactly a journal (and never crashes on damaged input).
// Only names of the journal's own grammar are ever renamed or deleted in the folder, and only
// files of this user are offered, since a journal names the file that a restore rebuilds over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "encoding.h"
#include "error.h"
#include "file.h"
#include "index.h"
#include "jobs.h"
#include "platform/owned_fd.h"
#include "text/edit.h"
#include "text/tree.h"

namespace quorvel {

// A file's last-write time since 1970-01-01 00:00:00 UTC.
struct JournalTime {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // below 1,000,000,000
    friend bool operator==(const JournalTime&, const JournalTime&) = default;
};

// One piece in text order: its offset in its buffer, which buffer, its length.
using JournalPiece = SavedPiece;

// The in-memory form of one `.pieces` file.
struct JournalHeader {
    std::string journal_key;  // the file name without ".pieces" (not stored in the file)
    std::string title;        // the tab's name
    std::vector<JournalPiece> pieces;
    std::optional<std::filesystem::path> path;  // none for an untitled document
    std::optional<JournalTime> mtime;           // of the opened file when it was opened
    Encoding encoding;
    std::uint64_t len = 0;  // length of the opened file (not of the edited text)
    std::uint64_t add = 0;  // leading bytes of the `.add` file this journal uses
    std::optional<FileTime> saved;  // last-write time of the `.pieces` file (the start-up scan)
    // The writer's owner stamp (file/leftovers.h), which tells whether it may still run when its
    // lock file is gone; none in journals of earlier versions.
    std::optional<std::string> owner_stamp;
};

// A journal left by an ended process, as the recovery window lists it.
using RecoveredJournal = JournalHeader;

// Documents whose add buffer holds more than this are not journaled (exactly this still is), and
// a journal claiming more is damaged.
inline constexpr std::uint64_t kJournalAddLimit = 268'435'456;

// The error text of a write whose journal was dropped meanwhile (saved or closed document).
inline constexpr std::string_view kJournalDropped = "journal dropped";

// ---- Names ----------------------------------------------------------------------------------

// `<pid>-<document id>`, and `<owner>-<document id>`.
std::string journal_key(std::uint64_t pid, std::uint64_t document_id);
std::string journal_key(std::string_view owner, std::uint64_t document_id);
std::filesystem::path journal_pieces_path(const std::filesystem::path& folder, std::string_view key);
std::filesystem::path journal_add_path(const std::filesystem::path& folder, std::string_view key);
// The owner of a key: the text before its first '-' (the whole key without one).
std::string_view journal_owner(std::string_view key);
// Whether the text is an owner of the grammar: digits, or digits '.' digits.
bool is_journal_owner(std::string_view owner);
// Whether the key is `<owner>-<digits>` with an owner of the grammar.
bool is_journal_key(std::string_view key);
// The journal folder: QUORVEL_RECOVERY_DIR when set and not empty, else "recovery" beside the
// state file, else none.
std::optional<std::filesystem::path> recovery_folder_from_environment(
    const std::optional<std::filesystem::path>& state_file);
// The process ids of the owners of the journals in `folder` (none when it cannot be read).
std::set<long> journal_owner_pids(const std::filesystem::path& folder);

// The file time (100 ns units since 1601) as a journal time; none before 1970.
std::optional<JournalTime> journal_time_of(FileTime time);

// ---- The `.pieces` text -----------------------------------------------------------------------

// The text, byte for byte. Titles and paths are written with LF, CR, backslash and bytes that are
// not UTF-8 escaped (\n, \r, \\, \xHH), so that any file name keeps the file one line per field.
std::string journal_header_text(const JournalHeader& header);
// The header of a `.pieces` text under `key`; none when the text is not a journal.
std::optional<JournalHeader> read_journal(std::string_view key, std::string_view text);

// ---- Files ----------------------------------------------------------------------------------

// Appends to `<key>.add` (or, without `append`, creates it exclusively or empties the one of
// this user) `bytes`, forces it to the disk, then
// writes the header through `<key>.pieces.tmp` and renames it over `<key>.pieces`. A set `stop`
// flag found before the rename fails the write with kJournalDropped. On failure the temporary
// file is gone and the previous `.pieces` is untouched. Files are created 0600.
IoStatus write_journal(const std::filesystem::path& folder, const JournalHeader& header, bool append,
                       std::string_view bytes, const CancelFlag& stop);

// Deletes `<key>.pieces`, then `<key>.add`; the first failure is returned (a missing `.pieces`
// is none). When the `.pieces` file cannot be deleted the `.add` file stays with it.
IoStatus remove_journal_files(const std::filesystem::path& folder, std::string_view key);

// `<owner>.lock`, created 0600 and held under an exclusive lock; none when it cannot be had (also
// when another process holds it). The file locked is the one under the name when this returns;
// `created` (when given) tells whether this call made the file.
std::optional<platform::OwnedFd> take_process_lock(const std::filesystem::path& folder, std::string_view owner,
                                                   bool* created = nullptr);
std::optional<platform::OwnedFd> take_process_lock(const std::filesystem::path& folder, std::uint64_t pid);
// True when no running process holds `<owner>.lock`: the file is missing, or its lock can be
// taken. Any other failure to open it counts as held (a running process's journals are never
// taken for orphans because its lock file could not be read).
bool process_lock_is_free(const std::filesystem::path& folder, std::string_view owner);
// Deletes `<owner>.lock` when it is the file `held` locks (never one another process made since).
void remove_process_lock(const std::filesystem::path& folder, std::string_view owner, const platform::OwnedFd& held);

// Whether the owner of a journal may still run: its lock is held; or its lock file is gone and
// the journal's owner stamp, when it is one of the writer that journals as `owner` (not of one
// whose journals were set aside), is of a process not known to have ended (one of another pid
// namespace or machine, or one of this namespace that runs). `own_stamp` is this process's.
bool journal_owner_may_run(const std::filesystem::path& folder, std::string_view owner,
                           const std::optional<std::string>& stamp, std::string_view own_stamp);

// Renames the journal files that an earlier process with this process's id left behind to the
// owner `<pid>.<nanoseconds>`, so that they are offered and never overwritten. Run only while
// this process holds `<pid>.lock`; when that lock file was missing before (`lock_was_made`), a
// journal whose owner stamp says that its writer may still run elsewhere keeps all of them where
// they are, and the answer is false: this process must then journal under an owner of its own.
// Errors ignored.
bool clean_recovery_folder(const std::filesystem::path& folder, std::uint64_t own_pid, std::uint64_t now_nanoseconds,
                           bool lock_was_made = false, std::string_view own_stamp = {});

// The journals of ended processes, sorted by key as bytes, skipping this process's own (of the
// owner `own`), those of running processes, `skip_keys`, files of other users and whatever the
// reader refuses; then the leftovers of ended processes (lock files without a listed journal,
// `.add` and `.pieces.tmp` files without their `.pieces`) are deleted.
std::vector<RecoveredJournal> scan_orphan_journals(const std::filesystem::path& folder, std::string_view own,
                                                   const std::set<std::string>& skip_keys,
                                                   std::string_view own_stamp = {});

// Whether the journal may be put back over its file: no path, or the file's length and last-write
// time (to the 100 ns the file time keeps) are those recorded.
bool journal_matches_file(const JournalHeader& journal);

// The text of a journal over `source` (its file opened again; an empty source for an untitled
// document) and `line_index` (the source's own index; none: a fresh one with nothing counted).
// Only the journal's first `add` bytes of its `.add` file are read. None when the `.add` file is
// missing, short, not this user's or not a plain file, when `add` is beyond kJournalAddLimit, or
// when a piece is empty or leaves its buffer.
std::optional<PieceTree> journal_rebuild_text(const std::filesystem::path& folder, const JournalHeader& journal,
                                              SharedSource source, SharedLineIndex line_index = nullptr);

// The inserted runs only, in text order, each followed by an LF in the journal's encoding unless
// it ends with one; none when the `.add` file cannot be read as journal_rebuild_text reads it or
// a run leaves its first `add` bytes.
std::optional<std::string> journal_typed_text(const std::filesystem::path& folder, const JournalHeader& journal);

}  // namespace quorvel
