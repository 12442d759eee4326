// The single-instance hand-off. The window's side: `start_instance_server` listens on a loopback
// port, publishes "{port} {token} {pid}" in `instance.lock` and runs the listener thread
// `instance`, which turns each proven request into an AppMessage. The second launch's side:
// `hand_off` reads the lock file, sends its files and answers whether the window took them.
//
// What proves a request: the peer's socket belongs to this user (the system's socket table),
// and its first line carries the token that only readers of the user's own lock file (mode
// 0600, in a folder no other user may write) know. Anything else is closed without an answer.
// The listener gives each connection one 2-second deadline and caps a line at 64 KiB and a
// request at 1 MiB, so a slow or flooding client cannot hold it or grow its memory.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <utility>
#include <memory>
#include <optional>
#include <string>

#include "app/app_message.h"
#include "app/open_request.h"
#include "jobs.h"
#include "jobs/channel.h"

namespace quorvel {

inline constexpr std::size_t kHandOffMaxLine = 65'536;
inline constexpr std::size_t kHandOffMaxRequest = 1'048'576;
inline constexpr std::size_t kHandOffMaxLines = 10'000;
inline constexpr std::chrono::milliseconds kHandOffServerDeadline{2'000};

// `instance.lock` in QUORVEL_INSTANCE_DIR when that is set (an empty value: the current
// folder), else beside the state file; none when there is neither.
std::optional<std::filesystem::path> instance_lock_path(const std::optional<std::string>& instance_dir,
                                                        const std::optional<std::filesystem::path>& state_file);

// What the listener checks.
struct InstanceServerOptions {
    uid_t user = 0;  // the user a connection must belong to
};
InstanceServerOptions default_instance_server_options();

// A file removed when its guard is released, but only while it is still this user's own
// regular file and holds the marker (a newer window's lock file stays). Failures are silent.
class MarkedFileGuard {
public:
    MarkedFileGuard() = default;
    MarkedFileGuard(std::filesystem::path path, std::string marker) : path_(std::move(path)), marker_(std::move(marker)) {}
    ~MarkedFileGuard() { release(); }
    MarkedFileGuard(MarkedFileGuard&& other) noexcept
        : path_(std::move(other.path_)), marker_(std::exchange(other.marker_, std::string())) {}
    MarkedFileGuard& operator=(MarkedFileGuard&& other) noexcept {
        if (this != &other) {
            release();
            path_ = std::move(other.path_);
            marker_ = std::exchange(other.marker_, std::string());
        }
        return *this;
    }
    MarkedFileGuard(const MarkedFileGuard&) = delete;
    MarkedFileGuard& operator=(const MarkedFileGuard&) = delete;
    // Removes the file now (once).
    void release();

private:
    std::filesystem::path path_;
    std::string marker_;
};

// The running server, kept by the App. Dropping it stops the listener and removes the lock file
// when that still holds this server's token.
class InstanceServer {
public:
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    const std::filesystem::path& lock_path() const { return lock_path_; }
    std::uint16_t port() const { return port_; }

    struct Shared;  // the listener thread's half

private:
    friend std::unique_ptr<InstanceServer> start_instance_server(const std::filesystem::path&, MessageSender<AppMessage>,
                                                                 RepaintNotifier, InstanceServerOptions);
    InstanceServer() = default;

    std::filesystem::path lock_path_;
    MarkedFileGuard lock_;  // the lock file, holding this server's token
    std::uint16_t port_ = 0;
    std::shared_ptr<Shared> shared_;
};

// Binds, writes the lock file and starts the `instance` thread; none (silently) when the port,
// the folder or the lock file cannot be had.
std::unique_ptr<InstanceServer> start_instance_server(const std::filesystem::path& lock_path,
                                                      MessageSender<AppMessage> sender, RepaintNotifier repaint,
                                                      InstanceServerOptions options = default_instance_server_options());

// Deletes the lock file when its text holds `token` (a newer window's file stays); errors are
// ignored.
void release_instance_lock(const std::filesystem::path& lock_path, const std::string& token);

// Gives the files, search and follow switch of `request` to the window named by the lock file;
// true when it answered "ok". The lock file must be this user's own regular file and the
// listener this user's socket, else nothing is sent. Every failure is silent and answers false.
bool hand_off(const std::filesystem::path& lock_path, const OpenRequest& request);

// The path a file target takes on the wire: a remote address that names nothing here stays as
// typed, anything else becomes absolute (links not resolved).
std::string hand_off_path(const std::string& path);

}  // namespace quorvel
