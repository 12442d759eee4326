// What a process killed with SIGKILL leaves behind, and who removes it: its copy and spill
// folders go when the next window or command starts, its save temporaries when the file is next
// opened or saved. Another user's leftovers, a living process's, links and anything that is not
// a real folder or regular file always stay.
#include "file/leftovers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "decompress/unpacked.h"
#include "file.h"
#include "file/atomic_replace.h"
#include "file/save.h"
#include "index.h"
#include "input_document.h"
#include "spill.h"
#include "support/scratch_dir.h"
#include "text/tree.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

void write_file(const fs::path& p, std::string_view text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Runs `body` in a child that then waits to be killed; returns its pid once it is dead.
template <class Body>
pid_t killed_child(Body body) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return -1;
    }
    if (child == 0) {
        ::close(ready[0]);
        body();
        (void)::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    const bool told = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return told ? child : -1;
}

// Every test gets a TMPDIR of its own, so the private base and its copies are the test's.
class Leftovers : public testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
        set_unpacked_folder(std::nullopt);
    }
    void TearDown() override {
        if (saved_) ::setenv("TMPDIR", saved_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        if (living_ > 0) {
            ::kill(living_, SIGKILL);
            ::waitpid(living_, nullptr, 0);
        }
    }
    // A process that runs for the whole test.
    pid_t living() {
        living_ = ::fork();
        if (living_ == 0) {
            for (;;) ::pause();
        }
        return living_;
    }

    test::ScratchDir dir_{"leftovers"};
    std::optional<std::string> saved_;
    pid_t living_ = -1;
};

