/*
 * Moves the App's settings, lists and tabs into records that can be written as text, and back
 * again. A snapshot starts from the record loaded at start-up, is overwritten with what the App
 * holds, and then goes to the state file or a settings export; loading runs the same fields the
 * other way. Tabs open before their text is there, so saved positions, filters and per-file
 * options wait in app.memory and are applied by the per-frame function at the end. Positions and
 * filters are queued by restore_saved_tab, options by note_remembered_options, and both queues are
 * keyed by document id because tab indexes shift.
 */
#include "app/session_state.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "app/find/filter/filter_session.h"
#include "app/find/search/saved_searches.h"
#include "app/find/search/search_bar.h"
#include "app/appearance/view_commands.h"
#include "app/commands/bindings.h"
#include "app/tables/table_tabs.h"
#include "app/document/document.h"
#include "app/find/filter/filter_ops.h"
#include "app/tables/table_grid.h"
#include "app/kit/feature_record.h"
#include "app/ui/error.h"
#include "view/table_view.h"
#include "app/ui/theme.h"
#include "app/ui/ui_context.h"
#include "compare/save_diff.h"
#include "decompress/unpacked.h"
#include "file/path_compare.h"
#include "file/paths.h"
#include "i18n.h"
#include "state/data_folder.h"
#include "utf8.h"
#include "version.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The index is the value of AppSettings::shell, so the order must agree with the name test in
// apply_loaded_state: git-bash is 1, wsl is 2 and everything else is 0.
constexpr std::array<std::string_view, 3> kShellNames = {"system", "git-bash", "wsl"};

// A file its name makes a table (csv, tsv, tab) opens in the table view unless the user chose
// otherwise.
bool is_csv_name(const std::string& path) { return language_from_file_name(fs::path(path)).tag == LanguageTag::Csv; }

TabRecord tab_record_of(const Document& doc, std::string path) {
    TabRecord r;
    r.caret = doc.caret();
    r.scroll = doc.view_top();
    r.wrap = doc.wrap;
    r.bookmarks = doc.bookmarks;
    r.path = std::move(path);
    r.remote = doc.remote_location;
    return r;
}

// Puts the saved view state on a tab whose text has loaded.
void apply_view_state(Document& doc, const TabRecord& record) {
    // The file may have shrunk since the record was made, so positions are checked against the
    // loaded length. With a length of 100, a saved scroll of 250 becomes 100, a bookmark at 250 is
    // dropped and one at exactly 100 stays.
    const std::uint64_t length = doc.text_length();
    doc.set_caret(record.caret);
    doc.set_view_top(std::min(record.scroll, length));
    doc.wrap = record.wrap;
    doc.bookmarks.clear();
    for (const std::uint64_t b : record.bookmarks) {
        if (b <= length) doc.bookmarks.push_back(b);
    }
    // std::unique removes only neighbouring duplicates, so the sort has to come first: 30, 10, 30
    // becomes 10, 30, 30 and then 10, 30.
    std::sort(doc.bookmarks.begin(), doc.bookmarks.end());
    doc.bookmarks.erase(std::unique(doc.bookmarks.begin(), doc.bookmarks.end()), doc.bookmarks.end());
}

// Opens a remote tab again as it was first opened, read in place where the server allows it (a
// server that sends only whole files has it downloaded again); a tab already showing that address
// is reused. A server that is gone says so once its answer comes, as any remote open does.
Document* open_remote_tab(App& app, const std::string& location) {
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        if (app.tabs[i]->remote_location == location) {
            app.active_tab = i;
            return app.tabs[i].get();
        }
    }
    // A returned text means the open was refused at once. An empty result only means that the open
    // was accepted; the answer of the server comes later.
    if (auto refused = app.open_remote(location, 0)) {
        show_error(app, translate_format("Could not open {name}", {{"name", location}}) + ": " + *refused);
        return nullptr;
    }
    Document* doc = app.active_document();
    // The tab just opened is expected to be the active one. The address is compared again so that
    // the saved state of this record cannot land on some other tab.
    return doc && doc->remote_location == location ? doc : nullptr;
}

