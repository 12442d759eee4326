// The panel "json-diff": the active tab's JSON compared structurally with another JSON file on a
// "json-diff" worker (both flattened to temporary files, then diffed line by line from disk), one
// row per value changed, removed or added. A click on a changed or removed value selects it in
// the active tab through the structure panel's go-to-path. Each tab keeps its latest comparison.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/kit/command_row.h"
#include "app/ui/tab_states.h"
#include "app/ui/window.h"
#include "compare/json_changes.h"
#include "jobs.h"
#include "jobs/job_slot.h"
#include "text/tree.h"

namespace quorvel {

// Changes handed to the panel at a time, and the list length at which the diff is stopped.
inline constexpr std::size_t kJsonDiffBatch = 256;
inline constexpr std::size_t kJsonDiffMaxRows = 100'000;
// Values longer than this many characters are cut to one less and "…".
inline constexpr std::size_t kJsonDiffValueChars = 80;

struct JsonDiffState {
    std::vector<JsonChange> rows;
    std::optional<std::string> error;
    bool capped = false;  // the list reached its limit and the diff was stopped
    bool done = false;    // set once, last, whatever the end
};

struct JsonDiffRun {
    std::string other;  // the other file, as shown
    JobSlot<JsonDiffState> state;
    CancelFlag cancel;
    ProgressPair progress;
    std::uint64_t version = 0;
};

// The diff's row sink: keeps `change` in `batch`; a full batch goes to the state (and the UI is
// woken) unless the state already holds the limit, which marks it capped and stops the diff
// (false) with the batch still waiting.
bool push_json_diff_row(std::vector<JsonChange>& batch, const JsonChange& change, const JobSlot<JsonDiffState>& state,
                        const RepaintNotifier& repaint);

// The body of the "json-diff" worker: `text` (the active tab) against the file at `other`.
void json_diff_job(const std::filesystem::path& other, const PieceTree& text, const JobSlot<JsonDiffState>& state,
                   const CancelFlag& cancel, const ProgressPair& progress, const RepaintNotifier& repaint);

enum class JsonDiffRowKind : std::uint8_t { Added = 0, Removed = 1, Changed = 2 };
struct JsonDiffRowText {
    std::string text;
    JsonDiffRowKind kind = JsonDiffRowKind::Changed;
};
// The row of a change ("{path}: added {value}", "{path}: removed {value}", "{path}: {old} → {new}",
// long values cut); none for a record with neither value.
std::optional<JsonDiffRowText> json_diff_row_text(const JsonChange& change);

class JsonDiffPanel : public Panel {
public:
    std::string_view id() const override { return "json-diff"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // Compares the active tab (a loaded one) with `other`, replacing and stopping its earlier run.
    void start(App& app, const std::filesystem::path& other);
    const JsonDiffRun* run_of(std::uint64_t document_id) const;
    bool running() const;

private:
    TabStates<JsonDiffRun> runs_;
    // What the user chose in the last draw, carried out by apply.
    struct Close {};
    struct Cancel {};
    struct GoToPath {
        std::string path;
    };
    std::optional<std::variant<Close, Cancel, GoToPath>> choice_;
};

bool json_diff_running(const App& app);

void run_compare_json(CommandContext& context, Command command);

}  // namespace quorvel
