// Commands: every operation a person can start in the window, as a small value (a variant and,
// for five variants, a payload), with its stored text id, its English title, its default chord
// and the ribbon tab it is listed under. A plain variant's facts are on its command row
// (command_row.h), beside its operation; the payload variants' titles and chords come from the
// tables here. The dispatcher, the key handling, the menus and the stored bindings all read
// them through the functions below.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/input/keys.h"
#include "textops.h"
#include "ui_theme.h"

namespace quorvel {

// The variants in their fixed order (the number is the variant's place).
enum class CommandKind : std::uint8_t {
    New, Open, OpenFolder, OpenRemote, OpenLogSource, CloseFolder, Save, SaveAs, SaveAll, CloseTab,
    ReopenClosedFile, CloseOthers, CloseAll, PinTab, NextTab, PrevTab, NextTabBar, PrevTabBar,
    GotoTab, Exit, ExportLines, SaveSelection, ShareSafely, SplitFile, Compare, CompareSideBySide,
    Properties, CompareSaved, CompareBackup, ApplyPatch, ColumnEditor, PasteHistory, CopyMarkdown,
    CopyHtml, RevealFile, OpenTerminal, OpenWithDefault, MergeLogs, JoinTables, CompareJson,
    ArrayToLines, LinesToArray, LogfmtTable, SqlDump, Undo, Redo, Cut, Copy, Paste, SelectAll,
    SelectWord, SelectLine, InsertDateTime, DeleteToLineStart, DeleteToLineEnd, SelectMatchingBrace,
    AddNextOccurrence, DuplicateLine, DeleteLine, ToggleComment, CopyFileLine, ToggleBookmark,
    NextBookmark, PrevBookmark, SelectNextBookmark, SelectPrevBookmark, ClearBookmarks, ReadOnly,
    Find, Replace, FindNext, FindPrev, FindAll, Filter, FilterWithin, FindInFiles, NextLevel,
    PrevLevel, NextDiff, OnlyIn, PrevDiff, NextResult, PrevResult, NavBack, NavForward, FollowId,
    IdPatterns, GotoFile, GotoSymbol, GotoLine, GotoOffset, GotoTime, Timeline, TimeGaps, Patterns,
    LogReport, Alerts, CheckJson, MatchBracket, WordWrap, HexView, TableView, JsonStructure,
    LogFields, JsonFields, CheckRows, JsonlTable, Follow, SplitView, Syntax, ShowWhitespace,
    DarkTheme, SystemTheme, Highlights, LevelBar, ZoomIn, ZoomOut, ZoomReset, PerfOverlay, Font,
    Palette, Shortcuts, FileAssociations, ExportSettings, ImportSettings, Portable, UnpackDir,
    CheckUpdates, About, ThirdPartyLicenses, Text, Fullscreen, Zen, LineNumbers, TimeAllTabs,
    JsonCrumb, Sidebar, Fold, Unfold, FoldAll1, FoldAll2, UnfoldAll, RunCommand, Theme, CodeTheme,
    ColourBlind, Scale,
};
inline constexpr std::size_t kCommandKindCount = 147;
static_assert(std::size_t(CommandKind::Scale) + 1 == kCommandKindCount);

// TextOp (the 24 text operations of the Edit and Format tabs) is the one of textops.h.

inline constexpr std::size_t kTextOpCount = 24;
inline constexpr std::size_t kUiThemeCount = 4;

// CodeTheme (the colour set of highlighted code) is the one of ui_theme.h.

// Whether the variant carries a payload (GotoTab, Text, Theme, CodeTheme, Scale).
constexpr bool carries_payload(CommandKind kind) {
    return kind == CommandKind::GotoTab || kind == CommandKind::Text || kind == CommandKind::Theme ||
           kind == CommandKind::CodeTheme || kind == CommandKind::Scale;
}

// A command value. `payload` is the tab number, TextOp, UiTheme, CodeTheme or percent of the
// five payload variants and 0 for every other variant; equality ignores it for those.
struct Command {
    CommandKind kind = CommandKind::New;
    std::uint16_t payload = 0;

    constexpr Command() = default;
    constexpr Command(CommandKind k) : kind(k) {}  // NOLINT: plain variants convert freely
    static constexpr Command goto_tab(std::uint8_t n) { return {CommandKind::GotoTab, n}; }
    static constexpr Command text(TextOp op) { return {CommandKind::Text, std::uint16_t(op)}; }
    static constexpr Command theme(UiTheme t) { return {CommandKind::Theme, std::uint16_t(t)}; }
    static constexpr Command code_theme(CodeTheme c) { return {CommandKind::CodeTheme, std::uint16_t(c)}; }
    static constexpr Command scale(std::uint16_t percent) { return {CommandKind::Scale, percent}; }

    constexpr std::uint8_t tab_number() const { return std::uint8_t(payload); }
    constexpr TextOp text_op() const { return TextOp(payload); }
    constexpr UiTheme ui_theme() const { return UiTheme(payload); }
    constexpr CodeTheme code_theme_value() const { return CodeTheme(payload); }
    constexpr std::uint16_t percent() const { return payload; }

    constexpr bool operator==(const Command& other) const {
        if (kind != other.kind) return false;
        return !carries_payload(kind) || payload == other.payload;
    }

    // The stored text id ("fold_all1", "goto_tab.3", "text.sortasc", "theme.hc-dark").
    std::string id_text() const;
    // The command whose text id is exactly `text` (no trimming, no case folding), or none.
    static std::optional<Command> parse_id(std::string_view text);

private:
    constexpr Command(CommandKind k, std::uint16_t p) : kind(k), payload(p) {}
};

// The variant's name as the enumeration writes it ("FoldAll1", "ThirdPartyLicenses").
std::string_view command_name(CommandKind kind);
std::string_view text_op_name(TextOp op);
std::string_view ui_theme_short_name(UiTheme theme);
std::string_view code_theme_short_name(CodeTheme theme);

inline constexpr std::size_t kAllCommandsCount = 192;
// Every command value in the fixed order of the palette and the key list: the rows by their
// palette places (CommandRow::palette), the 142 plain variants first, then the 24 text
// operations (CountDuplicates after Unique), GotoTab 1 to 9, the four interface themes, the
// eight code themes and the scales 100 to 200. Built once, on first use; walking it allocates
// nothing.
std::span<const Command, kAllCommandsCount> all_commands();

// The English title (the translation key). Producing it never allocates.
std::string_view command_title(Command command);
std::string_view text_op_title(TextOp op);

// The default chord, or none (Chord::none()).
Chord default_chord(Command command);

// The English name of the ribbon tab the command is listed under.
std::string_view command_tab(Command command);

}  // namespace quorvel
