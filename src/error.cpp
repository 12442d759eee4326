/*
 * Builds IoError values from errno codes and renders errors as text. The errno stays in os_code,
 * which later tells system errors from the program's own sentences.
 */
#include "error.h"

#include <cerrno>
#include <cstring>

namespace quorvel {

IoError IoError::from_errno(int code) {
    IoErrorKind kind = IoErrorKind::Other;
    switch (code) {
    case ENOENT: kind = IoErrorKind::NotFound; break;
    case EACCES:
    case EPERM: kind = IoErrorKind::PermissionDenied; break;
    case EEXIST: kind = IoErrorKind::AlreadyExists; break;
    case EPIPE: kind = IoErrorKind::BrokenPipe; break;
    case EINTR: kind = IoErrorKind::Interrupted; break;
    case EINVAL: kind = IoErrorKind::InvalidInput; break;
    case ENOSPC:
    case EDQUOT: kind = IoErrorKind::StorageFull; break;
    case EISDIR: kind = IoErrorKind::IsDirectory; break;
    default: break;
    }
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    // The text is copied into a std::string here, because buf dies with this call.
    return {kind, std::string(text), code};
}

std::string system_error_text(const IoError& error) {
    // Zero marks an error without an errno. Otherwise the text is looked up afresh from os_code:
    // on Linux, code 2 gives "No such file or directory (os error 2)".
    if (error.os_code == 0) return error.message;
    return std::string(std::strerror(error.os_code)) + " (os error " + std::to_string(error.os_code) + ")";
}

}  // namespace quorvel
