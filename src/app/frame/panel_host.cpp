#include "app/frame/panel_host.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/app.h"
#include "app/commands/chord_text.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/frame/view_commands.h"
#include "app/frame/window_host.h"
#include "app/menus/menu_bar.h"
#include "app/shell/frame_loop.h"
#include "app/shell/repaint.h"
#include "app/side/welcome_page.h"
#include "app/ui/frames.h"
#include "app/ui/ui_context.h"
#include "i18n.h"

namespace quorvel {

bool panel_row_shown(const DockedRow& row, const App& app) {
    if (!row.content || !row.row->shown) return false;
    if (row.row->zen_replaced && app.settings.zen_mode) return false;
    return row.row->shown(app) && row.content->shown(app);
}

void dock_panel_rows(App& app, std::span<const DockedRow> rows, PanelHostState& host, PanelRect window,
                     bool zen_menu, WindowFrame& frame) {
    PanelRect free = window;
    host.docked.clear();
    // The toolkit never makes a window smaller than this, the central view's included: the
    // resizable panels leave it that much, so that it is not drawn over them when they would
    // fill the window.
    const ImVec2 least = ImGui::GetStyle().WindowMinSize;
    for (const DockedRow& entry : rows) {
        const PanelRow& row = *entry.row;
        Panel* panel = entry.content;
        if (!panel) continue;
        const bool as_zen_menu = zen_menu && row.id == "menu";
        if (as_zen_menu || panel_row_shown(entry, app)) {
            PanelPlace place;
            place.side = row.side;
            place.free = free;
            place.min_size = row.min_size;
            place.resizable = row.resizable;
            place.separator = row.separator;
            if (row.resizable) {
                const auto dragged = host.sizes.find(row.id);
                const float available = spans_width(row.side) ? free.height - least.y : free.width - least.x;
                place.size = resizable_panel_size(dragged == host.sizes.end() ? std::nullopt : std::optional(dragged->second),
                                                  row.default_size, row.min_size, std::max(available, 0.0f));
            }
            if (auto* menu = dynamic_cast<MenuBarPanel*>(panel)) menu->set_zen(as_zen_menu);
            panel->dock(place);
            panel->draw(app, frame);
            host.docked.emplace_back(as_zen_menu ? std::string_view("zen-menu") : row.id,
                                     panel_strip(free, row.side, panel->height()));
            free = after_panel(free, row.side, panel->height());
            if (const auto dragged = panel->dragged()) host.sizes.insert_or_assign(std::string(row.id), *dragged);
        } else {
            panel->hide();
        }
        panel->apply(app);
    }
    host.central = free;
}

bool zen_menu_visible(const ZenPointer& pointer, bool was_visible) {
    if (pointer.y && *pointer.y >= 0 && *pointer.y <= 4) return true;
    if (was_visible && (pointer.over_menu || pointer.over_foreground)) return true;
    return pointer.popup_open;
}

std::string zen_hint_text(const App& app) {
    const Chord chord = app.key_bindings.chord_for_command(Command(cmd::kZen));
    std::string key = chord_display_text(chord);
    if (key.empty()) key = translate(command_title(Command(cmd::kZen)));
    return translate_format("Zen mode: Esc or {key} leaves it; move the pointer to the top edge for the menu.",
                            {{"key", key}});
}

std::optional<std::chrono::milliseconds> zen_hint_left(std::chrono::steady_clock::time_point since,
                                                       std::chrono::steady_clock::time_point now) {
    const auto shown_for = now - since;
    if (shown_for >= kZenHintTime) return std::nullopt;
    return std::chrono::ceil<std::chrono::milliseconds>(kZenHintTime - shown_for);
}

bool welcome_shown(const App& app) {
    if (app.tabs.size() != 1 || !app.windows.host.welcome_on) return false;
    const Document& doc = *app.tabs.front();
    return doc.ready() && !doc.path() && doc.text_length() == 0 && !doc.modified() && !doc.hex_view() && !doc.follow;
}

float welcome_width(float window_width) { return std::clamp(window_width - 48, 280.0f, 600.0f); }

void apply_welcome_choice(CommandContext& context, const WelcomeChoice& choice) {
    if (choice.command) (void)execute_command(context, *choice.command);
    if (choice.open) context.app.open_path(*choice.open);
    if (choice.sample_log) start_sample_log(context.app);
}

namespace {

ZenPointer zen_pointer(const MenuBarPanel& menu) {
    ZenPointer pointer;
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    if (ImGui::IsMousePosValid(&io.MousePos)) pointer.y = io.MousePos.y - viewport->Pos.y;
    pointer.over_menu = menu.hovered();
    // The menus a bar opens are windows in front of everything; the pointer over one of them
    // keeps the bar.
    if (const ImGuiWindow* hovered = GImGui->HoveredWindow)
        pointer.over_foreground = (hovered->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_ChildMenu)) != 0;
    pointer.popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    return pointer;
}

void draw_zen_hint(const App& app) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const NoticeFrame notice("zen-hint-area", ImVec2(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + 12),
                             ImVec2(0.5f, 0));
    const std::string text = zen_hint_text(app);
    ImGui::TextUnformatted(text.c_str());
}

void draw_welcome(App& app, FrameContext& ctx) {
    PanelHostState& host = app.windows.host;
    if (!host.welcome_body || !welcome_shown(app)) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float width = welcome_width(viewport->Size.x);
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, viewport->Size.y));
    ImGui::Begin("welcome", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    const WelcomeChoice choice = host.welcome_body(app);
    ImGui::End();
    CommandContext context{app, ctx.ui, ctx.input};
    apply_welcome_choice(context, choice);
}

}  // namespace

void draw_panels(App& app, FrameContext& ctx) {
    PanelHostState& host = app.windows.host;
    auto& menu = app.windows.find<MenuBarPanel>();
    const bool zen = app.settings.zen_mode;
    if (zen && !host.zen_was_on) host.zen_since = ctx.start;
    host.zen_was_on = zen;
    bool zen_menu = false;
    if (zen) {
        zen_menu = zen_menu_visible(zen_pointer(menu), host.zen_menu_visible);
        // The Zen command notes when it turned zen mode on; zen mode that was on from the start
        // counts from the frame that first saw it.
        const auto since = (ctx.ui ? zen_hint_started(ctx.ui) : std::nullopt).value_or(host.zen_since);
        if (const auto left = zen_hint_left(since, ctx.start)) {
            draw_zen_hint(app);
            // One more frame when the hint's time is over, to take it away without input.
            if (ctx.repaint) ctx.repaint->request_after(*left);
        }
    }
    host.zen_menu_visible = zen_menu;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // No panel reads list keys; the commands the panels asked for run after the last one's apply.
    WindowFrame frame = window_frame_of(ctx);
    dock_panel_rows(app, app.windows.panels(), host, PanelRect{0, 0, viewport->Size.x, viewport->Size.y}, zen_menu,
                    frame);
    run_window_commands(app, frame);
    draw_welcome(app, ctx);
}

}  // namespace quorvel
