/*
 * Streams a release file into a ".part" neighbour and renames it once its length and SHA-256 agree
 * with the release. The work runs in three stages: refusals that need no network, the transfer,
 * and the closing checks. During the transfer a body handler takes the chunks through the cancel
 * flag, the length limit, the digest and the file, and can only answer true or false, so it leaves
 * its reason in `stopped`. The descriptor is owned by hand: once the file is open, failures go
 * through `fail`, which closes and deletes, until the final close has run.
 */
#include "update/download.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "file/save.h"  // free_disk_space
#include "remote/http.h"
#include "version.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int code) { return std::string(std::strerror(code)); }

// write() may take fewer bytes than offered, so the rest is offered again, and a call interrupted
// by a signal is repeated. On false, errno still holds the cause for the caller's message.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

std::string hex(const unsigned char* bytes, unsigned length) {
    std::string out;
    // Two digits per byte keep the leading zero: the bytes 0x0a 0xff give "0aff", not "aff".
    for (unsigned i = 0; i < length; ++i) out += fmt::format("{:02x}", bytes[i]);
    return out;
}

// The running SHA-256 of the bytes received.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(context_); }
    // The destructor frees the context, so a copy would free it a second time.
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(std::string_view bytes) { EVP_DigestUpdate(context_, bytes.data(), bytes.size()); }
    // Finishes the running digest, so it is called once, after the last add().
    std::string hex_digest() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_DigestFinal_ex(context_, digest, &length);
        return hex(digest, length);
    }

private:
    EVP_MD_CTX* context_;
};

}  // namespace

std::string update_user_agent() {
    return fmt::format("Quorvel/{} (+{})", version_text(kProgramVersion), kProjectPage);
}

fs::path path_with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path out = path;
    // += joins the text to the last name without a separator, where /= would make it a new path
    // component.
    out += std::string(suffix);
    return out;
}

std::expected<void, std::string> download_release_asset(const ReleaseAsset& asset, const fs::path& dest,
                                                        const ProgressCounter& done, const ProgressCounter& total,
                                                        const CancelFlag& cancel, const RemoteSettings& settings) {
    // A bare file name has an empty parent path; "." lets the space check and the folder creation
    // work on the current folder.
    const fs::path folder = dest.parent_path().empty() ? fs::path(".") : dest.parent_path();
    const fs::path part = path_with_suffix(dest, ".part");
    // The size the release announces is the server's word: a hostile or broken one claiming
    // 2^63 bytes would otherwise be fetched until the disk that holds the program is full.
    if (asset.size > kLargestUpdateFile) {
        return std::unexpected(fmt::format("The release announces a file of {} bytes, more than a program file can be, "
                                           "so it is not downloaded.",
                                           asset.size));
    }
    // When the free space cannot be found out, the check is skipped and a full drive shows up as a
    // write error instead.
    if (const auto free = free_disk_space(folder); free && asset.size > *free) {
        return std::unexpected(fmt::format("The update needs {} bytes, and the drive of {} has only {} free.", asset.size,
                                           folder.string(), *free));
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    // O_TRUNC empties a partial file left by an earlier try, since a download starts again from
    // its first byte.
    const int fd = ec ? -1 : ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
    if (fd < 0) {
        // errno describes the failure only if open() ran; when the folder could not be created,
        // the reason is in `ec`.
        const std::string why = ec ? ec.message() : errno_text(errno);
        return std::unexpected(fmt::format("Quorvel cannot write to {}: {}", folder.string(), why));
    }
    // Every failure from here on takes the partial file with it.
    auto fail = [&](std::string text) -> std::expected<void, std::string> {
        ::close(fd);
        std::error_code ignored;
        fs::remove(part, ignored);
        return std::unexpected(std::move(text));
    };
    // Code that is run later is never taken on trust: a release without a digest is refused,
    // and only https addresses are fetched (their certificates checked).
    if (!asset.sha256) return fail("The release gives no SHA-256 for its file, so it is not installed.");
    if (!asset.url.starts_with("https://")) return fail(fmt::format("Could not reach GitHub: {} is not an https address", asset.url));

    total.store(asset.size);
    done.store(0);
    Sha256 digest;
    std::uint64_t received = 0;
    std::optional<std::string> stopped;  // why the body handler ended the transfer
    const auto client = new_http_client(update_user_agent(), settings);
    const auto answer = client->get(
        asset.url, {}, [](const HttpHead&) { return true; },
        [&](std::string_view bytes) {
            if (cancel.is_set()) {
                stopped = "Cancelled.";
                return false;
            }
            received += bytes.size();
            // Tested before the write, so the file does not outgrow the announced size: with 1000
            // bytes announced and 900 received, a chunk of 200 makes 1100 and is dropped.
            if (received > asset.size) {
                stopped = "The download is larger than GitHub reported.";
                return false;
            }
            digest.add(bytes);
            if (!write_all(fd, bytes)) {
                stopped = fmt::format("{}: {}", part.string(), errno_text(errno));
                return false;
            }
            done.store(received);
            return true;
        });
    // Read before `answer`, so a cancel or a write error is reported in its own words and not as a
    // broken transfer.
    if (stopped) return fail(*stopped);
    if (!answer) {
        const HttpFailure& f = answer.error();
        // `status` is optional; an empty one equals neither number, so failures without an HTTP
        // answer fall through to the texts below.
        if (f.status == 403 || f.status == 429) return fail("GitHub refused the request (rate limit). Try again later.");
        if (f.status) return fail(fmt::format("GitHub answered with HTTP status {}.", *f.status));
        // A failure once the body has begun is a failed read; before it, the server was not reached.
        if (received > 0) return fail(fmt::format("The download failed: {}", f.description));
        return fail(fmt::format("Could not reach GitHub: {}", f.description));
    }
    // A cancel that arrives after the last chunk is seen only here, because the handler is not
    // called again.
    if (cancel.is_set()) return fail("Cancelled.");
    // The handler has already stopped a body that is too long, so a difference here means missing
    // bytes.
    if (received != asset.size)
        return fail(fmt::format("The download stopped early ({} of {} bytes).", received, asset.size));
    // The comparison is by text and hex_digest() writes lower case, so the expected digest has to
    // be in lower case too.
    if (digest.hex_digest() != *asset.sha256)
        return fail("The downloaded file is damaged (its SHA-256 does not match the release).");
    // The data is flushed before the rename, so that a crash cannot leave the final name on a file
    // whose contents never reached the disk.
    if (::fsync(fd) != 0) return fail(fmt::format("{}: {}", part.string(), errno_text(errno)));
    // close() can still report a write error. `fail` is not used from here on, as it would close
    // the descriptor again.
    if (::close(fd) != 0) {
        const int code = errno;
        std::error_code ignored;
        fs::remove(part, ignored);
        return std::unexpected(fmt::format("{}: {}", part.string(), errno_text(code)));
    }
    fs::rename(part, dest, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(part, ignored);
        return std::unexpected(fmt::format("{}: {}", dest.string(), ec.message()));
    }
    return {};
}

}  // namespace quorvel
