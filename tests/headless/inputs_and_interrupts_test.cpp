// Command mode fed and stopped as scripts do it: inputs that are pipes, FIFOs, process
// substitutions and standard input (GNU grep, sort, head and diff as oracles), a split killed
// while it writes, a sort ended by a signal or by the file-size limit, and an in-place replace of
// a file that another writer changes meanwhile.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "file/file_set.h"
#include "file/leftovers.h"
#include "headless.h"
#include "headless/cli.h"
#include "headless/commands.h"
#include "json/json_text.h"
#include "split.h"
#include "support/child_process.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/source_paths.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

const std::string kCli = std::string(QUORVEL_BINARY_DIR) + "/quorvel-cli";
// Generous for the sanitizer build on a busy machine; the waits end as soon as the state is there.
constexpr auto kBound = std::chrono::seconds(120);

bool wait_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + test::patient(kBound);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// bash, for process substitution; standard input from /dev/null unless the script pipes it.
test::ChildRun run_bash(const fs::path& dir, const std::string& script, const fs::path& tmpdir) {
    return test::run_child({"bash", "-c", "cd \"$1\" && " + script, "bash", dir.string()},
                           {{"Q", kCli}, {"LC_ALL", "C"}, {"TMPDIR", tmpdir.string()}}, std::chrono::seconds(120));
}

// The entries of this user's unpacked-copies folder under `tmpdir`: copies and spill folders.
// The folder may change while it is listed (a running command's spill files come and go).
std::vector<std::string> copy_folders(const fs::path& tmpdir) {
    const fs::path folder = tmpdir / ("Quorvel-" + std::to_string(::geteuid())) / "unpacked";
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

// A child started with fork and exec, so that the test can set a resource limit in it and read
// the signal that ended it.
class Child {
public:
    Child(const std::vector<std::string>& argv, const fs::path& tmpdir, const fs::path& err_file,
          std::optional<rlim_t> file_size_limit = std::nullopt) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const std::string tmp = "TMPDIR=" + tmpdir.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("TMPDIR", tmpdir.c_str(), 1);
            const int null = ::open("/dev/null", O_RDWR);
            const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(err, 2);
            if (file_size_limit) {
                const rlimit limit{*file_size_limit, *file_size_limit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            int ignored = 0;
            ::waitpid(pid_, &ignored, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running() {
        poll();
        return !status_;
    }
    void send(int signal_number) {
        if (pid_ > 0) ::kill(pid_, signal_number);
    }
    // The wait status once it has ended, none at the bound.
    std::optional<int> wait() {
        wait_until([&] { return !running(); });
        return status_;
    }

private:
    void poll() {
        if (status_ || pid_ <= 0) return;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    }
    pid_t pid_ = -1;
    std::optional<int> status_;
};

std::string random_lines(std::size_t bytes, unsigned seed, int longest = 90) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> len(0, longest);
    std::uniform_int_distribution<int> ch('a', 'z');
    std::string text;
    text.reserve(bytes + 100);
    while (text.size() < bytes) {
        const int n = len(rng);
        for (int i = 0; i < n; ++i) text.push_back(static_cast<char>(ch(rng)));
        text.push_back('\n');
    }
    return text;
}

std::vector<std::string> names_containing(const fs::path& dir, const std::string& part) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find(part) != std::string::npos) found.push_back(name);
    }
    return found;
}

std::vector<std::string> names_starting(const fs::path& dir, const std::string& start) {
    std::vector<std::string> found;
    for (const auto& name : names_containing(dir, start)) {
        if (name.starts_with(start)) found.push_back(name);
    }
    return found;
}

const char* const kLog =
    "2024-05-01 14:29:59 INFO start\n"
    "2024-05-01 14:30:00 ERROR disk full\n"
    "2024-05-01 14:30:01 WARN retry status=503\n"
    "2024-05-01 14:31:00 ERROR timeout status=504\n"
    "2024-05-01 14:32:00 INFO done\n";

