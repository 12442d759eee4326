// Sets of files published into a folder that already holds files: a run killed with SIGKILL at
// any step of publishing leaves either nothing of its set or a set that the next run into the
// folder completes, for both writers of such sets (the SQL dump split and the file split).
#include "file/file_set.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "json/json_text.h"
#include "sqldump/extract.h"
#include "sqldump/scan.h"
#include "sqldump/split.h"
#include "split.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::add_text;

int kill_at = -1;
void kill_here(int moved) {
    if (moved == kill_at) ::raise(SIGKILL);
}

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

TEST(FileSets, AKilledPublishIsCompletedByTheNextRunIntoTheFolder) {
    for (const Writer& w : writers()) {
        // The whole set, as an uninterrupted run writes it.
        test::ScratchDir whole("file-set-whole");
        whole.write("existing.txt", "kept");
        ASSERT_TRUE(w.run(whole.path())) << w.name;
        bool hidden = false;
        const std::vector<std::string> full = visible(whole, hidden);
        ASSERT_GE(full.size(), 4u) << w.name << ": a set of several files besides the one there before";

        for (int step = 0; step + 1 < static_cast<int>(full.size()); ++step) {
            SCOPED_TRACE(std::string(w.name) + ", killed after " + std::to_string(step) + " moves");
            test::ScratchDir dir("file-set");
            dir.write("existing.txt", "kept");
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                kill_at = step;
                set_publish_step_hook(kill_here);
                w.run(dir.path());
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            EXPECT_LT(visible(dir, hidden).size(), full.size());

            // The next run completes the killed one's set first, then finds its names taken.
            EXPECT_FALSE(w.run(dir.path()));
            EXPECT_EQ(visible(dir, hidden), full);
            EXPECT_FALSE(hidden) << "a staging or done folder was left";
            for (const std::string& n : full) EXPECT_EQ(test::read_file(dir / n), test::read_file(whole / n)) << n;
        }
    }
}

TEST(FileSets, OnlyThisUsersSetsOfEndedProcessesAreTouched) {
    test::ScratchDir dir("file-set-owners");
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string d = std::to_string(dead);
    const std::string self = std::to_string(::getpid());
    // Killed before its set was complete: removed. Killed after: finished.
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

    finish_interrupted_sets(dir.path());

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