// Opens one saved tab (an open tab of the same file is reused) and gives it its saved view
// state and filter now or once its text has loaded. Returns the tab's document id.
std::optional<std::uint64_t> restore_saved_tab(App& app, const TabRecord& record, bool pinned,
                                               const std::optional<SessionFilter>& filter) {
    Document* doc = nullptr;
    if (record.remote && !record.remote->empty()) {
        doc = open_remote_tab(app, *record.remote);
    } else if (!record.path.empty()) {
        app.open_path(fs::path(record.path));
        doc = app.active_document();
    }
    if (!doc) return std::nullopt;
    // The pin is only ever set here, so a reused tab that is already pinned stays pinned even if
    // the record says otherwise.
    if (pinned) doc->pinned = true;
    // A reused tab may still wait for an earlier restore. Dropping that entry leaves one per
    // document, and the latest record wins.
    std::erase_if(app.memory.pending_restores, [&](const TabRestore& r) { return r.document_id == doc->id(); });
    if (doc->ready()) {
        apply_view_state(*doc, record);
        if (filter) start_session_filter(app, *doc, *filter);
    } else {
        app.memory.pending_restores.push_back(TabRestore{doc->id(), record, filter});
    }
    return doc->id();
}

// Only the query decides. When two highlights share it but differ elsewhere, merge_highlights
// keeps the one already in the list.
bool same_highlight(const Highlight& a, const Highlight& b) { return a.query == b.query; }

void merge_highlights(std::vector<Highlight>& into, const std::vector<Highlight>& more) {
    // The check runs against the growing list, so a query that appears twice in `more` is added
    // once.
    for (const Highlight& h : more) {
        const bool known = std::any_of(into.begin(), into.end(), [&](const Highlight& e) { return same_highlight(e, h); });
        if (!known) into.push_back(h);
    }
}


// Reads exactly three numbers parted by dots: "1.12.3" gives {1, 12, 3}, while "1.12" gives
// nothing because the second round finds no dot. The third round takes all the remaining text as
// its number. A leading plus sign on a part is refused here, whatever the number parser makes of
// it.
std::optional<std::array<std::uint64_t, 3>> parse_version_text(std::string_view text) {
    std::array<std::uint64_t, 3> v{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dot = i < 2 ? text.find('.') : std::string_view::npos;
        if (i < 2 && dot == std::string_view::npos) return std::nullopt;
        const auto n = parse_state_number(text.substr(0, dot));
        if (!n || text.starts_with('+')) return std::nullopt;
        v[i] = *n;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return v;
}

// Picks the most specific choice the state has: following the system, then a named theme, then the
// plain dark flag, where true gives 0 and false gives 1. A state with none of them leaves the
// settings as they are.
void apply_theme(AppSettings& s, const SessionState& state) {
    if (state.theme_follows_system) {
        s.theme_follows_system = true;
    } else if (state.theme) {
        s.theme = std::uint8_t(*state.theme);
        s.theme_follows_system = false;
    } else if (state.dark) {
        s.theme = *state.dark ? 0 : 1;
        s.theme_follows_system = false;
    }
}

// Zero is the stored form of "no column": collect_session_state writes 0 for an empty setting, and
// this turns it back into an empty one.
std::optional<std::uint16_t> column_setting(const std::optional<std::uint16_t>& stored) {
    if (!stored || *stored == 0) return std::nullopt;
    return stored;
}

// The process-wide appearance bytes that every painter reads: the code theme and the
// colour-blind-safe and high-contrast bits.
void apply_look(const AppSettings& a) {
    // These are copies of the settings, not views of them, so this has to run after the theme,
    // palette and code theme have their final values.
    set_code_theme_byte(a.code_theme);
    const bool high_contrast = a.theme == std::uint8_t(UiTheme::HighContrastDark) || a.theme == std::uint8_t(UiTheme::HighContrastLight);
    set_accessibility_bits(std::uint8_t((a.colour_blind_palette ? kColourBlindSafe : 0) | (high_contrast ? kHighContrast : 0)));
}

}  // namespace

std::optional<std::string> recordable_path(const Document& doc) {
    // A remote file, read in place or downloaded, is recorded by its address.
    if (doc.remote_location) return *doc.remote_location;
    // A temporary copy (unpacked member, standard input, downloaded file) is recorded by the
    // file it came from, or not at all.
    if (doc.is_unpacked_copy) {
        if (const auto origin = doc.origin_path()) return display_path(*origin);
        return std::nullopt;
    }
    // An empty path counts as no path, and the tab then falls back to its origin.
    if (const auto path = doc.path(); path && !path->empty()) return display_path(*path);
    if (const auto origin = doc.origin_path()) return display_path(*origin);
    return std::nullopt;
}

