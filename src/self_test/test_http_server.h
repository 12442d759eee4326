// The self-test's own HTTP/1.1 server on the loopback interface: it serves one file to the
// program's remote reader, either with byte ranges (so the file is read in place: a probe for one
// byte, then range reads) or as whole files only (so the reader falls back to a download). Beside
// it the job that writes and serves the 24 MiB file read in place, and a server that gives one
// fixed answer to one connection. Only the self-test starts any of them; every listener is bound
// to 127.0.0.1 and the request's path never reaches the file system.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "jobs/channel.h"
#include "platform/owned_fd.h"

namespace quorvel {

// The parsed Range header of one request: a start and an end, or open to the end of the file.
struct TestHttpRange {
    std::uint64_t start = 0;
    std::optional<std::uint64_t> end;  // none: open
    bool operator==(const TestHttpRange&) const = default;
};

// The range of one header line as it arrived (its line break included): none unless the line,
// in any letter case, starts with "range: bytes=" and its value holds a "-". The start is the
// number before the "-" (an optional "+"; 0 when empty or not a number); an end that is empty or
// not a number makes the range open.
std::optional<TestHttpRange> parse_test_range_header(std::string_view line);

// Limits that keep one client of the loopback port from holding the server: a request or header
// line longer than this, more header lines, or a request head slower than the deadline ends the
// connection; connections beyond the cap are closed at once.
inline constexpr std::size_t kTestHttpMaxLine = 8192;
inline constexpr std::size_t kTestHttpMaxHeaders = 64;
inline constexpr int kTestHttpHeadSeconds = 10;
inline constexpr int kTestHttpMaxConnections = 16;

// Binds 127.0.0.1 at a free port and serves `path` from a thread that lives as long as the
// process, one thread per connection; answers "http://127.0.0.1:{port}/files/{name}" (name: the
// path's last component) at once, or the system's error of binding or of reading the port.
IoResult<std::string> start_test_http_server(const std::filesystem::path& path, bool ranges);

// Serves every request of one accepted connection until the client closes it (success) or an
// error ends it (that error). Every method and path gets the same file: a "206 Partial Content"
// for a Range request when `ranges` is set, else "200 OK" with the whole file.
IoStatus serve_test_http_connection(const platform::OwnedFd& connection, const std::filesystem::path& path,
                                    bool ranges);

// What the fixture job sends: the server's address, or the error's own text.
using RemoteFixtureResult = std::expected<std::string, std::string>;

// The size of the file read in place: 393,216 lines of 64 bytes.
inline constexpr std::uint64_t kRemoteFixtureLines = 393'216;
inline constexpr std::uint64_t kRemoteFixtureLineBytes = 64;
inline constexpr std::uint64_t kRemoteFixtureSize = kRemoteFixtureLines * kRemoteFixtureLineBytes;

// Line `n` of that file: "line {n:07} of the remote file", spaces to 63 characters, a line feed.
std::string remote_fixture_line(std::uint64_t n);

// The job body: writes the 24 MiB file unless it is there at exactly its size, starts the range
// server for it and sends exactly one result.
void prepare_remote_in_place_fixture(const std::filesystem::path& path, MessageSender<RemoteFixtureResult> result);

// The one-answer server: accepts one connection, reads at most 2,048 bytes of its request, writes
// a fixed 200 answer of two lines, and closes the connection and the listener.
void serve_fixed_http_answer(platform::OwnedFd listener);

// The 76 bytes of that answer.
inline constexpr std::string_view kFixedHttpAnswer =
    "HTTP/1.1 200 OK\r\nContent-Length: 18\r\nConnection: close\r\n\r\nserved 1\nserved 2\n";

}  // namespace quorvel
