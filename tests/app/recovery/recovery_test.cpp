// The recovery journal in the App without a window: when journals are written and removed
// (rest, continuous typing, clean again, closing during a write, the setting, a failed write and
// its lasting notice, a full disk),
// the offer of ended processes' journals, restoring them into tabs and the clean exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/document/document.h"
#include "app/recovery/journal_notice.h"
#include "app/recovery/recovery_window.h"
#include "app/ui/error.h"
#include "file/leftovers.h"
#include "recovery/journal.h"
#include "support/app_drain.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::ScratchDir;

struct RecoveryApp {
    ScratchDir dir{"recovery-app"};
    fs::path folder = dir / "recovery";
    App app{RepaintNotifier{}};
    App::Clock::time_point t0 = App::Clock::now();

    explicit RecoveryApp(std::uint64_t add_limit = kJournalAddLimit) {
        RecoveryOptions options;
        options.folder = folder;
        options.add_limit = add_limit;
        app.init_recovery(options);
    }
    std::string key(const Document& doc) const { return journal_key(recovery_state(app).pid, doc.id()); }
    Document& untitled() {
        app.new_untitled_tab();
        return *app.active_document();
    }
    // An untitled document holding `text` whose journal the upkeep has written (typed at t0, and
    // the pause of two seconds passed).
    Document& journaled_untitled(const std::string& text) {
        Document& doc = untitled();
        doc.type_text(text);
        upkeep_at(0s);
        upkeep_at(2s);
        return doc;
    }
    // Runs the upkeep at t0 + `at` and waits for the write it started, if any.
    void upkeep_at(App::Clock::duration at) {
        (void)app.journal_upkeep(t0 + at);
        settle();
    }
    void settle() {
        const bool reported = drain_until(app, [&] {
            bool running = false;
            for (const auto& [id, entry] : recovery_state(app).journals) running = running || entry.in_progress;
            return !running;
        });
        if (!reported) ADD_FAILURE() << "a journal write never reported";
    }
    bool has_journal(const Document& doc) const { return fs::exists(journal_pieces_path(folder, key(doc))); }
    Document& load(const fs::path& file) {
        app.open_path(file);
        Document& doc = *app.active_document();
        EXPECT_TRUE(drain_until(app, [&] { return doc.ready(); }));
        return doc;
    }
};

std::string text_of(const Document& doc) { return doc.tree.read_vec(0, doc.tree.len()).value_or("<failed>"); }

TEST(RecoveryUpkeep, WritesAfterARestAndRemovesWhenClean) {
    RecoveryApp r;
    ASSERT_TRUE(recovery_state(r.app).recovery_dir.has_value());
    EXPECT_TRUE(fs::exists(r.folder / (std::to_string(recovery_state(r.app).pid) + ".lock")));
    Document& doc = r.untitled();
    doc.type_text("abc");
    r.upkeep_at(0s);
    EXPECT_FALSE(r.has_journal(doc));
    r.upkeep_at(1900ms);
    EXPECT_FALSE(r.has_journal(doc));
    r.upkeep_at(2s);
    ASSERT_TRUE(r.has_journal(doc));
    EXPECT_EQ(read_file(journal_add_path(r.folder, r.key(doc))), "abc");

    // More typing appends only the new bytes.
    doc.type_text("de");
    r.upkeep_at(3s);
    r.upkeep_at(5s);
    EXPECT_EQ(read_file(journal_add_path(r.folder, r.key(doc))), "abcde");
    EXPECT_NE(read_file(journal_pieces_path(r.folder, r.key(doc))).find("add=5\na 0 5\n"), std::string::npos);

    // Undone back to the saved (empty) text: the document is clean and its journal goes.
    doc.undo();
    doc.undo();
    ASSERT_FALSE(doc.modified());
    r.upkeep_at(6s);
    EXPECT_FALSE(r.has_journal(doc));
    EXPECT_FALSE(fs::exists(journal_add_path(r.folder, r.key(doc))));
}

TEST(RecoveryUpkeep, ContinuousTypingIsJournaledWithinThirtySeconds) {
    RecoveryApp r;
    Document& doc = r.untitled();
    for (int s = 0; s < 30; ++s) {
        doc.type_text("x");
        r.upkeep_at(std::chrono::seconds(s));
        EXPECT_FALSE(r.has_journal(doc)) << s;
    }
    doc.type_text("x");
    r.upkeep_at(30s);
    EXPECT_TRUE(r.has_journal(doc));
}

