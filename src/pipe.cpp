#include "pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "file/file_writer.h"
#include "platform/process_tree.h"
#include "platform/system_paths.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr auto kWatchPeriod = std::chrono::milliseconds(50);

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        close_fd(read);
        close_fd(write);
    }
};

IoStatus make_pipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return io_fail(IoError::from_errno(errno));
    p.read = fds[0];
    p.write = fds[1];
    return {};
}

// The exit status as a code: a command ended by a signal reports 128 + its number, as shells do.
std::int32_t exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) utf8::append(out, utf8::next(bytes, i));
    return out;
}

// The child record: the started shell under its supervisor, shared by the calling thread and
// the watcher. Killing it ends the shell and every process the shell started, also those that
// left its process group or session.
using ChildRecord = platform::SupervisedChild;

void kill_process_tree(ChildRecord& child) { child.kill_tree(); }

void watch_for_cancel(const std::atomic<bool>& done, const CancelFlag& cancel, ChildRecord& child) {
    for (;;) {
        if (done.load(std::memory_order_acquire)) return;
        if (cancel.is_set()) break;
        std::this_thread::sleep_for(kWatchPeriod);
    }
    kill_process_tree(child);
}

// Closes a descriptor when it goes out of scope, also when the code using it throws: a pipe
// end left open would keep the command waiting for input that never ends.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

IoError thread_refused() { return IoError::other("could not start a thread for the command"); }

}  // namespace

ShellCommand cmd_shell() { return {"/bin/sh", {"-c"}}; }

std::optional<ShellCommand> git_bash_shell() {
    if (const auto bash = platform::find_program("bash")) return ShellCommand{bash->string(), {"-c"}};
    return std::nullopt;
}

std::optional<ShellCommand> wsl_shell() { return std::nullopt; }

IoStatus feed_child_input(const PipeInput& input, int fd) {
    // A write to a pipe whose reader is gone must come back as EPIPE on this thread, whatever
    // the process-wide setting; a signal left pending here is dropped when the thread ends.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);

    const FdCloser closer{fd};
    std::string buffer;
    buffer.reserve(kPipeInputBuffer);
    auto flush_buffer = [&]() -> IoStatus {
        if (buffer.empty()) return {};
        auto r = write_all_fd(fd, buffer);
        buffer.clear();
        return r;
    };
    const ByteWriter writer = [&](std::string_view bytes) -> IoStatus {
        if (buffer.size() + bytes.size() <= kPipeInputBuffer) {
            buffer.append(bytes);
            return {};
        }
        if (auto r = flush_buffer(); !r) return r;
        if (bytes.size() >= kPipeInputBuffer) return write_all_fd(fd, bytes);
        buffer.append(bytes);
        return {};
    };

    IoStatus result = input ? input(writer) : IoStatus{};
    if (result) {
        result = flush_buffer();
    } else {
        // What the writer had buffered before it failed still reaches the child once; the
        // writer's own error is the one that counts.
        (void)flush_buffer();
    }
    if (!result && result.error().kind == IoErrorKind::BrokenPipe) return {};
    return result;
}

std::string read_pipe_output(int fd) {
    std::string kept;
    {
        const FdCloser closer{fd};
        char piece[kPipeErrorPiece];
        for (;;) {
            const ssize_t n = ::read(fd, piece, sizeof piece);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            kept.append(piece, static_cast<std::size_t>(n));
            if (kept.size() >= kErrorTailCut) kept.erase(0, kept.size() - kErrorTailKept);
        }
    }
    if (kept.size() > kErrorTailKept) kept.erase(0, kept.size() - kErrorTailKept);
    return lossy_utf8(kept);
}

IoResult<PipeOutcome> run_pipe_command(const ShellCommand& shell, std::string_view command_text, PipeInput input,
                                       const PipeSink& sink, const CancelFlag& cancel,
                                       const ProgressCounter* progress) {
    return run_pipe_command(shell, command_text, {}, std::move(input), sink, cancel, progress);
}

