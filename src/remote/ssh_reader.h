// A file on a server read in place: one long-lived ssh process per document runs a small POSIX
// shell read server that prints the file's size and then answers each request line
// "{offset} {count}\n" with exactly `count` bytes (zero bytes past the end). SshReader is the
// client side, the reader under a worker-kind ByteSource: one request at a time, and one restart
// of the server when a request finds the connection broken.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "file.h"
#include "remote/address.h"
#include "remote/settings.h"
#include "remote/ssh.h"

namespace quorvel {

// The read-server command for an address: ssh_command plus "sh -c" of the script.
ProcessCommand ssh_command_for(const RemoteAddress::Ssh& address, const RemoteSettings& settings);

// The read-server script for a (quoted) remote path.
std::string read_server_script(std::string_view path);

// One running read server: the child, its standard input (requests) and its standard output
// behind an 8 KiB buffer (answers). Its standard error is drained by a detached collector.
class ReadServerProcess {
public:
    ReadServerProcess(ChildProcess child, platform::OwnedFd input, platform::OwnedFd output);
    ReadServerProcess(ReadServerProcess&&) noexcept = default;
    ReadServerProcess& operator=(ReadServerProcess&&) noexcept = default;
    // Kills the child, waits for it and closes the pipes.
    ~ReadServerProcess();

    // The first line of output, without its line feed; false at the end or on a read error.
    bool read_line(std::string& line);
    bool write_request(std::uint64_t offset, std::uint64_t count);
    // Fills the buffer; false when the output ends sooner or fails.
    bool read_exact(std::span<std::uint8_t> buffer);

    ChildProcess& child() { return child_; }

private:
    ChildProcess child_;
    platform::OwnedFd input_;
    std::unique_ptr<BufferedPipeReader> output_;
};

struct StartedReadServer {
    ReadServerProcess process;
    std::uint64_t size = 0;
};

// Starts the command with three pipes and reads the size line: the running server and the size,
// or the ssh failure message (untranslated).
std::expected<StartedReadServer, std::string> start_read_server(ProcessCommand command);

class SshReader final : public ReadAt {
public:
    using CommandFactory = std::function<ProcessCommand()>;

    struct Connected {
        std::unique_ptr<SshReader> reader;
        std::uint64_t size = 0;
    };

    static std::expected<Connected, std::string> connect(const RemoteAddress::Ssh& address,
                                                         const RemoteSettings& settings);
    static std::expected<Connected, std::string> with_factory(CommandFactory factory);

    IoStatus read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

private:
    SshReader(CommandFactory factory, ReadServerProcess process);
    CommandFactory command_factory_;
    std::mutex mutex_;
    std::optional<ReadServerProcess> process_;
};

}  // namespace quorvel
