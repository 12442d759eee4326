#include "app/tabs/tab_bar.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/logs/live/alerts_window.h"
#include "app/menus/submenus.h"
#include "app/shell/system_actions.h"
#include "app/ui/error.h"
#include "file/path_compare.h"
#include "file/paths.h"
#include "i18n.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "textutil.h"
#include "view/fonts/widget_font.h"

namespace quorvel {

void TabBar::note_closed(ClosedTab tab) {
    std::erase_if(closed_tabs_, [&](const ClosedTab& t) { return t.member == tab.member && paths_equal(t.path, tab.path); });
    closed_tabs_.push_back(std::move(tab));
    while (closed_tabs_.size() > kClosedTabsKept) closed_tabs_.pop_front();
}

std::optional<ClosedTab> TabBar::take_closed() {
    if (closed_tabs_.empty()) return std::nullopt;
    ClosedTab tab = std::move(closed_tabs_.back());
    closed_tabs_.pop_back();
    return tab;
}

std::string tab_title(std::string_view name, bool pinned, bool modified, std::uint64_t alert_hits) {
    std::string text = pinned ? "\xF0\x9F\x93\x8C " + std::string(name) : std::string(name);
    if (modified) text += " *";
    if (alert_hits != 0) text += fmt::format(" \xF0\x9F\x94\x94{}", alert_hits);
    return text;
}

std::string tab_label(std::string_view title, std::uint64_t document_id) {
    return outside_label(title, fmt::format("tab{}", document_id));
}

std::string_view tab_menu_text(TabMenuEntry entry) {
    switch (entry) {
    case TabMenuEntry::Pin: return "Pin tab";
    case TabMenuEntry::Unpin: return "Unpin tab";
    case TabMenuEntry::Unlink: return "Unlink";
    case TabMenuEntry::Link: return "Link scrolling with this tab";
    case TabMenuEntry::Close: return "Close";
    case TabMenuEntry::CloseOthers: return "Close other tabs";
    case TabMenuEntry::CloseToTheRight: return "Close tabs to the right";
    case TabMenuEntry::CopyPath: return "Copy path";
    case TabMenuEntry::ShowInFolder: return "Show in folder";
    case TabMenuEntry::OpenTerminal: return "Open terminal here";
    case TabMenuEntry::OpenWithDefault: return "Open with the default app";
    }
    return "Close";
}

std::vector<std::optional<TabMenuEntry>> tab_menu_entries(const App& app, const Document& doc) {
    using E = TabMenuEntry;
    std::vector<std::optional<E>> out;
    out.push_back(doc.pinned ? E::Unpin : E::Pin);
    const Document* active = app.active_document();
    const bool followed = active && active->split_partner && active->split_partner->document_id == doc.id();
    if (followed) {
        out.push_back(E::Unlink);
    } else if (active && active->id() != doc.id() && doc.ready() && !doc.hex_view() && !doc.table_view) {
        out.push_back(E::Link);
    }
    out.push_back(std::nullopt);
    for (const E e : {E::Close, E::CloseOthers, E::CloseToTheRight}) out.push_back(e);
    if (doc.path()) {
        out.push_back(std::nullopt);
        for (const E e : {E::CopyPath, E::ShowInFolder, E::OpenTerminal, E::OpenWithDefault}) out.push_back(e);
    }
    return out;
}

namespace {

// The file a tab's system actions and "Copy path" mean: the archive or compressed file it was
// unpacked from, else its own.
std::optional<std::filesystem::path> tab_file(const Document& doc) {
    if (auto origin = doc.origin_path()) return origin;
    return doc.path();
}

}  // namespace

void apply_tab_menu_entry(App& app, std::uint64_t document_id, TabMenuEntry entry) {
    using E = TabMenuEntry;
    const auto index = app.tab_index_of(document_id);
    switch (entry) {
    case E::Close:
        app.close_tab(document_id, false);
        return;
    case E::Pin:
    case E::Unpin:
        app.toggle_pin_tab(document_id);
        return;
    case E::Unlink:
        unlink_active_tab(app);
        return;
    case E::Link:
        link_active_tab(app, document_id);
        return;
    case E::CloseOthers: {
        std::vector<std::uint64_t> ids;
        for (const auto& tab : app.tabs) {
            if (!tab->pinned && tab->id() != document_id) ids.push_back(tab->id());
        }
        app.close_tabs(ids);
        if (const auto still = app.tab_index_of(document_id)) app.active_tab = *still;
        return;
    }
    case E::CloseToTheRight: {
        if (!index) return;
        std::vector<std::uint64_t> ids;
        for (std::size_t i = *index + 1; i < app.tabs.size(); ++i) {
            if (!app.tabs[i]->pinned) ids.push_back(app.tabs[i]->id());
        }
        app.close_tabs(ids);
        return;
    }
    case E::CopyPath: {
        if (!index) return;
        // Through the toolkit's clipboard, which says when the system refuses the text.
        if (const auto file = tab_file(*app.tabs[*index])) copy_or_show_refusal(app, display_path(*file));
        return;
    }
    case E::ShowInFolder:
    case E::OpenTerminal:
    case E::OpenWithDefault: {
        if (!index) return;
        const auto file = tab_file(*app.tabs[*index]);
        if (!file) return;
        const auto action = entry == E::ShowInFolder   ? platform::SystemAction::ShowInFolder
                            : entry == E::OpenTerminal ? platform::SystemAction::OpenTerminal
                                                       : platform::SystemAction::OpenWithDefault;
        open_in_system(app, *file, action);
        return;
    }
    }
}

void TabBar::draw_tab_menu(const App& app, const Document& doc, bool open) {
    // Known by the document, outside the tab's own id scope (which a shown tab pushes), so that
    // the same popup is found in every frame whether or not its tab is the one shown.
    const std::string id = fmt::format("##tab-menu{}", doc.id());
    if (open) ImGui::OpenPopup(id.c_str());
    if (!ImGui::BeginPopup(id.c_str())) return;
    for (const auto& entry : tab_menu_entries(app, doc)) {
        if (!entry) {
            ImGui::Separator();
            continue;
        }
        const std::string_view english = tab_menu_text(*entry);
        const bool chosen = ImGui::MenuItem(outside_label(translate(english), english).c_str());
        note_item(fmt::format("tabs/menu/{}", english), true, translate(english));
        if (!chosen) continue;
        menu_choice_ = MenuChoice{doc.id(), *entry};
    }
    ImGui::EndPopup();
}

bool TabBar::shown(const App& app) const { return !app.tabs.empty(); }

namespace {

// Spaces at least as wide as `text` drawn in the widget font.
std::string room_for(std::string_view text) {
    const float wide = ImGui::CalcTextSize(widget_text(text).c_str()).x;
    const float space = std::max(1.0f, ImGui::CalcTextSize(" ").x);
    return std::string(std::size_t(std::ceil(wide / space)), ' ');
}

// The bell run after a tab's title, over the room its label keeps for it.
void draw_bell(const std::string& title, std::string_view bell) {
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 lo = ImGui::GetItemRectMin();
    const float x = lo.x + padding.x + ImGui::CalcTextSize(widget_text(one_row_text(title) + " ").c_str()).x;
    const std::string drawn = widget_text(bell);
    ImGui::GetWindowDrawList()->AddText(ImVec2(x, lo.y + padding.y), role_text(ColourRole::Bad), drawn.c_str());
}

}  // namespace

// A tab is dragged by its index and dropped on another tab to move there; while it is over
// another tab, a line at that tab's edge shows on which side it lands. The tab keeps the pointer
// while it is held, so the drag starts from the press this bar saw on it.
void TabBar::drag_and_drop(std::size_t index, const std::string& title, bool pressed) {
    if (pressed) pressed_tab_ = index;
    if (pressed_tab_ == index && ImGui::IsMouseDragging(ImGuiMouseButton_Left) &&
        ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceExtern)) {
        ImGui::SetDragDropPayload(kTabPayload, &index, sizeof index);
        outside_text(title);
        ImGui::EndDragDropSource();
    }
    if (!ImGui::BeginDragDropTarget()) return;
    const ImGuiPayload* payload =
        ImGui::AcceptDragDropPayload(kTabPayload, ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect);
    if (payload && payload->DataSize == sizeof(std::size_t)) {
        std::size_t from = 0;
        std::memcpy(&from, payload->Data, sizeof from);
        if (from != index) {
            const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
            const float x = from < index ? hi.x - 1 : lo.x + 1;
            ImGui::GetWindowDrawList()->AddLine(ImVec2(x, lo.y), ImVec2(x, hi.y), ImGui::GetColorU32(ImGuiCol_NavHighlight), 2.0f);
            if (payload->IsDelivery()) move_ = TabMove{from, index};
        }
    }
    ImGui::EndDragDropTarget();
}

