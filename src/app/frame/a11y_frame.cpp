#include "app/frame/a11y_frame.h"

#include <SDL.h>
#include <imgui.h>

#include <utility>

#include "app/shell/frame_loop.h"
#include "app/shell/window_shell.h"
#include "app/ui/probe.h"
#include "platform/a11y_bridge.h"
#include "view/a11y.h"

namespace quorvel {

namespace {

// The tree of the frame being drawn (UI thread only); its storage is reused from frame to frame.
platform::A11yTree& frame_tree() {
    static platform::A11yTree tree;
    return tree;
}

}  // namespace

void begin_a11y_frame(platform::A11yBridge* bridge, const FrameContext& ctx) {
    if (!bridge || !bridge->listening()) {
        set_a11y_tree(ctx.ui, nullptr);
        return;
    }
    platform::A11yTree& tree = frame_tree();
    tree.nodes.clear();
    set_a11y_tree(ctx.ui, &tree);
}

void publish_a11y_frame(platform::A11yBridge* bridge, const FrameContext& ctx, const Probe* probe) {
    platform::A11yTree* tree = a11y_tree_of(ctx.ui);
    set_a11y_tree(ctx.ui, nullptr);
    if (!bridge || !tree) return;
    (void)probe;
    if (ctx.shell) {
        SDL_Window* window = ctx.shell->sdl_window();
        int x = 0, y = 0;
        SDL_GetWindowPosition(window, &x, &y);
        tree->window_x = float(x);
        tree->window_y = float(y);
        const char* title = SDL_GetWindowTitle(window);
        tree->window_title = title ? title : "";
    }
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    tree->window_width = size.x;
    tree->window_height = size.y;
    bridge->publish(std::move(*tree));
}

}  // namespace quorvel
