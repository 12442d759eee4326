/*
 * Runs real shell commands through run_pipe_command and checks what comes back: input goes in
 * through a ByteWriter, output arrives at a PipeSink, and the exit code and error text are in the
 * outcome. A command that fails by itself is still a result; an error is expected when the program
 * cannot start, the sink fails, the run is cancelled, or the input fails while the command
 * succeeds. Process tests read ids from the command's own output and look them up under /proc, so
 * they need Linux. The last tests call feed_child_input directly on a bare pipe and check how the
 * shells are found.
 */
#include "pipe.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/wait.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

// Collects the output in memory (or only counts it), counting flushes.
struct Collector {
    std::string text;
    std::uint64_t bytes = 0;
    int flushes = 0;
    // When false, only bytes grows, so a run with very large output needs no memory for it.
    bool keep = true;
    // Both functions hold a pointer to this Collector, so it must stay in place until the run has
    // ended.
    PipeSink sink() {
        return {[this](std::string_view b) -> IoStatus {
                    bytes += b.size();
                    if (keep) text.append(b);
                    return {};
                },
                [this]() -> IoStatus {
                    ++flushes;
                    return {};
                }};
    }
};

PipeInput input_of(std::string text) {
    // The function owns its text, so it stays valid after the caller's string is gone, whichever
    // thread calls it.
    return [text = std::move(text)](const ByteWriter& out) { return out(text); };
}

IoResult<PipeOutcome> run_sh(std::string_view command, PipeInput input, Collector& out,
                             const CancelFlag& cancel = CancelFlag(), const ProgressCounter* progress = nullptr) {
    return run_pipe_command(cmd_shell(), command, std::move(input), out.sink(), cancel, progress);
}

// A process is gone when it no longer exists or is only a zombie waiting for its parent.
bool process_gone(pid_t pid) {
    // Signal 0 sends nothing and only tests for existence. Any error other than ESRCH, such as a
    // missing permission, means that the process is still there.
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all;
    std::getline(stat, all);
    // The stat line reads like "12 (name) Z 1 ...", and the name may itself hold blanks or
    // parentheses. The last ')' is therefore the safe mark, with the state letter two places after
    // it. If the process vanished before the file was opened, the line is empty, the answer is
    // false, and the next poll finds it gone.
    const auto close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

// A killed process does not disappear at once, so this polls for up to five seconds instead of
// looking a single time.
bool becomes_gone(pid_t pid) {
    return test::wait_until([&] { return process_gone(pid); }, std::chrono::seconds(5));
}

TEST(PipeCommand, RunsTheTextThroughTheShellAsOneArgument) {
    const struct {
        const char* command;
        std::string input;
        std::string output;
        // A shell ended by a signal is reported as 128 plus the signal number, so kill -9 gives
        // 137.
        int code;
        // Error text is made valid UTF-8: the lone byte \377 becomes the three bytes EF BF BD,
        // while "ok" after it is unchanged.
        std::string error;
    } cases[] = {
        {"echo a; echo b", "", "a\nb\n", 0, ""},
        {"echo a && echo 'b c' | tr b B", "", "a\nB c\n", 0, ""},
        {"sort -r", "x\nz\ny\n", "z\ny\nx\n", 0, ""},
        {"cat; printf '%s' \"$0\"", "in\n", "in\n/bin/sh", 0, ""},
        {"printf '[%s]' \"$#\"; echo\necho 'two lines'", "", "[0]\ntwo lines\n", 0, ""},
        {"echo oops >&2; exit 3", "", "", 3, "oops\n"},
        {"printf '\\377ok' >&2", "", "", 0, "\xEF\xBF\xBDok"},
        {"kill -9 $$", "", "", 128 + 9, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Collector out;
        auto r = run_sh(c.command, input_of(c.input), out);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(out.text, c.output);
        EXPECT_EQ(r->output_bytes, c.output.size());
        EXPECT_EQ(r->exit_code, c.code);
        EXPECT_EQ(r->error_text, c.error);
        // The sink is flushed once for each completed run, even when the command wrote nothing to
        // standard output.
        EXPECT_EQ(out.flushes, 1);
    }
}

TEST(PipeCommand, MissingCommandInsideTheShellIsTheShellsBusiness) {
    Collector out;
    auto r = run_sh("quorvel-no-such-command-here", input_of(""), out);
    // The shell did start, so the run counts as a success, and the failure shows only in exit code
    // 127 and the shell's own message.
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->exit_code, 127);
    EXPECT_NE(r->error_text.find("not found"), std::string::npos) << r->error_text;
}

TEST(PipeCommand, MissingShellProgramIsTheSystemsError) {
    Collector out;
    bool input_called = false;
    auto r = run_pipe_command({"quorvel-no-such-shell", {"-c"}}, "echo hi",
                              [&](const ByteWriter&) -> IoStatus {
                                  input_called = true;
                                  return {};
                              },
                              out.sink(), CancelFlag());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoErrorKind::NotFound);
    // The failed start must be noticed before the input function is used, so a missing program
    // costs no reading of the document; the sink is not flushed either.
    EXPECT_FALSE(input_called);
    EXPECT_EQ(out.flushes, 0);
}