// Every input that is not a regular file is read to its end: the answers equal those of GNU
// tools given the same stream, and of our own command given the same bytes as a file.
TEST(StreamInputs, PipesFifosAndStandardInputAgreeWithGnuTools) {
    ScratchDir dir("stream-inputs");
    const fs::path tmpdir = dir / "tmp";
    fs::create_directories(tmpdir);
    dir.write("app.log", kLog);
    dir.write("truncated.json", "{\"a\":");
    struct Case {
        const char* label;
        std::string ours;    // bash, $Q the program
        std::string theirs;  // bash with the GNU tools, or our command on a regular file
    };
    const std::vector<Case> cases = {
        {"diff of two process substitutions", "$Q diff <(printf 'a\\n') <(printf 'b\\n') | tail -n 2; echo ${PIPESTATUS[0]}",
         "diff -u <(printf 'a\\n') <(printf 'b\\n') | tail -n 2; echo ${PIPESTATUS[0]}"},
        {"diff of equal substitutions", "$Q diff <(printf 'a\\n') <(printf 'a\\n'); echo $?",
         "diff <(printf 'a\\n') <(printf 'a\\n'); echo $?"},
        {"validate of a truncated JSON on a pipe", "$Q validate <(cat truncated.json) > /dev/null; echo $?",
         "$Q validate truncated.json > /dev/null; echo $?"},
        {"sort of a pipe to a file", "$Q sort <(printf 'b\\na\\nc\\n') -o sorted.txt; r=$?; cat sorted.txt; echo $r",
         "printf 'b\\na\\nc\\n' | sort; echo 0"},
        {"sort of standard input as -", "printf 'b\\na\\nc\\n' | $Q sort -; echo $?",
         "printf 'b\\na\\nc\\n' | sort; echo $?"},
        {"filter /dev/stdin to a file", "cat app.log | $Q filter status /dev/stdin -o st.log; r=$?; cat st.log; echo $r",
         "cat app.log | grep -F status; echo $?"},
        {"count of a FIFO", "mkfifo f; (cat app.log > f &); $Q count ERROR f; echo $?",
         "mkfifo g; (cat app.log > g &); grep -c -F ERROR g; echo $?"},
        {"a stream of many pipe buffers", "seq 1 300000 | $Q filter 77 -; echo $?", "seq 1 300000 | grep -F 77; echo $?"},
        {"head of standard input", "seq 1 100 | $Q head -n 3 -", "seq 1 100 | head -n 3"},
        {"an empty pipe", "printf '' | $Q count x -; echo $?", "printf '' | grep -c -F x; echo $?"},
        {"a compressed FIFO is unpacked like a file", "gzip -c app.log > a.gz; mkfifo z.log.gz; "
                                                      "(cat a.gz > z.log.gz &); $Q count ERROR z.log.gz; echo $?",
         "gzip -dc < a.gz | grep -c -F ERROR; echo $?"},
        {"standard input named twice is one text", "printf 'a\\n' | $Q diff - -; echo $?", "echo 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto ours = run_bash(dir.path(), c.ours, tmpdir);
        const auto theirs = run_bash(dir.path(), c.theirs, tmpdir);
        // Sizes only when the texts are long: a failure should not print 2 MB.
        if (theirs.out.size() > 4096) {
            EXPECT_TRUE(ours.out == theirs.out) << ours.out.size() << " bytes against " << theirs.out.size();
        } else {
            EXPECT_EQ(ours.out, theirs.out);
        }
        EXPECT_EQ(ours.err, "");
        EXPECT_EQ(ours.exit_code, 0);
    }
    EXPECT_EQ(copy_folders(tmpdir), std::vector<std::string>{});
}

// -o naming a FIFO or a device (/dev/null) writes into it, as GNU sort -o does: moving a finished
// file over it would put a regular file in the device's place (as root, /dev/null itself).
TEST(StreamOutputs, AFifoOrDeviceNamedByOutIsWrittenIntoNotReplaced) {
    ScratchDir dir("stream-outputs");
    const fs::path tmpdir = dir / "tmp";
    fs::create_directories(tmpdir);
    dir.write("app.log", kLog);
    dir.write("t.csv", "id,name\n2,b\n1,a\n");
    dir.write("j.jsonl", "{\"a\":1}\n{\"a\":2}\n");
    const std::vector<std::string> commands = {
        "sort app.log",          "uniq -c app.log",           "filter ERROR app.log",
        "head -n 2 app.log",     "tail -n 2 app.log",         "transform --op upper app.log",
        "replace ERROR FAIL app.log", "slice app.log --lines 2-3", "extract status app.log", "redact app.log",
        "convert t.csv --to json", "format j.jsonl --json pretty", "sort app.log -o x.gz"};
    // A device node of its own (the null device's numbers) where this user may make one.
    const bool device = run_bash(dir.path(), "mknod -m 666 null c 1 3", tmpdir).exit_code == 0;
    for (std::string command : commands) {
        SCOPED_TRACE(command);
        const bool gz = command.ends_with(" -o x.gz");
        if (gz) command.resize(command.size() - std::string(" -o x.gz").size());
        const std::string want = run_bash(dir.path(), "$Q " + command, tmpdir).out;
        ASSERT_FALSE(want.empty());
        // The reader is stopped when the FIFO was replaced: it would wait for a writer for ever.
        const std::string fifo = gz ? "out.fifo.gz" : "out.fifo";
        const auto into_fifo = run_bash(
            dir.path(),
            "rm -f " + fifo + "; mkfifo " + fifo + "; (cat " + fifo + (gz ? " | gzip -dc" : "") +
                " > got.txt) & reader=$!; $Q " + command + " -o " + fifo + "; r=$?; "
                "if [ -p " + fifo + " ]; then wait $reader; else kill $reader; echo replaced; fi; echo $r",
            tmpdir);
        EXPECT_EQ(into_fifo.out, "0\n") << into_fifo.err;
        EXPECT_EQ(test::read_file(dir / "got.txt"), want);
        if (device) {
            const auto into_device = run_bash(dir.path(), "$Q " + command + " -o null; r=$?; "
                                                          "[ -c null ] || echo replaced; echo $r",
                                              tmpdir);
            EXPECT_EQ(into_device.out, "0\n");
        }
    }
    EXPECT_EQ(copy_folders(tmpdir), std::vector<std::string>{});
    // Nothing was left beside the targets.
    for (const auto& name : dir.names()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// Where a copy makes no sense, or cannot be made, the command ends with one line and exit 2.
TEST(StreamInputs, RefusalsNameTheInput) {
    ScratchDir dir("stream-refusals");
    const fs::path tmpdir = dir / "tmp";
    fs::create_directories(tmpdir);
    const auto in_place = run_bash(dir.path(), "printf 'a\\n' | $Q replace a b - --in-place", tmpdir);
    EXPECT_EQ(in_place.exit_code, 2);
    EXPECT_EQ(in_place.err, "quorvel replace: --in-place needs a regular file, and standard input is none; give -o OUT\n");
    const auto fifo = run_bash(dir.path(), "mkfifo f; $Q replace a b f --in-place", tmpdir);
    EXPECT_EQ(fifo.exit_code, 2);
    EXPECT_EQ(fifo.err, "quorvel replace: --in-place needs a regular file, and f is none; give -o OUT\n");

    // The copy is bounded like any unpacked copy: a write it cannot make ends the command.
    const auto limited = run_bash(dir.path(), "seq 1 2000000 | (ulimit -f 1024; $Q count 7 -)", tmpdir);
    EXPECT_EQ(limited.exit_code, 2);
    EXPECT_EQ(limited.err, "quorvel count: standard input: File too large (os error 27)\n");

    // Any block device the machine has.
    std::optional<fs::path> block;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/dev", ec)) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            block = entry.path();
            break;
        }
    }
    if (block) {
        const auto run = run_bash(dir.path(), "$Q count x " + block->string(), tmpdir);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, "quorvel count: " + block->string() +
                               ": is a block device; commands read files, pipes and standard input\n");
    }
    EXPECT_EQ(copy_folders(tmpdir), std::vector<std::string>{});
}

