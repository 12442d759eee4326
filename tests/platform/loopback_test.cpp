// Loopback sockets of the hand-off: the owner of a connection's other end (the socket table's
// reading, and a real connection), and the line reader's deadline and caps.
#include "platform/loopback.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;

// Two rows as /proc/net/tcp writes them: 127.0.0.1:40000 <-> 127.0.0.1:5000 of user 1000, and
// the other end of the same connection of user 0.
const char* kTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:9C40 0100007F:1388 01 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0 20 4 30 10 -1\n"
    "   1: 0100007F:1388 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 4243 1 0 20 4 30 10 -1\n"
    "   2: damaged row\n"
    "   3: 0100007F:1389 0100007F:9C41 01 00000000:00000000 00:00000000 00000000    x1        0 4244\n";

TEST(Loopback, SocketTableGivesTheOwnerOfOneEnd) {
    const std::uint32_t lo = 0x0100007F;
    struct Case {
        const char* label;
        std::uint16_t local_port, remote_port;
        // No value means no owner could be read, which must stay distinct from 0, the valid user
        // id of the server end.
        std::optional<uid_t> expected;
    };
    const std::vector<Case> cases = {
        {"the client end", 40000, 5000, 1000},
        {"the server end", 5000, 40000, 0},
        {"no such connection", 40001, 5000, std::nullopt},
        {"a damaged user id", 5001, 40001, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(socket_owner_in_table(kTable, lo, c.local_port, lo, c.remote_port), c.expected) << c.label;
    }
    EXPECT_EQ(socket_owner_in_table(kTable, 0x0200007F, 40000, lo, 5000), std::nullopt) << "another address";
    EXPECT_EQ(socket_owner_in_table("", lo, 40000, lo, 5000), std::nullopt);
}

struct Connected {
    LoopbackListener listener;
    OwnedFd client, server;
};

// One thread can do both sides, because the kernel completes the connection in the listener's
// queue before accept_connection takes it out. The checks are EXPECT because gtest's ASSERT macros
// need a function that returns void.
Connected connect_pair() {
    Connected c;
    auto listener = listen_on_loopback();
    EXPECT_TRUE(listener) << listener.error().message;
    c.listener = std::move(*listener);
    auto client = connect_to_loopback(c.listener.port, 500ms);
    EXPECT_TRUE(client) << client.error().message;
    c.client = std::move(*client);
    auto server = accept_connection(c.listener.fd);
    EXPECT_TRUE(server);
    c.server = std::move(*server);
    return c;
}

TEST(Loopback, PeerOfARealConnectionIsThisUser) {
    Connected c = connect_pair();
    // Each call names the owner of the opposite end; this process holds both, so both answers are
    // its own effective user.
    EXPECT_EQ(loopback_peer_uid(c.server), ::geteuid());
    EXPECT_EQ(loopback_peer_uid(c.client), ::geteuid());
}

TEST(Loopback, ConnectToAClosedPortFails) {
    // The port number outlives the listener, which is gone at the inner brace, so the connection
    // attempt meets a port where nobody listens.
    std::uint16_t port = 0;
    {
        auto listener = listen_on_loopback();
        ASSERT_TRUE(listener);
        port = listener->port;
    }
    EXPECT_FALSE(connect_to_loopback(port, 500ms));
}

TEST(Loopback, LineReaderSplitsLinesAndKeepsALastLineWithoutBreak) {
    Connected c = connect_pair();
    // Closing the sending side lets the reader see the end of the stream and give out "last"; with
    // it open, the reader would wait for more until its deadline.
    ASSERT_TRUE(send_all(c.client, "one\r\ntwo\n\nthree\r\r\nlast"));
    ::shutdown(c.client.fd, SHUT_WR);
    LineReader reader(c.server, SocketClock::now() + 2s, 64);
    std::vector<std::string> lines;
    std::string line;
    LineReader::Status status;
    while ((status = reader.next(line)) == LineReader::Status::Line) lines.push_back(line);
    EXPECT_EQ(status, LineReader::Status::End);
    // All carriage returns before a break are dropped, so "three\r\r\n" reads as "three", and an
    // empty line is kept as an empty string.
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "three", "last"}));
    EXPECT_EQ(reader.next(line), LineReader::Status::End);
}

TEST(Loopback, LineReaderHoldsTheWholeConnectionToOneDeadline) {
    Connected c = connect_pair();
    // A client that trickles a byte every 50 ms never lets one receive wait long, yet the
    // connection ends at its deadline; the cut-off line is not given out.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        ASSERT_TRUE(send_all(c.client, "first\n"));
        while (!stop.load() && send_all(c.client, "x")) std::this_thread::sleep_for(50ms);
    });
    const auto start = SocketClock::now();
    // The cap of 1 MiB is far out of reach of a few trickled bytes, so only the deadline can end
    // the second line.
    LineReader reader(c.server, start + 400ms, 1 << 20);
    std::string line;
    EXPECT_EQ(reader.next(line), LineReader::Status::Line);
    EXPECT_EQ(line, "first");
    EXPECT_EQ(reader.next(line), LineReader::Status::TimedOut);
    const auto took = SocketClock::now() - start;
    // The flag must be set before the join, as the thread otherwise keeps sending while the server
    // end is open. The join must come before the connection it uses by reference goes away.
    stop = true;
    trickle.join();
    EXPECT_GE(took, 390ms);
    // A time-out renewed by each received byte would go far past this bound.
    EXPECT_LT(took, 1500ms);
}

TEST(Loopback, LineReaderRefusesAnOverlongLine) {
    // Without a break the connection stays open and silent, so the refusal has to come from
    // passing 64 bytes, not from a break or the end of the stream. With a break the line is
    // complete and still refused.
    for (const bool with_break : {false, true}) {
        Connected c = connect_pair();
        std::string text(100, 'a');
        if (with_break) text += '\n';
        ASSERT_TRUE(send_all(c.client, "ok\n" + text));
        LineReader reader(c.server, SocketClock::now() + 2s, 64);
        std::string line;
        // The cap applies to each line: "ok" is given out although 103 bytes or more were sent in
        // total.
        EXPECT_EQ(reader.next(line), LineReader::Status::Line);
        EXPECT_EQ(reader.next(line), LineReader::Status::TooLong) << with_break;
    }
}

}  // namespace
}  // namespace quorvel::platform