TEST(PipeCommand, CommandThatStopsReadingIsNotAnError) {
    // 32 MiB far exceeds what a pipe holds, so the writer meets the closed pipe.
    const std::string big(32 * 1024 * 1024, 'q');
    // The commands read nothing, read five bytes, or close their input and write later. In the
    // last case the broken input pipe must not end the run, or "late" would be lost.
    const struct {
        const char* command;
        std::string output;
    } cases[] = {{"echo hi", "hi\n"}, {"head -c 5", "qqqqq"}, {"exec 0<&-; sleep 0.1; echo late", "late\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Collector out;
        auto r = run_sh(c.command, input_of(big), out);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->exit_code, 0);
        EXPECT_EQ(out.text, c.output);
    }
}

TEST(PipeCommand, LargeOutputStreamsThroughTheSinkAndCountsProgress) {
    Collector out;
    out.keep = false;
    // The counter starts at 100 to show that the run adds to it and does not set it: it must end
    // at n + 100.
    ProgressCounter progress(100);
    // The extra 17 bytes keep the size from being a multiple of a power-of-two buffer, so the last
    // read is a partial one and must be counted too.
    const std::uint64_t n = 200ull * 1024 * 1024 + 17;
    auto r = run_sh("head -c " + std::to_string(n) + " /dev/zero", input_of(""), out, CancelFlag(), &progress);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->exit_code, 0);
    EXPECT_EQ(r->output_bytes, n);
    EXPECT_EQ(out.bytes, n);
    EXPECT_EQ(progress.get(), n + 100);
}

TEST(PipeCommand, InputAndOutputFlowAtTheSameTime) {
    // cat echoes while it reads: without a separate input thread both sides would block.
    std::string input;
    // This makes 4,688,890 bytes, far more than a pipe holds in either direction.
    for (int i = 0; i < 400000; ++i) input += "line " + std::to_string(i) + "\n";
    Collector out;
    auto r = run_sh("cat", [&](const ByteWriter& w) -> IoStatus {
        // The text goes out in five pieces of at most 1 MiB; substr shortens the last one to what
        // is left.
        for (std::size_t at = 0; at < input.size(); at += 1 << 20)
            if (auto e = w(std::string_view(input).substr(at, 1 << 20)); !e) return e;
        return {};
    }, out);
    ASSERT_TRUE(r) << r.error().message;
    // A plain truth check, because EXPECT_EQ would print megabytes of text on a failure.
    EXPECT_TRUE(out.text == input);
}

TEST(PipeCommand, ErrorTextKeepsOnlyTheTail) {
    // The commands write the given number of 'a' and then END, three bytes more. With 8192 the
    // total is 8195, so the first three 'a' are dropped and 8192 bytes remain; with 100 all 103
    // are kept.
    const struct {
        int bytes;
        std::size_t kept;
    } cases[] = {{100, 100 + 3}, {8192, 8192}, {16 * 1024 + 500, 8192}, {100000, 8192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        Collector out;
        auto r = run_sh("head -c " + std::to_string(c.bytes) + " /dev/zero | tr '\\0' a >&2; printf END >&2",
                        input_of(""), out);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->error_text.size(), c.kept);
        EXPECT_TRUE(r->error_text.ends_with("aaaEND"));
    }
}

