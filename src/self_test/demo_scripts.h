// The scripted demos and the screenshot script. Each is a run of the self-test's runner: a title
// card, then scenes over a large file, each a caption over what the window is made to do (with
// the keys a user would press), held long enough to be read. The screenshot script takes a
// picture of every scene into its folder. A run writes its report into its folder and ends the
// program, as the self-test does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "jobs.h"
#include "self_test/self_test.h"
#include "app/shell/cli_args.h"

namespace quorvel {

// Writes a data file at `path`; none for success, else the error's text.
using CaptureWriter = std::function<std::optional<std::string>(const std::filesystem::path& path)>;

// The step body that prepares a capture: on the step's first call it creates the run's folder
// and writes `file_name` into it with `writer`, failing with the error's text, then asks the
// window for an inner size of 1280 by 720 points; it passes once 0.8 s have passed.
StepResult prepare_capture_folder(SelfTest& test, std::string_view file_name, const CaptureWriter& writer);

// The demo over `demo_file`: the file is opened as it is when it exists; otherwise a log of
// random lines is written under its name into `folder` and opened there.
std::unique_ptr<SelfTestRun> demo_script_demo_data(const std::filesystem::path& folder,
                                                   const std::filesystem::path& demo_file);
// The same tour, with a screenshot of every scene written into `folder`.
std::unique_ptr<SelfTestRun> demo_script_screens_data(const std::filesystem::path& folder,
                                                      const std::filesystem::path& demo_file);
// The demo for one kind of user, over a file of its own written into `folder`: an access log
// (devops), a table of orders (data), a SQL dump (dba) or an authentication log (soc).
std::unique_ptr<SelfTestRun> demo_targets(const std::filesystem::path& folder, DemoTarget target);

// The generated data files, deterministic for a given line count (also used by the tests).
std::optional<std::string> write_random_lines_log(const std::filesystem::path& path, std::uint64_t lines);
std::optional<std::string> write_access_log(const std::filesystem::path& path, std::uint64_t lines);
std::optional<std::string> write_orders_table(const std::filesystem::path& path, std::uint64_t rows);
std::optional<std::string> write_sql_dump(const std::filesystem::path& path, std::uint64_t rows);
std::optional<std::string> write_auth_log(const std::filesystem::path& path, std::uint64_t lines);

// How many lines the demos write (QUORVEL_DEMO_LINES overrides it, for quick runs).
std::uint64_t demo_line_count();

// The growing log of the demo's "follow a growing log" scene. Every generator state starts from
// the same seed and clock; each line is timed after the one before by the delay given with it.
struct DemoLogState {
    std::uint64_t random = 2026;
    std::uint64_t clock_ms = 9ull * 3'600'000;  // 09:00:00.000
};
struct DemoLogLine {
    std::string text;  // with its line feed
    std::uint64_t delay_ms = 0;  // before the next line is written
};
// The next line of the growing log; advances the state.
DemoLogLine demo_log_line(DemoLogState& state);

// Lines the scene writes before it opens the log; the writer goes on after them.
inline constexpr std::uint64_t kGrowingLogFirstLines = 400;
// Writes the first lines into a new file at `path`; none for success, else the error's text.
std::optional<std::string> write_growing_log_start(const std::filesystem::path& path);
// The writer thread's body: appends the lines that follow the first ones to `path`, one after
// each line's delay, until `stop` is set; write errors are ignored. Ends at once when the file
// cannot be opened.
void run_growing_log_writer(const std::filesystem::path& path, CancelFlag stop);

}  // namespace quorvel
