// What the status bar shows, as plain values: `gather_status_facts` reads them from the App and
// the active document once per frame, and `status_items` turns them into the bar's items (texts,
// hover texts, what a click does) without touching the toolkit. A fact that nothing supplies yet
// stays empty and its item is simply absent.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/bindings.h"
#include "encoding.h"
#include "state/records.h"

namespace quorvel {

struct App;

// Where the caret's line starts, as far as the line counts know it.
enum class LineStartState : std::uint8_t { Exact, Estimated, NotLocated };

// done and total counters of a running job, read once.
struct ProgressFacts {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

struct TaskFacts {
    std::uint64_t id = 0;
    std::string label;
    ProgressFacts progress;
};

struct MessageFacts {
    std::string text;
    std::optional<std::filesystem::path> path;  // the file the message is about
    std::chrono::milliseconds age{0};           // since it was set; a clock read before that counts 0
    bool refused = false;                       // what was asked for was not done
};

struct FoundIdFacts {
    std::string key;
    std::string value;
};

struct AlertFacts {
    std::uint64_t patterns = 0;
    std::uint64_t hits = 0;
};

// A step of the JSON path to the value under the caret: a key, or an index when `index` is set.
struct JsonCrumbStep {
    std::string key;
    std::optional<std::uint64_t> index;
    std::uint64_t offset = 0;  // where the step's value starts
};

// The bar shows the last steps of the path only: the facts hold those (`first` is the place of
// the first of them in the whole path) and the whole path's text, made once per computed path,
// so that a path a million steps deep costs a frame no more than a short one.
struct JsonCrumbFacts {
    std::vector<JsonCrumbStep> parts;
    std::optional<std::uint64_t> version;  // the document version the path was worked out for
    std::uint64_t caret = 0;               // the caret it was worked out for
    bool stale = false;
    std::optional<ProgressFacts> job;      // the job reading the JSON's structure, while it runs
    std::size_t first = 0;
    std::shared_ptr<const std::string> path;  // none: made from `parts`, which are then the whole path
};
// The most steps of the path the bar shows; before them it shows "…".
inline constexpr std::size_t kCrumbSteps = 4;
// The most bytes of the path the bar's tooltip shows (its end, after "…"); a right click still
// copies the whole path.
inline constexpr std::size_t kCrumbHoverBytes = 300;

struct TableFacts {
    std::optional<std::uint8_t> delimiter;  // none while the dialect is not known yet
};

struct RemoteReadFacts {
    std::uint64_t read = 0;
    std::uint64_t size = 0;
    bool failed = false;
};

struct IndexFacts {
    bool complete = false;
    std::uint64_t indexed = 0;
    std::uint64_t length = 0;                        // of the indexed file
    std::optional<std::chrono::nanoseconds> elapsed;  // the indexing time once finished
};

struct StatusFacts {
    // The active tab, when there is one.
    bool has_tab = false;
    bool ready = false;
    std::uint64_t version = 0;

    // Left group.
    std::string line_hint;    // hover texts of the position and the offset: the go-to commands
    std::string offset_hint;  // with their chords
    std::uint64_t caret = 0;
    std::uint64_t line = 0;  // 0-based
    bool line_exact = false;
    LineStartState line_start_state = LineStartState::NotLocated;
    std::uint64_t line_start = 0;
    // Exact start at most 128 KiB before the caret: the display width of those bytes, or none
    // when they could not be read.
    std::optional<std::uint32_t> column_width;
    std::optional<std::int64_t> caret_delta_ms;
    std::uint64_t extra_cursors = 0;
    struct Selection {
        std::uint64_t lines = 0;
        bool lines_exact = false;
        std::optional<std::uint64_t> chars;
        std::uint64_t bytes = 0;
    };
    std::optional<Selection> selection;
    std::optional<std::int64_t> selection_span_ms;
    std::optional<std::uint32_t> block_columns;
    std::uint64_t lines = 0;  // the lines of text, without the empty place after a final break
    bool lines_exact = false;
    std::vector<FoundIdFacts> ids;
    std::string follow_chord;  // the chord that follows the id at the caret, as people read it
    std::vector<std::string> merged_files;
    bool json_crumb_setting = true;
    std::optional<JsonCrumbFacts> json_crumb;

    // Right group.
    std::vector<TaskFacts> tasks;
    std::optional<MessageFacts> message;
    std::optional<ProgressFacts> unpack;
    std::optional<TaskFacts> disk_op;  // its label and progress (no id)
    bool follow = false;
    std::uint64_t rotations = 0;
    std::optional<AlertFacts> alerts;
    std::optional<std::int64_t> link_skew_ms;  // a link by time
    bool table_view = false;
    bool hex_view = false;
    TableFacts table;
    std::optional<ProgressFacts> find_all;  // a running find-all job
    bool nav_running = false;
    bool read_only = false;
    std::string read_mode;  // "empty", "mmap", "chunked" or "pread"
    std::uint64_t size = 0;
    LineBreakKind line_breaks = LineBreakKind::None;
    std::optional<LineBreakKind> line_break_conversion;
    bool lone_cr_breaks = false;
    bool cr_only = false;  // the encoding takes a lone CR as the break
    EncodingKind encoding = EncodingKind::Utf8;
    std::uint8_t encoding_choice = 255;  // 255: detected
    std::optional<RemoteReadFacts> remote;
    IndexFacts index;
    std::optional<std::filesystem::path> path;  // the packed path, else the path
};

// The column reads at most this many bytes before the caret; farther, the byte distance stands in.
inline constexpr std::uint64_t kColumnReadLimit = 131'072;

// The command's translated title, and its chord in parentheses when it has one (the person's
// binding, else the default).
std::string command_label_with_chord(Command command, const KeyBindings& bindings);

// The facts of this frame; `now` ages the status message.
StatusFacts gather_status_facts(const App& app, const StatusFields& fields, std::chrono::steady_clock::time_point now);

}  // namespace quorvel