TEST_F(Leftovers, CopyAndSpillFoldersOfKilledProcessesGoAtTheNextStart) {
    const fs::path unpacked = default_unpacked_folder();
    fs::path copy;
    const pid_t dead = killed_child([&] {
        copy = temp_output_path("unpacked.log");
        if (!create_temp_output_folder(copy)) ::_exit(1);
        write_file(copy, std::string(100'000, 'c'));
        auto run_folder = create_spill_dir("sort");
        if (!run_folder) ::_exit(1);
        auto run = spill_run(*run_folder, "run-0");
        if (!run || !run->write("spilled") || !run->flush()) ::_exit(1);
        // A spill folder is released by its job; a killed job never gets there.
        new SpillDir(std::move(*run_folder));
    });
    ASSERT_GT(dead, 0);
    // The child's paths are its own: find its folders by its pid.
    std::vector<fs::path> its_folders;
    for (const auto& e : fs::directory_iterator(unpacked))
        if (e.path().filename().string().starts_with(std::to_string(dead) + "-")) its_folders.push_back(e.path());
    ASSERT_EQ(its_folders.size(), 2u) << "a copy folder and a spill folder";

    const pid_t journal_owner = killed_child([] {});
    const std::string d = std::to_string(dead);
    const std::vector<fs::path> kept = {
        unpacked / (std::to_string(::getpid()) + "-1"),    // this process's
        unpacked / (std::to_string(living()) + "-2"),       // a process that runs
        unpacked / (std::to_string(journal_owner) + "-3"),  // its journal waits to be restored
        unpacked / (d + "-x"),                              // not a name of ours
    };
    for (const fs::path& k : kept) write_file(k / "copy.log");
    write_file(unpacked / (d + "-4"));  // a plain file of such a name
    const fs::path outside = dir_ / "outside";
    write_file(outside / "keep.txt");
    fs::create_directory_symlink(outside, unpacked / (d + "-5"));
    const fs::path recovery = dir_ / "recovery";
    write_file(recovery / (std::to_string(journal_owner) + "-7.pieces"));
    const bool root = ::geteuid() == 0;
    const fs::path others = unpacked / (d + "-6");
    if (root) {
        write_file(others / "theirs.log");
        ASSERT_EQ(::chown(others.c_str(), kNobody, kNobody), 0);
    }

    remove_copies_of_ended_processes(recovery);

    for (const fs::path& f : its_folders) EXPECT_FALSE(fs::exists(f)) << f;
    for (const fs::path& k : kept) EXPECT_TRUE(fs::exists(k / "copy.log")) << k;
    EXPECT_TRUE(fs::is_regular_file(unpacked / (d + "-4")));
    EXPECT_TRUE(fs::is_symlink(unpacked / (d + "-5")));
    EXPECT_TRUE(fs::exists(outside / "keep.txt")) << "the clean-up followed a link";
    if (root) {
        EXPECT_TRUE(fs::exists(others / "theirs.log")) << "another user's folder was removed";
    }
}

// Every command sweeps, so the sweep of a folder with nothing of an ended process in it stops
// after reading it: the data folder with the journals is looked for only when a folder of an
// ended process is there, and then once, with its journals' copies kept.
TEST_F(Leftovers, TheJournalsAreLookedForOnlyWhenAnEndedProcessLeftAFolder) {
    const fs::path unpacked = default_unpacked_folder();
    const fs::path recovery = dir_ / "recovery";
    int asked = 0;
    const auto sweep = [&] {
        remove_copies_of_ended_processes([&]() -> std::optional<fs::path> {
            ++asked;
            return recovery;
        });
    };
    sweep();  // no temporary base at all
    ASSERT_TRUE(create_temp_output_folder(unpacked / "x" / "y").has_value());
    const fs::path own = unpacked / (std::to_string(::getpid()) + "-1." + this_machine_tag());
    const fs::path running = unpacked / (std::to_string(living()) + "-2." + this_machine_tag());
    write_file(own / "copy.log");
    write_file(running / "copy.log");
    sweep();
    EXPECT_EQ(asked, 0) << "nothing of an ended process was there";

    const pid_t dead = killed_child([] {});
    const pid_t journal_owner = killed_child([] {});
    ASSERT_GT(dead, 0);
    ASSERT_GT(journal_owner, 0);
    const fs::path gone = unpacked / (std::to_string(dead) + "-3." + this_machine_tag());
    const fs::path kept = unpacked / (std::to_string(journal_owner) + "-4." + this_machine_tag());
    write_file(gone / "copy.log");
    write_file(kept / "copy.log");
    write_file(recovery / (std::to_string(journal_owner) + "-7.pieces"));
    sweep();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(fs::exists(gone));
    for (const fs::path& stays : {own, running, kept, unpacked / "x"}) EXPECT_TRUE(fs::exists(stays)) << stays;
}

TEST_F(Leftovers, ASaveTemporaryOfAKilledProcessGoesWhenTheFileIsOpened) {
    const fs::path target = dir_.write("data.log", "old\n");
    fs::path temp;
    const pid_t dead = killed_child([&] {
        // Killed after its temporary was complete, before the rename.
        temp = temp_path_beside(target);
        write_file(temp, "the whole new content\n");
    });
    ASSERT_GT(dead, 0);
    const std::string d = std::to_string(dead);
    const fs::path stale = dir_ / (".data.log." + d + "-1.quorvel.tmp");
    // The child's own name is not known here; one of the same form stands for it.
    write_file(stale, "the whole new content\n");
    const std::vector<std::string> kept = {
        ".data.log." + std::to_string(::getpid()) + "-2.quorvel.tmp",  // this process may be saving
        ".data.log." + std::to_string(living()) + "-3.quorvel.tmp",    // so may one that runs
        ".other.log." + d + "-4.quorvel.tmp",                          // beside another file
    };
    for (const std::string& k : kept) write_file(dir_ / k);
    const fs::path fifo = dir_ / (".data.log." + d + "-5.quorvel.tmp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path link = dir_ / (".data.log." + d + "-6.quorvel.tmp");
    fs::create_symlink(target, link);
    const bool root = ::geteuid() == 0;
    const fs::path others = dir_ / (".data.log." + d + "-7.quorvel.tmp");
    if (root) {
        write_file(others);
        ASSERT_EQ(::chown(others.c_str(), kNobody, kNobody), 0);
    }

    ASSERT_TRUE(open_document_for_command(target).has_value());

    EXPECT_FALSE(fs::exists(stale));
    for (const auto& e : fs::directory_iterator(dir_.path())) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".data.log." + d + "-") &&
                     e.path().string().ends_with(".quorvel.tmp") && fs::is_regular_file(fs::symlink_status(e.path())) &&
                     e.path() != others)
            << e.path() << " is still there";
    }
    for (const std::string& k : kept) EXPECT_TRUE(fs::exists(dir_ / k)) << k;
    EXPECT_TRUE(fs::exists(fs::symlink_status(fifo)));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(test::read_file(target), "old\n") << "the link's target was touched";
    if (root) {
        EXPECT_TRUE(fs::exists(others)) << "another user's temporary was removed";
    }
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// A pid means something only in the namespace of the boot that gave it out. What a process of
// another pid namespace of this boot or of another machine made stays, even when a process of
// that number does not run here; what a process of an earlier boot of this machine made goes,
// even when a process of that number runs now. Stamps of earlier versions (one hash of the boot
// and the namespace) are judged by their pid when the hash is this process's, else kept.
TEST_F(Leftovers, WhatAnotherPidNamespaceOrMachineMadeStaysAndWhatAnEarlierBootMadeGoes) {
    const pid_t dead = killed_child([] {});
    ASSERT_GT(dead, 0);
    const std::string d = std::to_string(dead);
    const std::string r = std::to_string(living());
    const MachineIdentity here = this_machine_identity();
    ASSERT_FALSE(here.boot.empty()) << "no boot id to tell boots apart";
    const std::string ours = this_machine_tag();
    EXPECT_EQ(ours, machine_tag_of(here));
    const auto tag_with = [&](auto change) {
        MachineIdentity id = here;
        change(id);
        return machine_tag_of(id);
    };
    const std::string other_namespace = tag_with([](MachineIdentity& id) { id.pid_namespace += 1; });
    const std::string other_machine = tag_with([](MachineIdentity& id) {
        id.machine += "-elsewhere";
        id.boot += "-elsewhere";
    });
    // A container with a machine id of its own on this kernel.
    const std::string container = tag_with([](MachineIdentity& id) {
        id.machine += "-container";
        id.pid_namespace += 1;
    });
    const std::string earlier_boot = tag_with([](MachineIdentity& id) { id.boot = "0f1e2d3c-earlier-boot"; });
    const std::string earlier_boot_elsewhere = tag_with([](MachineIdentity& id) {
        id.boot = "0f1e2d3c-earlier-boot";
        id.pid_namespace += 1;
    });
    const std::string legacy = this_legacy_machine_tag();
    ASSERT_EQ(legacy.size(), 16u);
    const std::string legacy_foreign = legacy == "0123456789abcdef" ? "fedcba9876543210" : "0123456789abcdef";
    const fs::path unpacked = default_unpacked_folder();
    ASSERT_TRUE(create_temp_output_folder(unpacked / "x" / "y").has_value());
    const fs::path target = dir_.write("data.log", "old\n");
    const struct {
        std::string stamp;
        bool stays;
    } cases[] = {
        {d + "-1." + ours, false},
        {r + "-2." + ours, true},
        {d + "-3." + other_namespace, true},
        {d + "-4." + other_machine, true},
        {d + "-5." + container, true},
        {d + "-6." + earlier_boot, false},
        {r + "-7." + earlier_boot, false},  // that number runs now, but not the process of then
        {r + "-8." + earlier_boot_elsewhere, false},
        {std::to_string(::getpid()) + "-9." + earlier_boot, false},
        {d + "-10." + legacy, false},
        {r + "-11." + legacy, true},
        {d + "-12." + legacy_foreign, true},
        {d + "-13", false},  // the oldest names, without a tag
    };
    std::vector<std::pair<fs::path, bool>> made;
    for (const auto& c : cases) {
        made.emplace_back(unpacked / c.stamp, c.stays);
        write_file(made.back().first / "copy.log");
        made.emplace_back(dir_ / (".data.log." + c.stamp + ".quorvel.tmp"), c.stays);
        write_file(made.back().first);
    }

    remove_copies_of_ended_processes(std::nullopt);
    ASSERT_TRUE(open_document_for_command(target).has_value());

    for (const auto& [path, stays] : made) EXPECT_EQ(fs::exists(path), stays) << path;
}

// A write that begins removes the dead temporaries of its target first, so that on a full disk
// a killed write's temporary does not take the space the new one needs.
TEST_F(Leftovers, ASaveRemovesTheDeadTemporariesOfItsTargetBeforeItWrites) {
    const fs::path target = dir_.write("data.log", "old\n");
    const pid_t dead = killed_child([] {});
    ASSERT_GT(dead, 0);
    const fs::path dead_temp = dir_ / (".data.log." + std::to_string(dead) + "-1." + this_machine_tag() + ".quorvel.tmp");
    write_file(dead_temp, std::string(1 << 20, 't'));
    auto source = open_source(target, false);
    ASSERT_TRUE(source.has_value());
    PieceTree text = PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{});
    text.replace(0, 3, "new");
    auto saved = save_document(text, target, SaveOp{}, CancelFlag{}, nullptr);
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(fs::exists(dead_temp)) << "the dead temporary was still there while the new one was written";
    EXPECT_TRUE(fs::exists(saved->temp_path));
    fs::remove(saved->temp_path);
}

}  // namespace
}  // namespace quorvel
