// TCP on the loopback interface (127.0.0.1) for the single-instance hand-off: a listener on a
// port the system picks, a connect with a time-out, a line reader that holds the whole
// connection to one deadline and caps what a line may grow to, and the owner of the other end
// of a loopback connection, read from the system's socket table.
//
// The socket table (/proc/net/tcp) lists each TCP socket of this network namespace with the
// user id that created it; a connection whose client end is not found there cannot prove
// whose it is.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "platform/owned_fd.h"

namespace quorvel::platform {

using SocketClock = std::chrono::steady_clock;

struct LoopbackListener {
    OwnedFd fd;
    std::uint16_t port = 0;
};

// A listening socket bound to 127.0.0.1 at a free port (close-on-exec).
IoResult<LoopbackListener> listen_on_loopback();

// The next connection of a listener; blocks. A listener shut down by stop_listening fails.
IoResult<OwnedFd> accept_connection(const OwnedFd& listener);

// Wakes a thread blocked in accept_connection on this listener.
void stop_listening(const OwnedFd& listener);

// Connects to 127.0.0.1:port, giving up after `timeout`.
IoResult<OwnedFd> connect_to_loopback(std::uint16_t port, std::chrono::milliseconds timeout);

// Receive and send time-outs of a socket; a failure to set one is ignored.
void set_socket_timeouts(const OwnedFd& socket, std::chrono::milliseconds receive, std::chrono::milliseconds send);

// Writes all of `bytes`; a closed peer is an error, never a signal.
IoStatus send_all(const OwnedFd& socket, std::string_view bytes);

// The two ends of a connected IPv4 socket, as the socket table writes them: the address as the
// raw 32-bit value in memory, the port in host order.
struct SocketEnds {
    std::uint32_t local_address = 0;
    std::uint16_t local_port = 0;
    std::uint32_t remote_address = 0;
    std::uint16_t remote_port = 0;
};
std::optional<SocketEnds> socket_ends(const OwnedFd& socket);

// The user id of the socket whose local end is `local` and remote end `remote` in the text of a
// socket table in /proc/net/tcp's form; none when no such row exists or the row is damaged.
std::optional<uid_t> socket_owner_in_table(std::string_view table, std::uint32_t local_address,
                                           std::uint16_t local_port, std::uint32_t remote_address,
                                           std::uint16_t remote_port);

// The user id of the process that made the other end of an accepted loopback connection; none
// when it cannot be found (the connection then proves nothing).
std::optional<uid_t> loopback_peer_uid(const OwnedFd& connection);

// Reads text lines from a socket through an 8 KiB buffer until one deadline for the whole
// connection. A line loses its trailing CR and LF characters; a last line without a line break
// counts when the peer ends the input.
class LineReader {
public:
    enum class Status { Line, End, TimedOut, TooLong, Failed };

    LineReader(const OwnedFd& socket, SocketClock::time_point deadline, std::size_t max_line);

    // The next line into `line`, or why there is none. Whole lines received before the end, a
    // time-out or an error are still given out first; a line over the cap ends the reading.
    Status next(std::string& line);

private:
    bool fill();  // more bytes into the buffer; false sets the end status

    int fd_;
    SocketClock::time_point deadline_;
    std::size_t max_line_;
    std::string pending_;  // bytes read but not yet given out as lines
    std::optional<Status> ended_;
};

}  // namespace quorvel::platform
