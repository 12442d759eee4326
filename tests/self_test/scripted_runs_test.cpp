// The demos, the screenshot script and the interface benchmark, each run once by the real
// program on a private X server as a person would start it: the run ends by itself with code 0,
// and its report (and for the screenshot script its pictures) are where it says.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "self_test/demo_scripts.h"
#include "self_test/gui_benchmark.h"
#include "support/child_process.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/source_paths.h"
#include "support/virtual_display.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildRun;
using test::EnvironmentChanges;

const std::string kProgram = std::string(QUORVEL_BINARY_DIR) + "/quorvel";

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool is_png(const fs::path& path) { return read_all(path).starts_with("\x89PNG\r\n\x1a\n"); }

class ScriptedRuns : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        display = test::VirtualDisplay::start(error);
        if (!display) GTEST_SKIP() << error;
    }
    // Runs the program with `args` until it ends by itself.
    ChildRun run(std::vector<std::string> args) {
        args.insert(args.begin(), kProgram);
        EnvironmentChanges env = display->environment();
        env.push_back({"QUORVEL_NO_STATE", "1"});
        env.push_back({"QUORVEL_DEMO_LINES", "30000"});
        return test::run_child(args, env, 280s);
    }
    std::unique_ptr<test::VirtualDisplay> display;
    test::ScratchDir dir{"scripted-runs"};
};

