// The panel "diff": the comparison's status line with its toolbar, the ignore options of the
// next run, and one row per difference (only the rows in view are laid out), filled while the
// job runs. What its buttons ask for is carried out after it is drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/comparison/compare/compare_ops.h"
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

    std::optional<CompareSession>& session() { return session_; }
    const std::optional<CompareSession>& session() const { return session_; }
    CompareSettings& settings() { return settings_; }
    SideBySideSync& sync() { return sync_; }

private:
    void draw_status(const App& app, std::size_t count, bool capped, const std::optional<DiffOutcome>& outcome,
                     const std::optional<std::string>& error, double seconds);
    void draw_options(const App& app);
    void draw_rows(const App& app, bool dark);

    std::optional<CompareSession> session_;
    CompareSettings settings_;  // the options of the next run, as edited
    SideBySideSync sync_;
    // What the buttons asked for this frame.
    struct Requests {
        bool close = false;
        bool run_again = false;
        bool save_diff = false;
        bool swap = false;
        std::optional<bool> step;  // forward
        std::optional<std::uint64_t> go_to_line;
        std::optional<std::uint64_t> open_other_at;
        std::optional<bool> side_by_side;
    } requests_;
    bool bar_settling_ = false;  // the "⋯" menu opened this frame and is still measuring itself
};

}  // namespace quorvel
