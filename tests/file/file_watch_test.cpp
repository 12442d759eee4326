// The file watch against real files in a scratch folder: each case loads a file, changes it the
// way logs and editors do, and checks the reports of the polls that follow.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "file/file_watch.h"
#include "jobs.h"
#include "support/scratch_dir.h"
#include "support/wait.h"

namespace quorvel {

void PrintTo(const WatchedFileChange& c, std::ostream* os) {
    *os << "deleted " << c.deleted << " grew " << c.grew << " shrank " << c.shrank << " replaced " << c.replaced;
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

const fs::path kLog = "app.log";

// The start of a watch over the file as it is now, as the tab would record it after loading.
WatchStart loaded(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return WatchStart{path, static_cast<std::uint64_t>(st.st_size),
                      file_time_from_unix(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec))};
}

void append(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

// Removes the file while a second link keeps its inode in use, so that a file made at the path
// afterwards cannot get the same inode number (file systems reuse freed numbers at once).
void remove_keeping_inode(const test::ScratchDir& d) {
    fs::create_hard_link(d.path() / kLog, d.path() / "kept-inode");
    fs::remove(d.path() / kLog);
}

// Moves the file's time on by a second, so that a rewrite is seen even on coarse clocks.
void touch_later(const fs::path& path) { fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1)); }

WatchedFileChange flags(bool deleted, bool grew, bool shrank, bool replaced) {
    WatchedFileChange c;
    c.deleted = deleted;
    c.grew = grew;
    c.shrank = shrank;
    c.replaced = replaced;
    return c;
}

