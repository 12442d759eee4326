/*
 * Reads ranges of a remote file through one long-lived ssh process that runs a small shell loop on
 * the server. The loop first prints the file size, then answers each `offset count` line on its
 * input with that many raw bytes. start_read_server performs the opening exchange, and SshReader
 * keeps the process and the factory for its command, so that a lost connection can be replaced in
 * the middle of a read.
 */
#include "remote/ssh_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "remote/decimal.h"
#include "utf8.h"

namespace quorvel {
// The three size commands cover GNU stat, BSD stat and systems with neither; the unquoted `echo
// $s` drops any padding from wc. tail counts bytes from 1, hence `o+1`. Answers carry no length,
// so zeros fill up a short one to keep the stream in step: for a 10-byte file, the request `8 4`
// yields the last 2 bytes and 2 zeros.
std::string read_server_script(std::string_view path) {
    return "f=" + shell_quote_path(path) +
           "; [ -f \"$f\" ] || { echo \"$f: No such file\" >&2; exit 3; }; "
           "s=$(stat -c %s -- \"$f\" 2>/dev/null || stat -f %z -- \"$f\" 2>/dev/null || wc -c < \"$f\") || exit 3; "
           "echo $s; while read o n; do { tail -c +$((o+1)) -- \"$f\" 2>/dev/null | head -c \"$n\"; "
           "head -c \"$n\" /dev/zero; } | head -c \"$n\"; done";
}

ProcessCommand ssh_command_for(const RemoteAddress::Ssh& address, const RemoteSettings& settings) {
    ProcessCommand cmd = ssh_command(address.target, address.port, settings);
    cmd.args.push_back(sh_c_command(read_server_script(address.path)));
    return cmd;
}

ReadServerProcess::ReadServerProcess(ChildProcess child, platform::OwnedFd input, platform::OwnedFd output)
    : child_(std::move(child)),
      input_(std::move(input)),
      output_(std::make_unique<BufferedPipeReader>(std::move(output))) {}

ReadServerProcess::~ReadServerProcess() {
    // The kill has to come before the wait: input_ is still open here, so the remote loop would go
    // on waiting for requests.
    if (child_.pid() > 0) {
        (void)child_.kill();
        (void)child_.wait();
    }
}

bool ReadServerProcess::read_line(std::string& line) { return output_->read_line(line); }

bool ReadServerProcess::write_request(std::uint64_t offset, std::uint64_t count) {
    const std::string line = fmt::format("{} {}\n", offset, count);
    return platform::write_all(input_.fd, line.data(), line.size());
}

bool ReadServerProcess::read_exact(std::span<std::uint8_t> buffer) { return output_->read_exact(buffer); }

std::expected<StartedReadServer, std::string> start_read_server(ProcessCommand command) {
    command.stdin_mode = platform::StreamMode::Pipe;
    command.stdout_mode = platform::StreamMode::Pipe;
    command.stderr_mode = platform::StreamMode::Pipe;
    auto spawned = ChildProcess::spawn(command);
    if (!spawned) {
        if (spawned.error() == ENOENT) return std::unexpected(std::string(kSshMissingHint));
        return std::unexpected(std::string(std::strerror(spawned.error())));
    }
    ChildProcess child = std::move(*spawned);
    platform::OwnedFd input = child.take_stdin();
    platform::OwnedFd output = child.take_stdout();
    // Once the server runs nobody waits for the collector: it drains ssh's error output until
    // the process ends.
    PipeTextCollector collector = PipeTextCollector::start(child.take_stderr());

    ReadServerProcess process(std::move(child), std::move(input), std::move(output));
    std::string line;
    std::optional<std::uint64_t> size;
    // The collector must already be running at this point, or an ssh that fills its error pipe
    // would block before it sends the size line.
    if (process.read_line(line)) size = parse_decimal_u64(utf8::trim_white_space(line));
    if (size) {
        return StartedReadServer{std::move(process), *size};
    }
    (void)process.child().kill();
    const auto code = process.child().wait();
    // This returns only when the error pipe has ended, which is why the child is killed first.
    const std::string error_text = collector.wait();
    return std::unexpected(ssh_failure_message(error_text, code.has_value(), code.value_or(-1)));
}

SshReader::SshReader(CommandFactory factory, ReadServerProcess process)
    : command_factory_(std::move(factory)), process_(std::move(process)) {}

std::expected<SshReader::Connected, std::string> SshReader::connect(const RemoteAddress::Ssh& address,
                                                                    const RemoteSettings& settings) {
    if (!is_safe_ssh_target(address.target) || !is_safe_remote_path(address.path)) {
        return std::unexpected(std::string("Not an address Pendrasolve can open."));
    }
    // The lambda captures copies, because the factory runs again on a reconnect, after connect has
    // returned.
    return with_factory([address, settings] { return ssh_command_for(address, settings); });
}

std::expected<SshReader::Connected, std::string> SshReader::with_factory(CommandFactory factory) {
    auto started = start_read_server(factory());
    if (!started) return std::unexpected(std::move(started.error()));
    const std::uint64_t size = started->size;
    std::unique_ptr<SshReader> reader(new SshReader(std::move(factory), std::move(started->process)));
    return Connected{std::move(reader), size};
}

IoStatus SshReader::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // Held for the whole exchange, since answers are matched to requests only by their order.
    std::lock_guard lock(mutex_);
    // The first failure drops the process, and the second attempt starts a new one and asks for
    // the whole range again, overwriting partial data. If the restart itself fails, its message is
    // returned at once and process_ stays empty, so the next call tries to connect again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!process_) {
            auto started = start_read_server(command_factory_());
            if (!started) return io_fail(IoError::other(std::move(started.error())));
            process_.emplace(std::move(started->process));
        }
        if (process_->write_request(offset, buffer.size()) && process_->read_exact(buffer)) return {};
        if (attempt == 0) process_.reset();
    }
    return io_fail(IoError{IoErrorKind::UnexpectedEof, "the ssh connection to the server was lost", 0});
}

}  // namespace quorvel
