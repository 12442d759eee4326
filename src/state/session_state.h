// SessionState: everything the program remembers between runs, the user's settings and the
// session, as one plain record, and its text form: UTF-8 `key=value` lines with LF ends under
// the line "# Quorvel session state". Every field may be absent (a scalar not in the file, an
// empty list), and the App then keeps its default. Reading never fails: unknown keys, lines
// without "=" and malformed values are skipped, a scalar seen twice keeps the last value and a
// list key appends. The writer builds the whole text in memory and never writes a value that
// would break its line: items holding a line break are left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/records.h"
#include "state/tab_record.h"
#include "ui_theme.h"

namespace quorvel {


struct FilterContextSetting {
    std::uint32_t lines = 0;
    bool whole_entry = false;
    bool operator==(const FilterContextSetting&) const = default;
};

struct SessionState {
    std::optional<float> font_size;
    std::optional<bool> dark;
    std::optional<UiTheme> theme;
    bool theme_follows_system = false;  // `theme=system`
    std::optional<bool> cvd;
    std::optional<std::uint16_t> scale;  // 100, 125, 150, 175 or 200
    std::optional<bool> backup_on_save;
    std::optional<bool> syntax;
    std::optional<std::vector<std::string>> id_keys;  // present but empty differs from absent
    std::optional<FilterContextSetting> filter_ctx;
    std::optional<bool> show_ws;
    std::optional<std::uint8_t> code_theme;  // the code theme's stored number, 0 to 7
    std::optional<bool> show_ws_code;
    std::optional<bool> level_bar;
    std::optional<StatusFields> status;
    std::optional<bool> gutter;
    std::optional<std::uint16_t> wrap_column;  // 0: off
    std::optional<std::uint16_t> ruler;        // 0: off
    std::optional<bool> json_crumb;
    std::optional<std::string> log_sources;
    std::optional<std::string> alert_options;
    std::vector<std::string> alert;
    std::vector<std::pair<std::string, std::string>> tool;  // name, command line
    std::vector<std::string> cmd;
    std::optional<std::string> shell;
    std::optional<std::string> folder;
    std::optional<bool> folder_open;
    std::vector<std::string> folder_expand;
    std::optional<bool> update_check;
    std::optional<bool> update_asked;
    std::optional<std::string> skip_version;
    std::optional<std::string> seen_version;
    std::optional<std::string> font;
    std::vector<std::string> clip;  // unescaped texts, newest first
    std::optional<bool> recovery;
    std::optional<std::string> unpack_dir;
    std::optional<std::string> lang;
    std::optional<std::uint64_t> update_checked;
    std::vector<std::string> recent;
    std::vector<Highlight> mark;
    std::vector<SavedSearch> saved;
    std::vector<std::string> pinned;
    std::vector<std::pair<std::string, std::string>> key;  // target id, chord text
    std::vector<std::string> find;
    std::vector<FileOptions> fileopt;
    std::vector<TabRecord> tab;
    std::uint64_t active = 0;  // position of the active tab among the `tab` lines

    bool operator==(const SessionState&) const = default;

    // The settings a settings file carries (fonts, theme, colours, scale, view switches,
    // status-bar fields, wrap column and ruler, language, highlights, key bindings and saved
    // searches); everything else absent. The follows-system flag is dropped, so the file names
    // a concrete theme.
    SessionState settings_only() const;
};

inline constexpr std::string_view kStateHeader = "# Quorvel session state";
inline constexpr std::string_view kSettingsHeader = "# Quorvel settings";

std::string write_session_state(const SessionState& state);
// The settings file: the text of the cut-down record under its own first line.
std::string write_settings_text(const SessionState& state);
SessionState read_session_state(std::string_view text);

// The theme's stored word ("dark", "light", "hc-dark", "hc-light") and back.
std::string_view ui_theme_word(UiTheme theme);
std::optional<UiTheme> ui_theme_from_word(std::string_view word);
// The code theme's stored word ("auto", "one-dark", …) for 0 to 7, and back.
std::string_view code_theme_word(std::uint8_t code_theme);
std::optional<std::uint8_t> code_theme_from_word(std::string_view word);

}  // namespace quorvel