std::optional<TabRecord> document_session_entry(const Document& doc) {
    const auto path = recordable_path(doc);
    if (!path) return std::nullopt;
    return tab_record_of(doc, *path);
}

std::optional<FileOptions> file_options_of(const App& app, const Document& doc) {
    // A tab gets its remembered options only once its text is in. Recording it earlier would see
    // the untouched defaults, and remember_file_options would then drop the entry still waiting to
    // be applied.
    if (!doc.ready() || doc.remote_location) return std::nullopt;
    const auto path = recordable_path(doc);
    if (!path) return std::nullopt;
    FileOptions o;
    // The value 255 means detect and is left out, so only an encoding chosen for the file is
    // stored. The range check comes before the cast to the enum.
    if (doc.encoding_choice != 255 && doc.encoding_choice < kEncodingKindCount) o.encoding = EncodingKind(doc.encoding_choice);
    o.hex = doc.hex_view();
    o.follow = doc.follow;
    o.wrap = doc.wrap;
    // A read-only state that was forced on the tab is not the user's choice, so it is not
    // remembered for the file.
    o.read_only = doc.read_only() && !doc.read_only_forced;
    // A CSV file shows as a table by default; the table view records its own switch later.
    o.table = is_csv_name(*path);
    // The table layout the user made (or one handed in and not shown yet) goes with the file.
    o.table_state = remembered_table_layout(app, doc.id());
    o.path = *path;
    return o;
}

// The table flag is measured against the file name, not against false: for a csv file true is the
// default and false is worth storing, and for a log file it is the other way round.
bool file_options_are_default(const FileOptions& o) {
    return !o.encoding && !o.language && o.table == is_csv_name(o.path) && !o.hex && !o.follow && !o.read_only &&
           !o.wrap && !o.table_state;
}

void remember_file_options(std::vector<FileOptions>& list, const FileOptions& options) {
    // The old entry goes before the default check, so a file set back to its defaults is
    // forgotten. `options` must not refer to an element of `list`, since this erase may move or
    // destroy it before it is copied below.
    std::erase_if(list, [&](const FileOptions& o) { return paths_equal(o.path, options.path); });
    if (file_options_are_default(options)) return;
    list.insert(list.begin(), options);
    // New entries go in at the front, so the cut takes the oldest. A full list of 200 grows to 201
    // and loses its last entry, while replacing a known path goes 200, 199, 200 and loses none.
    if (list.size() > kFileOptionsKept) list.resize(kFileOptionsKept);
}

std::uint8_t note_remembered_options(App& app, std::uint64_t document_id, const fs::path& path) {
    auto& pending = app.memory.pending_options;
    // Keeps at most one waiting entry per document, which the options loop in
    // apply_pending_restores relies on.
    std::erase_if(pending, [&](const PendingOptions& p) { return p.document_id == document_id; });
    const std::string shown = display_path(path);
    const auto& list = app.memory.file_options;
    const auto found = std::find_if(list.begin(), list.end(), [&](const FileOptions& o) { return o.path == shown; });
    if (found == list.end()) return 255;
    // The queue holds its own copy, so later changes to the list of remembered files do not reach
    // a tab that is still loading.
    pending.push_back(PendingOptions{document_id, *found});
    return found->encoding ? std::uint8_t(*found->encoding) : std::uint8_t(255);
}

void apply_remembered_options(App& app, Document& doc) {
    auto& pending = app.memory.pending_options;
    const auto found = std::find_if(pending.begin(), pending.end(), [&](const PendingOptions& p) { return p.document_id == doc.id(); });
    if (found == pending.end()) return;
    // Copied because the erase on the next line invalidates `found`.
    const FileOptions options = found->options;
    pending.erase(found);
    doc.wrap = options.wrap;
    // Read-only is only switched on here; stored options without it leave the tab's present state
    // alone.
    if (options.read_only) doc.set_read_only(true);
    // Applied by the grid's first frame that reads the header row, and only when it still matches.
    if (options.table_state) restore_table_layout(app, doc.id(), *options.table_state);
    // A tab that already follows is skipped, so its caret is not thrown to the end a second time.
    if (options.follow && !doc.follow) {
        doc.follow = true;
        doc.set_caret(doc.text_length());
        doc.scroll_to_caret = true;
    }
}