void TabBar::draw(const App& app, WindowFrame&) {
    activate_.reset();
    move_.reset();
    close_.reset();
    menu_choice_.reset();
    DockedPanel panel("tabs", *this, ImGui::GetFrameHeightWithSpacing() + 4);
    if (ImGui::BeginTabBar("##tabbar", ImGuiTabBarFlags_FittingPolicyScroll | ImGuiTabBarFlags_NoTooltip)) {
        const AlertsDialog& alerts = app.windows.find<AlertsDialog>();
        for (std::size_t i = 0; i < app.tabs.size(); ++i) {
            const Document& doc = *app.tabs[i];
            const TabAlerts* watch = alerts.tab_alerts(doc.id());
            const std::uint64_t hits = watch && !watch->rules.empty() ? watch->matched : 0;
            const std::string title = tab_title(doc.tab_name(), doc.pinned, doc.modified(), hits);
            // The bell and its count stand in the error colour: the label keeps their room with
            // spaces and they are drawn over it.
            const std::string plain = tab_title(doc.tab_name(), doc.pinned, doc.modified(), 0);
            const std::string bell = hits != 0 ? title.substr(plain.size() + 1) : std::string();
            const std::string label = tab_label(bell.empty() ? plain : plain + " " + room_for(bell), doc.id());
            bool open = true;
            ImGuiTabItemFlags flags = ImGuiTabItemFlags_NoReorder;
            // The App decides which tab is active; a click only asks for it.
            if (i == app.active_tab) flags |= ImGuiTabItemFlags_SetSelected;
            // A pinned tab has no close box and no middle-click close: it goes only when asked by name.
            const bool shown = ImGui::BeginTabItem(label.c_str(), doc.pinned ? nullptr : &open, flags);
            if (shown) shown_ = doc.id();
            if (!bell.empty()) draw_bell(plain, bell);
            note_item(fmt::format("tabs/{}", i), true, title);
            const bool hovered = ImGui::IsItemHovered();
            if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) activate_ = doc.id();
            // The tab takes the pointer in the frame it is pressed, which the hover test then
            // leaves out: a drag starts from a press over the tab's rectangle (and not over a
            // menu or window that lies on top of the bar).
            const bool pressed =
                ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            if (hovered && !doc.pinned && ImGui::IsMouseReleased(ImGuiMouseButton_Middle)) close_ = doc.id();
            if (hovered && doc.path()) ImGui::SetTooltip("%s", display_path(*doc.path()).c_str());
            drag_and_drop(i, title, pressed);
            const bool menu_asked =
                ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
            if (shown) ImGui::EndTabItem();
            draw_tab_menu(app, doc, menu_asked);
            if (!open) close_ = doc.id();
        }
        ImGui::EndTabBar();
    }
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) pressed_tab_.reset();
    wants_frame_ = false;
    if (const Document* active = app.active_document(); active && shown_ != active->id()) {
        if (catching_up_ != active->id()) {
            catching_up_ = active->id();
            catch_up_frames_ = 0;
        }
        wants_frame_ = catch_up_frames_++ < 4;
    } else {
        catching_up_.reset();
    }
    height_ = ImGui::GetWindowHeight();
}

void TabBar::apply(App& app) {
    if (std::exchange(wants_frame_, false)) notify(app.repaint);
    if (const auto id = std::exchange(activate_, std::nullopt)) {
        if (const auto index = app.tab_index_of(*id)) app.active_tab = *index;
    }
    if (const auto move = std::exchange(move_, std::nullopt)) app.move_tab(move->from, move->to);
    if (const auto id = std::exchange(close_, std::nullopt)) app.close_tab(*id, false);
    if (const auto choice = std::exchange(menu_choice_, std::nullopt)) apply_tab_menu_entry(app, choice->document_id, choice->entry);
}

}  // namespace quorvel
