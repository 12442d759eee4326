// The single-instance hand-off end to end over real loopback sockets: the server, its lock file
// and listener, the client, and fake clients that do not prove themselves.
#include "app/shell/instance.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/shell/hand_off_text.h"
#include "platform/loopback.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What one raw connection came to. `answer` holds each line received with its newline put back, so
// an accepted request compares equal to "ok\n" and a refused one to an empty string.
struct Exchange {
    std::string answer;
    bool closed = false;  // the server closed the connection
    Clock::duration took{};
};

// Sends `payload` as a raw client, then reads until the server closes or `wait` passes.
Exchange raw_exchange(std::uint16_t port, const std::string& payload, bool finish = true,
                      std::chrono::milliseconds wait = 4000ms) {
    Exchange out;
    const auto start = Clock::now();
    auto socket = platform::connect_to_loopback(port, 500ms);
    EXPECT_TRUE(socket);
    // A failed connection marks the test as failed and returns the default Exchange, whose
    // `closed` is false, so a caller that expects a close fails as well.
    if (!socket) return out;
    (void)platform::send_all(*socket, payload);  // the server may close before all is sent
    // Closes the sending side alone: the server sees the end of the input while this side can
    // still read the answer. A payload without its `.` line ends here.
    if (finish) ::shutdown(socket->fd, SHUT_WR);
    // The deadline counts from before the connect, so connecting and sending use up part of
    // `wait`.
    platform::LineReader reader(*socket, start + wait, 1 << 20);
    std::string line;
    platform::LineReader::Status status;
    while ((status = reader.next(line)) == platform::LineReader::Status::Line) out.answer += line + "\n";
    // Whatever ended the loop other than the deadline counts as a close, a broken connection
    // included.
    out.closed = status != platform::LineReader::Status::TimedOut;
    out.took = Clock::now() - start;
    return out;
}

// Gives each test a scratch folder, a channel in the place of the program's message queue, and the
// path of a lock file. No server runs until start(), so a test can prepare the lock folder first
// or try the client with no server at all. What the server accepts comes out of `receiver`.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto [s, r] = make_channel<AppMessage>();
        sender = std::move(s);
        receiver = std::move(r);
        // This only names the path. Tests that write the lock file themselves, without start(),
        // create the `data` folder first.
        lock = scratch.path() / "data" / "instance.lock";
    }
    // Takes the token from the lock file the server has just written, as a real client would.
    // head() and server->port() depend on it, so call it before them, and again after a
    // server.reset().
    void start() {
        server = start_instance_server(lock, sender, [this] { ++repaints; });
        ASSERT_TRUE(server);
        const auto info = parse_lock_file(test::read_file(lock));
        ASSERT_TRUE(info);
        token = info->token;
    }
    // The next handed-over request, waiting up to `wait`.
    std::optional<OpenRequest> next_request(std::chrono::milliseconds wait = 3000ms) {
        auto message = receiver.recv_for(wait);
        if (!message) return std::nullopt;
        // A message of another kind, or one that carries no request, is taken off the channel and
        // gives nullopt, the same as a timeout.
        auto* m = std::get_if<msg::OpenRequest>(&*message);
        if (!m || !m->request) return std::nullopt;
        return *m->request;
    }
    // The line by which a client proves itself. Tab-separated `file` lines follow it and a line
    // holding `.` ends the request: head() + "file\t/x.log\t\n.\n" asks for /x.log with no line
    // number.
    std::string head() const { return "quorvel-open 1 " + token + "\n"; }

    test::ScratchDir scratch{"instance"};
    MessageSender<AppMessage> sender;
    MessageReceiver<AppMessage> receiver;
    fs::path lock;
    // Declared after the scratch folder and the channel, so it is destroyed before them: the lock
    // file is released while its folder still exists.
    std::unique_ptr<InstanceServer> server;
    std::string token;
    // Atomic because the server may call back on a thread other than the one the test reads from.
    std::atomic<int> repaints{0};
};

