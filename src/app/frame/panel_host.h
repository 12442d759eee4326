// The panel host, step "panels" of the frame: the panel table's rows docked in order along the
// window's edges (each inside what the rows before it left), zen mode's menu at the top edge and
// its hint, and the welcome area over a window with one empty tab.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "app/ui/window_set.h"

namespace quorvel {

struct App;
struct CommandContext;
struct FrameContext;
struct WindowFrame;

// Whether the row shows this frame: its condition and its window's hold, and zen mode does not
// replace it.
bool panel_row_shown(const DockedRow& row, const App& app);

// The text keeps this much height beside the resizable panels along the window's top and bottom
// edges: five rows and the bar under them at the default font size, so that the document stays
// readable and editable.
inline constexpr float kTextLeastHeight = 130;
// Such a panel is squeezed to no less than this (or the size the user dragged it to, when
// smaller) for the ones after it: its header and a few rows of its list.
inline constexpr float kPanelLeastHeight = 90;

// Docks and draws the rows in order in `window` (points from the window's corner); each row's
// window carries out what it recorded before the next one draws. Sizes the user drags are kept in
// `host.sizes`; what is left is `host.central`. `zen_menu` docks the menu row's window as the
// zen menu (zen mode on and its menu visible). The rows draw with `frame`. A resizable top or
// bottom panel that finds no room at its least height beside those before it and the text is
// left out, and the status bar says so when it first is.
void dock_panel_rows(App& app, std::span<const DockedRow> rows, PanelHostState& host, PanelRect window,
                     bool zen_menu, WindowFrame& frame);

// Zen mode's menu is visible this frame when the pointer is within 4 points of the top edge, or,
// when it was visible the frame before, while the pointer is over it or over one of its open
// menus; or else while any popup is open.
struct ZenPointer {
    std::optional<float> y;        // the pointer's distance below the window's top edge; none: outside
    bool over_menu = false;        // over the zen menu (last frame)
    bool over_foreground = false;  // over a menu or popup drawn in front (last frame)
    bool popup_open = false;
};
bool zen_menu_visible(const ZenPointer& pointer, bool was_visible);

// How long the zen hint shows after zen mode was turned on.
inline constexpr std::chrono::seconds kZenHintTime{4};
// How much longer the hint shows when zen mode began at `since` (rounded up to whole
// milliseconds, so the repaint asked for comes when it is over); none once it is over.
std::optional<std::chrono::milliseconds> zen_hint_left(std::chrono::steady_clock::time_point since,
                                                       std::chrono::steady_clock::time_point now);
// "Zen mode: Esc or {key} leaves it; …" with the Zen command's effective chord, or its title
// when it has none.
std::string zen_hint_text(const App& app);

// The welcome page shows when exactly one tab is open, the setting is on, and that tab has no
// path, no text, no unsaved changes and shows its text.
bool welcome_shown(const App& app);
// Its width: the window's less 48 points, at least 280 and at most 600.
float welcome_width(float window_width);
// Carries out what the welcome page's body reported.
void apply_welcome_choice(CommandContext& context, const WelcomeChoice& choice);

// The whole step: zen mode's menu and hint or the panels that zen mode replaces, the other rows,
// and the welcome area.
void draw_panels(App& app, FrameContext& ctx);

}  // namespace quorvel
