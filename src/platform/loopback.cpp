#include "platform/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <algorithm>
#include <vector>

namespace quorvel::platform {

namespace {

// The line cap is checked between reads, so a LineReader's buffer can pass its cap by at most this
// much.
constexpr std::size_t kReadPiece = 8'192;

sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Rounds up, so 0.4 ms left gives 1 and not 0, which fill() would take for a passed deadline. The
// cap of 60,000 keeps the value within poll's int; fill() polls again after a capped wait.
int remaining_ms(SocketClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SocketClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// The microsecond part has to stay below one million, hence the split: 1500 ms becomes 1 s and
// 500,000 us.
timeval as_timeval(std::chrono::milliseconds ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return tv;
}

// The whole text must be one number that fits T: "1F90" gives 8080 for a 16-bit port, while
// "1F90F" (too large), "1F9x" (a rest is left) and empty text give none.
template <class T>
std::optional<T> hex_number(std::string_view s) {
    T value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// "0100007F:1F90" as (raw address, port).
std::optional<std::pair<std::uint32_t, std::uint16_t>> table_end(std::string_view s) {
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // The table prints the address word as it lies in memory, so this value compares directly with
    // a raw s_addr; the port is printed in host order.
    const auto address = hex_number<std::uint32_t>(s.substr(0, colon));
    const auto port = hex_number<std::uint16_t>(s.substr(colon + 1));
    if (!address || !port) return std::nullopt;
    return std::pair{*address, *port};
}

// The fields are views into `line` and last only as long as its text. A run of blanks counts as
// one separator, so the padding in the table shifts no field index.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// Reads until read() returns 0, because files under /proc do not tell their size beforehand. An
// error midway drops the partial text, which could lack the row looked for.
std::optional<std::string> read_whole(const char* path) {
    OwnedFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string text;
    char piece[16'384];
    for (;;) {
        const ssize_t n = ::read(fd.fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(piece, static_cast<std::size_t>(n));
    }
}

}  // namespace

IoResult<LoopbackListener> listen_on_loopback() {
    LoopbackListener listener;
    listener.fd = OwnedFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.fd.valid()) return io_fail(IoError::from_errno(errno));
    sockaddr_in address = loopback_address(0);
    if (::bind(listener.fd.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return io_fail(IoError::from_errno(errno));
    if (::listen(listener.fd.fd, 16) != 0) return io_fail(IoError::from_errno(errno));
    // Binding to port 0 let the kernel choose, so the real port has to be asked for afterwards.
    socklen_t length = sizeof address;
    if (::getsockname(listener.fd.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return io_fail(IoError::from_errno(errno));
    listener.port = ntohs(address.sin_port);
    return listener;
}

IoResult<OwnedFd> accept_connection(const OwnedFd& listener) {
    for (;;) {
        OwnedFd connection(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.valid()) return connection;
        if (errno == EINTR) continue;
        return io_fail(IoError::from_errno(errno));
    }
}

void stop_listening(const OwnedFd& listener) {
    // Linux wakes a blocked accept on a listener that is shut down.
    ::shutdown(listener.fd, SHUT_RDWR);
}

IoResult<OwnedFd> connect_to_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
    // Non-blocking from the start, so that connect returns at once with EINPROGRESS and poll can
    // bound the wait.
    OwnedFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) return io_fail(IoError::from_errno(errno));
    const sockaddr_in address = loopback_address(port);
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) return io_fail(IoError::from_errno(errno));
        const auto deadline = SocketClock::now() + timeout;
        pollfd p{socket.fd, POLLOUT, 0};
        int ready = 0;
        do {
            // The time left is worked out anew each round, so repeated signals do not lengthen the
            // wait.
            ready = ::poll(&p, 1, remaining_ms(deadline));
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return io_fail(IoError::from_errno(errno));
        if (ready == 0) return io_fail(IoError::from_errno(ETIMEDOUT));
        // Writable only means that the attempt is over; SO_ERROR tells how it ended, for example
        // ECONNREFUSED when nobody listens on the port.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return io_fail(IoError::from_errno(errno));
        if (error != 0) return io_fail(IoError::from_errno(error));
    }
    // Back to blocking mode: otherwise the time-outs of set_socket_timeouts would have no effect,
    // and send_all would fail with EAGAIN as soon as the send buffer is full.
    const int flags = ::fcntl(socket.fd, F_GETFL);
    if (flags >= 0) ::fcntl(socket.fd, F_SETFL, flags & ~O_NONBLOCK);
    return socket;
}

void set_socket_timeouts(const OwnedFd& socket, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
    const timeval r = as_timeval(receive), s = as_timeval(send);
    (void)::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
    (void)::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s);
}

// send may take only part of the bytes, so the loop drops what was taken and goes on. A send
// time-out set on the socket ends it with EAGAIN, and by then the peer may have received a part.
IoStatus send_all(const OwnedFd& socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(socket.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_fail(IoError::from_errno(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::optional<SocketEnds> socket_ends(const OwnedFd& socket) {
    sockaddr_in local{}, remote{};
    socklen_t local_length = sizeof local, remote_length = sizeof remote;
    if (::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0) return std::nullopt;
    if (::getpeername(socket.fd, reinterpret_cast<sockaddr*>(&remote), &remote_length) != 0) return std::nullopt;
    if (local.sin_family != AF_INET || remote.sin_family != AF_INET) return std::nullopt;
    return SocketEnds{local.sin_addr.s_addr, ntohs(local.sin_port), remote.sin_addr.s_addr, ntohs(remote.sin_port)};
}

std::optional<uid_t> socket_owner_in_table(std::string_view table, std::uint32_t local_address,
                                           std::uint16_t local_port, std::uint32_t remote_address,
                                           std::uint16_t remote_port) {
    std::size_t at = table.find('\n');  // the first line names the columns
    while (at != std::string_view::npos && at < table.size()) {
        const std::size_t end = table.find('\n', at + 1);
        // `at` is the line break before the row and `end` the one after it: 10 and 25 give the 14
        // characters from 11 to 24. A last row without a break runs to the end of the text, and
        // the loop then stops.
        const std::string_view line = table.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
        at = end;
        const std::vector<std::string_view> fields = fields_of(line);
        // The user id is field 7, counted from 0: the queue pair and the timer pair are each
        // joined by a colon and so count as one field, though the heading names their halves
        // separately.
        if (fields.size() < 8) continue;
        const auto local = table_end(fields[1]);
        const auto remote = table_end(fields[2]);
        if (!local || !remote) continue;
        // Both ends must match in this order. The accepted socket has a row of its own with the
        // ends swapped, and matching loosely could return our own user id.
        if (*local != std::pair{local_address, local_port} || *remote != std::pair{remote_address, remote_port}) continue;
        std::uint32_t uid = 0;
        const auto [ptr, ec] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
        if (ec != std::errc() || ptr != fields[7].data() + fields[7].size()) return std::nullopt;
        return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

// None must be kept apart from user id 0, which is root.
std::optional<uid_t> loopback_peer_uid(const OwnedFd& connection) {
    const auto ends = socket_ends(connection);
    if (!ends) return std::nullopt;
    const auto table = read_whole("/proc/net/tcp");
    if (!table) return std::nullopt;
    // The client's socket: its local end is our remote end and the other way round.
    return socket_owner_in_table(*table, ends->remote_address, ends->remote_port, ends->local_address, ends->local_port);
}

// Keeps only the descriptor number, not ownership, so the socket must stay open as long as the
// reader is used.
LineReader::LineReader(const OwnedFd& socket, SocketClock::time_point deadline, std::size_t max_line)
    : fd_(socket.fd), deadline_(deadline), max_line_(max_line) {}

LineReader::Status LineReader::next(std::string& line) {
    for (;;) {
        const std::size_t lf = pending_.find('\n');
        if (lf != std::string::npos) {
            // The cap counts a CR before the line break too: with a cap of 3, "abc\n" passes and
            // "abc\r\n" does not. The buffer is left as it is, so later calls answer TooLong
            // again.
            if (lf > max_line_) return *(ended_ = Status::TooLong);
            line.assign(pending_, 0, lf);
            pending_.erase(0, lf + 1);
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            return Status::Line;
        }
        if (pending_.size() > max_line_) return *(ended_ = Status::TooLong);
        // Looked at only after the buffer was searched, so that whole lines already received come
        // out before the final status.
        if (ended_) {
            // The peer's last line without a line break is still a line; a cut-off one is not.
            if (*ended_ == Status::End && !pending_.empty()) {
                line = std::move(pending_);
                // A moved-from string has unspecified content; cleared, it makes the next call
                // answer End.
                pending_.clear();
                while (!line.empty() && line.back() == '\r') line.pop_back();
                return Status::Line;
            }
            return *ended_;
        }
        if (!fill()) continue;
    }
}

bool LineReader::fill() {
    for (;;) {
        const int wait = remaining_ms(deadline_);
        if (wait == 0) {
            ended_ = Status::TimedOut;
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            ended_ = Status::Failed;
            return false;
        }
        if (ready == 0) continue;  // the deadline check above ends the wait
        char piece[kReadPiece];
        // MSG_DONTWAIT because a socket reported as readable may still have nothing to give, and a
        // blocking recv would outlast the deadline.
        const ssize_t n = ::recv(fd_, piece, sizeof piece, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n < 0) {
            ended_ = Status::Failed;
            return false;
        }
        if (n == 0) {
            ended_ = Status::End;
            return false;
        }
        pending_.append(piece, static_cast<std::size_t>(n));
        return true;
    }
}

}  // namespace quorvel::platform
