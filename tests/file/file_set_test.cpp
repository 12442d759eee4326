// Sets of files published into a folder that already holds files, for both writers of such sets
// (the SQL dump split and the file split): a run killed with SIGKILL at any step of publishing
// is undone at the next start (from the record of sets in progress) or, without that record, by
// the next run into the folder, and the same run then writes the whole set; SIGTERM in command
// mode undoes the set before the process ends.
#include "file/file_set.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>

#include "cli/interrupt_cleanup.h"
#include "json/json_text.h"
#include "sqldump/extract.h"
#include "sqldump/scan.h"
#include "sqldump/split.h"
#include "split.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::add_text;

int kill_at = -1;
int kill_with = SIGKILL;
void kill_here(int moved) {
    if (moved != kill_at) return;
    ::raise(kill_with);
    // A signal that command mode cleans up after is handled by its own thread, which ends the
    // process; this one waits here, half-way through the moves, until it does.
    for (;;) ::pause();
}

// Points the private temporary base, where the records of sets in progress live, at a scratch
// folder for the test's lifetime (a forked child inherits it).
class TempBase {
public:
    explicit TempBase(const fs::path& folder) {
        if (const char* before = std::getenv("TMPDIR")) before_ = before;
        fs::create_directories(folder);
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempBase() {
        if (before_) ::setenv("TMPDIR", before_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    TempBase(const TempBase&) = delete;
    TempBase& operator=(const TempBase&) = delete;

private:
    std::optional<std::string> before_;
};

const std::string kDump =
    "SET a = 1;\nCREATE TABLE t1 (id int);\nCREATE TABLE t2 (id int);\nCREATE TABLE t3 (id int);\n"
    "CREATE TABLE t4 (id int);\nCREATE VIEW v AS SELECT 1;\n";

struct Writer {
    const char* name;
    // Writes the set into `folder`; false when the run failed because a name was taken.
    std::function<bool(const fs::path& folder)> run;
};

std::vector<Writer> writers() {
    return {
        {"sql dump split",
         [](const fs::path& folder) {
             auto scan = scan_sql_dump_cli(add_text(kDump), CancelFlag());
             auto r = split_sql_dump(add_text(kDump), *scan, folder, "db", false, CancelFlag());
             if (!r) {
                 EXPECT_NE(r.error().message.find("already exists"), std::string::npos) << r.error().message;
             }
             return r.has_value();
         }},
        {"file split",
         [](const fs::path& folder) {
             SplitOptions options;
             options.amount = 2;
             options.folder = folder;
             options.name = "lines.txt";
             ProgressPair progress = ProgressPair::new_pair(0);
             auto r = split_document(add_text("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n"), options, CancelFlag(), progress);
             if (!r) {
                 EXPECT_EQ(r.error().error.kind, IoErrorKind::AlreadyExists);
             }
             return r.has_value();
         }},
    };
}

void put(const test::ScratchDir& dir, const std::string& name, const std::string& text) {
    fs::create_directories((dir / name).parent_path());
    dir.write(name, text);
}

// Everything in the folder but its hidden entries, and whether any hidden one is left.
std::vector<std::string> visible(const test::ScratchDir& dir, bool& hidden_left) {
    std::vector<std::string> names;
    hidden_left = false;
    for (const std::string& n : dir.names()) {
        if (n.starts_with('.')) hidden_left = true;
        else names.push_back(n);
    }
    return names;
}

// Runs `w` in a child that ends by `signal_number` after `step` moves; false when it did not end so.
bool killed_run(const Writer& w, const fs::path& folder, int step, int signal_number) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (signal_number != SIGKILL) {
            install_interrupt_cleanup();
            // Arms the handlers, as a command's first temporary does (this forked process may
            // have made its first temporary folder before it was a command).
            remove_on_interrupt(folder / "never-made");
        }
        kill_at = step;
        kill_with = signal_number;
        set_publish_step_hook(kill_here);
        w.run(folder);
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
}

TEST(FileSets, AKilledPublishIsUndoneAndTheSameRunThenWritesTheWholeSet) {
    for (const Writer& w : writers()) {
        // The whole set, as an uninterrupted run writes it.
        test::ScratchDir whole("file-set-whole");
        whole.write("existing.txt", "kept");
        ASSERT_TRUE(w.run(whole.path())) << w.name;
        bool hidden = false;
        std::vector<std::string> full = visible(whole, hidden);
        std::sort(full.begin(), full.end());
        ASSERT_GE(full.size(), 4u) << w.name << ": a set of several files besides the one there before";

        struct Case {
            const char* how;
            int signal_number;
            bool drop_record;  // the record is lost (another temporary folder): the folder's sweep finds it
        };
        const Case cases[] = {{"SIGKILL, undone at the next start", SIGKILL, false},
                              {"SIGKILL, undone by the next run into the folder", SIGKILL, true},
                              {"SIGTERM, undone before the process ends", SIGTERM, false}};
        for (const Case& c : cases) {
            for (int step = 0; step + 1 < static_cast<int>(full.size()); ++step) {
                SCOPED_TRACE(std::string(w.name) + ", " + c.how + ", after " + std::to_string(step) + " moves");
                test::ScratchDir dir("file-set");
                const TempBase base(dir / "tmp");
                const fs::path folder = dir / "out";
                fs::create_directories(folder);
                std::ofstream(folder / "existing.txt") << "kept";
                ASSERT_TRUE(killed_run(w, folder, step, c.signal_number));
                const fs::path records = dir / "tmp" / ("Quorvel-" + std::to_string(::geteuid())) / "sets";
                if (c.drop_record) fs::remove_all(records);

                const std::vector<InterruptedSet> undone = undo_interrupted_sets();
                if (c.signal_number == SIGKILL && !c.drop_record) {
                    EXPECT_EQ(undone, (std::vector<InterruptedSet>{{fs::absolute(folder), SetUndo::Undone}}));
                } else {
                    EXPECT_EQ(undone, std::vector<InterruptedSet>{});
                }
                std::error_code ec;
                EXPECT_TRUE(fs::is_empty(records, ec) || ec) << "a record was left";
                if (!c.drop_record) {
                    // Nothing of the set is left: the folder holds what it held before.
                    std::vector<std::string> names;
                    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
                    EXPECT_EQ(names, std::vector<std::string>{"existing.txt"});
                }

                // The same run again writes the whole set.
                EXPECT_TRUE(w.run(folder));
                std::vector<std::string> names;
                bool hidden_left = false;
                for (const auto& e : fs::directory_iterator(folder)) {
                    const std::string n = e.path().filename().string();
                    if (n.starts_with('.')) hidden_left = true;
                    else names.push_back(n);
                }
                std::sort(names.begin(), names.end());
                EXPECT_EQ(names, full);
                EXPECT_FALSE(hidden_left) << "a staging or done folder was left";
                for (const std::string& n : full) EXPECT_EQ(test::read_file(folder / n), test::read_file(whole / n)) << n;
            }
        }
    }
}

// Only the files the set itself moved are taken back: a file put under a part's name by someone
// else while the run was killed, or a part that was replaced meanwhile, stays.
TEST(FileSets, UndoingTakesBackOnlyTheFilesTheSetMoved) {
    const Writer w = writers()[1];
    test::ScratchDir dir("file-set-others");
    const TempBase base(dir / "tmp");
    const fs::path folder = dir / "out";
    fs::create_directories(folder);
    std::ofstream(folder / "existing.txt") << "kept";
    ASSERT_TRUE(killed_run(w, folder, 2, SIGKILL));
    // Two parts were in place; one is replaced by another file under the same name.
    ASSERT_TRUE(fs::exists(folder / "lines.part002.txt"));
    fs::remove(folder / "lines.part002.txt");
    std::ofstream(folder / "lines.part002.txt") << "someone else's";
    EXPECT_EQ(undo_interrupted_sets().size(), 1u);
    EXPECT_FALSE(fs::exists(folder / "lines.part001.txt"));
    EXPECT_EQ(test::read_file(folder / "lines.part002.txt"), "someone else's");
    EXPECT_EQ(test::read_file(folder / "existing.txt"), "kept");
    // A second start finds nothing more to undo.
    EXPECT_EQ(undo_interrupted_sets(), std::vector<InterruptedSet>{});
}

// A set of some twenty thousand files (a split of a big log into small parts) has a manifest of
// more than a mebibyte. Killed after two moves, it is undone like any other set, by each of its
// undoers: nothing of it is left in the folder, least of all its manifest, and the file that was
// there stays. (Empty files stand for the parts: the disk work of real ones adds nothing here.)
TEST(FileSets, ASetWithAManifestOfAnySizeIsUndone) {
    const Writer many{"set of many files", [](const fs::path& folder) {
                          auto staging = create_staging_folder(folder, "big.log");
                          if (!staging) return false;
                          std::vector<fs::path> names;
                          for (int i = 1; i <= 24'000; ++i) {
                              names.push_back(fmt::format("big.part{:05}.log", i));
                              std::ofstream(*staging / names.back());
                          }
                          return publish_staged_set(*staging, names).has_value();
                      }};
    struct Case {
        const char* how;
        int signal_number;
        bool by_the_folder_sweep;  // the record is lost: the next run into the folder undoes it
    };
    const Case cases[] = {{"SIGKILL, undone at the next start", SIGKILL, false},
                          {"SIGKILL, undone by the next run into the folder", SIGKILL, true},
                          {"SIGINT, undone before the process ends", SIGINT, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        test::ScratchDir dir("file-set-large");
        const TempBase base(dir / "tmp");
        const fs::path folder = dir / "out";
        fs::create_directories(folder);
        std::ofstream(folder / "other.txt") << "kept";
        ASSERT_TRUE(killed_run(many, folder, 2, c.signal_number));
        if (c.signal_number == SIGKILL) {
            // The case this is about: the manifest of the killed run is over a mebibyte.
            std::uintmax_t manifest = 0;
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().string().ends_with(".quorvel.done")) manifest = fs::file_size(e.path() / ".quorvel-set");
            ASSERT_GT(manifest, std::uintmax_t{1} << 20);
        }
        const fs::path records = dir / "tmp" / ("Quorvel-" + std::to_string(::geteuid())) / "sets";
        if (c.by_the_folder_sweep) {
            fs::remove_all(records);
            undo_interrupted_sets_in(folder);
        } else {
            const auto undone = undo_interrupted_sets();
            if (c.signal_number == SIGKILL) {
                ASSERT_EQ(undone.size(), 1u);
                EXPECT_EQ(undone[0].folder, fs::absolute(folder));
                EXPECT_EQ(undone[0].how, SetUndo::Undone);
            } else {
                EXPECT_TRUE(undone.empty());
            }
        }
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"other.txt"});
        EXPECT_EQ(test::read_file(folder / "other.txt"), "kept");
    }
}