TEST(RecoveryUpkeep, ClosingTheTabRemovesItsJournalAlsoDuringAWrite) {
    RecoveryApp r;
    Document& doc = r.journaled_untitled("written");
    const std::string key = r.key(doc);
    ASSERT_TRUE(r.has_journal(doc));
    doc.type_text(" more");
    r.upkeep_at(3s);
    // The write starts and the tab closes before its report is applied.
    (void)r.app.journal_upkeep(r.t0 + 5s);
    ASSERT_TRUE(recovery_state(r.app).journals.begin()->second.in_progress);
    r.app.close_tab(doc.id(), true);
    (void)r.app.journal_upkeep(r.t0 + 6s);
    r.settle();
    EXPECT_TRUE(recovery_state(r.app).journals.empty());
    EXPECT_FALSE(fs::exists(journal_pieces_path(r.folder, key)));
    EXPECT_FALSE(fs::exists(journal_add_path(r.folder, key)));
}

TEST(RecoveryUpkeep, TheSettingOffRemovesJournals) {
    RecoveryApp r;
    Document& doc = r.journaled_untitled("abc");
    ASSERT_TRUE(r.has_journal(doc));
    r.app.settings.recovery_on = false;
    r.upkeep_at(3s);
    EXPECT_FALSE(r.has_journal(doc));
    doc.type_text("d");
    r.upkeep_at(10s);
    EXPECT_FALSE(r.has_journal(doc));
    r.app.settings.recovery_on = true;
    r.upkeep_at(11s);
    r.upkeep_at(13s);
    EXPECT_TRUE(r.has_journal(doc));
}

TEST(RecoveryUpkeep, AFailedWriteIsRetriedWhole) {
    RecoveryApp r;
    Document& doc = r.journaled_untitled("abc");
    ASSERT_TRUE(r.has_journal(doc));
    EXPECT_FALSE(journal_notice_shown(r.app));
    // The folder disappears: the next write fails; no dialog interrupts the typing, but the
    // lasting notice says that the edits are not backed up.
    fs::remove_all(r.folder);
    doc.type_text("de");
    r.upkeep_at(3s);
    r.upkeep_at(5s);
    const JournalEntry& entry = recovery_state(r.app).journals.at(doc.id());
    EXPECT_TRUE(entry.rewrite);
    EXPECT_FALSE(error_shown(r.app));
    ASSERT_TRUE(journal_notice_shown(r.app));
    EXPECT_TRUE(journal_notice(r.app)->starts_with("Unsaved changes are not being backed up: No such file or directory"))
        << *journal_notice(r.app);
    // Back again: after another pause the `.add` file is written from its start, and the notice goes.
    fs::create_directory(r.folder);
    r.upkeep_at(60s);
    ASSERT_TRUE(r.has_journal(doc));
    EXPECT_EQ(read_file(journal_add_path(r.folder, r.key(doc))), "abcde");
    EXPECT_FALSE(journal_notice_shown(r.app));
}

