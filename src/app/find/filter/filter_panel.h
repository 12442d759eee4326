// The filter results panel ("filter"): a header row that says what the filter of the active
// document keeps and how far its run has got, with its context settings and the buttons that
// save, copy, keep or delete the kept lines or close the filter; a row of term chips with the
// input that narrows the filter; and the list of kept lines, of which only the rows in view are
// read and laid out. What the user asks for while it draws is applied after drawing. It holds
// each tab's filter run; the run of a tab that goes is stopped with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/find/filter/filter_run.h"
#include "app/ui/tab_states.h"
#include "app/ui/window.h"

namespace quorvel {

struct App;

// The settings as one frame of the panel leaves them.
struct FilterPanelRequests {
    std::uint32_t context_lines = 0;
    bool whole_entries = false;
    bool without = false;
};

// The figures of the run copied out of its job once a frame.
struct FilterPanelView {
    std::uint64_t listed = 0;
    std::uint64_t matches = 0;
    bool capped = false;
    bool done = false;
    FilterOutcome outcome = FilterOutcome::Running;
    std::optional<std::chrono::nanoseconds> elapsed;
    bool stale = false;
    std::optional<std::string> refusal;
    std::optional<IdTraceStats> id_trace;
    std::optional<std::string> time_range;  // the description of the App's time range, when one is set
};

// The count that heads the panel: "12 lines with “error”", "3 lines of level ERROR, WARN".
std::string filter_count_text(const FilterRequest& request, std::uint64_t matches);
// The base chip's text: "id" and the id of a filter by id, the level names, or the pattern
// between curly quotes (with "¬ " when inverted).
std::string filter_base_chip_text(const FilterRequest& request);
// A term chip's text: “timeout” ×, ¬ “debug” ×.
std::string filter_term_chip_text(const NarrowTerm& term);

// The tab's filter (`run`): none until its first filter, replaced whole by each new start.
class FilterPanel : public Panel, public TabRuns<FilterRun> {
public:
    std::string_view id() const override { return "filter"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    void forget_tab(std::uint64_t document_id) override { drop_run(document_id); }

    // The narrow input's text and its "without" option, kept while the panel is hidden.
    const std::string& narrow_text() const { return narrow_text_; }

private:
    void draw_header(const App& app, const FilterRun& run, const FilterPanelView& view);
    void draw_terms(const FilterRun& run);
    void draw_list(const App& app, const FilterRun& run, const FilterPanelView& view);
    void draw_rows(const App& app, const FilterRun& run, const FilterPanelView& view,
                   std::optional<std::uint64_t> caret_line);

    struct Cancel {};
    struct RunAgain {};
    struct Close {};
    struct Save {};
    struct Copy {};
    struct Collect {
        bool keep_only = false;  // else the kept lines are deleted
    };
    struct AddTerm {};
    struct BackToBase {};
    struct RemoveTerm {
        std::size_t index = 0;
    };
    struct GoToLine {
        std::uint64_t offset = 0;
    };
    struct HighlightId {};  // an id filter's "Highlight"
    using Choice =
        std::variant<Cancel, RunAgain, Close, Save, Copy, Collect, AddTerm, BackToBase, RemoveTerm, GoToLine, HighlightId>;

    std::string narrow_text_;
    bool without_ = false;
    FilterPanelRequests requests_;
    std::optional<Choice> choice_;  // what the last frame chose, carried out after it
    bool bar_settling_ = false;  // the "⋯" menu opened this frame and is still measuring itself
    std::uint64_t document_id_ = 0;
};

}  // namespace quorvel
