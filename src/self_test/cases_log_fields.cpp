// Self-test cases of the log tools that turn lines into tables: a field's values counted into a
// table, logfmt lines and an access log split into columns, a web server log filtered with a
// field query, and the web log report with its URL filter and its slowest requests opened as a
// table tab.
#include "app/find/search/search_panel.h"
#include "self_test/self_test_cases.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/filter/tab_filter.h"
#include "app/logs/fields/line_fields.h"
#include "app/logs/report/log_report_window.h"
#include "self_test/case_support.h"
#include "self_test/cases_log_fields.h"
#include "self_test/cases_table_tools.h"
#include "app/tables/conversions_log_table.h"
#include "app/ui/window_set.h"
#include "log/timestamp.h"
#include "app/logs/fields/log_fields_panel.h"

namespace quorvel {

namespace fs = std::filesystem;

// Everything on a line follows from the index i, so the results that the cases expect can be
// worked out by hand: 60 requests per URL, 26 server errors, 17 of them from 10:01 on. A change to
// one of these formulas shifts the constants in check_web_log_report and in the filter and table
// cases, which must then change with it.
std::string access_log_fixture() {
    static constexpr const char* kUrls[] = {"/", "/api/items", "/login"};
    std::string text;
    for (int i = 0; i < 180; ++i) {
        // One line per second, 60 to a minute: i = 99 becomes 10:01:39, and the last line, i =
        // 179, is 10:02:59.
        const int seconds = i % 60, minute = i / 60;
        // The 502s fall on i = 3, 10, ..., 178, which makes 26 of them. Nine (3 to 59) lie in the
        // first minute, and that leaves 17 for the later two.
        const int status = i % 7 == 3 ? 502 : 200;
        // The request time in milliseconds, written with three decimals.
        const int request_ms = i == 99 ? 4250 : (i % 5) * 10 + 10;
        // The milliseconds are split into whole seconds and a zero-padded rest, so 4250 is written
        // as 4.250 and 10 as 0.010. Without the padding 10 ms would read as 0.10 seconds.
        text += fmt::format("10.0.0.{} - - [01/May/2024:10:{:02}:{:02} +0500] \"GET {} HTTP/1.1\" {} {} \"-\" "
                            "\"curl/8.0\" {}.{:03}\n",
                            i % 9, minute, seconds, kUrls[i % 3], status, i + 100, request_ms / 1000, request_ms % 1000);
    }
    return text;
}

namespace {

std::string_view log_kind_name(LogKind kind) {
    switch (kind) {
    case LogKind::Access: return "Access";
    case LogKind::Alb: return "Alb";
    case LogKind::Elb: return "Elb";
    case LogKind::Iis: return "Iis";
    case LogKind::Syslog: return "Syslog";
    case LogKind::Syslog5424: return "Syslog5424";
    }
    // Reached for a value that matches none of the cases above, so the failure text still has
    // something to print.
    return "?";
}

// The minute is a count of whole minutes, turned into milliseconds by the factor 60'000. The check
// expects "2024-05-01 10:00" for the first one, the clock time as the log writes it, not shifted
// by its +05:00 zone.
std::string report_minute_text(std::int64_t minute) { return format_timestamp(minute * 60'000, true, false); }

}  // namespace

// Copies the URLs and minutes into plain pairs and tuples, which can be compared in one expression
// and printed in the message. The message is built for a right report too; the caller passes it on
// together with the verdict.
ReportCheck check_web_log_report(const LogFormat& format, const WebLogSummary& summary) {
    ReportCheck check;
    std::vector<std::pair<std::string, std::uint64_t>> urls;
    for (const UrlStats& u : summary.urls) urls.emplace_back(u.url, u.requests);
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> minutes;
    for (const MinuteStats& m : summary.minutes) minutes.emplace_back(report_minute_text(m.minute), m.requests, m.count_5xx);
    // Points into the summary, so it is valid for as long as the caller's object is. It is null
    // for a report without slow requests, which the check and the text below both test before they
    // read it.
    const SlowRequest* slowest = summary.slowest.empty() ? nullptr : &summary.slowest.front();

    // The vectors are compared element by element, so the order counts as well. The three URLs tie
    // at 180 / 3 = 60 requests and must come as "/", "/api/items", "/login".
    const std::vector<std::pair<std::string, std::uint64_t>> want_urls = {{"/", 60}, {"/api/items", 60}, {"/login", 60}};
    check.ok = format.kind == LogKind::Access && summary.requests == 180 && summary.total_5xx == 26 &&
               urls == want_urls && minutes.size() == 3 &&
               minutes.front() == std::make_tuple(std::string("2024-05-01 10:00"), std::uint64_t(60), std::uint64_t(9)) &&
               slowest && slowest->line == 100 && slowest->seconds == 4.25 && slowest->url == "/";

    std::string url_text = "[";
    for (std::size_t i = 0; i < urls.size(); ++i)
        url_text += fmt::format("{}({}, {})", i ? ", " : "", quote_text(urls[i].first), urls[i].second);
    url_text += "]";
    std::string minute_text = "[";
    for (std::size_t i = 0; i < minutes.size(); ++i)
        minute_text += fmt::format("{}({}, {}, {})", i ? ", " : "", quote_text(std::get<0>(minutes[i])),
                                   std::get<1>(minutes[i]), std::get<2>(minutes[i]));
    minute_text += "]";
    const std::string slow_text = slowest ? fmt::format("Some(({}, {}, {}))", slowest->line, slowest->seconds,
                                                        quote_text(slowest->url))
                                          : std::string("None");
    check.message = fmt::format("{} {} requests, {} 5xx, urls {}, minutes {}, slowest {}", log_kind_name(format.kind),
                                summary.requests, summary.total_5xx, url_text, minute_text, slow_text);
    return check;
}

// The empty test comes before back(), which needs at least one character. "a\nb" gives 1 + 1 = 2,
// "a\n" gives 1 and an empty text 0.
std::uint64_t text_line_count(std::string_view text) {
    const auto breaks = std::uint64_t(std::count(text.begin(), text.end(), '\n'));
    return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// The cut is made before the quoting, so what quote_text adds does not count towards the limit.
std::string quoted_prefix(std::string_view text, std::size_t bytes) { return quote_text(text.substr(0, std::min(bytes, text.size()))); }

namespace {

// The name of the active tab, quoted ("" when there is none).
std::string active_name(App& app) {
    const Document* doc = app.active_document();
    return quote_text(doc ? doc->tab_name() : std::string());
}

// Looks through the whole tab list and not just at the active tab, so a result tab that is still
// open behind another one is found too.
bool tab_named(const App& app, std::string_view name) {
    return std::any_of(app.tabs.begin(), app.tabs.end(), [&](const auto& tab) { return tab->tab_name() == name; });
}

std::string status_text(const App& app) { return app.status.message ? app.status.message->text : std::string(); }

// The finished filter of the active tab: its kept line count, none while it runs; the outer
// optional is empty when the tab has no filter.
std::optional<std::optional<std::uint64_t>> finished_filter(App& app) {
    Document* doc = app.active_document();
    const std::shared_ptr<const FilterRun> run = doc ? filter_run(app, doc->id()) : nullptr;
    if (!run) return std::nullopt;
    // The job's state is read under its mutex, so the done flag and the line count belong
    // together. The shared pointer in run keeps the run alive meanwhile.
    std::lock_guard lock(run->job->mutex);
    const FilterJobState& state = run->job->state;
    // The type is spelled out on purpose: this gives a set outer optional with an empty inner one,
    // "still running". A plain std::nullopt would give an empty outer one, which callers take as
    // "no filter".
    if (!state.done) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(state.line_starts.size());
}

// Phase 1 of a case that closed its result tab: passes once no tab of that name is left.
void wait_until_closed(StepResult& result, App& app, SelfTest& test, std::string_view name) {
    if (tab_named(app, name)) {
        result = StepResult::wait();
        return;
    }
    // The phase goes back to 0 with the pass, since the cases here take phase 0 as their starting
    // point.
    test.phase = 0;
    result = StepResult::pass();
}

// Runs in two phases after the starting call: phase 0 waits for the table tab, compares its text
// and closes it, phase 1 waits until the table's file has gone from disk as well.
void count_field_values_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        start_count_field_values(app, "user", RecordKind::Json);
        result = StepResult::wait();
        return;
    }
    if (test.phase == 0) {
        Document* doc = app.active_document();
        // A name of more than four characters that starts with "user" is more than the bare field
        // name. The document must also be ready, because its text is compared next.
        const bool shown = doc && doc->tab_name().starts_with("user") && doc->tab_name().size() > 4 && document_ready(app, *doc);
        if (!shown) {
            result = test.after(5) ? StepResult::fail("active tab " + active_name(app)) : StepResult::wait();
            return;
        }
        const std::string text = document_text(*doc);
        // One of the two records in events.jsonl has a user, so "ann" is the single value and
        // takes 100 percent of the counted lines. The records carry no time, which leaves the
        // first and last columns empty.
        if (text != "user,lines,percent,first,last\nann,1,100.00,,\n") {
            result = StepResult::fail("text " + quote_text(text));
            return;
        }
        // The path is noted before the tab is closed, because the document that knows it goes away
        // with the tab.
        test.scratch = {doc->path() ? doc->path()->string() : std::string()};
        test.press_key(Key::F4, ctrl_mods());
        app.windows.find<LogFieldsPanel>().set_switched_on(false);
        test.phase = 1;
        result = StepResult::wait();
        return;
    }
    const std::string path = test.scratch.empty() ? std::string() : test.scratch.front();
    std::error_code ec;
    // The overload with an error code reports a failed lookup without throwing, so a file system
    // error cannot end the test run with an exception.
    if (path.empty() || !fs::exists(path, ec)) {
        test.scratch.clear();
        test.phase = 0;
        result = StepResult::pass();
        return;
    }
    result = test.after(5) ? StepResult::fail(quote_text(path) + " still exists") : StepResult::wait();
}

void logfmt_table_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        start_log_to_table(app);
        result = StepResult::wait();
        return;
    }
    // Tested before the active tab is looked at: once the table has closed, another tab is active
    // and would fail the name check below.
    if (test.phase == 1) return wait_until_closed(result, app, test, "app.logfmt (table)");
    Document* doc = app.active_document();
    if (!doc || !doc->tab_name().ends_with("(table)") || !document_ready(app, *doc)) {
        result = test.after(5) ? StepResult::fail("active tab " + active_name(app)) : StepResult::wait();
        return;
    }
    const std::string text = document_text(*doc);
    // The columns are the keys in the order they first appear over both lines. The first line has
    // no code and gets an empty cell; the quotes around "bad x" belong to the logfmt syntax and
    // are gone in the table.
    if (text != "level,msg,code\ninfo,ok,\nerror,bad x,7\n") {
        result = StepResult::fail("text " + quote_text(text));
        return;
    }
    test.press_key(Key::F4, ctrl_mods());
    test.phase = 1;
    result = StepResult::wait();
}

void field_query_filter_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        // The query names columns of the log, so it depends on the switch set next, and both must
        // be in place before start_filter.
        search_bar_state(app).query = SearchQuery{".status = 502 and .time >= 10:01"};
        search_bar_state(app).filter_by_fields = true;
        start_filter(app);
        result = StepResult::wait();
        return;
    }
    // A tab without a filter fails at once here, so start_filter must have set up its run by the
    // second call; a run that is still working waits.
    const auto filter = finished_filter(app);
    if (!filter) {
        // The field-query switch is the search bar's: it stays off for the steps after this one.
        search_bar_state(app).filter_by_fields = false;
        result = StepResult::fail(fmt::format("no filter ({})", status_text(app)));
        return;
    }
    if (!*filter) {
        result = StepResult::wait();
        return;
    }
    search_bar_state(app).filter_by_fields = false;
    // The filter comes off before the verdict, so the report case that follows meets the tab
    // unfiltered. The active document exists here, since finished_filter returns a value for no
    // other case, and the count was copied out of the run.
    remove_filter(app, *app.active_document());
    const std::uint64_t kept = **filter;
    // Of the 26 lines with status 502, nine are from 10:00, so 26 - 9 = 17 remain.
    result = step_outcome(kept == 17, fmt::format("{} lines ({})", kept, status_text(app)));
}