TEST(PipeCommand, InputFunctionErrorCountsOnlyWhenTheCommandSucceeded) {
    const IoError failure = IoError::other("could not read the document");
    // Writes something first and then fails, so the command has already received part of its input
    // when the error comes.
    auto failing = [&](const ByteWriter& w) -> IoStatus {
        if (auto r = w("part"); !r) return r;
        return io_fail(failure);
    };
    {
        Collector out;
        auto r = run_sh("cat", failing, out);
        ASSERT_FALSE(r);
        // cat sees the end of its input and exits with 0, so nothing but the input error tells
        // that the output is incomplete.
        EXPECT_EQ(r.error().message, failure.message);
    }
    {
        // A thread that dies must still close the command's input, or cat would wait for ever.
        Collector out;
        auto r = run_sh("cat", [](const ByteWriter& w) -> IoStatus {
            (void)w("part");
            // The exception must not leave the input thread, which would end the whole program. It
            // comes back as an ordinary error with a fixed message in place of its own text.
            throw std::runtime_error("input broke");
        }, out);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "the input thread failed");
    }
    {
        Collector out;
        auto r = run_sh("cat >/dev/null; exit 4", failing, out);
        ASSERT_TRUE(r) << r.error().message;
        // With a non-zero exit code the command's own failure wins: the caller gets the outcome
        // with code 4, and the input error is not reported.
        EXPECT_EQ(r->exit_code, 4);
    }
}

TEST(PipeCommand, SinkErrorStopsAndKillsTheCommand) {
    int writes = 0;
    PipeSink sink{[&](std::string_view) -> IoStatus {
                      ++writes;
                      return io_fail(IoError{IoErrorKind::StorageFull, "disk full", ENOSPC});
                  },
                  {}};
    // Without the kill, `yes` and its sleeping sibling would run for ever.
    auto r = run_pipe_command(cmd_shell(), "sleep 1000 & yes", input_of(""), sink, CancelFlag());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "disk full");
    // One failed write is enough: the sink is not called again, although `yes` has endless output
    // ready.
    EXPECT_EQ(writes, 1);
}

TEST(PipeCommand, CancelKillsTheCommandAndEverythingItStarted) {
    // Each command prints the id of a background sleeper and its own id; the cancel comes as
    // soon as they are read, or only once the shell itself has exited.
    const struct {
        const char* name;
        const char* command;
        // When true, the cancel waits until the shell has exited, so the run has to find the
        // remaining processes without it.
        bool after_shell_exit;
    } cases[] = {
        {"still writing", "sleep 1000 & echo $! $$; while :; do echo tick; sleep 0.05; done", false},
        // Output closed but still running: the cancel must not wait for its exit.
        {"output closed", "sleep 1000 & echo $! $$; exec >&- 2>&-; sleep 1000", false},
        {"background holds the output", "sleep 1000 & echo $! $$", false},
        // Only the background process keeps standard error open after the shell is gone.
        {"background holds the error pipe", "sleep 1000 >/dev/null & echo $! $$", true},
        // A process in a session of its own is outside the shell's process group; the first
        // holds none of the pipes, the second is left behind by a shell that has exited.
        {"detached by setsid", "setsid sh -c 'echo $$ $PPID; exec sleep 1000 >/dev/null 2>&1 </dev/null' & sleep 1000",
         false},
        {"detached and abandoned", "(setsid sh -c \"echo \\$\\$ $$; exec sleep 1000 2>/dev/null </dev/null\" &)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        CancelFlag cancel;
        // Output arrives in pieces of any size, so the text is collected until the first line is
        // complete.
        std::string first;
        pid_t sleeper = 0;
        pid_t shell = 0;
        std::thread canceller;
        PipeSink sink{[&](std::string_view b) -> IoStatus {
                          first.append(b);
                          const auto nl = first.find('\n');
                          // After the ids are read, later output such as the ticks is ignored.
                          // Parsing it again could also assign to canceller while it is joinable,
                          // which terminates the program.
                          if (nl == std::string::npos || sleeper != 0) return {};
                          const auto space = first.find(' ');
                          sleeper = static_cast<pid_t>(std::stol(first.substr(0, space)));
                          // For "123 456\n" the blank is at 3 and the line end at 7, so this takes
                          // 7 - 3 - 1 = 3 characters from position 4: "456".
                          shell = static_cast<pid_t>(std::stol(first.substr(space + 1, nl - space - 1)));
                          if (!c.after_shell_exit) {
                              cancel.set();
                          } else {
                              // The wait has a thread of its own so that the sink returns at once
                              // and the run goes on. The captured flag is a copy; setting it
                              // reaches the run because copies share their state.
                              canceller = std::thread([cancel, shell] {
                                  becomes_gone(shell);
                                  cancel.set();
                              });
                          }
                          return {};
                      },
                      {}};
        auto r = run_pipe_command(cmd_shell(), c.command, input_of(""), sink, cancel);
        // Must come before the assertions: a failing ASSERT leaves the test, and destroying a
        // joinable thread terminates the program.
        if (canceller.joinable()) canceller.join();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, IoErrorKind::Cancelled);
        EXPECT_EQ(r.error().message, "cancelled");
        // Stops here if no ids were read, since kill with process id 0 would address this
        // program's own process group.
        ASSERT_GT(sleeper, 0);
        EXPECT_TRUE(becomes_gone(sleeper)) << "background process " << sleeper << " survived";
        // The sleepers last 1000 seconds, so a run that waited for one of them to end by itself
        // would miss this limit by far.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the cancel was not prompt";
    }
}

