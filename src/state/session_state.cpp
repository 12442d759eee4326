/*
 * Converts a SessionState to text made of a header and `key=value` lines, and reads such text
 * back. Writing walks a table of writers, one for each of the App's keys, and puts the window
 * lines anchored to a key directly after that key's own lines. Reading goes through
 * SessionStateReader, which gathers lines from byte chunks of any size, splits each at its first
 * "=" and hands the pair to read_line. Keys that read_line has no branch for are looked up among
 * the window's keys and kept in WindowLines. A new App key therefore needs a writer, the matching
 * place in kAppStateKeys and a branch in read_line.
 */
#include "state/session_state.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "utf8.h"

namespace quorvel {

namespace {

// Indexed by the value of UiTheme, so "hc-dark" at index 2 stands for the enumerator with value 2.
// The order must stay in step with the enum.
constexpr std::array<std::string_view, 4> kThemeWords = {"dark", "light", "hc-dark", "hc-light"};
// The state holds a code theme as an index into this list, while the file holds the word. The
// first word is also what code_theme_word gives for an index past the end.
constexpr std::array<std::string_view, 8> kCodeThemeWords = {
    "auto", "one-dark", "one-light", "monokai", "github-dark", "github-light", "solarized-dark", "solarized-light"};

// Appends `key=value` lines; a value holding a line break is never written.
class LineWriter {
public:
    explicit LineWriter(std::string_view header) {
        text_ = header;
        text_ += '\n';
    }
    // Returns false when nothing was written. A value such as "a\ntab=x" would otherwise come back
    // as two lines, the second one read as a tab.
    bool line(std::string_view key, std::string_view value) {
        if (has_line_break(value)) return false;
        text_ += key;
        text_ += '=';
        text_ += value;
        text_ += '\n';
        return true;
    }
    // An unset option writes no line at all, so after reading it is still unset rather than false.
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
    // Each value gets its own line under the same key; one with a line break is left out without
    // affecting the rest.
    void texts(std::string_view key, const std::vector<std::string>& values) {
        for (const std::string& v : values) line(key, v);
    }
    // Moves the text out, so the writer is finished after this call.
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// Leading empty items leave no separator, because the test is on the text so far: {"", "a"} gives
// "a". The id key reader drops empty pieces anyway.
std::string joined(const std::vector<std::string>& items, char separator) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

// One of the App's own keys and how its lines are written.
struct AppKeyWriter {
    std::string_view key;
    // A plain function pointer, which the lambdas below convert to because they capture nothing;
    // this lets the table be constexpr and its order be checked at compile time.
    void (*write)(LineWriter& w, const SessionState& s);
};

// The order of the entries is the order of the lines in the file. A writer may emit no line, one
// line or, for the list keys, several.
constexpr AppKeyWriter kAppKeyWriters[] = {
    {"font_size", [](LineWriter& w, const SessionState& s) {
         // Uses fmt's shortest form, such as 12.5, which read_float accepts whole.
         if (s.font_size) w.line("font_size", fmt::format("{}", *s.font_size));
     }},
    {"dark", [](LineWriter& w, const SessionState& s) { w.flag("dark", s.dark); }},
    {"theme", [](LineWriter& w, const SessionState& s) {
         // Following the system takes precedence over a fixed theme, and at most one `theme` line
         // results.
         if (s.theme_follows_system) {
             w.line("theme", "system");
         } else if (s.theme) {
             w.line("theme", ui_theme_word(*s.theme));
         }
     }},
    {"cvd", [](LineWriter& w, const SessionState& s) { w.flag("cvd", s.cvd); }},
    {"scale", [](LineWriter& w, const SessionState& s) { w.number("scale", s.scale); }},
    {"backup_on_save", [](LineWriter& w, const SessionState& s) { w.flag("backup_on_save", s.backup_on_save); }},
    {"syntax", [](LineWriter& w, const SessionState& s) { w.flag("syntax", s.syntax); }},
    {"id_keys", [](LineWriter& w, const SessionState& s) {
         if (!s.id_keys) return;
         std::vector<std::string> keys;
         for (const std::string& k : *s.id_keys) {
             // A key holding a comma would be read back as two keys, and one holding a line break
             // would make line() refuse the whole list, so such keys are dropped one by one. A
             // list that ends up empty is still written as `id_keys=`, which reads back as a set
             // but empty list, unlike an absent line.
             if (!has_line_break(k) && k.find(',') == std::string::npos) keys.push_back(k);
         }
         w.line("id_keys", joined(keys, ','));
     }},
    {"filter_ctx", [](LineWriter& w, const SessionState& s) {
         if (s.filter_ctx)
             w.line("filter_ctx", fmt::format("{}|{}", s.filter_ctx->lines, s.filter_ctx->whole_entry ? '1' : '0'));
     }},
    {"show_ws", [](LineWriter& w, const SessionState& s) { w.flag("show_ws", s.show_ws); }},
    {"code_theme", [](LineWriter& w, const SessionState& s) {
         // An index past the list writes no line here, whereas code_theme_word would turn it into
         // the first word.
         if (s.code_theme && *s.code_theme < kCodeThemeWords.size()) w.line("code_theme", kCodeThemeWords[*s.code_theme]);
     }},
    {"show_ws_code", [](LineWriter& w, const SessionState& s) { w.flag("show_ws_code", s.show_ws_code); }},
    {"level_bar", [](LineWriter& w, const SessionState& s) { w.flag("level_bar", s.level_bar); }},
    {"gutter", [](LineWriter& w, const SessionState& s) { w.flag("gutter", s.gutter); }},
    {"wrap_column", [](LineWriter& w, const SessionState& s) { w.number("wrap_column", s.wrap_column); }},
    {"ruler", [](LineWriter& w, const SessionState& s) { w.number("ruler", s.ruler); }},
    {"json_crumb", [](LineWriter& w, const SessionState& s) { w.flag("json_crumb", s.json_crumb); }},
    {"shell", [](LineWriter& w, const SessionState& s) { w.text("shell", s.shell); }},
    {"update_check", [](LineWriter& w, const SessionState& s) { w.flag("update_check", s.update_check); }},
    {"update_asked", [](LineWriter& w, const SessionState& s) { w.flag("update_asked", s.update_asked); }},
    {"skip_version", [](LineWriter& w, const SessionState& s) { w.text("skip_version", s.skip_version); }},
    {"seen_version", [](LineWriter& w, const SessionState& s) { w.text("seen_version", s.seen_version); }},
    {"font", [](LineWriter& w, const SessionState& s) { w.text("font", s.font); }},
    {"recovery", [](LineWriter& w, const SessionState& s) { w.flag("recovery", s.recovery); }},
    {"unpack_dir", [](LineWriter& w, const SessionState& s) { w.text("unpack_dir", s.unpack_dir); }},
    {"lang", [](LineWriter& w, const SessionState& s) { w.text("lang", s.lang); }},
    {"update_checked", [](LineWriter& w, const SessionState& s) { w.number("update_checked", s.update_checked); }},
    {"recent", [](LineWriter& w, const SessionState& s) { w.texts("recent", s.recent); }},
    {"mark", [](LineWriter& w, const SessionState& s) {
         for (const Highlight& h : s.mark) w.line("mark", highlight_text(h));
     }},
    {"saved", [](LineWriter& w, const SessionState& s) {
         for (const SavedSearch& saved : s.saved) {
             if (has_line_break(saved.name)) continue;
             w.line("saved", saved_search_text(saved));
         }
     }},
    {"pinned", [](LineWriter& w, const SessionState& s) { w.texts("pinned", s.pinned); }},
    {"key", [](LineWriter& w, const SessionState& s) {
         for (const auto& [target, chord] : s.key) {
             if (has_line_break(target)) continue;
             w.line("key", target + "=" + chord);
         }
     }},
    {"fileopt", [](LineWriter& w, const SessionState& s) {
         for (const FileOptions& o : s.fileopt) w.line("fileopt", file_options_text(o));
     }},
    {"tab", [](LineWriter& w, const SessionState& s) {
         for (const TabRecord& t : s.tab) w.line("tab", tab_record_text(t));
     }},
    {"active", [](LineWriter& w, const SessionState& s) {
         // A tab left out (its path holds a line break) must not shift which tab is active.
         std::uint64_t active = s.active;
         // Tests the same text that the `tab` writer passes to line(), so both agree on which tabs
         // are missing. With active 2 and tab 0 left out, the index written is 1. The loop is
         // bounded by s.active, not by the shrinking copy, so that every tab before the active one
         // is looked at.
         for (std::size_t i = 0; i < s.tab.size() && i < s.active; ++i) {
             if (has_line_break(tab_record_text(s.tab[i])) && active > 0) --active;
         }
         w.line("active", std::to_string(active));
     }},
};

constexpr bool writers_follow_the_key_order() {
    // Comparing the sizes first keeps the indexing below within both arrays.
    if (std::size(kAppKeyWriters) != std::size(kAppStateKeys)) return false;
    for (std::size_t i = 0; i < std::size(kAppKeyWriters); ++i) {
        if (kAppKeyWriters[i].key != kAppStateKeys[i]) return false;
    }
    return true;
}
// Window lines name the App key they follow, so an entry missing or moved here would lose or move
// their lines too; the build stops instead.
static_assert(writers_follow_the_key_order(), "the App's keys are written in the order kAppStateKeys gives");

// The window lines that follow the App's key `key`, in the order of their places.
void write_window_lines(LineWriter& w, const WindowLines& lines, std::string_view key) {
    // Pointers are sorted rather than entries, since the record is const and keeps its own order
    // by key.
    std::vector<const WindowLines::Entry*> here;
    for (const WindowLines::Entry& e : lines.entries()) {
        if (e.key.after == key) here.push_back(&e);
    }
    // Entries with an equal place keep their order in entries(), which is by key, so the same
    // state gives the same text each time.
    std::stable_sort(here.begin(), here.end(), [](const auto* a, const auto* b) { return a->key.at < b->key.at; });
    for (const WindowLines::Entry* e : here) w.texts(e->key.key, e->values);
}

std::string write_state_text(const SessionState& s, std::string_view header) {
    LineWriter w(header);
    for (const AppKeyWriter& k : kAppKeyWriters) {
        k.write(w, s);
        // Runs even when the App key itself wrote nothing, so an unset option does not take its
        // window lines with it. Lines whose `after` names no App key are not written.
        write_window_lines(w, s.lines, k.key);
    }
    return w.take();
}

// Never gives none: any value other than "1", the empty one included, reads as false. The optional
// return type only matches the fields it is assigned to.
std::optional<bool> read_flag(std::string_view value) { return value == "1"; }

std::optional<float> read_float(std::string_view value) {
    float f = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, f);
    // The whole value must be a number, so "12px" fails on ptr != end. from_chars also accepts
    // "inf" and "nan", which the isfinite test turns away.
    if (value.empty() || ec != std::errc() || ptr != end || !std::isfinite(f)) return std::nullopt;
    return f;
}

std::optional<std::uint16_t> read_u16(std::string_view value) {
    const auto n = parse_state_number(value);
    // The range is checked before the cast, which would otherwise wrap: 65535 is kept, while 65536
    // gives none instead of 0.
    if (!n || *n > UINT16_MAX) return std::nullopt;
    return static_cast<std::uint16_t>(*n);
}

// Whether a list read from the file takes one more item: lists the program itself keeps short
// stop at that length (their first items are the newest), the others at kStateListCap.
template <class T>
bool room(const std::vector<T>& list, std::size_t cap = kStateListCap) {
    return list.size() < cap;
}

// For most single-value keys the last line wins, and an unreadable one clears what an earlier line
// set. List keys add an item per line until their cap, and a record that cannot be parsed is
// passed over without using up a place.
void read_line(SessionState& s, std::string_view key, std::string_view value, std::span<const StateKey> window_keys) {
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
        // Only these five values are taken; a number between them, such as 130, leaves the scale
        // unset rather than rounded.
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
        // Without a "|" the count is none, so the branch that uses bar + 1 is never reached with
        // npos. "3|1" gives 3 lines with whole_entry on; "3|" gives 3 with it off.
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
    } else if (key == "gutter") {
        s.gutter = read_flag(value);
    } else if (key == "wrap_column") {
        s.wrap_column = read_u16(value);
        // Widths 1 to 3 are raised to 4, while 0 is kept as it is and an unreadable value stays
        // unset.
        if (s.wrap_column && *s.wrap_column > 0 && *s.wrap_column < 4) s.wrap_column = 4;
    } else if (key == "ruler") {
        s.ruler = read_u16(value);
    } else if (key == "json_crumb") {
        s.json_crumb = read_flag(value);
    } else if (key == "shell") {
        s.shell = std::string(value);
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
        // A full list is tested before parsing, so further lines cost no parsing work.
        if (!room(s.mark)) return;
        if (auto h = parse_highlight(value)) s.mark.push_back(std::move(*h));
    } else if (key == "saved") {
        if (!room(s.saved)) return;
        if (auto saved = parse_saved_search(value)) s.saved.push_back(std::move(*saved));
    } else if (key == "pinned") {
        if (room(s.pinned)) s.pinned.emplace_back(value);
    } else if (key == "key") {
        const auto eq = value.find('=');
        // Splits at the first "=", so the chord may hold one: "save=Ctrl+=" gives the target
        // "save" and the chord "Ctrl+=". The target itself must not contain "=".
        if (eq != std::string_view::npos && room(s.key)) s.key.emplace_back(std::string(value.substr(0, eq)), std::string(value.substr(eq + 1)));
    } else if (key == "fileopt") {
        if (!room(s.fileopt, kStateFileOptionsKept)) return;
        if (auto o = parse_file_options(value)) s.fileopt.push_back(std::move(*o));
    } else if (key == "tab") {
        if (!room(s.tab)) return;
        if (auto t = parse_tab_record(value)) s.tab.push_back(std::move(*t));
    } else if (key == "active") {
        // An unreadable index falls back to the first tab.
        s.active = parse_state_number(value).value_or(0);
    } else {
        // Reached only for keys without a branch above, so a window key that shares an App key's
        // name would never be read here. A key found in neither place is ignored and will not
        // appear when the state is written again.
        for (const StateKey& k : window_keys) {
            if (k.key == key) return s.lines.read(k, value);
        }
    }
}

}  // namespace

