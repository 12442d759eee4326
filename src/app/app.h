// The App: the one record of the windowed program, owned by the UI thread. It holds the open
// documents, the settings and remembered lists, the channel on which workers report, the
// status message and the frame's bookkeeping. Workers see only the channel's sender, the
// repaint notifier and shared slots; nothing else here is touched from another thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_message.h"
#include "app/commands/bindings.h"
#include "app/session_memory.h"
#include "app/status.h"
#include "app/ui/window_set.h"
#include "jobs.h"
#include "jobs/channel.h"
#include "jobs/task_list.h"
#include "platform/system_open.h"

namespace quorvel {

class Document;
class InstanceServer;
struct RecoveryOptions;
struct TaskOutcome;

// A tab to bring back (from the session state, a named session or the closed tabs): a file, or
// one member of an archive.
struct TabToRestore {
    std::filesystem::path path;
    std::optional<std::string> member;
};

// What the "open" job is asked beyond the path and the encoding.
struct OpenJobOptions {
    std::optional<std::string> member;          // an archive member to unpack and open
    std::optional<std::uint64_t> member_size;   // its unpacked size, when known
    bool check_space = true;                    // ask before unpacking onto a drive short of space
};

// The remembered settings with their defaults.
struct AppSettings {
    float font_size = 14;
    std::uint16_t scale = 100;
    std::optional<std::uint16_t> wrap_column;
    std::optional<std::uint16_t> ruler;
    std::uint8_t theme = 0;  // dark, light, hc-dark, hc-light
    bool theme_follows_system = false;
    bool colour_blind_palette = false;
    std::uint8_t code_theme = 0;  // auto
    bool backup_on_save = false;
    bool syntax = true;
    bool level_bar = true;
    bool show_ws = false;
    bool show_ws_code = false;
    bool gutter = false;
    bool json_crumb = true;
    std::uint32_t filter_context = 0;
    bool filter_whole_entries = false;
    bool zen_mode = false;
    bool fullscreen = false;
    bool frame_stats_on = false;
    std::optional<std::filesystem::path> user_font;
    std::optional<std::filesystem::path> unpack_dir;
    std::optional<std::vector<std::string>> id_keys;
    std::uint8_t shell = 0;  // default shell, Git Bash, WSL
    bool recovery_on = true;
    bool update_check = false;
    bool update_asked = false;
    std::optional<std::array<std::uint64_t, 3>> skip_version;
    // The version of the previous run, from the state file (the What's new window lists what came since).
    std::optional<std::string> seen_version;
    std::uint64_t last_update_check = 0;
};

// Whether the session is saved, and how the window's closing goes.
struct RunFlags {
    // The state file is written when something remembered changes, and at exit (a normal run).
    bool session_saving = false;
    // The person chose to exit and discard unsaved documents: the exit hook removes the recovery
    // journals even though tabs are still modified.
    bool exit_confirmed = false;
    bool quit_after_disk_ops = false;     // the window closes once the running saves have stopped
    bool close_window_requested = false;  // the App asks the window to close (seen next frame)
};

// The numbers given to tabs: the last document id handed out and the last "Untitled-{n}".
struct TabCounters {
    std::uint64_t next_document_id = 1;
    std::uint64_t untitled_count = 0;
};

// The status message, the announcement for screen readers and the actions recorded while the
// status area was drawn.
struct StatusArea {
    std::optional<StatusMessage> message;
    std::optional<std::string> announcement;
    std::vector<UiAction> actions;
};

// Frame bookkeeping.
struct FrameRecord {
    std::deque<float> times;  // milliseconds, oldest first, at most 240
    float last_ms = 0;
    std::string last_title;
    bool was_focused = false;
    std::optional<std::chrono::steady_clock::duration> first_after;
    // The texts this frame copied to the clipboard (taken at the end of the frame).
    std::vector<std::string> copied_this_frame;
    // The window program's exit code once its loop ends (a failed self-test sets 1).
    std::shared_ptr<int> exit_code = std::make_shared<int>(0);
    // Worker results refused as stale (by the drain's checks or by the window that waited).
    std::uint64_t stale_results = 0;
};

// What the App asks of the desktop and of the window program: saving the state file, fonts,
// raising the window (the file dialogs are the shell's, shell/file_dialog.h). Each may be empty
// (an App made by a test, or one not yet drawn, has none of them); an App without one goes
// without what it gives.
struct AppServices {
    // Collects the session state and saves it on its own thread.
    std::function<void(App& app)> save_session;
    // Installs a font (none: the built-in one) into the UI context; answers whether the font is
    // monospaced, or the loader's message.
    std::function<std::expected<bool, std::string>(ImGuiContext* ui, const FontChoice& choice)> load_user_font;
    // The window: leave the minimized state, take the keyboard focus, and, when asked, request
    // the user's attention.
    std::function<void(bool attention)> raise_window;
};

struct App {
    using Clock = std::chrono::steady_clock;

