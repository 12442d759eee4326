// The ribbon's eleven tabs and the tables of their drop-downs: which commands, separators and
// submenus each tab lists, in order. The tables are data; ribbon_tab_lines turns one into the
// lines that the menu routine draws and that tests walk.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "app/menus/menu_lines.h"

namespace quorvel {

// What the submenus keep while the drop-down stays open: the text typed into the Sessions
// submenu's name field. Owned by the menu bar.
struct MenuScratch {
    std::string session_name;
};

// The submenus whose contents are worked out from the App rather than listed.
enum class Special : std::uint8_t {
    None,
    OpenRecent, WrapAt, RulerRow, TextOps, LineEndings, SaveEncoding, ReopenEncoding,
    HighlightAs, Theme, Scale, Language, BookmarkList, Sessions, LinkScrolling, OpenDocuments,
    FileSettings, ExternalTools, Compare, DataTools,
};

// One row of a tab's table.
struct MenuRowSpec {
    enum class Kind : std::uint8_t { Command, Separator, Group, Special };
    Kind kind = Kind::Command;
    Command command{};
    std::string_view label{};              // Group: the submenu's English label
    std::span<const MenuRowSpec> group{};  // Group: its commands
    Special special = Special::None;
};

struct RibbonTab {
    std::string_view title;              // English: the translation key and the popup's id
    std::span<const MenuRowSpec> rows;
    bool capped = false;                 // File and Home: at most the room below the title, scrolling
};

inline constexpr std::size_t kRibbonTabs = 11;
// File, Home, Edit, Format, View, Coding, Project, Layout, Window, Advanced, Help.
std::span<const RibbonTab, kRibbonTabs> ribbon_tabs();

// The lines of a table; `file_tab_open` while the File drop-down is the one open.
MenuLines menu_table_lines(const App& app, std::span<const MenuRowSpec> rows, bool file_tab_open, MenuScratch& scratch);
MenuLines ribbon_tab_lines(const App& app, std::size_t tab, MenuScratch& scratch);

// The line of a submenu that is worked out from the App; none when it is left out (it needs an
// active tab and there is none).
std::optional<MenuLine> special_line(const App& app, Special special, MenuScratch& scratch);

// The popup id's first half; the second is the tab's English title.
inline constexpr std::string_view kMainMenuId = "pendrasolve-main-menu";

}  // namespace quorvel
