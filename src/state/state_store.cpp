#include "state/state_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "jobs.h"
#include "jobs/thread_names.h"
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
std::atomic<int> saves_in_flight{0};

}  // namespace

IoResult<std::string> read_whole_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return io_fail(IoError::from_errno(errno));
    std::string all;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            return io_fail(IoError::from_errno(code));
        }
        if (n == 0) break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return all;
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
        auto bytes = read_whole_file(*state_file);
        if (bytes) {
            loaded.state = read_session_state(decode_state_text(*bytes));
            loaded.file_read = true;
            return loaded;
        }
        if (bytes.error().kind == IoErrorKind::NotFound) return loaded;
        // A folder of that name or a file held for a moment: tried again a few times.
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

void save_session_state(const std::optional<fs::path>& state_file, const SessionState& state) {
    if (!state_file) return;
    const std::uint64_t number = ++next_snapshot;
    std::string text = write_session_state(state);
    ++saves_in_flight;
    spawn_worker(thread_names::save_state, [path = *state_file, text = std::move(text), number] {
        // Counted down also when the write ends by an exception (the lock is released the same way).
        struct Done {
            ~Done() { --saves_in_flight; }
        } done;
        write_snapshot(path, text, number);
    });
}

void save_session_state_now(const std::optional<fs::path>& state_file, const SessionState& state) {
    if (!state_file) return;
    const std::uint64_t number = ++next_snapshot;
    write_snapshot(*state_file, write_session_state(state), number);
}

int state_saves_in_flight() { return saves_in_flight.load(); }

}  // namespace quorvel
