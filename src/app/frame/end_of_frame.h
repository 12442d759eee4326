// The frame's last steps: the performance overlay, the window title, the repaint that keeps
// progress moving while background work runs, and the frame-time bookkeeping with the scripted
// run's end-of-frame hook.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct App;
struct FrameContext;

// One check of the repaint schedule: work that a window or tab shows while it runs.
struct RunningWorkCheck {
    std::string_view what;
    bool (*running)(const App& app) = nullptr;
};
std::span<const RunningWorkCheck> running_work_checks();
// The first check that finds work running, or none: then no repaint is asked for.
std::optional<std::string_view> running_work(const App& app);
// How long after a frame with running work the next one comes.
inline constexpr int kWorkRepaintMs = 100;

// The process's private memory, bytes: its anonymous resident memory and its swapped-out memory
// from the text of /proc/self/status ("RssAnon:", "VmSwap:" in kB); none when neither is there.
std::optional<std::uint64_t> private_bytes_from_status(std::string_view status);
// The same, read from /proc/self/status.
std::optional<std::uint64_t> private_memory_bytes();

// The overlay's lines: frame times, private memory (when known), the active tab's index and
// pieces, and the time from start-up to the first frame (when known). A figure that is not
// available leaves its line out.
std::vector<std::string> frame_stats_lines(const App& app, std::optional<std::uint64_t> private_bytes);
// Writes those lines into the current container.
void draw_frame_stats(const App& app);
// The area "perf" at the window's bottom-right corner, 20 points from the right edge and 40 up
// from the bottom, while the overlay is on.
void draw_perf_overlay(const App& app);

// After the overlay and the view dump: the title, the repaint schedule, the frame times and the
// scripted run's hook when one runs.
void finish_frame(App& app, FrameContext& ctx);

}  // namespace quorvel
