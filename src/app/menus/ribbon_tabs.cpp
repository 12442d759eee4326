#include "app/menus/ribbon_tabs.h"

#include "app/app.h"
#include "app/document/document.h"
#include "app/menus/submenus.h"
#include "i18n.h"

namespace quorvel {

namespace {

using K = CommandKind;
using Row = MenuRowSpec;

constexpr Row cmd(Command c) { return Row{Row::Kind::Command, c, {}, {}, Special::None}; }
constexpr Row sep() { return Row{Row::Kind::Separator, {}, {}, {}, Special::None}; }
constexpr Row group(std::string_view label, std::span<const Row> rows) { return Row{Row::Kind::Group, {}, label, rows, Special::None}; }
constexpr Row special(Special s) { return Row{Row::Kind::Special, {}, {}, {}, s}; }
constexpr Row text_op(TextOp op) { return cmd(Command::text(op)); }

// ---- Command groups ------------------------------------------------------------------------

constexpr Row kOpenLocations[] = {cmd(K::OpenFolder), cmd(K::CloseFolder), cmd(K::OpenRemote), cmd(K::OpenLogSource)};
constexpr Row kSort[] = {text_op(TextOp::SortAsc), text_op(TextOp::SortDesc), text_op(TextOp::SortNumeric),
                         text_op(TextOp::Unique)};
constexpr Row kFolding[] = {cmd(K::Fold), cmd(K::Unfold), cmd(K::FoldAll1), cmd(K::FoldAll2), cmd(K::UnfoldAll)};
constexpr Row kJson[] = {cmd(K::JsonStructure), cmd(K::JsonFields), cmd(K::JsonlTable), cmd(K::JsonCrumb)};
constexpr Row kViewLogs[] = {cmd(K::Follow), cmd(K::Alerts), cmd(K::LogFields), cmd(K::LevelBar)};
constexpr Row kFileTools[] = {cmd(K::RevealFile), cmd(K::OpenTerminal), cmd(K::OpenWithDefault),
                              cmd(K::SplitFile),  cmd(K::ExportLines),  cmd(K::ShareSafely)};
constexpr Row kCopyAs[] = {cmd(K::CopyMarkdown), cmd(K::CopyHtml)};
constexpr Row kSearch[] = {cmd(K::NextResult), cmd(K::PrevResult), cmd(K::Filter), cmd(K::FilterWithin)};
constexpr Row kHomeLogs[] = {cmd(K::GotoTime),  cmd(K::TimeAllTabs), cmd(K::NextLevel), cmd(K::PrevLevel),
                             cmd(K::FollowId),  cmd(K::IdPatterns),  cmd(K::Timeline),  cmd(K::TimeGaps),
                             cmd(K::Patterns),  cmd(K::LogReport)};

// ---- The tabs ------------------------------------------------------------------------------

constexpr Row kFile[] = {
    cmd(K::New), cmd(K::Open), cmd(K::GotoFile), special(Special::OpenRecent), group("Open locations", kOpenLocations),
    cmd(K::ReopenClosedFile), sep(),
    cmd(K::CloseTab), cmd(K::CloseAll), cmd(K::CloseOthers), sep(),
    cmd(K::Save), cmd(K::SaveAs), cmd(K::SaveAll), cmd(K::SaveSelection), sep(),
    cmd(K::Compare), cmd(K::Properties), cmd(K::FileAssociations), sep(),
    cmd(K::Exit),
};

constexpr Row kHome[] = {
    cmd(K::Paste), cmd(K::Copy), group("Copy as", kCopyAs), cmd(K::Cut), cmd(K::PasteHistory), sep(),
    cmd(K::Find), cmd(K::Replace), cmd(K::FindPrev), cmd(K::FindNext), cmd(K::FindAll), cmd(K::FindInFiles), sep(),
    group("Search", kSearch), group("Logs", kHomeLogs), sep(),
    cmd(K::GotoLine), cmd(K::GotoOffset), cmd(K::NavBack), cmd(K::NavForward), sep(),
    cmd(K::ToggleBookmark), cmd(K::ClearBookmarks), cmd(K::PrevBookmark), cmd(K::NextBookmark),
    special(Special::BookmarkList),
};

constexpr Row kEdit[] = {
    cmd(K::SelectAll), cmd(K::SelectLine), cmd(K::SelectWord), cmd(K::AddNextOccurrence), cmd(K::SaveSelection),
    cmd(K::DeleteLine), cmd(K::DeleteToLineStart), cmd(K::DeleteToLineEnd), sep(),
    cmd(K::WordWrap), special(Special::WrapAt), special(Special::RulerRow), cmd(K::ReadOnly), cmd(K::Properties), sep(),
    cmd(K::DuplicateLine), text_op(TextOp::JoinLines), cmd(K::ColumnEditor), cmd(K::InsertDateTime),
    group("Sort", kSort), cmd(K::HexView), sep(),
    cmd(K::Undo), cmd(K::Redo), cmd(K::CopyFileLine),
};

constexpr Row kFormat[] = {
    special(Special::TextOps), sep(), special(Special::LineEndings), special(Special::SaveEncoding),
    special(Special::ReopenEncoding),
};

constexpr Row kView[] = {
    cmd(K::LineNumbers), cmd(K::Sidebar), sep(),
    cmd(K::SplitView), group("Folding", kFolding), sep(),
    cmd(K::Syntax), cmd(K::ShowWhitespace), special(Special::HighlightAs), cmd(K::Highlights), sep(),
    special(Special::Theme), special(Special::Scale), special(Special::Language), cmd(K::Font), sep(),
    cmd(K::Fullscreen), cmd(K::Zen), cmd(K::ZoomIn), cmd(K::ZoomOut), cmd(K::ZoomReset), sep(),
    cmd(K::TableView), group("JSON", kJson), group("Logs", kViewLogs), cmd(K::PerfOverlay),
};

constexpr Row kCoding[] = {
    cmd(K::Syntax), cmd(K::GotoSymbol), cmd(K::ToggleComment), cmd(K::MatchBracket), cmd(K::SelectMatchingBrace), sep(),
    cmd(K::Fold), cmd(K::Unfold), cmd(K::FoldAll1), cmd(K::FoldAll2), cmd(K::UnfoldAll), sep(),
    cmd(K::JsonStructure), cmd(K::CheckJson),
};

constexpr Row kProject[] = {
    cmd(K::OpenFolder), cmd(K::CloseFolder), cmd(K::Sidebar), cmd(K::GotoFile), cmd(K::FindInFiles), sep(),
    special(Special::Sessions),
};

constexpr Row kLayout[] = {
    cmd(K::Sidebar), cmd(K::SplitView), cmd(K::Fullscreen), cmd(K::Zen), sep(),
    cmd(K::ZoomIn), cmd(K::ZoomOut), cmd(K::ZoomReset),
};

constexpr Row kWindow[] = {
    cmd(K::NextTab), cmd(K::PrevTab), cmd(K::PinTab), special(Special::Sessions), special(Special::LinkScrolling),
    special(Special::OpenDocuments),
};

constexpr Row kAdvanced[] = {
    cmd(K::Shortcuts), special(Special::FileSettings), cmd(K::RunCommand), special(Special::ExternalTools), sep(),
    special(Special::Compare), group("File tools", kFileTools), special(Special::DataTools),
};

constexpr Row kHelp[] = {cmd(K::Palette), sep(), cmd(K::ThirdPartyLicenses), cmd(K::About)};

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
