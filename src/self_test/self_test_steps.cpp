/*
 * Decides which scripted run the program installs and, for the self-test, builds the list of steps
 * it works through. Control goes from the command line's options to the list builder, then through
 * a filter taken from the environment, and the resulting steps move into the run object that the
 * App receives. The order of the list carries meaning: the first step writes the fixture files,
 * and one table case and one log case are interleaved by their positions in their groups.
 */
#include "self_test/self_test_steps.h"

#include <cstdlib>
#include <system_error>

#include "self_test/case_support.h"
#include "self_test/demo_scripts.h"
#include "self_test/gui_benchmark.h"
#include "self_test/self_test_cases.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Takes `from` by value so that each step's name and body can be moved rather than copied; callers
// hand in a temporary or a moved list.
void append(std::vector<Step>& to, std::vector<Step> from) {
    for (Step& s : from) to.push_back(std::move(s));
}

// The setup step calls these in order and stops at the first error. A writer missing from this
// table is not run by that step, so the cases of a new group would not find their files.
constexpr FixtureWriter kFixtureWriters[] = {
    write_first_start_fixtures,     write_journal_table_fixtures, write_log_tool_fixtures,
    write_merge_folder_fixtures,    write_text_op_fixtures,       write_launch_clipboard_fixtures,
    write_comparison_fixtures,      write_csv_column_fixtures,    write_remote_alert_fixtures,
    write_log_field_fixtures,       write_table_tool_fixtures,    write_tab_session_fixtures,
};

// Does all its work in a single call and answers Pass or Fail, so it doesn't wait for another
// frame.
Step setup_step() {
    return Step{"setup test files", [](StepResult& result, App&, SelfTest& test) {
                    std::error_code ec;
                    // A folder that already exists is no error, so a repeated run reuses it; this
                    // step doesn't empty it first.
                    fs::create_directories(test.fixture_dir, ec);
                    if (ec) {
                        result = StepResult::fail(ec.message());
                        return;
                    }
                    for (FixtureWriter writer : kFixtureWriters) {
                        if (auto error = writer(test.fixture_dir)) {
                            result = StepResult::fail(*error);
                            return;
                        }
                    }
                    result = StepResult::pass();
                }};
}

}  // namespace

// Uses the error-code form of current_path, so an unreadable current directory leads to a relative
// path instead of an exception.
fs::path self_test_fixture_dir() {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    if (ec) return fs::path("target") / "selftest";
    return here / "target" / "selftest";
}

std::vector<Step> self_test_step_list() {
    std::vector<Step> steps;
    steps.push_back(setup_step());
    append(steps, first_start_cases());
    steps.push_back(screenshot_step("screenshot: first start page", "selftest-first-start.png"));
    append(steps, sample_log_case());
    append(steps, editing_follow_archive_cases());
    append(steps, journal_case());
    append(steps, crash_journal_text_cases());
    append(steps, launch_clipboard_cases());
    append(steps, comparison_cases());
    append(steps, csv_column_cases());
    // The time gaps case runs on time.log while it is still UTF-8: after the go-to-time case and
    // before the case that saves that tab as UTF-16.
    std::vector<Step> tables = table_share_encoding_cases();
    std::vector<Step> logs = log_tool_cases();
    // With tables [A, B, C] and logs [L1, L2] the result is A, B, L1, C, L2. This goes purely by
    // position: the UTF-16 save has to stay last in the table group and the time gaps case first
    // in the log group.
    if (!tables.empty() && !logs.empty()) {
        Step utf16_save = std::move(tables.back());
        tables.pop_back();
        append(steps, std::move(tables));
        steps.push_back(std::move(logs.front()));
        steps.push_back(std::move(utf16_save));
        // The front element was moved from above; left in place, it would be appended below as a
        // step without a usable body.
        logs.erase(logs.begin());
    } else {
        // With one group empty there is nothing to interleave, and the log cases, if any, simply
        // follow.
        append(steps, std::move(tables));
    }
    append(steps, std::move(logs));
    append(steps, merge_folder_cases());
    append(steps, remote_alert_cases());
    append(steps, log_field_cases());
    append(steps, table_tool_cases());
    append(steps, tab_session_cases());
    append(steps, update_offer_cases());
    append(steps, screen_reader_cases());
    return steps;
}

// Matching is by case-sensitive substring. For "csv|tab" a step is kept when its name holds either
// text, once even if it holds both, and the steps keep their original order.
std::vector<Step> select_steps(std::vector<Step> steps, std::string_view only) {
    if (only.empty()) return steps;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The `<=` admits a start equal to the size, which a trailing bar produces: "a|" gives "a",
    // then an empty part at 2, and the loop ends.
    while (start <= only.size()) {
        const std::size_t bar = only.find('|', start);
        const std::string_view part = only.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        // An empty part would be found in every name and keep the whole list. With "|" alone no
        // part remains, so only the setup step is kept.
        if (!part.empty()) parts.push_back(part);
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    std::vector<Step> kept;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The setup step is known by its index, not its name, so it must stay first in the list
        // passed in.
        bool keep = i == 0;  // the setup step
        for (std::string_view part : parts) keep = keep || steps[i].name.find(part) != std::string::npos;
        if (keep) kept.push_back(std::move(steps[i]));
    }
    return kept;
}

std::unique_ptr<SelfTestRun> build_self_test_steps(const fs::path& report_path, std::optional<fs::path> screenshot_dir) {
    const fs::path fixtures = self_test_fixture_dir();
    const char* only = std::getenv("QUORVEL_SELFTEST_ONLY");
    // An unset variable gives a null pointer, which becomes the empty text that keeps the whole
    // list.
    std::vector<Step> steps = select_steps(self_test_step_list(), only ? only : "");
    return std::make_unique<SelfTestRun>(std::move(steps), report_path, fixtures,
                                         screenshot_dir ? *screenshot_dir : fixtures);
}

void install_scripted_run(App& app, FrameHooks& hooks, const TestRunOptions& test) {
    if ((test.demo_dir || test.screenshots_dir) && test.demo_file) {
        const fs::path folder = test.demo_dir ? *test.demo_dir : *test.screenshots_dir;
        std::error_code ec;
        fs::create_directories(folder, ec);  // a folder that cannot be made fails the first step
        // The target list counts only together with the demo folder; with just a screenshots
        // folder the screenshot script runs, whatever `demo_for` holds.
        std::unique_ptr<SelfTestRun> run = test.demo_dir && test.demo_for ? demo_targets(folder, *test.demo_for)
                                           : test.demo_dir ? demo_script_demo_data(folder, *test.demo_file)
                                                           : demo_script_screens_data(folder, *test.demo_file);
        install_self_test(app, hooks, std::move(run));
        return;
    }
    if (test.self_test_report) {
        std::optional<fs::path> shots;
        if (test.screenshot) shots = fs::path(*test.screenshot).parent_path();
        // A bare name such as "shot.png" has an empty parent path, so the current directory is
        // used; "out/shot.png" gives "out".
        if (shots && shots->empty()) shots = fs::current_path();
        install_self_test(app, hooks, build_self_test_steps(*test.self_test_report, shots));
        return;
    }
    if (test.bench_file) {
        std::optional<fs::path> shot;
        if (test.screenshot) shot = fs::path(*test.screenshot);
        install_self_test(app, hooks, build_gui_benchmark(*test.bench_file, test.bench_report, shot, test.scenario));
    }
}

}  // namespace quorvel
