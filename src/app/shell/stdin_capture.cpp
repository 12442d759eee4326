#include "app/shell/stdin_capture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "decompress/unpacked.h"
#include "jobs.h"
#include "jobs/thread_names.h"
#include "platform/owned_fd.h"

namespace quorvel {

namespace fs = std::filesystem;

std::filesystem::path stdin_capture_path(const fs::path& unpacked_folder) {
    return unpacked_folder / (std::to_string(::getpid()) + "-stdin") / "stdin.txt";
}

void copy_stream_to_file(int input, int output) {
    platform::OwnedFd out(output);
    char piece[kStdinReadPiece];
    for (;;) {
        const ssize_t n = ::read(input, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // Written through at once, so the followed document sees each piece as it comes.
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(n)) {
            const ssize_t w = ::write(out.fd, piece + done, static_cast<std::size_t>(n) - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return;
            done += static_cast<std::size_t>(w);
        }
    }
}

IoResult<fs::path> start_stdin_capture(const fs::path& unpacked_folder, int input) {
    const fs::path file = stdin_capture_path(unpacked_folder);
    if (auto made = create_temp_output_folder(file); !made) return io_fail(made.error());
    platform::OwnedFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) return io_fail(IoError::from_errno(errno));
    // An older file of that name keeps its mode through the truncation; the input may be private.
    (void)::fchmod(out.fd, 0600);
    const int fd = out.fd;
    out.fd = -1;  // the thread owns it from here
    if (!try_spawn_worker(thread_names::stdin, [input, fd] { copy_stream_to_file(input, fd); })) {
        ::close(fd);
        return io_fail(IoError::from_errno(EAGAIN));
    }
    return file;
}

}  // namespace quorvel
