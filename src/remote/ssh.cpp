/*
 * Turns remote operations into argument vectors for the system's ssh client, starts it, reads its
 * pipes and words its failures for the user. The builders stack: ssh_command gives the common
 * prefix, and the script and tail variants append one quoted remote command. A running child is
 * shared through SharedChild, whose mutex lets a watchdog kill it while another thread polls for
 * its exit code. BufferedPipeReader reads output on the caller's thread, while PipeTextCollector
 * drains a pipe on a worker.
 */
#include "remote/ssh.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>

#include "i18n.h"
#include "utf8.h"

namespace quorvel {

SharedChildPtr share_child(ChildProcess child) {
    auto shared = std::make_shared<SharedChild>();
    shared->child.emplace(std::move(child));
    return shared;
}

ProcessCommand ssh_command(std::string_view target, std::optional<std::uint16_t> port, const RemoteSettings& settings) {
    ProcessCommand cmd;
    cmd.program = "ssh";
    if (settings.ssh_config) {
        cmd.args.push_back("-F");
        cmd.args.push_back(*settings.ssh_config);
    }
    // BatchMode keeps ssh from asking for a password or a host key confirmation, which would leave
    // a job waiting on a prompt.
    for (const char* opt : {"BatchMode=yes", "ConnectTimeout=15", "ServerAliveInterval=30"}) {
        cmd.args.push_back("-o");
        cmd.args.push_back(opt);
    }
    if (port) {
        cmd.args.push_back("-p");
        cmd.args.push_back(fmt::format("{}", *port));
    }
    cmd.args.emplace_back(target);
    // ssh goes on looking for options after the target; this ends them, so a remote command that
    // begins with a dash is not taken for one.
    cmd.args.push_back("--");
    return cmd;
}

// A single-quoted string cannot contain its own quote, so each one closes the string, adds an
// escaped quote and reopens it: `it's` becomes `'it'\''s'`. Empty text gives `''`, still one word.
std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

std::string shell_quote_path(std::string_view path) {
    // `~/my logs` becomes `~/'my logs'`. Other tilde forms such as `~bob/x` are quoted whole, so
    // the shell does not expand them.
    if (path.size() >= 2 && path.starts_with("~/")) return "~/" + shell_quote(path.substr(2));
    return shell_quote(path);
}

// Two shells read the result: the login shell strips these outer quotes and sh then parses the
// script, so quotes already inside it, such as those of a path, survive the first pass.
std::string sh_c_command(std::string_view script) { return "sh -c " + shell_quote(script); }

ProcessCommand ssh_script_command(const RemoteAddress::Ssh& address, std::string_view script,
                                  const RemoteSettings& settings) {
    ProcessCommand cmd = ssh_command(address.target, address.port, settings);
    cmd.args.push_back(sh_c_command(script));
    return cmd;
}

ProcessCommand ssh_tail_command(std::string_view target, std::optional<std::uint16_t> port, std::string_view path,
                                std::optional<std::uint64_t> count, bool follow, const RemoteSettings& settings) {
    ProcessCommand cmd = ssh_command(target, port, settings);
    const std::string quoted = shell_quote_path(path);
    std::string remote;
    if (count && follow) {
        remote = fmt::format("tail -c {} -F -- {}", *count, quoted);
    } else if (count) {
        remote = fmt::format("tail -c {} -- {}", *count, quoted);
    } else if (follow) {
        // `+1` means from the first byte; without it tail would start with only the last ten
        // lines.
        remote = "tail -c +1 -F -- " + quoted;
    } else {
        remote = "cat -- " + quoted;
    }
    cmd.args.push_back(std::move(remote));
    cmd.stdin_mode = platform::StreamMode::Null;
    cmd.stdout_mode = platform::StreamMode::Pipe;
    cmd.stderr_mode = platform::StreamMode::Pipe;
    return cmd;
}

std::string spawn_error_message(int error, std::string_view program) {
    if (error == ENOENT) {
        if (program == "ssh") return std::string(translate(kSshMissingHint));
        return translate_format("{program} was not found on this computer. Install it, or give a server to run it on.",
                                {{"program", program}});
    }
    return std::strerror(error);
}

std::expected<ChildProcess, std::string> spawn_ssh(const ProcessCommand& command) {
    auto child = ChildProcess::spawn(command);
    if (!child) return std::unexpected(spawn_error_message(child.error(), "ssh"));
    return std::move(*child);
}

std::optional<int> wait_child_exit(const SharedChildPtr& child) {
    // The checks span about two seconds. The lock ends with the inner block, before the sleep, so
    // kill_shared_child can get in between two checks.
    for (int check = 0; check < 100; ++check) {
        {
            std::lock_guard lock(child->mutex);
            if (!child->child) return std::nullopt;
            auto status = child->child->try_wait();
            if (!status) return std::nullopt;
            if (*status) return **status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

void kill_shared_child(const SharedChildPtr& child) {
    std::lock_guard lock(child->mutex);
    if (child->child) (void)child->child->kill();
}

void child_watchdog(std::shared_ptr<std::atomic<bool>> done, CancelFlag cancel, SharedChildPtr child) {
    // Setting `done` does not interrupt the sleep, so a thread that joins this one may wait about
    // 50 ms more.
    while (!done->load()) {
        if (cancel.is_set()) {
            kill_shared_child(child);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string collect_pipe_text(platform::OwnedFd pipe) {
    std::string text = platform::read_all(pipe.fd);
    pipe.reset();
    if (!utf8::is_valid(text)) return {};
    return text;
}

struct PipeTextCollector::State {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::string text;
};

PipeTextCollector PipeTextCollector::start(platform::OwnedFd pipe) {
    PipeTextCollector collector;
    collector.state_ = std::make_shared<State>();
    // The lambda's call operator is const, so a descriptor captured directly could not be moved
    // out; behind a shared pointer it can, and the lambda stays copyable.
    auto fd = std::make_shared<platform::OwnedFd>(std::move(pipe));
    spawn_worker("", [state = collector.state_, fd] {  // a pipe reader: unnamed
        std::string text = collect_pipe_text(std::move(*fd));
        std::lock_guard lock(state->mutex);
        state->text = std::move(text);
        state->done = true;
        state->finished.notify_all();
    });
    return collector;
}

std::string PipeTextCollector::wait() {
    std::unique_lock lock(state_->mutex);
    // The `done` test also covers a worker that finished before this call. The text is copied out,
    // so a second call returns it again.
    state_->finished.wait(lock, [&] { return state_->done; });
    return state_->text;
}

namespace {
constexpr std::size_t kPipeBuffer = 8192;
}  // namespace

BufferedPipeReader::BufferedPipeReader(platform::OwnedFd pipe)
    : pipe_(std::move(pipe)), buffer_(std::make_unique<std::uint8_t[]>(kPipeBuffer)) {}

// Discards whatever the buffer held, so callers come here only when start_ equals end_. End of
// output and a read error both give false and leave the buffer empty; a read interrupted by a
// signal is tried again.
bool BufferedPipeReader::fill() {
    start_ = 0;
    end_ = 0;
    for (;;) {
        const ssize_t n = ::read(pipe_.fd, buffer_.get(), kPipeBuffer);
        if (n > 0) {
            end_ = static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// A line may span several refills, each adding its part. `any` tells an empty line from the end:
// for `ab`, a line feed and `cd`, the calls give `ab`, then `cd`, then false.
bool BufferedPipeReader::read_line(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (start_ == end_ && !fill()) return any;
        any = true;
        const auto* begin = buffer_.get() + start_;
        const auto* stop = buffer_.get() + end_;
        const auto* nl = static_cast<const std::uint8_t*>(std::memchr(begin, '\n', static_cast<std::size_t>(stop - begin)));
        if (nl) {
            line.append(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(nl - begin));
            start_ += static_cast<std::size_t>(nl - begin) + 1;
            return true;
        }
        line.append(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(stop - begin));
        start_ = end_;
    }
}

// Bytes left over from read_line go first, since they precede what is still in the pipe. With 100
// buffered and 20000 wanted, 100 are copied, then reads go straight into the caller's memory until
// fewer than 8192 are missing, and fill serves the rest. After false, the front of the span may
// already be overwritten.
bool BufferedPipeReader::read_exact(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        if (start_ == end_) {
            // Large answers skip the small buffer.
            if (buffer.size() - done >= kPipeBuffer) {
                const ssize_t n = ::read(pipe_.fd, buffer.data() + done, buffer.size() - done);
                if (n > 0) {
                    done += static_cast<std::size_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                return false;
            }
            if (!fill()) return false;
        }
        const std::size_t take = std::min(end_ - start_, buffer.size() - done);
        std::memcpy(buffer.data() + done, buffer_.get() + start_, take);
        start_ += take;
        done += take;
    }
    return true;
}

namespace {

std::string failure_message(std::string_view error_output, bool code_known, std::int32_t code,
                            std::string_view hint) {
    const std::string_view trimmed = utf8::trim_white_space(error_output);
    if (trimmed.empty()) return fmt::format("ssh exited with code {}", code_known ? code : -1);
    std::string_view last = trimmed;
    if (const auto nl = trimmed.rfind('\n'); nl != std::string_view::npos) last = trimmed.substr(nl + 1);
    if (last.ends_with('\r')) last.remove_suffix(1);
    std::string message(last);
    if (trimmed.find("Permission denied") != std::string_view::npos ||
        trimmed.find("Host key verification failed") != std::string_view::npos) {
        message += '\n';
        message += hint;
    }
    return message;
}

}  // namespace

std::string ssh_failure_message(std::string_view error_output, bool code_known, std::int32_t code) {
    return failure_message(error_output, code_known, code, kSshSignInHint);
}

std::string ssh_failure_message_translated(std::string_view error_output, bool code_known, std::int32_t code) {
    return failure_message(error_output, code_known, code, translate(kSshSignInHint));
}

std::string log_source_error_message(std::string_view error) {
    constexpr std::string_view tail = " was not found";
    if (error == "ssh was not found") return std::string(translate(kSshMissingHint));
    if (error.ends_with(tail)) {
        const std::string_view program = error.substr(0, error.size() - tail.size());
        // `kubectl was not found` names the program kubectl; `pod web was not found` leaves two
        // words before the tail, so it is treated as ssh error output.
        if (!program.empty() && program.find(' ') == std::string_view::npos) {
            return translate_format("{program} was not found on this computer. Install it, or give a server to run it on.",
                                    {{"program", program}});
        }
    }
    return ssh_failure_message_translated(error, false, 0);
}

}  // namespace quorvel
