// Standard input capture: what arrives on the input reaches the capture file piece by piece,
// while the writer is still writing.
#include "app/shell/stdin_capture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/scratch_dir.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits up to 3 s (on a quiet machine) for the file to hold `expected`.
bool file_reaches(const fs::path& path, const std::string& expected) {
    return test::wait_until([&] { return test::read_file(path) == expected; }, std::chrono::seconds(3));
}

TEST(StdinCapture, SlowInputReachesTheFileAsItArrives) {
    test::ScratchDir dir("stdin-capture");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // An older capture of a process with the same id is replaced.
    const fs::path expected_path = stdin_capture_path(dir.path());
    fs::create_directories(expected_path.parent_path());
    { std::ofstream(expected_path) << "stale text of an earlier run\n"; }

    auto file = start_stdin_capture(dir.path(), fds[0]);
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(*file, expected_path);
    EXPECT_EQ(file->parent_path().filename(), std::to_string(::getpid()) + "-stdin");
    EXPECT_TRUE(file_reaches(*file, ""));

    std::string sent;
    for (int i = 0; i < 3; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        ASSERT_EQ(::write(fds[1], line.data(), line.size()), ssize_t(line.size()));
        sent += line;
        EXPECT_TRUE(file_reaches(*file, sent)) << "after " << i + 1 << " lines, with the writer still open";
    }
    // A piece larger than one read arrives whole.
    const std::string big(3 * kStdinReadPiece + 5, 'b');
    ASSERT_EQ(::write(fds[1], big.data(), big.size()), ssize_t(big.size()));
    sent += big;
    EXPECT_TRUE(file_reaches(*file, sent));
    ::close(fds[1]);
    EXPECT_TRUE(file_reaches(*file, sent));

    struct stat st {};
    ASSERT_EQ(::stat(file->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::close(fds[0]);
}

TEST(StdinCapture, AFolderThatCannotBeMadeIsTheSystemsError) {
    test::ScratchDir dir("stdin-capture-error");
    const fs::path blocker = dir.write("not-a-folder", "x");
    auto file = start_stdin_capture(blocker, STDIN_FILENO);
    ASSERT_FALSE(file);
    EXPECT_FALSE(file.error().message.empty());
}

}  // namespace
}  // namespace quorvel
