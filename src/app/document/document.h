// A Document is one open tab: the text of one file (or of an untitled buffer) through the piece
// tree, its caret and selection, its undo history, its bookmarks, the state of its loading and
// the handles of the jobs that work on it. The App owns the Documents and only the UI thread
// touches them; workers get snapshots of the tree and report back by document id and version.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/document/document_job.h"
#include "encoding.h"
#include "app/document/json_state.h"
#include "index.h"
#include "jobs.h"
#include "jobs/channel.h"
#include "app/document/tab_views.h"
#include "text/tree.h"
#include "view/highlight/language.h"
#include "view/code_view.h"

namespace quorvel {

struct BarMarks;


enum class LoadPhase : std::uint8_t { Loading, Ready, Finalizing, Failed };

struct LoadState {
    LoadPhase phase = LoadPhase::Loading;
    std::string text;  // Finalizing and Failed: the state's text
};

// The message shown above a document's text.
struct DocNotice {
    enum class Kind : std::uint8_t { Binary, ChangedOnDisk, Rotated, Note, Caution };
    Kind kind = Kind::Note;
    std::string text;   // Note and Caution
    bool deleted = false;  // ChangedOnDisk
    bool grew = false;     // ChangedOnDisk
    std::optional<std::filesystem::path> previous;  // Rotated: where the earlier lines most likely went
    // A note about the text as it was (a save's "Saved …"): the text version it describes, and
    // the note goes once the text is edited past it.
    std::optional<std::uint64_t> until_edit;
};

// Why a reload runs: the App's own reload of a followed file that grew or was rotated keeps
// edits made meanwhile; the one the user asked for from the changed-on-disk notice replaces
// them with the file's text.
enum class ReloadKind : std::uint8_t { Automatic, Discarding };

struct OpenJobHandles {
    ProgressCounter done;
    ProgressCounter total;
    CancelFlag cancel;
    std::uint64_t generation = 0;  // which open job of the tab these handles belong to
};

enum class EditKind : std::uint8_t { Typing, Deleting, Other };

struct SelectionPair {
    std::uint64_t anchor = 0;
    std::uint64_t caret = 0;
    bool operator==(const SelectionPair&) const = default;
};

// A block (column) selection: the corner where it started and the moving one, each an offset
// of a row and a display column in it.
struct Block {
    std::uint64_t anchor = 0;
    std::uint32_t anchor_cell = 0;
    std::uint64_t caret = 0;
    std::uint32_t caret_cell = 0;
    bool operator==(const Block&) const = default;
};

struct UndoEntry {
    std::vector<PieceEdit> edits;
    std::chrono::steady_clock::time_point time;
    SelectionPair selection_before;
    SelectionPair selection_after;
    std::uint64_t modification_before = 0;
    std::uint64_t modification_after = 0;
    EditKind kind = EditKind::Other;