TEST_F(InstanceTest, HandsARequestOverAndKeepsTheLockFilePrivate) {
    start();
    struct stat st {};
    ASSERT_EQ(::stat(lock.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds. Mode 0600 keeps the token from
    // other users, and 0700 below keeps them out of its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(lock.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(scratch.path() / "data" / "instance.lock.tmp"));
    const auto info = parse_lock_file(test::read_file(lock));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->port, server->port());
    EXPECT_EQ(info->pid, static_cast<std::uint32_t>(::getpid()));
    // The wrong tokens in the other tests are also 32 characters of this alphabet, so they are
    // refused for their value and not for their form.
    EXPECT_EQ(info->token.size(), 32u);
    EXPECT_EQ(info->token.find_first_not_of("0123456789abcdef"), std::string::npos);

    // One request covers each change made on the way: the relative path becomes absolute, the
    // remote address stays as it is, the line break in the search text arrives as a space because
    // a request is read line by line, and stdin_file is left out.
    OpenRequest request;
    request.files = {{"relative.log", 5}, {"user@host:/var/log/x", std::nullopt}};
    request.find = OpenSearch{"err\nor", true};
    request.follow = true;
    request.stdin_file = "/never/sent";
    EXPECT_TRUE(hand_off(lock, request));
    const auto got = next_request();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->files, (std::vector<FileTarget>{{fs::absolute("relative.log").string(), 5},
                                                   {"user@host:/var/log/x", std::nullopt}}));
    EXPECT_EQ(got->find, (OpenSearch{"err or", true, true, false}));
    EXPECT_TRUE(got->follow);
    EXPECT_FALSE(got->stdin_file);
    EXPECT_GE(repaints.load(), 1);
}

// The start of a TLS hello, NUL bytes included, and some text.
constexpr char kGarbage[] = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 garbage\r\n\r\n";