// A split killed while it writes leaves no file under a part's name, and the rerun succeeds.
TEST(InterruptedCommands, KilledSplitLeavesNoPartUnderItsName) {
    ScratchDir dir("split-killed");
    const fs::path tmpdir = dir / "tmp";
    fs::create_directories(tmpdir);
    const std::string text = random_lines(64u << 20, 3);
    dir.write("big.log", text);
    fs::create_directories(dir / "out");
    const std::vector<std::string> argv{kCli, "split", "--size", "1MB", "--out-dir", (dir / "out").string(),
                                        (dir / "big.log").string()};
    {
        Child split(argv, tmpdir, dir / "err.txt");
        // Part 2 begun (in the run's hidden staging folder): part 1 is complete, and the run is
        // far from its 64th part.
        const auto part_2_begun = [&] {
            std::error_code ec;
            for (fs::recursive_directory_iterator it(dir / "out", ec), end; !ec && it != end; it.increment(ec))
                if (it->path().filename().string().find("part002") != std::string::npos) return true;
            return false;
        };
        ASSERT_TRUE(wait_until([&] { return part_2_begun() || !split.running(); }));
        ASSERT_TRUE(split.running());
        split.send(SIGKILL);
        ASSERT_TRUE(split.wait().has_value());
    }
    EXPECT_EQ(names_starting(dir / "out", "big.part"), std::vector<std::string>{})
        << "a part under its final name after the kill";
    ASSERT_FALSE(names_containing(dir / "out", ".quorvel.tmp").empty()) << "the killed run's staging folder";

    // Whatever command starts next undoes the killed run and says so.
    const auto next = test::run_child({kCli, "count", "x", (dir / "big.log").string()}, {{"TMPDIR", tmpdir.string()}},
                                      std::chrono::seconds(120));
    EXPECT_EQ(next.err, "quorvel: an interrupted split into " + (dir / "out").string() +
                            " was undone; the folder holds what it held before.\n");
    EXPECT_EQ(names_containing(dir / "out", "big"), std::vector<std::string>{});

    const auto rerun = test::run_child(argv, {{"TMPDIR", tmpdir.string()}}, std::chrono::seconds(120));
    ASSERT_EQ(rerun.exit_code, 0) << rerun.err;
    EXPECT_EQ(rerun.err, "");
    std::string joined;
    std::size_t parts = 0;
    std::size_t at = 0;
    while (at < rerun.out.size()) {
        const std::size_t end = rerun.out.find('\n', at);
        joined += test::read_file(rerun.out.substr(at, end - at));
        ++parts;
        at = end + 1;
    }
    EXPECT_GE(parts, 60u);
    EXPECT_TRUE(joined == text);
}

