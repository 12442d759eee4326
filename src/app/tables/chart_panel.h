// The column chart: a "column-chart" job walks a snapshot of a table tab once and counts one
// column's values into bins (numbers, times) or per distinct text, handing partial charts to the
// panel while it runs; the panel at the bottom of the window draws one row per bar, and a click
// leads to the bar's rows (the caret to the first one for times, the conditions window with the
// bar's conditions for numbers and text). Each tab keeps its latest chart.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ui/tab_states.h"
#include "app/ui/window.h"
#include "jobs.h"
#include "jobs/job_slot.h"
#include "table/chart.h"
#include "table/conditions.h"
#include "table/dialect_types.h"

namespace quorvel {

class Document;
class PieceTree;

struct ChartSlot {
    std::optional<ColumnChart> result;
    std::optional<std::string> error;
    bool done = false;
};

struct ChartJob {
    std::string name;  // the column's header name
    JobSlot<ChartSlot> state;
    CancelFlag cancel;
    ProgressPair progress;
    std::uint64_t column = 0;
    std::uint64_t version = 0;
};

// The body of the "column-chart" thread: partial charts while it walks, then the final one (a
// cancel keeps the last partial chart; a failed read sets the error), then done.
void column_chart_job(const PieceTree& tree, const Dialect& dialect, std::uint64_t column, bool header,
                      const JobSlot<ChartSlot>& state, const CancelFlag& cancel, const ProgressPair& progress,
                      const RepaintNotifier& repaint, std::uint64_t window = kWalkWindow);

// A bar's label as its row shows it: 35 characters or more are cut to 33 and "…".
std::string chart_row_label(std::string_view label);

// The label column and the bar of a row `row_width` points wide.
struct ChartRowGeometry {
    float label_width = 0;
    float bar_width = 0;
};
ChartRowGeometry chart_row_geometry(float row_width, std::uint64_t count, std::uint64_t largest);

// The conditions that select a number or text bar's rows on `column`; none for a time bar.
std::vector<RowCondition> chart_bar_conditions(const ChartBar& bar, ChartKind kind, std::uint64_t column);

// The header's texts after the title: "numbers · 1,234 rows", "(5 empty or other)", "the 50 most
// frequent" (each empty when it does not apply).
struct ChartHeaderTexts {
    std::string counted;
    std::string other;
    std::string most_frequent;
};
ChartHeaderTexts chart_header_texts(const ColumnChart& chart);

class ChartPanel : public Panel {
public:
    std::string_view id() const override { return "chart"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // Charts `column` of the active table tab, replacing its previous chart.
    void start(App& app, std::uint64_t column);
    // The rows behind bar `index` of the active tab's chart (nothing without such a bar).
    void open_bar_rows(App& app, std::size_t index);
    const ChartJob* job_of(std::uint64_t document_id) const;
    bool running() const;

    // Opens the conditions window on a tab; set by the table hooks.
    std::function<void(const Document&, std::vector<RowCondition>)> open_conditions;
    // Closes that window without filtering and gives its conditions (none when it is not open).
    std::function<std::optional<std::vector<RowCondition>>()> take_conditions;

private:
    TabStates<ChartJob> jobs_;
    // What the user chose in the last draw, carried out by apply.
    struct Close {};
    struct Cancel {};
    struct OpenBar {
        std::size_t bar = 0;
    };
    std::optional<std::variant<Close, Cancel, OpenBar>> choice_;
};

bool chart_job_running(const App& app);

}  // namespace quorvel
