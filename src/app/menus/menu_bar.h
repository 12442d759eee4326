// The main menu bar: the row of the program's top-level menus in the "menu" panel, or in the
// zen menu at the window's top edge while zen mode is on. Every entry clicked writes its
// command into the bar's pick slot; the command runs after the whole bar is drawn, so never in
// the middle of drawing the menus, and at most one per frame.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "app/commands/command.h"
#include "app/ui/window.h"

struct ImGuiContext;

namespace quorvel {

class FrameInput;

// The command picked in this frame; a later pick replaces an earlier one.
using PickSlot = std::optional<Command>;

// A top-level menu: its English title (translated when drawn) and the body drawn while it is
// open, which writes a clicked entry's command into the slot.
struct MenuBarMenu {
    std::string_view title;
    void (*body)(const App& app, PickSlot& slot) = nullptr;
};

// File, Home, Edit, Format, View, Coding, Project, Layout, Window, Advanced, Help.
std::span<const MenuBarMenu> main_menus();

// Draws the menus into the current window's menu bar (the window has the toolkit's menu-bar
// flag), each title noted as "{prefix}/{title}"; the command picked in this frame, if any.
PickSlot draw_command_bar(const App& app, std::span<const MenuBarMenu> menus, std::string_view prefix);

class MenuBarPanel : public Panel {
public:
    std::string_view id() const override { return "menu"; }
    bool shown(const App&) const override { return true; }
    void draw(const App& app) override;
    // Runs the picked command through the dispatcher.
    void apply(App& app) override;

    // In zen mode the bar is drawn in the area "zen-menu" instead of the panel "menu".
    void set_zen(bool zen) { zen_ = zen; }
    // The frame's interface context and input, which the picked command runs with.
    void set_frame(ImGuiContext* ui, FrameInput* input) {
        ui_ = ui;
        input_ = input;
    }
    // The menus drawn (main_menus() unless replaced).
    void set_menus(std::span<const MenuBarMenu> menus) { menus_ = menus; }
    // The command picked in the last frame drawn and not run yet.
    const PickSlot& picked() const { return picked_; }
    // Whether the pointer was over the bar in the last frame drawn.
    bool hovered() const { return hovered_; }

private:
    std::span<const MenuBarMenu> menus_ = main_menus();
    PickSlot picked_;
    bool zen_ = false;
    bool hovered_ = false;
    ImGuiContext* ui_ = nullptr;
    FrameInput* input_ = nullptr;
};

}  // namespace quorvel