// What a command of an earlier boot of this machine left is removed, however its pid stands now:
// a reboot ended it. The earlier boot is a run under a boot id mounted over the real one (as
// root, in a mount namespace of its own; the pid namespace stays this one). A split killed half
// way is undone by the next command, which says so, and the same split then succeeds; a sort's
// temporary beside its output goes when the same sort runs again.
TEST(InterruptedCommands, WhatACommandOfAnEarlierBootLeftIsRemoved) {
    ScratchDir dir("earlier-boot");
    const fs::path fake_boot = dir.write("boot_id", "00000000-1111-2222-3333-444444444444\n");
    const auto tried = test::run_child({"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                        "mount --bind \"$0\" /proc/sys/kernel/random/boot_id && cat /proc/sys/kernel/random/boot_id",
                                        fake_boot.string()},
                                       {}, kBound);
    if (tried.exit_code != 0 || tried.out != test::read_file(fake_boot))
        GTEST_SKIP() << "a boot id cannot be mounted over here: " << tried.err;
    const auto of_earlier_boot = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                   "mount --bind \"$0\" /proc/sys/kernel/random/boot_id && exec \"$@\"", fake_boot.string()});
        return argv;
    };
    const fs::path tmpdir = dir / "tmp";
    fs::create_directories(tmpdir);
    const std::string text = random_lines(64u << 20, 5);
    dir.write("big.log", text);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    dir.write("out/other.txt", "kept");
    // The sort first: a command of the same earlier boot would undo the split at its start.
    {
        Child sort(of_earlier_boot({kCli, "sort", (dir / "big.log").string(), "-o", (dir / "sorted.log").string()}),
                   tmpdir, dir / "err.txt");
        ASSERT_TRUE(wait_until([&] { return !names_containing(dir.path(), ".sorted.log.").empty() || !sort.running(); }));
        ASSERT_TRUE(sort.running()) << test::read_file(dir / "err.txt");
        sort.send(SIGKILL);
        ASSERT_TRUE(sort.wait().has_value());
    }
    ASSERT_FALSE(names_containing(dir.path(), ".sorted.log.").empty()) << "the killed sort's temporary";
    const std::vector<std::string> split_argv{kCli, "split", "--size", "1MB", "--out-dir", out.string(),
                                              (dir / "big.log").string()};
    {
        Child split(of_earlier_boot(split_argv), tmpdir, dir / "err.txt");
        const auto part_2_begun = [&] {
            std::error_code ec;
            for (fs::recursive_directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec))
                if (it->path().filename().string().find("part002") != std::string::npos) return true;
            return false;
        };
        ASSERT_TRUE(wait_until([&] { return part_2_begun() || !split.running(); }));
        ASSERT_TRUE(split.running()) << test::read_file(dir / "err.txt");
        split.send(SIGKILL);
        ASSERT_TRUE(split.wait().has_value());
    }
    ASSERT_FALSE(names_containing(out, ".quorvel.tmp").empty()) << "the killed run's staging folder";

    const auto next = test::run_child({kCli, "count", "x", (dir / "big.log").string()}, {{"TMPDIR", tmpdir.string()}},
                                      kBound);
    EXPECT_EQ(next.err, "quorvel: an interrupted split into " + out.string() +
                            " was undone; the folder holds what it held before.\n");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"other.txt"});
    const auto rerun = test::run_child(split_argv, {{"TMPDIR", tmpdir.string()}}, kBound);
    EXPECT_EQ(rerun.exit_code, 0) << rerun.err;

    const auto sorted = test::run_child({kCli, "sort", (dir / "big.log").string(), "-o", (dir / "sorted.log").string()},
                                        {{"TMPDIR", tmpdir.string()}}, kBound);
    EXPECT_EQ(sorted.exit_code, 0) << sorted.err;
    EXPECT_EQ(names_containing(dir.path(), ".sorted.log."), std::vector<std::string>{});
}

