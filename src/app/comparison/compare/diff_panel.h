// The panel "diff": the comparison's status line with its toolbar, the ignore options of the
// next run, and one row per difference (only the rows in view are laid out), filled while the
// job runs. What its buttons ask for is carried out after it is drawn. It holds what the
// comparison keeps: the run's session, the options of the next run, the side-by-side scrolling
// and the CompareState (compare_state.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/comparison/compare/compare_ops.h"
#include "app/comparison/compare/compare_state.h"
#include "app/comparison/compare/side_by_side.h"
#include "app/ui/window.h"

namespace quorvel {

// A row's preview: the first line of at most 160 bytes, decoded, with control characters shown
// as "·".
std::string printable_preview(std::string_view decoded);
// The label of a difference's row: "A {line} −{count} B {line} +{count}" in fixed columns.
std::string compare_row_label(const Change& change);
// The status words of a finished run (none while it runs or after an error).
std::optional<std::string> compare_done_text(std::size_t differences, bool capped, DiffOutcome outcome, double seconds);

class DiffPanel : public Panel {
public:
    std::string_view id() const override { return "diff"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    void forget_tab(std::uint64_t document_id) override { state_.marks.drop(document_id); }

    CompareState& state() { return state_; }
    const CompareState& state() const { return state_; }
    std::optional<CompareSession>& session() { return session_; }
    const std::optional<CompareSession>& session() const { return session_; }
    CompareSettings& settings() { return settings_; }
    SideBySideSync& sync() { return sync_; }

private:
    void draw_status(const App& app, std::size_t count, bool capped, const std::optional<DiffOutcome>& outcome,
                     const std::optional<std::string>& error, double seconds);
    void draw_options(const App& app);
    void draw_rows(const App& app, bool dark);

    CompareState state_;
    std::optional<CompareSession> session_;
    CompareSettings settings_;  // the options of the next run, as edited
    SideBySideSync sync_;
    struct Close {};
    struct Cancel {};
    struct RunAgain {};
    struct SaveDiff {};
    struct SwapSides {};
    struct StepTo {
        bool forward = true;
    };
    struct GoToLine {
        std::uint64_t line = 0;  // in A, 1-based
    };
    struct OpenOtherAt {
        std::uint64_t line = 0;  // 1-based
    };
    struct ShowSideBySide {
        bool on = false;
    };
    // What the last frame chose, carried out after it.
    std::optional<std::variant<Close, Cancel, RunAgain, SaveDiff, SwapSides, StepTo, GoToLine, OpenOtherAt, ShowSideBySide>>
        choice_;
    bool bar_settling_ = false;  // the "⋯" menu opened this frame and is still measuring itself
};

}  // namespace quorvel
