// Moving the session state between the App and the disk: the state file is loaded once when
// the App is built and written again, whole, after every remembered change, by one `save-state`
// thread so that the interface never waits for the disk (or on the calling thread where the
// next step needs the file). Quick saves coalesce: while the saver writes, later snapshots of a
// file replace the one waiting, so a burst of changes ends with one write of the newest state. Every write replaces the file atomically: a crash or a
// power cut leaves the old file or the new one, never a torn one. Private files of the data
// folder are created readable by their owner only (0600) in folders made 0700.
//
// Snapshots are numbered when they are taken; a writer skips a snapshot older than the one
// written last, so the file always ends with the newest state even when save threads reach the
// lock out of order.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.h"
#include "state/session_state.h"

namespace quorvel {

struct LoadedState {
    SessionState state;
    bool file_read = false;    // a state file was read and parsed
    bool read_failed = false;  // the file exists but could not be read
};

struct LoadOptions {
    int attempts = 6;  // reads before giving up on a file that exists but cannot be read
    std::chrono::milliseconds pause{100};
    std::span<const StateKey> window_keys;  // the keys whose lines the windows keep
};

// No state file: the all-absent record. A missing file: the same (a first start). A file that
// cannot be read even after the retries (a folder or a FIFO of that name too): the all-absent
// record with read_failed. Otherwise the file decoded as UTF-8 (invalid bytes as U+FFFD) and
// read as it streams in, within the reader's caps.
LoadedState load_session_state(const std::optional<std::filesystem::path>& state_file, LoadOptions options = {});

// Serialises the record now and hands it to the `save-state` saver (started when none runs),
// replacing an older snapshot of the same file still waiting; returns at once. No state file:
// nothing happens and no thread is started.
void save_session_state(const std::optional<std::filesystem::path>& state_file, const SessionState& state);
// The same, finished before it returns (a save already writing is waited for).
void save_session_state_now(const std::optional<std::filesystem::path>& state_file, const SessionState& state);

// Writes a state or session text under the process-wide state-file lock: the folder is created
// (0700) when missing, then the file is replaced atomically. Failures are silent.
void write_state_file(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` to ".{name}.{pid}.tmp" beside `target` (created 0600), flushes it to the disk,
// renames it over the target and flushes the folder; on any failure the temporary file is
// removed and the failed step's error returned.
IoStatus write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// The same through a temporary file the caller names (it must lie in the target's folder).
IoStatus write_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temp,
                               std::string_view bytes);

// The temporary file of write_file_atomically for this process.
std::filesystem::path atomic_temp_path(const std::filesystem::path& target);

// Quick saves waiting or being written.
int state_saves_in_flight();
// Waits until every quick save so far is written (or dropped as older), at most `limit`;
// false when the limit ran out first.
bool wait_for_state_saves(std::chrono::milliseconds limit);

// The whole file's bytes. The file is opened without waiting and must be a plain file (a
// FIFO, a device or a folder under the name is an error).
IoResult<std::string> read_whole_file(const std::filesystem::path& path);

// A state file read as it streams in (opened as read_whole_file opens it), decoded as
// decode_state_text decodes and kept within the reader's caps (SessionStateReader).
IoResult<SessionState> read_state_file(const std::filesystem::path& path, std::span<const StateKey> window_keys = {});

// The whole file as text, invalid UTF-8 replaced by U+FFFD.
std::string decode_state_text(std::string_view bytes);

}  // namespace quorvel