TEST_F(ScriptedRuns, TheBenchmarkPagesThroughAFileAndWritesItsFigures) {
    const fs::path log = dir / "big.log";
    ASSERT_EQ(write_random_lines_log(log, 200'000), std::nullopt);
    const fs::path report = dir / "bench.txt";
    const fs::path shot = dir / "bench.png";
    const ChildRun ran = run({"--bench-ui", log.string(), "--report", report.string(), "--screenshot", shot.string()});
    ASSERT_EQ(ran.exit_code, 0) << ran.out << ran.err;
    const std::string text = read_all(report);
    EXPECT_NE(text.find("PASS  open big.log"), std::string::npos) << text;
    EXPECT_NE(text.find("PASS  page through the file"), std::string::npos) << text;
    EXPECT_NE(text.find("open: first page drawn after "), std::string::npos) << text;
    EXPECT_NE(text.find("view: "), std::string::npos) << text;
    EXPECT_NE(text.find(" frames, median "), std::string::npos) << text;
    EXPECT_NE(text.find("0 failed"), std::string::npos) << text;
    EXPECT_TRUE(is_png(shot));
}

TEST_F(ScriptedRuns, TheSearchScenarioCountsItsMatches) {
    const fs::path log = dir / "big.log";
    ASSERT_EQ(write_random_lines_log(log, 100'000), std::nullopt);
    std::string all = read_all(log);
    std::size_t errors = 0;
    for (auto at = all.find("ERROR"); at != std::string::npos; at = all.find("ERROR", at + 1)) ++errors;
    ASSERT_GT(errors, 0u);
    const fs::path report = dir / "bench.txt";
    const ChildRun ran = run({"--bench-ui", log.string(), "--scenario", "search:ERROR", "--report", report.string()});
    ASSERT_EQ(ran.exit_code, 0) << ran.out << ran.err;
    const std::string text = read_all(report);
    // The window's match count agrees with a plain count of the text (case-insensitive search
    // finds no other "error" in this file).
    EXPECT_NE(text.find("search: " + std::to_string(errors) + " matches in "), std::string::npos) << text;
}

TEST_F(ScriptedRuns, TheDemoRunsItsScenesOverTheFileItWrites) {
    const fs::path folder = dir / "demo";
    const ChildRun ran = run({"--demo", folder.string()});
    ASSERT_EQ(ran.exit_code, 0) << ran.out << ran.err;
    const std::string text = read_all(folder / "demo-report.txt");
    EXPECT_NE(text.find("PASS  title card"), std::string::npos) << text;
    EXPECT_NE(text.find("PASS  scene: filter"), std::string::npos) << text;
    EXPECT_NE(text.find("PASS  scene: follow a growing log"), std::string::npos) << text;
    EXPECT_NE(text.find("0 failed"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(folder / "random-lines-50g.txt")) << "the demo wrote its own data file";
    const std::string grown = read_all(folder / "growing.log");
    EXPECT_GT(std::count(grown.begin(), grown.end(), '\n'), std::ptrdiff_t(kGrowingLogFirstLines))
        << "the log grew while it was followed";
}

TEST_F(ScriptedRuns, TheScreenshotScriptTakesAPictureOfEveryScene) {
    const fs::path folder = dir / "shots";
    const fs::path given = dir / "given.log";
    ASSERT_EQ(write_random_lines_log(given, 20'000), std::nullopt);
    const ChildRun ran = run({"--screenshots", folder.string(), given.string()});
    ASSERT_EQ(ran.exit_code, 0) << ran.out << ran.err;
    const std::string text = read_all(folder / "screenshots-report.txt");
    EXPECT_NE(text.find("0 failed"), std::string::npos) << text;
    for (const char* name : {"demo-open.png", "demo-end.png", "demo-goto.png", "demo-find.png", "demo-filter.png",
                             "demo-timeline.png", "demo-follow.png"}) {
        EXPECT_TRUE(is_png(folder / name)) << name;
    }
    EXPECT_FALSE(fs::exists(folder / "given.log")) << "a demo file that exists is opened where it is";
}

// One case a target: each demo is a run of its own (and of its own time limit).
class EachTargetsDemo : public ScriptedRuns, public ::testing::WithParamInterface<const char*> {};

TEST_P(EachTargetsDemo, Runs) {
    const char* target = GetParam();
    const fs::path folder = dir / target;
    const ChildRun ran = run({"--demo", folder.string(), "--demo-for", target});
    ASSERT_EQ(ran.exit_code, 0) << target << ": " << ran.out << ran.err;
    const std::string text = read_all(folder / "demo-report.txt");
    EXPECT_NE(text.find("0 failed"), std::string::npos) << target << ": " << text;
}

INSTANTIATE_TEST_SUITE_P(ScriptedRuns, EachTargetsDemo, ::testing::Values("devops", "data", "dba", "soc"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The figures of a phase: median, 95th percentile and slowest of what was counted.
TEST(FrameFigures, MedianPercentileAndSlowest) {
    EXPECT_EQ(frame_figures_line("view", {}), "view: no frames");
    EXPECT_EQ(frame_figures_line("view", {4, 2, 3}), "view: 3 frames, median 3.0 ms, 95th percentile 4.0 ms, slowest 4.0 ms");
    std::vector<float> frames;
    for (int i = 1; i <= 100; ++i) frames.push_back(float(i));
    EXPECT_EQ(frame_figures_line("edit", frames),
              "edit: 100 frames, median 50.5 ms, 95th percentile 95.0 ms, slowest 100.0 ms");
}

// The generated files are the same on every run and have the lines asked for.
TEST(DemoData, FilesAreDeterministicAndHaveTheirLines) {
    test::ScratchDir dir{"demo-data"};
    struct Case {
        const char* name;
        std::optional<std::string> (*write)(const fs::path&, std::uint64_t);
        std::size_t extra_lines;  // a header
    };
    for (const Case& c : {Case{"a.log", write_random_lines_log, 0}, Case{"b.log", write_access_log, 0},
                          Case{"c.csv", write_orders_table, 1}, Case{"e.log", write_auth_log, 0}}) {
        ASSERT_EQ(c.write(dir / c.name, 5000), std::nullopt) << c.name;
        ASSERT_EQ(c.write(dir / (std::string(c.name) + ".2"), 5000), std::nullopt) << c.name;
        const std::string text = read_all(dir / c.name);
        EXPECT_EQ(text, read_all(dir / (std::string(c.name) + ".2"))) << c.name;
        EXPECT_EQ(std::size_t(std::count(text.begin(), text.end(), '\n')), 5000 + c.extra_lines) << c.name;
    }
    const auto refused = write_random_lines_log(dir / "missing" / "x.log", 10);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, "No such file or directory");
}

// The growing log: its first lines are written at once, and the writer goes on with the lines
// that follow them, without a gap or a repeat, until it is stopped.
TEST(DemoGrowingLog, TheWriterGoesOnAfterTheFirstLinesUntilStopped) {
    test::ScratchDir dir{"growing-log"};
    const fs::path log = dir / "growing.log";
    DemoLogState state;
    std::string expected;
    std::uint64_t clock = state.clock_ms;
    for (int i = 0; i < 2000; ++i) {
        const DemoLogLine line = demo_log_line(state);
        EXPECT_EQ(state.clock_ms, clock + line.delay_ms) << "each line is timed after the one before by its delay";
        clock = state.clock_ms;
        expected += line.text;
    }
    ASSERT_TRUE(expected.starts_with("2026-03-14 09:00:00.000 ")) << expected.substr(0, 80);

    ASSERT_EQ(write_growing_log_start(log), std::nullopt);
    const std::string start = read_all(log);
    EXPECT_EQ(std::count(start.begin(), start.end(), '\n'), std::ptrdiff_t(kGrowingLogFirstLines));
    EXPECT_TRUE(expected.starts_with(start));

    CancelFlag stop;
    std::thread writer([&] { run_growing_log_writer(log, stop); });
    const auto lines = [&] {
        const std::string text = read_all(log);
        return std::count(text.begin(), text.end(), '\n');
    };
    const bool grew = test::wait_until([&] { return lines() >= std::ptrdiff_t(kGrowingLogFirstLines) + 5; });
    stop.set();
    writer.join();
    ASSERT_TRUE(grew);
    const std::string text = read_all(log);
    EXPECT_TRUE(text.ends_with('\n'));
    EXPECT_TRUE(expected.starts_with(text)) << "the written lines continue the first ones";

    // A file that cannot be opened ends the writer at once, with no stop asked for.
    run_growing_log_writer(dir / "missing" / "x.log", CancelFlag{});
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// The capture folder and its file come first; a folder that cannot be made fails the step with
// the system's text and leaves the window's size alone.
TEST(PrepareCaptureFolder, WritesTheFileThenWaitsForTheWindowToSettle) {
    test::ScratchDir dir{"capture"};
    SelfTest test;
    test.fixture_dir = dir / "run" / "deeper";
    test.step_started = SelfTest::Clock::now();
    const CaptureWriter writer = [](const fs::path& p) { return write_random_lines_log(p, 10); };
    test.calls = 1;
    EXPECT_EQ(prepare_capture_folder(test, "data.log", writer), StepResult::wait());
    EXPECT_TRUE(fs::exists(dir / "run" / "deeper" / "data.log"));
    EXPECT_EQ(test.window_size_request, (std::pair<int, int>(1280, 720)));
    test.calls = 2;
    // Dated again just before the call: writing the file above may take longer than the settling
    // time itself on a busy machine under the sanitizers.
    test.step_started = SelfTest::Clock::now();
    EXPECT_EQ(prepare_capture_folder(test, "data.log", writer), StepResult::wait()) << "0.8 s have not passed";
    test.step_started -= std::chrono::seconds(1);
    EXPECT_EQ(prepare_capture_folder(test, "data.log", writer), StepResult::pass());

    std::ofstream(dir / "plain") << "x";
    SelfTest blocked;
    blocked.fixture_dir = dir / "plain" / "sub";
    blocked.calls = 1;
    EXPECT_EQ(prepare_capture_folder(blocked, "data.log", writer), StepResult::fail("Not a directory"));
    EXPECT_FALSE(blocked.window_size_request.has_value());
    SelfTest failing;
    failing.fixture_dir = dir / "ok";
    failing.calls = 1;
    const CaptureWriter refuses = [](const fs::path&) { return std::optional<std::string>("No space left on device"); };
    EXPECT_EQ(prepare_capture_folder(failing, "data.log", refuses), StepResult::fail("No space left on device"));
    EXPECT_FALSE(failing.window_size_request.has_value());
}

}  // namespace
}  // namespace quorvel
