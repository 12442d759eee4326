/*
 * Drives SshReader, which reads byte ranges of a file through a shell script that stays running
 * and answers requests, and the opening and downloading of remote files. The ReadServerProtocol
 * tests put a local sh in the place of ssh through a command factory, so the protocol, restarts
 * and use from several threads are checked without a server. The RealSsh tests go through ssh and
 * skip when the test server is unavailable. CopyPipe feeds the copy loop from local child
 * processes.
 */
#include "remote/ssh_reader.h"

#include <signal.h>

#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "remote/remote_open.h"
#include "support/scratch_dir.h"
#include "support/ssh_server.h"

namespace quorvel {
namespace {

using test::ScratchDir;

// The same length and seed give the same bytes on each run, so a failure can be repeated. The
// bytes include zeros and line feeds, which a reader that treated content as text would mangle.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// The read server run by a local sh instead of over ssh: the same script and protocol. The
// server's pid is written to `pid_file` so a test can kill it between reads.
SshReader::CommandFactory local_factory(const std::filesystem::path& file, const std::filesystem::path& pid_file) {
    // Captures the paths by value: the reader calls the factory again for a restart, long after
    // local_factory has returned.
    return [file, pid_file] {
        // exec replaces the shell but keeps its process id, so the id written by echo $$ is that
        // of the read server itself. Each start overwrites the file, which lets a test see that a
        // new process took over.
        const std::string script = "echo $$ > " + shell_quote(pid_file.string()) + "; exec sh -c " +
                                   shell_quote(read_server_script(file.string()));
        return ProcessCommand{"sh", {"-c", script}};
    };
}

std::string read_range(ReadAt& reader, std::uint64_t offset, std::size_t n) {
    // Filled with 0x7f, not zero, so bytes the reader failed to write cannot pass for the zero
    // padding it gives past the end of the file.
    std::string out(n, '\x7f');
    auto st = reader.read_exact_at(offset, std::span(reinterpret_cast<std::uint8_t*>(out.data()), n));
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a string.
    EXPECT_TRUE(st.has_value()) << (st ? "" : st.error().message);
    return out;
}

TEST(ReadServerProtocol, RandomRangesPastTheEndAndEmptyRequests) {
    ScratchDir dir("read-server");
    const std::string bytes = random_bytes(300001, 7);
    const auto file = dir.write("data.bin", bytes);
    auto connected = SshReader::with_factory(local_factory(file, dir / "pid"));
    ASSERT_TRUE(connected.has_value()) << connected.error();
    EXPECT_EQ(connected->size, bytes.size());
    auto& reader = *connected->reader;
    std::mt19937 rng(1);
    for (int i = 0; i < 40; ++i) {
        const std::uint64_t off = rng() % bytes.size();
        // Cut to what is left of the file, so these reads stay inside it; reads past the end have
        // their own checks below.
        const std::size_t n = std::min<std::size_t>(rng() % 70000, bytes.size() - off);
        EXPECT_EQ(read_range(reader, off, n), bytes.substr(off, n)) << off << "+" << n;
    }
    // Past the end the answer is padded with zeros to the length asked for: 3 bytes of the file,
    // then 5 zeros. A read that starts past the end is all zeros.
    EXPECT_EQ(read_range(reader, bytes.size() - 3, 8), bytes.substr(bytes.size() - 3) + std::string(5, '\0'));
    EXPECT_EQ(read_range(reader, bytes.size() + 100, 4), std::string(4, '\0'));
    EXPECT_EQ(read_range(reader, 5, 0), "");
    // Follows the empty request to show that the stream is still in step: a stray byte left by an
    // earlier answer would shift this one.
    EXPECT_EQ(read_range(reader, 0, 2), bytes.substr(0, 2));
}

TEST(ReadServerProtocol, RestartsAfterTheServerDies) {
    ScratchDir dir("read-server-restart");
    const std::string bytes = random_bytes(5000, 3);
    const auto file = dir.write("f", bytes);
    auto connected = SshReader::with_factory(local_factory(file, dir / "pid"));
    ASSERT_TRUE(connected.has_value()) << connected.error();
    EXPECT_EQ(read_range(*connected->reader, 10, 10), bytes.substr(10, 10));
    const int pid = std::stoi(test::read_file(dir / "pid"));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Gives the killed server's pipes time to close, so the next read meets a dead server and has
    // to start another.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_range(*connected->reader, 100, 1000), bytes.substr(100, 1000));
    // A different process id shows that the answer came from a restarted server.
    EXPECT_NE(std::stoi(test::read_file(dir / "pid")), pid);

    // The file is gone when the next restart happens: the read fails with the server's text.
    std::filesystem::remove(file);
    ASSERT_EQ(::kill(std::stoi(test::read_file(dir / "pid")), SIGKILL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string out(4, '\0');
    auto st = connected->reader->read_exact_at(0, std::span(reinterpret_cast<std::uint8_t*>(out.data()), 4));
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message, file.string() + ": No such file");
}

TEST(ReadServerProtocol, ConcurrentReadersGetTheirOwnAnswers) {
    ScratchDir dir("read-server-threads");
    const std::string bytes = random_bytes(1 << 20, 11);
    const auto file = dir.write("f", bytes);
    auto connected = SshReader::with_factory(local_factory(file, dir / "pid"));
    ASSERT_TRUE(connected.has_value()) << connected.error();
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(static_cast<unsigned>(t));
            for (int i = 0; i < 25; ++i) {
                // Keeps the whole 40000 bytes inside the file, so a mismatch means a wrong answer
                // and not padding.
                const std::uint64_t off = rng() % (bytes.size() - 40000);
                std::string out(40000, '\0');
                auto st = connected->reader->read_exact_at(off, std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
                // The threads share one reader, so answers handed to the wrong caller show up here
                // as wrong bytes. Failures are counted in an atomic and checked once after the
                // join.
                if (!st || out != bytes.substr(off, out.size())) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// One first line from a fake server and whether the open accepts it. size is compared when opens
// is true; the 0 in the other rows is a filler. first_output goes through printf's %b, so a
// backslash and r in it become a carriage return.
struct SizeLineCase {
    const char* label;
    const char* first_output;  // what the fake server prints before the protocol
    bool opens;
    std::uint64_t size;
};

TEST(ReadServerProtocol, SizeLine) {
    const SizeLineCase cases[] = {
        {"digits and blanks", "42  \\r", true, 42},
        {"plus sign", "+42", true, 42},
        {"minus sign", "-42", false, 0},
        {"letter among digits", "4x2", false, 0},
        {"empty line", "", false, 0},
        {"login banner first", "Welcome to the server", false, 0},
    };
    for (const auto& c : cases) {
        // The error text is written before the size line, so it is there when the open gives up.
        const std::string script =
            std::string("echo 'why it failed' >&2; printf '%b\\n' '") + c.first_output + "'; exec cat >/dev/null";
        // The trailing cat keeps the fake server alive until its input closes, so a refused open
        // is caused by the line it printed and not by an early exit.
        auto connected = SshReader::with_factory([script] { return ProcessCommand{"sh", {"-c", script}}; });
        EXPECT_EQ(connected.has_value(), c.opens) << c.label;
        if (connected.has_value()) {
            EXPECT_EQ(connected->size, c.size) << c.label;
        } else {
            EXPECT_EQ(connected.error(), "why it failed") << c.label;
        }
    }
    // With nothing on stderr to quote, the message falls back to the exit code.
    auto silent = SshReader::with_factory([] { return ProcessCommand{"sh", {"-c", "exit 5"}}; });
    ASSERT_FALSE(silent.has_value());
    EXPECT_EQ(silent.error(), "ssh exited with code 5");
}

class RealSsh : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.available()) GTEST_SKIP() << "no ssh server for this test: " << server_.why_not();
        settings_.ssh_config = server_.client_config().string();
    }
    RemoteAddress::Ssh address(const std::string& path) const { return {server_.target(), path, std::nullopt}; }
    test::SshServer server_;
    RemoteSettings settings_;
};

TEST_F(RealSsh, ReadsAFileInPlace) {
    ScratchDir dir("ssh-read");
    const std::string bytes = random_bytes(700000, 5);
    // The quote and blanks in the name have to survive the remote shell.
    const auto file = dir.write("it's a file.bin", bytes);
    auto connected = SshReader::connect(address(file.string()), settings_);
    ASSERT_TRUE(connected.has_value()) << connected.error();
    EXPECT_EQ(connected->size, bytes.size());
    std::mt19937 rng(9);
    for (int i = 0; i < 20; ++i) {
        const std::uint64_t off = rng() % bytes.size();
        const std::size_t n = std::min<std::size_t>(rng() % 262144, bytes.size() - off);
        EXPECT_EQ(read_range(*connected->reader, off, n), bytes.substr(off, n));
    }
}

TEST_F(RealSsh, MissingFileFolderAndRefusedHostKey) {
    ScratchDir dir("ssh-missing");
    auto missing = SshReader::connect(address((dir / "nope.log").string()), settings_);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), (dir / "nope.log").string() + ": No such file");
    // The script tests for a regular file, so a folder gets the same message as a missing one.
    auto folder = SshReader::connect(address(dir.path().string()), settings_);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), dir.path().string() + ": No such file");

    const auto file = dir.write("x", "abc");
    RemoteSettings wrong = settings_;
    wrong.ssh_config = server_.wrong_host_key_config().string();
    auto refused = SshReader::connect(address(file.string()), wrong);
    ASSERT_FALSE(refused.has_value());
    // A refused host key is a failure of ssh itself, so the sign-in hint is added; the missing
    // file above gets its bare message.
    EXPECT_NE(refused.error().find(kSshSignInHint), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

TEST_F(RealSsh, OpenInPlaceAndWholeDownload) {
    ScratchDir dir("ssh-open");
    const std::string text = random_bytes(300000, 8);
    const auto file = dir.write("remote.log", text);
    const RemoteAddress addr{address(file.string())};
    RemoteOpenResult opened = open_remote_source(addr, settings_);
    ASSERT_TRUE(std::holds_alternative<OpenedRemote>(opened)) << std::get<std::string>(opened);
    const auto& o = std::get<OpenedRemote>(opened);
    EXPECT_TRUE(o.source->is_remote());
    EXPECT_EQ(o.source->size(), text.size());
    ASSERT_TRUE(o.ssh_address.has_value());
    EXPECT_EQ(o.ssh_address->path, file.string());
    std::string first(1000, '\0');
    // Reads from the middle of the file, which needs no download of what comes before it.
    ASSERT_TRUE(o.source->read_exact_at(200000, std::span(reinterpret_cast<std::uint8_t*>(first.data()), first.size())));
    EXPECT_EQ(first, text.substr(200000, 1000));

    std::string got;
    // The download arrives in pieces, so the sink appends each one and the joined text is compared
    // at the end.
    ByteWriter sink = [&](std::string_view b) -> IoStatus {
        got.append(b);
        return {};
    };
    ProgressCounter done;
    auto n = download_remote_file(addr, sink, done, ProgressCounter{}, {}, settings_);
    ASSERT_TRUE(n.has_value()) << n.error();
    EXPECT_EQ(got, text);
    EXPECT_EQ(done.get(), text.size());

    const RemoteAddress missing{address((dir / "gone.log").string())};
    auto failed = download_remote_file(missing, sink, done, ProgressCounter{}, {}, settings_);
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().find("No such file"), std::string::npos) << failed.error();
    RemoteOpenResult not_opened = open_remote_source(missing, settings_);
    ASSERT_TRUE(std::holds_alternative<std::string>(not_opened));
    EXPECT_EQ(std::get<std::string>(not_opened), (dir / "gone.log").string() + ": No such file");

    CancelFlag cancel;
    cancel.set();
    // The missing file is deliberate: the transfer has a reason to fail, and the cancel must still
    // win over it.
    auto cancelled = download_remote_file(missing, sink, done, ProgressCounter{}, cancel, settings_);
    ASSERT_TRUE(cancelled.has_value());  // a cancel is not a failure, whatever ssh said
}

