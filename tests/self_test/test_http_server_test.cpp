// The self-test's loopback HTTP server, driven over real sockets: the answers to range requests
// (open, capped, in capitals, "-4", refused), whole files when ranges are off, requests back to back
// on one connection, heads it refuses to serve, the one-answer server, and the 24 MiB file's job
// that writes the file only when it is not there at its size.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <map>
#include <thread>

#include "self_test/test_http_server.h"
#include "platform/loopback.h"
#include "remote/http_range.h"
#include "support/scratch_dir.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using platform::OwnedFd;

struct Response {
    std::string status;                         // the status line without its line break
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

std::uint16_t port_of(const std::string& address) {
    // "http://127.0.0.1:{port}/files/{name}"
    const std::size_t colon = address.find(':', 7);
    std::uint16_t port = 0;
    std::from_chars(address.data() + colon + 1, address.data() + address.size(), port);
    return port;
}

OwnedFd connect_to_port(std::uint16_t port) {
    auto connected = platform::connect_to_loopback(port, std::chrono::seconds(20));
    EXPECT_TRUE(connected.has_value());
    if (!connected) return {};
    // Generous: the bound only matters when the server never answers.
    platform::set_socket_timeouts(*connected, std::chrono::seconds(30), std::chrono::seconds(30));
    return std::move(*connected);
}

OwnedFd connect_to(const std::string& address) { return connect_to_port(port_of(address)); }

void send_text(const OwnedFd& socket, std::string_view text) { ASSERT_TRUE(platform::send_all(socket, text)); }

// Reads the connection until the peer closes it (or the receive time-out passes).
std::string read_to_end(const OwnedFd& socket, std::string already = {}) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(socket.fd, buffer, sizeof buffer, 0);
        // 0 is an orderly close and -1 an error or a time-out. Both end the loop with the bytes
        // read so far, so an empty result says that no answer came, not why.
        if (n <= 0) return already;
        already.append(buffer, std::size_t(n));
    }
}

// Reads one answer (head and Content-Length bytes of body); none when the connection ends first.
std::optional<Response> read_response(const OwnedFd& socket, std::string& pending) {
    char buffer[4096];
    auto fill = [&] {
        const ssize_t n = ::recv(socket.fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        pending.append(buffer, std::size_t(n));
        return true;
    };
    std::size_t head_end = 0;
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
        if (!fill()) return std::nullopt;
    }
    Response r;
    // The head keeps the line break of its last header, so the loop below finds an end for each
    // line, while the blank line is dropped. With "HTTP/1.1 200 OK" and "Content-Length: 10"
    // head_end is 35: the head takes 37 bytes, 39 are erased, and the loop stops when at reaches
    // 37.
    const std::string head = pending.substr(0, head_end + 2);
    pending.erase(0, head_end + 4);
    std::size_t at = head.find("\r\n");
    r.status = head.substr(0, at);
    at += 2;
    while (at < head.size()) {
        const std::size_t end = head.find("\r\n", at);
        const std::string line = head.substr(at, end - at);
        at = end + 2;
        const std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        r.headers[name] = line.substr(colon + 2);
    }
    // at() throws when the answer has no Content-Length, which gtest reports as a failure of the
    // test. Nothing else tells where the body ends, as the connection may stay open.
    const std::size_t length = std::stoul(r.headers.at("content-length"));
    while (pending.size() < length) {
        if (!fill()) return std::nullopt;
    }
    r.body = pending.substr(0, length);
    // What is left is the start of the next answer, read along with this one. A caller that reads
    // several answers from a connection must pass the same string each time, or those bytes are
    // lost.
    pending.erase(0, length);
    return r;
}

// Builds a whole GET request around a header line given without its line break; two headers can be
// passed joined by \r\n. An empty header adds nothing, because a bare \r\n there would end the
// head and leave a second one in front of the next request.
std::string request_with(std::string_view header) {
    std::string r = "GET /files/ten.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!header.empty()) r += std::string(header) + "\r\n";
    return r + "\r\n";
}

class TestHttpServerTest : public ::testing::Test {
protected:
    test::ScratchDir dir{"test-http"};
    // Each digit is the offset of its own byte, so a body shows which bytes were served: "56789"
    // can only be bytes 5 to 9.
    fs::path ten = dir.write("ten.txt", "0123456789");
};

