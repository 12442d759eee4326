/*
 * Reads through a ProgressReader, which adds the bytes it gets to a shared counter and refuses to
 * read once its cancel flag is set. Copies of the flag and the counter share their state, so a
 * test can cancel and watch progress from outside the reader. The source is either a function
 * dealing out short chunks of a string or a file descriptor, and a successful read of 0 bytes
 * marks the end.
 */
#include "jobs/progress_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// A source that hands out at most `step` bytes of `data` per read.
ProgressReader::ReadFn chunked_source(std::string data, std::size_t step) {
    // The closure owns the data and its position, and is mutable because each call moves pos
    // forward.
    return [data = std::move(data), step, pos = std::size_t{0}](std::span<std::uint8_t> buf) mutable
           -> IoResult<std::size_t> {
        // The smallest of chunk, room and remainder: 300, 256 and 1000 give 256. At the end the
        // remainder is 0, which reports the end.
        const std::size_t n = std::min({step, buf.size(), data.size() - pos});
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos), n, buf.begin());
        pos += n;
        return n;
    };
}

TEST(ProgressReader, CountsEveryByteReadAndStopsOnceCancelled) {
    CancelFlag cancel;
    ProgressCounter done;
    ProgressReader reader(chunked_source(std::string(1000, 'x'), 300), cancel, done);
    std::vector<std::uint8_t> buf(256);

    auto n = reader.read(buf);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, 256u);
    EXPECT_EQ(done.get(), 256u);

    cancel.set();
    auto stopped = reader.read(buf);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().message, "cancelled");
    EXPECT_EQ(stopped.error().kind, IoErrorKind::Cancelled);
    EXPECT_EQ(done.get(), 256u) << "a cancelled read must not count";
}

TEST(ProgressReader, ReadFullCrossesShortReadsUpToTheEnd) {
    ProgressCounter done;
    ProgressReader reader(chunked_source("abcdefghij", 3), CancelFlag(), done);
    std::vector<std::uint8_t> buf(8);
    // One read gives at most 3 bytes, so filling 8 takes several: 3, 3 and 2.
    auto n = reader.read_full(buf);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, 8u);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), "abcdefgh");
    // Only "ij" is left. Reaching the end early is a success with a smaller count, not an error.
    n = reader.read_full(buf);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, 2u);
    EXPECT_EQ(done.get(), 10u);
    n = reader.read(buf);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, 0u);
}

TEST(ProgressReader, OverAFileDescriptor) {
    const auto path = std::filesystem::path(testing::TempDir()) / "progress_reader_fd.txt";
    { std::ofstream(path, std::ios::binary) << std::string(5000, 'q'); }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ProgressCounter done;
    // The descriptor stays the test's to close, which it does after the last read.
    auto reader = ProgressReader::over_fd(fd, CancelFlag(), done);
    std::vector<std::uint8_t> buf(4096);
    std::size_t total = 0;
    for (;;) {
        // With a 4096-byte buffer, 5000 bytes need at least two reads, and one more to see the
        // end.
        auto n = reader.read(buf);
        ASSERT_TRUE(n.has_value());
        if (*n == 0) break;
        total += *n;
    }
    EXPECT_EQ(total, 5000u);
    EXPECT_EQ(done.get(), 5000u);
    ::close(fd);
    std::filesystem::remove(path);

    // A failing source gives its own error, not "cancelled".
    auto bad = ProgressReader::over_fd(-1, CancelFlag(), done);
    // Descriptor -1 is never open, so the system refuses the read with EBADF, and that code has to
    // come through.
    auto err = bad.read(buf);
    ASSERT_FALSE(err.has_value());
    EXPECT_EQ(err.error().os_code, EBADF);
    EXPECT_NE(err.error().kind, IoErrorKind::Cancelled);
}

}  // namespace
}  // namespace quorvel
