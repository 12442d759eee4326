// The pump between the two pipes of a log-source command (docker, podman, kubectl, journalctl,
// locally or through ssh) and the one file a tab shows: standard output and standard error
// both go to the file, only ever in whole lines, so a reader of the growing file never sees
// half a line and a line of standard error never lands inside a line of standard output. The
// ssh notice about adding a host key is left out. The caller learns the bytes written and the
// last 4 KiB of standard error, to word a failure message.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "error.h"
#include "jobs.h"

namespace quorvel {

inline constexpr std::size_t kChildReadBytes = 65'536;
inline constexpr std::size_t kChildPendingLimit = 1'048'576;
inline constexpr std::size_t kStderrTailBytes = 4096;

struct ChildOutput {
    std::string stderr_tail;  // decoded, invalid UTF-8 as U+FFFD
    std::uint64_t bytes = 0;  // written to the file
};

// The output file shared by the two reading threads.
struct SharedChildOutput {
    std::mutex mutex;
    int fd = -1;
    bool broken = false;  // a holder of the lock ended abnormally
    // Called once, by the first stream whose write into the file fails (see read_child_output).
    std::function<void()> on_write_failure;
    bool write_failed = false;
};

struct ChildStream {
    bool is_stderr = false;
    SharedChildOutput* output = nullptr;
    std::uint64_t bytes = 0;
    const ProgressPair* progress = nullptr;
};

// Writes whole lines of one stream to the shared file (standard error without the ssh host-key
// notices) and keeps the stderr tail.
IoStatus write_output_lines(ChildStream& stream, std::string_view bytes, std::string& stderr_tail);

struct StderrResult {
    std::uint64_t bytes = 0;
    std::string tail;
};
IoResult<StderrResult> read_child_stderr(SharedChildOutput& output, int stderr_fd, const ProgressPair* progress);

// Takes ownership of the three descriptors and closes them before returning. Returns when both
// streams have ended (end of file, or a broken pipe when the command was killed). A write into
// the file that fails (a full disk) calls `stop` once: a followed command that goes on running,
// or only writes to the other stream, would otherwise keep its streams open and the failure
// untold for as long as it runs; `stop` ends the command, which ends both streams.
IoResult<ChildOutput> read_child_output(int stdout_fd, int stderr_fd, int file_fd, const ProgressPair* progress,
                                        std::function<void()> stop = {});

}  // namespace quorvel
