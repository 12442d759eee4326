/*
 * Lists the regular files of an archive, and unpacks a member, a compressed file or a plain
 * descriptor into a temporary copy. The unpacking functions create the copy file first, move the
 * bytes through one CopyBuffer, flush it and close the file. Zip data is pushed in through append,
 * while the other sources are pulled by copy_from. Once a copy path is chosen, failures go through
 * fail_copy, which removes the copy and lets a set cancel flag override the error.
 */
#include "decompress/decompress.h"

#include <functional>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <cerrno>

#include <unistd.h>
#include <utility>

#include "decompress/seven_zip.h"
#include "decompress/tar.h"
#include "decompress/unpacked.h"
#include "decompress/zip.h"
#include "file/file_writer.h"
#include "textutil.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

// The outcome rule: any failure while the job's flag is set is "cancelled".
IoError outcome_error(const CancelFlag& cancel, IoError e) {
    if (cancel.is_set()) return IoError::cancelled();
    return e;
}

// ---- The copy into an unpacked copy ----------------------------------------------------------

enum class CopySide { Read, Write };

// The side lets decompress_growing_copy tell a decoding failure from a disk failure, since only
// the first may be reported as damaged data.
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
            // Makes room before reading, so the span is never empty: a read into no room would
            // give 0 and pass for the end of the input. With 8,388,608 bytes of buffer and a
            // minimum of 8,192, the flush comes once more than 8,380,416 bytes are held.
            if (buf_.size() - len_ < kCopyReadMin) {
                if (auto w = flush(); !w) return std::unexpected(CopyFailure{CopySide::Write, w.error()});
            }
            auto n = read(std::span<std::uint8_t>(buf_.data() + len_, buf_.size() - len_));
            if (!n) {
                // Nothing was added to len_, so the same free room is simply offered again.
                if (n.error().kind == IoErrorKind::Interrupted) continue;
                return std::unexpected(CopyFailure{CopySide::Read, n.error()});
            }
            // The last bytes are still in the buffer here, so the caller must flush before it
            // closes the file.
            if (*n == 0) return {};
            len_ += *n;
        }
    }

    // Appends bytes handed over by a push reader.
    IoStatus append(std::string_view bytes) {
        while (!bytes.empty()) {
            // Flushes only when the buffer is full and more bytes wait, so n below is at least 1
            // and a piece larger than the buffer is split over several rounds.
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

    // Empties the buffer whatever the write gave, so a failed flush cannot be repeated: callers
    // treat it as the end of the copy. The callback runs only after a successful write, so it
    // never announces bytes that are not in the file.
    IoStatus flush() {
        auto w = write_all_fd(fd_, std::string_view(reinterpret_cast<const char*>(buf_.data()), len_));
        written_ += len_;
        len_ = 0;
        if (w && on_written_) on_written_(written_);
        return w;
    }

    // Told the bytes in the file after every write.
    void on_written(std::function<void(std::uint64_t)> f) { on_written_ = std::move(f); }

private:
    // Borrowed from the caller's FileWriter, which must stay open as long as this buffer is used.
    // Nothing here closes it, and no destructor flushes.
    int fd_;
    std::vector<std::uint8_t> buf_;
    std::size_t len_ = 0;
    // Total handed to the file by earlier flushes, without the len_ bytes still waiting.
    std::uint64_t written_ = 0;
    std::function<void(std::uint64_t)> on_written_;
};

// A new copy file at `copy` (its folder made first, private to this user).
IoResult<FileWriter> create_copy_file(const fs::path& copy) {
    if (auto made = create_temp_output_folder(copy); !made) return io_fail(made.error());
    return FileWriter::create_new(copy, 0);
}

// Removes the copy after a failure and gives the outcome.
IoError fail_copy(const fs::path& copy, FileWriter* file, const CancelFlag& cancel, IoError e) {
    // Closes the file before its copy is removed. A null file means that creating it failed; the
    // removal still runs, because the folder may have been made by then.
    if (file) file->close();
    remove_temp_copy(copy);
    return outcome_error(cancel, std::move(e));
}

// ---- Zip ----------------------------------------------------------------------------------

IoError zip_error(std::string_view detail) {
    return IoError{IoErrorKind::InvalidData, damaged_archive_message("zip", detail), 0};
}

// The limit counts entries looked at, folders and symlinks included, whereas list_entries counts
// the members it keeps. A zip with 100,000 entries of which 10 are folders and none is a symlink
// therefore lists 99,990 members.
IoResult<std::vector<ArchiveMember>> list_zip(const fs::path& path, const CancelFlag& cancel,
                                              const ProgressPair& progress) {
    auto zip = ZipArchive::open(path);
    if (!zip) return io_fail(outcome_error(cancel, zip_error(zip.error())));
    const std::uint64_t count = zip->entry_count();
    progress.total.store(count);
    std::vector<ArchiveMember> members;
    const std::uint64_t limit = std::min<std::uint64_t>(count, kMaxListedMembers);
    for (std::uint64_t i = 0; i < limit; ++i) {
        // entry() is not given the flag, so a cancel during a long listing is noticed here, once
        // per entry.
        if (cancel.is_set()) return io_fail(IoError::cancelled());
        auto entry = zip->entry(i);
        if (!entry) return io_fail(outcome_error(cancel, zip_error(entry.error())));
        // Folders and symlinks are left out of the result but still count as handled in the
        // progress.
        if (!entry->is_directory && !entry->is_symlink) {
            members.push_back(ArchiveMember{entry->name, entry->uncompressed_size, entry->modified});
        }
        progress.done.store(i + 1);
    }
    return members;
}

// Pushes the member's bytes into `out` and leaves the last of them there for the caller to flush.
// Errors are returned without the cancel rule, which the caller applies through fail_copy.
// Progress counts unpacked bytes here, not entries.
IoStatus unpack_zip_member(const fs::path& path, std::string_view member, CopyBuffer& out,
                           const CancelFlag& cancel, const ProgressPair& progress) {
    auto zip = ZipArchive::open(path);
    if (!zip) return io_fail(zip_error(zip.error()));
    auto entry = zip->find(member);
    if (!entry) return io_fail(zip_error(entry.error()));
    progress.total.store(entry->uncompressed_size);
    // The callback can only answer false to stop the reading, so the real write error is kept
    // here. It is looked at before the result of read_entry; otherwise a full disk could be
    // reported as a damaged archive.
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
    // A cancel keeps its own kind, while other read errors are worded as a damaged archive.
    if (!read && read.error().kind == IoErrorKind::Cancelled) return io_fail(read.error());
    if (!read) return io_fail(zip_error(read.error().message));
    return {};
}

// ---- Tar ----------------------------------------------------------------------------------

IoResult<TarReader> open_tar(const fs::path& path, ArchiveKind kind, const CancelFlag& cancel,
                             const ProgressPair& progress) {
    auto reader = open_decompressing_reader(path, tar_compression(kind), cancel, progress);
    if (!reader) return io_fail(reader.error());
    return TarReader::open(std::move(*reader));
}

// The members of a reader of tar-like entries (tar, 7z), in order, at most kMaxListedMembers.
template <class Reader>
IoResult<std::vector<ArchiveMember>> list_entries(IoResult<Reader> reader, const CancelFlag& cancel) {
    // The reader arrives as the unchecked result of its open call, so callers can pass that call
    // directly and a failed open ends here.
    if (!reader) return io_fail(outcome_error(cancel, reader.error()));
    std::vector<ArchiveMember> members;
    while (members.size() < kMaxListedMembers) {
        auto entry = reader->next_file();
        // Two layers are tested: an empty outer result is a read error, an empty inner one is the
        // end of the archive.
        if (!entry) return io_fail(outcome_error(cancel, entry.error()));
        if (!*entry) break;
        members.push_back(ArchiveMember{std::move((*entry)->path), (*entry)->size, (*entry)->modified});
    }
    return members;
}

// Copies the entry named exactly `member` of such a reader into `out`.
template <class Reader>
std::expected<void, CopyFailure> unpack_entry(IoResult<Reader> reader, std::string_view member, CopyBuffer& out) {
    if (!reader) return std::unexpected(CopyFailure{CopySide::Read, reader.error()});
    for (;;) {
        auto entry = reader->next_file();
        if (!entry) return std::unexpected(CopyFailure{CopySide::Read, entry.error()});
        if (!*entry) {
            return std::unexpected(CopyFailure{
                CopySide::Read, IoError{IoErrorKind::NotFound, fmt::format("{} is not in the archive", member), 0}});
        }
        // The comparison is exact and the first match wins, so of several entries with the same
        // path the earliest is unpacked.
        if ((*entry)->path != member) continue;
        return out.copy_from([&](std::span<std::uint8_t> buf) { return reader->read_data(buf); });
    }
}

}  // namespace