// What the start says it did is what it did: a manifest of an earlier version (no birth times) is
// undone as before, a done folder whose manifest is gone (as an earlier version left it) is
// completed, one whose manifest is damaged has what it had not moved removed and the files it had
// moved left; none has its manifest moved into the folder.
TEST(FileSets, WhatIsDoneToASetWithoutAReadableManifestIsSaid) {
    struct Case {
        const char* how;
        std::function<void(const fs::path& manifest)> change;
        SetUndo said;
        bool moved_stay;  // the parts moved before the kill are still under their names
        bool rest_moved;  // the parts not moved yet were moved into place
    };
    // An earlier version's manifest: the same entries without their birth times.
    const auto without_births = [](const fs::path& m) {
        const std::string bytes = test::read_file(m);
        std::string old;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t end = bytes.find('\0', at);
            std::string entry = bytes.substr(at, end - at);
            std::size_t fifth = 0;
            for (int i = 0; i < 5; ++i) fifth = entry.find(' ', fifth) + 1;
            entry.erase(fifth, entry.find(' ', fifth) + 1 - fifth);
            old += entry + '\0';
            at = end + 1;
        }
        std::ofstream(m, std::ios::binary | std::ios::trunc) << old;
    };
    const Case cases[] = {
        {"an earlier version's manifest", without_births, SetUndo::Undone, false, false},
        {"no manifest", [](const fs::path& m) { fs::remove(m); }, SetUndo::Completed, true, true},
        {"a damaged manifest", [](const fs::path& m) { std::ofstream(m, std::ios::app) << "12 x"; }, SetUndo::PartsLeft,
         true, false},
        {"a manifest cut short", [](const fs::path& m) { fs::resize_file(m, fs::file_size(m) - 3); }, SetUndo::PartsLeft,
         true, false},
        {"a link for a manifest", [](const fs::path& m) { fs::remove(m); fs::create_symlink("/etc/hostname", m); },
         SetUndo::PartsLeft, true, false},
    };
    const Writer w = writers()[1];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        test::ScratchDir dir("file-set-said");
        const TempBase base(dir / "tmp");
        const fs::path folder = dir / "out";
        fs::create_directories(folder);
        std::ofstream(folder / "other.txt") << "kept";
        ASSERT_TRUE(killed_run(w, folder, 2, SIGKILL));
        std::optional<fs::path> done;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().string().ends_with(".quorvel.done")) done = e.path();
        ASSERT_TRUE(done);
        c.change(*done / ".quorvel-set");

        EXPECT_EQ(undo_interrupted_sets(), (std::vector<InterruptedSet>{{fs::absolute(folder), c.said}}));
        std::vector<std::string> in_folder;
        for (const auto& e : fs::directory_iterator(folder)) in_folder.push_back(e.path().filename().string());
        std::sort(in_folder.begin(), in_folder.end());
        EXPECT_FALSE(std::count(in_folder.begin(), in_folder.end(), ".quorvel-set")) << "the manifest was moved";
        EXPECT_FALSE(fs::exists(*done));
        // Without a manifest the two it had moved cannot be told from others, so they stay.
        EXPECT_EQ(fs::exists(folder / "lines.part001.txt"), c.moved_stay);
        EXPECT_EQ(fs::exists(folder / "lines.part002.txt"), c.moved_stay);
        EXPECT_EQ(fs::exists(folder / "lines.part003.txt"), c.rest_moved);
        EXPECT_EQ(test::read_file(folder / "other.txt"), "kept");
    }
}

