// Error values shared by every engine: an I/O error carries a kind (what callers branch on)
// and the exact text a person sees. Nothing here throws.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quorvel {

enum class IoErrorKind {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    UnexpectedEof,
    BrokenPipe,
    Interrupted,
    InvalidInput,
    InvalidData,
    StorageFull,
    IsDirectory,
    // Outcomes rather than faults: the job's cancel flag was set, or a sink asked to stop.
    Cancelled,
    Stopped,
    Other,
};

// The texts of those two outcomes where an error text is needed.
inline constexpr std::string_view kCancelledText = "cancelled";
inline constexpr std::string_view kStoppedText = "stopped";

struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string message;
    int os_code = 0;  // errno when the error came from a system call, else 0

    // The system's error for errno `code`, with strerror's text as the message.
    static IoError from_errno(int code);
    static IoError other(std::string message) { return {IoErrorKind::Other, std::move(message), 0}; }
    static IoError eof(std::string message) { return {IoErrorKind::UnexpectedEof, std::move(message), 0}; }
    static IoError cancelled() { return {IoErrorKind::Cancelled, std::string(kCancelledText), 0}; }
    static IoError stopped() { return {IoErrorKind::Stopped, std::string(kStoppedText), 0}; }
};

// The text a person sees for an error in command mode: for an operating-system error the
// system's message and " (os error N)", else the error's own sentence.
std::string system_error_text(const IoError& error);

template <class T>
using IoResult = std::expected<T, IoError>;

using IoStatus = std::expected<void, IoError>;

inline std::unexpected<IoError> io_fail(IoError e) { return std::unexpected<IoError>(std::move(e)); }

}  // namespace quorvel
