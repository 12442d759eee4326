// The window "Web log report": the report of the active tab's web server log (status line,
// status codes, and one of three tables: the top URLs, the requests and 5xx per minute with a
// chart, the slowest requests). A row click filters the tab to a URL or moves the caret to a
// line; a finished table is exported as CSV or opened as a table tab. The window keeps each
// tab's latest run beside the document version it was made for; the run itself is a
// "log-report" job (log_report_job.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/logs/report/log_report_job.h"
#include "app/logs/report/report_pieces.h"
#include "app/ui/tab_states.h"
#include "app/ui/window.h"

namespace quorvel {

// The minute rows in display order, with what they were built from.
struct MinuteListCache {
    std::uint64_t document_id = 0;
    std::size_t minutes = 0;
    bool most_5xx_first = false;
    bool only_5xx = false;
    std::vector<std::uint32_t> indices;
    bool valid = false;
};

class LogReportWindow : public Window {
public:
    std::string_view id() const override { return "report"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // The command: opens the window and starts a run unless the tab already has one made for
    // its current version (a cancelled or failed one included).
    void show(App& app);
    // A new run on the active tab; the tab's previous run is cancelled first.
    void start(App& app);
    // One table of the finished summary as CSV: to a file the user chooses (`ask`) or to a
    // temporary file opened as a table tab.
    void export_csv(App& app, ReportTable table, bool ask);
    // Filters the active tab to the request lines of `url`.
    void filter_url(App& app, const std::string& url);

    const LogReportJob* job_of(std::uint64_t document_id) const;
    // Whether some tab's run is still going (the frame loop then keeps drawing for the progress).
    bool running() const;

    bool open = false;
    ReportTable table = ReportTable::Urls;
    bool most_5xx_first = false;
    bool only_5xx = false;

private:
    struct FilterUrl {
        std::string url;
    };
    struct GoTo {
        std::uint64_t offset = 0;
    };
    struct OpenAsTable {
        ReportTable table;
    };
    struct ExportCsv {
        ReportTable table;
    };
    struct RunAgain {};
    struct Cancel {};
    struct Close {};
    struct Copy {
        std::string text;
    };
    using Choice = std::variant<Close, Cancel, Copy, FilterUrl, GoTo, OpenAsTable, ExportCsv, RunAgain>;
    // The settings as the window's controls leave them.
    struct Edited {
        ReportTable table = ReportTable::Urls;
        bool most_5xx_first = false;
        bool only_5xx = false;
    };

    void draw_body(const App& app);
    void draw_tables(const App& app, const Document& doc, const LogReportJob& job, const LogReportState& state,
                     bool stale);
    const std::vector<std::uint32_t>& minute_list(std::uint64_t document_id, const WebLogSummary& summary);

    TabStates<LogReportJob> jobs_;
    MinuteListCache minutes_;
    // What the last frame recorded: the choice made, and the settings (none when not drawn).
    std::optional<Choice> choice_;
    std::optional<Edited> edited_;
};

// The check of the frame loop's list of running work.
bool log_report_running(const App& app);

}  // namespace quorvel
