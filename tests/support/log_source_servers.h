// The loopback stand-ins for a container engine and a cluster API (log_source_servers.py), for
// the real docker and kubectl clients to list and read logs from. Each serves the lines of a log
// file the test appends to; the stand-in ends with this object.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::test {

class LogSourceServer {
public:
    // An engine on a unix socket in `dir` (its DOCKER_HOST is docker_host()).
    static LogSourceServer docker(const std::filesystem::path& dir, const std::filesystem::path& log);
    // A cluster API on a loopback port, with a kubeconfig in `dir` whose one context "test"
    // names it (its KUBECONFIG is kubeconfig()).
    static LogSourceServer kube(const std::filesystem::path& dir, const std::filesystem::path& log);
    LogSourceServer(LogSourceServer&& other) noexcept;
    LogSourceServer(const LogSourceServer&) = delete;
    LogSourceServer& operator=(const LogSourceServer&) = delete;
    ~LogSourceServer();

    bool ready() const { return ready_; }
    std::string docker_host() const { return "unix://" + socket_.string(); }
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
};

}  // namespace quorvel::test