int g_kill_after = -1;
void kill_after_moves(int moved) {
    if (moved == g_kill_after) ::raise(SIGKILL);
}

// The next command says what it did to a killed split whose manifest it could not use: one of an
// earlier version without a manifest is completed, one whose manifest is damaged keeps the parts
// it had moved. Neither is said to be undone.
TEST(InterruptedCommands, TheNextCommandSaysWhatItDidToASplitWithoutAUsableManifest) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& manifest)> change;
        const char* said;
    };
    const Case cases[] = {
        {"no manifest", [](const fs::path& m) { fs::remove(m); },
         " was completed: an earlier version had begun it, and its remaining parts were moved into place.\n"},
        {"a damaged manifest", [](const fs::path& m) { std::ofstream(m, std::ios::app) << "1 2"; },
         " could not be undone: its list of parts cannot be read, so the parts it had moved there were left; what "
         "it had not moved yet was removed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("split-said");
        const fs::path tmpdir = dir / "tmp";
        const fs::path out = dir / "out";
        fs::create_directories(tmpdir);
        fs::create_directories(out);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("TMPDIR", tmpdir.c_str(), 1);
            g_kill_after = 2;
            set_publish_step_hook(kill_after_moves);
            SplitOptions options;
            options.amount = 1;
            options.folder = out;
            options.name = "s.txt";
            ProgressPair progress = ProgressPair::new_pair(0);
            (void)split_document(test::add_text("1\n2\n3\n4\n"), options, CancelFlag(), progress);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const auto done = names_containing(out, ".quorvel.done");
        ASSERT_EQ(done.size(), 1u);
        c.change(out / done[0] / ".quorvel-set");

        const auto next = test::run_child({kCli, "count", "x", (out / "s.part001.txt").string()},
                                          {{"TMPDIR", tmpdir.string()}}, kBound);
        EXPECT_EQ(next.err, "quorvel: an interrupted split into " + out.string() + c.said);
        EXPECT_TRUE(names_containing(out, ".quorvel").empty());
    }
}

struct SignalCase {
    const char* label;
    int signal_number;
};

// SIGTERM or SIGINT in a split into many small parts stops the writing at once: hardly a part is
// created after the signal (the run would go on for minutes), the parts written are removed, the
// folder holds what it held before, and the process ends by the signal.
TEST(InterruptedCommands, SignalledSplitStopsWritingAtOnce) {
    ScratchDir dir("split-signalled");
    std::string text;
    for (int i = 0; i < 400'000; ++i) text += "line " + std::to_string(i) + " of a log that is cut into many parts\n";
    dir.write("big.log", text);
    for (const SignalCase c : {SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT}}) {
        SCOPED_TRACE(c.label);
        const fs::path tmpdir = dir / (std::string("tmp-") + c.label);
        const fs::path out = dir / (std::string("out-") + c.label);
        fs::create_directories(tmpdir);
        fs::create_directories(out);
        dir.write((std::string("out-") + c.label) + "/existing.txt", "kept");
        Child split({kCli, "split", "--lines", "50", "--out-dir", out.string(), (dir / "big.log").string()}, tmpdir,
                    dir / "err.txt");
        // The staging folder, watched for new parts once it holds a few hundred.
        std::optional<fs::path> staging;
        ASSERT_TRUE(wait_until([&] {
            if (!split.running()) return true;
            const auto found = names_containing(out, ".quorvel.tmp");
            if (found.empty()) return false;
            staging = out / found.front();
            std::error_code ec;
            return std::distance(fs::directory_iterator(*staging, ec), fs::directory_iterator()) >= 300;
        }));
        ASSERT_TRUE(split.running() && staging);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, staging->c_str(), IN_CREATE), 0);
        split.send(c.signal_number);
        const auto status = split.wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal_number);
        std::size_t created = 0;
        alignas(inotify_event) char events[64 * 1024];
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
            for (char* at = events; at < events + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                if (e->mask & IN_CREATE) ++created;
                at += sizeof(inotify_event) + e->len;
            }
        }
        ::close(watch);
        // Only a part begun while the signal was on its way; the run went on for seconds before.
        EXPECT_LE(created, 40u);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"existing.txt"});
    }
}

