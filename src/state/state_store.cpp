#include "state/state_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "jobs.h"
#include "jobs/thread_names.h"
#include "platform/owned_fd.h"
#include "state/data_folder.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

struct StateFileLock {
    std::mutex mutex;
    // Per file, the number of the newest snapshot written; guarded by the mutex.
    std::map<fs::path, std::uint64_t> last_written;
};

StateFileLock& state_lock() {
    static StateFileLock lock;
    return lock;
}

std::atomic<std::uint64_t> next_snapshot{0};

// The quick saves waiting for the one saver thread: per file only the newest snapshot, so a
// burst of saves costs one write per file however slow the disk is, and never a thread each.
struct PendingSaves {
    struct Snapshot {
        std::string text;
        std::uint64_t number = 0;
    };
    std::mutex mutex;
    std::condition_variable idle;  // signalled when nothing is waiting and nothing is being written
    std::map<fs::path, Snapshot> waiting;
    int writing = 0;          // snapshots taken by the saver and not written yet
    bool saver_running = false;
};

PendingSaves& pending_saves() {
    static PendingSaves pending;
    return pending;
}

// Opens a file of the data folder for reading without waiting: a FIFO or a device put under
// its name would otherwise hold the start for ever. Anything but a plain file is refused.
IoResult<platform::OwnedFd> open_plain_file(const fs::path& path) {
    platform::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return io_fail(IoError::from_errno(errno));
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0) return io_fail(IoError::from_errno(errno));
    if (!S_ISREG(st.st_mode)) return io_fail(IoError::from_errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    return fd;
}

// Reads the open file in pieces, handing each to `take`.
template <class Take>
IoStatus read_pieces(int fd, Take&& take) {
    std::string buffer(65536, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_fail(IoError::from_errno(errno));
        if (n == 0) return {};
        take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
}

}  // namespace

IoResult<std::string> read_whole_file(const fs::path& path) {
    auto fd = open_plain_file(path);
    if (!fd) return io_fail(fd.error());
    std::string all;
    if (auto read = read_pieces(fd->fd, [&](std::string_view piece) { all.append(piece); }); !read)
        return io_fail(read.error());
    return all;
}

IoResult<SessionState> read_state_file(const fs::path& path, std::span<const StateKey> window_keys) {
    auto fd = open_plain_file(path);
    if (!fd) return io_fail(fd.error());
    SessionStateReader reader(true, window_keys);
    if (auto read = read_pieces(fd->fd, [&](std::string_view piece) { reader.feed(piece); }); !read)
        return io_fail(read.error());
    return reader.finish();
}

namespace {

IoStatus write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_fail(IoError::from_errno(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Writes one numbered snapshot unless a newer one was written already.
void write_snapshot(const fs::path& path, std::string_view bytes, std::uint64_t number) {
    StateFileLock& lock = state_lock();
    std::lock_guard guard(lock.mutex);
    std::uint64_t& last = lock.last_written[path];
    if (number <= last) return;
    if (path.has_parent_path()) (void)create_private_folder(path.parent_path());  // a failure shows in the write
    if (write_file_atomically(path, bytes)) last = number;
}

}  // namespace

std::string decode_state_text(std::string_view bytes) {
    if (utf8::is_valid(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) utf8::append(text, utf8::next(bytes, i));
    return text;
}

LoadedState load_session_state(const std::optional<fs::path>& state_file, LoadOptions options) {
    LoadedState loaded;
    if (!state_file) return loaded;
    for (int attempt = 0;; ++attempt) {
        auto state = read_state_file(*state_file, options.window_keys);
        if (state) {
            loaded.state = std::move(*state);
            loaded.file_read = true;
            return loaded;
        }
        if (state.error().kind == IoErrorKind::NotFound) return loaded;
        // A folder or a FIFO of that name or a file held for a moment: tried again a few times.
        if (attempt + 1 >= options.attempts) {
            loaded.read_failed = true;
            return loaded;
        }
        std::this_thread::sleep_for(options.pause);
    }
}

fs::path atomic_temp_path(const fs::path& target) {
    return target.parent_path() / fmt::format(".{}.{}.tmp", target.filename().string(), ::getpid());
}

IoStatus write_file_atomically(const fs::path& target, std::string_view bytes) {
    return write_file_atomically(target, atomic_temp_path(target), bytes);
}

IoStatus write_file_atomically(const fs::path& target, const fs::path& temp, std::string_view bytes) {
    const auto fail = [&](int code, int fd) -> IoStatus {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return io_fail(IoError::from_errno(code));
    };
    // Never through a link planted under the temporary name.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno, -1);
    // A truncated older temporary file keeps its mode; the data folder's files are private.
    if (::fchmod(fd, 0600) != 0) return fail(errno, fd);
    if (auto w = write_all(fd, bytes); !w) return fail(w.error().os_code ? w.error().os_code : EIO, fd);
    if (::fsync(fd) != 0) return fail(errno, fd);
    if (::close(fd) != 0) return fail(errno, -1);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno, -1);
    // The rename itself reaches the disk only with the folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

void write_state_file(const fs::path& path, std::string_view bytes) {
    write_snapshot(path, bytes, ++next_snapshot);
}

namespace {

// The saver: writes the newest waiting snapshot of each file until none waits, then ends.
void run_saver() {
    PendingSaves& p = pending_saves();
    std::unique_lock lock(p.mutex);
    while (!p.waiting.empty()) {
        auto first = p.waiting.begin();
        const fs::path path = first->first;
        PendingSaves::Snapshot snapshot = std::move(first->second);
        p.waiting.erase(first);
        ++p.writing;
        lock.unlock();
        try {
            write_snapshot(path, snapshot.text, snapshot.number);
        } catch (...) {
            // A failed save is silent like every other; the next one tries again.
        }
        lock.lock();
        --p.writing;
    }
    p.saver_running = false;
    p.idle.notify_all();
}

}  // namespace

void save_session_state(const std::optional<fs::path>& state_file, const SessionState& state) {
    if (!state_file) return;
    const std::uint64_t number = ++next_snapshot;
    std::string text = write_session_state(state);
    PendingSaves& p = pending_saves();
    std::lock_guard lock(p.mutex);
    PendingSaves::Snapshot& slot = p.waiting[*state_file];
    if (number > slot.number) slot = PendingSaves::Snapshot{std::move(text), number};
    if (p.saver_running) return;
    p.saver_running = true;
    spawn_worker(thread_names::save_state, run_saver);
}

void save_session_state_now(const std::optional<fs::path>& state_file, const SessionState& state) {
    if (!state_file) return;
    const std::uint64_t number = ++next_snapshot;
    write_snapshot(*state_file, write_session_state(state), number);
}

int state_saves_in_flight() {
    PendingSaves& p = pending_saves();
    std::lock_guard lock(p.mutex);
    return static_cast<int>(p.waiting.size()) + p.writing;
}

bool wait_for_state_saves(std::chrono::milliseconds limit) {
    PendingSaves& p = pending_saves();
    std::unique_lock lock(p.mutex);
    return p.idle.wait_for(lock, limit, [&] { return !p.saver_running && p.waiting.empty() && p.writing == 0; });
}

}  // namespace quorvel