TEST_F(InstanceTest, ConnectionsThatDoNotProveThemselvesGetNoAnswer) {
    start();
    // Each turn adds 60,008 bytes, until the file lines alone exceed kHandOffMaxRequest, so the
    // request is too large whatever the length of the head put before it.
    std::string long_lines;
    while (long_lines.size() <= kHandOffMaxRequest) long_lines += "file\t/" + std::string(60'000, 'a') + "\t\n";
    struct Case {
        const char* label;
        std::string payload;
    };
    // The garbage case passes its length because a string made from the pointer alone would end at
    // the first NUL; the minus one drops the literal's own terminator. The damaged request has the
    // right token and two well-formed file lines, but the empty line between them refuses all of
    // it.
    const std::vector<Case> cases = {
        {"nothing at all", ""},
        {"no token", "quorvel-open 1\nfile\t/etc/passwd\t\n.\n"},
        {"a wrong token", "quorvel-open 1 " + std::string(32, 'f') + "\nfile\t/etc/passwd\t\n.\n"},
        {"garbage", std::string(kGarbage, sizeof kGarbage - 1)},
        {"an HTTP request", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"a damaged request", head() + "file\t/a\t\n\nfile\t/b\t\n.\n"},
        {"an over-long first line", std::string(200'000, 'q') + "\n"},
        {"an over-long path line", head() + "file\t/" + std::string(kHandOffMaxLine + 10, 'p') + "\t\n.\n"},
        {"an oversized request", head() + long_lines + ".\n"},
    };
    for (const Case& c : cases) {
        const Exchange e = raw_exchange(server->port(), c.payload);
        EXPECT_EQ(e.answer, "") << c.label;
        EXPECT_TRUE(e.closed) << c.label;
    }
    // One wait covers the whole table, since a request from an earlier case would still be queued
    // in the channel.
    EXPECT_FALSE(next_request(200ms)) << "a refused connection sent a request";
    // The listener still serves a proper request afterwards.
    const Exchange good = raw_exchange(server->port(), head() + "file\t/x.log\t\n.\n");
    EXPECT_EQ(good.answer, "ok\n");
    const auto got = next_request();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->files, (std::vector<FileTarget>{{"/x.log", std::nullopt}}));
}

TEST_F(InstanceTest, RequestsCutShortByTheClientOrTheLineLimit) {
    start();
    // No end line: the request ends when the client closes its side.
    Exchange e = raw_exchange(server->port(), head() + "file\t/a\t3");
    EXPECT_EQ(e.answer, "ok\n");
    auto got = next_request();
    ASSERT_TRUE(got);
    // The last line counts although it has no newline, because the client closed its side. When
    // the time runs out instead, as in the slow client's test below, an unfinished line is
    // dropped.
    EXPECT_EQ(got->files, (std::vector<FileTarget>{{"/a", 3}}));

    // Reading stops after 10,000 lines; what was read is the request.
    std::string many = head();
    for (int i = 0; i < 10'050; ++i) many += "file\t/f" + std::to_string(i) + "\t\n";
    e = raw_exchange(server->port(), many + ".\n");
    EXPECT_EQ(e.answer, "ok\n");
    got = next_request();
    ASSERT_TRUE(got);
    // The names count from 0, so /f9999 is the 10,000th file: the head line does not use up the
    // limit, and the 50 files beyond it are dropped without refusing the request.
    EXPECT_EQ(got->files.size(), kHandOffMaxLines);
    EXPECT_EQ(got->files.back().path, "/f9999");
}

TEST_F(InstanceTest, ASlowClientHoldsTheListenerForTwoSecondsAtMost) {
    start();
    // A client that proves itself, then trickles a path and never ends its request.
    auto slow = platform::connect_to_loopback(server->port(), 500ms);
    ASSERT_TRUE(slow);
    const auto slow_start = Clock::now();
    ASSERT_TRUE(platform::send_all(*slow, head() + "file\t/whole\t\n"));
    std::atomic<bool> stop{false};
    // One byte every 100 ms means that a timeout restarted by each read would not end this client;
    // the limit has to cover the whole request. The thread uses locals by reference and must be
    // joined before the test returns, so no ASSERT stands between its start and the join.
    std::thread trickle([&] {
        while (!stop.load() && platform::send_all(*slow, "x")) std::this_thread::sleep_for(100ms);
    });
    std::this_thread::sleep_for(100ms);
    // A second client waits its turn and is served once the slow one's time is up.
    const Exchange next = raw_exchange(server->port(), head() + "file\t/next\t\n.\n");
    const auto next_done = Clock::now() - slow_start;
    stop = true;
    trickle.join();
    EXPECT_EQ(next.answer, "ok\n");
    EXPECT_LT(next_done, 3000ms);
    // The bounds bracket the two-second limit. The clock starts after the slow client has
    // connected, so slightly less than 2,000 ms may be measured, and the upper bound leaves room
    // for serving the second client.
    EXPECT_GE(next_done, 1900ms);
    // The stalled request is applied with its whole lines; the cut-off one is dropped.
    const auto first = next_request();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->files, (std::vector<FileTarget>{{"/whole", std::nullopt}}));
    const auto second = next_request();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->files, (std::vector<FileTarget>{{"/next", std::nullopt}}));
}

TEST_F(InstanceTest, AProcessOfAnotherUserIsRefusedEvenWithTheToken) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    start();
    const std::string payload = head() + "file\t/etc/shadow\t\n.\n";
    const std::uint16_t port = server->port();
    const auto started = Clock::now();
    // The child has the forking thread alone, so the server goes on running in the parent and the
    // child reaches it through the socket, as any other process would.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Every path of the child ends in _exit. Returning would run the rest of the test a second
    // time and destroy the copied fixture, whose server could remove the parent's lock file.
    if (child == 0) {
        // The client as "nobody": it knows the token (a leak) but is not the window's user.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        auto socket = platform::connect_to_loopback(port, 500ms);
        if (!socket) ::_exit(4);
        (void)platform::send_all(*socket, payload);
        char answer[16];
        // Waits until the server answers or closes. Zero for a close and a negative result for a
        // reset both mean that no answer came, which is exit code 0.
        const ssize_t n = ::recv(socket->fd, answer, sizeof answer, 0);
        ::_exit(n > 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered; 3: could not change user; 4: could not connect";
    // Well below the two seconds that a stalled request is given, so a refusal that came only
    // after that limit would fail here.
    EXPECT_LT(Clock::now() - started, 1000ms) << "refused at once, before any reading";
    EXPECT_FALSE(next_request(300ms));
}

TEST_F(InstanceTest, ClientSendsNothingToAListenerOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
    // A stale lock file whose port another user's program has taken since.
    int ports[2];
    // Carries the port of the child's listener to the parent, which needs it for the lock file.
    ASSERT_EQ(::pipe(ports), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ports[0]);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        auto listener = platform::listen_on_loopback();
        if (!listener) ::_exit(4);
        if (::write(ports[1], &listener->port, sizeof listener->port) != sizeof listener->port) ::_exit(5);
        auto connection = platform::accept_connection(listener->fd);
        if (!connection) ::_exit(6);
        char byte;
        // Returns 0 when the client closes without sending; a single byte is enough to give exit
        // code 1.
        const ssize_t n = ::recv(connection->fd, &byte, 1, 0);
        ::_exit(n > 0 ? 1 : 0);
    }
    ::close(ports[1]);
    std::uint16_t port = 0;
    // Waits until the child is listening. If the child ends early, the read returns 0, because the
    // parent has closed its own writing end, and the test fails instead of hanging.
    ASSERT_EQ(::read(ports[0], &port, sizeof port), ssize_t(sizeof port));
    ::close(ports[0]);
    // The lock file written next has the usual form of port, token and process number, so the
    // refusal comes from the listener's owner and not from the file.
    fs::create_directories(lock.parent_path());
    { std::ofstream(lock) << port << " " << std::string(32, 'e') << " 1\n"; }
    OpenRequest request;
    request.files = {{"/home/secret/plans.txt", std::nullopt}};
    EXPECT_FALSE(hand_off(lock, request));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the request reached the other user's listener";
}

TEST_F(InstanceTest, ReleasingRemovesOnlyItsOwnLockFileAndStopsListening) {
    start();
    const std::uint16_t port = server->port();
    server.reset();
    EXPECT_FALSE(fs::exists(lock));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(platform::connect_to_loopback(port, 500ms)) << "still listening";

    start();
    // Same form, other token: the file as a window started later would leave it. The old server
    // must recognise that the file is no longer its own.
    const std::string newer = "1234 " + std::string(32, 'b') + " 1\n";
    { std::ofstream(lock, std::ios::trunc) << newer; }
    server.reset();
    EXPECT_EQ(test::read_file(lock), newer) << "a newer window's lock file was removed";
}

TEST_F(InstanceTest, ClientGivesUpOnLockFilesAndServersItCannotTrust) {
    OpenRequest request;
    request.files = {{"/a.log", std::nullopt}};
    EXPECT_FALSE(hand_off(lock, request)) << "no lock file";

    // From here a real server listens with a good lock file, so the refusals that follow are not
    // for want of a server.
    start();
    const fs::path link = scratch.path() / "link.lock";
    fs::create_symlink(lock, link);
    EXPECT_FALSE(hand_off(link, request)) << "a lock file reached through a link";
    const fs::path port_only = scratch.write("port.lock", std::to_string(server->port()) + "\n");
    EXPECT_FALSE(hand_off(port_only, request)) << "a lock file without a token";
    const fs::path wrong = scratch.write("wrong.lock", std::to_string(server->port()) + " " + std::string(32, 'c') + "\n");
    const auto before = Clock::now();
    EXPECT_FALSE(hand_off(wrong, request)) << "a wrong token";
    EXPECT_LT(Clock::now() - before, 1500ms) << "the server closes a wrong token at once";

    // A server that does not answer "ok": one that says something else, one that never answers.
    auto other = platform::listen_on_loopback();
    ASSERT_TRUE(other);
    const fs::path other_lock =
        scratch.write("other.lock", std::to_string(other->port) + " " + std::string(32, 'd') + " 1\n");
    for (const std::string& answer : {std::string("no\n"), std::string()}) {
        // Plays a server run by the same user. It reads up to the end line, then either sends its
        // wrong answer or holds the connection open in silence. It uses this turn's `answer` by
        // reference, so it is joined before the next turn.
        std::thread fake([&] {
            auto connection = platform::accept_connection(other->fd);
            if (!connection) return;
            platform::LineReader reader(*connection, Clock::now() + 3s, 1 << 20);
            std::string line;
            while (reader.next(line) == platform::LineReader::Status::Line && line != ".") {}
            if (!answer.empty()) (void)platform::send_all(*connection, answer);
            else std::this_thread::sleep_for(2500ms);
        });
        const auto start_time = Clock::now();
        EXPECT_FALSE(hand_off(other_lock, request)) << answer;
        EXPECT_LT(Clock::now() - start_time, 2600ms);
        fake.join();
    }

    // A path that the line form cannot carry is never sent (it would open another file).
    request.files = {{"/odd\tname.log", std::nullopt}};
    // A tab separates the fields of a file line, so this path would arrive as /odd with more text
    // behind it. The lock file and its server are good here, which leaves the path as the reason
    // for the refusal.
    EXPECT_FALSE(hand_off(lock, request));
    EXPECT_FALSE(next_request(300ms));
}

TEST_F(InstanceTest, ServerRefusesALockFolderOthersMayWrite) {
    fs::create_directories(lock.parent_path());
    // Set in a separate step because the mode of a newly created folder is narrowed by the umask.
    // Whoever can write to the folder could replace the lock file, so the server gives up and
    // writes none.
    fs::permissions(lock.parent_path(), fs::perms::all);
    EXPECT_FALSE(start_instance_server(lock, sender, {}));
    EXPECT_FALSE(fs::exists(lock));
}

TEST(MarkedFileGuard, RemovesTheFileOnlyWhileItHoldsTheMarker) {
    test::ScratchDir dir("marked-file");
    struct Case {
        const char* what;
        std::string text;
        bool removed;
    };
    const Case cases[] = {
        {"holds the marker", "4000 token-abc 12\n", true},
        {"another process's marker", "4000 token-xyz 12\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        // The guard below goes out of scope before the check, so its destructor is what removes
        // the file. The marker may stand anywhere in the text, here between two numbers.
        const fs::path file = dir.write("lock", c.text);
        { MarkedFileGuard guard(file, "token-abc"); }
        EXPECT_EQ(!fs::exists(file), c.removed) << c.what;
    }
    // A missing file is no failure; a moved guard releases once, from its new owner.
    MarkedFileGuard missing(dir / "gone", "token-abc");
    missing.release();
    const fs::path file = dir.write("lock", "token-abc");
    MarkedFileGuard first(file, "token-abc");
    // The move must leave `first` with nothing to release, or the old guard would delete a file
    // that its new owner still holds.
    MarkedFileGuard second = std::move(first);
    first.release();
    EXPECT_TRUE(fs::exists(file));
    second.release();
    EXPECT_FALSE(fs::exists(file));
}

// A given instance folder wins over the state file's folder. With neither there is no lock path at
// all.
TEST(InstanceLockPath, FromTheInstanceFolderOrBesideTheStateFile) {
    EXPECT_EQ(instance_lock_path(std::string("/run/q"), fs::path("/home/u/.config/Pendrasolve/state.txt")),
              fs::path("/run/q/instance.lock"));
    EXPECT_EQ(instance_lock_path(std::string(""), std::nullopt), fs::path("instance.lock"));
    EXPECT_EQ(instance_lock_path(std::nullopt, fs::path("/home/u/.config/Pendrasolve/state.txt")),
              fs::path("/home/u/.config/Pendrasolve/instance.lock"));
    EXPECT_EQ(instance_lock_path(std::nullopt, std::nullopt), std::nullopt);
}

TEST(HandOffPath, AbsoluteUnlessARemoteAddressThatNamesNothingHere) {
    test::ScratchDir dir("hand-off-path");
    const fs::path existing = dir.write("host:x", "");
    // The `..` stays in the text: if `a` is a link to a folder elsewhere, shortening a/../b.log to
    // b.log would name another file.
    EXPECT_EQ(hand_off_path("a/../b.log"), (fs::current_path() / "a/../b.log").string()) << "links not resolved";
    EXPECT_EQ(hand_off_path("/abs/x.log"), "/abs/x.log");
    EXPECT_EQ(hand_off_path("user@host:/var/log/syslog"), "user@host:/var/log/syslog");
    EXPECT_EQ(hand_off_path("https://example.org/x.log"), "https://example.org/x.log");
    EXPECT_EQ(hand_off_path(existing.string()), existing.string());
}

}  // namespace
}  // namespace quorvel
