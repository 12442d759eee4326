// The App's side of the session state: turning its fields into a SessionState snapshot for the
// state file, applying the loaded state at start-up, capturing and opening named sessions,
// settings export and import, and saved searches. Every operation that changes something
// remembered ends by collecting and saving the state while the App's session saving is on.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/shell/frame_loop.h"
#include "state/named_session.h"
#include "state/session_state.h"
#include "state/state_store.h"

namespace quorvel {

// The snapshot of everything the App remembers; reads the App only.
SessionState collect_session_state(const App& app);
// A state text read with the windows' keys of every feature (window_state_keys).
SessionState read_app_state(std::string_view text);
// Collect, write as text, read back.
SessionState session_state_round_trip(const App& app);
// Collects and saves on a `save-state` thread (the App's save_session service).
void save_app_session(App& app);
// Collects and saves before returning (the window's exit).
void save_app_session_now(App& app);

// Applies a loaded state at App construction: settings and lists always; the tabs of the last
// session only when `reopen_tabs` (no file was asked for on the command line). A state that
// could not be read turns session saving off and says so in the error window.
void apply_loaded_state(App& app, const LoadedState& loaded, bool reopen_tabs);

// When the data folder was refused because it is not the user's own (state_file_path gives
// none then), says so and why; otherwise nothing.
void tell_refused_data_folder(App& app);

// A tab is recordable when it has a path of its own that is not a temporary copy, or knows the
// location it was opened from; that path is its record's path.
std::optional<std::string> recordable_path(const Document& doc);
// The session entry of a tab: its recordable path with the caret, scroll position, wrap and
// bookmarks; none for a tab with nothing to record it by.
std::optional<TabRecord> document_session_entry(const Document& doc);
// The per-file options of a loaded tab with a path.
std::optional<FileOptions> file_options_of(const App& app, const Document& doc);
// Whether options equal what a file of that name gets anyway (not stored).
bool file_options_are_default(const FileOptions& options);
// Puts the options first in the list (dropping an older entry of the path, and not storing
// defaults); at most kFileOptionsKept entries stay.
void remember_file_options(std::vector<FileOptions>& list, const FileOptions& options);

// Once a tab's text is installed: its remembered word wrap, read-only switch and following
// (the caret goes to the end).
void apply_remembered_options(App& app, Document& doc);

NamedSession capture_session(const App& app);
// Opens the session's tabs (reusing tabs that show the same file), their positions, pins and
// file options, merges its highlights, then saves.
void apply_session(App& app, const NamedSession& session);

// The Save session window's operation: the status text on success, else the error text.
std::expected<std::string, std::string> save_named_session(App& app, std::string_view name);
// Opens the named session; an unreadable or non-UTF-8 file leaves the App unchanged and puts
// the error text into the error window.
void open_named_session(App& app, std::string_view name);
void delete_named_session(const App& app, std::string_view name);

// Saves the search bar's query under `name` (cleaned; replaced in place when the name exists).
void add_saved_search(App& app, std::string_view name);

// Settings export and import: the settings part of the state written directly to `path`, and
// a settings (or state) file applied to the running App. Errors are the text to show.
std::expected<void, std::string> write_settings_file(const App& app, const std::filesystem::path& path);
std::expected<void, std::string> apply_settings_file(App& app, const std::filesystem::path& path);

// The commands' ends once the dialog gave a file: "Settings saved to {file}." or "Settings
// imported." on the status line, the error text in the error window.
void export_settings_to(App& app, const std::filesystem::path& path);
void import_settings_from(App& app, const std::filesystem::path& path);

// Applies the remembered options, then the saved view state, of tabs whose text has loaded
// since (every frame, after the drain installed the texts and before the view draws).
void apply_pending_restores(App& app);

}  // namespace quorvel