// The pointer is good only until the next set(), which erases and inserts entries.
WindowLines::Entry* WindowLines::find(std::string_view key) {
    for (Entry& e : entries_) {
        if (e.key.key == key) return &e;
    }
    return nullptr;
}

// Gives a view into the record, empty for an unknown key; it must not be used after the record
// changes.
std::span<const std::string> WindowLines::values(std::string_view key) const {
    for (const Entry& e : entries_) {
        if (e.key.key == key) return e.values;
    }
    return {};
}

std::optional<std::string_view> WindowLines::value(std::string_view key) const {
    const std::span<const std::string> all = values(key);
    if (all.empty()) return std::nullopt;
    // The last value is the current one when several are held, matching the rule that the last
    // line wins.
    return all.back();
}

// Replaces everything held under the key. An empty list removes the entry, so no entry without
// values is stored and value() can rely on back().
void WindowLines::set(const StateKey& key, std::vector<std::string> values) {
    std::erase_if(entries_, [&](const Entry& e) { return e.key.key == key.key; });
    if (values.empty()) return;
    // Kept by key, so that two records of the same lines compare equal whoever wrote them first.
    const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key.key > key.key; });
    // The old entry is already gone, so inserting before the first greater key keeps the keys
    // sorted and unique.
    entries_.insert(at, Entry{key, std::move(values)});
}