    // Documents and tabs.
    std::vector<std::unique_ptr<Document>> tabs;
    std::size_t active_tab = 0;
    std::unique_ptr<Document> side_by_side_document;  // the right-hand file of a comparison
    TabCounters tab_counters;

    // Channel, jobs and run control.
    MessageSender<AppMessage> message_sender;
    MessageReceiver<AppMessage> message_receiver;
    RepaintNotifier repaint;
    TaskList tasks;
    Clock::time_point started_at;
    std::shared_ptr<InstanceServer> instance_server;  // keeps the hand-off alive; released with the App
    RunFlags run;
    platform::SystemPrograms system_programs;

    AppSettings settings;
    KeyBindings key_bindings;  // the person's overrides of chords

    StatusArea status;

    // Highlights, saved searches, file options, recent files and the state file's environment.
    SessionMemory memory;

    FrameRecord frame;

    // The panels and dialogs, each with its own state (app/frame/window_tables.cpp).
    WindowSet windows;

    AppServices services;


    // A new App with its own channel; `repaint` is cloned into every job.
    explicit App(RepaintNotifier repaint_notifier, Clock::time_point start = Clock::now());
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Document* active_document();
    const Document* active_document() const;
    // The tab holding the document, or none.
    std::optional<std::size_t> tab_index_of(std::uint64_t document_id) const;
    Document* find_tab(std::uint64_t document_id);
    // A tab's document, or the comparison's right-hand document with that id.
    Document* find_tab_or_side(std::uint64_t document_id);

    // The status message (replacing an earlier one) and the announcement for screen readers.
    void set_status(std::string text, std::optional<std::filesystem::path> path = std::nullopt);
    // The same for a message that says what was asked for was not done.
    void set_refusal(std::string text);

    // Applies every waiting worker message, in arrival order; never waits.
    void drain_messages();

    // Notes a finished frame's duration (and, once, the time to the first frame).
    void note_frame_time(Clock::time_point frame_start, Clock::time_point now);

    // "Pendrasolve", or the active tab's name with " ●" when modified and " — Pendrasolve".
    std::string window_title() const;

