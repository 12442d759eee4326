#include "decompress/decompress.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "decompress/tar.h"
#include "decompress/unpacked.h"
#include "decompress/zip.h"
#include "file/file_writer.h"
#include "textutil.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kGzipTrailerLimit = 314'572'800;  // 300 MiB
constexpr std::uint64_t kEstimateFactor = 12;
constexpr std::size_t kTarHeadBytes = 265;
constexpr std::size_t kTarHeadMin = 262;
constexpr std::size_t kMagicHead = 8;

struct TarSuffix {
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

// An open descriptor closed when the last holder lets go.
struct OwnedFd {
    int fd = -1;
    explicit OwnedFd(int f) : fd(f) {}
    ~OwnedFd() {
        if (fd >= 0) ::close(fd);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
};

// A ProgressReader over an owned descriptor; a broken pipe reads as the end of the input.
ProgressReader progress_reader_over(std::shared_ptr<OwnedFd> file, CancelFlag cancel, ProgressCounter done) {
    ProgressReader::ReadFn read = [file = std::move(file)](std::span<std::uint8_t> buf) -> IoResult<std::size_t> {
        for (;;) {
            const ssize_t n = ::read(file->fd, buf.data(), buf.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno == EINTR) continue;
            if (errno == EPIPE) return std::size_t{0};
            return io_fail(IoError::from_errno(errno));
        }
    };
    return ProgressReader(std::move(read), std::move(cancel), std::move(done));
}

// Opens the compressed file and stats it; the progress total becomes its size.
IoResult<std::unique_ptr<BufferedReader>> open_counted_input(const fs::path& path, const CancelFlag& cancel,
                                                             const ProgressPair& progress) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return io_fail(IoError::from_errno(errno));
    auto file = std::make_shared<OwnedFd>(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return io_fail(IoError::from_errno(errno));
    if (S_ISDIR(st.st_mode)) return io_fail(IoError{IoErrorKind::IsDirectory, "path is a directory", EISDIR});
    progress.total.store(static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)));
    return std::make_unique<BufferedReader>(progress_reader_over(std::move(file), cancel, progress.done));
}

// The outcome rule: any failure while the job's flag is set is "cancelled".
IoError outcome_error(const CancelFlag& cancel, IoError e) {
    if (cancel.is_set()) return cancelled_error();
    return e;
}

// ---- The copy into an unpacked copy ----------------------------------------------------------

enum class CopySide { Read, Write };

struct CopyFailure {
    CopySide side;
    IoError error;
};

// The 8 MiB write buffer in front of a copy's file. Reads go straight into its free room while
// at least 8 KiB is free; the buffer is written out when less is left.
class CopyBuffer {
public:
    explicit CopyBuffer(int fd) : fd_(fd), buf_(kCopyWriteBuffer) {}

    // Reads `read` (span → bytes, 0 at the end) to its end into the file.
    template <class Read>
    std::expected<void, CopyFailure> copy_from(Read&& read) {
        for (;;) {
            if (buf_.size() - len_ < kCopyReadMin) {
                if (auto w = flush(); !w) return std::unexpected(CopyFailure{CopySide::Write, w.error()});
            }
            auto n = read(std::span<std::uint8_t>(buf_.data() + len_, buf_.size() - len_));
            if (!n) {
                if (n.error().kind == IoErrorKind::Interrupted) continue;
                return std::unexpected(CopyFailure{CopySide::Read, n.error()});
            }
            if (*n == 0) return {};
            len_ += *n;
        }
    }

    // Appends bytes handed over by a push reader.
    IoStatus append(std::string_view bytes) {
        while (!bytes.empty()) {
            if (len_ == buf_.size()) {
                if (auto w = flush(); !w) return w;
            }
            const std::size_t n = std::min(bytes.size(), buf_.size() - len_);
            std::memcpy(buf_.data() + len_, bytes.data(), n);
            len_ += n;
            bytes.remove_prefix(n);
        }
        return {};
    }

    IoStatus flush() {
        auto w = write_all_fd(fd_, std::string_view(reinterpret_cast<const char*>(buf_.data()), len_));
        len_ = 0;
        return w;
    }

private:
    int fd_;
    std::vector<std::uint8_t> buf_;
    std::size_t len_ = 0;
};

