// The interface benchmark (--bench-ui FILE): a scripted run of the self-test's runner that opens
// the file, waits for it to be shown, then does what the scenario says with the keys a user would
// press (pages through the file by default) and writes the figures to its report: the time to the
// first drawn page and, per phase, how many frames were drawn and their median, 95th percentile
// and slowest time.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "self_test/self_test.h"
#include "app/shell/cli_args.h"

namespace quorvel {

// The frame figures of a phase: "{phase}: {n} frames, median {m} ms, 95th percentile {p} ms,
// slowest {s} ms" (times with one decimal); "{phase}: no frames" for none.
std::string frame_figures_line(const std::string& phase, std::vector<float> frame_ms);

// The benchmark of `file` with `scenario` (paging through the file when none), its report at
// `report`, and a screenshot of its last frame at `screenshot` when given.
std::unique_ptr<SelfTestRun> build_gui_benchmark(const std::filesystem::path& file, const std::filesystem::path& report,
                                                 const std::optional<std::filesystem::path>& screenshot,
                                                 const std::optional<BenchScenario>& scenario);

}  // namespace quorvel
