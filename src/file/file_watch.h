// The watch of one open file: once a second it looks at the file's metadata and tells whether,
// against the file as the tab loaded it, the file grew, shrank, changed in place, was replaced
// by another file (log rotation) or is gone. It never reads the file's contents and never keeps
// it open, so it never stands in the way of a program that writes, renames or deletes it.
//
// Polling, not change notifications: the answer must also hold on network file systems, where
// the kernel sees no change made by another host, and each poll compares with the loaded state
// instead of summing up events.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "file.h"
#include "jobs.h"

namespace quorvel {

// What names a file independently of its path: two paths show the same file exactly when both
// parts are equal.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file as the tab loaded it: the length and modification time of the opened source.
struct WatchStart {
    std::filesystem::path path;
    std::uint64_t recorded_length = 0;
    std::optional<FileTime> recorded_modified;
};

// One report. No flag set: the file changed in place (same identity and size, another time).
struct WatchedFileChange {
    std::optional<std::filesystem::path> probable_old_path;  // the copy a rotated file went to
    bool deleted = false;   // two polls in a row found no file
    bool grew = false;      // exists, not replaced, longer than the recorded length
    bool shrank = false;    // shorter than the recorded length (a deleted file counts as 0 bytes)
    bool replaced = false;  // another file stands at the path now
    bool operator==(const WatchedFileChange&) const = default;
};

// The comparison step by step, without threads or sleeping: each poll() is one look at the
// file. The starting identity is read when the watcher is made; when that fails it stays
// unknown and a replacement is never reported.
class FileWatcher {
public:
    explicit FileWatcher(WatchStart start);

    // One poll: the report to send, or none when nothing new happened since the last report.
    // `now` decides which siblings count as the rotated copy (written in the last 120 s).
    std::optional<WatchedFileChange> poll(std::chrono::system_clock::time_point now);

    const std::optional<FileIdentity>& starting_identity() const { return identity_; }

private:
    struct Observation {
        bool deleted = false;
        bool replaced = false;
        std::uint64_t size = 0;
        std::optional<FileTime> modified;  // only while the file exists
    };

    WatchStart start_;
    std::optional<FileIdentity> identity_;
    std::optional<Observation> last_reported_;
    unsigned failures_in_a_row_ = 0;
};

// The cadence of the loop: `ticks_per_poll` sleeps of `tick`, the stop flag tested after each.
struct WatchTiming {
    std::chrono::milliseconds tick{100};
    unsigned ticks_per_poll = 10;
};

// The body of the "watch" thread: polls until `cancel` is set (seen within one tick) and hands
// every report to `report`.
void run_file_watch(WatchStart start, const CancelFlag& cancel,
                    const std::function<void(const WatchedFileChange&)>& report, WatchTiming timing = {});

}  // namespace quorvel
