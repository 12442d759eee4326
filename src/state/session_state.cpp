#include "state/session_state.h"

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "utf8.h"

namespace quorvel {

namespace {

constexpr std::array<std::string_view, 4> kThemeWords = {"dark", "light", "hc-dark", "hc-light"};
constexpr std::array<std::string_view, 8> kCodeThemeWords = {
    "auto", "one-dark", "one-light", "monokai", "github-dark", "github-light", "solarized-dark", "solarized-light"};

// Appends `key=value` lines; a value holding a line break is never written.
class LineWriter {
public:
    explicit LineWriter(std::string_view header) {
        text_ = header;
        text_ += '\n';
    }
    bool line(std::string_view key, std::string_view value) {
        if (has_line_break(value)) return false;
        text_ += key;
        text_ += '=';
        text_ += value;
        text_ += '\n';
        return true;
    }
    void flag(std::string_view key, const std::optional<bool>& value) {
        if (value) line(key, *value ? "1" : "0");
    }
    void text(std::string_view key, const std::optional<std::string>& value) {
        if (value) line(key, *value);
    }
    template <class N>
    void number(std::string_view key, const std::optional<N>& value) {
        if (value) line(key, std::to_string(*value));
    }
    void texts(std::string_view key, const std::vector<std::string>& values) {
        for (const std::string& v : values) line(key, v);
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

std::string joined(const std::vector<std::string>& items, char separator) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

std::string write_state_text(const SessionState& s, std::string_view header) {
    LineWriter w(header);
    if (s.font_size) w.line("font_size", fmt::format("{}", *s.font_size));
    w.flag("dark", s.dark);
    if (s.theme_follows_system) {
        w.line("theme", "system");
    } else if (s.theme) {
        w.line("theme", ui_theme_word(*s.theme));
    }
    w.flag("cvd", s.cvd);
    w.number("scale", s.scale);
    w.flag("backup_on_save", s.backup_on_save);
    w.flag("syntax", s.syntax);
    if (s.id_keys) {
        std::vector<std::string> keys;
        for (const std::string& k : *s.id_keys) {
            if (!has_line_break(k) && k.find(',') == std::string::npos) keys.push_back(k);
        }
        w.line("id_keys", joined(keys, ','));
    }
    if (s.filter_ctx) w.line("filter_ctx", fmt::format("{}|{}", s.filter_ctx->lines, s.filter_ctx->whole_entry ? '1' : '0'));
    w.flag("show_ws", s.show_ws);
    if (s.code_theme && *s.code_theme < kCodeThemeWords.size()) w.line("code_theme", kCodeThemeWords[*s.code_theme]);
    w.flag("show_ws_code", s.show_ws_code);
    w.flag("level_bar", s.level_bar);
    if (s.status) w.line("status", status_fields_text(*s.status));
    w.flag("gutter", s.gutter);
    w.number("wrap_column", s.wrap_column);
    w.number("ruler", s.ruler);
    w.flag("json_crumb", s.json_crumb);
    w.text("log_sources", s.log_sources);
    w.text("alert_options", s.alert_options);
    w.texts("alert", s.alert);
    for (const auto& [name, command] : s.tool) {
        if (has_line_break(name) || has_line_break(command)) continue;
        std::string stored = name;
        for (char& c : stored) {
            if (c == '|') c = '/';
        }
        w.line("tool", stored + "|" + command);
    }
    w.texts("cmd", s.cmd);
    w.text("shell", s.shell);
    if (s.folder && w.line("folder", *s.folder)) {
        w.flag("folder_open", s.folder_open);
        w.texts("folder_expand", s.folder_expand);
    }
    w.flag("update_check", s.update_check);
    w.flag("update_asked", s.update_asked);
    w.text("skip_version", s.skip_version);
    w.text("seen_version", s.seen_version);
    w.text("font", s.font);
    for (const std::string& entry : s.clip) w.line("clip", escape_clip(entry));
    w.flag("recovery", s.recovery);
    w.text("unpack_dir", s.unpack_dir);
    w.text("lang", s.lang);
    w.number("update_checked", s.update_checked);
    w.texts("recent", s.recent);
    for (const Highlight& h : s.mark) w.line("mark", highlight_text(h));
    for (const SavedSearch& saved : s.saved) {
        if (has_line_break(saved.name)) continue;
        w.line("saved", saved_search_text(saved));
    }
    w.texts("pinned", s.pinned);
    for (const auto& [target, chord] : s.key) {
        if (has_line_break(target)) continue;
        w.line("key", target + "=" + chord);
    }
    w.texts("find", s.find);
    for (const FileOptions& o : s.fileopt) w.line("fileopt", file_options_text(o));
    // A tab left out (its path holds a line break) must not shift which tab is active.
    std::uint64_t active = s.active;
    for (std::size_t i = 0; i < s.tab.size(); ++i) {
        if (!w.line("tab", tab_record_text(s.tab[i])) && i < s.active && active > 0) --active;
    }
    w.line("active", std::to_string(active));
    return w.take();
}

std::optional<bool> read_flag(std::string_view value) { return value == "1"; }

std::optional<float> read_float(std::string_view value) {
    float f = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, f);
    if (value.empty() || ec != std::errc() || ptr != end || !std::isfinite(f)) return std::nullopt;
    return f;
}

std::optional<std::uint16_t> read_u16(std::string_view value) {
    const auto n = parse_state_number(value);
    if (!n || *n > UINT16_MAX) return std::nullopt;
    return static_cast<std::uint16_t>(*n);
}

// Whether a list read from the file takes one more item: lists the program itself keeps short
// stop at that length (their first items are the newest), the others at kStateListCap.
template <class T>
bool room(const std::vector<T>& list, std::size_t cap = kStateListCap) {
    return list.size() < cap;
}

void read_line(SessionState& s, std::string_view key, std::string_view value) {
    if (key == "font_size") {
        s.font_size = read_float(value);
    } else if (key == "dark") {
        s.dark = read_flag(value);
    } else if (key == "theme") {
        if (value == "system") {
            s.theme_follows_system = true;
        } else {
            s.theme = ui_theme_from_word(value);
        }
    } else if (key == "cvd") {
        s.cvd = read_flag(value);
    } else if (key == "scale") {
        const auto n = read_u16(value);
        const bool allowed = n && (*n == 100 || *n == 125 || *n == 150 || *n == 175 || *n == 200);
        s.scale = allowed ? n : std::nullopt;
    } else if (key == "backup_on_save") {
        s.backup_on_save = read_flag(value);
    } else if (key == "syntax") {
        s.syntax = read_flag(value);
    } else if (key == "id_keys") {
        s.id_keys = parse_session_item(value);
    } else if (key == "filter_ctx") {
        const auto bar = value.find('|');
        const auto lines = bar == std::string_view::npos ? std::nullopt : parse_state_number(value.substr(0, bar));
        if (!lines || *lines > UINT32_MAX) {
            s.filter_ctx.reset();
        } else {
            s.filter_ctx = FilterContextSetting{static_cast<std::uint32_t>(*lines), value.substr(bar + 1) == "1"};
        }
    } else if (key == "show_ws") {
        s.show_ws = read_flag(value);
    } else if (key == "code_theme") {
        s.code_theme = code_theme_from_word(value);
    } else if (key == "show_ws_code") {
        s.show_ws_code = read_flag(value);
    } else if (key == "level_bar") {
        s.level_bar = read_flag(value);
    } else if (key == "status") {
        s.status = parse_comma_list(value);
    } else if (key == "gutter") {
        s.gutter = read_flag(value);
    } else if (key == "wrap_column") {
        s.wrap_column = read_u16(value);
        if (s.wrap_column && *s.wrap_column > 0 && *s.wrap_column < 4) s.wrap_column = 4;
    } else if (key == "ruler") {
        s.ruler = read_u16(value);
    } else if (key == "json_crumb") {
        s.json_crumb = read_flag(value);
    } else if (key == "log_sources") {
        s.log_sources = std::string(value);
    } else if (key == "alert_options") {
        s.alert_options = std::string(value);
    } else if (key == "alert") {
        if (room(s.alert)) s.alert.emplace_back(value);
    } else if (key == "tool") {
        const auto bar = value.find('|');
        if (bar != std::string_view::npos && bar > 0 && bar + 1 < value.size() && room(s.tool))
            s.tool.emplace_back(std::string(value.substr(0, bar)), std::string(value.substr(bar + 1)));
    } else if (key == "cmd") {
        if (room(s.cmd, kStateCommandsKept)) s.cmd.emplace_back(value);
    } else if (key == "shell") {
        s.shell = std::string(value);
    } else if (key == "folder") {
        s.folder = value.empty() ? std::nullopt : std::optional<std::string>(value);
    } else if (key == "folder_open") {
        s.folder_open = read_flag(value);
    } else if (key == "folder_expand") {
        if (room(s.folder_expand)) s.folder_expand.emplace_back(value);
    } else if (key == "update_check") {
        s.update_check = read_flag(value);
    } else if (key == "update_asked") {
        s.update_asked = read_flag(value);
    } else if (key == "skip_version") {
        s.skip_version = std::string(value);
    } else if (key == "seen_version") {
        s.seen_version = std::string(value);
    } else if (key == "font") {
        s.font = std::string(value);
    } else if (key == "clip") {
        if (room(s.clip, kStateClipsKept)) s.clip.push_back(unescape_clip(value));
    } else if (key == "recovery") {
        s.recovery = read_flag(value);
    } else if (key == "unpack_dir") {
        s.unpack_dir = std::string(value);
    } else if (key == "lang") {
        s.lang = std::string(value);
    } else if (key == "update_checked") {
        s.update_checked = parse_state_number(value);
    } else if (key == "recent") {
        if (room(s.recent, kStateRecentKept)) s.recent.emplace_back(value);
    } else if (key == "mark") {
        if (!room(s.mark)) return;
        if (auto h = parse_highlight(value)) s.mark.push_back(std::move(*h));
    } else if (key == "saved") {
        if (!room(s.saved)) return;
        if (auto saved = parse_saved_search(value)) s.saved.push_back(std::move(*saved));
    } else if (key == "pinned") {
        if (room(s.pinned)) s.pinned.emplace_back(value);
    } else if (key == "key") {
        const auto eq = value.find('=');
        if (eq != std::string_view::npos && room(s.key)) s.key.emplace_back(std::string(value.substr(0, eq)), std::string(value.substr(eq + 1)));
    } else if (key == "find") {
        if (room(s.find, kStateFindKept)) s.find.emplace_back(value);
    } else if (key == "fileopt") {
        if (!room(s.fileopt, kStateFileOptionsKept)) return;
        if (auto o = parse_file_options(value)) s.fileopt.push_back(std::move(*o));
    } else if (key == "tab") {
        if (!room(s.tab)) return;
        if (auto t = parse_tab_record(value)) s.tab.push_back(std::move(*t));
    } else if (key == "active") {
        s.active = parse_state_number(value).value_or(0);
    }
}

}  // namespace

std::string_view ui_theme_word(UiTheme theme) {
    const auto i = static_cast<std::size_t>(theme);
    return i < kThemeWords.size() ? kThemeWords[i] : kThemeWords[0];
}

std::optional<UiTheme> ui_theme_from_word(std::string_view word) {
    for (std::size_t i = 0; i < kThemeWords.size(); ++i) {
        if (kThemeWords[i] == word) return static_cast<UiTheme>(i);
    }
    return std::nullopt;
}

std::string_view code_theme_word(std::uint8_t code_theme) {
    return code_theme < kCodeThemeWords.size() ? kCodeThemeWords[code_theme] : kCodeThemeWords[0];
}

std::optional<std::uint8_t> code_theme_from_word(std::string_view word) {
    for (std::size_t i = 0; i < kCodeThemeWords.size(); ++i) {
        if (kCodeThemeWords[i] == word) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

SessionState SessionState::settings_only() const {
    SessionState s;
    s.font_size = font_size;
    s.dark = dark;
    s.theme = theme;
    s.cvd = cvd;
    s.scale = scale;
    s.backup_on_save = backup_on_save;
    s.syntax = syntax;
    s.show_ws = show_ws;
    s.code_theme = code_theme;
    s.show_ws_code = show_ws_code;
    s.level_bar = level_bar;
    s.status = status;
    s.gutter = gutter;
    s.wrap_column = wrap_column;
    s.ruler = ruler;
    s.json_crumb = json_crumb;
    s.font = font;
    s.lang = lang;
    s.mark = mark;
    s.key = key;
    s.saved = saved;
    return s;
}

std::string write_session_state(const SessionState& state) { return write_state_text(state, kStateHeader); }

std::string write_settings_text(const SessionState& state) {
    return write_state_text(state.settings_only(), kSettingsHeader);
}

void SessionStateReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto lf = bytes.find('\n');
        const std::string_view part = bytes.substr(0, lf);
        if (!skipping_) {
            if (line_.size() + part.size() > kStateLineLimit) {
                // Longer than any value the program writes: dropped without being held.
                skipping_ = true;
                line_.clear();
                line_.shrink_to_fit();
            } else {
                line_.append(part);
            }
        }
        if (lf == std::string_view::npos) return;
        bytes.remove_prefix(lf + 1);
        if (!skipping_) take_line(true);
        skipping_ = false;
        line_.clear();
    }
}

SessionState SessionStateReader::finish() {
    if (!skipping_ && !line_.empty()) take_line(false);
    line_.clear();
    skipping_ = false;
    return std::move(state_);
}

void SessionStateReader::take_line(bool ended_by_line_feed) {
    std::string_view line = line_;
    if (ended_by_line_feed && line.ends_with('\r')) line.remove_suffix(1);
    std::string decoded;
    if (decode_ && !utf8::is_valid(line)) {
        for (std::size_t i = 0; i < line.size();) utf8::append(decoded, utf8::next(line, i));
        line = decoded;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return;
    read_line(state_, line.substr(0, eq), line.substr(eq + 1));
}

SessionState read_session_state(std::string_view text) {
    SessionStateReader reader(false);
    reader.feed(text);
    return reader.finish();
}

}  // namespace quorvel
