/*
 * Starts a server as a child process and polls its ports by connecting to them until it is usable.
 * start() ends in one of three ways: every port accepts, the child exits early, or the deadline
 * passes. A positive pid_ means there is a child still to be reaped, which stop() relies on.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/scratch_dir.h"
#include "support/wait.h"

namespace quorvel::test {
namespace {

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

}  // namespace

int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // With port 0 the kernel picks the port at bind, so the number has to be read back from the
    // socket.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool port_accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// argv[0] must be a path, since execv does not search PATH. With no ports given, this returns true
// right after the fork.
bool LoopbackServer::start(const std::vector<std::string>& argv, const std::filesystem::path& log,
                           const std::vector<int>& ports, std::string& why_not) {
    std::vector<std::string> args = argv;
    std::vector<char*> c_argv;
    for (auto& a : args) c_argv.push_back(a.data());
    c_argv.push_back(nullptr);
    const std::string log_path = log.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(c_argv[0], c_argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        why_not = "fork failed";
        return false;
    }
    pid_ = pid;
    const auto until = std::chrono::steady_clock::now() + patient(std::chrono::seconds(5));
    for (;;) {
        bool all = true;
        // Once one port refuses, the rest of the round is skipped; the next round tries them all
        // again.
        for (const int port : ports) all = all && port_accepts(port);
        if (all) return true;
        // This wait also reaps the child, so pid_ is cleared to keep stop() from signalling a
        // number the system may have reused.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            why_not = argv[0] + " did not start: " + read_file(log);
            return false;
        }
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    why_not = argv[0] + " did not listen in time";
    stop();
    return false;
}

void LoopbackServer::stop() {
    // Makes a repeated call harmless, such as the destructor's after an explicit stop().
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace quorvel::test
