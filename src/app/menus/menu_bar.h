// The main menu bar: the ribbon's row of eleven tabs in the "menu" panel (or in the zen menu at
// the window's top edge while zen mode is on), each opening its drop-down, with the light/dark
// switch at the row's end. Choices made while the menus are drawn are carried out after the
// whole bar is drawn: the direct changes in the order chosen, then at most one command.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "app/document/tab_views.h"
#include "app/menus/menu_lines.h"
#include "app/menus/ribbon_tabs.h"
#include "app/ui/window.h"

struct ImGuiContext;

namespace quorvel {

class FrameInput;

// The English titles of the ribbon's tabs in row order.
std::span<const std::string_view> main_menu_titles();

class MenuBarPanel : public Panel {
public:
    std::string_view id() const override { return "menu"; }
    bool shown(const App&) const override { return true; }
    void draw(const App& app, WindowFrame& frame) override;
    // Carries out what was chosen in the bar.
    void apply(App& app) override;

    // In zen mode the bar is drawn in the area "zen-menu" instead of the panel "menu".
    void set_zen(bool zen) { zen_ = zen; }
    // What was chosen in the last frame drawn and not carried out yet.
    const MenuPick& picked() const { return picked_; }
    // Whether the pointer was over the bar in the last frame drawn.
    bool hovered() const { return hovered_; }

    // The tab whose drop-down was open in the last frame drawn, as its place in the row.
    std::optional<std::size_t> open_tab() const { return open_tab_; }
    // Opens that tab's drop-down in the next frame drawn (from the keyboard).
    void request_open(std::size_t tab) { open_request_ = tab; }
    // Closes the open drop-down in the next frame drawn.
    void request_close() { close_request_ = true; }

    // The mode a new scroll link between two tabs takes (chosen in "Link scrolling with", used
    // by the tab context menu too).
    SplitSync link_mode() const { return link_mode_; }
    void set_link_mode(SplitSync mode) { link_mode_ = mode; }

    // The File-menu entry that an access letter shared by several entries picked; Enter runs it.
    const std::optional<Command>& file_entry_pick() const { return file_entry_pick_; }
    void pick_file_entry(std::optional<Command> command) { file_entry_pick_ = command; }

private:
    MenuPick picked_;
    MenuScratch scratch_;
    bool zen_ = false;
    bool hovered_ = false;
    std::optional<std::size_t> open_tab_;
    std::optional<std::size_t> open_request_;
    bool close_request_ = false;
    // The frame's context and input of the last draw, which the chosen command runs with.
    ImGuiContext* ui_ = nullptr;
    FrameInput* input_ = nullptr;
    SplitSync link_mode_ = SplitSync::Time;
    std::optional<Command> file_entry_pick_;
};

}  // namespace quorvel