TEST_F(TestHttpServerTest, RangeRequestsOfATenByteFile) {
    const auto address = start_test_http_server(ten, true);
    ASSERT_TRUE(address) << address.error().message;
    EXPECT_TRUE(address->starts_with("http://127.0.0.1:")) << *address;
    EXPECT_TRUE(address->ends_with("/files/ten.txt")) << *address;

    struct Case {
        const char* header;
        const char* content_range;
        const char* body;
    };
    // A start that is no number counts as 0 and an end that is none as the file's last byte, so
    // "x-2" gives 0-2 and "3-y" gives 3-9. By the same rule "-4" is bytes 0 to 4, five bytes, not
    // the last four. Of two Range headers the later one counts, yet "bytes=4" has no dash, is no
    // range and leaves the earlier 1-1 in force.
    const Case cases[] = {
        {"Range: bytes=0-0", "bytes 0-0/10", "0"},
        {"Range: bytes=5-", "bytes 5-9/10", "56789"},
        {"Range: bytes=5-1000", "bytes 5-9/10", "56789"},
        {"RANGE: BYTES=5-", "bytes 5-9/10", "56789"},
        {"Range: bytes=-4", "bytes 0-4/10", "01234"},
        {"Range: bytes=+2-3", "bytes 2-3/10", "23"},
        {"Range: bytes=  7-8  ", "bytes 7-8/10", "78"},
        {"Range: bytes=x-2", "bytes 0-2/10", "012"},
        {"Range: bytes=3-y", "bytes 3-9/10", "3456789"},
        {"Range: bytes=9-9\r\nRange: bytes=1-1", "bytes 1-1/10", "1"},
        {"Range: bytes=1-1\r\nRange: bytes=4", "bytes 1-1/10", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const OwnedFd socket = connect_to(*address);
        send_text(socket, request_with(c.header));
        std::string pending;
        auto r = read_response(socket, pending);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, "HTTP/1.1 206 Partial Content");
        // operator[] adds an empty value for a header that did not come, so a missing one fails
        // the comparison instead of throwing.
        EXPECT_EQ(r->headers["content-range"], c.content_range);
        EXPECT_EQ(r->headers["content-length"], std::to_string(std::string_view(c.body).size()));
        EXPECT_EQ(r->headers["etag"], "\"t1\"");
        EXPECT_EQ(r->headers["accept-ranges"], "bytes");
        EXPECT_EQ(r->body, c.body);
    }

    // Without a usable range the whole file comes, as with ranges off.
    for (const char* header : {"", "Range: bytes=4", "Ranges: bytes=1-2", "X-Range: bytes=1-2", "Range:  bytes=1-2"}) {
        SCOPED_TRACE(header);
        const OwnedFd socket = connect_to(*address);
        send_text(socket, request_with(header));
        std::string pending;
        auto r = read_response(socket, pending);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, "HTTP/1.1 200 OK");
        EXPECT_EQ(r->body, "0123456789");
    }
}

TEST_F(TestHttpServerTest, RangesTheFileCannotServeAreRefusedAndTheConnectionGoesOn) {
    const fs::path empty = dir.write("empty.txt", "");
    struct Case {
        fs::path file;
        const char* header;
        const char* content_range;
    };
    const Case cases[] = {
        {ten, "Range: bytes=10-", "bytes */10"},
        {ten, "Range: bytes=12-20", "bytes */10"},
        {ten, "Range: bytes=6-2", "bytes */10"},
        {empty, "Range: bytes=0-0", "bytes */0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const auto address = start_test_http_server(c.file, true);
        ASSERT_TRUE(address);
        const OwnedFd socket = connect_to(*address);
        send_text(socket, request_with(c.header) + request_with("Range: bytes=0-"));
        std::string pending;
        auto refused = read_response(socket, pending);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, "HTTP/1.1 416 Range Not Satisfiable");
        EXPECT_EQ(refused->headers["content-range"], c.content_range);
        EXPECT_EQ(refused->headers["content-length"], "0");
        auto next = read_response(socket, pending);
        ASSERT_TRUE(next) << "the connection stays usable";
        // The second range has ten bytes to send from ten but none from the empty file, so the
        // check asks for an answer and not for a given status.
        EXPECT_NE(next->status, "");
    }
}

TEST_F(TestHttpServerTest, WithRangesOffEveryRequestGetsTheWholeFile) {
    const auto address = start_test_http_server(ten, false);
    ASSERT_TRUE(address);
    const OwnedFd socket = connect_to(*address);
    send_text(socket, request_with("Range: bytes=0-0"));
    std::string pending;
    auto r = read_response(socket, pending);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, "HTTP/1.1 200 OK");
    EXPECT_EQ(r->body, "0123456789");
    // count() and not operator[], which would insert the missing names and spoil the check of the
    // map's size below.
    EXPECT_EQ(r->headers.count("etag"), 0u);
    EXPECT_EQ(r->headers.count("accept-ranges"), 0u);
    EXPECT_EQ(r->headers.size(), 1u) << "only Content-Length";
}

