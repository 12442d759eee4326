#include "app/shell/frame_loop.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>

#include "view/fonts/widget_font.h"
#include "app/shell/gl_renderer.h"
#include "app/shell/imgui_platform.h"
#include "app/shell/repaint.h"
#include "app/shell/screenshot.h"
#include "view/text_layer.h"
#include "app/ui/ui_context.h"
#include "app/shell/window_shell.h"

namespace quorvel {

namespace {

constexpr std::string_view kStepNames[kFrameStepCount] = {
    "start",        "navigation-history", "drain-messages", "pending-compare", "side-by-side",
    "close-request", "user-font",         "dropped-files",  "scripted-run",    "sample-log",
    "theme",        "keys-and-pointer",   "tab-upkeep",     "json-path",       "follow-ended",
    "alerts",       "index-jobs",         "compare-marks",  "fullscreen",      "panels",
    "central-view", "dialogs",            "end-of-frame",
};

// Frames run after input without waiting, so the toolkit settles (hover, popups opening).
constexpr int kSettleFrames = 2;
// At most this many frames in a row are drawn for windows still settling (see windows_settling):
// content that never settles (a size that keeps changing its own wrap) cannot keep the loop busy.
constexpr int kWindowSettleFrames = 8;

}  // namespace

std::string_view frame_step_name(FrameStep step) { return kStepNames[std::size_t(step)]; }

void FrameTrace::begin_frame(std::uint64_t number) {
    flush_last();
    number_ = number;
    written_ = false;
    frames_.emplace_back();
    if (frames_.size() > limit_) frames_.erase(frames_.begin(), frames_.begin() + std::ptrdiff_t(frames_.size() - limit_));
}

void FrameTrace::step(FrameStep s) {
    if (frames_.empty()) frames_.emplace_back();
    frames_.back().push_back(s);
}

void FrameTrace::set_output_file(std::string path) {
    file_ = std::move(path);
    if (std::FILE* f = std::fopen(file_.c_str(), "we")) std::fclose(f);
}

void FrameTrace::finish() { flush_last(); }

void FrameTrace::flush_last() {
    if (written_ || file_.empty() || frames_.empty() || number_ == 0) return;
    written_ = true;
    std::FILE* f = std::fopen(file_.c_str(), "ae");
    if (!f) return;
    std::string line = fmt::format("frame {}:", number_);
    for (FrameStep s : frames_.back()) {
        line += ' ';
        line += frame_step_name(s);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

void run_frame_steps(FrameHooks& hooks, FrameContext& ctx, FrameTrace* trace) {
    if (trace) trace->begin_frame(ctx.frame_number);
    for (std::size_t i = 0; i < kFrameStepCount; ++i) {
        const auto step = FrameStep(i);
        if (trace) trace->step(step);
        switch (step) {
        case FrameStep::Start:
            store_thread_ui_context(ctx.ui);
            break;
        case FrameStep::CloseRequest:
            if (!hooks.steps[i] && ctx.close_requested) ctx.request_quit();
            break;
        case FrameStep::Fullscreen:
            if (ctx.shell) ctx.fullscreen = ctx.shell->is_fullscreen();
            break;
        default:
            break;
        }
        if (hooks.steps[i]) hooks.steps[i](ctx);
    }
    if (trace) trace->finish();
}

FrameLoop::FrameLoop(WindowShell& shell, ImGuiPlatform& platform, GlRenderer& renderer, RepaintHub& repaint,
                     TextLayer* text)
    : shell_(shell), platform_(platform), renderer_(renderer), repaint_(repaint), text_(text) {
    if (const char* path = std::getenv("QUORVEL_FRAME_TRACE"); path && *path) trace_.set_output_file(path);
}

std::uint64_t FrameLoop::run(FrameHooks& hooks) {
    FrameInput input;
    int settle = kSettleFrames;
    int window_settle = 0;  // frames in a row drawn only because windows were settling
    bool close_requested = false;
    bool quit = false;
    std::uint64_t frame = 0;
    while (!quit) {
        bool need_frame = settle > 0;
        auto handle = [&](const SDL_Event& event) {
            if (event.type == repaint_.event_type()) {
                repaint_.acknowledge_wake();
                need_frame = true;
                return;
            }
            if (hooks.take_event && hooks.take_event(event)) return;
            switch (platform_.handle_event(event)) {
            case EventEffect::Input:
                need_frame = true;
                settle = std::max(settle, kSettleFrames);
                window_settle = 0;
                break;
            case EventEffect::CloseRequest:
                close_requested = true;
                need_frame = true;
                break;
            case EventEffect::Repaint:
                need_frame = true;
                break;
            case EventEffect::None:
                break;
            }
        };
        SDL_Event event;
        if (!need_frame) {
            int timeout_ms = -1;
            if (auto deadline = repaint_.next_deadline()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - RepaintHub::Clock::now());
                timeout_ms = int(std::clamp<std::int64_t>(left.count(), 0, 24 * 3600 * 1000));
            }
            ++stats_.waits;
            const int got = timeout_ms < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeout_ms);
            if (got) handle(event);
        }
        while (SDL_PollEvent(&event)) handle(event);
        if (repaint_.take_due(RepaintHub::Clock::now())) need_frame = true;
        if (!need_frame) continue;

        // New characters or fallback fonts for the widgets: the atlas changes only here, between
        // frames, and the painter takes the new texture.
        if (widget_font_ && widget_font_->rebuild_needed()) {
            widget_font_->build(*ImGui::GetIO().Fonts);
            renderer_.rebuild_font_texture();
        }
        // A release held back from the last frame is this frame's input: what it pressed (a radio
        // button, a check box) changes the state after the draw and shows only in frames to come.
        const bool releasing = platform_.has_deferred_releases();
        platform_.take_input(input);
        if (hooks.raw_input) hooks.raw_input(input);
        if (text_) text_->begin_frame();
        platform_.new_frame(input);

        FrameContext ctx;
        ctx.frame_number = ++frame;
        ctx.start = FrameContext::Clock::now();
        ctx.input = &input;
        ctx.ui = ImGui::GetCurrentContext();
        ctx.shell = &shell_;
        ctx.repaint = &repaint_;
        ctx.text = text_;
        ctx.close_requested = close_requested;
        ctx.screenshot_error = screenshot_error_;
        close_requested = false;
        run_frame_steps(hooks, ctx, &trace_);

        ImGui::Render();
        int width = 0, height = 0;
        shell_.size_pixels(width, height);
        // The window colour lies behind everything, so the windows at the back need not paint
        // it again (see backdrop_colour).
        const ImVec4 backdrop = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        GlRenderer::clear(width, height, backdrop.x, backdrop.y, backdrop.z, 1.0f);
        renderer_.render(ImGui::GetDrawData());
        if (ctx.screenshot_path) {
            auto written = write_png(*ctx.screenshot_path, read_framebuffer(width, height));
            if (written) screenshot_error_.reset();
            else screenshot_error_ = written.error().message;
        }
        shell_.swap();
        if (hooks.after_present) hooks.after_present();
        ++stats_.frames;
        quit = ctx.quit;
        if (settle > 0) --settle;
        if (releasing) settle = std::max(settle, kSettleFrames);
        if (platform_.has_deferred_releases() || platform_.has_held_back_input()) settle = std::max(settle, 1);
        // A window that opened or grew in this frame (a worker's result arriving, a command
        // carried out after the draw) is shown as fitted only in a frame to come.
        if (settle == 0 && window_settle < kWindowSettleFrames && windows_settling(ImGui::GetCurrentContext())) {
            settle = 1;
            ++window_settle;
        } else if (settle == 0) {
            window_settle = 0;
        }
    }
    trace_.finish();
    if (hooks.on_exit) hooks.on_exit();
    return frame;
}

}  // namespace quorvel