// Opens the report window on the access.log tab and leaves it open on success, because the URL
// filter and the slowest-requests cases go on using it.
void web_log_report_case(StepResult& result, App& app, SelfTest& test) {
    LogReportWindow& window = app.windows.find<LogReportWindow>();
    if (test.calls == 1) {
        window.show(app);
        result = StepResult::wait();
        return;
    }
    const Document* doc = app.active_document();
    const LogReportJob* job = doc ? window.job_of(doc->id()) : nullptr;
    if (!job) {
        result = StepResult::fail("no report");
        return;
    }
    // The tests below all read this one local state, so done, error and result cannot change
    // between them.
    const LogReportState state = job->state.get();
    if (!state.done) {
        result = test.after(10) ? StepResult::fail("still running") : StepResult::wait();
        return;
    }
    if (state.error) {
        result = StepResult::fail(*state.error);
        return;
    }
    // Both parts are dereferenced for the check, so a run that ended without an error but also
    // without a result has to stop here.
    if (!state.format || !state.summary) {
        result = StepResult::fail("no result");
        return;
    }
    const ReportCheck check = check_web_log_report(*state.format, *state.summary);
    result = step_outcome(check.ok, check.message);
}

void report_url_filter_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        // "/" must be matched as the whole URL: it is also the start of /api/items and /login, so
        // a prefix match would keep all 180 lines instead of 60.
        app.windows.find<LogReportWindow>().filter_url(app, "/");
        result = StepResult::wait();
        return;
    }
    const auto filter = finished_filter(app);
    if (!filter) {
        result = StepResult::fail("no filter");
        return;
    }
    if (!*filter) {
        result = StepResult::wait();
        return;
    }
    remove_filter(app, *app.active_document());
    const std::uint64_t kept = **filter;
    result = step_outcome(kept == 60, fmt::format("{} lines", kept));
}