// The child sees only its three pipes, even when this program holds descriptors that were
// opened without close-on-exec; its supervisor holds none of them either.
TEST(PipeCommand, ChildGetsOnlyItsThreeStreams) {
    const int leaked_file = ::open("/proc/self/status", O_RDONLY);  // deliberately without O_CLOEXEC
    int leaked_pipe[2];
    ASSERT_GE(leaked_file, 0);
    ASSERT_EQ(::pipe(leaked_pipe), 0);
    // What a process's descriptors refer to, by number ("pipe:[123]", a path, …).
    const auto fds_of = [](const std::string& pid) {
        std::map<int, std::string> fds;
        for (const auto& e : fs::directory_iterator("/proc/" + pid + "/fd")) {
            // With the error code, a descriptor that closes between the listing and the read gives
            // an empty target instead of an exception.
            std::error_code ec;
            fds[std::stoi(e.path().filename())] = fs::read_symlink(e.path(), ec).string();
        }
        return fds;
    };
    // Taken while the leaked descriptors are open, so that their targets are known for the
    // comparison at the end.
    const auto ours = fds_of("self");
    CancelFlag cancel;
    std::string first;
    std::map<int, std::string> child_fds, supervisor_fds;
    PipeSink sink{[&](std::string_view b) -> IoStatus {
                      first.append(b);
                      const auto nl = first.find('\n');
                      // The set flag also marks that the line was handled, so the tables are read
                      // a single time.
                      if (nl == std::string::npos || cancel.is_set()) return {};
                      const auto space = first.find(' ');
                      // Both tables must be read before the cancel below, which kills the
                      // processes and with them their /proc entries.
                      child_fds = fds_of(first.substr(0, space));
                      supervisor_fds = fds_of(first.substr(space + 1, nl - space - 1));
                      cancel.set();
                      return {};
                  },
                  {}};
    // The shell itself stays the listed child, waiting: an exec at that moment would show the
    // libraries its loader is opening.
    auto r = run_pipe_command(cmd_shell(), "sleep 1000 & echo $$ $PPID; wait", input_of(""), sink, cancel);
    ::close(leaked_file);
    ::close(leaked_pipe[0]);
    ::close(leaked_pipe[1]);
    ASSERT_FALSE(r);
    std::vector<int> child_numbers;
    for (const auto& [fd, target] : child_fds) child_numbers.push_back(fd);
    std::string described;
    for (const auto& [fd, target] : child_fds) described += std::to_string(fd) + " -> " + target + "\n";
    EXPECT_EQ(child_numbers, (std::vector<int>{0, 1, 2})) << described;
    for (const int fd : {leaked_file, leaked_pipe[0], leaked_pipe[1]}) {
        // Compared by target and not by number, because the supervisor may use the same number for
        // something else. A pipe's target holds its inode number, so it names that one pipe.
        const std::string& leaked = ours.at(fd);
        for (const auto& [n, target] : supervisor_fds) EXPECT_NE(target, leaked) << "the supervisor holds " << leaked;
    }
}

TEST(PipeCommand, CancelBeforeAnyOutputEndsTheRun) {
    CancelFlag cancel;
    // The command prints nothing, so the sink gets no chance to set the flag. The run must notice
    // the cancel while it waits for output.
    std::thread later([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        cancel.set();
    });
    Collector out;
    auto r = run_sh("sleep 1000", input_of(""), out, cancel);
    later.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoErrorKind::Cancelled);
}

