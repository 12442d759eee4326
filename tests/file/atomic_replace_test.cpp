/*
 * Exercises replacing a file by a temporary one written beside it, on a real folder with real
 * links, pipes and processes. A test writes the new content to a temporary path, hands that path
 * and the target to a replace function, and then checks the target, its backup and the complete
 * list of names, so that a leftover file shows up as well. Forked children are used where a
 * process has to die in the middle of a save or has to be known as ended. The temporary's name
 * carries a process id, and the cleanup of leftovers rests on it.
 */
#include "file/atomic_replace.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <set>

#include "support/scratch_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

// Gives each test its own scratch folder and short helpers for it. The write helper takes a name
// relative to that folder, while temp_for asks the code under test for the temporary's path.
class AtomicReplace : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const std::string& bytes) { return scratch_.write(name, bytes); }
    static std::string read(const fs::path& p) { return test::read_file(p); }
    std::vector<std::string> names() const { return scratch_.names(); }
    // A temporary file beside `target` holding `bytes`, named for this process.
    static fs::path temp_for(const fs::path& target, const std::string& bytes) {
        // The path depends on the target and on the calling process, so a forked child that calls
        // this gets a name with its own id.
        const fs::path temp = temp_path_beside(target);
        // The stream is a temporary object that closes at the end of this statement, so the bytes
        // are in the file before a caller replaces anything.
        std::ofstream(temp, std::ios::binary) << bytes;
        return temp;
    }
    // Must be declared before dir_, which refers to the path inside it; members are initialised in
    // the order of declaration.
    test::ScratchDir scratch_{"replace"};
    const fs::path& dir_ = scratch_.path();
};

// Checks the shape of the name: a dot, the target's name, the process id, a dash, a varying part
// and the ending. The cleanup tests further down write names of this shape by hand.
TEST_F(AtomicReplace, TempNameSitsBesideTheTargetAndNamesProcessAndTime) {
    const fs::path temp = temp_path_beside(dir_ / "report.txt");
    EXPECT_EQ(temp.parent_path(), dir_);
    const std::string name = temp.filename().string();
    const std::string prefix = ".report.txt." + std::to_string(::getpid()) + "-";
    EXPECT_EQ(name.substr(0, prefix.size()), prefix);
    EXPECT_TRUE(name.ends_with(".quorvel.tmp"));
    // A bare file name has no folder part, and the result names the current folder explicitly.
    EXPECT_EQ(temp_path_beside("plain.log").parent_path(), fs::path("."));
    EXPECT_EQ(backup_path(dir_ / "a.log"), dir_ / "a.log.bak");
}

// A backup is asked for, but there is no old content to keep, so none appears and the call still
// succeeds.
TEST_F(AtomicReplace, ReplaceIntoMissingTargetLeavesNoBackup) {
    const fs::path temp = write(".t.quorvel.tmp", "new");
    ASSERT_TRUE(replace_file_atomically(temp, dir_ / "out.txt", true));
    EXPECT_EQ(read(dir_ / "out.txt"), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"out.txt"});
}

// A FIFO or device as the target takes the bytes and stays what it is; the temporary file goes.
TEST_F(AtomicReplace, AFifoTargetIsWrittenIntoAndStaysAFifo) {
    const fs::path fifo = dir_ / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The second replace goes through this link, which must lead to the pipe and must itself
    // survive.
    fs::create_symlink(fifo, dir_ / "link.fifo");
    // Held open for reading and writing, so that opening it never waits and the bytes stay in it.
    const int held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(replace_file_atomically(temp_for(fifo, "first\n"), fifo, true));
    ASSERT_TRUE(replace_file_atomically(temp_for(dir_ / "link.fifo", "second\n"), dir_ / "link.fifo", false));
    char buffer[64];
    // One read returns both texts in the order they were saved, because the pipe kept them while
    // this descriptor held it open.
    const ssize_t n = ::read(held, buffer, sizeof buffer);
    ::close(held);
    // A failed read returns -1, which would become a huge length when converted; it is turned into
    // an empty string, so that the comparison fails cleanly.
    EXPECT_EQ(std::string(buffer, std::size_t(std::max<ssize_t>(n, 0))), "first\nsecond\n");
    struct stat info {};
    // lstat looks at the entry itself, so a regular file put in the pipe's place would be noticed.
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.fifo"));
    EXPECT_EQ(names(), (std::vector<std::string>{"link.fifo", "out.fifo"}));  // no temporary, no backup
}

