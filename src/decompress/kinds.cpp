/*
 * Classifies files by name and first bytes, and guesses how large a compressed one will be when
 * unpacked. A name test picks the one signature check that applies, and read_file_head then
 * fetches just enough bytes for it, so a matching name alone is not enough. compression_kind runs
 * archive_kind first, which keeps a compressed tar from also counting as a plain compressed file.
 * estimate_unpacked_size does not classify: it relies on the compression its caller passes in.
 * Nothing is kept between calls, so each one opens and reads the file afresh.
 */
#include "decompress/kinds.h"
#include "platform/owned_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace quorvel {
namespace fs = std::filesystem;

namespace {

// Gzip stores the unpacked size modulo 2^32, so a trailer can be too small once the content passes
// 4 GiB. Files of this size or larger do not have their trailer consulted.
constexpr std::uint64_t kGzipTrailerLimit = 314'572'800;  // 300 MiB
constexpr std::uint64_t kEstimateFactor = 12;
constexpr std::size_t kTarHeadBytes = 265;
// 257 + 5: the shortest head in which the five bytes of "ustar" at offset 257 are all present.
constexpr std::size_t kTarHeadMin = 262;
// Enough for the longest signature in has_magic, the six bytes of xz.
constexpr std::size_t kMagicHead = 8;

struct TarSuffix {
    // Must be lower case, because it is compared with the lower-cased name.
    std::string_view suffix;
    Compression compression;
};

// In the order they are tried: the first suffix the name ends with decides.
constexpr std::array<TarSuffix, 10> kTarSuffixes{{
    {".tar", Compression::None},
    {".tar.gz", Compression::Gzip},
    {".tgz", Compression::Gzip},
    {".tar.zst", Compression::Zstd},
    {".tzst", Compression::Zstd},
    {".tar.xz", Compression::Xz},
    {".txz", Compression::Xz},
    {".tar.bz2", Compression::Bzip2},
    {".tbz2", Compression::Bzip2},
    {".tbz", Compression::Bzip2},
}};

// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string ascii_lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The file name every name test looks at; none for a path without one and for "." and "..".
std::optional<std::string> name_of(const fs::path& path) {
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

// The text after the last dot; none when there is no dot or the only dot leads the name.
std::optional<std::string> extension_of(const std::string& name) {
    const auto dot = name.rfind('.');
    // ".gz" has no extension, "a.tar.gz" has "gz", and "a." has an empty one.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

ArchiveKind tar_kind_of(Compression c) {
    switch (c) {
        case Compression::Gzip: return ArchiveKind::TarGzip;
        case Compression::Zstd: return ArchiveKind::TarZstd;
        case Compression::Xz: return ArchiveKind::TarXz;
        case Compression::Bzip2: return ArchiveKind::TarBzip2;
        case Compression::None: break;
    }
    return ArchiveKind::Tar;
}

using platform::OwnedFd;

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    // Dividing first detects the overflow without causing it; the test for zero keeps that
    // division valid.
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

std::uint64_t read_le(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    // The cast has to come before the shift: a byte promotes to int, too narrow for shifts of 32
    // and more. n may be at most 8. The bytes 10 02 (hex) give 0x0210, which is 528.
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

// The content size a zstd frame header declares, when the first bytes hold one.
std::optional<std::uint64_t> zstd_content_size(std::span<const std::uint8_t> head) {
    // Four magic bytes and the descriptor byte. The magic itself is not compared here, so the
    // caller must already know that this is zstd data.
    if (head.size() < 5) return std::nullopt;
    const std::uint8_t descriptor = head[4];
    const bool single_segment = (descriptor & 0x20) != 0;
    static constexpr std::size_t kFieldSizes[4] = {0, 2, 4, 8};
    static constexpr std::size_t kDictSizes[4] = {0, 1, 2, 4};
    std::size_t field = kFieldSizes[descriptor >> 6];
    // Size code 0 has two meanings: a one-byte field in a single-segment frame, otherwise no
    // declared size at all.
    if ((descriptor >> 6) == 0 && single_segment) field = 1;
    if (field == 0) return std::nullopt;
    // A window byte, absent in single-segment frames, and the dictionary id come before the size.
    // Descriptor 0x60 means single segment, size code 1 and no dictionary, so a two-byte size
    // starts at offset 5.
    const std::size_t start = 5 + kDictSizes[descriptor & 3] + (single_segment ? 0 : 1);
    if (head.size() < start + field) return std::nullopt;
    std::uint64_t size = read_le(head.data() + start, field);
    // The two-byte form stores the size less 256, so a stored 16 means 272.
    if (field == 2) size += 256;
    return size;
}

// The size trailer of a gzip file: its last 4 bytes.
std::optional<std::uint64_t> gzip_size_trailer(const fs::path& path, std::uint64_t file_size) {
    // Without this the offset below would wrap around for tiny files.
    if (file_size < 4) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    OwnedFd owner(fd);
    std::uint8_t tail[4];
    std::size_t got = 0;
    while (got < sizeof tail) {
        const ssize_t n = ::pread(fd, tail + got, sizeof tail - got, static_cast<off_t>(file_size - 4 + got));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file has become shorter than file_size; a partial trailer is useless, so
        // there is no answer.
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return read_le(tail, 4);
}

}  // namespace

Compression tar_compression(ArchiveKind kind) {
    switch (kind) {
        case ArchiveKind::TarGzip: return Compression::Gzip;
        case ArchiveKind::TarZstd: return Compression::Zstd;
        case ArchiveKind::TarXz: return Compression::Xz;
        case ArchiveKind::TarBzip2: return Compression::Bzip2;
        default: return Compression::None;
    }
}

bool is_tar(ArchiveKind kind) {
    const auto v = static_cast<std::uint8_t>(kind);
    // Depends on the numeric values in the enum: 0 to 3 must remain the compressed tars.
    return v <= 3 || kind == ArchiveKind::Tar;
}

std::optional<std::vector<std::uint8_t>> read_file_head(const fs::path& path, std::size_t n) {
    // Not blocking: a named pipe without a writer reads as empty instead of hanging the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    OwnedFd owner(fd);
    std::vector<std::uint8_t> head(n);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, head.data() + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) break;
            // Also reached with EAGAIN, when a pipe has a writer but no data yet. Bytes already
            // gathered are dropped.
            return std::nullopt;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    // A file shorter than n is not an error; callers have to check the size before they index into
    // the head.
    head.resize(got);
    return head;
}

bool has_magic(std::span<const std::uint8_t> head, Compression compression) {
    static constexpr std::uint8_t kGzip[] = {0x1F, 0x8B};
    static constexpr std::uint8_t kZstd[] = {0x28, 0xB5, 0x2F, 0xFD};
    static constexpr std::uint8_t kXz[] = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00};
    static constexpr std::uint8_t kBzip2[] = {0x42, 0x5A, 0x68};
    std::span<const std::uint8_t> magic;
    switch (compression) {
        case Compression::Gzip: magic = kGzip; break;
        case Compression::Zstd: magic = kZstd; break;
        case Compression::Xz: magic = kXz; break;
        case Compression::Bzip2: magic = kBzip2; break;
        case Compression::None: return false;
    }
    // The size test must come first, since std::equal reads as many bytes from head as the magic
    // has.
    return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin());
}

ArchiveKind archive_kind(const fs::path& path) {
    auto name = name_of(path);
    if (!name) return ArchiveKind::None;
    const std::string lower = ascii_lower(*name);
    // The shortest names that can pass are like "a.7z" or ".tgz"; a file called just ".7z" is
    // turned away.
    if (lower.size() < 4) return ArchiveKind::None;
    if (lower.ends_with(".zip")) {
        auto head = read_file_head(path, 4);
        if (!head || head->size() < 4) return ArchiveKind::None;
        const auto& h = *head;
        const bool local = h[0] == 0x50 && h[1] == 0x4B && h[2] == 0x03 && h[3] == 0x04;
        const bool empty_end = h[0] == 0x50 && h[1] == 0x4B && h[2] == 0x05 && h[3] == 0x06;
        return local || empty_end ? ArchiveKind::Zip : ArchiveKind::None;
    }
    if (lower.ends_with(".7z")) {
        static constexpr std::uint8_t kSignature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
        auto head = read_file_head(path, sizeof kSignature);
        if (!head || head->size() < sizeof kSignature) return ArchiveKind::None;
        return std::memcmp(head->data(), kSignature, sizeof kSignature) == 0 ? ArchiveKind::SevenZip : ArchiveKind::None;
    }
    // No suffix in the table is the ending of another, so at most one row can match a name.
    for (const auto& row : kTarSuffixes) {
        if (!lower.ends_with(row.suffix)) continue;
        if (row.compression == Compression::None) {
            auto head = read_file_head(path, kTarHeadBytes);
            if (!head || head->size() < kTarHeadMin) return ArchiveKind::None;
            return std::memcmp(head->data() + 257, "ustar", 5) == 0 ? ArchiveKind::Tar : ArchiveKind::None;
        }
        // Only the outer compression is confirmed. Whether a tar is really inside is not looked
        // at.
        auto head = read_file_head(path, kMagicHead);
        if (!head || !has_magic(*head, row.compression)) return ArchiveKind::None;
        return tar_kind_of(row.compression);
    }
    return ArchiveKind::None;
}

Compression compression_kind(const fs::path& path) {
    if (archive_kind(path) != ArchiveKind::None) return Compression::None;
    auto name = name_of(path);
    if (!name) return Compression::None;
    auto ext = extension_of(*name);
    if (!ext) return Compression::None;
    const Compression c = compression_from_extension(*ext);
    if (c == Compression::None) return Compression::None;
    auto head = read_file_head(path, kMagicHead);
    if (!head || !has_magic(*head, c)) return Compression::None;
    return c;
}

std::uint64_t estimate_unpacked_size(const fs::path& path, Compression compression) {
    std::error_code ec;
    std::uint64_t c = fs::file_size(path, ec);
    if (ec) c = 0;
    const std::uint64_t fallback = saturating_mul(c, kEstimateFactor);
    if (compression == Compression::Zstd) {
        // 18 bytes hold the longest header up to its size field: magic 4, descriptor 1, window 1,
        // dictionary id 4, size 8.
        auto head = read_file_head(path, 18);
        if (!head) return fallback;
        auto size = zstd_content_size(*head);
        // The header speaks for the first frame only, so the file's own size serves as the lower
        // bound.
        return size ? std::max(c, *size) : fallback;
    }
    if (compression == Compression::Gzip && c < kGzipTrailerLimit) {
        auto trailer = gzip_size_trailer(path, c);
        // The trailer covers just the last member and may have wrapped. A trailer of 1000 in a
        // file of 5000 bytes therefore yields 5000.
        return trailer ? std::max(c, *trailer) : fallback;
    }
    return fallback;
}

}  // namespace quorvel