// A new copy file at `copy` (its folder made first, private to this user).
IoResult<FileWriter> create_copy_file(const fs::path& copy) {
    if (auto made = create_temp_output_folder(copy); !made) return io_fail(made.error());
    return FileWriter::create_new(copy, 0);
}

// Removes the copy after a failure and gives the outcome.
IoError fail_copy(const fs::path& copy, FileWriter* file, const CancelFlag& cancel, IoError e) {
    if (file) file->close();
    remove_temp_copy(copy);
    return outcome_error(cancel, std::move(e));
}

// ---- Zip ----------------------------------------------------------------------------------

IoError zip_error(std::string_view detail) {
    return IoError{IoErrorKind::InvalidData, damaged_archive_message("zip", detail), 0};
}

IoResult<std::vector<ArchiveMember>> list_zip(const fs::path& path, const CancelFlag& cancel,
                                              const ProgressPair& progress) {
    auto zip = ZipArchive::open(path);
    if (!zip) return io_fail(outcome_error(cancel, zip_error(zip.error())));
    const std::uint64_t count = zip->entry_count();
    progress.total.store(count);
    std::vector<ArchiveMember> members;
    const std::uint64_t limit = std::min<std::uint64_t>(count, kMaxListedMembers);
    for (std::uint64_t i = 0; i < limit; ++i) {
        if (cancel.is_set()) return io_fail(cancelled_error());
        auto entry = zip->entry(i);
        if (!entry) return io_fail(outcome_error(cancel, zip_error(entry.error())));
        if (!entry->is_directory && !entry->is_symlink) {
            members.push_back(ArchiveMember{entry->name, entry->uncompressed_size, entry->modified});
        }
        progress.done.store(i + 1);
    }
    return members;
}

IoStatus unpack_zip_member(const fs::path& path, std::string_view member, CopyBuffer& out,
                           const CancelFlag& cancel, const ProgressPair& progress) {
    auto zip = ZipArchive::open(path);
    if (!zip) return io_fail(zip_error(zip.error()));
    auto entry = zip->find(member);
    if (!entry) return io_fail(zip_error(entry.error()));
    progress.total.store(entry->uncompressed_size);
    std::optional<IoError> write_error;
    auto read = zip->read_entry(
        *entry,
        [&](std::string_view bytes) {
            progress.done.add(bytes.size());
            auto w = out.append(bytes);
            if (!w) {
                write_error = w.error();
                return false;
            }
            return true;
        },
        cancel);
    if (write_error) return io_fail(*write_error);
    if (!read) return io_fail(zip_error(read.error()));
    return {};
}

// ---- Tar ----------------------------------------------------------------------------------

IoResult<TarReader> open_tar(const fs::path& path, ArchiveKind kind, const CancelFlag& cancel,
                             const ProgressPair& progress) {
    auto reader = open_decompressing_reader(path, tar_compression(kind), cancel, progress);
    if (!reader) return io_fail(reader.error());
    return TarReader::open(std::move(*reader));
}

IoResult<std::vector<ArchiveMember>> list_tar(const fs::path& path, ArchiveKind kind, const CancelFlag& cancel,
                                              const ProgressPair& progress) {
    auto tar = open_tar(path, kind, cancel, progress);
    if (!tar) return io_fail(outcome_error(cancel, tar.error()));
    std::vector<ArchiveMember> members;
    while (members.size() < kMaxListedMembers) {
        auto entry = tar->next_file();
        if (!entry) return io_fail(outcome_error(cancel, entry.error()));
        if (!*entry) break;
        members.push_back(ArchiveMember{std::move((*entry)->path), (*entry)->size, (*entry)->modified});
    }
    return members;
}

