#include "support/log_source_servers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <utility>
#include <vector>

namespace quorvel::test {

bool LogSourceServer::launch(const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    std::vector<std::string> argv{"python3", std::string(QUORVEL_TEST_SUPPORT_DIR) + "/log_source_servers.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execvp(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    pid_ = pid;
    stdin_fd_ = in[1];
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') first_line_ += c;
    ::close(out[0]);
    return pid > 0 && !first_line_.empty();
}

LogSourceServer LogSourceServer::docker(const std::filesystem::path& dir, const std::filesystem::path& log) {
    LogSourceServer s;
    s.socket_ = dir / "engine.sock";
    s.ready_ = s.launch({"docker", s.socket_.string(), log.string()});
    return s;
}

LogSourceServer LogSourceServer::kube(const std::filesystem::path& dir, const std::filesystem::path& log) {
    LogSourceServer s;
    s.ready_ = s.launch({"kube", log.string()});
    s.kubeconfig_ = dir / "kubeconfig";
    std::ofstream(s.kubeconfig_) << "apiVersion: v1\nkind: Config\nclusters:\n- name: local\n  cluster:\n"
                                 << "    server: http://127.0.0.1:" << s.first_line_ << "\n"
                                 << "contexts:\n- name: test\n  context:\n    cluster: local\n    user: me\n"
                                 << "current-context: test\nusers:\n- name: me\n  user: {}\n";
    return s;
}

LogSourceServer::LogSourceServer(LogSourceServer&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      ready_(other.ready_),
      first_line_(std::move(other.first_line_)),
      socket_(std::move(other.socket_)),
      kubeconfig_(std::move(other.kubeconfig_)) {}

LogSourceServer::~LogSourceServer() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace quorvel::test