SessionState collect_session_state(const App& app) {
    // What the App does not hold itself goes back as it was loaded.
    SessionState s = app.memory.carried;
    s.key = key_binding_pairs(app.key_bindings);
    const AppSettings& a = app.settings;
    s.font_size = a.font_size;
    // Even theme numbers are the dark ones, so 0 and 2 give true, 1 and 3 give false. This fits
    // apply_theme, which reads a lone dark flag as 0 or 1.
    s.dark = a.theme % 2 == 0;
    s.theme = UiTheme(std::min<std::uint8_t>(a.theme, 3));
    s.theme_follows_system = a.theme_follows_system;
    s.cvd = a.colour_blind_palette;
    s.scale = a.scale;
    s.backup_on_save = a.backup_on_save;
    s.syntax = a.syntax;
    s.id_keys = a.id_keys;
    s.filter_ctx = FilterContextSetting{a.filter_context, a.filter_whole_entries};
    s.show_ws = a.show_ws;
    s.show_ws_code = a.show_ws_code;
    s.level_bar = a.level_bar;
    s.gutter = a.gutter;
    s.json_crumb = a.json_crumb;
    s.code_theme = a.code_theme;
    s.wrap_column = a.wrap_column.value_or(0);
    s.ruler = a.ruler.value_or(0);
    // An index past the table is held to its last name, so 2 and 7 both give "wsl" and the lookup
    // stays inside the array.
    s.shell = std::string(kShellNames[std::min<std::size_t>(a.shell, kShellNames.size() - 1)]);
    s.update_check = a.update_check;
    s.update_asked = a.update_asked;
    s.skip_version = a.skip_version ? std::optional(version_text(*a.skip_version)) : std::nullopt;
    s.font = a.user_font ? std::optional(display_path(*a.user_font)) : std::nullopt;
    s.recovery = a.recovery_on;
    s.unpack_dir = a.unpack_dir ? std::optional(display_path(*a.unpack_dir)) : std::nullopt;
    s.lang = std::string(ui_language_code(current_ui_language()));
    // Zero stands for "no check yet" and is stored as an absent value; loading turns the absence
    // back into zero.
    s.update_checked = a.last_update_check ? std::optional(a.last_update_check) : std::nullopt;
    s.seen_version = version_text(kProgramVersion);
    s.recent.clear();
    for (const fs::path& p : app.memory.recent_files) s.recent.push_back(display_path(p));
    s.mark = app.memory.highlights;
    s.saved = app.memory.saved_searches;
    // Windows run after the settings are filled in and before the tab fields. Whatever one of them
    // put into pinned, tab, active or fileopt would be overwritten below.
    for (const auto& window : app.windows.all()) window->remember(app, s);

    s.pinned.clear();
    s.tab.clear();
    s.active = 0;
    s.fileopt = app.memory.file_options;
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        const Document& doc = *app.tabs[i];
        std::optional<TabRecord> entry = document_session_entry(doc);
        if (!entry) continue;
        if (doc.pinned) s.pinned.push_back(entry->path);
        // `active` counts recorded tabs, not open ones, because tabs without a recordable path are
        // skipped. With tabs A, X, C, where X is skipped: if C is active, its index is 1; if X is
        // active, A has already set 1, which points to C, the next recorded tab.
        if (i < app.active_tab) s.active = s.tab.size() + 1;
        if (i == app.active_tab) s.active = s.tab.size();
        s.tab.push_back(std::move(*entry));
    }
    // From the last tab to the first, so that the open tabs end first and in tab order.
    for (auto it = app.tabs.rbegin(); it != app.tabs.rend(); ++it) {
        // Works on the snapshot's copy of the list; the list held in app.memory does not change
        // when the state is collected.
        if (auto o = file_options_of(app, **it)) remember_file_options(s.fileopt, *o);
    }
    // If the active tab was skipped and no recorded tab follows it, `active` is one past the end,
    // and this brings it back to the last record.
    if (!s.tab.empty()) s.active = std::min<std::uint64_t>(s.active, s.tab.size() - 1);
    return s;
}

SessionState read_app_state(std::string_view text) { return read_session_state(text, window_state_keys()); }

SessionState session_state_round_trip(const App& app) {
    return read_app_state(write_session_state(collect_session_state(app)));
}

void save_app_session(App& app) { save_session_state(app.memory.state_file(), collect_session_state(app)); }

