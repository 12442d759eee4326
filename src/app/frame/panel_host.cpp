#include "app/frame/panel_host.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "app/app.h"
#include "app/commands/chord_text.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/appearance/view_commands.h"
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

namespace {

float wanted_size(const PanelRow& row, const PanelHostState& host) {
    const auto dragged = host.sizes.find(row.id);
    return std::max(dragged == host.sizes.end() ? row.default_size.value_or(row.min_size) : dragged->second, row.min_size);
}

float least_height(const PanelRow& row, const PanelHostState& host) {
    return std::min(wanted_size(row, host), std::max(kPanelLeastHeight, row.min_size));
}

// What the rows after the resizable top and bottom panels took along the window's height last
// frame (the banner above the text), which this frame's panels leave room for.
float later_fixed_height(std::span<const DockedRow> rows, const PanelHostState& host) {
    float height = 0;
    bool after_resizable = false;
    for (const DockedRow& entry : rows) {
        const PanelRow& row = *entry.row;
        if (!spans_width(row.side)) continue;
        if (row.resizable) {
            after_resizable = true;
            continue;
        }
        if (!after_resizable) continue;
        for (const auto& [id, strip] : host.docked) {
            if (id == row.id) height += strip.height;
        }
    }
    return height;
}

// Which of the resizable top and bottom panels that are to show get room this frame: in the
// table's order, each while its least height fits beside the others' and the text's. The rest
// are crowded out; each one's least height counted for those that show.
struct VerticalRoom {
    std::vector<const PanelRow*> crowded_out;
    std::vector<std::pair<const PanelRow*, float>> reserved;  // the panels that show, their least height
};
VerticalRoom plan_vertical_room(App& app, std::span<const DockedRow> rows, const PanelHostState& host, float budget) {
    VerticalRoom room;
    float used = 0;
    for (const DockedRow& entry : rows) {
        const PanelRow& row = *entry.row;
        if (!row.resizable || !spans_width(row.side) || !entry.content || !panel_row_shown(entry, app)) continue;
        const float least = least_height(row, host);
        if (used + least > budget) {
            room.crowded_out.push_back(&row);
            continue;
        }
        used += least;
        room.reserved.emplace_back(&row, least);
    }
    return room;
}

bool crowded_out(const VerticalRoom& room, const PanelRow& row) {
    return std::ranges::find(room.crowded_out, &row) != room.crowded_out.end();
}

// The least heights of the panels that show after `row`.
float reserved_after(const VerticalRoom& room, const PanelRow& row) {
    float sum = 0;
    bool after = false;
    for (const auto& [r, least] : room.reserved) {
        if (after) sum += least;
        if (r == &row) after = true;
    }
    return sum;
}

// Says once, when a panel is first crowded out, why it does not show. Which panels are kept out
// is remembered with the toolkit's context, for the next frame to compare.
void tell_crowded_out(App& app, std::span<const DockedRow> rows, const VerticalRoom& room) {
    ImGuiContext* ui = ImGui::GetCurrentContext();
    bool new_one = false;
    for (const DockedRow& entry : rows) {
        const std::string key = "crowded-out/" + std::string(entry.row->id);
        const bool out = crowded_out(room, *entry.row);
        if (out && !temp_flag(ui, key)) new_one = true;
        if (out || temp_flag(ui, key)) set_temp_flag(ui, key, out);
    }
    if (new_one) app.set_refusal(std::string(translate("No room for another panel: close a panel or make the window larger.")));
}

}  // namespace

void dock_panel_rows(App& app, std::span<const DockedRow> rows, PanelHostState& host, PanelRect window,
                     bool zen_menu, WindowFrame& frame) {
    PanelRect free = window;
    // The toolkit never makes a window smaller than this, the central view's included: the
    // side panels leave it that much, so that it is not drawn over them when they would fill
    // the window.
    const ImVec2 least = ImGui::GetStyle().WindowMinSize;
    const float text_least = std::max(kTextLeastHeight, least.y);
    const float banner = later_fixed_height(rows, host);
    host.docked.clear();
    std::optional<VerticalRoom> room;
    for (const DockedRow& entry : rows) {
        const PanelRow& row = *entry.row;
        Panel* panel = entry.content;
        if (!panel) continue;
        const bool as_zen_menu = zen_menu && row.id == "menu";
        const bool vertical = row.resizable && spans_width(row.side);
        // Planned at the first of them, when the fixed rows above and below are in place.
        if (vertical && !room) room = plan_vertical_room(app, rows, host, std::max(free.height - text_least - banner, 0.0f));
        const bool shown = as_zen_menu || (panel_row_shown(entry, app) && !(vertical && crowded_out(*room, row)));
        if (shown) {
            PanelPlace place;
            place.side = row.side;
            place.free = free;
            place.min_size = row.min_size;
            place.resizable = row.resizable;
            place.separator = row.separator;
            if (row.resizable) {
                const auto dragged = host.sizes.find(row.id);
                const float available =
                    vertical ? free.height - text_least - banner - reserved_after(*room, row) : free.width - least.x;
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
    tell_crowded_out(app, rows, room.value_or(VerticalRoom{}));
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
