// The self-test's ordered step list: "setup test files" first, then every case group in its
// place, and the run that works through them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "self_test/self_test.h"
#include "app/shell/cli_args.h"

namespace quorvel {

// {current directory}/target/selftest (target/selftest when the current directory cannot be read).
std::filesystem::path self_test_fixture_dir();

// The whole list in its order.
std::vector<Step> self_test_step_list();

// Only the steps whose name holds one of the '|'-separated texts of `only` (and the setup step,
// which every case needs); the whole list when `only` is empty. QUORVEL_SELFTEST_ONLY runs part
// of the self-test while a case is being worked on.
std::vector<Step> select_steps(std::vector<Step> steps, std::string_view only);

// The scripted run: the step list, the report path, and where screenshots go (the folder given,
// else the fixture folder).
std::unique_ptr<SelfTestRun> build_self_test_steps(const std::filesystem::path& report_path,
                                                   std::optional<std::filesystem::path> screenshot_dir);

// Installs the scripted run the command line asked for, if any: a demo or the screenshot script
// (its folder created first), else the self-test, else the interface benchmark.
void install_scripted_run(App& app, FrameHooks& hooks, const TestRunOptions& test);

}  // namespace quorvel