    void merge(std::vector<PieceEdit> more);
};
inline constexpr std::size_t kUndoStepsKept = 10'000;

// An input method's composition in progress: the text composed so far (not yet in the
// document), the input method's cursor in it (characters), and the caret where it began.
struct Preedit {
    std::string text;
    std::uint32_t cursor_start = 0;
    std::uint32_t cursor_length = 0;
    std::uint64_t caret = 0;
};

// The text view's own values kept on the document, so that a tab keeps its scroll position and
// gesture when it is hidden and shown again.
struct TextViewState {
    float hscroll = 0;
    float wheel_rows = 0;
    std::uint64_t rows_visible = 40;
    std::uint64_t cols_visible = 120;
    std::uint32_t widest_row = 0;
    float text_left = 0, text_top = 0, text_right = 0, text_bottom = 0;
    float char_width = 8;
    float row_height = 16;
    bool text_drag = false;       // a pointer drag that extends the selection
    std::optional<std::chrono::steady_clock::time_point> first_paint;
    std::unordered_map<std::uint64_t, std::uint32_t> row_widths;  // row start -> columns
    std::uint64_t row_widths_version = 0;
    // Click counting for double and triple clicks.
    std::chrono::steady_clock::time_point last_click{};
    std::uint64_t last_click_offset = 0;
    int click_count = 0;
    std::optional<Preedit> preedit;
    bool block_drag = false;                      // an Alt drag that shapes a block
    std::optional<SelectionPair> pending_cursor;  // the selection before an Alt press
    std::uint64_t pending_cursor_at = 0;          // where that press was
    // Where the caret was drawn last (window points), handed to the input method.
    std::optional<std::array<float, 4>> ime_rect;  // left, top, right, bottom
};

// A save or another rewrite of the tab's file while it runs: its progress label, the file being
// written, and the job's stop flag and counters (done, total in bytes), shared with the job.
struct RunningDiskOp {
    std::string label;
    std::filesystem::path target;
    CancelFlag cancel;
    ProgressPair progress;
};

// The upper pane of a tab split in two panes: its own top of view, wrap and row state, swapped
// into the document while the pane is drawn.
struct SecondPane {
    std::uint64_t view_top = 0;
    bool wrap = false;
    TextViewState view;
};

// The target of a go-to.
struct GoToTarget {
    enum class Kind : std::uint8_t { Line, LinesFromCaret, LinesFromEnd, Percent, Offset, OffsetFromCaret, OffsetFromEnd };
    Kind kind = Kind::Line;
    std::int64_t value = 0;  // a line from 1, a count of lines or bytes, or a percentage
    double percent = 0;      // Percent
};

// What the status bar shows of a selection.
struct SelectionSummary {
    std::optional<std::uint64_t> chars;
    std::uint64_t lines = 0;
    bool lines_exact = false;
    std::uint64_t bytes = 0;
};

// The pending go-to: a line whose start is only estimated yet, with the caret when it was asked.
struct PendingGoto {
    std::uint64_t line = 0;  // 0-based
    std::uint64_t caret = 0;
};

class Document {
public:
    // A document for `path` (empty for none), still Loading; reads nothing.
    Document(std::uint64_t id, std::filesystem::path path);
    // "Untitled-{n}", Ready, with no path.
    static std::unique_ptr<Document> new_untitled(std::uint64_t id, std::uint64_t n);
    // Stops the watch of the file: nobody is left to tell.
    ~Document() { watch_cancel.set(); }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // What the drain reads and asks of every document.
    std::uint64_t id() const { return id_; }
    std::uint64_t version() const { return version_; }
    std::uint64_t add_buffer_length() const { return tree.add().len(); }
    std::uint64_t text_length() const { return tree.len(); }
    bool disk_op_running() const { return on_disk_op.has_value(); }
    bool ready() const { return load_state.phase == LoadPhase::Ready; }
    bool read_only() const { return read_only_; }
    bool hex_view() const { return hex_view_; }
    std::string tab_name() const { return name; }
    bool modified() const { return modification_id != saved_modification_id; }
    std::optional<std::filesystem::path> path() const { return path_; }
    std::optional<std::filesystem::path> origin_path() const { return packed_path; }
    std::uint64_t caret() const { return caret_; }
    std::uint64_t view_top() const { return view_top_; }
    std::uint64_t jump_counter() const { return jump_count; }
    void release_job(DocumentJob job);
    // Moves the caret to `offset` and scrolls it into the middle of the view.
    void jump_to_offset(std::uint64_t offset);
    // Marks the row holding `offset` (the start of what a background result selected, or the
    // caret it placed) as where that result moved the caret; nothing when the row's start cannot
    // be read yet.
    void mark_jump(std::uint64_t offset);
    void set_read_only(bool on) { read_only_ = on; }
    void set_hex_view(bool on) { hex_view_ = on; }
    void set_path(std::filesystem::path path) { path_ = std::move(path); }
    void set_save_encoding(std::uint8_t encoding) { save_encoding = encoding; }
    void set_save_line_breaks(LineBreakKind breaks) { line_break_conversion = breaks; }
    // Linked by time to a partner tab shown beside it (the status bar's skew field).
    bool time_linked() const { return split_partner && split_partner->sync == SplitSync::Time; }
    // A new skew moves the partner again as right after linking.
    void set_time_link_skew(std::int64_t ms) {
        time_link_offset_ms = ms;
        if (split_partner) split_partner->synced_top.reset();
    }
    void set_info_banner(std::string text) { notice = DocNotice{DocNotice::Kind::Note, std::move(text)}; }

