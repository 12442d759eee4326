#include "app/commands/command.h"

#include <string>

namespace quorvel {

namespace {

using K = CommandKind;

// Default chords. "Ctrl" of a default chord is the portable command modifier, except for
// NextTab and PrevTab, which hold the physical Control key.
// Every default chord reaches the program under X11 on the common layouts: Ctrl+Alt+F1…F12 switch
// the console there and never arrive, so none of those is a default. Punctuation keys are named
// by their US position on every layout, a brace being Shift on a bracket key.
constexpr Chord none() { return Chord::none(); }
constexpr Chord plain(Key k) { return Chord::of(k); }
constexpr Chord ctrl(Key k) { return Chord::ctrl_of(k); }
constexpr Chord ctrl_shift(Key k) { return Chord::ctrl_of(k, true); }
constexpr Chord ctrl_alt(Key k) { return Chord::ctrl_of(k, false, true); }
constexpr Chord alt(Key k) { return Chord::of(k, Modifiers{.alt = true}); }
constexpr Chord alt_shift(Key k) { return Chord::of(k, Modifiers{.alt = true, .shift = true}); }
constexpr Chord shift(Key k) { return Chord::of(k, Modifiers{.shift = true}); }
constexpr Chord raw_ctrl(Key k) { return Chord::of(k, Modifiers{.ctrl = true}); }
constexpr Chord raw_ctrl_shift(Key k) { return Chord::of(k, Modifiers{.ctrl = true, .shift = true}); }

struct Variant {
    std::string_view name;
    std::string_view title;  // empty for the payload variants
    std::string_view tab;
    Chord chord;
};

constexpr std::array<Variant, kCommandKindCount> kVariants = {{
    {"New", "New", "File", ctrl(Key::N)},
    {"Open", "Open…", "File", ctrl(Key::O)},
    {"OpenFolder", "Open folder…", "File", alt_shift(Key::O)},
    {"OpenRemote", "Open remote file or URL…", "File", ctrl_alt(Key::U)},
    {"OpenLogSource", "Open container or service log…", "File", none()},
    {"CloseFolder", "Close folder", "File", none()},
    {"Save", "Save", "File", ctrl(Key::S)},
    {"SaveAs", "Save As…", "File", plain(Key::F12)},
    {"SaveAll", "Save All", "File", alt(Key::F12)},
    {"CloseTab", "Close tab", "File", ctrl(Key::F4)},
    {"ReopenClosedFile", "Reopen closed file", "File", none()},
    {"CloseOthers", "Close other tabs", "File", none()},
    {"CloseAll", "Close all tabs", "File", ctrl_shift(Key::F4)},
    {"PinTab", "Pin / unpin tab", "Window", none()},
    {"NextTab", "Next tab", "Window", raw_ctrl(Key::F6)},
    {"PrevTab", "Previous tab", "Window", raw_ctrl_shift(Key::F6)},
    {"NextTabBar", "Next tab in the bar", "View", alt(Key::Down)},
    {"PrevTabBar", "Previous tab in the bar", "View", alt(Key::Up)},
    {"GotoTab", "", "Window", none()},
    {"Exit", "Exit", "File", none()},
    {"ExportLines", "Export lines…", "Advanced", none()},
    {"SaveSelection", "Save selection as…", "File", none()},
    {"ShareSafely", "Share safely…", "Advanced", none()},
    {"SplitFile", "Split file…", "Advanced", none()},
    {"Compare", "Compare with…", "File", alt(Key::F11)},
    {"CompareSideBySide", "Compare side by side", "Advanced", none()},
    {"Properties", "Properties…", "File", ctrl_alt(Key::P)},
    {"CompareSaved", "Compare with the saved file", "Advanced", none()},
    {"CompareBackup", "Compare with the backup (.bak)", "Advanced", none()},
    {"ApplyPatch", "Apply patch…", "Advanced", none()},
    {"ColumnEditor", "Column editor…", "Edit", none()},
    {"PasteHistory", "Paste from history…", "Edit", ctrl_shift(Key::V)},
    {"CopyMarkdown", "Copy as Markdown", "Edit", none()},
    {"CopyHtml", "Copy as HTML", "Edit", none()},
    {"RevealFile", "Show in folder", "Advanced", none()},
    {"OpenTerminal", "Open terminal here", "Advanced", none()},
    {"OpenWithDefault", "Open with the default app", "Advanced", none()},
    {"MergeLogs", "Merge logs by time…", "Advanced", none()},
    {"JoinTables", "Join tables…", "Advanced", none()},
    {"CompareJson", "Compare JSON with…", "Advanced", none()},
    {"ArrayToLines", "JSON array → JSON Lines…", "Advanced", none()},
    {"LinesToArray", "JSON Lines → JSON array…", "Advanced", none()},
    {"LogfmtTable", "Open log as table", "Advanced", none()},
    {"SqlDump", "SQL dump tables…", "Advanced", none()},
    {"Undo", "Undo", "Edit", ctrl(Key::Z)},
    {"Redo", "Redo", "Edit", ctrl(Key::Y)},
    {"Cut", "Cut", "Edit", ctrl(Key::X)},
    {"Copy", "Copy", "Edit", ctrl(Key::C)},
    {"Paste", "Paste", "Edit", ctrl(Key::V)},
    {"SelectAll", "Select all", "Edit", ctrl(Key::A)},
    {"SelectWord", "Select word", "Edit", ctrl(Key::J)},
    {"SelectLine", "Select line", "Edit", none()},
    {"InsertDateTime", "Date/time", "Edit", plain(Key::F7)},
    {"DeleteToLineStart", "Delete to start of line", "Edit", ctrl(Key::F11)},
    {"DeleteToLineEnd", "Delete to end of line", "Edit", ctrl(Key::F12)},
    {"SelectMatchingBrace", "Select to matching brace", "Coding", ctrl(Key::B)},
    {"AddNextOccurrence", "Select next occurrence", "Edit", ctrl(Key::Semicolon)},
    {"DuplicateLine", "Duplicate line", "Edit", alt_shift(Key::D)},
    {"DeleteLine", "Delete line", "Edit", ctrl(Key::E)},
    {"ToggleComment", "Toggle comment", "Coding", ctrl_alt(Key::Slash)},
    {"CopyFileLine", "Copy file:line", "Edit", ctrl(Key::F8)},
    {"ToggleBookmark", "Toggle bookmark", "Edit", ctrl(Key::F2)},
    {"NextBookmark", "Next bookmark", "Edit", plain(Key::F2)},
    {"PrevBookmark", "Previous bookmark", "Edit", alt(Key::F2)},
    {"SelectNextBookmark", "Select to next bookmark", "Edit", shift(Key::F2)},
    {"SelectPrevBookmark", "Select to previous bookmark", "Edit", alt_shift(Key::F2)},
    {"ClearBookmarks", "Clear bookmarks", "Edit", none()},
    {"ReadOnly", "Read only", "Edit", none()},
    {"Find", "Find…", "Home", ctrl(Key::F)},
    {"Replace", "Replace…", "Home", ctrl(Key::R)},
    {"FindNext", "Find next", "Home", plain(Key::F3)},
    {"FindPrev", "Find previous", "Home", ctrl(Key::F3)},
    {"FindAll", "Find all", "Home", none()},
    {"Filter", "Filter lines", "Home", ctrl_alt(Key::F)},
    {"FilterWithin", "Narrow the filter by the search text", "Home", none()},
    {"FindInFiles", "Find in files…", "Home", ctrl_alt(Key::G)},
    {"NextLevel", "Next error line", "Home", ctrl_alt(Key::Down)},
    {"PrevLevel", "Previous error line", "Home", ctrl_alt(Key::Up)},
    {"NextDiff", "Next difference", "Advanced", ctrl(Key::F7)},
    {"OnlyIn", "Lines only in this file…", "Advanced", none()},
    {"PrevDiff", "Previous difference", "Advanced", shift(Key::F7)},
    {"NextResult", "Next entry of the list", "Home", plain(Key::F4)},
    {"PrevResult", "Previous entry of the list", "Home", shift(Key::F4)},
    {"NavBack", "Back", "Home", ctrl_alt(Key::Left)},
    {"NavForward", "Forward", "Home", ctrl_alt(Key::Right)},
    {"FollowId", "Follow id at caret", "Home", ctrl_alt(Key::I)},
    {"IdPatterns", "Id patterns…", "Home", none()},
    {"GotoFile", "Go to file…", "Home", ctrl(Key::Q)},
    {"GotoSymbol", "Go to symbol…", "Coding", plain(Key::F8)},
    {"GotoLine", "Go to line…", "Home", ctrl(Key::G)},
    {"GotoOffset", "Go to byte offset…", "Home", ctrl_shift(Key::G)},
    {"GotoTime", "Go to time…", "Home", ctrl_shift(Key::T)},
    {"Timeline", "Time histogram", "Home", ctrl_shift(Key::H)},
    {"TimeGaps", "Find time gaps…", "Home", none()},
    {"Patterns", "Message patterns…", "Home", none()},
    {"LogReport", "Web log report…", "Home", none()},
    {"Alerts", "Alerts on new lines…", "View", none()},
    {"CheckJson", "Check JSON", "Advanced", none()},
    {"MatchBracket", "Go to matching bracket", "Coding", ctrl(Key::CloseBracket)},
    {"WordWrap", "Word wrap", "Edit", ctrl(Key::W)},
    {"HexView", "Hex view", "Edit", ctrl(Key::H)},
    {"TableView", "Table view (CSV / TSV)", "View", ctrl_alt(Key::B)},
    {"JsonStructure", "Structure (JSON / XML)", "View", ctrl_shift(Key::J)},
    {"LogFields", "Log fields", "View", ctrl_shift(Key::L)},
    {"JsonFields", "JSON fields…", "View", none()},
    {"CheckRows", "Check table rows…", "Advanced", none()},
    {"JsonlTable", "Open JSON Lines as table", "View", none()},
    {"Follow", "Follow (tail) file changes", "View", none()},
    {"SplitView", "Split view", "View", ctrl(Key::Backslash)},
    {"Syntax", "Syntax highlighting", "View", none()},
    {"ShowWhitespace", "Show whitespace and line breaks", "View", none()},
    {"DarkTheme", "Dark theme", "View", none()},
    {"SystemTheme", "Same as the system", "View", none()},
    {"Highlights", "Highlights…", "View", none()},
    {"LevelBar", "Log level bar", "View", none()},
    {"ZoomIn", "Zoom in", "View", ctrl(Key::Equals)},
    {"ZoomOut", "Zoom out", "View", ctrl(Key::Minus)},
    {"ZoomReset", "Reset zoom", "View", ctrl_alt(Key::Num0)},
    {"PerfOverlay", "Performance overlay", "View", ctrl_shift(Key::F12)},
    {"Font", "Font…", "View", none()},
    {"Palette", "Command palette…", "Help", ctrl_shift(Key::P)},
    {"Shortcuts", "Keyboard shortcuts", "Advanced", none()},
    {"FileAssociations", "File Associations", "File", none()},
    {"ExportSettings", "Export settings…", "Advanced", none()},
    {"ImportSettings", "Import settings…", "Advanced", none()},
    {"Portable", "Portable mode…", "Advanced", none()},
    {"UnpackDir", "Unpacked copies folder…", "Advanced", none()},
    {"CheckUpdates", "Check for updates…", "Help", none()},
    {"About", "About Pendrasolve", "Help", none()},
    {"ThirdPartyLicenses", "Third-party licenses", "Help", none()},
    {"Text", "", "Edit", none()},
    {"Fullscreen", "Full screen", "View", plain(Key::F11)},
    {"Zen", "Zen mode", "View", ctrl_shift(Key::F11)},
    {"LineNumbers", "Line numbers", "View", none()},
    {"TimeAllTabs", "Go to this time in all tabs", "Home", ctrl_alt(Key::T)},
    {"JsonCrumb", "JSON path in the status bar", "View", none()},
    {"Sidebar", "Side bar", "View", ctrl(Key::U)},
    {"Fold", "Fold", "View", ctrl_shift(Key::OpenCurlyBracket)},
    {"Unfold", "Unfold", "View", ctrl_shift(Key::CloseCurlyBracket)},
    {"FoldAll1", "Fold all at level 1", "View", none()},
    {"FoldAll2", "Fold all at level 2", "View", none()},
    {"UnfoldAll", "Unfold all", "View", none()},
    {"RunCommand", "Run command on selection…", "Advanced", plain(Key::F9)},
    {"Theme", "", "View", none()},
    {"CodeTheme", "", "View", none()},
    {"ColourBlind", "Colour-blind-safe colours", "View", none()},
    {"Scale", "", "View", none()},
}};

struct TextOpRow {
    std::string_view name;
    std::string_view title;
    bool edit_tab;  // else Format
};

constexpr std::array<TextOpRow, kTextOpCount> kTextOps = {{
    {"SortAsc", "Sort lines A → Z", true},
    {"SortDesc", "Sort lines Z → A", true},
    {"SortNumeric", "Sort lines by number", true},
    {"Reverse", "Reverse line order", false},
    {"JoinLines", "Join selected lines", true},
    {"Unique", "Remove duplicate lines", true},
    {"Upper", "UPPERCASE", false},
    {"Lower", "lowercase", false},
    {"TrimTrailing", "Trim trailing whitespace", false},
    {"TabsToSpaces", "Tabs to spaces", false},
    {"SpacesToTabs", "Indentation spaces to tabs", false},
    {"JsonPretty", "Format JSON (pretty)", false},
    {"JsonMinify", "Minify JSON", false},
    {"CountDuplicates", "Count duplicate lines…", false},
    {"B64Decode", "Base64 decode", false},
    {"B64Encode", "Base64 encode", false},
    {"UrlDecode", "URL decode", false},
    {"UrlEncode", "URL encode", false},
    {"HexDecode", "Hex decode", false},
    {"HexEncode", "Hex encode", false},
    {"HtmlUnescape", "HTML unescape", false},
    {"HtmlEscape", "HTML escape", false},
    {"JsonUnescape", "JSON string unescape", false},
    {"JsonEscape", "JSON string escape", false},
}};

constexpr std::array<std::string_view, kUiThemeCount> kUiThemeShort = {"dark", "light", "hc-dark", "hc-light"};
constexpr std::array<std::string_view, kUiThemeCount> kUiThemeTitles = {"Dark", "Light", "High contrast dark",
                                                                        "High contrast light"};
constexpr std::array<std::string_view, kCodeThemeCount> kCodeThemeShort = {
    "auto", "one-dark", "one-light", "monokai", "github-dark", "github-light", "solarized-dark", "solarized-light"};
constexpr std::array<std::string_view, kCodeThemeCount> kCodeThemeTitles = {
    "As the theme (One Dark / One Light)", "One Dark", "One Light", "Monokai", "GitHub Dark", "GitHub Light",
    "Solarized Dark", "Solarized Light"};
constexpr std::array<std::string_view, 9> kGotoTabTitles = {"Tab 1", "Tab 2", "Tab 3", "Tab 4", "Tab 5",
                                                            "Tab 6", "Tab 7", "Tab 8", "Last tab"};
constexpr std::array<std::uint16_t, 5> kScales = {100, 125, 150, 175, 200};
constexpr std::array<std::string_view, 5> kScaleTitles = {"Interface scale 100 %", "Interface scale 125 %",
                                                          "Interface scale 150 %", "Interface scale 175 %",
                                                          "Interface scale 200 %"};

constexpr std::array<Command, kAllCommandsCount> build_all_commands() {
    std::array<Command, kAllCommandsCount> out{};
    std::size_t n = 0;
    auto add_range = [&](int first, int last) {
        for (int k = first; k <= last; ++k) out[n++] = Command(CommandKind(k));
    };
    add_range(0, 9);
    add_range(11, 12);
    add_range(10, 10);
    add_range(13, 17);
    add_range(19, 112);
    add_range(145, 145);
    add_range(131, 142);
    add_range(113, 129);
    constexpr TextOp kTextOrder[] = {
        TextOp::SortAsc, TextOp::SortDesc, TextOp::SortNumeric, TextOp::Reverse, TextOp::JoinLines,
        TextOp::Unique, TextOp::CountDuplicates, TextOp::Upper, TextOp::Lower, TextOp::TrimTrailing,
        TextOp::TabsToSpaces, TextOp::SpacesToTabs, TextOp::JsonPretty, TextOp::JsonMinify, TextOp::B64Decode,
        TextOp::B64Encode, TextOp::UrlDecode, TextOp::UrlEncode, TextOp::HexDecode, TextOp::HexEncode,
        TextOp::HtmlUnescape, TextOp::HtmlEscape, TextOp::JsonUnescape, TextOp::JsonEscape};
    for (TextOp op : kTextOrder) out[n++] = Command::text(op);
    for (std::uint8_t t = 1; t <= 9; ++t) out[n++] = Command::goto_tab(t);
    for (std::size_t t = 0; t < kUiThemeCount; ++t) out[n++] = Command::theme(UiTheme(t));
    for (std::size_t c = 0; c < kCodeThemeCount; ++c) out[n++] = Command::code_theme(CodeTheme(c));
    for (std::uint16_t p : kScales) out[n++] = Command::scale(p);
    return out;
}

constexpr std::array<Command, kAllCommandsCount> kAllCommands = build_all_commands();

// "FoldAll1" → "fold_all1": capitals lower-cased, an underscore before each one but the first.
void append_snake_case(std::string& out, std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            if (i > 0) out += '_';
            out += char(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
}

void append_lower(std::string& out, std::string_view name) {
    for (char c : name) out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view command_name(CommandKind kind) { return kVariants[std::size_t(kind)].name; }
std::string_view text_op_name(TextOp op) { return kTextOps[std::size_t(op) % kTextOpCount].name; }
std::string_view ui_theme_short_name(UiTheme theme) { return kUiThemeShort[std::size_t(theme) % kUiThemeCount]; }
std::string_view code_theme_short_name(CodeTheme theme) {
    return kCodeThemeShort[std::size_t(theme) % kCodeThemeCount];
}

std::string Command::id_text() const {
    std::string out;
    switch (kind) {
    case CommandKind::GotoTab:
        return "goto_tab." + std::to_string(tab_number());
    case CommandKind::Text:
        out = "text.";
        append_lower(out, text_op_name(text_op()));
        return out;
    case CommandKind::Theme:
        return "theme." + std::string(ui_theme_short_name(ui_theme()));
    case CommandKind::CodeTheme:
        return "code_theme." + std::string(code_theme_short_name(code_theme_value()));
    case CommandKind::Scale:
        return "scale." + std::to_string(percent());
    default:
        append_snake_case(out, command_name(kind));
        return out;
    }
}

std::optional<Command> Command::parse_id(std::string_view text) {
    for (const Command& c : kAllCommands) {
        if (c.id_text() == text) return c;
    }
    return std::nullopt;
}

std::span<const Command, kAllCommandsCount> all_commands() { return kAllCommands; }

std::string_view text_op_title(TextOp op) { return kTextOps[std::size_t(op) % kTextOpCount].title; }

std::string_view command_title(Command command) {
    switch (command.kind) {
    case CommandKind::GotoTab: {
        const std::uint8_t n = command.tab_number();
        return kGotoTabTitles[n <= 1 ? 0 : n >= 9 ? 8 : n - 1];
    }
    case CommandKind::Text:
        return text_op_title(command.text_op());
    case CommandKind::Theme:
        return kUiThemeTitles[std::size_t(command.ui_theme()) % kUiThemeCount];
    case CommandKind::CodeTheme:
        return kCodeThemeTitles[std::size_t(command.code_theme_value()) % kCodeThemeCount];
    case CommandKind::Scale:
        for (std::size_t i = 0; i + 1 < kScales.size(); ++i) {
            if (command.percent() == kScales[i]) return kScaleTitles[i];
        }
        return kScaleTitles.back();
    default:
        return kVariants[std::size_t(command.kind)].title;
    }
}

Chord default_chord(Command command) {
    switch (command.kind) {
    case CommandKind::GotoTab: {
        const std::uint8_t n = command.tab_number();
        const int digit = n == 0 ? 1 : n > 9 ? 9 : n;
        return ctrl_alt(Key(int(Key::Num0) + digit));
    }
    case CommandKind::Text:
        if (command.text_op() == TextOp::Upper) return alt(Key::F5);
        if (command.text_op() == TextOp::Lower) return ctrl(Key::F5);
        return none();
    default:
        return kVariants[std::size_t(command.kind)].chord;
    }
}

std::string_view command_tab(Command command) {
    if (command.kind == CommandKind::Text) {
        return kTextOps[std::size_t(command.text_op()) % kTextOpCount].edit_tab ? "Edit" : "Format";
    }
    return kVariants[std::size_t(command.kind)].tab;
}

}  // namespace quorvel
