/*
 * Serves one file over HTTP on the loopback interface, writes the large fixture that such a server
 * hands out, and can send one fixed answer to a single client. An accepting thread gives each
 * connection its own worker, which reads request heads line by line and answers them in turn from
 * the file. The requested path and method are not interpreted: every well-formed head gets the
 * same file, whole or in part. The threads share the listening socket and a counter that limits
 * open connections. The accept loop has no exit, so a started server stays up as long as its
 * thread does.
 */
#include "self_test/test_http_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "jobs.h"
#include "platform/loopback.h"
#include "textutil.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;
using platform::OwnedFd;

namespace {

using Clock = std::chrono::steady_clock;

// Compared with a lower-cased line, so it must itself be lower case; the single space after the
// colon is part of the match.
constexpr std::string_view kRangePrefix = "range: bytes=";

// A decimal number with an optional "+"; none when anything else is there.
std::optional<std::uint64_t> parse_plus_decimal(std::string_view text) {
    // from_chars doesn't accept a leading plus, so one is removed here; a second one, as in "++5",
    // still makes the parse fail.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both checks are needed: a value too large for 64 bits sets `ec`, while "12a" parses as 12
    // and is caught only because `end` stops before the "a".
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Changes only A to Z and leaves other bytes alone, so the result doesn't depend on the locale and
// UTF-8 text stays intact.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

// Reads lines (up to and including "\n") of one connection through an 8 KiB buffer; bytes that
// arrived after a line stay for the next one, so requests sent back to back are all seen.
class RequestReader {
public:
    // Line also covers a last piece without "\n"; End is given only once nothing is buffered.
    // After Failed, error() holds the errno value.
    enum class Status { Line, End, TooLong, TimedOut, Failed };

    explicit RequestReader(int fd) : fd_(fd) {}

    // The next line, its "\n" included; at the end of input a last piece without one is given
    // out as it is. `deadline` bounds the wait for the bytes.
    Status next(std::string& line, Clock::time_point deadline) {
        for (;;) {
            // The buffer is searched before the socket is touched. Waiting first could time out
            // although a complete line had already arrived with the previous one.
            if (const auto lf = pending_.find('\n'); lf != std::string::npos) {
                if (lf + 1 > kTestHttpMaxLine) return Status::TooLong;
                line.assign(pending_, 0, lf + 1);
                pending_.erase(0, lf + 1);
                return Status::Line;
            }
            // Stops a line that never ends from growing the buffer without limit; it can pass the
            // maximum by at most one read before this is noticed.
            if (pending_.size() > kTestHttpMaxLine) return Status::TooLong;
            if (ended_) {
                if (pending_.empty()) return Status::End;
                line = std::move(pending_);
                // A moved-from string has an unspecified value, so it is cleared to make sure the
                // next call answers End.
                pending_.clear();
                return Status::Line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return Status::TimedOut;
            pollfd p{fd_, POLLIN, 0};
            // Waits in slices of at most a second, which also keeps the value within an int. With
            // 2500 ms left and a silent client, the waits are about 1000, 1000 and 500 ms, and
            // then the deadline check ends the loop.
            const int ready = ::poll(&p, 1, int(std::min<long long>(left, 1000)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) {
                error_ = errno;
                return Status::Failed;
            }
            if (ready == 0) continue;
            char buffer[8192];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // A client that resets the connection between requests has simply gone.
                if (errno == ECONNRESET) {
                    // Treated as the end of input rather than an error, so bytes already buffered
                    // are still given out before End.
                    ended_ = true;
                    continue;
                }
                error_ = errno;
                return Status::Failed;
            }
            // Zero bytes means the client has finished sending; the next pass hands out what is
            // left in the buffer.
            if (n == 0) ended_ = true;
            else pending_.append(buffer, std::size_t(n));
        }
    }

    int error() const { return error_; }

private:
    int fd_;
    std::string pending_;
    bool ended_ = false;
    int error_ = 0;
};

IoError other_error(std::string text) { return IoError::other(std::move(text)); }

// Callers deal with Line and End before they come here, so the default branch only completes the
// switch.
IoError reader_error(RequestReader::Status status, const RequestReader& reader) {
    switch (status) {
    case RequestReader::Status::TooLong: return other_error("request line too long");
    case RequestReader::Status::TimedOut: return other_error("timed out waiting for the request");
    case RequestReader::Status::Failed: return IoError::from_errno(reader.error());
    default: return other_error("connection ended");
    }
}

// Fills `buffer` from `offset` by positional reads; false when the file ends first.
IoResult<bool> read_exactly(int fd, std::uint64_t offset, std::span<char> buffer) {
    // One pread may return less than asked for, so reading goes on from `filled` until the buffer
    // is full. An empty buffer succeeds without a read.
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n = ::pread(fd, buffer.data() + filled, buffer.size() - filled, off_t(offset + filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_fail(IoError::from_errno(errno));
        if (n == 0) return false;
        filled += std::size_t(n);
    }
    return true;
}

// The answer to one request. The file is opened anew each time, so it may be rewritten between
// requests.
IoStatus answer(const OwnedFd& connection, const fs::path& path, bool ranges, const std::optional<TestHttpRange>& range) {
    OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return io_fail(IoError::from_errno(errno));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return io_fail(IoError::from_errno(errno));
    const std::uint64_t length = std::uint64_t(st.st_size);

    // With `ranges` off, a Range header is ignored and the whole file goes out as a 200.
    if (ranges && range) {
        // A range the file cannot serve (an empty file, a start past its end, an end before the
        // start) is refused as HTTP says, instead of a 206 whose numbers do not add up.
        if (length == 0 || range->start >= length || (range->end && *range->end < range->start)) {
            return platform::send_all(connection, fmt::format("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: "
                                                              "bytes */{}\r\nContent-Length: 0\r\n\r\n",
                                                              length));
        }
        // Both ends are inclusive, hence the + 1 below. For a file of 1000 bytes, 900-1999 is cut
        // to 900-999 and counts 100 bytes; an open end gives the same. The subtraction can't wrap,
        // because an empty file was refused above.
        const std::uint64_t end = range->end && *range->end < length - 1 ? *range->end : length - 1;
        const std::uint64_t count = end - range->start + 1;
        const std::string head = fmt::format(
            "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes {}-{}/{}\r\nContent-Length: {}\r\nETag: "
            "\"t1\"\r\nAccept-Ranges: bytes\r\n\r\n",
            range->start, end, length, count);
        if (auto sent = platform::send_all(connection, head); !sent) return sent;
        // The whole range is held in memory. The head has already gone out by now, so a failed
        // read can't become an error status; it is returned and ends the connection.
        std::vector<char> body(count);
        auto whole = read_exactly(file.fd, range->start, body);
        if (!whole) return io_fail(whole.error());
        if (!*whole) return io_fail(other_error("file shrank while open"));
        return platform::send_all(connection, std::string_view(body.data(), body.size()));
    }

    if (auto sent = platform::send_all(connection, fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", length));
        !sent)
        return sent;
    std::vector<char> buffer(64 * 1024);
    std::uint64_t done = 0;
    while (done < length) {
        // Keeps the last piece within the length announced in the head, even if the file has grown
        // since. A file of 150000 bytes goes out as 65536, 65536 and 18928.
        const std::size_t want = std::size_t(std::min<std::uint64_t>(buffer.size(), length - done));
        auto got = read_exactly(file.fd, done, std::span<char>(buffer.data(), want));
        if (!got) return io_fail(got.error());
        if (!*got) return io_fail(other_error("file shrank while open"));
        if (auto sent = platform::send_all(connection, std::string_view(buffer.data(), want)); !sent) return sent;
        done += want;
    }
    return {};
}

// The text of a file name, invalid UTF-8 replaced.
std::string name_text(const fs::path& path) {
    const std::string raw = path.filename().string();
    if (utf8::is_valid(raw)) return raw;
    std::string out;
    std::size_t i = 0;
    while (i < raw.size()) utf8::append(out, utf8::next(raw, i));
    return out;
}

}  // namespace

std::optional<TestHttpRange> parse_test_range_header(std::string_view line) {
    const std::string lower = ascii_lower(line);
    if (!std::string_view(lower).starts_with(kRangePrefix)) return std::nullopt;
    // The line still carries its line ending, which would make the number after the dash
    // unreadable, so it is trimmed before the split.
    const std::string_view value = utf8::trim_white_space(std::string_view(lower).substr(kRangePrefix.size()));
    const auto dash = value.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    TestHttpRange range;
    range.start = parse_plus_decimal(value.substr(0, dash)).value_or(0);
    // With nothing after the dash there is no end, which answer() takes as "to the end of the
    // file": "bytes=100-" starts at 100 and stays open.
    range.end = parse_plus_decimal(value.substr(dash + 1));
    return range;
}

IoStatus serve_test_http_connection(const OwnedFd& connection, const fs::path& path, bool ranges) {
    // A client that stops reading cannot hold a write for ever.
    platform::set_socket_timeouts(connection, std::chrono::milliseconds(0),
                                  std::chrono::seconds(kTestHttpHeadSeconds));
    // Lives across all requests of the connection, since it may already hold the start of the next
    // one; a new reader per request would lose those bytes.
    RequestReader reader(connection.fd);
    std::string line;
    for (;;) {
        // Each request's head has its own deadline: a kept-alive connection may rest in between.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kTestHttpHeadSeconds);
        const RequestReader::Status first = reader.next(line, deadline);
        // The input ending between requests is the normal way for a connection to finish, so it
        // counts as success.
        if (first == RequestReader::Status::End) return {};
        if (first != RequestReader::Status::Line) return io_fail(reader_error(first, reader));
        // Apart from this check the request line is not used, and `line` is overwritten by the
        // first header.
        if (!utf8::is_valid(line)) return io_fail(other_error("the request is not UTF-8 text"));

        std::optional<TestHttpRange> range;
        for (std::size_t count = 0;; ++count) {
            const RequestReader::Status status = reader.next(line, deadline);
            // A client that stops sending after its headers, without the blank line, still gets
            // its answer; the next pass of the outer loop then sees End.
            if (status == RequestReader::Status::End) break;
            if (status != RequestReader::Status::Line) return io_fail(reader_error(status, reader));
            if (!utf8::is_valid(line)) return io_fail(other_error("a header is not UTF-8 text"));
            if (line == "\n" || line == "\r\n") break;
            // Comes after the blank-line test, so a head with exactly the maximum number of
            // headers is accepted and one more is refused.
            if (count == kTestHttpMaxHeaders) return io_fail(other_error("too many headers"));
            // Other headers leave `range` alone; if several range headers can be read, the last
            // one counts.
            if (auto parsed = parse_test_range_header(line)) range = parsed;
        }
        // After a failure the client may have part of an answer, so the connection can't carry
        // another one.
        if (auto answered = answer(connection, path, ranges, range); !answered) return answered;
    }
}

IoResult<std::string> start_test_http_server(const fs::path& path, bool ranges) {
    // The socket is opened here and not in the thread, so that a failure reaches the caller and
    // the port is known for the returned address.
    auto listener = platform::listen_on_loopback();
    if (!listener) return io_fail(listener.error());
    const std::string address = fmt::format("http://127.0.0.1:{}/files/{}", listener->port, name_text(path));
    // The thread goes on after this function returns, so the lambda shares ownership of the socket
    // instead of referring to a local.
    auto shared_listener = std::make_shared<OwnedFd>(std::move(listener->fd));
    const bool started = try_spawn_worker("test-http", [shared_listener, path, ranges] {
        auto open_connections = std::make_shared<std::atomic<int>>(0);
        for (;;) {
            auto accepted = platform::accept_connection(*shared_listener);
            if (!accepted) {
                // Out of descriptors, say: try again a little later rather than spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            // fetch_add gives the count before this connection, so a slot is taken first and given
            // back if the limit was already reached. Only this thread adds; workers only subtract.
            if (open_connections->fetch_add(1) >= kTestHttpMaxConnections) {
                open_connections->fetch_sub(1);
                continue;  // closed as it goes out of scope
            }
            auto connection = std::make_shared<OwnedFd>(std::move(*accepted));
            const bool served = try_spawn_worker("test-http-conn", [connection, path, ranges, open_connections] {
                (void)serve_test_http_connection(*connection, path, ranges);
                // The descriptor is released before the slot, so the count doesn't drop while this
                // worker still holds its connection.
                connection->reset();
                open_connections->fetch_sub(1);
            });
            // No worker exists to give the slot back in this case; without this line each failed
            // start would lower the limit for good.
            if (!served) open_connections->fetch_sub(1);
        }
    });
    if (!started) return io_fail(other_error("could not start the server's thread"));
    return address;
}

std::string remote_fixture_line(std::uint64_t n) {
    std::string line = fmt::format("line {:07} of the remote file", n);
    line.resize(kRemoteFixtureLineBytes - 1, ' ');
    line += '\n';
    return line;
}

namespace {

// Writes the 24 MiB file through an 8 KiB buffer; the system's error text on failure.
std::optional<std::string> write_remote_fixture(const fs::path& path) {
    // O_TRUNC discards a leftover of another size, so no old bytes remain behind the new ones.
    OwnedFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file.valid()) return IoError::from_errno(errno).message;
    std::string buffer;
    buffer.reserve(8192);
    // Writes out the whole buffer, going on after short writes, and empties it only when
    // everything has gone out.
    auto flush = [&]() -> std::optional<std::string> {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::write(file.fd, buffer.data() + done, buffer.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return IoError::from_errno(errno).message;
            done += std::size_t(n);
        }
        buffer.clear();
        return std::nullopt;
    };
    for (std::uint64_t n = 0; n < kRemoteFixtureLines; ++n) {
        // Flushes before a line would pass 8192 bytes, so the buffer stays within its reserved
        // size and holds whole lines only.
        if (buffer.size() + kRemoteFixtureLineBytes > 8192) {
            if (auto failed = flush()) return failed;
        }
        buffer += remote_fixture_line(n);
    }
    // The last lines may not have filled the buffer, so they need a flush of their own.
    if (auto failed = flush()) return failed;
    // Closed by hand because close can report a write error that came late. The exchange leaves -1
    // in the owner, so the same descriptor isn't closed a second time.
    if (::close(std::exchange(file.fd, -1)) != 0) return IoError::from_errno(errno).message;
    return std::nullopt;
}

}  // namespace

// Does its work on the calling thread and sends exactly one message on each path: the server's
// address or an error text.
void prepare_remote_in_place_fixture(const fs::path& path, MessageSender<RemoteFixtureResult> result) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // Only the size is compared, not the content, which spares writing the large file on every
    // run. A file cut short by a failed write has another size and is written again.
    if (ec || size != kRemoteFixtureSize) {
        if (auto failed = write_remote_fixture(path)) {
            result.send(std::unexpected(*failed));
            return;
        }
    }
    // Started only once the file is complete, so a client can't be given a half-written one;
    // `true` turns on range answers.
    auto address = start_test_http_server(path, true);
    if (!address) {
        result.send(std::unexpected(address.error().message));
        return;
    }
    result.send(std::move(*address));
}

// Blocks until one client connects, answers it and returns; it owns the listener, so no second
// client is served.
void serve_fixed_http_answer(OwnedFd listener) {
    auto accepted = platform::accept_connection(listener);
    if (!accepted) return;
    // The request is read only so that it is not left unread when the connection closes; a
    // client that sends nothing is not waited for long.
    platform::set_socket_timeouts(*accepted, std::chrono::seconds(kTestHttpHeadSeconds),
                                  std::chrono::seconds(kTestHttpHeadSeconds));
    char request[2048];
    ssize_t n = 0;
    // Repeats only when a signal interrupted the call. A timeout, an error or a closed connection
    // also leads on to the answer, and whatever was read is not looked at.
    do {
        n = ::recv(accepted->fd, request, sizeof request, 0);
    } while (n < 0 && errno == EINTR);
    (void)platform::send_all(*accepted, kFixedHttpAnswer);
    ::shutdown(accepted->fd, SHUT_WR);
}

}  // namespace quorvel