// The answer follows links: a link to a pipe counts as a stream and a link to a file does not. A
// missing path is no stream either, so a first save to it makes an ordinary file.
TEST(StreamTargets, DevicesAndPipesButNotFilesOrFolders) {
    test::ScratchDir dir("stream-targets");
    const fs::path file = dir.write("plain.txt", "x");
    const fs::path fifo = dir / "p.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, dir / "to-fifo");
    fs::create_symlink(file, dir / "to-file");
    EXPECT_TRUE(is_stream_target("/dev/null"));
    EXPECT_TRUE(is_stream_target(fifo));
    EXPECT_TRUE(is_stream_target(dir / "to-fifo"));
    EXPECT_FALSE(is_stream_target(file));
    EXPECT_FALSE(is_stream_target(dir / "to-file"));
    EXPECT_FALSE(is_stream_target(dir.path()));
    EXPECT_FALSE(is_stream_target(dir / "missing.txt"));
}

TEST_F(AtomicReplace, ReplaceKeepsBackupOnlyWhenAskedAndKeepsTheMode) {
    const fs::path target = write("doc.txt", "old");
    ::chmod(target.c_str(), 0640);
    write("doc.txt.bak", "older");
    fs::path temp = write(".doc.txt.1-2.quorvel.tmp", "new");
    // With a backup asked for, the older backup gives way: doc.txt.bak goes from "older" to "old",
    // the content just replaced.
    ASSERT_TRUE(replace_file_atomically(temp, target, true));
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(read(dir_ / "doc.txt.bak"), "old");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions. The content came from a new
    // file, so 0640 has to be carried over from the old target.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    temp = write(".doc.txt.1-3.quorvel.tmp", "newer");
    ASSERT_TRUE(replace_file_atomically(temp, target, false));
    EXPECT_EQ(read(target), "newer");
    EXPECT_EQ(read(dir_ / "doc.txt.bak"), "old");  // untouched without keep_backup
    EXPECT_EQ(names(), (std::vector<std::string>{"doc.txt", "doc.txt.bak"}));
}

// A rewrite that cannot be undone keeps every backup: the first one (the original) is never
// replaced, the later ones are numbered, and the name of each comes back.
TEST_F(AtomicReplace, KeepingBackupsNeverReplacesAnOlderOne) {
    const fs::path target = write("sales.csv", "original");
    ::chmod(target.c_str(), 0640);
    // Each round saves contents[i] and pushes the previous content into backups[i]. The original
    // goes to .bak, "sorted" to .bak.1 and "with a column" to .bak.2, while "final" stays in the
    // target.
    const char* const contents[] = {"sorted", "with a column", "final"};
    const char* const backups[] = {"sales.csv.bak", "sales.csv.bak.1", "sales.csv.bak.2"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(backups[i]);
        auto kept = replace_file_keeping_backups(temp_for(target, contents[i]), target);
        ASSERT_TRUE(kept.has_value()) << kept.error();
        // The outer layer tells whether the replace worked, the inner one whether a backup was
        // made. Both are needed, since a new target succeeds without one.
        ASSERT_TRUE(kept->has_value());
        EXPECT_EQ(**kept, dir_ / backups[i]);
        EXPECT_EQ(read(target), contents[i]);
    }
    EXPECT_EQ(read(dir_ / "sales.csv.bak"), "original");
    EXPECT_EQ(read(dir_ / "sales.csv.bak.1"), "sorted");
    EXPECT_EQ(read(dir_ / "sales.csv.bak.2"), "with a column");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mode set on the original file must have survived all three replacements, not just the
    // first.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), (std::vector<std::string>{"sales.csv", "sales.csv.bak", "sales.csv.bak.1", "sales.csv.bak.2"}));

    // A new file has nothing to keep.
    auto fresh = replace_file_keeping_backups(temp_for(dir_ / "new.csv", "x"), dir_ / "new.csv");
    ASSERT_TRUE(fresh.has_value());
    EXPECT_FALSE(fresh->has_value());
    EXPECT_FALSE(fs::exists(dir_ / "new.csv.bak"));
}

