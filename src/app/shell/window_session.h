// Everything a window needs to run frames, set up in order and torn down in reverse: the
// window and its GL context, the toolkit context with the widget font, our platform glue and
// painter, the repaint hub, the text layer and the frame loop.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app/shell/frame_loop.h"
#include "app/shell/window_shell.h"

struct ImGuiContext;

namespace quorvel {

class GlRenderer;
class ImGuiPlatform;
class RepaintHub;
class TextLayer;
class WidgetFont;

class WindowSession {
public:
    static std::expected<std::unique_ptr<WindowSession>, std::string> open(const WindowOptions& options);
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    WindowShell& shell() { return *shell_; }
    RepaintHub& repaint() { return *repaint_; }
    TextLayer* text() { return text_.get(); }
    FrameLoop& loop() { return *loop_; }
    ImGuiContext* ui() { return ui_; }

private:
    WindowSession() = default;
    std::unique_ptr<WindowShell> shell_;
    std::unique_ptr<RepaintHub> repaint_;
    ImGuiContext* ui_ = nullptr;
    std::unique_ptr<ImGuiPlatform> platform_;
    std::unique_ptr<GlRenderer> renderer_;
    std::unique_ptr<WidgetFont> widget_font_;
    std::unique_ptr<TextLayer> text_;
    std::unique_ptr<FrameLoop> loop_;
};

}  // namespace quorvel
