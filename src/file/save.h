// Saving without ever writing over the file a document is read from: the new content goes to a
// temporary file beside the target, is forced to the disk, and only then takes the target's
// place by one rename, keeping the old content under a backup name when asked. A failed or
// cancelled save leaves the target as it was and no temporary file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "encoding.h"
#include "error.h"
#include "jobs.h"
#include "text/buffer.h"

namespace quorvel {

class PieceTree;

// What an operation of kinds 2, 3 and 5 to 9 reports: up to three numbers (its own meaning),
// or cancelled, or the write or read error that stopped it.
struct SaveOpNumbers {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::uint64_t last = 0;
};
struct SaveOpOutcome {
    bool cancelled = false;
    std::optional<IoError> error;
    SaveOpNumbers numbers;
};
// The writer of an operation kind owned by another engine (replace, table rewrites, filters,
// transforms, column edits, sorting); it writes the whole new content into `out`.
using SaveOpWriter = std::function<SaveOpOutcome(const PieceTree& doc, const ByteWriter& out, const CancelFlag& cancel,
                                                 const ProgressPair* progress)>;

// The operation run over the document while saving.
struct SaveOp {
    std::uint8_t kind = 0;  // 0 plain, 1 line breaks converted, 4 re-encoded; others are their engines'
    std::uint32_t flags = 0;
    std::uint8_t flags_hi = 0;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    const void* params = nullptr;
    const void* more = nullptr;
    SaveOpWriter run;  // kinds 2, 3 and 5 to 9
};

inline constexpr std::uint8_t kSavePlain = 0;
inline constexpr std::uint8_t kSaveLineBreaks = 1;
inline constexpr std::uint8_t kSaveReencode = 4;

struct SavedTemp {
    std::filesystem::path temp_path;
    std::uint64_t count = 0;
    std::uint64_t extra = 0;
    std::uint64_t written = 0;
};

// A failed save: cancelled (no message), or a message for the user.
struct SaveFailure {
    bool cancelled = false;
    std::string message;
};

// Writes the document's content for `op` into a new temporary file beside `target`.
std::expected<SavedTemp, SaveFailure> save_document(const PieceTree& doc, const std::filesystem::path& target,
                                                    const SaveOp& op, const CancelFlag& cancel,
                                                    const ProgressPair* progress);

// Puts `temp` in the place of `target` (keeping the old content as target + ".bak" when asked).
// On failure the target is unchanged and the temporary file is deleted.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& temp,
                                                         const std::filesystem::path& target, bool keep_backup);

// The user's message for a failed write of `target`.
std::string describe_save_error(const IoError& error, const std::filesystem::path& target);
std::string save_error_message(const std::filesystem::path& target, IoError error);

// Bytes free for this user in the nearest existing folder of `path`; none when unknown.
// The installed EngineSettings' fake_free (QUORVEL_FAKE_FREE) overrides the answer.
std::optional<std::uint64_t> free_disk_space(const std::filesystem::path& path);

// ".{name}.{pid}-{nanoseconds}.quorvel.tmp" in the target's folder.
std::filesystem::path temp_path_beside(const std::filesystem::path& target);
std::filesystem::path backup_path(const std::filesystem::path& target);

// `text` encoded for `target`; characters the target lacks become "?" and are counted.
std::string encode_for_save(const Encoding& target, std::string_view text, std::uint64_t& unencodable);

// State of one line-break conversion streamed through several calls, so that a CR LF pair split
// between two chunks is still one break.
struct LineBreakWriter {
    std::optional<std::string> target_break;  // none: bytes pass through unchanged
    Encoding encoding;
    KeptErrorWriter* out = nullptr;
    std::uint64_t written = 0;
    bool pending_cr = false;
    bool convert_lone_cr = false;
};

IoStatus write_with_line_breaks(LineBreakWriter& state, std::string_view bytes);
// Writes a CR still held back at the end of the document.
IoStatus finish_line_breaks(LineBreakWriter& state);

}  // namespace quorvel
