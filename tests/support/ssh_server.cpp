/*
 * Sets up a throwaway sshd and a matching client configuration in a scratch folder. The
 * constructor makes the keys, picks a port, writes the server and client files that name them, and
 * starts sshd last, since it reads its files at startup; it returns early with a reason when a
 * program is missing or a key cannot be made. Members are destroyed in reverse order, so server_
 * goes before the folder it uses.
 */
#include "support/ssh_server.h"

#include <unistd.h>

#include <fstream>

#include "support/run_tool.h"

namespace quorvel::test {
SshServer::SshServer(const std::string& extra_config) : scratch_(std::make_unique<ScratchDir>("sshd")) {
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
        // The block closes the file, so its text is written out before sshd reads it. For a
        // single-valued keyword sshd keeps the first value, so extra_config can add settings but
        // not replace those above it.
        std::ofstream cfg(dir / "sshd_config");
        cfg << "ListenAddress 127.0.0.1\n"
            << "Port " << port_ << "\n"
            << "HostKey " << (dir / "host_key").string() << "\n"
            << "AuthorizedKeysFile " << (dir / "authorized_keys").string() << "\n"
            << "PidFile " << (dir / "sshd.pid").string() << "\n"
            << "UsePAM no\nStrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
            << "PermitRootLogin prohibit-password\nPrintMotd no\nPermitUserEnvironment yes\n"
            << "MaxStartups 100:30:200\nMaxSessions 100\nLogLevel ERROR\n"
            << extra_config;
    }
    const std::string host_pub = read_file(dir / "host_key.pub");
    {
        std::ofstream known(dir / "known_hosts");
        // A port other than 22 has to be written as [host]:port, or ssh finds no entry and strict
        // checking refuses the server.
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

    // sshd insists on an absolute path; -D keeps it in the foreground, so the started process
    // stays the server.
    server_.start({sshd.string(), "-D", "-e", "-f", (dir / "sshd_config").string()}, dir / "sshd.log", {port_}, why_not_);
}

std::filesystem::path SshServer::wrong_host_key_config() const {
    const auto dir = scratch_->path();
    const auto other = dir / "other_host_key";
    // The second key is made once and reused by later calls.
    if (!std::filesystem::exists(other)) {
        run_tool({"ssh-keygen", "-q", "-N", "", "-t", "ed25519", "-f", other.string()});
        std::ofstream known(dir / "wrong_known_hosts");
        known << "[127.0.0.1]:" << port_ << " " << read_file(dir / "other_host_key.pub");
    }
    std::string text = read_file(client_config_);
    const std::string from = (dir / "known_hosts").string();
    // Needs the configuration the constructor writes: without the known_hosts path in it, find
    // gives npos and replace throws.
    text.replace(text.find(from), from.size(), (dir / "wrong_known_hosts").string());
    const auto path = dir / "wrong_client_config";
    std::ofstream(path) << text;
    return path;
}

}  // namespace quorvel::test