// A part the user put back under its name after the kill (deleted, then copied back with `cp -p`
// from a copy) is theirs: on ext4 it may get the freed inode number again, and it has the same
// size and time, but it was born after the part the set moved, so the undo leaves it.
TEST(FileSets, APartPutBackWithItsTimesAfterTheKillStays) {
    const Writer w = writers()[1];
    test::ScratchDir dir("file-set-put-back");
    const TempBase base(dir / "tmp");
    const fs::path folder = dir / "out";
    fs::create_directories(folder);
    ASSERT_TRUE(killed_run(w, folder, 2, SIGKILL));
    const fs::path part = folder / "lines.part001.txt";
    const fs::path kept = dir / "kept.txt";
    ASSERT_EQ(test::run_child({"cp", "-p", part.string(), kept.string()}, {}, std::chrono::seconds(60)).exit_code, 0);
    struct stat moved {};
    ASSERT_EQ(::lstat(part.c_str(), &moved), 0);
    fs::remove(part);
    ASSERT_EQ(test::run_child({"cp", "-p", kept.string(), part.string()}, {}, std::chrono::seconds(60)).exit_code, 0);
    struct stat back {};
    ASSERT_EQ(::lstat(part.c_str(), &back), 0);
    EXPECT_EQ(back.st_mtim.tv_sec, moved.st_mtim.tv_sec);
    EXPECT_EQ(back.st_mtim.tv_nsec, moved.st_mtim.tv_nsec);
    if (back.st_ino != moved.st_ino) {
        // Not reused this time (ext4 holds a freed number back for a few seconds): the manifest
        // is made to name the copy's number, as it would have had the number been reused.
        std::optional<fs::path> manifest;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().string().ends_with(".quorvel.done")) manifest = e.path() / ".quorvel-set";
        ASSERT_TRUE(manifest);
        std::string bytes = test::read_file(*manifest);
        const std::string was = " " + std::to_string(moved.st_ino) + " ";
        const std::size_t at = bytes.find(was);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, was.size(), " " + std::to_string(back.st_ino) + " ");
        std::ofstream(*manifest, std::ios::binary | std::ios::trunc) << bytes;
    }

    EXPECT_EQ(undo_interrupted_sets().size(), 1u);
    EXPECT_EQ(test::read_file(part), test::read_file(kept)) << "the part put back was removed";
    EXPECT_FALSE(fs::exists(folder / "lines.part002.txt"));
}