constexpr std::string_view kSlowestTab = "Slowest requests (access.log)";

void slowest_table_case(StepResult& result, App& app, SelfTest& test) {
    LogReportWindow& window = app.windows.find<LogReportWindow>();
    if (test.calls == 1) {
        window.export_csv(app, ReportTable::Slowest, false);
        result = StepResult::wait();
        return;
    }
    if (test.phase == 1) {
        if (tab_named(app, kSlowestTab)) {
            result = StepResult::wait();
            return;
        }
        // Closes the report window that web_log_report_case opened; this is the last case that
        // needs it.
        window.open = false;
        test.phase = 0;
        result = StepResult::pass();
        return;
    }
    Document* doc = app.active_document();
    if (!doc || doc->tab_name() != kSlowestTab || !document_ready(app, *doc)) {
        result = test.after(5) ? StepResult::fail("active tab " + active_name(app)) : StepResult::wait();
        return;
    }
    const std::string text = document_text(*doc);
    if (!text.starts_with("seconds,time,status,method,url,client,line\n4.250,2024-05-01 10:01:39,200,GET,/,10.0.0.0,100\n")) {
        result = StepResult::fail("text " + quoted_prefix(text, 200));
        return;
    }
    test.press_key(Key::F4, ctrl_mods());
    test.phase = 1;
    result = StepResult::wait();
}

