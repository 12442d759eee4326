/*
 * Each read checks the stop flag, pulls from the source and counts what arrived; read_full is
 * built on read, so a long fill can be stopped between two pieces.
 */
#include "jobs/progress_reader.h"

#include <unistd.h>

#include <cerrno>

namespace quorvel {

ProgressReader::ProgressReader(ReadFn source, CancelFlag cancel, ProgressCounter done)
    : source_(std::move(source)), cancel_(std::move(cancel)), done_(std::move(done)) {}

ProgressReader ProgressReader::over_fd(int fd, CancelFlag cancel, ProgressCounter done) {
    ReadFn read_fd = [fd](std::span<std::uint8_t> buf) -> IoResult<std::size_t> {
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            // A read that a signal interrupted is tried again; any other error goes to the caller.
            if (errno != EINTR) return io_fail(IoError::from_errno(errno));
        }
    };
    return ProgressReader(std::move(read_fd), std::move(cancel), std::move(done));
}

IoResult<std::size_t> ProgressReader::read(std::span<std::uint8_t> buf) {
    if (cancel_.is_set()) return io_fail(IoError::cancelled());
    auto n = source_(buf);
    if (!n) return n;
    done_.add(*n);
    return n;
}

IoResult<std::size_t> ProgressReader::read_full(std::span<std::uint8_t> buf) {
    std::size_t filled = 0;
    while (filled < buf.size()) {
        // A short read is not the end: with 10 bytes wanted, pieces of 4, 4 and then 0 return 8. A
        // failure midway returns only the error.
        auto n = read(buf.subspan(filled));
        if (!n) return n;
        if (*n == 0) break;
        filled += *n;
    }
    return filled;
}

}  // namespace quorvel