TEST(PipeInput, BrokenPipeIsSuccessAndOtherErrorsAreKept) {
    const struct {
        const char* name;
        bool close_reader;
        std::optional<IoError> input_error;
        bool ok;
    } cases[] = {
        {"reader gone", true, std::nullopt, true},
        {"reader there", false, std::nullopt, true},
        {"input fails", false, IoError::other("no"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        if (c.close_reader) ::close(fds[0]);
        std::string drained;
        std::thread reader;
        if (!c.close_reader) {
            // Drains the pipe while it is being filled; a million bytes do not fit into it, and
            // the feeder would block without a reader.
            reader = std::thread([&, fd = fds[0]] {
                char buf[4096];
                ssize_t n;
                while ((n = ::read(fd, buf, sizeof buf)) > 0) drained.append(buf, static_cast<std::size_t>(n));
                ::close(fd);
            });
        }
        IoStatus result;
        // feed_child_input changes its thread's signal mask, so it runs on a thread of its own.
        std::thread feeder([&] {
            // The test does not close fds[1] itself: feed_child_input must do so on success and on
            // failure, or the reader would never see the end of its input and the join below would
            // hang.
            result = feed_child_input(
                [&](const ByteWriter& w) -> IoStatus {
                    // 100 writes of 10,000 bytes make the 1,000,000 checked below. With the reader
                    // gone a write fails and this function passes that error on, yet the result
                    // must still be a success.
                    for (int i = 0; i < 100; ++i)
                        if (auto r = w(std::string(10000, 'x')); !r) return r;
                    if (c.input_error) return io_fail(*c.input_error);
                    return {};
                },
                fds[1]);
        });
        feeder.join();
        if (reader.joinable()) reader.join();
        EXPECT_EQ(result.has_value(), c.ok);
        if (!c.close_reader && c.ok) {
            EXPECT_EQ(drained.size(), 1'000'000u);
        }
    }
}

TEST(PipeInput, AFailingWriterStillOffersWhatItBufferedBeforeThePipeCloses) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string drained;
    std::thread reader([&, fd = fds[0]] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) drained.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
    });
    IoStatus result;
    std::thread feeder([&] {
        result = feed_child_input(
            [](const ByteWriter& w) -> IoStatus {
                if (auto r = w("first part\n"); !r) return r;
                return io_fail(IoError::other("the source went away"));
            },
            fds[1]);
    });
    feeder.join();
    reader.join();
    // The input error is still reported after the buffered text has been delivered; neither one
    // replaces the other.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "the source went away");
    EXPECT_EQ(drained, "first part\n");
}

TEST(Shells, SystemShellBashOnPathAndNoWsl) {
    EXPECT_EQ(cmd_shell().program, "/bin/sh");
    EXPECT_EQ(cmd_shell().args, std::vector<std::string>{"-c"});
    EXPECT_FALSE(wsl_shell());

    const char* old = std::getenv("PATH");
    // Copied at once, because the setenv calls below may invalidate the pointer that getenv
    // returned.
    const std::string saved = old ? old : "";
    const fs::path empty = fs::path(::testing::TempDir()) / ("quorvel-nobash-" + std::to_string(::getpid()));
    fs::create_directories(empty / "bash");  // a folder named bash is not a program
    ::setenv("PATH", empty.c_str(), 1);
    // The only PATH entry holds a folder named bash, so the search must end without a result.
    EXPECT_FALSE(git_bash_shell());
    ::setenv("PATH", ("/nonexistent:" + empty.string() + ":/bin:/usr/bin").c_str(), 1);
    // The search has to pass a missing directory and the folder named bash before it reaches /bin,
    // which comes ahead of /usr/bin and so decides the path expected below.
    const auto bash = git_bash_shell();
    ::setenv("PATH", saved.c_str(), 1);
    fs::remove_all(empty);
    // PATH is restored and the folder removed before this line, since a failing ASSERT would leave
    // the test and skip them.
    ASSERT_TRUE(bash);
    EXPECT_EQ(bash->program, "/bin/bash");
    EXPECT_EQ(bash->args, std::vector<std::string>{"-c"});

    Collector out;
    // The expansion gives "bash" only where BASH_VERSION is set, so a different shell under that
    // name would print an empty line.
    auto r = run_pipe_command(*bash, "echo ${BASH_VERSION:+bash}", input_of(""), out.sink(), CancelFlag());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(out.text, "bash\n");
}

}  // namespace
