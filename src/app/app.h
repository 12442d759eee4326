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
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_message.h"
#include "app/placement.h"
#include "app/status.h"
#include "jobs.h"
#include "jobs/channel.h"
#include "jobs/task_list.h"

namespace quorvel {

// The jobs of a document whose handle a result releases when it arrives.
enum class DocumentJob : std::uint8_t {
    Navigation,      // find-next, fold, next-level, next-occurrence, match-bracket
    Load,            // open, reload
    Unpack,
    JsonCheckpoints,
    JsonPath,
    JsonPanel,
    DiskOp,          // the running on-disk operation
};

// What the App reads and asks of one open document. The document subsystem implements it;
// until then the App holds no documents.
class Document {
public:
    virtual ~Document() = default;

    virtual std::uint64_t id() const = 0;
    // Raised by one for every change of the text.
    virtual std::uint64_t version() const = 0;
    // The length of the add buffer (prepared edit batches were built on one such length).
    virtual std::uint64_t add_buffer_length() const = 0;
    virtual std::uint64_t text_length() const = 0;
    // An on-disk operation (save, finalize) is running.
    virtual bool disk_op_running() const = 0;
    // The load state is Ready.
    virtual bool ready() const = 0;
    virtual bool read_only() const = 0;
    virtual bool hex_view() const = 0;
    // The tab's label and whether it has unsaved changes.
    virtual std::string tab_name() const = 0;
    virtual bool modified() const = 0;
    // The file's path, and the compressed file or archive an unpacked copy came from.
    virtual std::optional<std::filesystem::path> path() const = 0;
    virtual std::optional<std::filesystem::path> origin_path() const = 0;

    // Navigation history: the caret, the top of the view, and a counter raised by every jump.
    virtual std::uint64_t caret() const = 0;
    virtual std::uint64_t view_top() const = 0;
    virtual std::uint64_t jump_counter() const = 0;

    virtual void release_job(DocumentJob job) = 0;
    // Moves the caret to `offset` and scrolls it into the middle of the view.
    virtual void jump_to_offset(std::uint64_t offset) = 0;
    virtual void set_read_only(bool on) = 0;
    // The encoding (255 keeps it) and line breaks (None keeps them) of the next save.
    virtual void set_save_encoding(std::uint8_t encoding) = 0;
    virtual void set_save_line_breaks(LineBreakKind breaks) = 0;
    // Whether the tab is linked to another by time, and the link's skew.
    virtual bool time_linked() const = 0;
    virtual void set_time_link_skew(std::int64_t milliseconds) = 0;
    virtual bool has_alert_rules() const = 0;
    virtual void clear_unseen_alerts() = 0;
    // The tab's information banner.
    virtual void set_info_banner(std::string text) = 0;
};

// A closed tab that can be reopened.
struct ClosedTab {
    std::filesystem::path path;
    std::optional<std::string> member;
};
inline constexpr std::size_t kClosedTabsKept = 32;

// A position of the navigation history.
struct NavPosition {
    std::uint64_t document_id = 0;
    std::uint64_t caret = 0;
    std::uint64_t view_top = 0;
    bool operator==(const NavPosition&) const = default;
};
struct NavNoted {
    NavPosition position;
    std::uint64_t jump_counter = 0;
};
inline constexpr std::size_t kNavHistoryLimit = 100;

enum class GotoMode : std::uint8_t { Line, ByteOffset, Time };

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
    std::array<bool, 7> status_items{true, true, true, true, false, false, false};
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
    std::uint64_t last_update_check = 0;
};

struct FontDialogState {
    bool open = false;
    std::optional<std::string> error;
    bool not_monospaced = false;
};

// The place a click on the last system notification opens; shared with the notifier's thread.
struct NoticeTarget {
    std::uint64_t document_id = 0;
    std::uint64_t offset = 0;
};
struct SharedNoticeTarget {
    std::mutex mutex;
    std::optional<NoticeTarget> target;
};

