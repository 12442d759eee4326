/*
 * Derives a local file name from a remote address and opens an empty file for it; a process-wide
 * atomic counter gives each call its own folder, so equal names do not collide.
 */
#include "remote/temp_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "decompress/unpacked.h"
#include "textutil.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint32_t> copy_counter{0};

}  // namespace

std::expected<TempFile, std::string> create_temp_file(std::string_view name) {
    const std::uint32_t n = copy_counter.fetch_add(1);
    fs::path leaf = fs::path(std::string(name)).filename();
    // Joined to the folder, these would name a directory instead of a file inside it.
    if (leaf.empty() || leaf == "." || leaf == "..") leaf = "_";
    const fs::path folder = unpacked_folder() / (std::to_string(::getpid()) + "-remote-" + std::to_string(n));
    TempFile made;
    made.path = folder / leaf;
    if (auto created = create_temp_output_folder(made.path); !created) return std::unexpected(created.error().message);
    // A symbolic link at the leaf makes the open fail, and exec'd programs do not inherit the
    // descriptor.
    made.file = platform::OwnedFd(::open(made.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!made.file.valid()) return std::unexpected(std::string(std::strerror(errno)));
    return made;
}

std::string remote_copy_name(const RemoteAddress& address) {
    std::string_view text;
    if (const auto* ssh = address.ssh()) {
        text = ssh->path;
    } else {
        text = address.web()->url;
        // Cut before the split below, since a query may hold slashes: "h/a/log.txt?p=/x" gives
        // "log.txt", not "x".
        text = text.substr(0, text.find_first_of("?#"));
        while (text.ends_with('/')) text.remove_suffix(1);
    }
    // Without a slash, npos + 1 wraps to 0 and the whole text stays.
    text = text.substr(text.find_last_of('/') + 1);
    std::string name = sanitize_name_for_file(text);
    return name.empty() ? std::string("remote.txt") : name;
}

std::expected<TempFile, std::string> create_remote_temp_file(const RemoteAddress& address) {
    return create_temp_file(remote_copy_name(address));
}

}  // namespace quorvel