TEST(FileSets, OnlyThisUsersSetsOfEndedProcessesAreTouched) {
    test::ScratchDir dir("file-set-owners");
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string d = std::to_string(dead);
    const std::string self = std::to_string(::getpid());
    // Killed before its set was complete: removed. A done folder without a manifest, as an
    // earlier version left it: finished, as that version promised.
    put(dir, ".db.split." + d + "-1.quorvel.tmp/db.0-before-tables.sql", "partial");
    put(dir, ".db.split." + d + "-2.quorvel.done/db.1-t9.sql", "complete");
    // A set of this process and a name not of the grammar stay as they are.
    put(dir, ".db.split." + self + "-3.quorvel.tmp/a.sql", "mine");
    put(dir, ".db.split." + d + "-x.quorvel.done/b.sql", "not ours");
    const fs::path outside = dir / "outside";
    put(dir, "outside/c.sql", "outside");
    fs::create_directory_symlink(outside, dir / (".db.split." + d + "-4.quorvel.done"));
    const bool root = ::geteuid() == 0;
    const fs::path others = dir / (".db.split." + d + "-5.quorvel.tmp");
    if (root) {
        put(dir, ".db.split." + d + "-5.quorvel.tmp/theirs.sql", "theirs");
        ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    }

    undo_interrupted_sets_in(dir.path());

    EXPECT_FALSE(fs::exists(dir / (".db.split." + d + "-1.quorvel.tmp")));
    EXPECT_FALSE(fs::exists(dir / (".db.split." + d + "-2.quorvel.done")));
    EXPECT_EQ(test::read_file(dir / "db.1-t9.sql"), "complete");
    EXPECT_TRUE(fs::exists(dir / (".db.split." + self + "-3.quorvel.tmp/a.sql")));
    EXPECT_TRUE(fs::exists(dir / (".db.split." + d + "-x.quorvel.done/b.sql")));
    EXPECT_TRUE(fs::is_symlink(dir / (".db.split." + d + "-4.quorvel.done")));
    EXPECT_FALSE(fs::exists(dir / "c.sql")) << "a linked folder was published";
    if (root) {
        EXPECT_TRUE(fs::exists(others / "theirs.sql"));
    }
}

}  // namespace
}  // namespace quorvel