std::expected<void, CopyFailure> unpack_tar_member(const fs::path& path, ArchiveKind kind, std::string_view member,
                                                   CopyBuffer& out, const CancelFlag& cancel,
                                                   const ProgressPair& progress) {
    auto tar = open_tar(path, kind, cancel, progress);
    if (!tar) return std::unexpected(CopyFailure{CopySide::Read, tar.error()});
    for (;;) {
        auto entry = tar->next_file();
        if (!entry) return std::unexpected(CopyFailure{CopySide::Read, entry.error()});
        if (!*entry) {
            return std::unexpected(CopyFailure{
                CopySide::Read, IoError{IoErrorKind::NotFound, fmt::format("{} is not in the archive", member), 0}});
        }
        if ((*entry)->path != member) continue;
        return out.copy_from([&](std::span<std::uint8_t> buf) { return tar->read_data(buf); });
    }
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

std::uint64_t read_le(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

// The content size a zstd frame header declares, when the first bytes hold one.
std::optional<std::uint64_t> zstd_content_size(std::span<const std::uint8_t> head) {
    if (head.size() < 5) return std::nullopt;
    const std::uint8_t descriptor = head[4];
    const bool single_segment = (descriptor & 0x20) != 0;
    static constexpr std::size_t kFieldSizes[4] = {0, 2, 4, 8};
    static constexpr std::size_t kDictSizes[4] = {0, 1, 2, 4};
    std::size_t field = kFieldSizes[descriptor >> 6];
    if ((descriptor >> 6) == 0 && single_segment) field = 1;
    if (field == 0) return std::nullopt;
    const std::size_t start = 5 + kDictSizes[descriptor & 3] + (single_segment ? 0 : 1);
    if (head.size() < start + field) return std::nullopt;
    std::uint64_t size = read_le(head.data() + start, field);
    if (field == 2) size += 256;
    return size;
}

// The size trailer of a gzip file: its last 4 bytes.
std::optional<std::uint64_t> gzip_size_trailer(const fs::path& path, std::uint64_t file_size) {
    if (file_size < 4) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    OwnedFd owner(fd);
    std::uint8_t tail[4];
    std::size_t got = 0;
    while (got < sizeof tail) {
        const ssize_t n = ::pread(fd, tail + got, sizeof tail - got, static_cast<off_t>(file_size - 4 + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return read_le(tail, 4);
}

}  // namespace

// ---- Kinds and names -------------------------------------------------------------------------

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
            return std::nullopt;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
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
    return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin());
}

ArchiveKind archive_kind(const fs::path& path) {
    auto name = name_of(path);
    if (!name) return ArchiveKind::None;
    const std::string lower = ascii_lower(*name);
    if (lower.size() < 4) return ArchiveKind::None;
    if (lower.ends_with(".zip")) {
        auto head = read_file_head(path, 4);
        if (!head || head->size() < 4) return ArchiveKind::None;
        const auto& h = *head;
        const bool local = h[0] == 0x50 && h[1] == 0x4B && h[2] == 0x03 && h[3] == 0x04;
        const bool empty_end = h[0] == 0x50 && h[1] == 0x4B && h[2] == 0x05 && h[3] == 0x06;
        return local || empty_end ? ArchiveKind::Zip : ArchiveKind::None;
    }
    for (const auto& row : kTarSuffixes) {
        if (!lower.ends_with(row.suffix)) continue;
        if (row.compression == Compression::None) {
            auto head = read_file_head(path, kTarHeadBytes);
            if (!head || head->size() < kTarHeadMin) return ArchiveKind::None;
            return std::memcmp(head->data() + 257, "ustar", 5) == 0 ? ArchiveKind::Tar : ArchiveKind::None;
        }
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
        auto head = read_file_head(path, 18);
        if (!head) return fallback;
        auto size = zstd_content_size(*head);
        return size ? std::max(c, *size) : fallback;
    }
    if (compression == Compression::Gzip && c < kGzipTrailerLimit) {
        auto trailer = gzip_size_trailer(path, c);
        return trailer ? std::max(c, *trailer) : fallback;
    }
    return fallback;
}

std::string unpacked_name(const fs::path& path) {
    auto name = name_of(path);
    if (!name) return "unpacked";
    const auto dot = name->rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? *name : name->substr(0, dot);
    return path_to_string_lossy(fs::path(stem));
}

std::string safe_member_name(std::string_view member) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= member.size()) {
        const std::size_t end = member.find_first_of("/\\", start);
        const std::string_view piece = member.substr(start, end == std::string_view::npos ? member.npos : end - start);
        if (!piece.empty()) last = piece;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::string name = sanitize_file_name(last);
    if (name.empty() || name == "." || name == "..") return "member";
    return name;
}

std::string damaged_data_message(Compression compression, std::string_view detail) {
    return fmt::format("The {} data is damaged or incomplete ({}).", compression_name(compression), detail);
}

std::string damaged_archive_message(std::string_view archive_kind_name, std::string_view detail) {
    return fmt::format("The {} archive is damaged or uses a kind of compression that cannot be read ({}).",
                       archive_kind_name, detail);
}

// ---- Readers --------------------------------------------------------------------------------

IoResult<std::unique_ptr<ByteReader>> open_decompressing_reader(const fs::path& path, Compression compression,
                                                                CancelFlag cancel, ProgressPair progress) {
    auto input = open_counted_input(path, cancel, progress);
    if (!input) return io_fail(input.error());
    if (compression == Compression::None) return std::unique_ptr<ByteReader>(std::move(*input));
    return open_decompressor(compression, std::move(*input));
}

// ---- Listing and unpacking ------------------------------------------------------------------

IoResult<std::vector<ArchiveMember>> decompress_file(const fs::path& archive, ArchiveKind kind, CancelFlag cancel,
                                                     ProgressPair progress) {
    if (kind == ArchiveKind::Zip) return list_zip(archive, cancel, progress);
    if (is_tar(kind)) return list_tar(archive, kind, cancel, progress);
    return io_fail(IoError{IoErrorKind::InvalidInput, "not an archive", 0});
}

IoResult<fs::path> decompress_to_path(const fs::path& archive, ArchiveKind kind, std::string_view member,
                                      CancelFlag cancel, ProgressPair progress) {
    if (kind != ArchiveKind::Zip && !is_tar(kind)) {
        return io_fail(IoError{IoErrorKind::InvalidInput, "not an archive", 0});
    }
    const fs::path copy = temp_output_path(safe_member_name(member));
    auto file = create_copy_file(copy);
    if (!file) return io_fail(fail_copy(copy, nullptr, cancel, file.error()));
    CopyBuffer out(file->fd());
    if (kind == ArchiveKind::Zip) {
        if (auto done = unpack_zip_member(archive, member, out, cancel, progress); !done) {
            return io_fail(fail_copy(copy, &*file, cancel, done.error()));
        }
    } else {
        if (auto done = unpack_tar_member(archive, kind, member, out, cancel, progress); !done) {
            return io_fail(fail_copy(copy, &*file, cancel, done.error().error));
        }
    }
    if (auto w = out.flush(); !w) return io_fail(fail_copy(copy, &*file, cancel, w.error()));
    file->close();
    return copy;
}

IoResult<fs::path> open_decompressed_for_command(const fs::path& path, Compression compression, CancelFlag cancel,
                                                 ProgressPair progress) {
    const fs::path copy = temp_output_path(unpacked_name(path));
    auto file = create_copy_file(copy);
    if (!file) return io_fail(fail_copy(copy, nullptr, cancel, file.error()));
    auto input = open_counted_input(path, cancel, progress);
    if (!input) return io_fail(fail_copy(copy, &*file, cancel, input.error()));
    auto decoder = open_decompressor(compression, std::move(*input));
    CopyBuffer out(file->fd());
    auto copied = out.copy_from([&](std::span<std::uint8_t> buf) { return decoder->read(buf); });
    if (!copied) {
        if (cancel.is_set()) {
            (void)out.flush();
            return io_fail(fail_copy(copy, &*file, cancel, cancelled_error()));
        }
        IoError e = copied.error().error;
        if (copied.error().side == CopySide::Read && compression != Compression::None) {
            e = IoError{IoErrorKind::InvalidData, damaged_data_message(compression, e.message), 0};
        }
        return io_fail(fail_copy(copy, &*file, cancel, std::move(e)));
    }
    if (auto w = out.flush(); !w) return io_fail(fail_copy(copy, &*file, cancel, w.error()));
    file->close();
    return copy;
}

}  // namespace quorvel