void save_app_session_now(App& app) { save_session_state_now(app.memory.state_file(), collect_session_state(app)); }

void tell_refused_data_folder(App& app) {
    const std::optional<fs::path> folder = refused_data_folder(app.memory.environment);
    if (!folder) return;
    show_error(app, translate_format(
        "Pendrasolve does not use its data folder {folder}: it belongs to another user or others may write to it. It "
        "starts with the default settings and saves nothing there in this session.",
        {{"folder", display_path(*folder)}}));
}

void apply_loaded_state(App& app, const LoadedState& loaded, bool reopen_tabs) {
    if (loaded.read_failed) {
        // With saving left on, the next change would replace the unread file with default
        // settings.
        app.run.session_saving = false;
        show_error(app, std::string(translate(
            "Pendrasolve could not read its settings file, so it starts with the default settings and does not save "
            "over the file in this session.")));
        return;
    }
    const SessionState& s = loaded.state;
    // Kept whole before anything is picked from it, because collect_session_state starts from this
    // record.
    app.memory.carried = s;
    app.key_bindings = build_binding_map(s.key);
    AppSettings& a = app.settings;

    if (s.update_asked) {
        a.update_asked = *s.update_asked;
    } else {
        a.update_asked = s.update_check && !*s.update_check;  // an old file that said no counts as an answer
    }
    // The check runs only after the question was answered. A file with the check on but no record
    // of an answer leaves update_asked false, and so the check stays off.
    a.update_check = a.update_asked && s.update_check.value_or(false);
    a.skip_version = s.skip_version ? parse_version_text(*s.skip_version) : std::nullopt;
    a.last_update_check = s.update_checked.value_or(0);
    a.seen_version = s.seen_version;

    app.memory.highlights = s.mark;
    app.memory.saved_searches = s.saved;
    app.memory.file_options.clear();
    // The list is stored newest first, so stopping at the limit leaves out the oldest entries.
    // Default entries do not use up places.
    for (const FileOptions& o : s.fileopt) {
        if (app.memory.file_options.size() == kFileOptionsKept) break;
        if (!file_options_are_default(o)) app.memory.file_options.push_back(o);
    }
    // Two patterns are used in this function: value_or gives an absent key a fixed default, while
    // a plain `if` leaves the value that AppSettings already has.
    a.level_bar = s.level_bar.value_or(true);
    for (const auto& window : app.windows.all()) window->restore(app, s);
    a.gutter = s.gutter.value_or(false);
    a.wrap_column = column_setting(s.wrap_column);
    a.ruler = column_setting(s.ruler);
    a.json_crumb = s.json_crumb.value_or(true);
    a.show_ws = s.show_ws.value_or(false);
    a.show_ws_code = s.show_ws_code.value_or(false);
    a.recovery_on = s.recovery.value_or(true);
    if (s.id_keys) a.id_keys = s.id_keys;
    // A missing or unknown shell name gives 0, the system shell.
    a.shell = s.shell == "git-bash" ? 1 : s.shell == "wsl" ? 2 : 0;
    if (s.filter_ctx) {
        a.filter_context = std::min<std::uint32_t>(s.filter_ctx->lines, 999);
        a.filter_whole_entries = s.filter_ctx->whole_entry;
    }
    if (s.font) a.user_font = fs::path(*s.font);

    // A missing size gives 14, and a stored one is held to the range 6 to 72, so 100 becomes 72.
    a.font_size = std::clamp(s.font_size.value_or(14.0f), 6.0f, 72.0f);
    apply_theme(a, s);
    if (s.cvd) a.colour_blind_palette = *s.cvd;
    if (s.scale) a.scale = *s.scale;
    if (s.code_theme) a.code_theme = *s.code_theme;
    if (s.syntax) a.syntax = *s.syntax;
    if (s.backup_on_save) a.backup_on_save = *s.backup_on_save;
    if (s.unpack_dir && !s.unpack_dir->empty()) a.unpack_dir = fs::path(*s.unpack_dir);
    // The copies themselves follow the choice, not only the folder window that shows it.
    set_unpacked_folder(a.unpack_dir);
    app.memory.recent_files.clear();
    for (const std::string& p : s.recent) app.memory.recent_files.emplace_back(p);
    // Comes after all the assignments above because it reads the theme, the palette switch and the
    // code theme together.
    apply_look(a);

    if (!reopen_tabs) return;
    std::vector<std::uint64_t> opened;
    for (const TabRecord& record : s.tab) {
        // Pins are matched by the recorded path text, the same string collect_session_state put
        // into both lists.
        const bool pinned = std::find(s.pinned.begin(), s.pinned.end(), record.path) != s.pinned.end();
        // A tab that could not be opened leaves a 0, so `opened` keeps the same indexes as s.tab
        // and s.active still points to the right entry. No filter is passed; only named sessions
        // bring filters back.
        opened.push_back(restore_saved_tab(app, record, pinned, std::nullopt).value_or(0));
    }
    // Pinned tabs move to the front, and the stable sort keeps the order within both groups.
    // Indexes taken before this line are no longer valid, so the active tab is found again by its
    // document id.
    if (app.tabs.size() >= 2)
        std::stable_sort(app.tabs.begin(), app.tabs.end(), [](const auto& x, const auto& y) { return x->pinned && !y->pinned; });
    if (opened.empty()) return;
    // The empty check above keeps size() - 1 from wrapping round to a huge number.
    const std::size_t wanted = std::min<std::uint64_t>(s.active, opened.size() - 1);
    if (const auto index = app.tab_index_of(opened[wanted]); index && opened[wanted] != 0) app.active_tab = *index;
}