void access_log_table_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        start_log_to_table(app);
        result = StepResult::wait();
        return;
    }
    if (test.phase == 1) return wait_until_closed(result, app, test, "access.log (table)");
    Document* doc = app.active_document();
    if (!doc || doc->tab_name() != "access.log (table)" || !document_ready(app, *doc)) {
        result = test.after(5) ? StepResult::fail("active tab " + active_name(app)) : StepResult::wait();
        return;
    }
    const std::string text = document_text(*doc);
    // The row is i = 0: 100 bytes, 10 ms written as 0.010, and the zone +0500 turned into +05:00.
    // The count of 181 is the header plus 180 requests, which shows that no line was lost without
    // comparing them all.
    const bool ok = text.starts_with("client,ident,user,time,method,url,protocol,status,bytes,referer,user_agent,"
                                     "request_time\n10.0.0.0,-,-,2024-05-01T10:00:00+05:00,GET,/,HTTP/1.1,200,100,-,"
                                     "curl/8.0,0.010\n") &&
                    text_line_count(text) == 181;
    if (!ok) {
        result = StepResult::fail("text " + quoted_prefix(text, 300));
        return;
    }
    test.press_key(Key::F4, ctrl_mods());
    test.phase = 1;
    result = StepResult::wait();
}

}  // namespace

// The order matters. An opening step comes before the cases that use its tab, the report must
// exist before its URL filter and its table, and each table case closes its own tab so that the
// next one finds the log active again.
std::vector<Step> log_field_cases() {
    std::vector<Step> steps;
    steps.push_back(open_fixture_step("events.jsonl"));
    steps.push_back({"log fields: count a field's values into a table", count_field_values_case});
    steps.push_back(open_fixture_step("app.logfmt"));
    steps.push_back({"logfmt lines as a table", logfmt_table_case});
    steps.push_back(open_fixture_step("access.log"));
    steps.push_back({"filter a web server log by its columns with a field query", field_query_filter_case});
    steps.push_back({"web log report: top URLs, 5xx per minute, slowest requests", web_log_report_case});
    steps.push_back({"a URL of the report filters its requests", report_url_filter_case});
    steps.push_back({"the slowest requests open as a table", slowest_table_case});
    steps.push_back({"an access log as a table: a column per field", access_log_table_case});
    return steps;
}

std::optional<std::string> write_log_field_fixtures(const fs::path& dir) {
    // Stops at the first file that cannot be written and returns its error; an empty result means
    // success. The comma inside "a, b" and the user field that the first record lacks are part of
    // the test data.
    if (auto error = write_fixture_file(dir / "events.jsonl",
                                        "{\"id\": 1, \"msg\": \"start\"}\n{\"id\": 2, \"msg\": \"a, b\", \"user\": \"ann\"}\n"))
        return error;
    if (auto error = write_fixture_file(dir / "app.logfmt", "level=info msg=ok\nlevel=error msg=\"bad x\" code=7\n"))
        return error;
    return write_fixture_file(dir / "access.log", access_log_fixture());
}

}  // namespace quorvel
