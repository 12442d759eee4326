// Recognising compressed files and archives: by the file name, confirmed by the file's first
// bytes (at most 265 are read), and the estimate of how large a compressed file becomes when
// unpacked (asked before the free-space question).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "compress_out.h"

namespace quorvel {

// One byte: 0 to 3 a tar compressed with that Compression, 255 a plain tar, 254 a zip, 253 not
// an archive, 252 a 7z archive.
enum class ArchiveKind : std::uint8_t {
    TarGzip = 0,
    TarZstd = 1,
    TarXz = 2,
    TarBzip2 = 3,
    Tar = 255,
    Zip = 254,
    None = 253,
    SevenZip = 252,
};

// The compression of a tar kind (None for a plain tar, a zip and not an archive).
Compression tar_compression(ArchiveKind kind);
bool is_tar(ArchiveKind kind);

// By the lower-cased file name (.zip, .7z, .tar, .tar.gz, .tgz, .tar.zst, .tzst, .tar.xz, .txz,
// .tar.bz2, .tbz2, .tbz), confirmed by the first bytes (zip local header or empty-archive end
// record; the 7z signature; "ustar" at byte 257 for a plain tar; the compression's magic for a compressed tar).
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

}  // namespace quorvel
