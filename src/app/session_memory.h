// What the App remembers for the state file beyond its settings: the highlights, the saved
// searches, the per-file options, the recent files, the tabs still waiting for their text
// before their saved positions can be applied, and the state environment the program read once
// at start-up.
// The record loaded at start-up is kept too, so that values the App does not hold itself are
// written back unchanged instead of being lost at the next save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "state/data_folder.h"
#include "state/named_session.h"
#include "state/session_state.h"

namespace quorvel {

// A tab whose text is still loading and the saved view state it gets once it has loaded. Its
// saved filter may wait a few frames more: one restored filter starts per frame.
struct TabRestore {
    std::uint64_t document_id = 0;
    TabRecord record;
    std::optional<SessionFilter> filter;
    bool view_applied = false;
};

// A tab being opened and the options remembered for its file, applied once its text is in.
struct PendingOptions {
    std::uint64_t document_id = 0;
    FileOptions options;
};

inline constexpr std::size_t kFileOptionsKept = 200;

struct SessionMemory {
    StateEnvironment environment;  // read once at start-up; the location is asked anew at each use
    SessionState carried;          // the loaded record, for the values the App does not hold
    std::vector<Highlight> highlights;
    std::vector<SavedSearch> saved_searches;  // in the order of saving
    std::vector<FileOptions> file_options;    // newest first, at most kFileOptionsKept
    // The files opened recently, newest first (app/menus/recent_files.h).
    std::vector<std::filesystem::path> recent_files;
    std::vector<TabRestore> pending_restores;
    std::vector<PendingOptions> pending_options;

    std::optional<std::filesystem::path> state_file() const { return state_file_path(environment); }
};

struct App;
// Opening a file: keeps the options remembered for it for the tab being opened and gives the
// encoding choice its open job starts with (255: detect). Defined with the session state.
std::uint8_t note_remembered_options(App& app, std::uint64_t document_id, const std::filesystem::path& path);

}  // namespace quorvel
