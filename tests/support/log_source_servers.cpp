/*
 * Runs a Python script as a child process that plays a log source, and prepares journal files and
 * a journalctl wrapper. The three factory functions differ in arguments and paths but share
 * launch(), which forks the script and takes its first output line as the sign that it is up. The
 * object owns the child and the write end of its stdin until the destructor ends both. The journal
 * functions use none of that state: one feeds text to an external writer, the other creates a
 * shell script.
 */
#include "support/log_source_servers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "support/run_tool.h"
#include "support/source_paths.h"

namespace quorvel::test {

// The read blocks until the script prints a newline or its stdout closes. A failed exec exits with
// 127, which closes the pipe, so first_line_ stays empty and the result is false. That end of file
// arrives only because the parent has closed its own copy of out[1].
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
    // These pointers refer into argv's strings, so argv must stay unchanged from here to the exec.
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

LogSourceServer LogSourceServer::podman(const std::filesystem::path& dir, const std::filesystem::path& log) {
    LogSourceServer s;
    s.socket_ = dir / "libpod.sock";
    s.container_host_ = "unix://" + s.socket_.string();
    s.ready_ = s.launch({"podman", s.socket_.string(), log.string()});
    return s;
}

LogSourceServer LogSourceServer::kube(const std::filesystem::path& dir, const std::filesystem::path& log) {
    LogSourceServer s;
    // Launching comes first because the kubeconfig needs the port the script prints: a first line
    // of "41873" makes the server URL end in :41873.
    s.ready_ = s.launch({"kube", log.string()});
    s.kubeconfig_ = dir / "kubeconfig";
    std::ofstream(s.kubeconfig_) << "apiVersion: v1\nkind: Config\nclusters:\n- name: local\n  cluster:\n"
                                 << "    server: http://127.0.0.1:" << s.first_line_ << "\n"
                                 << "contexts:\n- name: test\n  context:\n    cluster: local\n    user: me\n"
                                 << "current-context: test\nusers:\n- name: me\n  user: {}\n";
    return s;
}

// The source gives up its pid and descriptor, so its destructor neither signals nor closes what
// now belongs to this object.
LogSourceServer::LogSourceServer(LogSourceServer&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      ready_(other.ready_),
      first_line_(std::move(other.first_line_)),
      socket_(std::move(other.socket_)),
      kubeconfig_(std::move(other.kubeconfig_)),
      container_host_(std::move(other.container_host_)) {}

LogSourceServer::~LogSourceServer() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

namespace {
constexpr const char* kJournalWriter = "/lib/systemd/systemd-journal-remote";
}

bool journal_writer_available() { return ::access(kJournalWriter, X_OK) == 0; }

std::string append_journal(const std::filesystem::path& dir, const std::vector<JournalEntry>& entries) {
    // The writer reads the journal's export form: one "FIELD=value" line per field, a blank line
    // after each entry. The monotonic clock only has to grow within the one boot.
    static std::atomic<std::uint64_t> monotonic{1};
    std::ostringstream text;
    for (const JournalEntry& e : entries) {
        // The counter lives across calls: two entries in the first call take 1 and 2, and the next
        // call goes on at 3.
        text << "__REALTIME_TIMESTAMP=" << e.realtime_us << "\n__MONOTONIC_TIMESTAMP=" << monotonic++
             << "\n_BOOT_ID=0123456789abcdef0123456789abcdef\n_HOSTNAME=box\n";
        // A kernel entry leaves out its unit and identifier, even when they are set.
        if (e.kernel) {
            text << "_TRANSPORT=kernel\nSYSLOG_IDENTIFIER=kernel\n";
        } else {
            text << "_TRANSPORT=syslog\n_SYSTEMD_UNIT=" << e.unit << "\nSYSLOG_IDENTIFIER=" << e.identifier << "\n";
        }
        text << "MESSAGE=" << e.message << "\n\n";
    }
    std::filesystem::create_directories(dir);
    const std::filesystem::path input = dir / "entries.export";
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the writer opens the file.
    std::ofstream(input, std::ios::binary | std::ios::trunc) << text.str();
    const ToolRun r = run_tool({kJournalWriter, "-o", (dir / "test.journal").string(), input.string()});
    // Removed before the exit code is looked at, so a failed run leaves no input file either.
    std::filesystem::remove(input);
    if (r.exit_code == 0) return {};
    return "the journal writer exited with code " + std::to_string(r.exit_code);
}

void journalctl_over(const std::filesystem::path& bin, const std::filesystem::path& dir) {
    std::filesystem::create_directories(bin);
    const std::filesystem::path program = bin / "journalctl";
    // The absolute path keeps the wrapper from finding itself when `bin` is first in PATH, and
    // exec makes journalctl's exit status the wrapper's own.
    std::ofstream(program) << "#!/bin/sh\nexec /usr/bin/journalctl '--directory=" << dir.string() << "' \"$@\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                              std::filesystem::perms::group_exec);
}

}  // namespace quorvel::test