    // ---- Lifecycle ---------------------------------------------------------------------------
    // Installs an opened file: the line index (started by an "indexer" thread unless complete),
    // the tree over the source, the sniffed facts; empties the history; the tab becomes clean
    // and Ready.
    // `known_blocks`: line-break totals of the file's leading index blocks known already (a reload
    // of a file that only grew, a save that left that part unchanged), so the indexer starts
    // after them.
    void install_source(SharedSource source, const EncodingGuess& guess, RepaintNotifier notifier,
                        std::optional<std::vector<std::uint64_t>> known_blocks = std::nullopt);
    // Replaces the text by one rebuilt from a recovery journal: no undo history, modified.
    void install_restored_text(PieceTree text);
    // Every frame: a read failure of the index becomes a caution; counts of the pieces are made
    // exact as the index passes them (at most 512 pieces a frame).
    void poll_index();
    // Every frame while a go-to waits for its line start to become exact.
    void settle_pending_goto();
    // Stops every job of the tab (not the watch job, which closing stops itself).
    void cancel_jobs();
    // The running on-disk operation: set while it runs (edits are refused meanwhile).
    void begin_disk_op(RunningDiskOp op) { on_disk_op = std::move(op); }
    void end_disk_op() { on_disk_op.reset(); }

    // ---- Editing -----------------------------------------------------------------------------
    bool editable() const;
    std::uint64_t text_start() const;
    std::uint64_t clamp_offset(std::uint64_t offset) const;
    void replace_range(std::uint64_t start, std::uint64_t end, std::string_view bytes, EditKind kind);
    void push_undo(std::vector<PieceEdit> edits, SelectionPair before, SelectionPair after, EditKind kind);
    void undo();
    void redo();
    void apply_batch_edit(PieceEdit edit, std::uint64_t anchor, std::uint64_t caret);
    // Edits already made on the tree, recorded as one undo step with the selection after them.
    void apply_batch_edits(std::vector<PieceEdit> edits, std::uint64_t anchor, std::uint64_t caret);

    // ---- Typing and deleting ----------------------------------------------------------------
    // UTF-8 text typed at the caret (replacing the selection), encoded for the document.
    void type_text(std::string_view utf8);
    // Pasted text: its line breaks become the document's.
    void insert_text(std::string_view utf8);
    void insert_newline();
    // The spaces and TABs that begin the caret's row before the caret (what Enter copies).
    std::string caret_row_indentation() const;
    void backspace();
    void delete_forward();
    void delete_selection();
    // The selection as UTF-8 when at most `limit` bytes long; none for a longer one or a
    // failed read.
    std::optional<std::string> selection_text(std::uint64_t limit) const;
    // The line break new lines get: the file's (LF when it has none or several kinds).
    std::string line_break_bytes() const;