void WindowLines::set(const StateKey& key, std::optional<std::string> value) {
    std::vector<std::string> values;
    if (value) values.push_back(std::move(*value));
    set(key, std::move(values));
}

void WindowLines::read(const StateKey& key, std::string_view value) {
    // A key without a check function takes any value.
    const bool taken = !key.takes || key.takes(value);
    Entry* e = find(key.key);
    if (!key.list) {
        // One value: the last line's, or none after one the key does not take.
        set(key, taken ? std::optional<std::string>(value) : std::nullopt);
        return;
    }
    // In a list a refused value is skipped and the earlier ones stay, whereas for a single value
    // it clears the entry.
    if (!taken) return;
    // The first item goes through set() so that the new entry lands at its sorted place; later
    // items can be appended to it directly.
    if (!e) {
        set(key, std::vector<std::string>{std::string(value)});
        return;
    }
    // Once `kept` values are held, further ones are dropped, so those nearest the top of the file
    // remain.
    if (e->values.size() < key.kept) e->values.emplace_back(value);
}

WindowLines WindowLines::settings_only() const {
    WindowLines out;
    for (const Entry& e : entries_) {
        // Copying in order keeps the result sorted by key without going through set().
        if (e.key.settings) out.entries_.push_back(e);
    }
    return out;
}

