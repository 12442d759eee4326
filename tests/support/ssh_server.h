// A real OpenSSH server for one test: host and user keys made fresh in a scratch folder, sshd on
// a free loopback port, and a client configuration (handed to ssh with -F) that signs in with the
// user key and checks the host key against the one just made. Nothing of the system's own ssh
// configuration is read or changed. Stopped with the object.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/loopback_server.h"
#include "support/scratch_dir.h"

namespace quorvel::test {

class SshServer {
public:
    // Starts the server; `available()` tells whether it came up (and `why_not()` why not).
    // `extra_config` is appended to the server's configuration (for example "SetEnv NAME=value\n",
    // so that the commands it runs see a variable).
    explicit SshServer(const std::string& extra_config = {});
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    bool available() const { return server_.running(); }
    const std::string& why_not() const { return why_not_; }
    // The host alias of the client configuration ("quorvel-test").
    std::string target() const { return "quorvel-test"; }
    const std::filesystem::path& client_config() const { return client_config_; }
    int port() const { return port_; }
    const std::filesystem::path& folder() const { return scratch_->path(); }
    // A client configuration whose host key entry is wrong: sign-in must fail.
    std::filesystem::path wrong_host_key_config() const;

private:
    std::unique_ptr<ScratchDir> scratch_;
    std::filesystem::path client_config_;
    std::string why_not_;
    LoopbackServer server_;
    int port_ = 0;
};

}  // namespace quorvel::test
