// The panel "json-check": the active tab checked as JSON on a "check-json" worker, as one value or
// as JSON Lines, with the problems found listed by line and byte; a click on a problem moves the
// caret there. Each tab keeps its latest check (the panel holds them by document id) with the
// version it read: an edit only makes the result stale.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/kit/command_row.h"
#include "app/ui/tab_states.h"
#include "app/ui/window.h"
#include "jobs.h"
#include "jobs/job_slot.h"
#include "json_check/check.h"
#include "text/tree.h"

namespace quorvel {

class Document;

enum class JsonCheckMode : std::uint8_t { Document = 0, Lines = 1, Auto = 2 };

struct JsonCheckState {
    std::vector<JsonProblem> problems;
    std::uint64_t values = 0;
    std::uint64_t records = 0;
    bool capped = false;
    std::optional<std::string> error;  // a read failure of a JSON Lines check
    bool done = false;                 // set once, last, whatever the end
};

struct JsonCheckRun {
    JobSlot<JsonCheckState> state;
    CancelFlag cancel;
    ProgressPair progress;
    std::uint64_t version = 0;
    JsonCheckMode mode = JsonCheckMode::Document;
};

// JSON Lines by the file name (".jsonl", ".ndjson", any letter case), else when the first three
// non-blank lines of the first 64 KiB (at least two of them) each hold one object.
bool looks_like_json_lines(std::string_view name, const PieceTree& text);

// The body of the "check-json" worker. A JSON Lines check hands the problems found over to the
// state in batches at most every `hand_over` (so a long check shows them while it runs); the
// final report replaces them at the end.
void check_json_job(const PieceTree& text, JsonCheckMode mode, const JobSlot<JsonCheckState>& state,
                    const CancelFlag& cancel, const ProgressPair& progress, const RepaintNotifier& repaint,
                    std::chrono::milliseconds hand_over = std::chrono::milliseconds(100));

// The header's first text: "Valid JSON: …" once a check ended without a problem, else the count.
std::string json_check_headline(const JsonCheckState& state, JsonCheckMode mode);

class JsonCheckPanel : public Panel {
public:
    std::string_view id() const override { return "json-check"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // Checks the active tab (a loaded one) in that mode, replacing and stopping its earlier check.
    void start(App& app, JsonCheckMode mode);
    const JsonCheckRun* run_of(std::uint64_t document_id) const;
    bool running() const;

private:
    TabStates<JsonCheckRun> runs_;
    // What the user chose in the last draw, carried out by apply.
    struct Close {};
    struct Cancel {};
    struct Start {
        JsonCheckMode mode = JsonCheckMode::Auto;
    };
    struct Jump {
        std::uint64_t offset = 0;
    };
    std::optional<std::variant<Close, Cancel, Start, Jump>> choice_;
};

bool json_check_running(const App& app);

void run_check_json(CommandContext& context, Command command);

}  // namespace quorvel
