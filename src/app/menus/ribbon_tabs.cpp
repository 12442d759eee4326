#include "app/menus/ribbon_tabs.h"

#include "app/app.h"
#include "app/comparison/compare/compare_commands.h"
#include "app/document/document.h"
#include "app/find/filter/filter_commands.h"
#include "app/find/navigation/goto_symbol_commands.h"
#include "app/find/navigation/nav_commands.h"
#include "app/find/search/search_commands.h"
#include "app/find/textops/edit_commands.h"
#include "app/find/textops/share_safely_commands.h"
#include "app/find/textops/text_op_commands.h"
#include "app/split/split_view_commands.h"
#include "app/appearance/view_commands.h"
#include "app/logs/fields/logfields_commands.h"
#include "app/logs/live/live_commands.h"
#include "app/logs/live/sources_commands.h"
#include "app/logs/report/logreport_commands.h"
#include "app/logs/tools/logtools_commands.h"
#include "app/menus/submenus.h"
#include "app/ops/clipboard/clipboard_commands.h"
#include "app/ops/code/code_commands.h"
#include "app/ops/convert/json_convert_commands.h"
#include "app/side/about_commands.h"
#include "app/side/file_associations_commands.h"
#include "app/side/folder/folder_commands.h"
#include "app/side/folder/tab_system_commands.h"
#include "app/side/properties/properties_commands.h"
#include "app/structure/json/json_commands.h"
#include "app/structure/json/json_panel_commands.h"
#include "app/tables/table_commands.h"
#include "app/tabs/file_commands.h"
#include "i18n.h"

