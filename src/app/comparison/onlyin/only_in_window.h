// "Lines only in one file": a dialog to pick two text tabs A and B with the compare settings, a
// background run that lists the lines of A occurring nowhere in B, and the bottom panel "only-in"
// that shows the counts, the progress and the list (a click jumps to the line in A), with Copy
// lines, Save lines…, Run again, Cancel and close.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/comparison/onlyin/only_in_commands.h"
#include "app/ui/window.h"
#include "compare/compare_settings.h"
#include "compare/only_in_list.h"
#include "jobs.h"
#include "jobs/job_slot.h"
#include "text/tree.h"

namespace quorvel {

// The indexes of the tabs whose document finished loading and is not shown in hex view, in tab
// order: only they can be compared.
std::vector<std::size_t> text_tab_indexes(const App& app);

struct OnlyInChoice {
    std::uint64_t document_id = 0;
    std::string name;
};
std::vector<OnlyInChoice> only_in_tab_choices(const App& app, const std::vector<std::size_t>& indexes);

// The row of A's line that starts at `offset`: its line number, then its text as far as one
// bounded read reaches.
std::string only_in_row_text(const PieceTree& a, std::uint64_t offset);

// Opens the dialog, or resets A and B of the open one (its settings stay); with fewer than two
// text tabs only a status message.
void open_only_in(App& app);

// Starts comparing tab `a` against tab `b`; a run already shown is stopped and replaced. A mask
// that does not compile is told in the status bar and nothing changes.
void start_only_in(App& app, std::uint64_t a, std::uint64_t b, CompareSettings settings);

struct OnlyInDialogState {
    CompareSettings settings;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
};

class OnlyInDialog : public Window {
public:
    std::string_view id() const override { return "only-in-dialog"; }
    bool shown(const App&) const override { return state_.has_value(); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    std::optional<OnlyInDialogState>& state() { return state_; }

private:
    std::optional<OnlyInDialogState> state_;
    struct Find {};
    struct Close {};
    std::optional<std::variant<Find, Close>> choice_;  // what the last frame chose
};

struct OnlyInRun {
    std::string b_name;  // B's tab name when the run started
    CompareSettings settings;
    JobSlot<OnlyInResult> result;
    CancelFlag cancel;
    ProgressPair progress = ProgressPair::new_pair(0);
    std::uint64_t a = 0;
    std::uint64_t a_version = 0;
    std::uint64_t b = 0;
};

class OnlyInPanel : public Panel {
public:
    std::string_view id() const override { return "only-in"; }
    bool shown(const App&) const override { return run_.has_value(); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    std::optional<OnlyInRun>& run() { return run_; }
    const std::optional<OnlyInRun>& run() const { return run_; }
    // Stops the run's job and drops it (the panel goes).
    void close();

private:
    std::optional<OnlyInRun> run_;
    struct Jump {
        std::uint64_t offset = 0;  // in A
    };
    struct Save {};
    struct Copy {};
    struct RunAgain {};
    struct Cancel {};
    struct Close {};
    // What the last frame chose, carried out after it.
    std::optional<std::variant<Jump, Save, Copy, RunAgain, Cancel, Close>> choice_;
};

// Whether the run shown no longer matches A's text, or B's tab is gone.
bool only_in_outdated(const App& app, const OnlyInRun& run);

// Whether a run shown in the panel has not stored its final state yet (the frame keeps drawing).
bool only_in_running(const App& app);

}  // namespace quorvel