    // ---- Caret and view ----------------------------------------------------------------------
    std::uint64_t anchor() const { return anchor_; }
    void set_selection(std::uint64_t anchor, std::uint64_t caret);
    void set_caret(std::uint64_t caret) { set_selection(caret, caret); }
    // Moves the caret, keeping the anchor when extending.
    void move_caret(std::uint64_t offset, bool extend);
    void set_view_top(std::uint64_t top) { view_top_ = std::min(top, tree.len()); }
    bool has_selection() const { return anchor_ != caret_; }
    std::uint64_t selection_start() const { return std::min(anchor_, caret_); }
    std::uint64_t selection_end() const { return std::max(anchor_, caret_); }
    // Goes to the line counted from 1 (0 counts as 1): at once when its start is exact, else to
    // the estimate now and to the exact start once the index has counted that far.
    void go_to_line(std::uint64_t line);
    void go_to(const GoToTarget& target);
    // Selects [anchor, caret), clamped; returns the clamped caret.
    std::uint64_t select_range(std::uint64_t anchor, std::uint64_t caret);
    // Selects the line holding the offset, its break included.
    void select_line(std::uint64_t offset);
    void toggle_bookmark();
    void jump_to_bookmark(bool forward, bool extend);
    std::optional<SelectionSummary> selection_summary();
    // The start of the line around `offset` found by reading at most `limit` bytes back.
    std::optional<std::uint64_t> line_start_around(std::uint64_t offset, std::uint64_t limit) const;
    // The end of that line after its break, reading at most `limit` bytes on.
    std::optional<std::uint64_t> line_next_around(std::uint64_t offset, std::uint64_t limit) const;

    // ---- Record -----------------------------------------------------------------------------
    std::uint64_t loaded_version = 0;
    std::uint64_t modification_id = 0;
    std::uint64_t saved_modification_id = 0;
    std::uint64_t next_modification_id = 1;
    std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> open_took;  // from `created` to the first install
    std::optional<FileTime> file_time;
    std::uint64_t opened_size = 0;  // the file's size when it was opened
    std::optional<RunningDiskOp> on_disk_op;
    bool close_after_save = false;  // close the tab once its save has ended well

    PieceTree tree;
    std::string name;
    std::optional<std::filesystem::path> packed_path;
    std::optional<std::string> archive_member;
    // The address (as it was typed) of the remote file the tab shows, read in place or
    // downloaded into a temporary copy; the session reopens the tab from it.
    std::optional<std::string> remote_location;
    bool is_unpacked_copy = false;
    bool looks_binary = false;
    LineBreakKind line_breaks = LineBreakKind::None;
    Language detected_language;                      // from the start of the text, at load
    std::uint8_t language_override = kLanguageAutomatic;  // the tag chosen by the user, or automatic
    std::uint8_t language_override_delimiter = 0;
    // The language in force: the user's choice, else the file name's unless that is plain
    // text, else the detected one.
    Language language() const;
    std::optional<LineBreakKind> line_break_conversion;
    std::uint8_t save_encoding = 255;
    std::uint8_t encoding_choice = 255;
    bool read_only_forced = false;
    bool wrap = false;
    // While following, the tab shows what its file holds and takes no edits (a stray key would
    // split a line of the log and stop the following at once).
    bool follow = false;
    bool follow_refusal_told = false;  // the status has said so since follow mode went on
    bool pinned = false;

    LoadState load_state;
    CancelFlag load_cancel;
    CancelFlag watch_cancel;
    std::uint64_t watch_generation = 0;  // raised by every watch started; older reports are stale
    bool reload_pending = false;
    ReloadKind reload_kind = ReloadKind::Automatic;
    bool end_after_reload = false;  // while following, the next full reload moves the caret to the end
    std::uint64_t rotations = 0;
    std::optional<std::vector<std::uint64_t>> reuse_index_blocks;  // for the next installed source
    std::optional<DocNotice> pending_notice;                        // shown once the reload is installed
    std::optional<OpenJobHandles> open_job;
    std::optional<OpenJobHandles> unpack_job;  // a compressed file still being unpacked while shown
    std::uint64_t open_generation = 0;  // raised by every open job started for the tab
    std::optional<DocNotice> notice;
    std::uint64_t indexed_extent = 0;
    std::optional<CancelFlag> nav_cancel;
    struct CharCount {
        std::uint64_t start = 0, end = 0, version = 0, count = 0;
    };
    std::optional<CharCount> selection_chars_cache;

