/*
 * Checks path helpers against real files in scratch folders, and two text cutters on plain
 * strings. The successor tests build a folder, give its entries chosen modification times, then
 * pass `now` explicitly, so ages are simulated without waiting. Each folder is named after the
 * process id and emptied when requested, so a test starts without earlier entries. One test also
 * changes the current folder, which the whole process shares, and puts it back at its end.
 */
#include "file/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// Asking again for the same name in one process deletes what the earlier call returned, so two
// folders of one name can't be used side by side.
fs::path fresh_dir(const char* name) {
    auto dir = fs::path(::testing::TempDir()) / "quorvel-paths" / (std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The time is set after the write, because writing would replace it with the present. A failed
// assertion here leaves only this helper; the calling test records the failure and goes on.
void touch(const fs::path& p, Clock::time_point written) {
    std::ofstream(p) << "x";
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
    struct timespec t[2];
    t[0].tv_sec = t[1].tv_sec = ns / 1'000'000'000;
    t[0].tv_nsec = t[1].tv_nsec = ns % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(Paths, LongPathIsTheAbsolutePath) {
    EXPECT_EQ(wide_long_path("/var/log/a.log"), fs::path("/var/log/a.log"));
    EXPECT_EQ(wide_long_path("data/a.log"), fs::current_path() / "data/a.log");
    EXPECT_TRUE(wide_long_path("x").is_absolute());
}

TEST(Paths, DisplayPathIsTheLossyText) {
    EXPECT_EQ(display_path("/home/u/журнал.log"), "/home/u/журнал.log");
    // The literal is split because `b` is a hex digit and would otherwise be read as part of the
    // `\xff` escape. The invalid byte becomes U+FFFD, three bytes in UTF-8.
    EXPECT_EQ(display_path(fs::path(std::string("/tmp/a\xff" "b"))), "/tmp/a\xEF\xBF\xBD" "b");
    EXPECT_EQ(display_path(fs::path(std::string("\xC3"))), "\xEF\xBF\xBD");
    EXPECT_EQ(display_path(""), "");
}

TEST(Paths, LocalTemporaryFilesAreNotOnARemoteDrive) {
    auto dir = fresh_dir("remote");
    touch(dir / "f", Clock::now());
    EXPECT_FALSE(is_remote_drive(dir / "f"));
    EXPECT_FALSE(is_remote_drive(dir / "missing"));  // cannot tell: mapped
}

TEST(FindRotatedSuccessor, PicksTheNewestRecentSiblingSharingTheStem) {
    const auto now = Clock::now();
    auto dir = fresh_dir("rotated");
    touch(dir / "app.log", now);
    touch(dir / "app.log.1", now - std::chrono::seconds(10));
    touch(dir / "app.log.2", now - std::chrono::seconds(100));
    touch(dir / "app-old.log", now - std::chrono::hours(1));
    touch(dir / "other.log", now);
    fs::create_directory(dir / "app-dir");
    fs::create_symlink(dir / "app.log.1", dir / "app-link");
    // The watched file has the newest time of the regular files sharing the stem, yet is not its
    // own successor. `app-old.log` shares the stem but is an hour old; `other.log` is fresh but
    // has another stem.
    EXPECT_EQ(find_rotated_successor(dir / "app.log", now), dir / "app.log.1");
    // 105 seconds later app.log.2 has fallen out of the two minutes, app.log.1 has not.
    EXPECT_EQ(find_rotated_successor(dir / "app.log", now + std::chrono::seconds(105)), dir / "app.log.1");
    fs::remove(dir / "app.log.1");
    EXPECT_EQ(find_rotated_successor(dir / "app.log", now), dir / "app.log.2");
    // With app.log.1 gone, app.log.2 is 100 + 105 = 205 seconds old, beyond the 120 allowed.
    EXPECT_EQ(find_rotated_successor(dir / "app.log", now + std::chrono::seconds(105)), std::nullopt);
    touch(dir / "app.log.1", now - std::chrono::seconds(10));
    EXPECT_EQ(find_rotated_successor(dir / "app.log", now + std::chrono::seconds(200)), std::nullopt);
    // The folder and the link are newer than app.log.1 but never candidates.
    EXPECT_EQ(find_rotated_successor(dir / "app.log", now), dir / "app.log.1");
    EXPECT_EQ(find_rotated_successor(dir / "nothing-here.log", now), std::nullopt);
    EXPECT_EQ(find_rotated_successor(dir / "no-folder" / "a.log", now), std::nullopt);
    EXPECT_EQ(find_rotated_successor(fs::path(), now), std::nullopt);
    // A bare file name has no folder: the current folder is not searched, even when it holds a
    // fresh sibling.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    EXPECT_EQ(find_rotated_successor("app.log", now), std::nullopt);
    // The result keeps the `./` prefix of the path given. The checks here are EXPECT, not ASSERT,
    // so a failure still reaches the line restoring the current folder.
    EXPECT_EQ(find_rotated_successor("./app.log", now), fs::path("./app.log.1"));
    fs::current_path(before);
}

TEST(FindRotatedSuccessor, EqualTimesGoToTheEntryListedLater) {
    const auto now = Clock::now();
    auto dir = fresh_dir("ties");
    touch(dir / "srv.log", now);
    const auto same = now - std::chrono::seconds(5);
    for (const char* name : {"srv.1", "srv.2", "srv.3", "srv.4"}) touch(dir / name, same);
    // Directory order is unspecified, so the expected winner is found by listing the folder rather
    // than by name.
    fs::path last_listed;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename() != "srv.log") last_listed = e.path();
    }
    EXPECT_EQ(find_rotated_successor(dir / "srv.log", now), last_listed);
}

TEST(FindRotatedSuccessor, StemRules) {
    const auto now = Clock::now();
    struct Case {
        const char* watched;
        const char* sibling;
        bool found;
    };
    const Case cases[] = {
        {"a.b.c", "a.b-old", true},      // stem is up to the last dot
        {"a.b.c", "a.x", false},
        {".bashrc", ".bashrc.bak", true},  // a leading dot is not an extension
        {".bashrc", ".bash_history", false},
        {"plain", "plain.1", true},      // no dot: the whole name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.watched) + " / " + c.sibling);
        // Emptying the folder for each case matters: a leftover `.bashrc.bak` would be found in
        // the `.bash_history` case, which expects nothing.
        auto dir = fresh_dir("stem");
        touch(dir / c.watched, now);
        touch(dir / c.sibling, now);
        auto r = find_rotated_successor(dir / c.watched, now);
        EXPECT_EQ(r.has_value(), c.found);
        if (c.found && r) {
            EXPECT_EQ(*r, dir / c.sibling);
        }
    }
}

// Forty characters pass unchanged; 41 become 39 plus the ellipsis, again 40. The Cyrillic cases
// take two bytes a letter, so counting bytes would wrongly cut the 80-byte string.
TEST(TextCutters, TruncateTo40CharsCountsCharacters) {
    const std::string forty(40, 'a');
    struct Case {
        std::string in, out;
    };
    std::string cyr40;
    for (int i = 0; i < 40; ++i) cyr40 += "ж";
    std::string cyr39;
    for (int i = 0; i < 39; ++i) cyr39 += "ж";
    const Case cases[] = {
        {"", ""},
        {"short", "short"},
        {forty, forty},
        {forty + "b", std::string(39, 'a') + "…"},
        {cyr40, cyr40},
        {cyr40 + "ж", cyr39 + "…"},
        {std::string(100, 'z'), std::string(39, 'z') + "…"},
    };
    for (const Case& c : cases) EXPECT_EQ(truncate_to_40_chars(c.in), c.out) << c.in;
}

TEST(TextCutters, PreviewTextCutsAndBlanksControls) {
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += static_cast<char>('a' + i % 26);
    hundred[3] = '\t';
    hundred[50] = '\n';
    std::string expected = hundred.substr(0, 80);
    expected[3] = ' ';
    expected[50] = ' ';
    EXPECT_EQ(preview_text(hundred, 80), expected);
    EXPECT_EQ(preview_text(hundred, 0), "");
    EXPECT_EQ(preview_text("", 80), "");
    // U+0085 is two bytes in UTF-8 but becomes one space, as DEL and the carriage return do.
    EXPECT_EQ(preview_text("a\x7f" "b\xC2\x85" "cé\r", 80), "a b c" "é ");
    EXPECT_EQ(preview_text("日本語テキスト", 3), "日本語");
}

}  // namespace
}  // namespace quorvel
