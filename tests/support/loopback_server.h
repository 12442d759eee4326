// A server program run by a test on 127.0.0.1: started with an argument vector (its output to a
// log file), waited for until its ports accept connections, and stopped with SIGTERM when the
// object goes. The pieces sshd and nginx share.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::test {

// A free TCP port on 127.0.0.1 (bound to port 0 and released).
int free_loopback_port();

// Whether something accepts connections on 127.0.0.1:port.
bool port_accepts(int port);

class LoopbackServer {
public:
    LoopbackServer() = default;
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Starts argv, its standard output and error going to `log`, and waits up to five seconds
    // until every port accepts. On failure the text says why (with the log's content).
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& log, const std::vector<int>& ports,
               std::string& why_not);
    bool running() const { return pid_ > 0; }
    void stop();

private:
    pid_t pid_ = -1;
};

}  // namespace quorvel::test