TEST(CopyPipe, CopiesUntilTheEndAndStopsOnCancel) {
    // 700000 bytes are more than a pipe holds by default on Linux, so the copy has to loop while
    // the child is still writing.
    auto child = ChildProcess::spawn(ProcessCommand{"sh", {"-c", "head -c 700000 /dev/zero | tr '\\0' x"},
                                                    platform::StreamMode::Null, platform::StreamMode::Pipe});
    ASSERT_TRUE(child.has_value());
    std::uint64_t seen = 0;
    ByteWriter count = [&](std::string_view b) -> IoStatus {
        seen += b.size();
        return {};
    };
    // The pipe is drained before the wait below. In the other order the child would block on a
    // full pipe and never exit.
    auto copied = copy_pipe_to_file(child->take_stdout(), count, ProgressCounter{}, std::nullopt);
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(*copied, 700000u);
    EXPECT_EQ(seen, 700000u);
    EXPECT_EQ(child->wait().value(), 0);

    auto endless = ChildProcess::spawn(ProcessCommand{"sh", {"-c", "exec cat /dev/zero"}, platform::StreamMode::Null,
                                                      platform::StreamMode::Pipe});
    ASSERT_TRUE(endless.has_value());
    CancelFlag cancel;
    // Sets the flag from inside the copy, during the first piece. The source never ends, so the
    // cancel is what stops the loop, and the result is the count copied so far, not an error.
    ByteWriter stop_soon = [&](std::string_view) -> IoStatus {
        cancel.set();
        return {};
    };
    auto stopped = copy_pipe_to_file(endless->take_stdout(), stop_soon, std::nullopt, cancel);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_GT(*stopped, 0u);

    // An error from the writer ends the copy and comes back with its message unchanged.
    ByteWriter failing = [](std::string_view) -> IoStatus { return io_fail(IoError::other("no space")); };
    auto again = ChildProcess::spawn(ProcessCommand{"sh", {"-c", "echo hi"}, platform::StreamMode::Null,
                                                    platform::StreamMode::Pipe});
    auto failed = copy_pipe_to_file(again->take_stdout(), failing, std::nullopt, std::nullopt);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "no space");
}

}  // namespace
}  // namespace quorvel
