// The loopback stand-ins for a container engine (docker's and podman's APIs) and a cluster API
// (log_source_servers.py), for the real docker, podman and kubectl clients to list and read logs
// from. Each serves the lines of a log file the test appends to; the stand-in ends with this
// object. And real journal files, written by the journal's own remote writer, for the real
// journalctl to read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::test {

class LogSourceServer {
public:
    // An engine on a unix socket in `dir` (its DOCKER_HOST is docker_host()).
    static LogSourceServer docker(const std::filesystem::path& dir, const std::filesystem::path& log);
    // A libpod API on a unix socket in `dir`, for the podman client in its remote mode (its
    // CONTAINER_HOST is container_host()).
    static LogSourceServer podman(const std::filesystem::path& dir, const std::filesystem::path& log);
    // A cluster API on a loopback port, with a kubeconfig in `dir` whose one context "test"
    // names it (its KUBECONFIG is kubeconfig()).
    static LogSourceServer kube(const std::filesystem::path& dir, const std::filesystem::path& log);
    LogSourceServer(LogSourceServer&& other) noexcept;
    LogSourceServer(const LogSourceServer&) = delete;
    LogSourceServer& operator=(const LogSourceServer&) = delete;
    ~LogSourceServer();

    bool ready() const { return ready_; }
    std::string docker_host() const { return "unix://" + socket_.string(); }
    const std::string& container_host() const { return container_host_; }
    std::string kubeconfig() const { return kubeconfig_.string(); }

private:
    LogSourceServer() = default;
    bool launch(const std::vector<std::string>& args);
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    bool ready_ = false;
    std::string first_line_;
    std::filesystem::path socket_;
    std::filesystem::path kubeconfig_;
    std::string container_host_;
};

// One journal entry of a test journal: its time (microseconds since 1970), the unit it came
// from (none for a kernel message) and its text (one line).
struct JournalEntry {
    std::uint64_t realtime_us = 0;
    std::string unit;
    std::string identifier;
    std::string message;
    bool kernel = false;
};

// Whether this machine can write journal files (the Debian package systemd-journal-remote).
bool journal_writer_available();
// Appends the entries to the journal file in `dir` (made on the first call), all from one boot
// of host "box"; empty, or what failed.
std::string append_journal(const std::filesystem::path& dir, const std::vector<JournalEntry>& entries);
// A program `bin/journalctl` that runs the real journalctl over the journal files in `dir`
// with the arguments it is given, so that what the program under test runs stays its own.
void journalctl_over(const std::filesystem::path& bin, const std::filesystem::path& dir);

}  // namespace quorvel::test
