#include "state/state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "state/session_state.h"
#include "utf8.h"

namespace quorvel {

IoResult<std::vector<SavedSearch>> read_saved_searches(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return io_fail(IoError::from_errno(errno));
    std::string all;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            return io_fail(IoError::from_errno(code));
        }
        if (n == 0) break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!utf8::is_valid(all)) {
        return io_fail(IoError{IoErrorKind::InvalidData, "stream did not contain valid UTF-8", 0});
    }
    return read_session_state(all).saved;
}

}  // namespace quorvel