IoResult<PipeOutcome> run_pipe_command(const ShellCommand& shell, std::string_view command_text,
                                       std::span<const std::string> words, PipeInput input, const PipeSink& sink,
                                       const CancelFlag& cancel, const ProgressCounter* progress) {
    Pipe in, out, err;
    for (Pipe* p : {&in, &out, &err})
        if (auto r = make_pipe(*p); !r) return io_fail(r.error());

    std::vector<std::string> argv_text;
    argv_text.push_back(shell.program);
    argv_text.insert(argv_text.end(), shell.args.begin(), shell.args.end());
    argv_text.emplace_back(command_text);
    argv_text.insert(argv_text.end(), words.begin(), words.end());

    // The child gets the three pipes and nothing else of this program; the signal settings of
    // this program (SIGPIPE ignored) are not passed on.
    auto started = platform::SupervisedChild::start(argv_text, in.read, out.write, err.write);
    if (!started) return io_fail(started.error());
    auto child = std::make_shared<ChildRecord>(std::move(*started));
    close_fd(in.read);
    close_fd(out.write);
    close_fd(err.write);

    auto done = std::make_shared<std::atomic<bool>>(false);
    auto input_result = std::make_shared<IoStatus>();
    auto error_text = std::make_shared<std::string>();

    // Each thread takes over its pipe end; from here on the end is closed by that thread.
    const int in_fd = std::exchange(in.write, -1);
    auto input_thread = try_spawn_scoped_worker("pipe-input", [input = std::move(input), in_fd, input_result] {
        *input_result = feed_child_input(input, in_fd);
    });
    if (!input_thread) ::close(in_fd);
    std::optional<ScopedWorker> error_thread;
    std::optional<ScopedWorker> watcher;
    if (input_thread) {
        const int err_fd = std::exchange(err.read, -1);
        if (auto t = try_spawn_scoped_worker("pipe-error", [err_fd, error_text] { *error_text = read_pipe_output(err_fd); }))
            error_thread.emplace(std::move(*t));
        else
            ::close(err_fd);
    }
    if (error_thread) {
        if (auto t = try_spawn_scoped_worker("pipe-watch", [done, cancel, child] { watch_for_cancel(*done, cancel, *child); }))
            watcher.emplace(std::move(*t));
    }

    std::optional<IoError> read_error;
    if (!watcher) read_error = thread_refused();

    std::uint64_t output_bytes = 0;
    if (!read_error) {
        std::string buffer(kPipeOutputPiece, '\0');
        for (;;) {
            const ssize_t n = ::read(out.read, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (n < 0 && errno == EPIPE)) break;
            if (n < 0) {
                read_error = IoError::from_errno(errno);
                break;
            }
            if (auto w = sink.write(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !w) {
                read_error = w.error();
                break;
            }
            output_bytes += static_cast<std::uint64_t>(n);
            if (progress) progress->add(static_cast<std::uint64_t>(n));
        }
    }
    if (read_error) kill_process_tree(*child);
    close_fd(out.read);

    // The pipe threads are joined while the watcher still runs: a process the command left in
    // the background may hold standard error open, and only a cancel (killing the tree) ends it.
    const IoResult<int> waited = child->wait_exit_status();
    const bool input_ok = !input_thread || input_thread->join();
    const bool error_ok = !error_thread || error_thread->join();
    done->store(true, std::memory_order_release);
    if (watcher) watcher->join();
    // After a kill this waits until every process of the command has ended.
    child->release();
    const IoStatus fed = input_ok ? *input_result : IoStatus(io_fail(IoError::other("the input thread failed")));
    if (!error_ok) error_text->clear();

    if (cancel.is_set()) return io_fail(IoError::cancelled());
    if (read_error) return io_fail(*read_error);
    if (sink.flush) {
        if (auto f = sink.flush(); !f) return io_fail(f.error());
    }
    if (!waited) return io_fail(waited.error());
    PipeOutcome outcome{std::move(*error_text), exit_code_of(*waited), output_bytes};
    if (outcome.exit_code != 0) return outcome;
    if (!fed) return io_fail(fed.error());
    return outcome;
}

}  // namespace quorvel