// A worker message (or another request) that reached no subsystem able to apply it.
struct UnappliedRecord {
    std::string kind;
    std::uint64_t document_id = 0;  // 0 when the kind names no document
};

// What the App asks of subsystems that plug in later. Each hook may be empty.
struct AppServices {
    // Applies a message that passed the drain's lookup and stale checks. `doc` is the target
    // document (null for kinds that name none). Without this hook the message is recorded in
    // App::unapplied and dropped.
    std::function<void(App& app, Document* doc, AppMessage& message)> apply_message;
    // Collects the session state and saves it on its own thread.
    std::function<void(App& app)> save_session;
    // Reopens the active tab with another encoding.
    std::function<void(App& app, const Encoding& encoding)> reopen_with_encoding;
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
    std::uint64_t next_document_id = 1;
    std::uint64_t untitled_count = 0;
    std::deque<ClosedTab> closed_tabs;
    std::optional<NavNoted> nav_last;
    std::deque<NavPosition> nav_back;  // oldest first
    std::vector<NavPosition> nav_forward;

    // Channel, jobs and run control.
    MessageSender<AppMessage> message_sender;
    MessageReceiver<AppMessage> message_receiver;
    RepaintNotifier repaint;
    TaskList tasks;
    Clock::time_point started_at;
    std::optional<Clock::duration> first_frame_after;
    bool session_saving = false;
    bool welcome_on = false;
    std::optional<std::string> error_text;
    bool exit_confirmed = false;
    bool quit_after_disk_ops = false;

    AppSettings settings;
    std::vector<std::filesystem::path> recent_files;
    std::vector<std::string> find_history;
    std::string find_message;  // the find bar's message line
    std::vector<std::string> command_history;

    // The go-to window.
    bool goto_open = false;
    std::string goto_text;
    GotoMode goto_mode = GotoMode::Line;
    std::optional<std::string> goto_error;
    bool goto_focus = false;
    std::optional<CancelFlag> goto_time_cancel;

    // Request numbers of the requests the App numbers; a result carrying another is stale.
    std::uint64_t json_panel_request = 0;
    std::uint64_t time_link_generation = 0;
    std::optional<CancelFlag> time_link_job;
    std::optional<std::uint64_t> pending_time_range;  // the request number awaited, if any

    // The alerts window and notifications.
    bool alerts_open = false;
    std::optional<std::string> alerts_error;
    std::shared_ptr<SharedNoticeTarget> notice_target = std::make_shared<SharedNoticeTarget>();

    // Status, announcements and recorded interface actions.
    std::optional<StatusMessage> status_message;
    std::optional<std::string> announcement;
    std::vector<UiAction> ui_actions;
    FontDialogState font_dialog;

    // Window placement, written at exit when present.
    std::optional<PlacementTarget> placement;

    // Frame bookkeeping.
    std::deque<float> frame_times;  // milliseconds, oldest first, at most 240
    float last_frame_ms = 0;
    std::string last_title;
    bool was_focused = false;

    AppServices services;
    std::vector<UnappliedRecord> unapplied;
    std::uint64_t stale_results = 0;  // results refused by the drain's checks

    // A new App with its own channel; `repaint` is cloned into every job.
    explicit App(RepaintNotifier repaint_notifier, Clock::time_point start = Clock::now());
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

    // Applies every waiting worker message, in arrival order; never waits.
    void drain_messages();

    // Notes the active tab's position in the navigation history (once per frame).
    void note_navigation();

    // Notes a finished frame's duration (and, once, the time to the first frame).
    void note_frame_time(Clock::time_point frame_start, Clock::time_point now);

    // "Pendrasolve", or the active tab's name with " ●" when modified and " — Pendrasolve".
    std::string window_title() const;

    // Hands a request no subsystem serves yet to the records (and says so once per kind).
    void record_unapplied(std::string_view kind, std::uint64_t document_id = 0);
    // Saves the session state when session saving is on.
    void session_changed();
};

inline constexpr std::size_t kFrameTimesKept = 240;

}  // namespace quorvel