// SIGTERM, SIGINT or SIGHUP in a long sort -o: the temporary beside OUT and the spill folder go,
// OUT is not made, and the process ends by that signal.
TEST(InterruptedCommands, SignalledSortRemovesItsTemporaries) {
    ScratchDir dir("sort-signalled");
    // Short lines: a run holds some 2.8 million lines of the mapped file, so these make several.
    dir.write("big.txt", random_lines(100u << 20, 7, 16));
    for (const SignalCase c : {SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT}, SignalCase{"SIGHUP", SIGHUP}}) {
        SCOPED_TRACE(c.label);
        const fs::path tmpdir = dir / (std::string("tmp-") + c.label);
        fs::create_directories(tmpdir);
        Child sort({kCli, "sort", (dir / "big.txt").string(), "-o", (dir / "sorted.txt").string()}, tmpdir,
                   dir / "err.txt");
        // Both exist once the first run has been spilled.
        ASSERT_TRUE(wait_until([&] {
            return (!names_containing(dir.path(), ".sorted.txt.").empty() && !copy_folders(tmpdir).empty()) ||
                   !sort.running();
        }));
        ASSERT_TRUE(sort.running());
        sort.send(c.signal_number);
        const auto status = sort.wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFSIGNALED(*status));
        if (WIFSIGNALED(*status)) {
            EXPECT_EQ(WTERMSIG(*status), c.signal_number);
        }
        EXPECT_EQ(names_containing(dir.path(), "sorted"), std::vector<std::string>{});
        EXPECT_EQ(copy_folders(tmpdir), std::vector<std::string>{});
    }
}

// SIGKILL leaves no time to clean up: a sort killed after its first spill leaves its spill folder
// and the temporary beside OUT. The next command removes the folder as it starts, and the next
// save of OUT the temporary.
TEST(InterruptedCommands, WhatAKilledSortLeftIsRemovedByTheNextCommand) {
    ScratchDir dir("sort-killed");
    dir.write("big.txt", random_lines(100u << 20, 7, 16));
    dir.write("small.txt", "b\na\n");
    const fs::path tmpdir = dir / "tmp";
    fs::create_directories(tmpdir);
    {
        Child sort({kCli, "sort", (dir / "big.txt").string(), "-o", (dir / "sorted.txt").string()}, tmpdir,
                   dir / "err.txt");
        ASSERT_TRUE(wait_until([&] {
            return (!names_containing(dir.path(), ".sorted.txt.").empty() && !copy_folders(tmpdir).empty()) ||
                   !sort.running();
        }));
        ASSERT_TRUE(sort.running());
        sort.send(SIGKILL);
        ASSERT_TRUE(sort.wait().has_value());
    }
    ASSERT_FALSE(copy_folders(tmpdir).empty());
    const auto next = test::run_child({kCli, "sort", (dir / "small.txt").string(), "-o", (dir / "sorted.txt").string()},
                                      {{"TMPDIR", tmpdir.string()}}, std::chrono::seconds(120));
    ASSERT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(copy_folders(tmpdir), std::vector<std::string>{});
    EXPECT_EQ(names_containing(dir.path(), ".sorted.txt."), std::vector<std::string>{});
    EXPECT_EQ(test::read_file(dir / "sorted.txt"), "a\nb\n");
}

