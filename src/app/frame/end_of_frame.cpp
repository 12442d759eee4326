/*
 * Does the work that closes a frame and answers whether background work is still going on.
 * finish_frame updates the window title, asks for another repaint while running_work finds a
 * running job, records the frame's time and then hands the figures to a scripted run if there is
 * one. running_work walks one table of named checks, which read job state held by tabs, tool
 * windows and the App. The same code builds the frame statistics as plain lines of text, from
 * recorded frame times, the active document's index and the process's private memory, and draws
 * them in an overlay when the setting is on.
 */
#include "app/frame/end_of_frame.h"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>

#include <fmt/format.h>

#include "app/app.h"
#include "app/comparison/compare/compare_state.h"
#include "app/comparison/onlyin/only_in_window.h"
#include "app/commands/dispatcher.h"
#include "app/find/filter/tab_filter.h"
#include "app/document/document.h"
#include "app/find/filter/filter_run.h"
#include "app/find/filter/find_in_files_window.h"
#include "app/find/search/find_all_run.h"
#include "app/frame/scripted_run.h"
#include "app/logs/live/sources_window.h"
#include "app/logs/report/gaps_panel.h"
#include "app/logs/report/log_report_window.h"
#include "app/logs/report/timeline_panel.h"
#include "app/logs/tools/logtools_commands.h"
#include "app/logs/values/time_range.h"
#include "app/shell/frame_loop.h"
#include "app/side/properties/properties_window.h"
#include "app/side/sample_log_job.h"
#include "app/side/update_window.h"
#include "app/shell/repaint.h"
#include "app/structure/sqldump/sql_dump_window.h"
#include "app/status_bar/status_bar.h"
#include "app/structure/json/json_check_panel.h"
#include "app/structure/json/json_diff_panel.h"
#include "app/shell/window_shell.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/window_set.h"
#include "search/find_all_job.h"
#include "app/tables/chart_panel.h"
#include "app/tables/problems_panel.h"
#include "textutil.h"

