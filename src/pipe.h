// Running a command line of the user's own through a shell, with the text piped in and the
// output collected: the input is written on one thread, standard output is read into the
// caller's sink on the calling thread, the tail of standard error is kept by another thread, and
// a watcher ends the command and everything it started when the job is cancelled.
//
// The command text always reaches the shell as one argument (`/bin/sh -c TEXT`); it is never
// spliced into a longer command line. The shell runs under a supervisor of its own
// (platform/process_tree.h), so a cancel ends every process it started, also those that left
// its process group or session; it gets the three pipes and no other descriptor.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "jobs.h"
#include "text/buffer.h"

namespace quorvel {

// How to start the shell; the command text is appended as the last argument.
struct ShellCommand {
    std::string program;            // looked up on PATH unless it holds a "/"
    std::vector<std::string> args;  // placed before the command text
};

// The system shell: /bin/sh -c.
ShellCommand cmd_shell();
// bash found on PATH, with -c; none when there is no bash (show kBashNotFound).
std::optional<ShellCommand> git_bash_shell();
// Windows' Linux layer has no counterpart here: always none (show kWslNotAvailable).
std::optional<ShellCommand> wsl_shell();

inline constexpr std::string_view kBashNotFound = "bash was not found on the search path.";
inline constexpr std::string_view kWslNotAvailable = "WSL is not available on this system; use the system shell or bash.";

// Bytes of standard error kept, and the buffer size at which it is cut back to them.
inline constexpr std::size_t kErrorTailKept = 8'192;
inline constexpr std::size_t kErrorTailCut = 16'385;
// Piece size of standard output reads, of standard error reads and of the input buffer.
inline constexpr std::size_t kPipeOutputPiece = 65'536;
inline constexpr std::size_t kPipeErrorPiece = 8'192;
inline constexpr std::size_t kPipeInputBuffer = 8'192;

// What a finished run reports.
struct PipeOutcome {
    std::string error_text;                // last 8 KiB of standard error, invalid UTF-8 as U+FFFD
    std::optional<std::int32_t> exit_code;  // a command ended by signal N reports 128 + N
    std::uint64_t output_bytes = 0;        // standard-output bytes handed to the sink
};

// Writes the whole input into the writer it is given (called once, on the input thread).
using PipeInput = std::function<IoStatus(const ByteWriter& out)>;

// Where standard output goes: every piece is written whole, then flush is called once.
struct PipeSink {
    ByteWriter write;
    std::function<IoStatus()> flush;  // may be empty
};

// Starts `shell` with `command_text`, feeds it `input`, passes its output to `sink` and waits
// for it. Errors: the system's error when the shell cannot be started; IoError::cancelled()
// (kind Cancelled) when `cancel` was set, after the command and its children were killed; a read or
// sink error (the command is killed first); the input function's error when the command exited
// with 0. An exit code other than 0 is a normal outcome. A broken pipe is never an error.
IoResult<PipeOutcome> run_pipe_command(const ShellCommand& shell, std::string_view command_text, PipeInput input,
                                       const PipeSink& sink, const CancelFlag& cancel,
                                       const ProgressCounter* progress = nullptr);
// The same with `words` after the command text: for `sh -c` they are its $0, $1, …, which is
// how outside values reach a command without becoming part of what the shell parses.
IoResult<PipeOutcome> run_pipe_command(const ShellCommand& shell, std::string_view command_text,
                                       std::span<const std::string> words, PipeInput input, const PipeSink& sink,
                                       const CancelFlag& cancel, const ProgressCounter* progress = nullptr);

// The input thread's body: wraps `fd` in an 8 KiB buffered writer, calls `input` with it,
// flushes, then closes `fd` (always). A broken pipe at any step counts as success.
IoStatus feed_child_input(const PipeInput& input, int fd);

// The error thread's body: reads `fd` to its end in 8 KiB pieces keeping the tail, closes it
// and returns the last 8,192 bytes as text (invalid UTF-8 replaced by U+FFFD).
std::string read_pipe_output(int fd);

}  // namespace quorvel