NamedSession capture_session(const App& app) {
    NamedSession session;
    session.highlights = app.memory.highlights;
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        const Document& doc = *app.tabs[i];
        std::optional<TabRecord> entry = document_session_entry(doc);
        if (!entry) continue;
        // As in the state snapshot, this is an index among recorded tabs. Unlike there, an active
        // tab that cannot be recorded leaves session.active at its initial value.
        if (i == app.active_tab) session.active = session.tabs.size();
        session.tabs.push_back(SessionTab{std::move(*entry), doc.pinned, session_filter(app, doc.id())});
        if (auto o = file_options_of(app, doc); o && !file_options_are_default(*o)) session.file_options.push_back(*o);
    }
    return session;
}

void apply_session(App& app, const NamedSession& session) {
    // The options must be in the list before the tabs open, since note_remembered_options looks
    // them up when a file is opened. Going backwards and inserting at the front keeps the
    // session's own order.
    for (auto it = session.file_options.rbegin(); it != session.file_options.rend(); ++it)
        remember_file_options(app.memory.file_options, *it);
    merge_highlights(app.memory.highlights, session.highlights);
    std::vector<std::uint64_t> opened;
    for (const SessionTab& tab : session.tabs) {
        opened.push_back(restore_saved_tab(app, tab.record, tab.pinned, tab.filter).value_or(0));
    }
    if (app.tabs.size() > 1) {
        const Document* active = app.active_document();
        // The sort moves tabs under the active index, so the active document is held by id and its
        // index looked up afterwards.
        const std::optional<std::uint64_t> active_id = active ? std::optional(active->id()) : std::nullopt;
        std::stable_sort(app.tabs.begin(), app.tabs.end(), [](const auto& x, const auto& y) { return x->pinned && !y->pinned; });
        if (active_id) app.active_tab = app.tab_index_of(*active_id).value_or(0);
    }
    // An index out of range, or a tab that did not open, leaves the present tab active; nothing is
    // clamped here, unlike in apply_loaded_state.
    if (session.active < opened.size() && opened[session.active] != 0) {
        if (const auto index = app.tab_index_of(opened[session.active])) app.active_tab = *index;
    }
    app.session_changed();
}

std::expected<std::string, std::string> save_named_session(App& app, std::string_view name) {
    const auto path = session_file_path(name, sessions_dir(app.memory.state_file()));
    if (!path) return std::unexpected(std::string(translate("Type a name for the session.")));
    // The folder may not exist before the first session is saved, so it is made before the file is
    // written.
    if (auto made = create_private_folder(path->parent_path()); !made) return std::unexpected(io_error_message(made.error(), *path));
    if (auto written = write_file_atomically(*path, write_session_file(capture_session(app))); !written)
        return std::unexpected(io_error_message(written.error(), *path));
    // The escapes are the UTF-8 bytes of curly quotation marks. A hex escape runs on through any
    // hex digits after it, so text starting with a digit or a letter from a to f could not follow
    // one directly.
    return translate_format("Saved the session \xE2\x80\x9C{name}\xE2\x80\x9D.", {{"name", std::string(name)}});
}