// The copy folder of a process that no longer runs goes with the next command: as soon as it is
// about to write a temporary of its own (a temporary beside its output or an unpacked copy), and
// after its output for a command that writes none.
TEST(InterruptedCommands, AnEndedProcessCopyFolderGoesWithTheNextCommand) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // run in the scratch folder
        const char* output;             // standard output
    };
    const Case cases[] = {
        {"sort into a file", {"sort", "small.txt", "-o", "sorted.txt"}, ""},
        {"head of a compressed file", {"head", "-n", "1", "small.txt.gz"}, "b\n"},
        {"count, which writes no temporary", {"count", "a", "small.txt"}, "1\n"},
        {"head of a plain file", {"head", "-n", "1", "small.txt"}, "b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("ended-copies");
        dir.write("small.txt", "b\na\n");
        ASSERT_EQ(std::system(("gzip -k " + (dir / "small.txt").string()).c_str()), 0);
        const fs::path tmpdir = dir / "tmp";
        const fs::path unpacked = tmpdir / ("Quorvel-" + std::to_string(::geteuid())) / "unpacked";
        fs::create_directories(unpacked);
        fs::permissions(unpacked.parent_path(), fs::perms::owner_all);
        fs::permissions(unpacked, fs::perms::owner_all);
        const pid_t ended = ::fork();
        if (ended == 0) ::_exit(0);
        ASSERT_GT(ended, 0);
        int ignored = 0;
        ::waitpid(ended, &ignored, 0);
        const fs::path left = unpacked / (std::to_string(ended) + "-1766000000000000000");
        fs::create_directories(left);
        std::ofstream(left / "copy.txt") << "left behind\n";

        std::vector<std::string> argv{"env", "-C", dir.path().string(), kCli};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto run = test::run_child(argv, {{"TMPDIR", tmpdir.string()}}, kBound);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, c.output);
        EXPECT_FALSE(fs::exists(left));
        EXPECT_EQ(copy_folders(tmpdir), std::vector<std::string>{});
    }
}