// Makes replacing `target` fail: an immutable file for root (who ignores permissions), a
// read-only folder for everyone else. Returns false when neither can be arranged here.
bool make_unreplaceable(const fs::path& dir, const fs::path& target, bool on) {
    if (::geteuid() == 0) {
        // The immutable flag also stops root, but not every file system supports it; the command
        // then fails and the caller skips its test. The quotes keep a path with spaces in one
        // piece.
        const std::string cmd = std::string("chattr ") + (on ? "+i" : "-i") + " '" + target.string() + "' 2>/dev/null";
        return std::system(cmd.c_str()) == 0;
    }
    // Replacing a file changes the entries of its folder, so the folder's write permission matters
    // here and not the file's own mode.
    return ::chmod(dir.c_str(), on ? 0500 : 0700) == 0;
}

// Runs with and without a backup. Each round writes the files anew, so the second does not depend
// on what the first left.
TEST_F(AtomicReplace, FailedReplaceLeavesTargetAndOldBackupAndRemovesTemp) {
    for (const bool keep_backup : {true, false}) {
        SCOPED_TRACE(keep_backup ? "keep backup" : "no backup");
        const fs::path target = write("doc.txt", "old");
        write("doc.txt.bak", "older");
        const fs::path temp = write(".doc.txt.9-9.quorvel.tmp", "new");
        // Comes after the files are written, since neither an immutable target nor a read-only
        // folder would let them be set up later.
        if (!make_unreplaceable(dir_, target, true)) GTEST_SKIP() << "cannot make the target unreplaceable here";
        auto r = replace_file_atomically(temp, target, keep_backup);
        // Undone before the first assertion, because a failed ASSERT leaves the test at once and
        // the folder would stay locked for the cleanup.
        make_unreplaceable(dir_, target, false);
        ASSERT_FALSE(r);
        // The message must name the file, whichever system error caused the failure.
        EXPECT_NE(r.error().find("doc.txt"), std::string::npos);
        EXPECT_EQ(read(target), "old");
        EXPECT_EQ(read(dir_ / "doc.txt.bak"), "older");
        EXPECT_EQ(names(), (std::vector<std::string>{"doc.txt", "doc.txt.bak"}));
    }
}

// An older backup already exists, so a new one would be called doc.txt.bak.1; the list of names
// shows that the failed rewrite did not make it.
TEST_F(AtomicReplace, AFailedRewriteKeepingBackupsLeavesTheTargetAndMakesNoBackup) {
    const fs::path target = write("doc.txt", "old");
    write("doc.txt.bak", "older");
    const fs::path temp = write(".doc.txt.9-9.quorvel.tmp", "new");
    if (!make_unreplaceable(dir_, target, true)) GTEST_SKIP() << "cannot make the target unreplaceable here";
    auto r = replace_file_keeping_backups(temp, target);
    make_unreplaceable(dir_, target, false);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("doc.txt"), std::string::npos);
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(read(dir_ / "doc.txt.bak"), "older");
    EXPECT_EQ(names(), (std::vector<std::string>{"doc.txt", "doc.txt.bak"}));
}

