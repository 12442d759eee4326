// Compressed input: compressed files (gzip, zstd, xz, bzip2) and archives (zip, tar, plain or
// compressed) are never read in place. This header lists an archive's members and turns a
// member or a whole compressed file into an unpacked copy: an ordinary file in a copy folder of
// its own inside the unpacked-copies folder (decompress/unpacked.h), which is then opened like
// any local file. Beside it: decompress/kinds.h (recognition and the size estimate) and
// decompress/reader.h (the decompressing readers, for callers that stream the content).
//
// Operations that a job can stop end in one of three ways: the value, cancelled, or an error.
// Cancelled is the error IoError::cancelled() (kind Cancelled, text "cancelled"): whenever an
// operation fails while its CancelFlag is set, the outcome is cancelled, whatever the failure
// was. Every failure removes the partial copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compress_out.h"
#include "decompress/kinds.h"
#include "decompress/reader.h"
#include "error.h"
#include "jobs.h"
#include "jobs/progress_reader.h"

namespace quorvel {

// One row of an archive listing, in archive order.
struct ArchiveMember {
    std::string name;                       // the member's path inside the archive as stored
    std::uint64_t size = 0;                 // unpacked size in bytes
    std::optional<std::uint64_t> modified;  // 100-ns units since 1601-01-01 UTC

    friend bool operator==(const ArchiveMember&, const ArchiveMember&) = default;
};

// Most members a listing holds.
inline constexpr std::size_t kMaxListedMembers = 100'000;
// Write buffer in front of an unpacked copy, and the least free room a copy read fills.
inline constexpr std::size_t kCopyWriteBuffer = 8'388'608;
inline constexpr std::size_t kCopyReadMin = 8'192;

// ---- Listing and unpacking ------------------------------------------------------------------

// The regular-file members of an archive, in order, at most kMaxListedMembers. Zip: progress
// in entries handled; tar: in compressed bytes read.
IoResult<std::vector<ArchiveMember>> decompress_file(const std::filesystem::path& archive, ArchiveKind kind,
                                                     CancelFlag cancel, ProgressPair progress);

// Unpacks the member named exactly `member` into a new copy named safe_member_name(member)
// and gives the copy's path. A tar without it: not-found "{member} is not in the archive".
IoResult<std::filesystem::path> decompress_to_path(const std::filesystem::path& archive, ArchiveKind kind,
                                                   std::string_view member, CancelFlag cancel,
                                                   ProgressPair progress);

// Decompresses a whole compressed file into a new copy named unpacked_name(path). Decoding
// failures: InvalidData "The {name} data is damaged or incomplete ({decoder text})."
IoResult<std::filesystem::path> open_decompressed_for_command(const std::filesystem::path& path,
                                                              Compression compression, CancelFlag cancel,
                                                              ProgressPair progress);

// Reads the descriptor `fd` (a pipe, a FIFO, a terminal: anything without a size to read it by)
// to its end into a new copy named `name`'s last component. Failures as for an unpacked copy:
// the copy is removed, read and write errors come back as the system gives them.
IoResult<std::filesystem::path> copy_stream_for_command(int fd, const std::filesystem::path& name);

// The same, telling `written` the copy's path and the bytes in it after every write of the
// 8 MiB buffer, so that a caller can show the start of the copy while the rest is unpacked.
using CopyWritten = std::function<void(const std::filesystem::path& copy, std::uint64_t bytes)>;
IoResult<std::filesystem::path> decompress_growing_copy(const std::filesystem::path& path, Compression compression,
                                                        CancelFlag cancel, ProgressPair progress,
                                                        const CopyWritten& written);

// ---- Copy names -----------------------------------------------------------------------------

// The file stem (name without its last extension; a leading dot alone is no extension) as
// text; "unpacked" when there is no file name.
std::string unpacked_name(const std::filesystem::path& path);

// The last non-empty "/"- or "\"-separated piece, sanitised; "member" when that leaves "",
// "." or "..". Never a path that leaves its copy folder, and never longer than a file name may
// be (shorten_file_name).
std::string safe_member_name(std::string_view member);

// Longest file name the file systems take, in bytes, and the longest extension kept when a
// longer name is cut.
inline constexpr std::size_t kMaxFileNameBytes = 255;
inline constexpr std::size_t kMaxKeptExtension = 32;

// A name of at most kMaxFileNameBytes bytes: a longer one loses the end of its stem (never
// part of a UTF-8 character) and keeps its extension, so the copy still opens as its kind.
std::string shorten_file_name(std::string name);

// The text of the two damaged-input messages.
std::string damaged_data_message(Compression compression, std::string_view detail);
std::string damaged_archive_message(std::string_view archive_kind_name, std::string_view detail);

}  // namespace quorvel
