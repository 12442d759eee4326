// Everything the program does on a server goes through the system's ssh client, started from an
// argument vector with fixed options. This is the toolkit those operations share: the command
// line, POSIX shell quoting of paths and scripts, the commands that read or follow a file, starting
// ssh, waiting for its exit code, the watchdog that kills it on cancel, the collector of its error
// output, and the texts a user sees when something fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "jobs.h"
#include "platform/child_process.h"
#include "remote/address.h"
#include "remote/settings.h"

namespace quorvel {

using platform::ChildProcess;
using platform::ProcessCommand;

inline constexpr std::string_view kSshMissingHint =
    "ssh was not found. Install the OpenSSH client (on Windows: Settings → System → Optional features).";
inline constexpr std::string_view kSshSignInHint =
    "Pendrasolve signs in with your SSH keys or agent (and known hosts); password sign-in is not supported.";

// A started child shared between the job that reads its output and its helper threads. The
// mutex is held only for a kill, a non-blocking exit test or a wait; the slot may be emptied.
struct SharedChild {
    std::mutex mutex;
    std::optional<ChildProcess> child;
};
using SharedChildPtr = std::shared_ptr<SharedChild>;
SharedChildPtr share_child(ChildProcess child);
// Ends the child, when it is still held (from any thread).
void kill_shared_child(const SharedChildPtr& child);

// "ssh [-F config] -o BatchMode=yes -o ConnectTimeout=15 -o ServerAliveInterval=30 [-p port]
// target --"; the caller appends the remote command as one argument and sets the streams.
ProcessCommand ssh_command(std::string_view target, std::optional<std::uint16_t> port, const RemoteSettings& settings);

// The path as one POSIX shell word; a leading "~/" stays outside the quotes so that the server's
// shell expands the home folder.
std::string shell_quote_path(std::string_view path);
// Single quotes around the text, each inner single quote written as '\''.
std::string shell_quote(std::string_view text);
// "sh -c " and the quoted script.
std::string sh_c_command(std::string_view script);
ProcessCommand ssh_script_command(const RemoteAddress::Ssh& address, std::string_view script,
                                  const RemoteSettings& settings);
// Reads (cat, tail -c) or follows (tail -F) a remote file; stdin null, stdout and stderr pipes.
ProcessCommand ssh_tail_command(std::string_view target, std::optional<std::uint16_t> port, std::string_view path,
                                std::optional<std::uint64_t> count, bool follow, const RemoteSettings& settings);

// Starts the command: the child, or the message a user sees (the hint when ssh is missing).
std::expected<ChildProcess, std::string> spawn_ssh(const ProcessCommand& command);

// The exit code of a child whose output has ended: at most 100 checks 20 ms apart; none when
// the slot is empty, the code cannot be read, or the child is still running after the checks.
std::optional<int> wait_child_exit(const SharedChildPtr& child);

// Thread body: until `done` is set, kills the child as soon as `cancel` is set (checks every
// 50 ms), then ends.
void child_watchdog(std::shared_ptr<std::atomic<bool>> done, CancelFlag cancel, SharedChildPtr child);

// Thread body: reads the pipe to its end and closes it; the text, or empty when the bytes are
// not valid UTF-8.
std::string collect_pipe_text(platform::OwnedFd pipe);

// collect_pipe_text on a named worker thread: `wait` blocks until the pipe has ended and gives
// its text. A collector nobody waits for simply drains the pipe until the child ends.
class PipeTextCollector {
public:
    static PipeTextCollector start(platform::OwnedFd pipe);
    std::string wait();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A child's output pipe behind an 8 KiB buffer: lines (the read server's size line, grep's
// output) and exact byte counts (the read server's answers).
class BufferedPipeReader {
public:
    explicit BufferedPipeReader(platform::OwnedFd pipe);
    // The next line without its line feed; false at the end or on a read error (a last line
    // without a line feed is still given).
    bool read_line(std::string& line);
    // Fills the buffer; false when the output ends sooner or fails.
    bool read_exact(std::span<std::uint8_t> buffer);
    void close() { pipe_.reset(); }

private:
    bool fill();
    platform::OwnedFd pipe_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// The message for a program that could not be started (errno `error`).
std::string spawn_error_message(int error, std::string_view program);

// The message of a failed ssh run: the last line of the error output (or "ssh exited with code
// N"), and the sign-in hint when the output tells of a refused sign-in or host key.
std::string ssh_failure_message(std::string_view error_output, bool code_known, std::int32_t code);
// The same with the sign-in hint in the user's language.
std::string ssh_failure_message_translated(std::string_view error_output, bool code_known, std::int32_t code);

// The text shown for a failed log-source command (a listing of containers, pods or journal
// units), from its error text: "ssh was not found" gets the hint to install the client; one word
// followed by " was not found" the program-not-found text; anything else is an ssh failure.
std::string log_source_error_message(std::string_view error);

}  // namespace quorvel
