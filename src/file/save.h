// Saving a document without ever writing over the file it is read from: the chosen operation
// writes the new content into a temporary file beside the target, which is forced to the disk;
// replace_file_atomically (file/atomic_replace.h) later puts it in the target's place. A failed
// or cancelled save leaves the target as it was and no temporary file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "encoding.h"
#include "error.h"
#include "file/atomic_replace.h"
#include "jobs.h"
#include "text/buffer.h"

namespace quorvel {

class PieceTree;

// What another engine's save operation reports: up to three numbers (their meaning is the
// engine's), or cancelled, or the write or read error that stopped it.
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

// The operation run over the document while saving: the bytes unchanged, line breaks
// converted, re-encoded, or an operation of another engine writing the new content itself.
struct PlainSave {};

// The document's bytes with every line break written as `target`'s break (in a CR-only
// document the break stays a CR); a lone CR becomes a break only with `convert_lone_cr`.
struct LineBreakSave {
    LineBreakKind target = LineBreakKind::Lf;
    bool convert_lone_cr = false;
};

// The document decoded and encoded again as `target`, with every break written as
// `line_break`'s break (none: breaks kept as they are) and a byte-order mark when asked (UTF-8
// and UTF-16 only).
struct ReencodeSave {
    EncodingKind target = EncodingKind::Utf8;
    std::optional<LineBreakKind> line_break;
    bool byte_order_mark = false;
};

// The operations of other engines; the kind decides what their numbers mean in SavedTemp.
enum class EngineSaveKind : std::uint8_t {
    Replace,        // replacements, input length, bytes written
    CsvRewrite,     // its first, second and last numbers
    TableRewrite,   // its first, second and last numbers
    FilteredLines,  // lines kept, -, bytes written
    Transform,      // -, -, bytes written; invalid data is reported with the transform's own text
    ColumnEdit,     // its first number
    SortLines,      // its first number
};

struct EngineSave {
    EngineSaveKind kind = EngineSaveKind::Replace;
    SaveOpWriter run;
};

using SaveOp = std::variant<PlainSave, LineBreakSave, ReencodeSave, EngineSave>;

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

// Writes the document's content for `op` into a new temporary file beside `target`; the
// finalize step then puts it in place with replace_file_atomically (file/atomic_replace.h).
std::expected<SavedTemp, SaveFailure> save_document(const PieceTree& doc, const std::filesystem::path& target,
                                                    const SaveOp& op, const CancelFlag& cancel,
                                                    const ProgressPair* progress);

// Bytes free for this user in the nearest existing folder of `path`; none when unknown.
// The installed EngineSettings' fake_free (QUORVEL_FAKE_FREE) overrides the answer.
std::optional<std::uint64_t> free_disk_space(const std::filesystem::path& path);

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