std::string_view ui_theme_word(UiTheme theme) {
    const auto i = static_cast<std::size_t>(theme);
    // A value outside the list gives the first word, so the result is always one that
    // ui_theme_from_word can read.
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

// Copies field by field, so a new setting reaches the settings text only when it is added here.
// What is not copied, such as the tabs, the recent and pinned entries and the per-file options,
// keeps the value of a fresh SessionState.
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
    // Window lines are chosen by the `settings` mark of their own keys, not by name here.
    s.lines = lines.settings_only();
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

// A line may be spread over any number of calls: "font_si" followed by "ze=12\n" is one line. What
// comes after the last line feed waits in line_ for the next call or for finish().
void SessionStateReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto lf = bytes.find('\n');
        const std::string_view part = bytes.substr(0, lf);
        if (!skipping_) {
            // Counts the part already held plus the new one, so the limit applies to the whole
            // line however it is cut up. A line of exactly kStateLineLimit bytes is still kept.
            if (line_.size() + part.size() > kStateLineLimit) {
                // Longer than any value the program writes: dropped without being held.
                skipping_ = true;
                line_.clear();
                line_.shrink_to_fit();
            } else {
                line_.append(part);
            }
        }
        // Leaves skipping_ as it is, so the rest of an overlong line is still ignored when it
        // arrives in the next chunk.
        if (lf == std::string_view::npos) return;
        bytes.remove_prefix(lf + 1);
        if (!skipping_) take_line(true);
        // The line feed ends the overlong line too; reading starts afresh with the next one.
        skipping_ = false;
        line_.clear();
    }
}