void open_named_session(App& app, std::string_view name) {
    const auto path = session_file_path(name, sessions_dir(app.memory.state_file()));
    if (!path) return;
    auto bytes = read_whole_file(*path);
    // Invalid text is turned into an ordinary read error, so both failures leave through the
    // branch below before the App is changed.
    if (bytes && !utf8::is_valid(*bytes)) bytes = io_fail(IoError{IoErrorKind::InvalidData, "stream did not contain valid UTF-8", 0});
    if (!bytes) {
        show_error(app, io_error_message(bytes.error(), *path));
        return;
    }
    apply_session(app, read_session_file(*bytes));
    app.set_status(translate_format("Opened the session \xE2\x80\x9C{name}\xE2\x80\x9D.", {{"name", std::string(name)}}));
}

void delete_named_session(const App& app, std::string_view name) {
    const auto path = session_file_path(name, sessions_dir(app.memory.state_file()));
    if (!path) return;
    // The error_code form keeps fs::remove from throwing. A file that is already gone or cannot be
    // removed is passed over without a message.
    std::error_code ignored;
    fs::remove(*path, ignored);
}

void add_saved_search(App& app, std::string_view name) {
    // The list as first argument selects the other overload, which does the work; the App is told
    // of a change only when that call reports one.
    if (add_saved_search(app.memory.saved_searches, name, search_bar_query(app), search_bar_invert(app),
                         search_bar_column(app)))
        app.session_changed();
}

std::expected<void, std::string> write_settings_file(const App& app, const fs::path& path) {
    // The user chose this file: it is replaced whole, so a failed write keeps what was there.
    if (auto written = write_file_atomically(path, write_settings_text(collect_session_state(app))); !written)
        return std::unexpected(io_error_message(written.error(), path));
    return {};
}

// Applies a file over the running App. Unlike start-up loading, a key missing from the file mostly
// leaves the present value alone, and highlights and saved searches are merged rather than
// replaced. The file is read before the first assignment, so a read error changes nothing.
std::expected<void, std::string> apply_settings_file(App& app, const fs::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return std::unexpected(io_error_message(bytes.error(), path));
    const SessionState s = read_app_state(decode_state_text(*bytes));
    AppSettings& a = app.settings;
    if (s.theme_follows_system) {
        a.theme_follows_system = true;
    } else if (s.dark) {
        // A named theme wins over the dark flag when both are present. With the flag alone, true
        // gives Dark and false gives Light.
        a.theme = std::uint8_t(s.theme.value_or(*s.dark ? UiTheme::Dark : UiTheme::Light));
        a.theme_follows_system = false;
    } else if (s.theme) {
        a.theme = std::uint8_t(*s.theme);
        a.theme_follows_system = false;
    }
    if (s.cvd) a.colour_blind_palette = *s.cvd;
    if (s.scale) a.scale = *s.scale;
    if (s.code_theme) a.code_theme = *s.code_theme;
    if (s.font_size) a.font_size = std::clamp(*s.font_size, 6.0f, 72.0f);
    if (s.backup_on_save) a.backup_on_save = *s.backup_on_save;
    if (s.syntax) a.syntax = *s.syntax;
    if (s.level_bar) a.level_bar = *s.level_bar;
    if (s.show_ws) a.show_ws = *s.show_ws;
    if (s.show_ws_code) a.show_ws_code = *s.show_ws_code;
    if (s.gutter) a.gutter = *s.gutter;
    if (s.json_crumb) a.json_crumb = *s.json_crumb;
    // A whole state file imported brings its settings only: the windows keep their lists and places.
    const SessionState settings = s.settings_only();
    for (const auto& window : app.windows.all()) window->restore(app, settings);
    // A stored 0 switches the column off, while a missing key keeps the present column.
    if (s.wrap_column) a.wrap_column = column_setting(s.wrap_column);
    if (s.ruler) a.ruler = column_setting(s.ruler);
    // Inside a frame the imported theme and zoom show at once, not only after a restart.
    apply_appearance(app, thread_ui_context());
    merge_highlights(app.memory.highlights, s.mark);
    for (const SavedSearch& imported : s.saved) {
        auto& list = app.memory.saved_searches;
        // Saved searches are matched by name: an imported one replaces its namesake in place and
        // keeps that position, and a new name goes to the end.
        const auto same = std::find_if(list.begin(), list.end(), [&](const SavedSearch& e) { return e.name == imported.name; });
        if (same != list.end()) {
            *same = imported;
        } else {
            list.push_back(imported);
        }
    }
    // A file without key bindings keeps the present ones instead of resetting them.
    if (!s.key.empty()) app.key_bindings = build_binding_map(s.key);
    bool chinese = false;
    if (s.lang) {
        // An unknown language code leaves the interface language as it is.
        if (const auto lang = ui_language_from_code(*s.lang)) {
            set_ui_language(*lang);
            chinese = ui_language_code(*lang) == "zh";
        }
    }
    // Fonts are installed into the interface context, when there is one.
    ImGuiContext* ui = thread_ui_context();
    // Without an interface context or a font loader this whole step is skipped, and a font named
    // in the file is not taken into the settings.
    if (ui && app.services.load_user_font) {
        if (s.font && !s.font->empty()) {
            const FontChoice choice = fs::path(*s.font);
            if (app.services.load_user_font(ui, choice)) a.user_font = choice;  // one that does not load is dropped
        } else if (chinese) {
            // The Chinese fallback font comes with the fonts installed again.
            (void)app.services.load_user_font(ui, a.user_font);
        }
    }
    app.session_changed();
    return {};
}

