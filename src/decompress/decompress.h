// Compressed input: compressed files (gzip, zstd, xz, bzip2) and archives (zip, tar, plain or
// compressed) are never read in place. This module recognises them by name and first bytes,
// estimates how large a compressed file becomes, lists an archive's members, and turns a member
// or a whole compressed file into an unpacked copy: an ordinary file in a copy folder of its own
// inside the unpacked-copies folder (decompress/unpacked.h), which is then opened like any
// local file. A decompressing reader serves callers that stream the content themselves.
//
// Operations that a job can stop end in one of three ways: the value, cancelled, or an error.
// Cancelled is the error `cancelled_error()` (jobs/progress_reader.h; test it with
// `is_cancelled_error`): whenever an operation fails while its CancelFlag is set, the outcome
// is cancelled, whatever the failure was. Every failure removes the partial copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compress_out.h"
#include "error.h"
#include "jobs.h"
#include "jobs/progress_reader.h"

namespace quorvel {

// One byte: 0 to 3 a tar compressed with that Compression, 255 a plain tar, 254 a zip, 253 not
// an archive.
enum class ArchiveKind : std::uint8_t {
    TarGzip = 0,
    TarZstd = 1,
    TarXz = 2,
    TarBzip2 = 3,
    Tar = 255,
    Zip = 254,
    None = 253,
};

// The compression of a tar kind (None for a plain tar, a zip and not an archive).
Compression tar_compression(ArchiveKind kind);
bool is_tar(ArchiveKind kind);

// One row of an archive listing, in archive order.
struct ArchiveMember {
    std::string name;                       // the member's path inside the archive as stored
    std::uint64_t size = 0;                 // unpacked size in bytes
    std::optional<std::uint64_t> modified;  // 100-ns units since 1601-01-01 UTC

    friend bool operator==(const ArchiveMember&, const ArchiveMember&) = default;
};

// Most members a listing holds.
inline constexpr std::size_t kMaxListedMembers = 100'000;
// Read buffer in front of compressed input.
inline constexpr std::size_t kCompressedReadBuffer = 1'048'576;
// Write buffer in front of an unpacked copy, and the least free room a copy read fills.
inline constexpr std::size_t kCopyWriteBuffer = 8'388'608;
inline constexpr std::size_t kCopyReadMin = 8'192;

// A stream of bytes read in order; a read of 0 bytes is the end.
class ByteReader {
public:
    virtual ~ByteReader() = default;
    virtual IoResult<std::size_t> read(std::span<std::uint8_t> buf) = 0;
};

// A ProgressReader behind a read buffer (1 MiB by default), read through the buffer's window
// so decoders take their input without another copy.
class BufferedReader final : public ByteReader {
public:
    explicit BufferedReader(ProgressReader inner, std::size_t capacity = kCompressedReadBuffer);

    // The buffered bytes, refilled with one read of the inner reader when none are left;
    // empty at the end of the input.
    IoResult<std::span<const std::uint8_t>> fill_buf();
    // Marks n of the buffered bytes as taken (n <= the size fill_buf gave).
    void consume(std::size_t n);
    // Buffered bytes first; a request at least as large as the buffer skips it when empty.
    IoResult<std::size_t> read(std::span<std::uint8_t> buf) override;

private:
    ProgressReader inner_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

// ---- Recognition ----------------------------------------------------------------------------

// By the lower-cased file name (.zip, .tar, .tar.gz, .tgz, .tar.zst, .tzst, .tar.xz, .txz,
// .tar.bz2, .tbz2, .tbz), confirmed by the first bytes (zip local header or empty-archive end
// record; "ustar" at byte 257 for a plain tar; the compression's magic for a compressed tar).
ArchiveKind archive_kind(const std::filesystem::path& path);

// None for archives (a compressed tar included); otherwise the compression of the file-name
// extension when the file starts with its magic bytes.
Compression compression_kind(const std::filesystem::path& path);

// Up to n first bytes; none when the file cannot be opened or read. A broken pipe ends the
// reading like the end of the file.
std::optional<std::vector<std::uint8_t>> read_file_head(const std::filesystem::path& path, std::size_t n);

// Whether `head` starts with the magic bytes of `compression`.
bool has_magic(std::span<const std::uint8_t> head, Compression compression);

// 12 times the file's size (saturating), unless the zstd frame header carries the content size
// or a gzip file below 300 MiB has its size trailer; then the larger of that and the file size.
std::uint64_t estimate_unpacked_size(const std::filesystem::path& path, Compression compression);

// ---- Readers --------------------------------------------------------------------------------

// A decoder of `compression` over the buffered compressed input: every gzip member, zstd
// frame, xz stream and bzip2 stream one after another. Decoding errors are kind InvalidData
// with the decoder's own text; errors of the input (cancelled included) pass unchanged.
std::unique_ptr<ByteReader> open_decompressor(Compression compression, std::unique_ptr<BufferedReader> input);

// Opens the file (progress total = its size, done = compressed bytes read) and gives the
// decoded content; compression None gives the plain bytes (a plain tar).
IoResult<std::unique_ptr<ByteReader>> open_decompressing_reader(const std::filesystem::path& path,
                                                                Compression compression, CancelFlag cancel,
                                                                ProgressPair progress);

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

// ---- Copy names -----------------------------------------------------------------------------

// The file stem (name without its last extension; a leading dot alone is no extension) as
// text; "unpacked" when there is no file name.
std::string unpacked_name(const std::filesystem::path& path);

// The last non-empty "/"- or "\"-separated piece, sanitised; "member" when that leaves "",
// "." or "..". Never a path that leaves its copy folder.
std::string safe_member_name(std::string_view member);

// The text of the two damaged-input messages.
std::string damaged_data_message(Compression compression, std::string_view detail);
std::string damaged_archive_message(std::string_view archive_kind_name, std::string_view detail);

}  // namespace quorvel