TEST_F(AtomicReplace, FailedRenameRemovesTheTemporaryFile) {
    const fs::path temp = write(".x.quorvel.tmp", "new");
    // The temporary lies in an existing folder and only the target's folder is missing, so the
    // failure comes from the replace and the temporary can still be removed.
    auto r = replace_file_atomically(temp, dir_ / "missing-folder" / "out.txt", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Folder not found for “" + (dir_ / "missing-folder" / "out.txt").string() + "”.");
    EXPECT_FALSE(fs::exists(temp));
}

// Maps system errors to sentences for the user. A full disk and an exceeded quota read the same,
// as do a refused permission and a read-only file system.
TEST(SaveErrors, MessagesFollowTheErrorKind) {
    const fs::path t = "/data/a.log";
    const struct {
        IoError error;
        std::string message;
    } cases[] = {
        {IoError::from_errno(ENOSPC), "Not enough disk space to save “/data/a.log”."},
        {IoError::from_errno(EDQUOT), "Not enough disk space to save “/data/a.log”."},
        {IoError::from_errno(ETXTBSY), "“/data/a.log” is in use by another process. Close it there and try again."},
        {IoError::from_errno(EACCES), "Access denied writing “/data/a.log”. The file may be read-only or protected."},
        {IoError::from_errno(EROFS), "Access denied writing “/data/a.log”. The file may be read-only or protected."},
        {IoError::from_errno(ENOENT), "Folder not found for “/data/a.log”."},
        {IoError{IoErrorKind::PermissionDenied, "no", 0}, "Access denied writing “/data/a.log”."},
        {IoError::other("boom"), "Could not save “/data/a.log”: boom"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_save_error(c.error, t), c.message) << c.error.message;
    EXPECT_EQ(save_error_message(t, IoError::other("x")), "Could not save “/data/a.log”: x");
}

TEST_F(AtomicReplace, BackupFolderIsRefusedBeforeTheTargetIsTouched) {
    const fs::path target = write("doc.txt", "old");
    // A folder already holds the backup's name, so the old content has nowhere to go. The save
    // must stop while the target is still whole.
    fs::create_directory(dir_ / "doc.txt.bak");
    fs::path temp = temp_for(target, "new");
    auto r = replace_file_atomically(temp, target, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not save “" + target.string() + "”: the backup “" + target.string() +
                             ".bak” is a folder, so the old content could not be kept");
    EXPECT_EQ(read(target), "old");
    // The old file must not have been moved into the folder either, and the names below show that
    // the refused save took its temporary away.
    EXPECT_TRUE(fs::is_empty(dir_ / "doc.txt.bak"));
    EXPECT_EQ(names(), (std::vector<std::string>{"doc.txt", "doc.txt.bak"}));

    // Without a backup the folder is no obstacle.
    temp = temp_for(target, "new");
    // The same folder is still there, so this shows that the check belongs to keeping a backup and
    // not to replacing as such.
    ASSERT_TRUE(replace_file_atomically(temp, target, false));
    EXPECT_EQ(read(target), "new");
}

// Checks that the file at the end of a chain of links is the one replaced, with its temporary and
// its backup beside it, and that the link itself stays a link.
TEST_F(AtomicReplace, SavingThroughALinkWritesTheFileItPointsToAndKeepsTheLink) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link name → what it points to
        std::string real;                                       // the file the chain ends in
        // False for the dangling link, whose file is first created by the save; there is then no
        // old content and no backup to look for.
        bool real_exists;
    } cases[] = {
        {"relative, same folder", {{"link.txt", "real.txt"}}, "real.txt", true},
        {"relative, other folder", {{"link.txt", "sub/real.txt"}}, "sub/real.txt", true},
        {"absolute", {{"link.txt", "@/sub/real.txt"}}, "sub/real.txt", true},
        {"chain", {{"link.txt", "sub/mid.txt"}, {"sub/mid.txt", "../real.txt"}}, "real.txt", true},
        {"dangling", {{"link.txt", "sub/new.txt"}}, "sub/new.txt", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a numbered folder, so files and links of one cannot meet those of the
        // next.
        const fs::path root = dir_ / std::to_string(n++);
        fs::create_directories(root / "sub");
        if (c.real_exists) std::ofstream(root / c.real) << "old";
        for (const auto& [link, to] : c.links) {
            // A leading @ stands for the case's folder and makes the link absolute. For
            // "@/sub/real.txt", substr(2) leaves "sub/real.txt"; the slash must go too, since
            // joining a path that starts with one would discard root.
            const std::string dest = to.starts_with("@") ? (root / to.substr(2)).string() : to;
            // A relative link is read from the folder it lies in, so sub/mid.txt pointing to
            // ../real.txt ends at real.txt in the case's folder.
            fs::create_symlink(dest, root / link);
        }
        const fs::path link = root / "link.txt";
        const fs::path temp = temp_for(link, "new");
        // The temporary must share the folder of the real file, not of the link: a rename cannot
        // cross file systems, and the two may lie on different ones. Comparing by equivalence
        // accepts different spellings of one folder.
        EXPECT_TRUE(fs::equivalent(temp.parent_path(), (root / c.real).parent_path()));
        ASSERT_TRUE(replace_file_atomically(temp, link, true));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(read(root / c.real), "new");
        EXPECT_EQ(read(link), "new");
        // The status of the entry itself is asked for, so a dangling link by that name would be
        // found as well.
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link.txt.bak")));
        if (c.real_exists) {
            EXPECT_EQ(read(root / (c.real + ".bak")), "old");
        }
        for (const auto& e : fs::recursive_directory_iterator(root))
            EXPECT_FALSE(e.path().filename().string().ends_with(".quorvel.tmp")) << e.path();
    }
}

// The step at which kill_here ends the process. It is set only in the forked child, so the copy in
// the test process stays 0.
int kill_at_step = 0;
// Called by the replace at each of its steps. SIGKILL cannot be caught, so no destructor or
// cleanup runs, just as when a save is killed from outside.
void kill_here(int step) {
    if (step == kill_at_step) ::raise(SIGKILL);
}

// A save killed at each step of the replace (and before it) leaves the old content under a
// visible name and at most one extra file; the next save of the target removes that file.
TEST_F(AtomicReplace, KilledReplaceLeavesTheOldContentVisibleAndTheNextSaveCleansUp) {
    // The three cases differ in what may be lost: an older backup that is to be overwritten, a
    // first backup, and an older backup that must stay untouched.
    const struct {
        const char* name;
        bool keep_backup;
        bool older_backup;
    } scenarios[] = {
        {"backup over an older one", true, true},
        {"first backup", true, false},
        {"no backup", false, true},
    };
    for (const auto& s : scenarios) {
        bool finished = false;
        // Step 0 dies before the replace begins and later rounds die one step further on each. The
        // first round whose child reaches the end has passed the last step and ends the loop; the
        // bound of 10 stops a replace that never gets there.
        for (int step = 0; step < 10 && !finished; ++step) {
            SCOPED_TRACE(std::string(s.name) + ", killed at step " + std::to_string(step));
            const fs::path folder = dir_ / (std::string(s.name) + "-" + std::to_string(step));
            fs::create_directory(folder);
            const fs::path target = folder / "doc.txt";
            const fs::path backup = folder / "doc.txt.bak";
            std::ofstream(target) << "old";
            if (s.older_backup) std::ofstream(backup) << "older";
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                kill_at_step = step;
                set_replace_step_hook(kill_here);
                // Made after the fork, so the name carries the child's id. Once the child is dead,
                // the next save can tell that the file belongs to nobody.
                const fs::path temp = temp_for(target, "new");
                if (step == 0) ::raise(SIGKILL);  // died between writing the temp and replacing
                // The child leaves through _exit below, so it does not run the test teardown it
                // inherited from its parent.
                const bool ok = replace_file_atomically(temp, target, s.keep_backup).has_value();
                ::_exit(ok ? 0 : 1);
            }
            int status = 0;
            // Waiting also removes the child from the process table. Until then its id would still
            // exist, and its leftover could pass for that of a running save.
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            finished = !WIFSIGNALED(status);
            if (finished) {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            }

            const std::string now = read(target);
            // The target must be readable at every step, with either the whole old or the whole
            // new content; a missing or partly written file fails here.
            EXPECT_TRUE(now == "old" || now == "new") << now;
            // Once the new content is in place, the backup is the only home of the old one. While
            // the target still reads "old", the backup may be in either state and is not checked.
            if (s.keep_backup && now == "new") {
                EXPECT_EQ(read(backup), "old");
            }
            if (!s.keep_backup && s.older_backup) {
                EXPECT_EQ(read(backup), "older");
            }
            std::vector<std::string> extra;
            for (const auto& e : fs::directory_iterator(folder)) {
                const std::string name = e.path().filename().string();
                if (name != "doc.txt" && name != "doc.txt.bak") extra.push_back(name);
            }
            // A killed save may leave its one temporary file, a finished one nothing.
            EXPECT_LE(extra.size(), finished ? 0u : 1u);
            for (const auto& name : extra) {
                EXPECT_TRUE(name.starts_with(".doc.txt.")) << name;
            }

            // The next save of the same target.
            const fs::path temp = temp_for(target, "third");
            // Runs in the test process under another id, so removing the child's leftover means
            // recognising it as that of an ended process.
            ASSERT_TRUE(replace_file_atomically(temp, target, s.keep_backup));
            EXPECT_EQ(read(target), "third");
            if (s.keep_backup) {
                // The backup holds whatever the target had after the kill, "old" or "new", because
                // that is the content this save replaced.
                EXPECT_EQ(read(backup), now);
            }
            std::set<std::string> left;
            for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
            const bool has_backup = s.keep_backup || s.older_backup;
            const std::set<std::string> expected =
                has_backup ? std::set<std::string>{"doc.txt", "doc.txt.bak"} : std::set<std::string>{"doc.txt"};
            EXPECT_EQ(left, expected);
        }
        // Without this, a scenario that is killed in all ten rounds would pass without having
        // tried a complete replace.
        EXPECT_TRUE(finished) << s.name << ": the replace never ran to its end";
    }
}

