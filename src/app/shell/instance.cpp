/*
 * Lets a newly started program hand its files to a window that is already running. The running
 * side listens on a loopback port and publishes that port with a random token in a lock file; a
 * worker thread then reads one connection at a time, checks user and token, and turns each request
 * into an app message. The starting side reads the lock file, sends its paths with the token and
 * waits for "ok". The listener and token must exist before the lock file is written, because a
 * client may connect as soon as it can read the file.
 */
#include "app/shell/instance.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "app/shell/hand_off_text.h"
#include "jobs/thread_names.h"
#include "platform/loopback.h"
#include "remote/address.h"

namespace quorvel {

namespace fs = std::filesystem;
using platform::LineReader;
using platform::OwnedFd;

namespace {

constexpr std::chrono::milliseconds kClientConnect{500};
// Serves twice in hand_off: as the socket's receive timeout and as the deadline for the whole
// answer line.
constexpr std::chrono::milliseconds kClientReceive{2'000};
constexpr std::chrono::milliseconds kClientSend{1'000};
constexpr std::chrono::milliseconds kServerSend{1'000};
constexpr std::size_t kAnswerBuffer = 8'192;
constexpr std::size_t kLockFileLimit = 4'096;

// getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
// continues from `got` until the array is full. Any other failure gives none, and the server then
// does not start.
std::optional<std::string> random_token() {
    unsigned char bytes[kHandOffTokenBytes];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return token_from_bytes(bytes);
}

// Creates the missing folders of `folder` (0700), then checks that it is a folder of this user
// that no other user may write into: the lock file's safety rests on that.
bool make_private_folder(const fs::path& folder) {
    // Builds the path part by part: for /a/b it tries "/", "/a" and "/a/b". EEXIST is accepted
    // even when the name is a plain file, so the stat below has to confirm a folder. An empty path
    // skips the loop and checks the current folder instead.
    fs::path prefix;
    for (const fs::path& part : folder) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// instance.lock becomes instance.lock.tmp in the same folder, which keeps the later rename within
// one file system.
fs::path temporary_lock_path(const fs::path& lock_path) {
    fs::path tmp = lock_path;
    tmp.replace_extension(".lock.tmp");
    return tmp;
}

// Writes the text under a temporary name and renames it into place, so a reader of lock_path finds
// the previous file or the complete new one, never half a token. A lock file already there is
// replaced.
bool write_lock_file(const fs::path& lock_path, const std::string& text) {
    const fs::path tmp = temporary_lock_path(lock_path);
    ::unlink(tmp.c_str());  // one left by a window that crashed between write and rename
    // O_EXCL refuses a name that has reappeared since the unlink, and mode 0600 keeps the token
    // unreadable to other users.
    OwnedFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd.fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::unlink(tmp.c_str());
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    fd.reset();
    if (::rename(tmp.c_str(), lock_path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// The lock file's text when it is a regular file of this user (a link is not followed).
std::optional<std::string> read_own_lock_file(const fs::path& lock_path) {
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO; the S_ISREG check
    // then turns it away.
    OwnedFd fd(::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
    // Reads up to 4096 bytes; a longer file is cut there, not refused.
    std::string text(kLockFileLimit, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

// The end mark is a first field of exactly ".": both "." and "." followed by a TAB and more text
// end the request, while "./a" does not.
bool ends_request(std::string_view line) { return line.substr(0, line.find('\t')) == "."; }

// Reads one connection's request under its deadline and caps; none when it proves nothing or
// breaks a cap.
std::optional<OpenRequest> read_request(const OwnedFd& connection, const std::string& token,
                                        const InstanceServerOptions& options) {
    // Checked before anything is read; a peer whose user can't be determined is refused like a
    // foreign one.
    const auto owner = platform::loopback_peer_uid(connection);
    if (!owner || *owner != options.user) return std::nullopt;

    // The deadline is fixed once for the whole request, so a client sending line by line does not
    // extend it.
    LineReader reader(connection, platform::SocketClock::now() + kHandOffServerDeadline, kHandOffMaxLine);
    std::vector<std::string> lines(1);
    if (reader.next(lines[0]) != LineReader::Status::Line) return std::nullopt;
    if (!protocol_line_accepted(lines[0], token)) return std::nullopt;  // before reading any more

    // Each line counts with its line break: lines of 10 and 1 characters make 11 + 2 = 13 towards
    // kHandOffMaxRequest.
    std::size_t total = lines[0].size() + 1;
    std::string line;
    // The first line is already in `lines`, so up to kHandOffMaxLines more may follow it.
    while (lines.size() <= kHandOffMaxLines) {
        const LineReader::Status status = reader.next(line);
        if (status == LineReader::Status::TooLong) return std::nullopt;
        if (status != LineReader::Status::Line) break;  // end, time-out or error: what came counts
        total += line.size() + 1;
        if (total > kHandOffMaxRequest) return std::nullopt;
        lines.push_back(line);
        if (ends_request(line)) break;
    }
    return parse_open_request(lines, token);
}

}  // namespace

// Owned jointly by the InstanceServer and its worker, so the listener stays valid for a worker
// still using it after the server object is gone.
struct InstanceServer::Shared {
    OwnedFd listener;
    std::atomic<bool> stopped{false};
};

namespace {

void serve_forever(std::shared_ptr<InstanceServer::Shared> shared, std::string token,
                   MessageSender<AppMessage> sender, RepaintNotifier repaint, InstanceServerOptions options) {
    while (!shared->stopped.load()) {
        auto connection = platform::accept_connection(shared->listener);
        // Asked again because accept may have returned only on account of the shutdown; the
        // destructor sets the flag before it stops the listener.
        if (shared->stopped.load()) return;
        if (!connection) {
            // Out of descriptors and the like: try again without spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        platform::set_socket_timeouts(*connection, kHandOffServerDeadline, kServerSend);
        std::optional<OpenRequest> request = read_request(*connection, token, options);
        if (!request) continue;  // closed without an answer
        (void)sender.send(msg::OpenRequest{std::make_unique<OpenRequest>(std::move(*request))});
        // Comes after the send, so that the frame it triggers can already find the message.
        notify(repaint);
        (void)platform::send_all(*connection, "ok\n");
    }
}

}  // namespace

// The instance folder wins over the state file, whose own folder is used otherwise: /a/state gives
// /a/instance.lock. With neither there is no lock path.
std::optional<fs::path> instance_lock_path(const std::optional<std::string>& instance_dir,
                                           const std::optional<fs::path>& state_file) {
    if (instance_dir) return instance_dir->empty() ? fs::path("instance.lock") : fs::path(*instance_dir) / "instance.lock";
    if (state_file) return state_file->parent_path() / "instance.lock";
    return std::nullopt;
}

InstanceServerOptions default_instance_server_options() {
    InstanceServerOptions options;
    options.user = ::geteuid();
    return options;
}

// Returns null when any step fails. The lock file is written last of the steps that can fail, so a
// failed start leaves no new one naming a dead port.
std::unique_ptr<InstanceServer> start_instance_server(const fs::path& lock_path, MessageSender<AppMessage> sender,
                                                      RepaintNotifier repaint, InstanceServerOptions options) {
    auto listener = platform::listen_on_loopback();
    if (!listener) return nullptr;
    const auto token = random_token();
    if (!token) return nullptr;
    if (!make_private_folder(lock_path.parent_path())) return nullptr;
    if (!write_lock_file(lock_path, lock_file_text(listener->port, *token, static_cast<std::uint32_t>(::getpid()))))
        return nullptr;

    std::unique_ptr<InstanceServer> server(new InstanceServer);
    server->lock_path_ = lock_path;
    // From here on the server's destruction removes the lock file, provided it still holds this
    // token.
    server->lock_ = MarkedFileGuard(lock_path, *token);
    server->port_ = listener->port;
    server->shared_ = std::make_shared<InstanceServer::Shared>();
    server->shared_->listener = std::move(listener->fd);
    // The worker gets its own reference to the shared state and never touches the InstanceServer,
    // which may be destroyed while the worker runs.
    spawn_worker(thread_names::instance, [shared = server->shared_, token = *token, sender = std::move(sender),
                                          repaint = std::move(repaint), options]() mutable {
        serve_forever(std::move(shared), std::move(token), std::move(sender), std::move(repaint), options);
    });
    return server;
}

// Does not wait for the worker: one busy with a connection finishes it first and sees the flag at
// its next check.
InstanceServer::~InstanceServer() {
    if (shared_) {
        shared_->stopped.store(true);
        platform::stop_listening(shared_->listener);
    }
    lock_.release();
}

void MarkedFileGuard::release() {
    if (marker_.empty()) return;
    // The exchange empties the marker, so a second release does nothing.
    release_instance_lock(path_, std::exchange(marker_, std::string()));
}

// Deletes the file only if it contains this token. When a second window has since replaced the
// lock file with its own, the first one's exit leaves that file in place. An empty token is turned
// away first because it would be found in any text.
void release_instance_lock(const fs::path& lock_path, const std::string& token) {
    if (token.empty()) return;
    const auto text = read_own_lock_file(lock_path);
    if (!text || text->find(token) == std::string::npos) return;
    ::unlink(lock_path.c_str());
}

std::string hand_off_path(const std::string& path) {
    std::error_code ec;
    // An existing local name wins over reading the path as a remote address. symlink_status does
    // not follow links, so a dangling link counts as existing too.
    const bool exists = fs::exists(fs::symlink_status(path, ec));
    if (!exists && parse_remote_address(path)) return path;
    // Resolved here because the running window may have another current folder: notes.txt started
    // from /home/u is sent as /home/u/notes.txt.
    const fs::path absolute = fs::absolute(fs::path(path), ec);
    return ec ? path : absolute.string();
}

// True only once the window has answered "ok". A false after the request was sent, for example on
// a time-out, does not prove that the window ignored it.
bool hand_off(const fs::path& lock_path, const OpenRequest& request) {
    const auto text = read_own_lock_file(lock_path);
    if (!text) return false;
    const auto lock = parse_lock_file(*text);
    if (!lock) return false;

    // The whole request is prepared before connecting, so one unsendable path refuses all files
    // and nothing is sent in part.
    OpenRequest offered;
    for (const FileTarget& target : request.files) {
        FileTarget wire{hand_off_path(target.path), target.line};
        // A TAB or line break would split the path on the wire and open another file.
        if (wire.path.find_first_of("\t\r\n") != std::string::npos) return false;
        offered.files.push_back(std::move(wire));
    }
    offered.find = request.find;
    offered.follow = request.follow;

    auto connection = platform::connect_to_loopback(lock->port, kClientConnect);
    if (!connection) return false;
    // The listener must be this user's too: a stale lock file may name a port that another
    // user's program has taken since, and the request would tell it the token and the paths.
    const auto listener_owner = platform::loopback_peer_uid(*connection);
    if (!listener_owner || *listener_owner != ::geteuid()) return false;
    platform::set_socket_timeouts(*connection, kClientReceive, kClientSend);
    // Letting the window take the foreground has no counterpart here: the window raises itself.
    if (!platform::send_all(*connection, hand_off_request_text(offered, lock->token))) return false;
    LineReader reader(*connection, platform::SocketClock::now() + kClientReceive, kAnswerBuffer);
    std::string answer;
    if (reader.next(answer) != LineReader::Status::Line) return false;
    while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\t')) answer.pop_back();
    while (!answer.empty() && (answer.front() == ' ' || answer.front() == '\t')) answer.erase(0, 1);
    // Compared after spaces and TABs at both ends are stripped; any other answer counts as a
    // refusal.
    return answer == "ok";
}

}  // namespace quorvel