    // ---- Opening and closing tabs -----------------------------------------------------------
    // Opens a file in a new tab, or activates the tab that shows it already.
    void open_path(const std::filesystem::path& path);
    // open_path, then goes to the 1-based line (at once when loaded, else once it has loaded).
    void open_path_at_line(const std::filesystem::path& path, std::optional<std::uint64_t> line);
    // Closes the tab; a modified one asks first unless forced.
    void close_tab(std::uint64_t document_id, bool force);
    // Every Document the App lets go passes here: the windows drop their state of it and stop
    // its jobs. A tab closed, an empty untitled tab replaced by an opened file, the comparison's
    // right-hand document dropped.
    void forget_document(std::uint64_t document_id) { windows.forget_tab(document_id); }
    void drop_side_by_side_document();
    // A new empty "Untitled-{n}" tab, made active.
    void new_untitled_tab();
    // Starts the "open" job of the tab (or the comparison document) with that id.
    void start_open_job(std::uint64_t document_id, const std::filesystem::path& path, std::uint8_t encoding_choice);
    // Opens a web, S3 or ssh address in a new tab read in place (mode 0), or downloads the whole
    // file into a temporary copy by a task that opens it when done (mode 1, and mode 2 for a web
    // address; any other number counts as 1); an error text when the text is no address or the
    // copy cannot be created. Mode 2 for an ssh address (the followed tail) reads in place.
    std::optional<std::string> open_remote(std::string_view text, std::uint8_t mode);
    // Installs what the "remote-open" job found, downloads a file whose server sends only whole
    // files, or closes the tab and says why it failed.
    void apply_remote_opened(Document& doc, msg::RemoteOpened& opened);
    // Applies what a generic task reported; `label` is its row's label (empty when none).
    void apply_task_outcome(TaskOutcome& outcome, const std::string& label);
    // An unpacking whose start was shown ended early: the tab says how and keeps what it shows.
    void apply_unpack_ended(Document& doc, msg::UnpackEnded& ended);
    // Installs a finished open job's result into its tab.
    void apply_loaded(Document& doc, msg::Loaded& loaded);
    // A change of the tab's file on disk: a reload of a followed file, or the notice (reload.cpp).
    void apply_file_changed(Document& doc, msg::FileChanged& change);
    // Runs the per-tab upkeep of a frame: index counts and a pending go-to.
    void tab_upkeep();
    // Closes the listed tabs that have no unsaved changes; says how many were kept open.
    void close_tabs(const std::vector<std::uint64_t>& ids);
    // Closes every unpinned tab but this one, which becomes active.
    void close_other_tabs(std::uint64_t document_id);
    void toggle_pin_tab(std::uint64_t document_id);
    // Moves a tab within its group (pinned tabs stay before unpinned ones).
    void move_tab(std::size_t from, std::size_t to);
    // Brings the recent order in line with the tabs, the active tab first.
    void prune_tab_order();
    // Opens the switcher on the recent order, or steps its selection.
    void open_tab_switcher(bool forward);

    // ---- Recovery journal (app/recovery/) --------------------------------------------------
    // Sets up the journal folder and this process's lock and lists the journals of ended
    // processes; with no folder recovery stays off.
    void init_recovery(const RecoveryOptions& options);
    void scan_orphan_journals();
    // Writes the journals of tabs whose edits rested; the time until the next one may be due.
    std::optional<Clock::duration> journal_upkeep(Clock::time_point now);
    void apply_journal_status(const msg::JournalStatus& status);
    // The recovery window's actions on the row `index` of the recovered journals.
    void restore_journal(std::size_t index);
    void save_recovered_journal(std::size_t index);
    void discard_journal(std::size_t index);
    // Puts pending journals into their tabs once they have loaded.
    void apply_journal();
    // Takes the result of a task this subsystem started; false for other tasks.
    bool apply_recovery_task(const msg::TaskFinished& finished);
    // Removes every journal of this process, the restored ones and the lock file.
    void remove_own_journals();
    // ---- Open commands and restoring tabs (tabs/open_commands.cpp) ----------------------------
    // The "Open" dialog; every chosen file is opened in the order the dialog gives.
    void open_file_dialog();
    // Brings back the newest closed tab that had a file.
    void reopen_closed_tab();
    // A file as open_path does; an archive member in a tab of its own, or the tab that shows it.
    void restore_tab(const TabToRestore& tab);
    // Opens the active tab's file again with an encoding kind (255: detect); refused while the
    // tab has unsaved edits.
    void reopen_with_encoding(std::uint8_t encoding_choice);
    // As start_open_job, with a member to unpack and the free-space check.
    void start_open_job(std::uint64_t document_id, const std::filesystem::path& path, std::uint8_t encoding_choice,
                        const OpenJobOptions& options);
    // The folder for unpacked copies (none: the default one), remembered with the session.
    void set_unpack_folder(std::optional<std::filesystem::path> folder);
    // Copies the tab's selection on a "copy" thread (a cut deletes it when the copy arrives and
    // the document is unchanged).
    void start_copy_job(std::uint64_t document_id, bool cut);

    // Saves the session state when session saving is on.
    void session_changed();
};

inline constexpr std::size_t kFrameTimesKept = 240;

}  // namespace quorvel