// ---- Copy names -----------------------------------------------------------------------------

std::string unpacked_name(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return "unpacked";
    const auto dot = name.rfind('.');
    // Cuts only the last extension: "app.log.gz" becomes "app.log", while ".gz" stays whole
    // because its dot comes first.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return path_to_string_lossy(fs::path(stem));
}

// Splits at both kinds of separator whatever the platform, so neither can survive to form a path.
// For logs\app/a.txt/ the pieces are "logs", "app", "a.txt" and an empty one after the last slash,
// which does not replace "a.txt".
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
    // Tested after sanitising, so that the check sees the name that would really be used.
    if (name.empty() || name == "." || name == "..") return "member";
    return shorten_file_name(std::move(name));
}

std::string shorten_file_name(std::string name) {
    if (name.size() <= kMaxFileNameBytes) return name;
    const auto dot = name.rfind('.');
    // The length includes the dot, so a final part of more than 32 bytes is treated as stem and
    // may be cut. A leading dot starts no extension.
    const bool has_extension = dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtension;
    const std::string extension = has_extension ? name.substr(dot) : std::string();
    // For a 300-byte name ending in ".log" the cut falls at 251, and adding the 4 extension bytes
    // gives 255. The extension takes at most 32 bytes, so the cut is never below 223 before it
    // backs up, and the name is longer than 255, so name[cut] exists.
    std::size_t cut = kMaxFileNameBytes - extension.size();
    // Never inside a UTF-8 character: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    return name + extension;
}