// A small file system of its own, mounted for the test (root may mount; others skip).
struct SmallDisk {
    ScratchDir dir{"recovery-disk"};
    fs::path mount = dir / "disk";
    bool mounted = false;
    std::string why;
    SmallDisk() {
        fs::create_directory(mount);
        mounted = ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
        if (!mounted) why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted) ::umount2(mount.c_str(), MNT_DETACH);
    }
    // Takes every free block, so that the next write of any length fails with ENOSPC.
    void fill() {
        std::ofstream filler(mount / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    void free_space() { fs::remove(mount / "filler"); }
};

// On a full disk the journal write fails: the typed text is not backed up, and a lasting notice
// names the error, the folder and the disk. It stays while the retries fail and goes with the
// first write that succeeds once there is room again.
TEST(RecoveryUpkeep, AFullDiskShowsALastingNoticeUntilAWriteSucceeds) {
    SmallDisk disk;
    if (!disk.mounted) GTEST_SKIP() << disk.why;
    const fs::path folder = disk.mount / "recovery";
    App app{RepaintNotifier{}};
    RecoveryOptions options;
    options.folder = folder;
    app.init_recovery(options);
    ASSERT_TRUE(recovery_state(app).recovery_dir.has_value());
    disk.fill();
    app.new_untitled_tab();
    Document& doc = *app.active_document();
    doc.type_text("typed on a full disk");
    const App::Clock::time_point t0 = App::Clock::now();
    const auto upkeep_at = [&](App::Clock::duration at) {
        (void)app.journal_upkeep(t0 + at);
        EXPECT_TRUE(drain_until(app, [&] { return !recovery_state(app).journals.at(doc.id()).in_progress; }))
            << "a journal write never reported";
    };
    upkeep_at(0s);
    upkeep_at(2s);
    const std::string key = journal_key(recovery_state(app).pid, doc.id());
    EXPECT_FALSE(fs::exists(journal_pieces_path(folder, key)));
    ASSERT_TRUE(journal_notice_shown(app));
    EXPECT_EQ(*journal_notice(app), "Unsaved changes are not being backed up: No space left on device in " +
                                        folder.string() + ", on the disk mounted at " + disk.mount.string() +
                                        ". Writing is tried again.");
    EXPECT_FALSE(error_shown(app));
    // The notice is drawn above the text.
    test::HeadlessUi ui;
    JournalNoticePanel& panel = app.windows.find<JournalNoticePanel>();
    const auto drawn = [&] {
        const ProbeItem* item = ui.probe().find("journal-notice/text");
        return item && item->text == *journal_notice(app);
    };
    EXPECT_TRUE(ui.frames_until([&] { test::draw_window(panel, app); }, drawn));
    // A retry on the still full disk keeps it.
    doc.type_text("!");
    upkeep_at(10s);
    upkeep_at(20s);
    EXPECT_TRUE(journal_notice_shown(app));
    // Room again: the next write succeeds and the notice goes.
    disk.free_space();
    upkeep_at(40s);
    EXPECT_TRUE(fs::exists(journal_pieces_path(folder, key)));
    EXPECT_EQ(read_file(journal_add_path(folder, key)), "typed on a full disk!");
    EXPECT_FALSE(journal_notice_shown(app));
}

TEST(RecoveryUpkeep, AddBuffersAboveTheLimitAreNotJournaled) {
    // The program's limit is 256 MiB; the edge shows on a limit of a few kilobytes as well.
    EXPECT_EQ(RecoveryOptions{}.add_limit, kJournalAddLimit);
    constexpr std::uint64_t kLimit = 4096;
    for (const std::uint64_t length : {kLimit, kLimit + 1}) {
        SCOPED_TRACE(length);
        RecoveryApp r(kLimit);
        Document& doc = r.untitled();
        // The typed text fills the add buffer to `length` bytes.
        (void)doc.tree.replace(0, 0, std::string(length - 3, 'a'));
        doc.type_text("abc");
        ASSERT_EQ(doc.add_buffer_length(), length);
        r.upkeep_at(0s);
        r.upkeep_at(2s);
        EXPECT_EQ(r.has_journal(doc), length == kLimit);
    }
}

// A journal of an ended process (id 999999) over a file, as a crash leaves it.
JournalHeader plant_file_journal(const fs::path& folder, const fs::path& file) {
    JournalHeader h;
    h.journal_key = "999999-7";
    h.title = file.filename().string();
    h.path = file;
    auto source = open_source(file, false);
    h.len = (*source)->size();
    h.mtime = journal_time_of(*(*source)->modified());
    h.add = 4;
    h.pieces = {{0, true, 4}, {0, false, h.len}};
    EXPECT_TRUE(write_journal(folder, h, false, "NEW ", CancelFlag()));
    return h;
}

TEST(RecoveryStart, RestoresAFileJournalAndDropsItOnceTheTabHasItsOwn) {
    ScratchDir dir("recovery-restore");
    const fs::path folder = dir / "recovery";
    fs::create_directory(folder);
    const fs::path file = dir.write("notes.txt", "first line\nsecond line\n");
    plant_file_journal(folder, file);

    RecoveryOptions options;
    options.folder = folder;
    App app{RepaintNotifier{}};
    app.init_recovery(options);
    ASSERT_EQ(recovery_state(app).recovered_journals.size(), 1u);
    app.restore_journal(0);
    EXPECT_TRUE(recovery_state(app).recovered_journals.empty());
    Document& doc = *app.active_document();
    drain_until(app, [&] { return doc.ready(); });
    ASSERT_TRUE(doc.ready());
    const LineIndex* index = doc.tree.line_index().get();
    app.apply_journal();
    ASSERT_TRUE(doc.modified());
    EXPECT_EQ(text_of(doc), "NEW first line\nsecond line\n");
    ASSERT_TRUE(doc.notice.has_value());
    EXPECT_EQ(doc.notice->text, "Unsaved edits from the last session were put back. Save to keep them.");
    EXPECT_EQ(read_file(file), "first line\nsecond line\n");
    // The text stands on the tab's own line index, which its indexer fills, so counts become exact.
    EXPECT_EQ(doc.tree.line_index().get(), index);

    const auto t0 = App::Clock::now();
    (void)app.journal_upkeep(t0);
    (void)app.journal_upkeep(t0 + 2s);
    drain_until(app, [&] { return !fs::exists(journal_pieces_path(folder, "999999-7")); });
    EXPECT_FALSE(fs::exists(journal_pieces_path(folder, "999999-7")));
    EXPECT_FALSE(fs::exists(journal_add_path(folder, "999999-7")));
    EXPECT_TRUE(fs::exists(journal_pieces_path(folder, journal_key(recovery_state(app).pid, doc.id()))));

    // A clean exit leaves nothing of this process.
    app.remove_own_journals();
    for (const auto& e : fs::directory_iterator(folder)) ADD_FAILURE() << "left behind: " << e.path();
}

TEST(RecoveryStart, RefusesAJournalWhoseFileChanged) {
    ScratchDir dir("recovery-refuse");
    const fs::path folder = dir / "recovery";
    fs::create_directory(folder);
    const fs::path file = dir.write("notes.txt", "first line\nsecond line\n");
    plant_file_journal(folder, file);
    dir.write("notes.txt", "first line\nsecond line\nthird\n");

    App app{RepaintNotifier{}};
    RecoveryOptions options;
    options.folder = folder;
    app.init_recovery(options);
    ASSERT_EQ(recovery_state(app).recovered_journals.size(), 1u);
    app.restore_journal(0);
    ASSERT_TRUE(error_shown(app));
    EXPECT_EQ(*error_text(app), file.string() +
                                   " changed on disk after these edits were made; putting them back would scramble it. "
                                   "Save text as… keeps the text you typed.");
    EXPECT_EQ(recovery_state(app).recovered_journals.size(), 1u);
    EXPECT_TRUE(app.tabs.empty());
    EXPECT_EQ(read_file(file), "first line\nsecond line\nthird\n");

    // A tab edited before the journal could be put back keeps its text.
    clear_error(app);
    app.open_path(file);
    Document& doc = *app.active_document();
    drain_until(app, [&] { return doc.ready(); });
    doc.type_text("mine ");
    recovery_state(app).pending_restores[doc.id()] = recovery_state(app).recovered_journals[0];
    app.apply_journal();
    EXPECT_EQ(error_text(app), "The document changed before the edits could be put back; nothing was restored.");
    EXPECT_EQ(text_of(doc), "mine first line\nsecond line\nthird\n");
    EXPECT_TRUE(fs::exists(journal_pieces_path(folder, "999999-7")));
}

TEST(RecoveryStart, RestoresAnUntitledJournalAndDiscardsAnother) {
    ScratchDir dir("recovery-untitled");
    const fs::path folder = dir / "recovery";
    fs::create_directory(folder);
    JournalHeader h;
    h.journal_key = "999998-3";
    h.title = "Untitled-9";
    h.add = 11;
    h.pieces = {{6, true, 5}, {0, true, 6}};
    ASSERT_TRUE(write_journal(folder, h, false, "hello world", CancelFlag()));
    h.journal_key = "999998-4";
    ASSERT_TRUE(write_journal(folder, h, false, "hello world", CancelFlag()));
    h.journal_key = "999998-5";
    h.add = 20;  // more than its `.add` file holds
    ASSERT_TRUE(write_journal(folder, h, false, "hello world", CancelFlag()));

    App app{RepaintNotifier{}};
    RecoveryOptions options;
    options.folder = folder;
    app.init_recovery(options);
    ASSERT_EQ(recovery_state(app).recovered_journals.size(), 3u);
    app.discard_journal(1);
    EXPECT_FALSE(fs::exists(journal_pieces_path(folder, "999998-4")));
    EXPECT_FALSE(fs::exists(journal_add_path(folder, "999998-4")));

    app.restore_journal(0);
    Document& doc = *app.active_document();
    EXPECT_EQ(doc.tab_name(), "Untitled-9");
    EXPECT_TRUE(doc.modified());
    EXPECT_EQ(text_of(doc), "worldhello ");
    EXPECT_EQ(recovery_state(app).restored_journals.at(doc.id()), "999998-3");

    app.restore_journal(0);
    EXPECT_EQ(error_text(app), "The journal is damaged; nothing could be restored.");
    EXPECT_TRUE(fs::exists(journal_pieces_path(folder, "999998-5")));  // offered again next time
}

// Journals an ended process with this process's pid left (its lock file free, or gone with an
// earlier version's journal) are set aside, offered and never overwritten; also those of one that
// ran in another pid namespace, whose stamp alone would not tell that it ended.
TEST(RecoveryStart, FilesOfAReusedProcessIdAreOfferedNotOverwritten) {
    MachineIdentity elsewhere = this_machine_identity();
    elsewhere.pid_namespace += 1;
    const struct {
        const char* name;
        std::optional<std::string> stamp;
        bool lock_file;  // the ended writer's lock file is still there (free)
    } cases[] = {
        {"an earlier version's journal", std::nullopt, false},
        {"a journal of this namespace", std::to_string(::getpid()) + "-5." + this_machine_tag(), false},
        {"a journal of another namespace", std::to_string(::getpid()) + "-5." + machine_tag_of(elsewhere), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("recovery-reused");
        const fs::path folder = dir / "recovery";
        fs::create_directory(folder);
        const std::string own = std::to_string(::getpid());
        JournalHeader h;
        h.journal_key = own + "-2";
        h.title = "Untitled-1";
        h.add = 3;
        h.pieces = {{0, true, 3}};
        h.owner_stamp = c.stamp;
        ASSERT_TRUE(write_journal(folder, h, false, "old", CancelFlag()));
        if (c.lock_file) dir.write("recovery/" + own + ".lock", "");
        App app{RepaintNotifier{}};
        RecoveryOptions options;
        options.folder = folder;
        app.init_recovery(options);
        ASSERT_EQ(recovery_state(app).recovered_journals.size(), 1u);
        EXPECT_TRUE(recovery_state(app).recovered_journals[0].journal_key.starts_with(own + "."));
        EXPECT_FALSE(fs::exists(journal_pieces_path(folder, own + "-2")));
        EXPECT_EQ(recovery_state(app).owner, own);
    }
}

// Another window with this process's pid (in another pid namespace: `unshare -p`, a container)
// that journals into the same folder holds "<pid>.lock". Its journals are neither renamed nor
// offered while it runs, this window's journals never take their names, a clean exit of this
// window leaves its lock, and once it is killed its edits are offered.
TEST(RecoveryStart, AWindowWithTheSamePidElsewhereKeepsItsJournalsAndItsLock) {
    ScratchDir dir("recovery-same-pid");
    const fs::path folder = dir / "recovery";
    fs::create_directory(folder);
    const std::string pid = std::to_string(::getpid());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::close(ready[0]);
        const int lock = ::open((folder / (pid + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) ::_exit(1);
        JournalHeader h;
        h.journal_key = pid + "-1";
        h.title = "Untitled-1";
        h.add = 6;
        h.pieces = {{0, true, 6}};
        if (!write_journal(folder, h, false, "theirs", CancelFlag())) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    const bool started = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    // Ends the other window however the test ends; only ever that one process.
    struct Reaper {
        pid_t pid;
        ~Reaper() { end(); }
        void end() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = 0;
        }
    } reaper{other};
    ASSERT_TRUE(started);
    const std::vector<std::string> theirs = {pid + "-1.add", pid + "-1.pieces", pid + ".lock"};

    {
        RecoveryOptions options;
        options.folder = folder;
        App app{RepaintNotifier{}};
        app.init_recovery(options);
        EXPECT_TRUE(recovery_state(app).recovered_journals.empty()) << "a running window's journal was offered";
        for (const std::string& name : theirs) EXPECT_TRUE(fs::exists(folder / name)) << name;

        // This window's own journal is written under a name of its own.
        app.new_untitled_tab();
        Document& doc = *app.active_document();
        doc.type_text("mine");
        const auto t0 = App::Clock::now();
        (void)app.journal_upkeep(t0);
        (void)app.journal_upkeep(t0 + 2s);
        ASSERT_TRUE(drain_until(app, [&] { return recovery_state(app).journals.at(doc.id()).written &&
                                                   !recovery_state(app).journals.at(doc.id()).in_progress; }));
        EXPECT_EQ(read_file(folder / (pid + "-1.add")), "theirs");

        app.remove_own_journals();
    }
    for (const std::string& name : theirs) EXPECT_TRUE(fs::exists(folder / name)) << name << " went with a clean exit";
    EXPECT_FALSE(process_lock_is_free(folder, pid)) << "the other window's lock";
    EXPECT_EQ(read_file(folder / (pid + "-1.add")), "theirs");

    // The other window is killed: its edits are offered at the next start.
    reaper.end();
    RecoveryOptions options;
    options.folder = folder;
    App next{RepaintNotifier{}};
    next.init_recovery(options);
    ASSERT_EQ(recovery_state(next).recovered_journals.size(), 1u);
    const RecoveredJournal& offered = recovery_state(next).recovered_journals[0];
    EXPECT_EQ(journal_typed_text(folder, offered), "theirs\n");
}

TEST(RecoveryStart, FolderAndTimingComeFromTheEnvironmentOnce) {
    struct Case {
        const char* name;
        const char* recovery_dir;  // null: unset
        std::optional<fs::path> state_file;
        std::optional<fs::path> folder;
    };
    const Case cases[] = {
        {"beside the state file", nullptr, "/home/u/.config/Pendrasolve/state.txt",
         "/home/u/.config/Pendrasolve/recovery"},
        {"the variable wins", "/srv/journals", "/home/u/.config/Pendrasolve/state.txt", "/srv/journals"},
        {"the variable without a state file", "/srv/journals", std::nullopt, "/srv/journals"},
        {"an empty variable is not the current folder", "", "/data/state.txt", "/data/recovery"},
        {"no state file, no journal", nullptr, std::nullopt, std::nullopt},
        {"a state file without a folder", nullptr, "state.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.recovery_dir) {
            ::setenv("QUORVEL_RECOVERY_DIR", c.recovery_dir, 1);
        } else {
            ::unsetenv("QUORVEL_RECOVERY_DIR");
        }
        EXPECT_EQ(recovery_options_from_environment(c.state_file).folder, c.folder);
    }
    ::unsetenv("QUORVEL_RECOVERY_DIR");

    EXPECT_EQ(recovery_options_from_environment(std::nullopt).timing.rest, 2000ms);
    ::setenv("QUORVEL_JOURNAL_REST_MS", "250", 1);
    EXPECT_EQ(recovery_options_from_environment(std::nullopt).timing.rest, 250ms);
    ::setenv("QUORVEL_JOURNAL_REST_MS", "soon", 1);
    EXPECT_EQ(recovery_options_from_environment(std::nullopt).timing.rest, 2000ms);
    ::unsetenv("QUORVEL_JOURNAL_REST_MS");
}

TEST(RecoveryStart, RefusesALinkedFolderAndMakesPrivateOnes) {
    ScratchDir dir("recovery-folder");
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    const auto folder_with = [&](const char* name, fs::perms mode, unsigned uid) {
        fs::create_directory(dir / name);
        fs::permissions(dir / name, mode);
        EXPECT_EQ(::chown((dir / name).c_str(), uid, uid), 0);
        return dir / name;
    };
    const std::string open_to_others = " belongs to another user or others may write to it.";
    struct Case {
        const char* name;
        fs::path folder;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"a link", dir / "link", " is a link."},
        {"writable by others", folder_with("others", fs::perms(0703), ::getuid()), open_to_others},
        {"writable by the group", folder_with("group", fs::perms(0730), ::getuid()), open_to_others},
        {"another user's", folder_with("theirs", fs::perms(0700), 4242), open_to_others},
    };
    RecoveryOptions options;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App app{RepaintNotifier{}};
        options.folder = c.folder;
        app.init_recovery(options);
        EXPECT_FALSE(recovery_state(app).recovery_dir.has_value());
        ASSERT_TRUE(app.status.message.has_value()) << "journaling off is said, not silent";
        EXPECT_EQ(app.status.message->text,
                  "Unsaved edits are not journaled in this session: the recovery folder " + c.folder.string() + c.why);
        EXPECT_TRUE(fs::is_empty(c.folder)) << "not even the process lock";
    }
    App app{RepaintNotifier{}};
    options.folder = dir / "new" / "nested";
    app.init_recovery(options);
    ASSERT_TRUE(recovery_state(app).recovery_dir.has_value());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new" / "nested").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(RecoveryStart, NoFolderMeansNoRecovery) {
    App app{RepaintNotifier{}};
    app.init_recovery(RecoveryOptions{});
    EXPECT_FALSE(recovery_state(app).recovery_dir.has_value());
    app.new_untitled_tab();
    app.active_document()->type_text("x");
    EXPECT_FALSE(app.journal_upkeep(App::Clock::now() + 1h).has_value());
    EXPECT_TRUE(recovery_state(app).journals.empty());
    app.remove_own_journals();  // nothing to do
}

}  // namespace
}  // namespace quorvel
