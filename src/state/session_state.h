// SessionState: everything the program remembers between runs, the user's settings and the
// session, as one plain record, and its text form: UTF-8 `key=value` lines with LF ends under
// the line "# Quorvel session state". Every field may be absent (a scalar not in the file, an
// empty list), and the App then keeps its default. Reading never fails: unknown keys, lines
// without "=" and malformed values are skipped, a scalar seen twice keeps the last value and a
// list key appends. The writer builds the whole text in memory and never writes a value that
// would break its line: items holding a line break are left out. Beside the App's own keys,
// each window keeps its lines under keys of its own (StateKey): the record holds them as text,
// and the window reads and writes their values itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/records.h"
#include "state/state_key.h"
#include "state/tab_record.h"
#include "ui_theme.h"

namespace quorvel {


struct FilterContextSetting {
    std::uint32_t lines = 0;
    bool whole_entry = false;
    bool operator==(const FilterContextSetting&) const = default;
};

// The windows' lines of a state, by key: each key's values in the order of the file.
class WindowLines {
public:
    // A list's items (empty when absent) and a single value (none when absent).
    std::span<const std::string> values(std::string_view key) const;
    std::optional<std::string_view> value(std::string_view key) const;
    // Replaces the key's lines; no values (or none) makes it absent.
    void set(const StateKey& key, std::vector<std::string> values);
    void set(const StateKey& key, std::optional<std::string> value);
    // The reader's step: one more line of the key, kept as its row says.
    void read(const StateKey& key, std::string_view value);
    // The keys a settings file carries, with their lines.
    WindowLines settings_only() const;

    struct Entry {
        StateKey key;
        std::vector<std::string> values;
        bool operator==(const Entry&) const = default;
    };
    // By key; the writer orders them by their places.
    const std::vector<Entry>& entries() const { return entries_; }
    bool operator==(const WindowLines&) const = default;

private:
    Entry* find(std::string_view key);
    std::vector<Entry> entries_;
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
    std::optional<bool> gutter;
    std::optional<std::uint16_t> wrap_column;  // 0: off
    std::optional<std::uint16_t> ruler;        // 0: off
    std::optional<bool> json_crumb;
    std::optional<std::string> shell;
    std::optional<bool> update_check;
    std::optional<bool> update_asked;
    std::optional<std::string> skip_version;
    std::optional<std::string> seen_version;
    std::optional<std::string> font;
    std::optional<bool> recovery;
    std::optional<std::string> unpack_dir;
    std::optional<std::string> lang;
    std::optional<std::uint64_t> update_checked;
    std::vector<std::string> recent;
    std::vector<Highlight> mark;
    std::vector<SavedSearch> saved;
    std::vector<std::string> pinned;
    std::vector<std::pair<std::string, std::string>> key;  // target id, chord text
    std::vector<FileOptions> fileopt;
    std::vector<TabRecord> tab;
    std::uint64_t active = 0;  // position of the active tab among the `tab` lines
    // The lines the windows keep under their own keys.
    WindowLines lines;

    bool operator==(const SessionState&) const = default;

    // The settings a settings file carries (fonts, theme, colours, scale, view switches, wrap
    // column and ruler, language, highlights, key bindings and saved searches, and the window
    // lines whose keys say so); everything else absent. The follows-system flag is dropped, so the file names
    // a concrete theme.
    SessionState settings_only() const;
};

inline constexpr std::string_view kStateHeader = "# Quorvel session state";
inline constexpr std::string_view kSettingsHeader = "# Quorvel settings";


// Reads a state text given in pieces of any size (a file as it is read), line by line, keeping
// only what the caps above allow; `decode` replaces bytes that are not UTF-8 by U+FFFD, line by
// line, as decoding the whole text first would.
// The window keys it knows are kept in `lines`; other keys the App does not know are skipped.
class SessionStateReader {
public:
    explicit SessionStateReader(bool decode, std::span<const StateKey> window_keys = {})
        : window_keys_(window_keys), decode_(decode) {}
    void feed(std::string_view bytes);
    // The record of everything fed; the reader starts over afterwards.
    SessionState finish();

private:
    void take_line(bool ended_by_line_feed);
    SessionState state_;
    std::string line_;
    bool skipping_ = false;
    std::span<const StateKey> window_keys_;
    bool decode_;
};

std::string write_session_state(const SessionState& state);
// The settings file: the text of the cut-down record under its own first line.
std::string write_settings_text(const SessionState& state);
SessionState read_session_state(std::string_view text, std::span<const StateKey> window_keys = {});

// The theme's stored word ("dark", "light", "hc-dark", "hc-light") and back.
std::string_view ui_theme_word(UiTheme theme);
std::optional<UiTheme> ui_theme_from_word(std::string_view word);
// The code theme's stored word ("auto", "one-dark", …) for 0 to 7, and back.
std::string_view code_theme_word(std::uint8_t code_theme);
std::optional<std::uint8_t> code_theme_from_word(std::string_view word);

}  // namespace quorvel
