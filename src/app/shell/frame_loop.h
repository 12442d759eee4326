// The window's frame: the fixed order of the steps of one frame, the hooks through which the
// App and its subsystems fill those steps (empty by default), a trace of the steps run, and
// the loop that waits for events when idle and runs a frame when input or a wake-up arrives.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/input/input_events.h"
#include "app/kit/frame_step.h"

union SDL_Event;

struct ImGuiContext;

namespace quorvel {

class WindowShell;
class RepaintHub;
class TextLayer;
class WidgetFont;
class ImGuiPlatform;
class GlRenderer;

// The name written to the frame trace.
std::string_view frame_step_name(FrameStep step);

// What every step sees of the frame.
struct FrameContext {
    using Clock = std::chrono::steady_clock;

    std::uint64_t frame_number = 0;  // 1 for the first frame
    Clock::time_point start;
    FrameInput* input = nullptr;
    ImGuiContext* ui = nullptr;
    WindowShell* shell = nullptr;
    RepaintHub* repaint = nullptr;
    TextLayer* text = nullptr;
    bool close_requested = false;  // the window's close button or the system asked to close
    bool fullscreen = false;

    // Ends the loop after this frame.
    void request_quit() { quit = true; }
    // Writes a PNG of this frame's finished picture to `path` after it is drawn.
    void request_screenshot(std::string path) { screenshot_path = std::move(path); }

    bool quit = false;
    std::optional<std::string> screenshot_path;
    std::optional<std::string> screenshot_error;  // the last failed screenshot's error, if any
};

using FrameHook = std::function<void(FrameContext&)>;

struct FrameHooks {
    std::array<FrameHook, kFrameStepCount> steps{};
    // Sees the raw input before each frame (the self-test replaces it by scripted input).
    std::function<void(FrameInput&)> raw_input;
    // Sees each window event before the toolkit; true keeps it from the window (a key that a
    // screen reader took for itself).
    std::function<bool(const SDL_Event&)> take_event;
    // Runs after each frame was handed to the screen (its buffers swapped).
    std::function<void()> after_present;
    // Runs once when the window closes.
    std::function<void()> on_exit;

    FrameHook& operator[](FrameStep s) { return steps[std::size_t(s)]; }
};

// Which steps ran, frame by frame. Written as one line per frame ("frame N: a b c …") to the
// file named by QUORVEL_FRAME_TRACE when that variable is set.
class FrameTrace {
public:
    void begin_frame(std::uint64_t number);
    void step(FrameStep s);
    const std::vector<std::vector<FrameStep>>& frames() const { return frames_; }
    // Keeps at most this many frames in memory (older ones dropped).
    void set_limit(std::size_t frames) { limit_ = frames; }
    void set_output_file(std::string path);
    // Writes the current frame's line (once; run_frame_steps calls it after the last step).
    void finish();

private:
    std::vector<std::vector<FrameStep>> frames_;
    std::size_t limit_ = 1000;
    std::string file_;
    std::uint64_t number_ = 0;
    bool written_ = false;
    void flush_last();
};

// Runs all steps of one frame in order on `ctx`.
void run_frame_steps(FrameHooks& hooks, FrameContext& ctx, FrameTrace* trace);

struct LoopStats {
    std::uint64_t frames = 0;
    std::uint64_t waits = 0;  // times the loop blocked waiting for events
};

// The loop over a window: waits for events while idle, runs a frame when input, a wake-up or a
// delayed repaint arrives (and one more to let the toolkit settle), until a step asks to quit.
class FrameLoop {
public:
    FrameLoop(WindowShell& shell, ImGuiPlatform& platform, GlRenderer& renderer, RepaintHub& repaint,
              TextLayer* text);
    FrameTrace& trace() { return trace_; }
    const LoopStats& stats() const { return stats_; }
    // The widget font whose atlas is rebuilt between frames when it asks for it (may be null).
    void set_widget_font(WidgetFont* font) { widget_font_ = font; }
    // Runs until quit; returns the number of frames run. on_exit runs before it returns.
    std::uint64_t run(FrameHooks& hooks);

private:
    WindowShell& shell_;
    ImGuiPlatform& platform_;
    GlRenderer& renderer_;
    RepaintHub& repaint_;
    std::optional<std::string> screenshot_error_;
    TextLayer* text_;
    WidgetFont* widget_font_ = nullptr;
    FrameTrace trace_;
    LoopStats stats_;
};

}  // namespace quorvel