    std::vector<SelectionPair> selections;  // extra selections (multi-cursor editing)
    std::uint64_t selections_version = 0;   // the version at which `selections` was last set
    std::optional<Block> block;             // a block selection, when one is made
    std::optional<PendingGoto> pending_goto;
    std::optional<std::uint32_t> goal_column;  // remembered column of vertical caret moves
    bool scroll_to_caret = false;
    bool center_caret = false;
    // Of the two panes of a tab split in two (0 lower, 1 upper), the one that last had the keys
    // or a press: only it answers the two requests above, so the other keeps its place.
    std::uint8_t active_pane = 0;
    // What screen readers were last given of the view: "{n} rows; Ln …, Col …; first: …;
    // selection …". Read by the self-test; empty until a frame builds accessible text.
    std::string view_summary;
    std::uint64_t jump_count = 0;
    // Where a background result (a search, a level step, a bracket, a time) last put the caret:
    // the start of its row, marked in the gutter while the text is still that version.
    struct JumpMark {
        std::uint64_t row_start = 0;
        std::uint64_t version = 0;
    };
    std::optional<JumpMark> jump_mark;
    std::vector<std::uint64_t> bookmarks;
    std::vector<UndoEntry> undo_steps;
    std::vector<UndoEntry> redo_steps;
    // After an on-disk rewrite replaced the file (no undo steps lead back past it): what Undo says
    // when it has no step left.
    std::optional<std::string> undo_refusal;
    // A go-to line (from 1) or the end of the text to apply once the text has loaded.
    std::optional<std::uint64_t> after_load_line;
    bool after_load_end = false;
    TextViewState view;

    // Status bar: with a conversion to LF or CRLF of a file with mixed breaks, a CR alone
    // becomes a break too on save (chosen in the line-break menu).
    bool lone_cr_breaks = false;

    // ---- Folds (json_state.h; set by the drain) ----
    FoldList folds;

    // ---- Views and background indexes the frame keeps for the tab (app/frame/) --------------
    bool table_view = false;                // shown in the table view
    std::optional<Dialect> table_dialect;   // the table dialect detected in the text
    std::optional<SplitPartner> split_partner;
    std::optional<SecondPane> second_pane;
    std::int64_t time_link_offset_ms = 0;   // added to a time before the partner is moved to it
    bool view_state_changed = false;        // the remembered view state changed: save the session
    // The marks of the vertical bar beside the text (view/vertical_bar.h).
    std::shared_ptr<BarMarks> bar_marks;
    // The code view's row highlighting states, indentation step and hex view position.
    CodeViewState code_view;
    // Whether the selection can be edited as a whole (joined): loaded, editable, shown as text,
    // one plain selection that is not empty.
    bool can_edit_selection() const;

private:
    std::uint64_t id_;
    std::uint64_t version_ = 0;
    std::optional<std::filesystem::path> path_;
    bool read_only_ = false;
    bool hex_view_ = false;
    std::uint64_t caret_ = 0;
    std::uint64_t anchor_ = 0;
    std::uint64_t view_top_ = 0;

    void remove_bookmarks_past_end();
    void shift_bookmarks(std::uint64_t start, std::uint64_t end, std::uint64_t inserted);
};

// A pasted or inserted text with its line breaks in a document's mode: in LF and CR LF modes a
// CR LF pair or an LF becomes the mode's break and a lone CR stays; in CR mode every CR LF pair,
// LF and CR becomes a CR. Any other mode (mixed, none yet) keeps the text as it is.
std::string pasted_with_line_breaks(std::string_view utf8, LineBreakKind mode);

// The tab name of a path: its last component, or the whole path when it has none.
std::string tab_name_of(const std::filesystem::path& path);

// Selects [start, end) (clamped) and asks the view to scroll to it and centre it, counting a jump.
void select_and_centre(Document& doc, std::uint64_t start, std::uint64_t end);

}  // namespace quorvel
