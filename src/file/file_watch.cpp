/*
 * Compares a path's metadata with the state recorded at loading and turns each new difference into
 * one report. The loop owns a single watcher and alternates short sleeps with polls. A poll drops
 * what matches the loaded state or the last report, and remembers what it does report. That memory
 * has no lock, so one thread should do the polling.
 */
#include "file/file_watch.h"

#include <sys/stat.h>

#include <thread>

#include "file/paths.h"

namespace quorvel {

namespace {

struct Metadata {
    FileIdentity identity;
    std::uint64_t size = 0;
    FileTime modified = 0;
};

// One metadata query by path (it follows a link, as opening the file would).
std::optional<Metadata> read_metadata(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    Metadata m;
    m.identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    // A negative size would wrap to a huge unsigned number, so it counts as 0.
    m.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    m.modified = file_time_from_unix(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
    return m;
}

}  // namespace

FileWatcher::FileWatcher(WatchStart start) : start_(std::move(start)) {
    if (const auto m = read_metadata(start_.path)) identity_ = m->identity;
}

std::optional<WatchedFileChange> FileWatcher::poll(std::chrono::system_clock::time_point now) {
    Observation seen;
    const std::optional<Metadata> m = read_metadata(start_.path);
    if (!m) {
        // A file that is briefly absent while another program replaces it is not gone.
        if (++failures_in_a_row_ < 2) return std::nullopt;
        // The size stays 0 here, so a deleted file also counts as shrunk unless its recorded
        // length was 0.
        seen.deleted = true;
    } else {
        failures_in_a_row_ = 0;
        seen.size = m->size;
        seen.modified = m->modified;
        seen.replaced = identity_ && m->identity != *identity_;
        const bool as_loaded = !seen.replaced && seen.size == start_.recorded_length && start_.recorded_modified &&
                               *start_.recorded_modified == m->modified;
        if (as_loaded) return std::nullopt;
    }

    if (last_reported_) {
        const Observation& last = *last_reported_;
        // With 100 bytes recorded, a poll that finds 150 reports growth, the next one at 150 stays
        // silent, and 180 is reported again.
        const bool differs = seen.deleted != last.deleted || seen.replaced != last.replaced || seen.size != last.size ||
                             (!seen.deleted && !last.deleted && seen.modified != last.modified);
        if (!differs) return std::nullopt;
    }

    WatchedFileChange change;
    change.deleted = seen.deleted;
    change.replaced = seen.replaced;
    change.grew = !seen.deleted && !seen.replaced && seen.size > start_.recorded_length;
    change.shrank = seen.size < start_.recorded_length;
    if (change.replaced || change.shrank) change.probable_old_path = find_rotated_successor(start_.path, now);
    last_reported_ = seen;
    return change;
}

void run_file_watch(WatchStart start, const CancelFlag& cancel,
                    const std::function<void(const WatchedFileChange&)>& report, WatchTiming timing) {
    FileWatcher watcher(std::move(start));
    for (;;) {
        // Sleeping in slices keeps cancelling quick: 10 ticks of 100 ms make one poll a second,
        // yet the flag is seen within 100 ms.
        for (unsigned i = 0; i < timing.ticks_per_poll; ++i) {
            if (cancel.is_set()) return;
            std::this_thread::sleep_for(timing.tick);
        }
        if (cancel.is_set()) return;
        if (auto change = watcher.poll(std::chrono::system_clock::now())) report(*change);
    }
}

}  // namespace quorvel