SessionState SessionStateReader::finish() {
    // A last line without a line feed still counts, unless it was being skipped.
    if (!skipping_ && !line_.empty()) take_line(false);
    line_.clear();
    skipping_ = false;
    // The state is moved out, so a reader serves one text and finish() is called once, after the
    // last feed().
    return std::move(state_);
}

void SessionStateReader::take_line(bool ended_by_line_feed) {
    std::string_view line = line_;
    // Only a carriage return directly before a line feed belongs to the line ending; on an
    // unterminated last line it stays part of the value.
    if (ended_by_line_feed && line.ends_with('\r')) line.remove_suffix(1);
    // Declared outside the block because `line` may point into it until read_line has returned.
    std::string decoded;
    if (decode_ && !utf8::is_valid(line)) {
        for (std::size_t i = 0; i < line.size();) utf8::append(decoded, utf8::next(line, i));
        line = decoded;
    }
    // Only the first "=" separates, so values may hold more of them. A line without one is
    // skipped.
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return;
    read_line(state_, line.substr(0, eq), line.substr(eq + 1), window_keys_);
}

SessionState read_session_state(std::string_view text, std::span<const StateKey> window_keys) {
    // Goes through the same reader as chunked input, so the line limit and the handling of the
    // last line are the same for text already in memory.
    SessionStateReader reader(false, window_keys);
    reader.feed(text);
    return reader.finish();
}

}  // namespace quorvel