// A pid says nothing across pid namespaces: a command started in a namespace of its own (as in
// a container) sees none of this machine's processes, yet must not take the temporary beside
// OUT or the spill folder of a sort -o that runs here.
TEST(InterruptedCommands, ACommandInAnotherPidNamespaceLeavesARunningSortAlone) {
    if (std::system("unshare -p -f --mount-proc true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "unshare -p is not permitted here";
    }
    ScratchDir dir("other-namespace");
    const std::string lines = random_lines(100u << 20, 9, 16);
    dir.write("big.txt", lines);
    dir.write("out.txt", "old\n");
    const fs::path tmpdir = dir / "tmp";
    fs::create_directories(tmpdir);
    Child sort({kCli, "sort", (dir / "big.txt").string(), "-o", (dir / "out.txt").string()}, tmpdir, dir / "err.txt");
    int heads = 0;
    while (sort.running()) {
        const auto head = test::run_child({"unshare", "-p", "-f", "--mount-proc", kCli, "head", "-n", "1",
                                           (dir / "out.txt").string()},
                                          {{"TMPDIR", tmpdir.string()}}, kBound);
        ASSERT_EQ(head.exit_code, 0) << head.err;
        ++heads;
    }
    const auto status = sort.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << test::read_file(dir / "err.txt");
    EXPECT_GT(heads, 0);
    EXPECT_EQ(fs::file_size(dir / "out.txt"), lines.size());
    EXPECT_EQ(names_containing(dir.path(), ".out.txt."), std::vector<std::string>{});
}

// A tmpfs of `megabytes` at `dir`, unmounted when it goes; none where mounting is not allowed.
class SmallDisk {
public:
    SmallDisk(const fs::path& dir, int megabytes) : dir_(dir) {
        fs::create_directories(dir);
        const std::string cmd =
            "mount -t tmpfs -o size=" + std::to_string(megabytes) + "m tmpfs '" + dir.string() + "' 2>/dev/null";
        mounted_ = std::system(cmd.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) (void)std::system(("umount '" + dir_.string() + "'").c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path dir_;
    bool mounted_ = false;
};

// On a tight disk, the rerun of a killed sort -o has the room the killed run's temporary took:
// the dead temporaries of OUT go before the new one is written. A write that still does not fit
// names the file it could not write.
TEST(InterruptedCommands, OnATightDiskTheRerunOfAKilledWriteHasTheRoomAndAFullDiskIsNamed) {
    ScratchDir dir("tight-disk");
    const fs::path disk = dir / "disk";
    SmallDisk small(disk, 16);
    if (!small.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    const fs::path tmpdir = dir / "tmp";
    fs::create_directories(tmpdir);
    const std::string lines = random_lines(9u << 20, 5);
    dir.write("big.txt", lines);
    // What a killed run of this machine left: 9 MB beside OUT.
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    const fs::path left = disk / (".out.txt." + std::to_string(dead) + "-1." + this_machine_tag() + ".quorvel.tmp");
    std::ofstream(left, std::ios::binary) << lines;
    const auto rerun = test::run_child({kCli, "sort", (dir / "big.txt").string(), "-o", (disk / "out.txt").string()},
                                       {{"TMPDIR", tmpdir.string()}}, kBound);
    EXPECT_EQ(rerun.exit_code, 0) << rerun.err;
    EXPECT_FALSE(fs::exists(left));
    EXPECT_EQ(fs::file_size(disk / "out.txt"), lines.size());

    // Now OUT and a second 9 MB output cannot both fit.
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"sort", {"sort", (dir / "big.txt").string(), "-o", (disk / "full.txt").string()}},
        {"uniq", {"uniq", (dir / "big.txt").string(), "-o", (disk / "full.txt").string()}},
        {"merge", {"merge", (dir / "big.txt").string(), (dir / "big.txt").string(), "-o", (disk / "full.txt").string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{kCli};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto run = test::run_child(argv, {{"TMPDIR", tmpdir.string()}}, kBound);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.err.find("full.txt"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(disk / "full.txt"));
        EXPECT_EQ(names_containing(disk, ".full.txt."), std::vector<std::string>{});
    }
}

// A file-size limit makes the write fail with the system's text; the program is not killed.
TEST(InterruptedCommands, FileSizeLimitIsAnErrorNotADeath) {
    ScratchDir dir("sort-fsize");
    const fs::path tmpdir = dir / "tmp";
    fs::create_directories(tmpdir);
    dir.write("lines.txt", random_lines(4u << 20, 11));
    Child sort({kCli, "sort", (dir / "lines.txt").string(), "-o", (dir / "sorted.txt").string()}, tmpdir,
               dir / "err.txt", rlim_t{1u << 20});
    const auto status = sort.wait();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    const std::string err = test::read_file(dir / "err.txt");
    EXPECT_TRUE(err.starts_with("quorvel sort: ") && err.find("File too large") != std::string::npos) << err;
    EXPECT_EQ(names_containing(dir.path(), "sorted"), std::vector<std::string>{});
}

// The file an in-place replace reads is changed by another writer before the new content is put
// in place: nothing is replaced, the writer's change stays, and the command says so.
std::string g_hooked_file;
std::function<void(const std::string&)> g_change;

void change_in_hook(const std::string& file) {
    g_hooked_file = file;
    if (g_change) g_change(file);
}

TEST(InPlaceReplace, FileChangedWhileRewrittenIsLeftToItsWriter) {
    ScratchDir dir("replace-changed");
    const std::string original = "alpha one\nbeta two\nalpha three\n";
    struct Case {
        const char* label;
        std::function<void(const std::string&)> change;
        std::string after;  // the file's content at the end; empty: the replaced text
        int code;
    };
    const std::vector<Case> cases = {
        {"a line appended", [](const std::string& f) { std::ofstream(f, std::ios::app) << "alpha late\n"; },
         original + "alpha late\n", 2},
        {"the same size written with another time",
         [](const std::string& f) {
             std::fstream(f, std::ios::in | std::ios::out) << "ALPHA";
             const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
             ::utimensat(AT_FDCWD, f.c_str(), times, 0);
         },
         "ALPHA one\nbeta two\nalpha three\n", 2},
        {"untouched", nullptr, "omega one\nbeta two\nomega three\n", 0},
    };
    set_in_place_written_hook(&change_in_hook);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path file = dir.write("app.log", original);
        g_change = c.change;
        g_hooked_file.clear();
        BufferStream out;
        BufferStream err;
        const int code = run_cli({"replace", "alpha", "omega", file.string(), "--in-place"}, out, err);
        EXPECT_EQ(g_hooked_file, file.string());
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(test::read_file(file), c.after);
        if (c.code == 2) {
            EXPECT_EQ(err.text(), "quorvel replace: " + file.string() +
                                      " changed while it was being rewritten; nothing was replaced\n");
            EXPECT_EQ(out.text(), "");
        } else {
            EXPECT_EQ(out.text(), "2 replaced\n");
        }
        EXPECT_EQ(dir.names(), std::vector<std::string>{"app.log"}) << "a temporary left beside the file";
    }
    set_in_place_written_hook(nullptr);
    g_change = nullptr;
}

}  // namespace
}  // namespace quorvel
