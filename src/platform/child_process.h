// Child processes started from an argument vector: each standard stream inherited, the null
// device or a pipe; killed, tested for exit without blocking, or waited for. Every pipe end we
// keep is close-on-exec and the child gets descriptors 0 to 2 only, so concurrent children never
// hold each other's pipes open (an output pipe would then never report its end).
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/owned_fd.h"

namespace quorvel::platform {

enum class StreamMode { Inherit, Null, Pipe };

struct ProcessCommand {
    std::string program;             // looked up on PATH when it has no "/"
    std::vector<std::string> args;   // without the program name
    StreamMode stdin_mode = StreamMode::Inherit;
    StreamMode stdout_mode = StreamMode::Inherit;
    StreamMode stderr_mode = StreamMode::Inherit;
    // "NAME=value" entries the child gets on top of this process's environment (replacing a
    // variable of the same name).
    std::vector<std::string> environment;
};

class ChildProcess {
public:
    // Starts the command; the error is the errno of the failure (ENOENT: program not found).
    static std::expected<ChildProcess, int> spawn(const ProcessCommand& command);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is killed and waited for, so none is left behind.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // The pipe ends of the streams set to Pipe; each can be taken once.
    OwnedFd take_stdin() { return std::move(stdin_); }
    OwnedFd take_stdout() { return std::move(stdout_); }
    OwnedFd take_stderr() { return std::move(stderr_); }
    void close_stdin() { stdin_.reset(); }

    // Sends SIGKILL; false when the child has already been reaped or the signal failed.
    bool kill();
    // The exit code once the child has ended (128 + N after signal N), none while it runs; the
    // error is an errno.
    std::expected<std::optional<int>, int> try_wait();
    // Waits without limit for the exit code.
    std::expected<int, int> wait();

private:
    ChildProcess() = default;
    void end();
    pid_t pid_ = -1;
    bool reaped_ = false;
    int exit_code_ = -1;
    OwnedFd stdin_, stdout_, stderr_;
};

// Reads a descriptor to its end (EINTR retried); stops at the first error, keeping what it read.
std::string read_all(int fd);

// Writes all of `data`; false on a failure (EPIPE after the reader went away).
bool write_all(int fd, const void* data, std::size_t size);

}  // namespace quorvel::platform
