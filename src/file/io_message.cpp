/*
 * Turns a failed file operation into one translated sentence for the user, testing the known
 * causes in a fixed order and falling back to the path with the error's own text.
 */
#include "file/io_message.h"

#include <cerrno>

#include "file/paths.h"
#include "i18n.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

bool in_use(const IoError& e) { return e.os_code == EBUSY || e.os_code == ETXTBSY; }

bool access_denied(const IoError& e) {
    return e.kind == IoErrorKind::PermissionDenied || e.os_code == EACCES || e.os_code == EPERM || e.os_code == EROFS;
}

}  // namespace

std::string io_error_message(const IoError& error, const fs::path& path) {
    const std::string p = display_path(path);
    // Tested first and on the errno alone, so EBUSY or ETXTBSY is reported as in use whatever kind
    // the error carries.
    if (in_use(error)) return translate_format("\xE2\x80\x9C{p}\xE2\x80\x9D is in use by another process.", {{"p", p}});
    if (error.kind == IoErrorKind::NotFound || error.os_code == ENOENT)
        return translate_format("File not found: \xE2\x80\x9C{p}\xE2\x80\x9D.", {{"p", p}});
    if (access_denied(error))
        return translate_format(
            "Access denied: \xE2\x80\x9C{p}\xE2\x80\x9D. Check permissions or the read-only attribute.", {{"p", p}});
    return p + ": " + error.message;
}

}  // namespace quorvel
