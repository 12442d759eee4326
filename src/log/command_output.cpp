/*
 * Copies a child process's stdout and stderr into one file, stderr on a worker thread and stdout
 * on the calling one. Both threads run the same read loop and meet in write_output_lines, where a
 * mutex keeps each batch of whole lines unbroken by the other stream. The last part of stderr is
 * also kept in memory and returned as text with the byte count.
 */
#include "log/command_output.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "file/file_writer.h"
#include "utf8.h"

namespace quorvel {
namespace {

constexpr std::string_view kHostKeyNotice = "Warning: Permanently added";

// Reads one stream to its end, writing whole lines.
IoStatus pump(int fd, ChildStream& stream, std::string& stderr_tail) {
    std::string buffer(kChildReadBytes, '\0');
    std::string pending;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EPIPE) return io_fail(IoError::from_errno(errno));
        // End of input, with EPIPE counted as such: a last line without a break is still written.
        if (n <= 0) return write_output_lines(stream, pending, stderr_tail);
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        // Only text up to the last break goes out; for "ab\ncd" that is "ab\n", and "cd" waits for
        // the next read.
        const std::size_t last = pending.rfind('\n');
        if (last != std::string::npos) {
            if (auto s = write_output_lines(stream, std::string_view(pending).substr(0, last + 1), stderr_tail); !s) {
                return s;
            }
            pending.erase(0, last + 1);
        } else if (pending.size() > kChildPendingLimit) {
            // A line past the limit is written in pieces, which bounds memory; the other stream
            // may then land between them.
            if (auto s = write_output_lines(stream, pending, stderr_tail); !s) return s;
            pending.clear();
        }
    }
}

// The tail is cut by bytes, perhaps inside a character, so it is decoded and encoded afresh.
std::string lossy(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) utf8::append(out, utf8::next(bytes, i));
    return out;
}

}  // namespace

IoStatus write_output_lines(ChildStream& stream, std::string_view bytes, std::string& stderr_tail) {
    std::string filtered;
    if (stream.is_stderr) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            std::size_t nl = bytes.find('\n', i);
            std::size_t end = nl == std::string_view::npos ? bytes.size() : nl + 1;
            std::string_view line = bytes.substr(i, end - i);
            // Dropped here, a notice reaches neither the file, the byte count nor the tail.
            if (!(line.size() >= 26 && line.starts_with(kHostKeyNotice))) filtered.append(line);
            i = end;
        }
        bytes = filtered;
    }
    if (bytes.empty()) return {};
    {
        std::lock_guard<std::mutex> lock(stream.output->mutex);
        if (stream.output->broken) return io_fail(IoError::other("the file is not available"));
        IoStatus written;
        try {
            written = write_all_fd(stream.output->fd, bytes);
        } catch (...) {
            // A throw may leave a batch half written, so later writes from either stream are
            // refused.
            stream.output->broken = true;
            throw;
        }
        if (!written) {
            // Whichever stream fails first makes the call, once. It runs under the mutex, so the
            // callback must not write to this output itself.
            const bool first = !std::exchange(stream.output->write_failed, true);
            if (first && stream.output->on_write_failure) stream.output->on_write_failure();
            return written;
        }
    }
    stream.bytes += bytes.size();
    if (stream.progress) stream.progress->done.add(bytes.size());
    if (stream.is_stderr) {
        stderr_tail.append(bytes);
        if (stderr_tail.size() > kStderrTailBytes) stderr_tail.erase(0, stderr_tail.size() - kStderrTailBytes);
    }
    return {};
}

IoResult<StderrResult> read_child_stderr(SharedChildOutput& output, int stderr_fd, const ProgressPair* progress) {
    ChildStream stream{true, &output, 0, progress};
    StderrResult result;
    IoStatus s = pump(stderr_fd, stream, result.tail);
    ::close(stderr_fd);
    if (!s) return io_fail(s.error());
    result.bytes = stream.bytes;
    return result;
}

// Takes over all three descriptors and closes them before returning. Both pipes are drained at
// once, since a child blocked on a full stderr pipe would never finish its stdout.
IoResult<ChildOutput> read_child_output(int stdout_fd, int stderr_fd, int file_fd, const ProgressPair* progress,
                                        std::function<void()> stop) {
    SharedChildOutput output;
    output.fd = file_fd;
    output.on_write_failure = std::move(stop);
    std::optional<IoResult<StderrResult>> err;
    auto worker = try_spawn_scoped_worker("", [&] { err = read_child_stderr(output, stderr_fd, progress); });
    if (!worker) {
        ::close(stderr_fd);
        ::close(stdout_fd);
        ::close(file_fd);
        return io_fail(IoError::other("the error reader stopped"));
    }
    ChildStream stream{false, &output, 0, progress};
    std::string unused_tail;
    IoStatus out = pump(stdout_fd, stream, unused_tail);
    ::close(stdout_fd);
    // The worker uses file_fd and the locals output and err, so it must end before the file is
    // closed or err is read.
    const bool ended_normally = worker->join();
    ::close(file_fd);
    if (!out) return io_fail(out.error());
    if (!ended_normally || !err) return io_fail(IoError::other("the error reader stopped"));
    if (!*err) return io_fail(err->error());
    return ChildOutput{lossy((*err)->tail), stream.bytes + (*err)->bytes};
}

}  // namespace quorvel
