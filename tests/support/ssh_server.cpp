#include "support/ssh_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/run_tool.h"

namespace quorvel::test {
namespace {

bool port_accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

SshServer::SshServer() : scratch_(std::make_unique<ScratchDir>("sshd")) {
    const std::filesystem::path sshd = "/usr/sbin/sshd";
    if (!std::filesystem::exists(sshd)) {
        why_not_ = "sshd is not installed (Debian package openssh-server)";
        return;
    }
    if (!tool_available("ssh") || !tool_available("ssh-keygen")) {
        why_not_ = "the OpenSSH client is not installed";
        return;
    }
    const auto dir = scratch_->path();
    for (const char* key : {"host_key", "user_key"}) {
        if (run_tool({"ssh-keygen", "-q", "-N", "", "-t", "ed25519", "-f", (dir / key).string()}).exit_code != 0) {
            why_not_ = "ssh-keygen failed";
            return;
        }
    }
    std::filesystem::copy_file(dir / "user_key.pub", dir / "authorized_keys");
    // Privilege separation wants its empty folder when sshd runs as root.
    if (::geteuid() == 0) std::filesystem::create_directories("/run/sshd");

    port_ = free_loopback_port();
    {
        std::ofstream cfg(dir / "sshd_config");
        cfg << "ListenAddress 127.0.0.1\n"
            << "Port " << port_ << "\n"
            << "HostKey " << (dir / "host_key").string() << "\n"
            << "AuthorizedKeysFile " << (dir / "authorized_keys").string() << "\n"
            << "PidFile " << (dir / "sshd.pid").string() << "\n"
            << "UsePAM no\nStrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
            << "PermitRootLogin prohibit-password\nPrintMotd no\nPermitUserEnvironment yes\n"
            << "MaxStartups 100:30:200\nMaxSessions 100\nLogLevel ERROR\n";
    }
    const std::string host_pub = read_file(dir / "host_key.pub");
    {
        std::ofstream known(dir / "known_hosts");
        known << "[127.0.0.1]:" << port_ << " " << host_pub;
    }
    client_config_ = dir / "client_config";
    {
        std::ofstream cfg(client_config_);
        cfg << "Host quorvel-test\n"
            << "  HostName 127.0.0.1\n"
            << "  Port " << port_ << "\n"
            << "  IdentityFile " << (dir / "user_key").string() << "\n"
            << "  IdentitiesOnly yes\n"
            << "  UserKnownHostsFile " << (dir / "known_hosts").string() << "\n"
            << "  GlobalKnownHostsFile /dev/null\n"
            << "  StrictHostKeyChecking yes\n"
            << "  LogLevel ERROR\n";
    }

    const std::string config_path = (dir / "sshd_config").string();
    const std::string log_path = (dir / "sshd.log").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execl(sshd.c_str(), sshd.c_str(), "-D", "-e", "-f", config_path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_ = pid;
    for (int i = 0; i < 200; ++i) {
        if (port_accepts(port_)) return;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            why_not_ = "sshd did not start: " + read_file(log_path);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    why_not_ = "sshd did not listen in time";
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

SshServer::~SshServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::filesystem::path SshServer::wrong_host_key_config() const {
    const auto dir = scratch_->path();
    const auto other = dir / "other_host_key";
    if (!std::filesystem::exists(other)) {
        run_tool({"ssh-keygen", "-q", "-N", "", "-t", "ed25519", "-f", other.string()});
        std::ofstream known(dir / "wrong_known_hosts");
        known << "[127.0.0.1]:" << port_ << " " << read_file(dir / "other_host_key.pub");
    }
    std::string text = read_file(client_config_);
    const std::string from = (dir / "known_hosts").string();
    text.replace(text.find(from), from.size(), (dir / "wrong_known_hosts").string());
    const auto path = dir / "wrong_client_config";
    std::ofstream(path) << text;
    return path;
}

}  // namespace quorvel::test
