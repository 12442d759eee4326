#include "app/tabs/tab_bar.h"

#include <imgui.h>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/menus/submenus.h"
#include "app/shell/system_actions.h"
#include "file/path_compare.h"
#include "file/paths.h"
#include "i18n.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"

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

std::string tab_label(std::string_view name, bool modified, std::uint64_t document_id) {
    std::string text(name);
    if (modified) text += " \xE2\x97\x8F";
    return outside_label(text, fmt::format("tab{}", document_id));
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
    case E::CopyPath:
        return;  // copied while the menu is drawn: the clipboard belongs to the toolkit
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
        if (*entry == TabMenuEntry::CopyPath) {
            if (const auto file = tab_file(doc)) ImGui::SetClipboardText(display_path(*file).c_str());
        }
    }
    ImGui::EndPopup();
}

bool TabBar::shown(const App& app) const { return !app.tabs.empty(); }

void TabBar::draw(const App& app, WindowFrame&) {
    activate_.reset();
    close_.reset();
    menu_choice_.reset();
    DockedPanel panel("tabs", *this, ImGui::GetFrameHeightWithSpacing() + 4);
    if (ImGui::BeginTabBar("##tabbar", ImGuiTabBarFlags_FittingPolicyScroll | ImGuiTabBarFlags_NoTooltip)) {
        for (std::size_t i = 0; i < app.tabs.size(); ++i) {
            const Document& doc = *app.tabs[i];
            const std::string label = tab_label(doc.tab_name(), doc.modified(), doc.id());
            bool open = true;
            ImGuiTabItemFlags flags = ImGuiTabItemFlags_NoReorder;
            // The App decides which tab is active; a click only asks for it.
            if (i == app.active_tab) flags |= ImGuiTabItemFlags_SetSelected;
            const bool shown = ImGui::BeginTabItem(label.c_str(), &open, flags);
            if (shown) shown_ = doc.id();
            note_item(fmt::format("tabs/{}", i));
            if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) activate_ = doc.id();
            if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Middle)) close_ = doc.id();
            const bool menu_asked =
                ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
            if (shown) ImGui::EndTabItem();
            draw_tab_menu(app, doc, menu_asked);
            if (!open) close_ = doc.id();
        }
        ImGui::EndTabBar();
    }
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
    if (const auto id = std::exchange(close_, std::nullopt)) app.close_tab(*id, false);
    if (const auto choice = std::exchange(menu_choice_, std::nullopt)) apply_tab_menu_entry(app, choice->document_id, choice->entry);
}

}  // namespace quorvel
