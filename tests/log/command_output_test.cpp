/*
 * Feeds read_child_output through two real pipes and checks what reaches the output file, the byte
 * counts, the kept tail of standard error and the errors told. A thread writes to the pipes while
 * the test thread reads, because the call returns only after both streams end or fail. Most tests
 * go through run(), which also reads the file back; the two write-failure tests build their pipes
 * themselves to pass a descriptor that cannot be written.
 */
#include "log/command_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/scratch_dir.h"

namespace quorvel {
namespace {

// Loops because write may take only part of the bytes. A failed assertion leaves just this
// function, so the calling thread still goes on to close its pipe ends.
void write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        ASSERT_GT(n, 0);
        s.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A child stand-in: two pipes whose write ends a test thread feeds.
struct Pipes {
    int out[2];
    int err[2];
    Pipes() {
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(err), 0);
    }
};

struct PumpRun {
    IoResult<ChildOutput> result = io_fail(IoError::other("not run"));
    std::string file;
};

// Runs one read against a fresh out.log. The feed also gets the path, so that a test can look at
// the file while the reading is still going on.
template <class Feed>
PumpRun run(const test::ScratchDir& dir, Feed feed, const ProgressPair* progress = nullptr) {
    auto path = dir / "out.log";
    std::filesystem::remove(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    Pipes p;
    // The feed needs its own thread: a pipe holds a limited amount, so a large write blocks until
    // the other side reads. Closing both write ends afterwards gives the reader its end of file.
    std::thread writer([&] {
        feed(p.out[1], p.err[1], path);
        ::close(p.out[1]);
        ::close(p.err[1]);
    });
    PumpRun r;
    r.result = read_child_output(p.out[0], p.err[0], fd, progress);
    writer.join();
    r.file = test::read_file(path);
    return r;
}

TEST(ReadChildOutput, WholeLinesOnly) {
    test::ScratchDir dir("child-output");
    // Starts at a value other than 0, so the check below passes only if the size was really taken
    // during the pause.
    std::uintmax_t size_in_pause = 99;
    PumpRun r = run(dir, [&](int out, int, const std::filesystem::path& path) {
        write_all(out, "a");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        size_in_pause = std::filesystem::file_size(path);
        write_all(out, "b\nlast without break");
    });
    ASSERT_TRUE(r.result);
    // The lone "a" was held back until its line was whole. The last text has no break and is still
    // written once the stream ends, 21 bytes in all.
    EXPECT_EQ(size_in_pause, 0u);
    EXPECT_EQ(r.file, "ab\nlast without break");
    EXPECT_EQ(r.result->bytes, r.file.size());
}

TEST(ReadChildOutput, StderrFilterAndTail) {
    test::ScratchDir dir("child-output");
    ProgressPair progress = ProgressPair::new_pair(0);
    PumpRun only_notice = run(
        dir,
        [](int, int err, const std::filesystem::path&) {
            write_all(err, "Warning: Permanently added 'h' (ED25519) to the list of known hosts.\r\n");
        },
        &progress);
    ASSERT_TRUE(only_notice.result);
    // The known-hosts notice is dropped everywhere: from the file, the tail and the byte count.
    // The next run shows that a line sharing only its beginning is kept.
    EXPECT_EQ(only_notice.file, "");
    EXPECT_EQ(only_notice.result->stderr_tail, "");
    EXPECT_EQ(only_notice.result->bytes, 0u);

    PumpRun short_prefix = run(dir, [](int, int err, const std::filesystem::path&) { write_all(err, "Warning: Permanently\n"); });
    ASSERT_TRUE(short_prefix.result);
    EXPECT_EQ(short_prefix.file, "Warning: Permanently\n");

    std::string big;
    for (int i = 0; i < 1024; ++i) big += "error 123\n";  // 10 KiB
    PumpRun tail = run(dir, [&](int out, int err, const std::filesystem::path&) {
        write_all(out, "out line\n");
        write_all(err, big);
    }, &progress);
    ASSERT_TRUE(tail.result);
    // Only the size is compared, as the order of the two streams in the file is not fixed: 10,240
    // bytes of errors plus 9 of "out line" and its break.
    EXPECT_EQ(tail.file.size(), big.size() + 9);
    // The tail is cut by bytes, not lines: 4,096 is 409 lines of ten bytes and 6 more, so it
    // begins with "r 123".
    EXPECT_EQ(tail.result->stderr_tail, big.substr(big.size() - 4096));
    EXPECT_EQ(progress.done.get(), big.size() + 9);
}

TEST(ReadChildOutput, LongLineInPieces) {
    test::ScratchDir dir("child-output");
    std::string line(3 << 20, 'x');
    PumpRun r = run(dir, [&](int out, int, const std::filesystem::path&) { write_all(out, line); });
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.file, line);
}

TEST(ReadChildOutput, WriteFailure) {
    Pipes p;
    // A descriptor opened for reading only makes the write fail, whatever the device.
    int bad = ::open("/dev/null", O_RDONLY);
    std::thread writer([&] {
        write_all(p.out[1], "line\n");
        ::close(p.out[1]);
        ::close(p.err[1]);
    });
    auto r = read_child_output(p.out[0], p.err[0], bad, nullptr);
    writer.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoErrorKind::Other);
}

// A full disk under a followed command: the first failed write asks to stop the command, whose
// streams would otherwise stay open (a follow that goes on running, writing to the other stream
// or nothing at all) and the failure untold; once stopped, both end and the failure is told.
TEST(ReadChildOutput, AWriteThatFailsStopsTheCommandAndTellsWhy) {
    for (const bool on_stderr : {true, false}) {
        SCOPED_TRACE(on_stderr ? "standard error" : "standard output");
        Pipes p;
        // /dev/full opens normally but fails each write with "no space left". It is checked before
        // the thread starts, since a failed assertion returns and destroying a joinable thread
        // would end the process.
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        std::atomic<int> stops{0};
        std::thread command([&] {
            write_all(on_stderr ? p.err[1] : p.out[1], "No journal files were found.\n");
            // A follow runs until it is stopped (a minute at most here).
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (stops.load() == 0 && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::close(p.out[1]);
            ::close(p.err[1]);
        });
        const auto started = std::chrono::steady_clock::now();
        // The callback raises the counter that the command thread polls; that thread then closes
        // both pipes, which lets the read end.
        auto r = read_child_output(p.out[0], p.err[0], full, nullptr, [&] { stops.fetch_add(1); });
        command.join();
        EXPECT_EQ(stops.load(), 1);
        // Half of the command's 60-second limit, so a command that ran out its time is told apart
        // from one that was stopped.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "the command was not stopped";
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().message.find("space"), std::string::npos) << r.error().message;
    }
}

}  // namespace
}  // namespace quorvel
