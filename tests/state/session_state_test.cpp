// The state file's text form: every key read as its rules say, damaged files read as far as
// they go, and what the writer writes reads back as the same record.
#include <gtest/gtest.h>

#include "state/session_state.h"

namespace quorvel {
namespace {

// Window keys of the shapes the windows declare (each window's own rows are checked with the App
// in tests/app/session_state_test.cpp): single values and lists, short lists, a list that skips
// values it does not take, a settings key, several keys at one place.
constexpr bool takes_tool(std::string_view v) {
    // Only the first bar counts, and it needs text on both sides: "|cmd" fails with the bar at 0,
    // "name|" fails because 4 + 1 is not below the size 5, and "a|b|c" passes with the bar at 1.
    const auto bar = v.find('|');
    return bar != std::string_view::npos && bar > 0 && bar + 1 < v.size();
}
// An empty value is refused, and for this single-value key the refusal also wipes an earlier line:
// folder=/x followed by folder= reads as no folder.
constexpr bool takes_root(std::string_view v) { return !v.empty(); }
// The settings mark carries this key into write_settings_text; folder, tool and find lack it and
// are left out there.
constexpr StateKey kStatus{.key = "status", .after = "level_bar", .settings = true};
// Five keys share the place after json_crumb, and their at numbers 1 to 5 settle the order among
// them. KeysInWriterOrder expects log_sources, alert_options, alert, tool, cmd, so a changed
// number shows up there.
constexpr StateKey kLogSources{.key = "log_sources", .after = "json_crumb", .at = 1};
constexpr StateKey kAlertOptions{.key = "alert_options", .after = "json_crumb", .at = 2};
constexpr StateKey kAlert{.key = "alert", .after = "json_crumb", .at = 3, .list = true};
constexpr StateKey kTool{.key = "tool", .after = "json_crumb", .at = 4, .list = true, .takes = takes_tool};
// The kept limit works while reading: the first kStateCommandsKept lines stay and later ones are
// dropped.
constexpr StateKey kCmd{.key = "cmd", .after = "json_crumb", .at = 5, .list = true, .kept = kStateCommandsKept};
constexpr StateKey kFolder{.key = "folder", .after = "shell", .at = 1, .takes = takes_root};
constexpr StateKey kFolderOpen{.key = "folder_open", .after = "shell", .at = 2};
constexpr StateKey kFolderExpand{.key = "folder_expand", .after = "shell", .at = 3, .list = true};
constexpr StateKey kClip{.key = "clip", .after = "font", .list = true, .kept = kStateClipsKept};
constexpr StateKey kFind{.key = "find", .after = "key", .list = true, .kept = kStateFindKept};
// Listed out of their places: the writer orders them.
constexpr StateKey kWindowKeys[] = {kFind, kClip, kFolderExpand, kFolderOpen, kFolder, kCmd, kTool, kAlert, kAlertOptions, kLogSources, kStatus};

// Without kWindowKeys the reader skips status, tool or find lines as unknown keys, so a test that
// looks at window lines has to come through here or pass the keys itself.
SessionState read_state(std::string_view text) { return read_session_state(text, kWindowKeys); }

std::vector<std::string> values(const SessionState& s, std::string_view key) {
    // Copies the lines into strings of their own, so that a test can compare them with a plain
    // vector; a key without lines gives an empty vector.
    const auto v = s.lines.values(key);
    return {v.begin(), v.end()};
}

// A record with every field present, for the round trip.
SessionState full_state() {
    // An optional field left unset here is absent from the text, and KeysInWriterOrder then stops
    // at its key. A new field needs a value here and its key in that test's list.
    SessionState s;
    s.font_size = 13.5f;
    s.dark = true;
    s.theme = UiTheme::HighContrastDark;
    // False is a value of its own, different from unset: it has to appear in the text and read
    // back as false rather than as absent.
    s.cvd = false;
    s.scale = 150;
    s.backup_on_save = true;
    s.syntax = false;
    // The leading space in " span" has to survive the round trip, because id keys are split at
    // commas without trimming.
    s.id_keys = std::vector<std::string>{"trace_id", " span"};
    s.filter_ctx = FilterContextSetting{3, true};
    s.show_ws = true;
    s.code_theme = 6;
    s.show_ws_code = false;
    s.level_bar = true;
    // Window lines are held as text, so the fields go through status_fields_text before they are
    // stored.
    s.lines.set(kStatus, std::optional(status_fields_text(StatusFields{true, false, true, false, false, false, true})));
    s.gutter = true;
    s.wrap_column = 0;
    s.ruler = 100;
    s.json_crumb = false;
    s.lines.set(kLogSources, std::optional<std::string>("host|journal|docker|lines|500|60|1|0"));
    s.lines.set(kAlertOptions, std::optional<std::string>("101"));
    s.lines.set(kAlert, std::vector<std::string>{"rc|ERROR|FATAL"});
    s.lines.set(kTool, std::vector<std::string>{"fmt|jq . {file}"});
    s.lines.set(kCmd, std::vector<std::string>{"sort -u"});
    s.shell = "system";
    s.lines.set(kFolder, std::optional<std::string>("/srv/logs"));
    s.lines.set(kFolderOpen, std::optional<std::string>("1"));
    s.lines.set(kFolderExpand, std::vector<std::string>{"/srv/logs/a", "/srv/logs/b"});
    s.update_check = false;
    s.update_asked = true;
    s.skip_version = "1.2.3";
    s.seen_version = "1.2.4";
    s.font = "/fonts/x.ttf";
    // The writer leaves out values with line breaks, so a clip is escaped before it is stored: the
    // break becomes a backslash and "n", and the closing backslash becomes two.
    s.lines.set(kClip, std::vector<std::string>{escape_clip("line one\nline two\\"), "x"});
    s.recovery = true;
    s.unpack_dir = "/tmp/u";
    s.lang = "de";
    s.update_checked = 1700000000;
    s.recent = {"/a.log", "/b.log"};
    s.mark = {Highlight{true, 2, SearchQuery{"warn|err", true, false, false, false}}};
    s.saved = {SavedSearch{"errors", SearchQuery{"ERROR", false, true, false, false}, true, 2}};
    s.pinned = {"/a.log"};
    // An empty second part is still an entry: it is written as key=Find= and has to come back with
    // its name.
    s.key = {{"Save", "Ctrl+S"}, {"Find", ""}};
    s.lines.set(kFind, std::vector<std::string>{"rc|x"});
    FileOptions o;
    o.encoding = EncodingKind::Utf16Le;
    o.hex = true;
    o.path = "/a.log";
    s.fileopt = {o};
    s.tab = {TabRecord{10, 4, false, {1, 2}, "/a.log", std::nullopt}, TabRecord{0, 0, true, {}, "/b.log", std::string("ssh://h/b")}};
    s.active = 1;
    return s;
}

TEST(SessionStateText, EveryFieldRoundTrips) {
    const SessionState s = full_state();
    const std::string text = write_session_state(s);
    EXPECT_TRUE(text.starts_with("# Quorvel session state\nfont_size=13.5\ndark=1\ntheme=hc-dark\n")) << text;
    // The empty piece between the two bars is the tab's empty number list. Byte 0x1F parts the
    // path from the address, and the escape ends before "s" because that is no hex digit.
    EXPECT_TRUE(text.ends_with("tab=0|0|1||/b.log\x1Fssh://h/b\nactive=1\n")) << text;
    // With no carriage return in the text, the loop below turns each line end into exactly one CR
    // LF pair.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(read_state(text), s);
    // Windows line ends read the same.
    std::string crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    EXPECT_EQ(read_state(crlf), s);
}

TEST(SessionStateText, KeysInWriterOrder) {
    const std::string text = write_session_state(full_state());
    const std::vector<std::string> order = {
        "font_size", "dark", "theme", "cvd", "scale", "backup_on_save", "syntax", "id_keys", "filter_ctx", "show_ws",
        "code_theme", "show_ws_code", "level_bar", "status", "gutter", "wrap_column", "ruler", "json_crumb",
        "log_sources", "alert_options", "alert", "tool", "cmd", "shell", "folder", "folder_open", "folder_expand",
        "update_check", "update_asked", "skip_version", "seen_version", "font", "clip", "recovery", "unpack_dir", "lang",
        "update_checked", "recent", "mark", "saved", "pinned", "key", "find", "fileopt", "tab", "active"};
    std::size_t at = 0;
    for (const std::string& key : order) {
        // The line break before and the equals sign after make this match a whole key: "font" is
        // not found in font_size, nor "key" in id_keys. Since the search starts at the previous
        // key, one written too early is not found.
        const auto found = text.find("\n" + key + "=", at);
        ASSERT_NE(found, std::string::npos) << key;
        // Steps past the line break just matched, so the same line cannot match again, while the
        // break that ends it is still ahead for the next key.
        at = found + 1;
    }
}

// Each row: the file's text and a check of what it reads as.
struct ReadCase {
    const char* what;
    // A string and not a plain literal, since one row holds a zero byte and another builds a value
    // of a megabyte at run time.
    std::string text;
    // The ASSERT macros need a function that returns void. A failed one leaves just this row's
    // check, and the loop goes on with the next row.
    std::function<void(const SessionState&)> check;
};

TEST(SessionStateText, ReadsDamagedAndUnusualFiles) {
    const std::vector<ReadCase> cases = {
        {"header only", "# Quorvel session state\n", [](const SessionState& s) { EXPECT_EQ(s, SessionState{}); }},
        {"empty", "", [](const SessionState& s) { EXPECT_EQ(s, SessionState{}); }},
        {"foreign bytes", std::string("\x00\xff\xfe garbage\n==\n=x\n", 16), [](const SessionState& s) { EXPECT_EQ(s, SessionState{}); }},
        {"cut short inside a record", "recent=/a\ntab=1|2|0|", [](const SessionState& s) {
             EXPECT_EQ(s.recent, std::vector<std::string>{"/a"});
             // "1|2|0|" splits into four fields, the last one empty, and a tab needs five. The
             // record is dropped, while the complete recent line before it stays.
             EXPECT_TRUE(s.tab.empty());
         }},
        {"cut short inside a key", "dark=1\nfont_si", [](const SessionState& s) {
             EXPECT_EQ(s.dark, true);
             // The last line has no equals sign, so it is no key line at all and leaves the field
             // absent.
             EXPECT_FALSE(s.font_size);
         }},
        {"wrong version header", "# Quorvel session state v99\ndark=1\n", [](const SessionState& s) { EXPECT_EQ(s.dark, true); }},
        {"unknown keys and keys with spaces", "colour=red\ndark =1\n dark=1\nDARK=1\n", [](const SessionState& s) {
             // Keys are compared byte for byte, without trimming or folding case: "dark ", " dark"
             // and "DARK" are three unknown keys.
             EXPECT_EQ(s, SessionState{});
         }},
        {"booleans", "dark=yes\ncvd=\ngutter=1\n", [](const SessionState& s) {
             // A flag line whose value is not 1, here "yes" or nothing, reads as false and not as
             // absent.
             EXPECT_EQ(s.dark, false);
             EXPECT_EQ(s.cvd, false);
             EXPECT_EQ(s.gutter, true);
         }},
        {"theme system then light", "theme=system\ntheme=light\n", [](const SessionState& s) {
             // The two lines fill two fields: system sets the flag, and the light line after it
             // sets the theme without clearing that flag.
             EXPECT_TRUE(s.theme_follows_system);
             EXPECT_EQ(s.theme, UiTheme::Light);
         }},
        {"unknown theme", "theme=light\ntheme=pink\n", [](const SessionState& s) { EXPECT_FALSE(s.theme); }},
        {"scale", "scale=110\n", [](const SessionState& s) { EXPECT_FALSE(s.scale); }},
        {"scale with plus", "scale=+150\n", [](const SessionState& s) { EXPECT_EQ(s.scale, 150); }},
        {"huge scale", "scale=99999999999999999999999\n", [](const SessionState& s) { EXPECT_FALSE(s.scale); }},
        {"wrap column 2", "wrap_column=2\nruler=0\n", [](const SessionState& s) {
             // A wrap column of 2 is raised to 4. Zero must escape that raise, since full_state
             // expects a wrap column of 0 to read back as 0.
             EXPECT_EQ(s.wrap_column, 4);
             EXPECT_EQ(s.ruler, 0);
         }},
        {"wrap column bad", "wrap_column=x\nruler=70000\n", [](const SessionState& s) {
             EXPECT_FALSE(s.wrap_column);
             // 70000 is refused as a whole, not cut down to the largest ruler allowed.
             EXPECT_FALSE(s.ruler);
         }},
        {"filter context", "filter_ctx=3|11\n", [](const SessionState& s) {
             ASSERT_TRUE(s.filter_ctx);
             EXPECT_EQ(s.filter_ctx->lines, 3u);
             // The part after the bar has to be exactly "1" to count as true, so "11" gives false
             // while the 3 before it is still used.
             EXPECT_FALSE(s.filter_ctx->whole_entry);
         }},
        {"filter context without bar", "filter_ctx=3\n", [](const SessionState& s) { EXPECT_FALSE(s.filter_ctx); }},
        {"filter context too large", "filter_ctx=4294967296|1\n", [](const SessionState& s) { EXPECT_FALSE(s.filter_ctx); }},
        {"id keys", "id_keys=a,,b\n", [](const SessionState& s) {
             EXPECT_EQ(s.id_keys, (std::vector<std::string>{"a", "b"}));
         }},
        {"id keys empty", "id_keys=\n", [](const SessionState& s) {
             // A present but empty list differs from an absent one, so the optional has to be set
             // before its content is looked at.
             ASSERT_TRUE(s.id_keys);
             EXPECT_TRUE(s.id_keys->empty());
         }},
        {"key bindings", "key=Save\nkey=Save=\nkey=Find=Ctrl+F=x\n", [](const SessionState& s) {
             // The value splits at its first equals sign, so Find keeps "Ctrl+F=x" whole.
             EXPECT_EQ(s.key, (std::vector<std::pair<std::string, std::string>>{{"Save", ""}, {"Find", "Ctrl+F=x"}}));
         }},
        {"tools", "tool=|cmd\ntool=name|\ntool=a|b|c\n", [](const SessionState& s) {
             // In a list key a line that takes refuses is skipped by itself and the lines around
             // it stay.
             EXPECT_EQ(values(s, "tool"), std::vector<std::string>{"a|b|c"});
         }},
        {"font sizes", "font_size=inf\n", [](const SessionState& s) { EXPECT_FALSE(s.font_size); }},
        {"font size nan", "font_size=14\nfont_size=NaN\n", [](const SessionState& s) { EXPECT_FALSE(s.font_size); }},
        {"font size huge", "font_size=1e999\n", [](const SessionState& s) { EXPECT_FALSE(s.font_size); }},
        {"folder_open before folder", "folder_open=1\n", [](const SessionState& s) {
             // Window lines are not checked against each other: folder_open is kept even though no
             // folder came with it.
             EXPECT_EQ(s.lines.value("folder_open"), "1");
             EXPECT_FALSE(s.lines.value("folder"));
         }},
        {"empty folder", "folder=/x\nfolder=\nfont=\n", [](const SessionState& s) {
             EXPECT_FALSE(s.lines.value("folder"));
             // Unlike folder, font accepts empty text: font= gives a present, empty string.
             EXPECT_EQ(s.font, std::string());
         }},
        {"bad numbers", "active=-1\nupdate_checked=12x\n", [](const SessionState& s) {
             // The active index has no absent state, so a number that cannot be read, such as -1,
             // leaves it at 0.
             EXPECT_EQ(s.active, 0u);
             // One stray letter spoils the whole number: 12x is not read as 12.
             EXPECT_FALSE(s.update_checked);
         }},
        {"huge active", "active=18446744073709551616\n", [](const SessionState& s) { EXPECT_EQ(s.active, 0u); }},
        {"code theme", "code_theme=monokai\ncode_theme=Monokai\n", [](const SessionState& s) { EXPECT_FALSE(s.code_theme); }},
        {"status", "status=\n", [](const SessionState& s) { EXPECT_EQ(s.lines.value("status"), ""); }},
        {"a single value seen twice keeps the last", "log_sources=a\nlog_sources=b\n", [](const SessionState& s) {
             EXPECT_EQ(values(s, "log_sources"), std::vector<std::string>{"b"});
         }},
        {"malformed records dropped", "mark=1||r|x\nsaved=a|b\nfileopt=||||\ntab=1|2\nmark=0|1||ok\n", [](const SessionState& s) {
             // Of the five lines one survives. The first mark has an empty colour, saved and tab
             // have too few fields, and fileopt has five fields but an empty path.
             ASSERT_EQ(s.mark.size(), 1u);
             EXPECT_EQ(s.mark[0].query.pattern, "ok");
             EXPECT_TRUE(s.saved.empty() && s.fileopt.empty() && s.tab.empty());
         }},
        {"a huge value", "recent=" + std::string(1 << 20, 'a') + "\ndark=1\n", [](const SessionState& s) {
             ASSERT_EQ(s.recent.size(), 1u);
             // 1 << 20 is 1048576 bytes, so kStateLineLimit has to lie above that; with a lower
             // limit this line would be skipped whole.
             EXPECT_EQ(s.recent[0].size(), std::size_t(1) << 20);
             EXPECT_EQ(s.dark, true);
         }},
        {"value keeps equals signs and spaces", "lang= de=x \n", [](const SessionState& s) { EXPECT_EQ(s.lang, " de=x "); }},
        {"lone carriage returns stay in the value", "lang=de\rx\n", [](const SessionState& s) { EXPECT_EQ(s.lang, "de\rx"); }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(read_state(c.text));
    }
}

// The reader keeps the lines of the window keys it is given and no others: a key no window
// declares is skipped as any unknown key is, and is therefore never written back.
TEST(SessionStateText, WindowLinesOnlyForTheKeysGiven) {
    const std::string text = "# Quorvel session state\nstatus=eol\nfind=a\nfind=b\ncolour=red\n";
    // Called without window keys, the reader drops even status and find, and what remains equals
    // an empty record.
    EXPECT_EQ(read_session_state(text), SessionState{});
    const SessionState s = read_state(text);
    EXPECT_EQ(values(s, "status"), std::vector<std::string>{"eol"});
    EXPECT_EQ(values(s, "find"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(s.lines.values("colour").empty());
    // The places hold although neither level_bar nor key is written: status still comes before
    // find. The active line is written even when there are no tabs.
    EXPECT_EQ(write_session_state(s), "# Quorvel session state\nstatus=eol\nfind=a\nfind=b\nactive=0\n");
    SessionState cleared = s;
    cleared.lines.set(kFind, std::vector<std::string>{});
    cleared.lines.set(kStatus, std::optional<std::string>());
    EXPECT_EQ(cleared, SessionState{}) << "a key set to nothing is absent";
}

TEST(SessionStateText, WriterLeavesOutWhatWouldBreakALine) {
    SessionState s;
    s.theme_follows_system = true;
    s.theme = UiTheme::Light;
    s.wrap_column = 0;
    s.id_keys = std::vector<std::string>{};
    // One item with a line break costs only its own line; "ok" from the same list is still
    // written.
    s.lines.set(kFind, std::vector<std::string>{"one\ntwo", "ok"});
    // The reader would keep a lone carriage return inside a value, yet the writer leaves out such
    // a line too.
    s.lines.set(kCmd, std::vector<std::string>{"a\rb"});
    s.recent = {"/bad\nname", "/good"};
    s.saved = {SavedSearch{"x", SearchQuery{"a\nb"}, false, {}}, SavedSearch{"y", SearchQuery{"c"}, false, {}}};
    s.mark = {Highlight{true, 0, SearchQuery{"m\nn"}}};
    s.lines.set(kTool, std::vector<std::string>{"t|x\ny"});
    s.lines.set(kLogSources, std::optional<std::string>("a\nb"));
    // The first tab cannot be written, so the second moves from index 1 to 0 and active has to
    // follow; an unchanged 1 would point past the single tab that is read back.
    s.tab = {TabRecord{1, 0, false, {}, "/bad\nfile", std::nullopt}, TabRecord{2, 0, false, {}, "/next", std::nullopt}};
    s.active = 1;
    const std::string text = write_session_state(s);
    // In saved=y||0||c the empty pieces are no flags and no column, and the 0 is the negate flag.
    // The theme line says system, although a concrete theme is set as well.
    EXPECT_EQ(text,
              "# Quorvel session state\ntheme=system\nid_keys=\nwrap_column=0\nrecent=/good\nsaved=y||0||c\nfind=ok\n"
              "tab=2|0|0||/next\nactive=0\n");
    const SessionState back = read_state(text);
    // Stops the test when no tab came back, because the next line indexes the list.
    ASSERT_EQ(back.tab.size(), 1u);
    EXPECT_EQ(back.tab[back.active].path, "/next") << "the active tab is still the one that was active";
}

TEST(SessionStateText, SettingsFileHoldsOnlyTheSettings) {
    SessionState s = full_state();
    s.theme_follows_system = true;
    const std::string text = write_settings_text(s);
    EXPECT_TRUE(text.starts_with("# Quorvel settings\n")) << text;
    EXPECT_NE(text.find("\ntheme=hc-dark\n"), std::string::npos) << "a concrete theme, never system";
    for (const char* left_out : {"recent=", "tab=", "pinned=", "fileopt=", "find=", "clip=", "cmd=", "tool=", "alert=",
                                 "alert_options=", "shell=", "log_sources=", "id_keys=", "filter_ctx=", "folder=",
                                 "unpack_dir=", "recovery=", "update_check=", "skip_version=", "seen_version="}) {
        // The line break in front limits the search to line starts, so the same letters inside a
        // pattern or a path do not count.
        EXPECT_EQ(text.find(std::string("\n") + left_out), std::string::npos) << left_out;
    }
    // The ordinary reader takes this text although its first line differs, because the header is
    // not checked.
    const SessionState back = read_state(text);
    EXPECT_EQ(back.lines.value("status"), s.lines.value("status")) << "a window key the settings carry";
    EXPECT_EQ(back.saved, s.saved);
    EXPECT_EQ(back.mark, s.mark);
    EXPECT_EQ(back.key, s.key);
    EXPECT_EQ(back.font, s.font);
    EXPECT_EQ(back.lang, s.lang);
    EXPECT_EQ(back.font_size, s.font_size);
    // A pattern that looks like the header is carried unchanged.
    SessionState odd;
    odd.saved = {SavedSearch{"h", SearchQuery{"# Quorvel session state"}, false, {}}};
    EXPECT_EQ(read_session_state(write_settings_text(odd)).saved, odd.saved);
}

// A file of any size keeps only what the program itself would keep: the short lists their
// first (newest) items, every other list its first kStateListCap, and a line beyond any value
// the writer writes is skipped whole, also when it arrives in many pieces.
TEST(SessionStateText, ReadingKeepsOnlyWhatTheListsHold) {
    std::string text = std::string(kStateHeader) + "\n";
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(i);
        // A thousand of each, numbered from 0, is more than the short lists hold, so the numbers
        // left over show which end was kept. Each fileopt line needs its five fields and a path,
        // or it would be dropped as malformed.
        text += "recent=/r" + n + "\nfind=f" + n + "\ncmd=c" + n + "\nclip=k" + n + "\nfileopt=||w||/o" + n + "\n";
    }
    // Five more than the cap, so a reader without the cap would return kStateListCap + 5 items.
    for (std::size_t i = 0; i < kStateListCap + 5; ++i) text += "pinned=/p" + std::to_string(i) + "\n";
    // The ten bytes of "tool=long|" push this line past kStateLineLimit. It has text on both sides
    // of the bar, so takes_tool would accept it and its length alone keeps it out.
    text += "tool=long|" + std::string(kStateLineLimit, 'x') + "\n";
    text += "tool=short|run\nlang=de\n";
    struct Case {
        const char* name;
        std::size_t piece;  // 0: the whole text at once
    };
    // Pieces of 7 bytes end in the middle of keys and values, and the over-long line spans many
    // pieces of either size, so the reader has to remember between calls that it is skipping.
    for (const Case c : {Case{"at once", 0}, Case{"in pieces of 7 bytes", 7}, Case{"in pieces of 64 KiB", 65536}}) {
        SCOPED_TRACE(c.name);
        SessionState s;
        if (c.piece == 0) {
            s = read_state(text);
        } else {
            SessionStateReader reader(true, kWindowKeys);
            // The last piece may be shorter: substr cuts the count down to what is left of the
            // text.
            for (std::size_t at = 0; at < text.size(); at += c.piece) reader.feed(std::string_view(text).substr(at, c.piece));
            s = reader.finish();
        }
        ASSERT_EQ(s.recent.size(), kStateRecentKept);
        EXPECT_EQ(s.recent.front(), "/r0");
        // Fifteen lines are kept, /r0 to /r14, so the first ones in the file win and not the last
        // ones read.
        EXPECT_EQ(s.recent.back(), "/r14");
        EXPECT_EQ(s.lines.values("find").size(), kStateFindKept);
        EXPECT_EQ(s.lines.values("cmd").size(), kStateCommandsKept);
        EXPECT_EQ(s.lines.values("clip").size(), kStateClipsKept);
        EXPECT_EQ(s.fileopt.size(), kStateFileOptionsKept);
        EXPECT_EQ(s.pinned.size(), kStateListCap);
        ASSERT_EQ(s.lines.values("tool").size(), 1u) << "the over-long line is skipped, the next one read";
        EXPECT_EQ(s.lines.values("tool")[0], "short|run");
        EXPECT_EQ(s.lang, "de");
    }
    // Fed as bytes of a file: invalid UTF-8 becomes U+FFFD, also when a piece ends inside it.
    SessionStateReader reader(true);
    // 0xC3 opens a two-byte character, but the next piece starts with a line break, which cannot
    // continue it. The lone byte becomes one U+FFFD, and the break still ends the line.
    reader.feed("lang=d\xC3");
    reader.feed("\nrecent=/x\r\n");
    const SessionState s = reader.finish();
    EXPECT_EQ(s.lang, "d\xEF\xBF\xBD");
    EXPECT_EQ(s.recent, std::vector<std::string>{"/x"});
}

}  // namespace
}  // namespace quorvel