TEST_F(TestHttpServerTest, RequestsOneAfterTheOtherOnOneConnectionAllGetAnswers) {
    const auto address = start_test_http_server(ten, true);
    ASSERT_TRUE(address);
    const OwnedFd socket = connect_to(*address);
    std::string pending;
    // One answered before the next is sent, then two sent in one write.
    send_text(socket, request_with("Range: bytes=0-1"));
    auto first = read_response(socket, pending);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body, "01");
    // The second request in this write has another method, another path and no headers, and still
    // gets the whole of ten.txt: neither method nor path chooses what is served.
    send_text(socket, request_with("Range: bytes=2-3") + "POST /anything HTTP/1.1\n\n");
    auto second = read_response(socket, pending);
    auto third = read_response(socket, pending);
    ASSERT_TRUE(second);
    ASSERT_TRUE(third);
    EXPECT_EQ(second->body, "23");
    EXPECT_EQ(third->status, "HTTP/1.1 200 OK") << "a bare \\n ends the head too";
    EXPECT_EQ(third->body, "0123456789");
    // The file is opened anew for each request: a rewrite between requests is seen.
    dir.write("ten.txt", "abcdefghij");
    send_text(socket, request_with("Range: bytes=8-"));
    auto fourth = read_response(socket, pending);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->body, "ij");
}

TEST_F(TestHttpServerTest, HeadsItWillNotServeEndTheConnectionWithoutAnAnswer) {
    const auto address = start_test_http_server(ten, true);
    ASSERT_TRUE(address);
    // Starting succeeds although the file does not exist, because the server opens it per request;
    // the failure shows up when the request comes.
    const auto missing = start_test_http_server(dir / "missing.txt", true);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->ends_with("/files/missing.txt"));
    std::string many_headers = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 100; ++i) many_headers += "X-Filler: " + std::to_string(i) + "\r\n";
    struct Case {
        const char* what;
        const std::string* address;
        std::string request;
    };
    // 0xff and 0xfe occur nowhere in UTF-8, and 0xc3 needs a continuation byte but is followed by
    // \r. 9,000 letters exceed the 8,192 bytes of 8 KiB. The addresses are pointers to strings
    // that outlive the array.
    const Case cases[] = {
        {"a request line that is not UTF-8", &*address, "GET /\xff\xfe HTTP/1.1\r\n\r\n"},
        {"a header that is not UTF-8", &*address, "GET / HTTP/1.1\r\nX-Name: \xc3\r\n\r\n"},
        {"a request line over 8 KiB", &*address, "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n"},
        {"too many headers", &*address, many_headers + "\r\n"},
        {"a file that is not there", &*missing, request_with("Range: bytes=0-0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OwnedFd socket = connect_to(*c.address);
        send_text(socket, c.request);
        EXPECT_EQ(read_to_end(socket), "");
    }
}

TEST_F(TestHttpServerTest, TheFixedAnswerServerAnswersOneConnectionAndCloses) {
    auto listener = platform::listen_on_loopback();
    ASSERT_TRUE(listener);
    const std::uint16_t port = listener->port;
    std::thread server([fd = std::move(listener->fd)]() mutable { serve_fixed_http_answer(std::move(fd)); });
    const OwnedFd socket = connect_to_port(port);
    send_text(socket, "GET /logs/served.log HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string answer = read_to_end(socket);
    // The read ends when the server closes the connection, but the listener may still be open
    // then; join makes sure that serving is over before the port is tried again.
    server.join();
    EXPECT_EQ(answer.size(), 76u);
    EXPECT_EQ(answer, kFixedHttpAnswer);
    // The listener went with its one answer.
    EXPECT_FALSE(platform::connect_to_loopback(port, std::chrono::seconds(5)).has_value());
}

TEST_F(TestHttpServerTest, TheInPlaceFixtureIsWrittenOnceAndServedWithRanges) {
    const fs::path file = dir / "remote-in-place.log";
    auto run_job = [&] {
        auto [sender, receiver] = make_channel<RemoteFixtureResult>();
        prepare_remote_in_place_fixture(file, std::move(sender));
        auto results = receiver.drain();
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? RemoteFixtureResult(std::unexpected(std::string("no result"))) : results.front();
    };
    const RemoteFixtureResult first = run_job();
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->ends_with("/files/remote-in-place.log"));
    // 24 MiB is 393,216 lines of 64 bytes, so a line's number is its offset divided by 64:
    // 12,582,912 / 64 = 196,608, and the last line is 393,215. Each line is 31 characters of text,
    // 32 spaces and a line break.
    ASSERT_EQ(fs::file_size(file), 25'165'824u);
    {
        std::ifstream in(file, std::ios::binary);
        std::string line(64, '\0');
        in.seekg(12'582'912);
        in.read(line.data(), 64);
        EXPECT_EQ(line, "line 0196608 of the remote file" + std::string(32, ' ') + "\n");
        in.seekg(25'165'824 - 64);
        in.read(line.data(), 64);
        EXPECT_EQ(line, "line 0393215 of the remote file" + std::string(32, ' ') + "\n");
    }
    {
        const OwnedFd socket = connect_to(*first);
        send_text(socket, request_with("Range: bytes=0-0"));
        std::string pending;
        auto probe = read_response(socket, pending);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->headers["content-range"], "bytes 0-0/25165824");
        EXPECT_EQ(probe->body, "l");
    }

    // A file already there at exactly that size is kept as it is (a changed byte stays)...
    {
        std::fstream patch(file, std::ios::in | std::ios::out | std::ios::binary);
        patch.seekp(0);
        patch.write("L", 1);
    }
    ASSERT_TRUE(run_job());
    {
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(in.get(), 'L') << "the file was written again";
    }
    // ...and one of another size is written anew.
    fs::resize_file(file, 1000);
    ASSERT_TRUE(run_job());
    ASSERT_EQ(fs::file_size(file), 25'165'824u);
    std::ifstream in(file, std::ios::binary);
    // Shortening kept the patched "L" in front, so an "l" shows that the file was written from the
    // start and not just filled up to its size.
    EXPECT_EQ(in.get(), 'l');
}

