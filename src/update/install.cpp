/*
 * Puts a downloaded release in the place of the program file. install_in_place picks one of two
 * routes by the asset's name, and both end with a complete "<target>.new" that swap_in_new_file
 * moves into place by two renames. The helper files are made beside the target, so the renames
 * stay within one folder, and the target itself is not touched until the new file is finished.
 * Functions pass the first error upwards as text, and install_in_place clears away what the failed
 * step left.
 */
#include "update/install.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Cuts at the last slash or backslash: "pkg/bin/quorvel" gives "quorvel", a name without either is
// returned whole, and one ending in a slash gives an empty text.
std::string last_name_part(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

using ArchivePtr = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

// Copies the current member of `reader` to `new_file` (created or emptied, flushed, closed).
std::expected<void, std::string> write_member(struct archive* reader, const fs::path& new_file) {
    const auto error = [&](std::string why) { return std::unexpected(fmt::format("{}: {}", new_file.string(), why)); };
    const int fd = ::open(new_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) return error(std::strerror(errno));
    char buffer[32 * 1024];
    for (;;) {
        // A result of 0 is the end of this member, not of the archive; a negative one is a read
        // error.
        const la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            ::close(fd);
            // libarchive may have no message to give, and a std::string must not be built from a
            // null pointer.
            return error(archive_error_string(reader) ? archive_error_string(reader) : "read error");
        }
        // write() may take only part of the buffer: if 20000 of 32768 bytes are taken, the next
        // round offers the remaining 12768.
        for (la_ssize_t off = 0; off < n;) {
            const ssize_t w = ::write(fd, buffer + off, std::size_t(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                // Saved first, because close() may set errno to something else.
                const int code = errno;
                ::close(fd);
                return error(std::strerror(code));
            }
            off += w;
        }
    }
    // The mode given to open() is narrowed by the umask and ignored for a file that already
    // exists, so it is set again here. The flush comes before the caller's rename, which would
    // otherwise put a possibly unwritten file under the program's name.
    if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        return error(std::strerror(code));
    }
    if (::close(fd) != 0) return error(std::strerror(errno));
    return {};
}

}  // namespace

std::expected<void, std::string> unpack_program_from_archive(const fs::path& archive, const fs::path& new_file) {
    const auto failed = [&](std::string why) {
        return std::unexpected(fmt::format("Could not unpack {}: {}", archive.string(), why));
    };
    ArchivePtr reader(archive_read_new(), archive_read_free);
    // The file's name decides the format, so the caller has to keep ".zip" at the end of a zip
    // archive's name.
    const bool zip = archive.string().ends_with(".zip");
    if (zip) {
        archive_read_support_format_zip(reader.get());
    } else {
        archive_read_support_filter_gzip(reader.get());
        archive_read_support_format_tar(reader.get());
    }
    if (archive_read_open_filename(reader.get(), archive.c_str(), 32 * 1024) != ARCHIVE_OK)
        return failed(archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "cannot open");
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // After a warning the entry can still be read; other results end the search.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return failed(archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "damaged archive");
        // Folders and links are passed over: only a regular file can be the program.
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        const char* name = archive_entry_pathname(entry);
        // The whole last part has to match, so "quorvel.1" is passed over. The member's folders
        // have no say in where the data goes: it is written to `new_file`.
        if (!name || last_name_part(name) != kProgramMember) continue;
        return write_member(reader.get(), new_file);
    }
    return std::unexpected(fmt::format("The release archive does not contain {}.", kProgramMember));
}

// Renaming works while the program runs: the process keeps its open file under the new name,
// whereas Linux refuses to open a running executable for writing. On failure `new_file` is left
// for the caller to remove.
std::expected<void, std::string> swap_in_new_file(const fs::path& new_file, const fs::path& target) {
    const fs::path old = path_with_suffix(target, ".old");
    remove_quietly(old);
    std::error_code ec;
    fs::rename(target, old, ec);
    if (ec) return std::unexpected(fmt::format("Could not replace {}: {}", target.string(), ec.message()));
    // Between the two renames no file bears the target's name, which is why a failure here moves
    // the old one back at once.
    fs::rename(new_file, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::rename(old, target, ignored);
        return std::unexpected(fmt::format("Could not replace {}: {}", target.string(), ec.message()));
    }
    return {};
}

std::expected<void, std::string> install_in_place(const ReleaseAsset& asset, const fs::path& target,
                                                  const ProgressCounter& done, const ProgressCounter& total,
                                                  const CancelFlag& cancel, const RemoteSettings& settings) {
    const fs::path new_file = path_with_suffix(target, ".new");
    if (asset.name.size() > 8 && asset.name.ends_with(".AppImage")) {
        if (auto got = download_release_asset(asset, new_file, done, total, cancel, settings); !got) return got;
        std::error_code ec;
        // Opens the program to other users, since the download creates its file with mode 0700. An
        // error is passed over: the owner's rights are enough to run it.
        fs::permissions(new_file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec, ec);
        auto swapped = swap_in_new_file(new_file, target);
        if (!swapped) remove_quietly(new_file);
        return swapped;
    }
    const bool zip = asset.name.size() >= 4 && asset.name.ends_with(".zip");
    // The suffix also tells unpack_program_from_archive which format to expect.
    const fs::path archive = path_with_suffix(target, zip ? ".update.zip" : ".update.tar.gz");
    if (auto got = download_release_asset(asset, archive, done, total, cancel, settings); !got) return got;
    auto result = unpack_program_from_archive(archive, new_file);
    if (result) result = swap_in_new_file(new_file, target);
    // The archive is of no use after either outcome. The new file is removed only on failure, for
    // after a successful swap it already bears the target's name.
    remove_quietly(archive);
    if (!result) remove_quietly(new_file);
    return result;
}

}  // namespace quorvel
