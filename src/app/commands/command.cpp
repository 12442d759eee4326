#include "app/commands/command.h"

#include "app/commands/command_row.h"

#include <algorithm>
#include <string>

namespace quorvel {

namespace {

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

// The payload variants' values in the order they are listed at their row's place.
constexpr TextOp kTextOrder[] = {
    TextOp::SortAsc, TextOp::SortDesc, TextOp::SortNumeric, TextOp::Reverse, TextOp::JoinLines,
    TextOp::Unique, TextOp::CountDuplicates, TextOp::Upper, TextOp::Lower, TextOp::TrimTrailing,
    TextOp::TabsToSpaces, TextOp::SpacesToTabs, TextOp::JsonPretty, TextOp::JsonMinify, TextOp::B64Decode,
    TextOp::B64Encode, TextOp::UrlDecode, TextOp::UrlEncode, TextOp::HexDecode, TextOp::HexEncode,
    TextOp::HtmlUnescape, TextOp::HtmlEscape, TextOp::JsonUnescape, TextOp::JsonEscape};
static_assert(std::size(kTextOrder) == kTextOpCount);
static_assert(kCommandKindCount - 5 + kTextOpCount + 9 + kUiThemeCount + kCodeThemeCount + kScales.size() ==
              kAllCommandsCount);

// The rows by their palette places, each payload variant spread into its values.
std::array<Command, kAllCommandsCount> build_all_commands(const CommandTable& table) {
    std::array<const CommandRow*, kCommandKindCount> rows{};
    for (std::size_t k = 0; k < kCommandKindCount; ++k) rows[k] = &table[k];
    std::sort(rows.begin(), rows.end(),
              [](const CommandRow* a, const CommandRow* b) { return a->palette < b->palette; });
    std::array<Command, kAllCommandsCount> out{};
    std::size_t n = 0;
    for (const CommandRow* row : rows) {
        switch (row->kind) {
        case CommandKind::Text:
            for (TextOp op : kTextOrder) out[n++] = Command::text(op);
            break;
        case CommandKind::GotoTab:
            for (std::uint8_t t = 1; t <= 9; ++t) out[n++] = Command::goto_tab(t);
            break;
        case CommandKind::Theme:
            for (std::size_t t = 0; t < kUiThemeCount; ++t) out[n++] = Command::theme(UiTheme(t));
            break;
        case CommandKind::CodeTheme:
            for (std::size_t c = 0; c < kCodeThemeCount; ++c) out[n++] = Command::code_theme(CodeTheme(c));
            break;
        case CommandKind::Scale:
            for (std::uint16_t p : kScales) out[n++] = Command::scale(p);
            break;
        default:
            out[n++] = Command(row->kind);
        }
    }
    return out;
}

// Built on first use from the gathered rows, which live in another unit; never changed after.
const std::array<Command, kAllCommandsCount>& all_commands_table() {
    static const std::array<Command, kAllCommandsCount> all = build_all_commands(command_table());
    return all;
}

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

std::string_view command_name(CommandKind kind) { return command_table()[std::size_t(kind)].name; }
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
    for (const Command& c : all_commands_table()) {
        if (c.id_text() == text) return c;
    }
    return std::nullopt;
}

std::span<const Command, kAllCommandsCount> all_commands() { return all_commands_table(); }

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
        return command_table()[std::size_t(command.kind)].title;
    }
}

Chord default_chord(Command command) {
    switch (command.kind) {
    case CommandKind::GotoTab: {
        const std::uint8_t n = command.tab_number();
        const int digit = n == 0 ? 1 : n > 9 ? 9 : n;
        return chords::ctrl_alt(Key(int(Key::Num0) + digit));
    }
    case CommandKind::Text:
        if (command.text_op() == TextOp::Upper) return chords::alt(Key::F5);
        if (command.text_op() == TextOp::Lower) return chords::ctrl(Key::F5);
        return Chord::none();
    default:
        return command_table()[std::size_t(command.kind)].chord;
    }
}

std::string_view command_tab(Command command) {
    if (command.kind == CommandKind::Text) {
        return kTextOps[std::size_t(command.text_op()) % kTextOpCount].edit_tab ? "Edit" : "Format";
    }
    return command_table()[std::size_t(command.kind)].tab;
}

}  // namespace quorvel
