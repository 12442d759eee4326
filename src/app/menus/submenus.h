// The submenus of the ribbon whose contents are worked out from the App each frame (recent
// files, encodings, line endings, themes, open documents…), each as the line that opens it.
// The choices inside act on the App directly (never through the command slot, except the theme
// and scale choices, which are commands), after the menu row has been drawn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/menus/menu_lines.h"
#include "app/menus/ribbon_tabs.h"

namespace quorvel {

class Document;

// ---- File and Window tabs (tab_menus.cpp) --------------------------------------------------
MenuLine recent_files_submenu(const App& app);
MenuLine open_documents_submenu(const App& app);
MenuLine sessions_submenu(const App& app, MenuScratch& scratch);
std::optional<MenuLine> link_scrolling_submenu(const App& app);

// The other tabs a tab can be compared with: loaded, not a temporary copy, with a file.
struct CompareCandidate {
    std::string name;
    std::filesystem::path path;
};
std::vector<CompareCandidate> compare_candidates(const App& app);
// The other tabs the active tab's scrolling can be linked with: loaded and shown as text.
struct LinkCandidate {
    std::uint64_t document_id = 0;
    std::string name;
};
std::vector<LinkCandidate> link_candidates(const App& app);
// Links the active tab's scrolling with another tab in the App's link mode; the time offset of
// an earlier link is kept. Nothing for the active tab itself or a tab that is gone.
void link_active_tab(App& app, std::uint64_t target_id);
// Ends the active tab's scroll link and the time lookup waiting for it.
void unlink_active_tab(App& app);

// ---- Edit and Format tabs (document_menus.cpp) ---------------------------------------------
MenuLine wrap_at_submenu(const App& app);
MenuLine ruler_row(const App& app);
MenuLine text_ops_submenu(const App& app);
std::optional<MenuLine> line_endings_submenu(const App& app);
MenuLine save_encoding_submenu(const App& app);
MenuLine reopen_encoding_submenu(const App& app);
std::optional<MenuLine> highlight_as_submenu(const App& app);
std::optional<MenuLine> bookmark_list_submenu(const App& app);

// Sets the wrap column; a change switches word wrap on for the active tab and saves.
void set_wrap_column(App& app, std::optional<std::uint16_t> column);
// Sets the ruler; a change saves.
void set_ruler(App& app, std::optional<std::uint16_t> column);

// ---- View tab (appearance_menus.cpp) -------------------------------------------------------
MenuLine theme_submenu(const App& app);
MenuLine scale_submenu(const App& app);
MenuLine language_submenu(const App& app);
// The theme switch at the row's end: its glyph, the English name of the theme it switches to
// and the command a click gives.
struct ThemeSwitch {
    std::string glyph;
    std::string_view next_name;
    Command command;
};
ThemeSwitch theme_switch(const App& app);

// ---- Advanced tab (tool_menus.cpp) ---------------------------------------------------------
MenuLine file_settings_submenu(const App& app);
MenuLine external_tools_submenu(const App& app);
MenuLine compare_submenu(const App& app);
MenuLine data_tools_submenu(const App& app);

}  // namespace quorvel