std::string damaged_data_message(Compression compression, std::string_view detail) {
    return fmt::format("The {} data is damaged or incomplete ({}).", compression_name(compression), detail);
}

std::string damaged_archive_message(std::string_view archive_kind_name, std::string_view detail) {
    return fmt::format("The {} archive is damaged or uses a kind of compression that cannot be read ({}).",
                       archive_kind_name, detail);
}

// ---- Listing and unpacking ------------------------------------------------------------------

IoResult<std::vector<ArchiveMember>> decompress_file(const fs::path& archive, ArchiveKind kind, CancelFlag cancel,
                                                     ProgressPair progress) {
    if (kind == ArchiveKind::Zip) return list_zip(archive, cancel, progress);
    if (is_tar(kind)) return list_entries(open_tar(archive, kind, cancel, progress), cancel);
    if (kind == ArchiveKind::SevenZip) return list_entries(SevenZipReader::open(archive, cancel, progress), cancel);
    return io_fail(IoError{IoErrorKind::InvalidInput, "not an archive", 0});
}

IoResult<fs::path> decompress_to_path(const fs::path& archive, ArchiveKind kind, std::string_view member,
                                      CancelFlag cancel, ProgressPair progress) {
    // Refused before a copy is made, so there is nothing to remove. It also means that below,
    // whatever is neither zip nor 7z is a tar.
    if (kind != ArchiveKind::Zip && kind != ArchiveKind::SevenZip && !is_tar(kind)) {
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
        // Both readers end in the same result type. The failure's side is not needed here, as read
        // and write errors are passed on with their own texts.
        auto done = kind == ArchiveKind::SevenZip ? unpack_entry(SevenZipReader::open(archive, cancel, progress), member, out)
                                                  : unpack_entry(open_tar(archive, kind, cancel, progress), member, out);
        if (!done) return io_fail(fail_copy(copy, &*file, cancel, done.error().error));
    }
    // Writes what is left in the buffer; for a member smaller than the buffer this is usually the
    // only write. A failure here still loses the whole copy.
    if (auto w = out.flush(); !w) return io_fail(fail_copy(copy, &*file, cancel, w.error()));
    file->close();
    return copy;
}

IoResult<fs::path> open_decompressed_for_command(const fs::path& path, Compression compression, CancelFlag cancel,
                                                 ProgressPair progress) {
    // The empty function at the end means that nobody is told about the writes.
    return decompress_growing_copy(path, compression, std::move(cancel), std::move(progress), {});
}

IoResult<fs::path> copy_stream_for_command(int fd, const fs::path& name) {
    const fs::path copy = temp_output_path(name);
    auto file = create_copy_file(copy);
    // fail_copy needs a flag, but this copy cannot be cancelled. As the flag stays unset, the
    // system's own error comes through.
    const CancelFlag never_set;
    if (!file) return io_fail(fail_copy(copy, nullptr, never_set, file.error()));
    CopyBuffer out(file->fd());
    auto copied = out.copy_from([&](std::span<std::uint8_t> buf) -> IoResult<std::size_t> {
        // A pipe often gives fewer bytes than asked for; copy_from then reads again, and only 0
        // ends the copy. EINTR is retried here and never becomes an error.
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno == EINTR) continue;
            return io_fail(IoError::from_errno(errno));
        }
    });
    if (!copied) return io_fail(fail_copy(copy, &*file, never_set, copied.error().error));
    if (auto w = out.flush(); !w) return io_fail(fail_copy(copy, &*file, never_set, w.error()));
    file->close();
    return copy;
}

IoResult<fs::path> decompress_growing_copy(const fs::path& path, Compression compression, CancelFlag cancel,
                                           ProgressPair progress, const CopyWritten& written) {
    const fs::path copy = temp_output_path(unpacked_name(path));
    auto file = create_copy_file(copy);
    if (!file) return io_fail(fail_copy(copy, nullptr, cancel, file.error()));
    auto input = open_compressed_input(path, cancel, progress);
    // A failure to open the input keeps its own error and is not worded as damaged data.
    if (!input) return io_fail(fail_copy(copy, &*file, cancel, input.error()));
    auto decoder = open_decompressor(compression, std::move(*input));
    CopyBuffer out(file->fd());
    // The lambda holds `copy` and `written` by reference; both outlive `out`, which is local to
    // this call.
    if (written) out.on_written([&](std::uint64_t n) { written(copy, n); });
    auto copied = out.copy_from([&](std::span<std::uint8_t> buf) { return decoder->read(buf); });
    if (!copied) {
        // The flush on this path can call `written` one last time, just before the copy it names
        // is removed. Its own result does not matter, as the outcome is cancelled either way.
        if (cancel.is_set()) {
            (void)out.flush();
            return io_fail(fail_copy(copy, &*file, cancel, IoError::cancelled()));
        }
        IoError e = copied.error().error;
        // Only a failed read of compressed data is reworded. A write error, such as a full disk,
        // says nothing about the input, and with Compression::None there is no compressed data to
        // be damaged.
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