namespace quorvel {

namespace {

using Row = MenuRowSpec;

constexpr Row item(Command c) { return Row{Row::Kind::Command, c, {}, {}, Special::None}; }
constexpr Row sep() { return Row{Row::Kind::Separator, {}, {}, {}, Special::None}; }
constexpr Row group(std::string_view label, std::span<const Row> rows) { return Row{Row::Kind::Group, {}, label, rows, Special::None}; }
constexpr Row special(Special s) { return Row{Row::Kind::Special, {}, {}, {}, s}; }
constexpr Row text_op(TextOp op) { return item(cmd::text(op)); }

// ---- Command groups ------------------------------------------------------------------------

constexpr Row kOpenLocations[] = {item(cmd::kOpenFolder), item(cmd::kCloseFolder), item(cmd::kOpenRemote), item(cmd::kOpenLogSource)};
constexpr Row kSort[] = {text_op(TextOp::SortAsc), text_op(TextOp::SortDesc), text_op(TextOp::SortNumeric),
                         text_op(TextOp::Unique)};
constexpr Row kFolding[] = {item(cmd::kFold), item(cmd::kUnfold), item(cmd::kFoldAll1), item(cmd::kFoldAll2), item(cmd::kUnfoldAll)};
constexpr Row kJson[] = {item(cmd::kJsonStructure), item(cmd::kJsonFields), item(cmd::kJsonlTable), item(cmd::kJsonCrumb)};
constexpr Row kViewLogs[] = {item(cmd::kFollow), item(cmd::kAlerts), item(cmd::kLogFields), item(cmd::kLevelBar)};
constexpr Row kFileTools[] = {item(cmd::kRevealFile), item(cmd::kOpenTerminal), item(cmd::kOpenWithDefault),
                              item(cmd::kSplitFile),  item(cmd::kExportLines),  item(cmd::kShareSafely)};
constexpr Row kCopyAs[] = {item(cmd::kCopyMarkdown), item(cmd::kCopyHtml)};
constexpr Row kSearch[] = {item(cmd::kNextResult), item(cmd::kPrevResult), item(cmd::kFilter), item(cmd::kFilterWithin)};
constexpr Row kHomeLogs[] = {item(cmd::kGotoTime),  item(cmd::kTimeAllTabs), item(cmd::kNextLevel), item(cmd::kPrevLevel),
                             item(cmd::kFollowId),  item(cmd::kIdPatterns),  item(cmd::kTimeline),  item(cmd::kTimeGaps),
                             item(cmd::kPatterns),  item(cmd::kLogReport)};

// ---- The tabs ------------------------------------------------------------------------------

constexpr Row kFile[] = {
    item(cmd::kNew), item(cmd::kOpen), item(cmd::kGotoFile), special(Special::OpenRecent), group("Open locations", kOpenLocations),
    item(cmd::kReopenClosedFile), sep(),
    item(cmd::kCloseTab), item(cmd::kCloseAll), item(cmd::kCloseOthers), sep(),
    item(cmd::kSave), item(cmd::kSaveAs), item(cmd::kSaveAll), item(cmd::kSaveSelection), sep(),
    item(cmd::kCompare), item(cmd::kProperties), item(cmd::kFileAssociations), sep(),
    item(cmd::kExit),
};

constexpr Row kHome[] = {
    item(cmd::kPaste), item(cmd::kCopy), group("Copy as", kCopyAs), item(cmd::kCut), item(cmd::kPasteHistory), sep(),
    item(cmd::kFind), item(cmd::kReplace), item(cmd::kFindPrev), item(cmd::kFindNext), item(cmd::kFindAll), item(cmd::kFindInFiles), sep(),
    group("Search", kSearch), group("Logs", kHomeLogs), sep(),
    item(cmd::kGotoLine), item(cmd::kGotoOffset), item(cmd::kNavBack), item(cmd::kNavForward), sep(),
    item(cmd::kToggleBookmark), item(cmd::kClearBookmarks), item(cmd::kPrevBookmark), item(cmd::kNextBookmark),
    special(Special::BookmarkList),
};

constexpr Row kEdit[] = {
    item(cmd::kSelectAll), item(cmd::kSelectLine), item(cmd::kSelectWord), item(cmd::kAddNextOccurrence), item(cmd::kSaveSelection),
    item(cmd::kDeleteLine), item(cmd::kDeleteToLineStart), item(cmd::kDeleteToLineEnd), sep(),
    item(cmd::kWordWrap), special(Special::WrapAt), special(Special::RulerRow), item(cmd::kReadOnly), item(cmd::kProperties), sep(),
    item(cmd::kDuplicateLine), text_op(TextOp::JoinLines), item(cmd::kColumnEditor), item(cmd::kInsertDateTime),
    group("Sort", kSort), item(cmd::kHexView), sep(),
    item(cmd::kUndo), item(cmd::kRedo), item(cmd::kCopyFileLine),
};

constexpr Row kFormat[] = {
    special(Special::TextOps), sep(), special(Special::LineEndings), special(Special::SaveEncoding),
    special(Special::ReopenEncoding),
};

constexpr Row kView[] = {
    item(cmd::kLineNumbers), item(cmd::kSidebar), sep(),
    item(cmd::kSplitView), group("Folding", kFolding), sep(),
    item(cmd::kSyntax), item(cmd::kShowWhitespace), special(Special::HighlightAs), item(cmd::kHighlights), sep(),
    special(Special::Theme), special(Special::Scale), special(Special::Language), item(cmd::kFont), sep(),
    item(cmd::kFullscreen), item(cmd::kZen), item(cmd::kZoomIn), item(cmd::kZoomOut), item(cmd::kZoomReset), sep(),
    item(cmd::kTableView), group("JSON", kJson), group("Logs", kViewLogs), item(cmd::kPerfOverlay),
};

constexpr Row kCoding[] = {
    item(cmd::kSyntax), item(cmd::kGotoSymbol), item(cmd::kToggleComment), item(cmd::kMatchBracket), item(cmd::kSelectMatchingBrace), sep(),
    item(cmd::kFold), item(cmd::kUnfold), item(cmd::kFoldAll1), item(cmd::kFoldAll2), item(cmd::kUnfoldAll), sep(),
    item(cmd::kJsonStructure), item(cmd::kCheckJson),
};

constexpr Row kProject[] = {
    item(cmd::kOpenFolder), item(cmd::kCloseFolder), item(cmd::kSidebar), item(cmd::kGotoFile), item(cmd::kFindInFiles), sep(),
    special(Special::Sessions),
};

constexpr Row kLayout[] = {
    item(cmd::kSidebar), item(cmd::kSplitView), item(cmd::kFullscreen), item(cmd::kZen), sep(),
    item(cmd::kZoomIn), item(cmd::kZoomOut), item(cmd::kZoomReset),
};

constexpr Row kWindow[] = {
    item(cmd::kNextTab), item(cmd::kPrevTab), item(cmd::kPinTab), special(Special::Sessions), special(Special::LinkScrolling),
    special(Special::OpenDocuments),
};

constexpr Row kAdvanced[] = {
    item(cmd::kShortcuts), special(Special::FileSettings), item(cmd::kRunCommand), special(Special::ExternalTools), sep(),
    special(Special::Compare), group("File tools", kFileTools), special(Special::DataTools),
};

constexpr Row kHelp[] = {item(cmd::kPalette), sep(), item(cmd::kThirdPartyLicenses), item(cmd::kAbout)};

constexpr RibbonTab kTabs[kRibbonTabs] = {
    {"File", kFile, true},       {"Home", kHome, true},         {"Edit", kEdit},     {"Format", kFormat},
    {"View", kView},             {"Coding", kCoding},           {"Project", kProject}, {"Layout", kLayout},
    {"Window", kWindow},         {"Advanced", kAdvanced},       {"Help", kHelp},
};

}  // namespace

std::span<const RibbonTab, kRibbonTabs> ribbon_tabs() { return kTabs; }

std::optional<MenuLine> special_line(const App& app, Special special, MenuScratch& scratch) {
    switch (special) {
    case Special::None: return std::nullopt;
    case Special::OpenRecent: return recent_files_submenu(app);
    case Special::WrapAt: return wrap_at_submenu(app);
    case Special::RulerRow: return ruler_row(app);
    case Special::TextOps: return text_ops_submenu(app);
    case Special::LineEndings: return line_endings_submenu(app);
    case Special::SaveEncoding: return save_encoding_submenu(app);
    case Special::ReopenEncoding: return reopen_encoding_submenu(app);
    case Special::HighlightAs: return highlight_as_submenu(app);
    case Special::Theme: return theme_submenu(app);
    case Special::Scale: return scale_submenu(app);
    case Special::Language: return language_submenu(app);
    case Special::BookmarkList: return bookmark_list_submenu(app);
    case Special::Sessions: return sessions_submenu(app, scratch);
    case Special::LinkScrolling: return link_scrolling_submenu(app);
    case Special::OpenDocuments: return open_documents_submenu(app);
    case Special::FileSettings: return file_settings_submenu(app);
    case Special::ExternalTools: return external_tools_submenu(app);
    case Special::Compare: return compare_submenu(app);
    case Special::DataTools: return data_tools_submenu(app);
    }
    return std::nullopt;
}

MenuLines menu_table_lines(const App& app, std::span<const MenuRowSpec> rows, bool file_tab_open, MenuScratch& scratch) {
    MenuLines lines;
    lines.reserve(rows.size());
    for (const Row& row : rows) {
        switch (row.kind) {
        case Row::Kind::Command:
            lines.push_back(command_line(app, row.command, file_tab_open));
            break;
        case Row::Kind::Separator:
            lines.push_back(separator_line());
            break;
        case Row::Kind::Group: {
            const std::span<const Row> inner = row.group;
            lines.push_back(submenu_line(std::string(row.label), std::string(translate(row.label)), true,
                                         [inner, file_tab_open, &scratch](const App& a) {
                                             return menu_table_lines(a, inner, file_tab_open, scratch);
                                         }));
            break;
        }
        case Row::Kind::Special:
            if (auto line = special_line(app, row.special, scratch)) lines.push_back(std::move(*line));
            break;
        }
    }
    return lines;
}

MenuLines ribbon_tab_lines(const App& app, std::size_t tab, MenuScratch& scratch) {
    if (tab >= kRibbonTabs) return {};
    return menu_table_lines(app, kTabs[tab].rows, tab == 0, scratch);
}

}  // namespace quorvel