void export_settings_to(App& app, const fs::path& path) {
    if (auto written = write_settings_file(app, path); !written) {
        show_error(app, written.error());
        return;
    }
    app.set_status(translate_format("Settings saved to {file}.", {{"file", display_path(path)}}));
}

void import_settings_from(App& app, const fs::path& path) {
    if (auto applied = apply_settings_file(app, path); !applied) {
        show_error(app, applied.error());
        return;
    }
    app.set_status(std::string(translate("Settings imported.")));
}

// Runs in two passes whose order matters. Remembered options come first, as following a file moves
// the caret to its end; the saved view state comes second, so its caret and wrap are the ones that
// stay.
void apply_pending_restores(App& app) {
    auto& options = app.memory.pending_options;
    for (std::size_t i = 0; i < options.size();) {
        Document* doc = app.find_tab(options[i].document_id);
        // A tab that was closed or failed to load will not become ready, so its entry is dropped
        // here instead of waiting on. The index stays put, as the next entry slides into this
        // place.
        if (!doc || doc->load_state.phase == LoadPhase::Failed) {
            options.erase(options.begin() + std::ptrdiff_t(i));
        } else if (doc->ready()) {
            // The loop moves on only because this call erases the entry, so it must keep removing
            // the one that belongs to this document.
            apply_remembered_options(app, *doc);  // takes the entry out
        } else {
            ++i;
        }
    }
    auto& pending = app.memory.pending_restores;
    // The first loaded tab in tab order whose filter waits, if any.
    std::optional<std::size_t> first_filter_tab;
    for (auto it = pending.begin(); it != pending.end();) {
        Document* doc = app.find_tab(it->document_id);
        if (!doc || doc->load_state.phase == LoadPhase::Failed) {
            it = pending.erase(it);
            continue;
        }
        if (!doc->ready()) {
            ++it;
            continue;
        }
        // An entry whose filter waits stays queued for further frames. Without the flag, each of
        // those frames would put the caret and scroll back and undo what the user did meanwhile.
        if (!it->view_applied) apply_view_state(*doc, it->record);
        it->view_applied = true;
        if (!it->filter) {
            it = pending.erase(it);
            continue;
        }
        const std::size_t index = *app.tab_index_of(doc->id());
        // The lowest tab index wins, not the oldest entry: with filters waiting on tabs 4 and 2,
        // tab 2 starts in this frame and tab 4 in a later one.
        if (!first_filter_tab || index < *first_filter_tab) first_filter_tab = index;
        ++it;
    }
    // Restored filters start one per frame, so that a session of many filtered tabs does not
    // start all their walks over the files at once.
    if (!first_filter_tab) return;
    Document& doc = *app.tabs[*first_filter_tab];
    // An entry is sure to be found, since first_filter_tab is set only from one that was left in
    // the queue.
    const auto entry = std::find_if(pending.begin(), pending.end(), [&](const TabRestore& r) { return r.document_id == doc.id(); });
    // Copied before the erase, which would leave a reference into the entry dangling.
    const SessionFilter filter = *entry->filter;
    pending.erase(entry);
    start_session_filter(app, doc, filter);
}


}  // namespace quorvel