// Plants files whose names differ from a removable leftover in one point each, then saves once and
// checks which are gone.
TEST_F(AtomicReplace, OnlyTemporariesOfEndedProcessesAreRemoved) {
    // The child exits at once and is waited for, which yields the id of a process known to have
    // ended.
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string d = std::to_string(dead);
    const std::string self = std::to_string(::getpid());
    const std::string parent = std::to_string(::getppid());
    const fs::path target = write("log.txt", "old");
    const std::vector<std::string> kept = {
        ".log.txt." + self + "-2.quorvel.tmp",     // this process may still be saving
        ".log.txt." + parent + "-3.quorvel.tmp",   // so may another one that runs
        ".log.txt.bak." + d + "-4.quorvel.tmp",    // the temporary of another target
        ".other.txt." + d + "-5.quorvel.tmp",
        ".log.txt." + d + "-x.quorvel.tmp",        // not a name of ours
    };
    for (const auto& name : kept) write(name, "x");
    // The one file to be removed: it has the right target, an ended process and a well-formed
    // name.
    write(".log.txt." + d + "-1.quorvel.tmp", "partial");
    // An older version's hidden backup of a killed save holds content kept nowhere else.
    write(".log.txt." + d + "-6.quorvel.bak.tmp", "oldest");

    // No backup is asked for, yet log.txt.bak appears: it is the hidden backup planted above,
    // moved to the visible name that was free.
    ASSERT_TRUE(replace_file_atomically(temp_for(target, "new"), target, false));
    std::vector<std::string> expected = kept;
    expected.push_back("log.txt");
    // Besides the names in kept, only the target and the recovered backup remain; the partial file
    // and the hidden name are both gone.
    expected.push_back("log.txt.bak");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
    // The content must be that of the hidden backup and not "old", which this save replaced
    // without keeping it.
    EXPECT_EQ(read(dir_ / "log.txt.bak"), "oldest");
}

}  // namespace
}  // namespace quorvel