// One step of a case: something done to the folder, then what the next poll must report.
struct Step {
    std::function<void(const test::ScratchDir&)> act;
    std::optional<WatchedFileChange> expected;
    std::optional<std::string> old_path_name;  // the name expected as probable_old_path
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(FileWatch, ReportsWhatChangedAgainstTheLoadedFile) {
    const auto nothing = [](const test::ScratchDir&) {};
    const std::vector<Case> cases = {
        {"untouched file reports nothing", {{nothing, std::nullopt, {}}, {nothing, std::nullopt, {}}}},
        {"appends report once per changed size",
         {{[](const auto& d) { append(d.path() / kLog, "more\n"); }, flags(false, true, false, false), {}},
          {nothing, std::nullopt, {}},
          {[](const auto& d) { append(d.path() / kLog, "and more\n"); }, flags(false, true, false, false), {}}}},
        {"rewritten in place with the same length reports no flag",
         {{[](const auto& d) {
               d.write("app.log", "LINE ONE\nLINE TWO\n");
               touch_later(d.path() / kLog);
           },
           flags(false, false, false, false), {}},
          {nothing, std::nullopt, {}}}},
        {"truncated in place shrinks without replacement",
         {{[](const auto& d) { fs::resize_file(d.path() / kLog, 4); }, flags(false, false, true, false), {}}}},
        {"rotation by rename names the moved copy",
         {{[](const auto& d) {
               fs::rename(d.path() / kLog, d.path() / "app.log.1");
               d.write("app.log", "new\n");
           },
           flags(false, false, true, true), "app.log.1"}}},
        {"atomic save by rename is a replacement",
         {{[](const auto& d) {
               d.write("other.tmp", "line one\nline TWO\n");
               fs::rename(d.path() / "other.tmp", d.path() / kLog);
           },
           flags(false, false, false, true), {}}}},
        {"deleted after the second failed poll, once, and back again",
         {{[](const auto& d) { remove_keeping_inode(d); }, std::nullopt, {}},
          {nothing, flags(true, false, true, false), {}},
          {nothing, std::nullopt, {}},
          {nothing, std::nullopt, {}},
          {[](const auto& d) { d.write("app.log", "line one\nline two\nline three\n"); }, flags(false, false, false, true), {}}}},
        {"a file briefly absent while replaced is not deleted",
         {{[](const auto& d) { remove_keeping_inode(d); }, std::nullopt, {}},
          {[](const auto& d) { d.write("app.log", "line one\n"); }, flags(false, false, true, true), {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir("file-watch");
        const fs::path log = dir.write("app.log", "line one\nline two\n");
        FileWatcher watcher(loaded(log));
        ASSERT_TRUE(watcher.starting_identity().has_value());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = c.steps[i];
            step.act(dir);
            std::optional<WatchedFileChange> got = watcher.poll(Clock::now());
            ASSERT_EQ(got.has_value(), step.expected.has_value());
            if (!got) continue;
            std::optional<fs::path> old_path = got->probable_old_path;
            got->probable_old_path.reset();
            EXPECT_EQ(*got, *step.expected);
            if (step.old_path_name) {
                ASSERT_TRUE(old_path.has_value());
                EXPECT_EQ(old_path->filename(), *step.old_path_name);
            }
        }
    }
}

TEST(FileWatch, RotatedCopyMustBeRecent) {
    test::ScratchDir dir("file-watch");
    const fs::path log = dir.write("app.log", "line one\nline two\n");
    FileWatcher watcher(loaded(log));
    fs::rename(log, dir / "app.log.1");
    dir.write("app.log", "x\n");
    // Seen from three minutes later the moved copy is too old to be the rotated one.
    const auto got = watcher.poll(Clock::now() + std::chrono::minutes(3));
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->replaced);
    EXPECT_FALSE(got->probable_old_path.has_value());
}

TEST(FileWatch, UnknownStartingIdentityNeverReportsReplacement) {
    test::ScratchDir dir("file-watch");
    const fs::path log = dir / "later.log";
    FileWatcher watcher(WatchStart{log, 0, std::nullopt});
    EXPECT_FALSE(watcher.starting_identity().has_value());
    dir.write("later.log", "now it exists\n");
    const auto got = watcher.poll(Clock::now());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, flags(false, true, false, false));
    fs::remove(log);
    dir.write("later.log", "now it exists, and longer\n");
    const auto again = watcher.poll(Clock::now());
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->replaced);
}

// The thread body: reports arrive as the file changes, and the stop flag ends it within a tick.
TEST(FileWatch, LoopReportsAndStopsWithinATick) {
    test::ScratchDir dir("file-watch");
    const fs::path log = dir.write("app.log", "line one\n");
    CancelFlag cancel;
    std::mutex mutex;
    std::vector<WatchedFileChange> reports;
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> ended_future = ended->get_future();
    spawn_worker("watch", [&, start = loaded(log), ended] {
        run_file_watch(
            start, cancel,
            [&](const WatchedFileChange& c) {
                std::lock_guard lock(mutex);
                reports.push_back(c);
            },
            WatchTiming{std::chrono::milliseconds(10), 2});
        ended->set_value();
    });
    append(log, "line two\n");
    (void)test::wait_until([&] {
        std::lock_guard lock(mutex);
        return !reports.empty();
    }, std::chrono::seconds(10));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(reports[0].grew);
    }
    cancel.set();
    ASSERT_EQ(ended_future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

// The flag is looked at every tick, not only at each poll: at the real tick with polls hours
// apart the loop still ends once the flag is set. A bound on wall time would fail on a busy
// machine; a loop that waited for its next poll would not end within the test's life.
TEST(FileWatch, StopsAtTheNextTickNotTheNextPoll) {
    test::ScratchDir dir("file-watch");
    const fs::path log = dir.write("app.log", "line one\n");
    CancelFlag cancel;
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> ended_future = ended->get_future();
    const WatchTiming hours_between_polls{WatchTiming{}.tick, 1'000'000};
    spawn_worker("watch", [start = loaded(log), cancel, ended, hours_between_polls] {
        run_file_watch(start, cancel, [](const WatchedFileChange&) {}, hours_between_polls);
        ended->set_value();
    });
    // Let the loop enter its first wait between polls before the flag is set.
    ASSERT_EQ(ended_future.wait_for(std::chrono::milliseconds(250)), std::future_status::timeout);
    cancel.set();
    ASSERT_EQ(ended_future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

}  // namespace
}  // namespace quorvel
