#include "app/frame/a11y_frame.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/shell/frame_loop.h"
#include "app/shell/window_shell.h"
#include "app/frame/a11y_keys.h"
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

// The label of a named item: the text it shows, else the last part of its name.
std::string label_of(const ProbeItem& item) {
    if (!item.text.empty()) return item.text;
    const auto slash = item.id.rfind('/');
    return slash == std::string::npos ? item.id : item.id.substr(slash + 1);
}

// The item that holds the keyboard outside the text view: a field being typed into, or the
// menu entry or button the keyboard has moved to. Found among the frame's named items by the
// toolkit's own focus (the field's active id, the keyboard's item rectangle), so only items that
// name themselves are exposed.
void add_focused_item(platform::A11yTree& tree, const Probe& probe) {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g) return;
    const ProbeItem* found = nullptr;
    platform::A11yRole role = platform::A11yRole::Button;
    std::string typed;
    std::size_t caret = 0, anchor = 0;
    const bool typing = ImGui::GetIO().WantTextInput && g->ActiveId != 0 && g->InputTextState.ID == g->ActiveId;
    if (typing) {
        for (const ProbeItem& item : probe.items()) {
            if (item.active) found = &item;
        }
        role = platform::A11yRole::TextField;
        // The field's own buffer holds what is typed so far, before its owner sees it.
        const ImGuiInputTextState& state = g->InputTextState;
        // One wide character of the field is one character for a client.
        caret = std::size_t(std::clamp(state.Stb.cursor, 0, state.CurLenW));
        const int other = state.Stb.select_start == state.Stb.cursor ? state.Stb.select_end : state.Stb.select_start;
        anchor = std::size_t(std::clamp(other, 0, state.CurLenW));
        typed.resize(std::size_t(state.CurLenW) * 4 + 1);
        const int bytes = ImTextStrToUtf8(typed.data(), int(typed.size()), state.TextW.Data, state.TextW.Data + state.CurLenW);
        typed.resize(std::size_t(std::max(bytes, 0)));
    } else if (g->NavWindow && g->NavId != 0 && !g->NavDisableHighlight) {
        ImGuiWindow* window = g->NavWindow;
        const ImRect rect = ImGui::WindowRectRelToAbs(window, window->NavRectRel[g->NavLayer]);
        for (const ProbeItem& item : probe.items()) {
            if (item.visible && rect.Contains(ImVec2(item.x, item.y))) found = &item;
        }
        const bool menu = (window->Flags & ImGuiWindowFlags_ChildMenu) != 0 || g->NavLayer == ImGuiNavLayer_Menu;
        role = menu ? platform::A11yRole::MenuItem : platform::A11yRole::Button;
    }
    if (!found) return;
    for (platform::A11yNode& node : tree.nodes) node.focused = false;
    platform::A11yNode node;
    node.id = found->id;
    node.role = role;
    node.focused = true;
    if (role == platform::A11yRole::TextField) {
        // A field names the window it belongs to ("goto/typing": "goto").
        node.value = std::move(typed);
        node.caret = caret;
        node.caret_anchor = anchor;
        const auto slash = found->id.find('/');
        node.label = found->id.substr(0, slash);
    } else {
        node.label = label_of(*found);
    }
    node.left = found->x0;
    node.right = found->x1;
    node.top = found->y0;
    node.bottom = found->y1;
    if (node.right <= node.left || node.bottom <= node.top) {
        // An item that gave only its centre.
        node.left = found->x - 1;
        node.right = found->x + 1;
        node.top = found->y - 1;
        node.bottom = found->y + 1;
    }
    tree.add(std::move(node));
}

}  // namespace

void begin_a11y_frame(platform::A11yBridge* bridge, const FrameContext& ctx) {
    want_raw_key_events(bridge && bridge->listens_for_keys());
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
    if (probe) add_focused_item(*tree, *probe);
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