TEST_F(TestHttpServerTest, TheFixtureJobSendsTheSystemsErrorText) {
    auto [sender, receiver] = make_channel<RemoteFixtureResult>();
    // The parent folder does not exist and the job does not create it; the error comes through the
    // channel as the job's one result.
    prepare_remote_in_place_fixture(dir / "no-such-folder" / "remote-in-place.log", std::move(sender));
    auto results = receiver.drain();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_FALSE(results.front());
    EXPECT_EQ(results.front().error(), "No such file or directory");
}

// The machine's proxy settings would send the reader's requests for 127.0.0.1 elsewhere.
TEST_F(TestHttpServerTest, TheRemoteReaderReachesItPastAProxyFromTheEnvironment) {
    const auto address = start_test_http_server(ten, true);
    ASSERT_TRUE(address);
    auto unused = platform::listen_on_loopback();  // a port where no proxy answers once it closes
    ASSERT_TRUE(unused);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(unused->port);
    // Closed before the probe, so that a request sent to the proxy is refused and the probe fails
    // if the reader obeys the variable.
    unused->fd.reset();
    // Puts a variable back when the test leaves, also by a failed ASSERT. The text is copied
    // because setenv may overwrite what getenv points to, and the optional keeps unset apart from
    // empty.
    struct SavedVariable {
        const char* name;
        std::optional<std::string> value;
        explicit SavedVariable(const char* n) : name(n) {
            if (const char* v = std::getenv(n)) value = v;
        }
        ~SavedVariable() {
            if (value) ::setenv(name, value->c_str(), 1);
            else ::unsetenv(name);
        }
    };
    SavedVariable saved[] = {SavedVariable("http_proxy"), SavedVariable("HTTP_PROXY"), SavedVariable("no_proxy"),
                             SavedVariable("NO_PROXY")};
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    RangeProbe probe = remote_range_reader(*address, RemoteSettings{});
    ASSERT_TRUE(std::holds_alternative<ProbedRange>(probe))
        << (std::holds_alternative<std::string>(probe) ? std::get<std::string>(probe) : "ranges not served");
    EXPECT_EQ(std::get<ProbedRange>(probe).size, 10u);
}

TEST(TestRangeHeader, ParsesLikeTheServer) {
    struct Case {
        const char* line;
        std::optional<TestHttpRange> range;
    };
    // The text is split at the first dash: "1-2-3" gives start 1 and "2-3", which is no number, so
    // the end stays open. A line without a dash or with another unit or name gives none. No file
    // size is known here, so nothing is capped.
    const Case cases[] = {
        {"Range: bytes=0-0\r\n", TestHttpRange{0, 0}},
        {"range: bytes=5-\n", TestHttpRange{5, std::nullopt}},
        {"RANGE: BYTES=-4\r\n", TestHttpRange{0, 4}},
        {"Range: bytes=+7-+9\r\n", TestHttpRange{7, 9}},
        {"Range: bytes=1-2-3\r\n", TestHttpRange{1, std::nullopt}},
        {"Range: bytes=5\r\n", std::nullopt},
        {"Range: items=0-1\r\n", std::nullopt},
        {"Content-Range: bytes=0-1\r\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_test_range_header(c.line), c.range) << c.line;
}

}  // namespace
}  // namespace quorvel