namespace quorvel {

namespace {

// The check is a template argument, not a call argument, so each instantiation is an ordinary
// function taking only the App and can stand in the table beside the hand-written checks.
template <bool (*check)(const Document&)>
bool any_tab(const App& app) {
    for (const auto& doc : app.tabs) {
        if (check(*doc)) return true;
    }
    return false;
}

bool loading_or_finalizing(const Document& doc) {
    return doc.load_state.phase == LoadPhase::Loading || doc.load_state.phase == LoadPhase::Finalizing;
}

// A remote file read in place is indexed only as far as it is read: its index stays incomplete
// while nothing runs.
bool index_incomplete(const Document& doc) {
    // A tab that is not ready is left to the loading check. Past this point a missing index counts
    // as nothing to wait for, and an incomplete one counts as work unless its source is remote;
    // with no source at all it still counts.
    if (!doc.ready()) return false;
    const LineIndex* index = doc.tree.line_index().get();
    if (!index || index->complete()) return false;
    const auto& source = doc.tree.source();
    return !(source && source->is_remote());
}

bool disk_job_running(const Document& doc) { return doc.disk_op_running(); }
bool navigation_job_running(const Document& doc) { return doc.nav_cancel.has_value(); }
bool tasks_running(const App& app) { return !app.tasks.tasks.empty(); }
bool sql_scan_running(const App& app) {
    const SqlDumpWindow& window = app.windows.find<SqlDumpWindow>();
    return std::any_of(app.tabs.begin(), app.tabs.end(), [&](const auto& tab) {
        const auto scan = window.scan(tab->id());
        return scan && sql_dump_running(*scan);
    });
}
bool find_all_running(const App& app) {
    return std::any_of(app.tabs.begin(), app.tabs.end(), [&](const auto& tab) {
        // The shared pointer is a copy declared before the lock, so the job outlives the lock on
        // its mutex: the lock is released first, then this reference. A tab with no run is skipped
        // without locking.
        const std::shared_ptr<FindAllJob> job = find_all_run(app, tab->id());
        if (!job) return false;
        std::lock_guard lock(job->mutex);
        return !job->state.done;
    });
}
bool filter_running(const App& app) {
    return std::any_of(app.tabs.begin(), app.tabs.end(), [&](const auto& tab) {
        const std::shared_ptr<const FilterRun> run = filter_run(app, tab->id());
        // A run can exist without a job; it then counts as finished.
        return run && run->job && run->job->is_running();
    });
}
// The job that turns the time range into bytes: its request is pending until its answer is applied.
bool time_range_running(const App& app) { return app.windows.find<TimeRangeWindow>().pending().has_value(); }
// A check the user asked for turns its spinner, and the download's bar moves while its job
// writes the counters, which wake nothing themselves.
bool update_check_shown(const App& app) { return update_record(app).state.is<UpdateState::Checking>(); }
bool update_download_running(const App& app) { return update_record(app).state.is<UpdateState::Downloading>(); }
bool find_in_files_running(const App& app) {
    const std::optional<FindInFilesRun>& run = app.windows.find<FilesPanel>().run();
    if (!run) return false;
    // Reached only when a run exists. The done flag is read under the same mutex that guards the
    // results.
    std::lock_guard lock(run->results->mutex);
    return !run->results->results.done;
}
// The comparison's progress bar moves with counters only: a stretch of equal lines hands over
// no differences and so wakes nothing until the job ends.
bool file_compare_running(const App& app) {
    const auto& shared = compare_state(app).side_by_side;
    // Running means neither an outcome nor an error has been set; either one ends it.
    return shared && shared->result.update([](const FileCompareResult& r) { return !r.outcome && !r.error; });
}
// The properties count publishes its figures at most four times a second, and its bar (or the
// digest's) is drawn while figures or the digest are still to come for a tab still open.
bool properties_running(const App& app) {
    const std::optional<PropertiesJob>& job = app.windows.find<PropertiesWindow>().job();
    // A job whose tab has been closed does not count, even if it has not finished.
    if (!job || !app.tab_index_of(job->document_id)) return false;
    // Both answers below are taken from this one copy, so they cannot mix two moments of the job.
    const PropertiesState state = job->state.get();
    // A failed count ends only the counting: the digest is judged separately, and the check stays
    // true while either is still to come. Missing figures count as not done.
    const bool counting = !state.failed && (!state.stats || !state.stats->done);
    const bool hashing = job->sha_progress && !state.sha256 && !state.sha_failed;
    return counting || hashing;
}
// The sample log's writer moves only its byte counter, which wakes nothing, while the welcome
// page shows its bar.
bool sample_log_running(const App& app) { return sample_log(app).job.has_value(); }
bool log_sources_listing(const App& app) { return app.windows.find<LogSourcesWindow>().listing_shown_running(); }

// Order matters to the caller: running_work stops at the first check that holds, so with a tab
// loading and a filter running it answers "loading".
constexpr RunningWorkCheck kRunningWork[] = {
    {"loading", any_tab<loading_or_finalizing>},
    {"indexing", any_tab<index_incomplete>},
    {"on-disk job", any_tab<disk_job_running>},
    {"next-level job", any_tab<navigation_job_running>},
    // The tool windows' jobs, each checked by the window that runs it.
    {"find all", find_all_running},
    {"filter", filter_running},
    {"timeline", timeline_job_running},
    {"time gaps", gaps_job_running},
    {"message patterns", patterns_jobs_running},
    {"web-log report", log_report_running},
    {"SQL dump scan", sql_scan_running},
    {"table check", check_rows_running},
    {"column chart", chart_job_running},
    {"time range", time_range_running},
    {"JSON check", json_check_running},
    {"JSON diff", json_diff_running},
    {"tasks", tasks_running},
    {"find in files", find_in_files_running},
    {"lines only in one file", only_in_running},
    {"file comparison", file_compare_running},
    {"properties", properties_running},
    {"sample log", sample_log_running},
    {"log sources listing", log_sources_listing},
    {"update check", update_check_shown},
    {"update download", update_download_running},
};

}  // namespace

std::span<const RunningWorkCheck> running_work_checks() { return kRunningWork; }

std::optional<std::string_view> running_work(const App& app) {
    for (const RunningWorkCheck& check : kRunningWork) {
        // An entry without a function is passed over. The text of the first match is the answer,
        // and later checks are not called.
        if (check.running && check.running(app)) return check.what;
    }
    return std::nullopt;
}

// Adds up two kibibyte figures and returns bytes: "RssAnon: 100 kB" and "VmSwap: 20 kB" give 120 *
// 1024 = 122880. One key alone gives its own figure, and with neither the result is empty, which
// differs from a measured zero.
std::optional<std::uint64_t> private_bytes_from_status(std::string_view status) {
    std::optional<std::uint64_t> total;
    for (const std::string_view key : {std::string_view("RssAnon:"), std::string_view("VmSwap:")}) {
        // A hit counts only at the very start of the text or straight after a newline; any other
        // hit moves the search on by one byte.
        std::size_t at = 0;
        // Keys start a line.
        while ((at = status.find(key, at)) != std::string_view::npos && at != 0 && status[at - 1] != '\n') ++at;
        if (at == std::string_view::npos) continue;
        std::size_t p = at + key.size();
        while (p < status.size() && (status[p] == ' ' || status[p] == '\t')) ++p;
        std::uint64_t kib = 0;
        const auto [end, error] = std::from_chars(status.data() + p, status.data() + status.size(), kib);
        // Parsing stops at the first non-digit, so the unit after the number is ignored. A key
        // with no digits or with a number too large for 64 bits is left out, and the other key
        // still counts.
        if (error != std::errc() || end == status.data() + p) continue;
        total = total.value_or(0) + kib * 1024;
    }
    return total;
}

// Where this file cannot be opened, as on systems without procfs, the answer is empty and the
// memory line is left out.
std::optional<std::uint64_t> private_memory_bytes() {
    std::ifstream in("/proc/self/status", std::ios::binary);
    if (!in) return std::nullopt;
    // Read to the end through iterators, because procfs files report a size of zero and cannot be
    // sized beforehand.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return private_bytes_from_status(text);
}

// The memory figure is passed in and not read here, so the same App and figure give the same
// lines.
std::vector<std::string> frame_stats_lines(const App& app, std::optional<std::uint64_t> private_bytes) {
    std::vector<std::string> lines;
    const auto& times = app.frame.times;
    // Without recorded times the average is 0, which avoids dividing by zero; the frame line below
    // then shows 0.00 throughout.
    const float avg = times.empty() ? 0.0f : std::accumulate(times.begin(), times.end(), 0.0f) / float(times.size());
    float max = 0;
    for (const float t : times) max = std::max(max, t);
    lines.push_back(fmt::format("frame {:.2f} ms  avg {:.2f}  max {:.2f}", times.empty() ? 0.0f : app.frame.last_ms, avg, max));
    if (private_bytes) lines.push_back("private memory " + format_size(*private_bytes));
    if (const Document* doc = app.active_document()) {
        if (const LineIndex* index = doc->tree.line_index().get()) {
            const std::uint64_t bytes = index->memory_bytes();
            // At least 1, so an empty document does not divide by zero. An index of 4096 bytes
            // over a text of 1048576 bytes shows as 0.3906%.
            const std::uint64_t length = std::max<std::uint64_t>(doc->text_length(), 1);
            lines.push_back(fmt::format("index {} ({:.4f}% of file)  pieces {}", format_size(bytes),
                                        double(bytes) * 100.0 / double(length), doc->tree.piece_count()));
        }
        if (doc->open_took && doc->view.first_paint) {
            using Ms = std::chrono::duration<double, std::milli>;
            // The first figure is a stored duration; the second is the time from the document's
            // creation to its first paint, so the two need not share a starting point.
            lines.push_back(fmt::format("open {:.1f} ms, first paint {:.1f} ms", Ms(*doc->open_took).count(),
                                        Ms(*doc->view.first_paint - doc->created).count()));
        }
    }
    if (app.frame.first_after)
        lines.push_back(fmt::format("startup \xE2\x86\x92 first frame {:.1f} ms",
                                    std::chrono::duration<double, std::milli>(*app.frame.first_after).count()));
    return lines;
}

void draw_frame_stats(const App& app) {
    // Drawn unformatted because a line can contain a percent sign, which a printf-style text call
    // would take as a format. The memory status is read again on each call.
    for (const std::string& line : frame_stats_lines(app, private_memory_bytes())) ImGui::TextUnformatted(line.c_str());
}

void draw_perf_overlay(const App& app) {
    if (!app.settings.frame_stats_on) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // In a 1280 by 720 viewport at the origin the point is (1260, 680), near the bottom right
    // corner. The notice object must stay alive until the statistics have been drawn.
    const NoticeFrame notice(
        "perf", ImVec2(viewport->Pos.x + viewport->Size.x - 20, viewport->Pos.y + viewport->Size.y - 40), ImVec2(1, 1));
    draw_frame_stats(app);
    note_item("perf/stats");
}

void finish_frame(App& app, FrameContext& ctx) {
    std::string title = app.window_title();
    // The shell is called only when the title changes. The string is moved into last_title after
    // the shell has used it, and it is remembered even when there is no shell.
    if (title != app.frame.last_title) {
        if (ctx.shell) ctx.shell->set_title(title);
        app.frame.last_title = std::move(title);
    }
    // Asked anew in each frame that finds work running, so the repaints go on until a frame finds
    // none.
    if (running_work(app) && ctx.repaint) ctx.repaint->request_after(std::chrono::milliseconds(kWorkRepaintMs));
    // The status bar is drawn before the windows that can move the caret; when one did, the
    // next frame shows where it went.
    if (app.windows.find<StatusBar>().take_behind(app) && ctx.repaint) ctx.repaint->request_now();
    app.note_frame_time(ctx.start, FrameContext::Clock::now());
    // Comes after note_frame_time, so the run is handed last_ms once this frame's time has been
    // noted. The slot is empty when no scripted run is active.
    if (const std::unique_ptr<ScriptedRun>& run = scripted_run(app)) run->end_frame(app.frame.last_ms, app.frame.copied_this_frame);
}

// Returns a reference to the owning pointer itself, so a caller can install or clear the run
// through it.
std::unique_ptr<ScriptedRun>& scripted_run(App& app) { return app.windows.find<ScriptedRunSlot>().run; }

}  // namespace quorvel
