// The App's session state: what it collects, what a loaded state gives it at start-up, named
// sessions, settings export and import, and saved searches.
#include "app/session_state.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "app/commands/bindings.h"
#include "app/commands/chord_text.h"
#include "app/document/document.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/filter/tab_filter.h"
#include "app/find/search/search_commands.h"
#include "app/find/search/search_panel.h"
#include "app/menus/sessions_menu.h"
#include "app/ops/clipboard/paste_history_window.h"
#include "app/ui/error.h"
#include "app/ui/theme.h"
#include "app/ui/ui_context.h"
#include "i18n.h"
#include "state/records.h"
#include "version.h"
#include "app/side/folder/folder_ops.h"
#include "app/side/folder/folder_panel.h"
#include "decompress/unpacked.h"
#include "support/app_drain.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchDir;

// Restores are applied after every drain, as the frame loop does.
template <class Pred>
bool drain_and_restore(App& app, Pred done) {
    // Returns what drain_until returns, so callers assert on it. A test that wants to count the
    // restores frame by frame calls drain_until without this step and applies them by hand.
    return drain_until(app, done, [&] { apply_pending_restores(app); });
}

// Also true when no tab is open, since all_of holds for an empty range. Tests that wait for tabs
// to appear check their number as well.
bool all_ready(const App& app) {
    return std::all_of(app.tabs.begin(), app.tabs.end(), [](const auto& d) { return d->ready(); });
}

class SessionStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<App>(RepaintNotifier{});
        // The state file and the sessions folder lie below this folder, so saving stays inside the
        // scratch folder and leaves the user's own settings alone.
        app->memory.environment.appdata = (dir / "appdata").string();
        for (const char* name : {"a.log", "b.log", "c.csv"}) {
            std::string text;
            for (int i = 0; i < 200; ++i) text += std::string(name) + " line " + std::to_string(i) + "\n";
            paths.push_back(dir.write(name, text));
        }
    }
    // Opens the files in the order of paths, so tabs[i] shows paths[i] until a test moves or pins
    // a tab. A test that wants another file adds it to paths first.
    void open_all() {
        for (const fs::path& p : paths) app->open_path(p);
        ASSERT_TRUE(drain_and_restore(*app, [&] { return all_ready(*app); }));
    }
    // Declared before the App, so it is destroyed after it: the files are still there while the
    // App shuts down.
    ScratchDir dir{"session-state"};
    std::unique_ptr<App> app;
    std::vector<fs::path> paths;
};

TEST_F(SessionStateTest, CollectsRecordableTabsAndCountsTheActiveOneAmongThem) {
    open_all();
    app->new_untitled_tab();
    app->move_tab(3, 0);  // Untitled-1, a.log, b.log, c.csv
    ASSERT_FALSE(app->tabs[0]->path());
    ASSERT_EQ(app->tabs[2]->path(), paths[1]);
    app->tabs[2]->set_caret(30);
    app->tabs[2]->set_view_top(20);
    app->tabs[2]->bookmarks = {5, 40};
    app->tabs[2]->wrap = true;
    app->tabs[2]->pinned = true;
    app->active_tab = 2;  // b.log, after an untitled tab and a.log
    // A copy of standard input is never recorded.
    app->tabs[1]->is_unpacked_copy = true;
    // Four tabs are open. The untitled one has no path and a.log is marked as a copy, so b.log and
    // c.csv are recorded, and the active tab index 2 becomes record 0.
    const SessionState s = collect_session_state(*app);
    ASSERT_EQ(s.tab.size(), 2u);
    EXPECT_EQ(s.tab[0], (TabRecord{30, 20, true, {5, 40}, paths[1].string(), std::nullopt}));
    EXPECT_EQ(s.tab[1].path, paths[2].string());
    EXPECT_EQ(s.active, 0u) << "only recorded tabs are counted";
    EXPECT_EQ(s.pinned, std::vector<std::string>{paths[1].string()});
    // Only b.log has options of its own; c.csv shows as a table anyway.
    ASSERT_EQ(s.fileopt.size(), 1u);
    EXPECT_EQ(s.fileopt[0].path, paths[1].string());
    EXPECT_TRUE(s.fileopt[0].wrap);
    EXPECT_EQ(session_state_round_trip(*app), s);
}

TEST_F(SessionStateTest, FileOptionsListTheOpenTabsFirstAndKeepAtMostTwoHundred) {
    // Each old entry turns hex on because an entry with nothing but defaults would not be stored.
    for (int i = 0; i < 250; ++i) {
        FileOptions o;
        o.hex = true;
        o.path = "/old/" + std::to_string(i);
        app->memory.file_options.push_back(o);
    }
    open_all();
    // Following gives each open tab an option that differs from the defaults; without one a tab
    // adds no entry. The 3 tabs and the 250 old entries then compete for the limited places, and
    // the tabs come first.
    for (auto& doc : app->tabs) doc->follow = true;
    const SessionState s = collect_session_state(*app);
    ASSERT_EQ(s.fileopt.size(), kFileOptionsKept);
    EXPECT_EQ(s.fileopt[0].path, paths[0].string());
    EXPECT_EQ(s.fileopt[1].path, paths[1].string());
    EXPECT_EQ(s.fileopt[2].path, paths[2].string());
    EXPECT_EQ(s.fileopt[3].path, "/old/0");
    // Defaults are not stored; an older entry of the same path goes.
    std::vector<FileOptions> list = s.fileopt;
    FileOptions plain;
    plain.path = paths[0].string();
    // plain holds a path and default options, so the call removes the entry of that path and adds
    // none in its place: the list is one shorter.
    remember_file_options(list, plain);
    EXPECT_EQ(list.size(), kFileOptionsKept - 1);
    EXPECT_NE(list[0].path, paths[0].string());
}

TEST_F(SessionStateTest, RememberedFileOptionsApplyWhenTheFileOpens) {
    FileOptions o;
    o.encoding = EncodingKind::Windows1252;
    o.wrap = true;
    o.read_only = true;
    o.path = paths[0].string();
    app->memory.file_options = {o};
    // A byte-order mark wins over a remembered encoding.
    const fs::path bom = dir.write("bom.log", "\xEF\xBB\xBFtext\n");
    FileOptions b;
    b.encoding = EncodingKind::Windows1251;
    b.path = bom.string();
    app->memory.file_options.push_back(b);
    // The second file has no remembered options and shows that those of the first do not spill
    // over to it.
    app->open_path(paths[0]);
    app->open_path(paths[1]);
    app->open_path(bom);
    ASSERT_TRUE(drain_and_restore(*app, [&] { return all_ready(*app) && app->tabs[2]->encoding_choice == 255; }));
    const Document& a = *app->tabs[0];
    EXPECT_TRUE(a.wrap);
    EXPECT_TRUE(a.read_only());
    EXPECT_EQ(a.encoding_choice, std::uint8_t(EncodingKind::Windows1252));
    EXPECT_EQ(a.tree.encoding().kind, EncodingKind::Windows1252);
    EXPECT_FALSE(app->tabs[1]->wrap);
    EXPECT_EQ(app->tabs[2]->tree.encoding().kind, EncodingKind::Utf8);
    // Options wait here until their file has loaded. With all three loaded, none may be left to be
    // applied to a later tab.
    EXPECT_TRUE(app->memory.pending_options.empty());
    // And they are remembered again at the next save, the open tabs first.
    const SessionState s = collect_session_state(*app);
    ASSERT_GE(s.fileopt.size(), 1u);
    EXPECT_EQ(s.fileopt[0].path, paths[0].string());
    EXPECT_EQ(s.fileopt[0].encoding, EncodingKind::Windows1252);
}

TEST_F(SessionStateTest, ThemeFollowingTheSystemIsWrittenAsSystemWithADarkLine) {
    app->settings.theme_follows_system = true;
    // Theme 2 is the one that the line theme=hc-dark selects. While the system is followed its
    // name is not written; just its darkness is, as dark=1.
    app->settings.theme = 2;
    const std::string text = write_session_state(collect_session_state(*app));
    EXPECT_NE(text.find("\ndark=1\ntheme=system\n"), std::string::npos) << text;
    App next(RepaintNotifier{});
    LoadedState loaded;
    // The loaded state is filled in by hand from the text, so this needs no state file on disk.
    loaded.state = read_app_state(text);
    loaded.file_read = true;
    // The last argument says whether the tabs of the last session are opened again; false leaves
    // them closed.
    apply_loaded_state(next, loaded, false);
    EXPECT_TRUE(next.settings.theme_follows_system);
}

TEST_F(SessionStateTest, StartUpAppliesTheLoadedState) {
    struct Case {
        const char* text;
        std::function<void(const App&)> check;
    };
    // The font size is held between 6 and 72, so 200 becomes 72 and 1 becomes 6.
    const std::vector<Case> cases = {
        {"font_size=200\n", [](const App& a) { EXPECT_EQ(a.settings.font_size, 72.0f); }},
        {"font_size=1\n", [](const App& a) { EXPECT_EQ(a.settings.font_size, 6.0f); }},
        {"", [](const App& a) {
             // An empty state gives the defaults. Theme 0 is the default, while dark=0 alone
             // selects theme 1 in a later case.
             EXPECT_EQ(a.settings.font_size, 14.0f);
             EXPECT_EQ(a.settings.theme, 0);
             EXPECT_TRUE(a.settings.level_bar && a.settings.json_crumb && a.settings.recovery_on);
         }},
        {"update_check=1\n", [](const App& a) {
             // update_check=1 without update_asked=1 is not taken as the user's consent: the check
             // stays off and the question comes again. In the next case update_check=0 does count
             // as an answer.
             EXPECT_FALSE(a.settings.update_asked) << "asked again";
             EXPECT_FALSE(a.settings.update_check);
         }},
        {"update_check=0\n", [](const App& a) { EXPECT_TRUE(a.settings.update_asked); }},
        {"update_asked=1\nupdate_check=1\nskip_version=1.2.3\nupdate_checked=77\n", [](const App& a) {
             // With update_asked=1 beside it, the same update_check=1 line now turns the check on.
             EXPECT_TRUE(a.settings.update_check);
             EXPECT_EQ(a.settings.skip_version, (std::array<std::uint64_t, 3>{1, 2, 3}));
             EXPECT_EQ(a.settings.last_update_check, 77u);
         }},
        {"dark=0\n", [](const App& a) { EXPECT_EQ(a.settings.theme, 1); }},
        {"dark=0\ntheme=hc-dark\ncvd=1\ncode_theme=monokai\n", [](const App& a) {
             // A theme line wins over the dark line: dark=0 alone gives theme 1, but here
             // theme=hc-dark gives 2. cvd=1 adds the colour-blind bit and the theme itself the
             // high-contrast one.
             EXPECT_EQ(a.settings.theme, 2);
             EXPECT_EQ(code_theme(), CodeTheme::Monokai) << "the code theme in use";
             EXPECT_EQ(accessibility_bits(), kColourBlindSafe | kHighContrast);
         }},
        {"wrap_column=80\nruler=0\nfilter_ctx=5000|1\nshell=wsl\n", [](const App& a) {
             // The context of 5000 lines is cut to 999, and the 1 after the bar turns whole
             // entries on.
             EXPECT_EQ(a.settings.wrap_column, 80);
             EXPECT_FALSE(a.settings.ruler);
             EXPECT_EQ(a.settings.filter_context, 999u);
             EXPECT_TRUE(a.settings.filter_whole_entries);
             EXPECT_EQ(a.settings.shell, 2);
         }},
        {"saved=e||0||ERROR\nmark=1|2||x\nfind=|f\nrecent=/r\n", [](const App& a) {
             // One line of each kind. The find line ends up in the search bar's own history, the
             // other three in the App's memory.
             ASSERT_EQ(a.memory.saved_searches.size(), 1u);
             ASSERT_EQ(a.memory.highlights.size(), 1u);
             EXPECT_EQ(search_bar_state(a).history, std::vector<SearchQuery>{SearchQuery{"f"}});
             EXPECT_EQ(a.memory.recent_files, std::vector<fs::path>{"/r"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new App for each case, so that no setting of an earlier case can make a later one
        // pass.
        App fresh(RepaintNotifier{});
        LoadedState loaded;
        loaded.state = read_app_state(c.text);
        loaded.file_read = true;
        apply_loaded_state(fresh, loaded, false);
        c.check(fresh);
    }
}

// The lines of the written state whose key is one of `keys`, in the order written.
std::string lines_with_keys(const std::string& text, const std::vector<std::string>& keys) {
    std::string kept;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a last line break find gives npos, which min turns into the text's size. The
        // last line is then still kept, and start moves past the end and stops the loop.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        // The key ends at the first equals sign, so "key=find=ctrl+G" has the key "key". A line
        // without one, such as the header, is its own key as a whole and drops out unless it is
        // asked for.
        const std::string key = line.substr(0, line.find('='));
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) kept += line + "\n";
        start = end + 1;
    }
    return kept;
}

// What the windows remember is read at start-up and written again by the next save unchanged:
// the log sources' choices, the user's tools and the folder side bar.
// The folder chosen for unpacked copies holds them again after a restart, not only in the setting
// the folder window shows: copies made at start (a .gz given on the command line) go there, and the
// start-up clean-up looks there too.
TEST_F(SessionStateTest, TheChosenUnpackFolderIsWhereCopiesGoAfterARestart) {
    const fs::path chosen = dir / "copies";
    for (const bool files_asked : {false, true}) {
        SCOPED_TRACE(files_asked ? "start with a file argument" : "start restoring the tabs");
        // The folder for unpacked copies belongs to the process and not to an App. It is cleared
        // first, or the second round would pass on what the first one left.
        set_unpacked_folder(std::nullopt);
        App fresh(RepaintNotifier{});
        LoadedState loaded;
        loaded.state = read_app_state("# Quorvel session state v0\nunpack_dir=" + chosen.string() + "\n");
        loaded.file_read = true;
        // With a file argument no tabs are restored, but the chosen folder must be taken from the
        // state all the same.
        apply_loaded_state(fresh, loaded, !files_asked);
        EXPECT_EQ(fresh.settings.unpack_dir, chosen);
        EXPECT_EQ(unpacked_folder(), chosen / "Quorvel unpacked");
        // Two steps up from the copy: it lies in a folder of its own inside "Quorvel unpacked".
        EXPECT_EQ(temp_output_path("a.log").parent_path().parent_path(), chosen / "Quorvel unpacked");
    }
    // A state without a choice leaves the system's temporary folder in place.
    App plain(RepaintNotifier{});
    LoadedState loaded;
    loaded.state = read_app_state("# Quorvel session state v0\n");
    loaded.file_read = true;
    apply_loaded_state(plain, loaded, false);
    EXPECT_EQ(plain.settings.unpack_dir, std::nullopt);
    // The rounds above left the chosen folder set for the process, so this start has to put the
    // default back, not just leave the value alone. Later tests then find the default too.
    EXPECT_EQ(unpacked_folder(), default_unpacked_folder());
}

TEST_F(SessionStateTest, TheWindowsRememberedLinesAreWrittenBackAsRead) {
    const std::string d = (dir / "tree").string();
    struct Case {
        std::string read;
        std::optional<std::string> written;  // none: the lines read
    };
    // The first case comes back as read. In the second the missing folder_open is written as 1. In
    // the third the root is not listed among the expanded folders, since it is open anyway. An
    // empty folder line goes together with its folder_open. In the last case the numbers are
    // brought into range: 0 becomes 1 and 99999999 becomes 1000000, and the flag x becomes 1.
    const std::vector<Case> cases = {
        {"log_sources=box|journal|podman|minutes|20|30|0|1\n"
         "tool=fmt|jq .\ntool=tail|tail -n 5 \"$FILE\"\n"
         "folder=" + d + "\nfolder_open=0\nfolder_expand=" + d + "/a\nfolder_expand=" + d + "/b\n",
         std::nullopt},
        {"folder=" + d + "\nfolder_expand=" + d + "/a\n", "folder=" + d + "\nfolder_open=1\nfolder_expand=" + d + "/a\n"},
        {"folder=" + d + "\nfolder_open=1\nfolder_expand=" + d + "\n", "folder=" + d + "\nfolder_open=1\n"},
        // A value the window cannot read, or one equal to its defaults, stays as it was read.
        {"log_sources=|docker|docker|lines|10000|60|1|0\n", std::nullopt},
        {"log_sources=box|journal\nfolder=\nfolder_open=1\n", "log_sources=box|journal\n"},
        {"log_sources=box|kubernetes|docker|all|0|99999999|x|1\n", "log_sources=box|kubernetes|docker|all|1|1000000|1|1\n"},
    };
    // The written state also holds the font size, the theme and more, so the comparison is limited
    // to the keys these cases are about.
    const std::vector<std::string> keys = {"log_sources", "tool", "folder", "folder_open", "folder_expand"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        App fresh(RepaintNotifier{});
        LoadedState loaded;
        loaded.state = read_app_state(c.read);
        loaded.file_read = true;
        apply_loaded_state(fresh, loaded, false);
        // This is the whole path of a restart: the text is read, handed to the App and its
        // windows, collected from them and written again.
        EXPECT_EQ(lines_with_keys(write_session_state(collect_session_state(fresh)), keys), c.written.value_or(c.read));
    }
    // Importing a whole state file as settings brings none of them.
    dir.write("whole.state", cases[0].read);
    App imported(RepaintNotifier{});
    ASSERT_TRUE(apply_settings_file(imported, dir / "whole.state").has_value());
    // The imported App has no folder, no tools and no log sources, so none of the five keys is
    // written.
    EXPECT_EQ(lines_with_keys(write_session_state(collect_session_state(imported)), keys), "");
}

// Of 300 remembered expanded folders only the first 200 in the file's order come back, with the
// root itself; the side bar shows as remembered.
TEST_F(SessionStateTest, OnlyTheFirst200RememberedFoldersAreExpandedAtTheStart) {
    const fs::path root = dir / "tree";
    // Three digits with leading zeros make the order by name the same as the order by number.
    const auto sub = [&](int i) { return root / fmt::format("f{:03}", i); };
    std::string text = "folder=" + root.string() + "\nfolder_open=0\n";
    // Written from f299 down to f000, so the order of the file is the reverse of the order by
    // name. The first 200 lines are f299 to f100; keeping the first 200 by name would give other
    // folders and fail below.
    for (int i = 299; i >= 0; --i) text += "folder_expand=" + sub(i).string() + "\n";
    LoadedState loaded;
    loaded.state = read_app_state(text);
    loaded.file_read = true;
    App fresh(RepaintNotifier{});
    apply_loaded_state(fresh, loaded, false);
    const FolderSideBar& side = fresh.windows.find<FolderPanel>().side_bar();
    EXPECT_EQ(side.root, root);
    EXPECT_FALSE(side.shown);
    // The 200 remembered folders and the root.
    EXPECT_EQ(side.expanded.size(), 201u);
    EXPECT_TRUE(side.expanded.contains(root));
    EXPECT_TRUE(side.expanded.contains(sub(100)) && side.expanded.contains(sub(299)));
    EXPECT_FALSE(side.expanded.contains(sub(99))) << "the 201st line of the file";
}

// A state file with every key, the windows' lines between the App's: read at start-up, handed
// to the App and its windows and collected again, it is written back byte for byte.
TEST_F(SessionStateTest, AStateFileWithEveryKeyIsWrittenBackByteForByte) {
    const std::string d = (dir / "tree").string();
    FileOptions other_file;
    // At least one option must differ from the defaults, or the entry would not be written back.
    other_file.hex = true;
    other_file.path = "/elsewhere.log";
    // The expected key line is built from what the binding map itself gives out, so the test does
    // not depend on how the chord is spelled there. The size of 1 shows that a changed binding is
    // listed and the default ones are not.
    const std::vector<std::pair<std::string, std::string>> bindings = key_binding_pairs(build_binding_map(
        std::vector<std::pair<std::string, std::string>>{{"save_as", "shift+F12"}}));
    ASSERT_EQ(bindings.size(), 1u);
    // The lines stand in the order in which they are written, because the comparison is byte for
    // byte: a new key has to be added here at the place the writer gives it. The status, version,
    // language, highlight, search and file option lines are made with the program's own formatting
    // functions, so they follow a change of those formats.
    const std::string text =
        "# Quorvel session state\n"
        "font_size=13.5\ndark=1\ntheme=hc-dark\ncvd=1\nscale=150\nbackup_on_save=1\nsyntax=0\n"
        "id_keys=trace_id,span\nfilter_ctx=3|1\nshow_ws=1\ncode_theme=monokai\nshow_ws_code=0\nlevel_bar=1\n"
        "status=" + status_fields_text(StatusFields{true, false, true, false, false, false, true}) + "\n"
        "gutter=1\nwrap_column=80\nruler=100\njson_crumb=0\n"
        "log_sources=box|journal|podman|minutes|20|30|0|1\nalert_options=010\nalert=c|panic\nalert=r|timeout \\d+\n"
        "tool=fmt|jq .\ntool=tail|tail -n 5\ncmd=sort -u\ncmd=uniq -c\n"
        "shell=git-bash\n"
        "folder=" + d + "\nfolder_open=0\nfolder_expand=" + d + "/a\n"
        "update_check=0\nupdate_asked=1\nskip_version=1.2.3\nseen_version=" + version_text(kProgramVersion) + "\n"
        "font=/fonts/x.ttf\n"
        "clip=line one\\nline two\nclip=x\n"
        "recovery=0\nunpack_dir=/tmp/u\nlang=" + std::string(ui_language_code(current_ui_language())) + "\n"
        "update_checked=1700000000\nrecent=/a.log\nrecent=/b.log\n"
        "mark=" + highlight_text(Highlight{true, 2, SearchQuery{"warn|err", true, false, false, false}}) + "\n"
        "saved=" + saved_search_text(SavedSearch{"errors", SearchQuery{"ERROR", false, true, false, false}, true, 2}) + "\n"
        "key=" + bindings[0].first + "=" + bindings[0].second + "\n"
        "find=|ERROR\nfind=rc|x\n"
        "fileopt=" + file_options_text(other_file) + "\n"
        "active=0\n";
    App fresh(RepaintNotifier{});
    LoadedState loaded;
    loaded.state = read_app_state(text);
    loaded.file_read = true;
    apply_loaded_state(fresh, loaded, false);
    // The windows hold what they read: it is not only carried through.
    EXPECT_EQ(search_bar_state(fresh).history,
              (std::vector<SearchQuery>{SearchQuery{"ERROR"}, SearchQuery{"x", true, true, false, false}}));
    // In the file the break is a backslash and an n, which keeps the entry on one line; in the
    // history it is a real line break.
    EXPECT_EQ(fresh.windows.find<PasteHistoryWindow>().history().entries.front(), "line one\nline two");
    // The App keeps a copy of the state it read. With that copy emptied, a line can come back only
    // from the App or the window that holds its value, so one that is not collected is missing
    // from the text below.
    fresh.memory.carried = SessionState{};
    EXPECT_EQ(write_session_state(collect_session_state(fresh)), text);
}

// Keys no window or App reads are dropped; the windows' keys in any order and older files
// without some of them read as before, and are written back in their places.
TEST_F(SessionStateTest, UnknownKeysGoAndWindowKeysInAnyOrderRead) {
    const std::string d = (dir / "tree").string();
    // The lines are out of order on purpose: folder_open comes before its folder, and the two find
    // lines stand far apart. colour and status_bar are unknown keys, and one tool has no name.
    const std::string text = "# Quorvel session state v0\n"
                             "find=late\ncolour=red\nfolder_open=0\nstatus=\nalert=w|x\nfolder=" + d + "\n"
                             "tool=|no name\ntool=t|run\nclip=k\nlog_sources=a|b\nfont_size=12\nfind=later\nstatus_bar=1\n";
    App fresh(RepaintNotifier{});
    LoadedState loaded;
    loaded.state = read_app_state(text);
    loaded.file_read = true;
    apply_loaded_state(fresh, loaded, false);
    // Both patterns are kept in the order of the file, although other keys stand between them.
    EXPECT_EQ(search_bar_state(fresh).history, (std::vector<SearchQuery>{SearchQuery{"late"}, SearchQuery{"later"}}));
    ASSERT_TRUE(folder_side_bar(fresh).root);
    EXPECT_FALSE(folder_side_bar(fresh).shown) << "folder_open read before its folder still counts";
    const std::string written = write_session_state(collect_session_state(fresh));
    EXPECT_EQ(written.find("colour="), std::string::npos);
    EXPECT_EQ(written.find("status_bar="), std::string::npos);
    // The tool without a name is gone, and the empty status stays empty. alert_options was not in
    // the text and is written with its default beside the alert.
    EXPECT_EQ(lines_with_keys(written, {"status", "log_sources", "alert_options", "alert", "tool", "cmd", "folder",
                                        "folder_open", "find", "clip"}),
              "status=\nlog_sources=a|b\nalert_options=110\nalert=w|x\ntool=t|run\nfolder=" + d +
                  "\nfolder_open=0\nclip=k\nfind=|late\nfind=|later\n")
        << "bare patterns of earlier versions are written back with their (empty) flag letters";
}

TEST_F(SessionStateTest, AnUnreadableStateFileIsNeverWrittenOver) {
    fs::create_directories(dir / "appdata/Pendrasolve/state.txt");  // a folder: reading fails
    // Switched on first, so that the false below can come only from applying the failed load.
    app->run.session_saving = true;
    const LoadedState loaded = load_session_state(app->memory.state_file(), LoadOptions{2, std::chrono::milliseconds(1)});
    ASSERT_TRUE(loaded.read_failed);
    apply_loaded_state(*app, loaded, true);
    // With saving off, the next save cannot replace settings that are still on disk but could not
    // be read.
    EXPECT_FALSE(app->run.session_saving);
    ASSERT_TRUE(error_shown(*app));
    EXPECT_TRUE(error_text(*app)->starts_with("Pendrasolve could not read its settings file")) << *error_text(*app);
}

TEST_F(SessionStateTest, TabsOfTheLastSessionComeBackWithTheirPositions) {
    SessionState s;
    // The first record points past the end of a 200-line file: its caret is cut to the length of
    // the text, and of its bookmarks 3 stays and 99,999 goes.
    s.tab = {TabRecord{1'000'000, 50, true, {3, 99'999}, paths[0].string(), std::nullopt},
             TabRecord{12, 0, false, {}, paths[1].string(), std::nullopt},
             TabRecord{0, 0, false, {}, (dir / "gone.log").string(), std::nullopt}};
    s.pinned = {paths[1].string()};
    // This index counts the saved records, so it means a.log. Pinned b.log moves to the front and
    // a.log becomes tab 1, which is why the active tab must be found again by its file and not by
    // its number.
    s.active = 0;
    LoadedState loaded{s, true, false};
    apply_loaded_state(*app, loaded, true);
    // Positions wait in pending_restores until their file has loaded, since a caret can be limited
    // only once the length of the text is known.
    ASSERT_TRUE(drain_and_restore(*app, [&] { return app->memory.pending_restores.empty(); }));
    // Three records give three tabs, although gone.log does not exist.
    ASSERT_EQ(app->tabs.size(), 3u);
    EXPECT_EQ(app->tabs[0]->path(), paths[1]) << "pinned tabs first";
    EXPECT_EQ(app->tabs[0]->caret(), 12u);
    const Document& a = *app->tabs[1];
    EXPECT_EQ(a.path(), paths[0]);
    EXPECT_EQ(a.caret(), a.text_length()) << "limited to the text";
    EXPECT_EQ(a.view_top(), 50u);
    EXPECT_TRUE(a.wrap);
    EXPECT_EQ(a.bookmarks, std::vector<std::uint64_t>{3});
    EXPECT_EQ(app->active_document()->path(), paths[0]) << "the active tab found again after the sort";

    // With files asked for on the command line, the last session's tabs stay closed.
    App other(RepaintNotifier{});
    apply_loaded_state(other, loaded, false);
    EXPECT_TRUE(other.tabs.empty());
}

TEST_F(SessionStateTest, NamedSessionsSaveAndOpen) {
    open_all();
    app->tabs[1]->set_caret(17);
    app->tabs[1]->pinned = true;
    app->active_tab = 1;
    app->memory.highlights = {Highlight{true, 1, SearchQuery{"line 1"}}};
    const auto saved = save_named_session(*app, " work: day? ");
    ASSERT_TRUE(saved.has_value()) << saved.error();
    // The message repeats the name as typed, with its spaces. The file name is trimmed, and the
    // colon and the question mark become underscores: " work: day? " is saved as "work_ day_".
    EXPECT_EQ(*saved, "Saved the session \xE2\x80\x9C work: day? \xE2\x80\x9D.");
    const fs::path file = dir / "appdata/Pendrasolve/sessions/work_ day_.session";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(list_sessions(sessions_dir(app->memory.state_file())), std::vector<std::string>{"work_ day_"});
    // Saving under the same name again replaces the file.
    app->tabs[1]->set_caret(18);
    // Without the outer spaces the name leads to the same file. Caret 18 read back from it shows
    // that the second save replaced the first.
    ASSERT_TRUE(save_named_session(*app, "work: day?").has_value());
    EXPECT_EQ(read_session_file(read_file(file)).tabs[1].record.caret, 18u);
    // Back to 17 and saved once more, because the sessions opened below are expected to have that
    // caret.
    app->tabs[1]->set_caret(17);
    ASSERT_TRUE(save_named_session(*app, " work: day? ").has_value());
    // Nothing usable as a file name is left of "..", so it is refused like an empty name and
    // cannot lead out of the sessions folder.
    EXPECT_FALSE(save_named_session(*app, "..").has_value());
    EXPECT_EQ(save_named_session(*app, "..").error(), "Type a name for the session.");

    App next(RepaintNotifier{});
    // The shared environment makes the second App look in the same sessions folder; it takes over
    // nothing else from the first.
    next.memory.environment = app->memory.environment;
    // This differs from the saved highlight in its first two values but has the same pattern and
    // flags, so it counts as the same one.
    next.memory.highlights = {Highlight{false, 5, SearchQuery{"line 1"}}};
    next.open_path(paths[1]);  // already open: the tab is reused
    ASSERT_TRUE(drain_and_restore(next, [&] { return all_ready(next); }));
    open_named_session(next, "work_ day_");
    ASSERT_TRUE(drain_and_restore(next, [&] { return all_ready(next) && next.memory.pending_restores.empty(); }));
    // Three and not four: the tab that was already open took the session's caret and pin, and no
    // second tab of that file was added.
    ASSERT_EQ(next.tabs.size(), 3u);
    EXPECT_EQ(next.tabs[0]->path(), paths[1]);
    EXPECT_EQ(next.tabs[0]->caret(), 17u);
    EXPECT_TRUE(next.tabs[0]->pinned);
    EXPECT_EQ(next.active_document()->path(), paths[1]);
    EXPECT_EQ(next.memory.highlights.size(), 1u) << "a highlight with the same flags and pattern is not added";
    ASSERT_TRUE(next.status.message);
    EXPECT_EQ(next.status.message->text, "Opened the session \xE2\x80\x9Cwork_ day_\xE2\x80\x9D.");

    // A session file that is not UTF-8 does not open.
    dir.write("appdata/Pendrasolve/sessions/bad.session", "tab=0|0|0||/x\xff\n");
    App third(RepaintNotifier{});
    third.memory.environment = app->memory.environment;
    open_named_session(third, "bad");
    EXPECT_TRUE(third.tabs.empty());
    EXPECT_TRUE(error_shown(third));
    // Nor does a FIFO of the session's name, which is not waited on.
    const fs::path fifo = dir / "appdata/Pendrasolve/sessions/fifo.session";
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The test
    // would hang if the program opened it like a plain file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    App fifth(RepaintNotifier{});
    fifth.memory.environment = app->memory.environment;
    open_named_session(fifth, "fifo");
    EXPECT_TRUE(fifth.tabs.empty());
    EXPECT_TRUE(error_shown(fifth));
    apply_sessions_menu_choice(*app, SessionsMenuChoice{SessionsMenuChoice::Kind::Delete, "bad"});
    EXPECT_FALSE(fs::exists(dir / "appdata/Pendrasolve/sessions/bad.session"));
    App fourth(RepaintNotifier{});
    fourth.memory.environment = app->memory.environment;
    // This App starts without tabs, so all three come from the session, this time through the
    // menu's own path.
    apply_sessions_menu_choice(fourth, SessionsMenuChoice{SessionsMenuChoice::Kind::Open, "work_ day_"});
    ASSERT_TRUE(drain_and_restore(fourth, [&] { return fourth.tabs.size() == 3 && all_ready(fourth); }));
}

// The kept line starts of a tab's finished filter; none while it runs or without one.
std::optional<std::vector<std::uint64_t>> finished_filter_lines(const App& app, const Document& doc) {
    // The shared pointer keeps the run alive while it is read, even if the App replaces the filter
    // meanwhile.
    const std::shared_ptr<const FilterRun> run = filter_run(app, doc.id());
    if (!run) return std::nullopt;
    // The filter's job changes its state under this mutex. The line starts are copied before the
    // lock is released, so the caller can use them without it.
    std::lock_guard lock(run->job->mutex);
    if (!run->job->state.done) return std::nullopt;
    return run->job->state.line_starts;
}

TEST_F(SessionStateTest, NamedSessionsBringBackEachTabsFilter) {
    // Added before open_all, so levels.log becomes the fourth tab, index 3.
    paths.push_back(dir.write("levels.log", "10:00 INFO start\n10:01 ERROR db\n10:02 WARN slow\n10:03 [error] x\n"));
    open_all();
    // a.log: the lines with "line 1" but without "line 11"; levels.log: its ERROR lines.
    app->active_tab = 0;
    // start_filter takes its pattern from the search bar and filters the active tab, so both have
    // to be set before the call.
    search_bar_state(*app).query = SearchQuery{"line 1"};
    start_filter(*app);
    add_filter_term(*app, "line 11", true);
    app->active_tab = 3;
    apply_level_filter(*app, Levels::of({Level::Error}));
    // The session is captured without waiting for the filters to finish, because it stores what
    // was asked for and not the lines that were found.
    const NamedSession captured = capture_session(*app);
    ASSERT_EQ(captured.tabs.size(), 4u);
    ASSERT_TRUE(captured.tabs[0].filter.has_value());
    ASSERT_TRUE(captured.tabs[3].filter.has_value());
    EXPECT_FALSE(captured.tabs[1].filter.has_value()) << "a tab without a filter keeps none";

    App next(RepaintNotifier{});
    next.memory.environment = app->memory.environment;
    // The session passes through its text form, so the terms and levels must survive being written
    // and read as well.
    apply_session(next, read_session_file(write_session_file(captured)));
    ASSERT_EQ(next.tabs.size(), 4u);
    // Loaded tabs get their filters one per frame, in tab order.
    ASSERT_TRUE(drain_until(next, [&] { return all_ready(next); }));
    // The drain above runs without the restoring step, so the calls here are the only frames and
    // can be counted: the first one starts the filter of tab 0, the second that of tab 3.
    apply_pending_restores(next);
    EXPECT_TRUE(filter_run(next, next.tabs[0]->id()));
    EXPECT_FALSE(filter_run(next, next.tabs[3]->id())) << "the second restored filter waits for the next frame";
    apply_pending_restores(next);
    EXPECT_TRUE(filter_run(next, next.tabs[3]->id()));
    ASSERT_TRUE(drain_and_restore(next, [&] {
        return all_ready(next) && finished_filter_lines(next, *next.tabs[0]) && finished_filter_lines(next, *next.tabs[3]);
    }));
    const FilterRequest& plain = filter_run(next, next.tabs[0]->id())->request;
    EXPECT_EQ(plain.query.pattern, "line 1");
    EXPECT_FALSE(plain.level_filter);
    ASSERT_EQ(plain.terms.size(), 1u);
    EXPECT_EQ(plain.terms[0].query.pattern, "line 11");
    EXPECT_TRUE(plain.terms[0].without);
    EXPECT_EQ(finished_filter_lines(next, *next.tabs[0])->size(), 100u) << "111 lines hold line 1, 11 of them line 11";
    const FilterRequest& levels = filter_run(next, next.tabs[3]->id())->request;
    EXPECT_TRUE(levels.level_filter);
    EXPECT_EQ(levels.levels, Levels::of({Level::Error}));
    // The first line takes 17 bytes, the second 15 and the third 16. The ERROR line therefore
    // starts at 17 and the last line at 17 + 15 + 16 = 48. Its "[error]" counts as the same level,
    // in lower case and in brackets.
    EXPECT_EQ(*finished_filter_lines(next, *next.tabs[3]), (std::vector<std::uint64_t>{17, 48}));
    EXPECT_FALSE(filter_run(next, next.tabs[1]->id()));
}

TEST_F(SessionStateTest, SavedSearchesByName) {
    search_bar_state(*app).query = SearchQuery{"ERROR", true, false, false, false};
    add_saved_search(*app, "errors");
    // Only the pattern changes here. The flags of the first query stay in the search bar, and
    // negate and the column stay for the searches saved after it.
    search_bar_state(*app).query.pattern = "FATAL";
    search_bar_state(*app).negate = true;
    search_bar_state(*app).column = 3;
    // The name is trimmed, and the bar and the line break become spaces, giving "a b c". In the
    // state file a bar separates the fields of a saved search and a line break ends it.
    add_saved_search(*app, "  a|b\nc  ");
    search_bar_state(*app).query.pattern = "ERROR|FATAL";
    add_saved_search(*app, "errors");
    // Names are compared with their case, so this is a new entry and does not replace "errors".
    add_saved_search(*app, "Errors");
    search_bar_state(*app).query.pattern = "one\ntwo";
    // A pattern of several lines is not saved, nor are the empty pattern and the blank name that
    // follow. Seven calls leave three entries.
    add_saved_search(*app, "multi");
    search_bar_state(*app).query.pattern.clear();
    add_saved_search(*app, "empty");
    search_bar_state(*app).query.pattern = "x";
    add_saved_search(*app, "   ");
    const auto& list = app->memory.saved_searches;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "errors");
    EXPECT_EQ(list[0].query.pattern, "ERROR|FATAL") << "replaced in place";
    EXPECT_EQ(list[1].name, "a b c");
    EXPECT_TRUE(list[1].negate);
    EXPECT_EQ(list[1].column, 3u);
    EXPECT_EQ(list[2].name, "Errors");
}

TEST_F(SessionStateTest, SettingsExportAndImport) {
    app->settings.theme_follows_system = true;
    app->settings.theme = 0;
    app->settings.font_size = 17;
    app->memory.highlights = {Highlight{true, 1, SearchQuery{"warn"}}};
    app->memory.saved_searches = {SavedSearch{"e", SearchQuery{"ERROR"}, false, {}}};
    app->memory.recent_files = {"/recent"};
    const fs::path file = dir / "quorvel.settings";
    ASSERT_TRUE(write_settings_file(*app, file).has_value());
    const std::string text = read_file(file);
    // The App follows the system, yet the exported file names the theme in use, dark, where the
    // session state would say theme=system.
    EXPECT_TRUE(text.starts_with("# Quorvel settings\nfont_size=17\ndark=1\ntheme=dark\n")) << text;
    EXPECT_EQ(text.find("recent="), std::string::npos);

    App other(RepaintNotifier{});
    other.settings.theme_follows_system = true;
    // The exported file has no key lines, so this binding shows whether an import resets what the
    // file does not mention.
    other.key_bindings = build_binding_map(std::vector<std::pair<std::string, std::string>>{{"find", "ctrl+shift+K"}});
    ASSERT_TRUE(apply_settings_file(other, file).has_value());
    ASSERT_TRUE(apply_settings_file(other, file).has_value());
    EXPECT_FALSE(other.settings.theme_follows_system) << "the file names a concrete theme";
    EXPECT_EQ(other.settings.font_size, 17.0f);
    EXPECT_EQ(other.memory.highlights.size(), 1u) << "imported twice, kept once";
    EXPECT_EQ(other.memory.saved_searches.size(), 1u);
    EXPECT_EQ(other.key_bindings.chord_for_command(cmd::kFind), parse_chord("ctrl+shift+K").value())
        << "no key lines: the bindings stay";
    EXPECT_TRUE(other.memory.recent_files.empty());

    dir.write("big.settings", "font_size=100\nkey=find=ctrl+G\ntab=0|0|0||/x\nrecent=/y\n");
    // The file looks like a whole state. Its font size and key binding are taken, the size cut
    // from 100 to 72, while its tab and recent file are ignored.
    ASSERT_TRUE(apply_settings_file(other, dir / "big.settings").has_value());
    EXPECT_EQ(other.settings.font_size, 72.0f);
    EXPECT_EQ(other.key_bindings.chord_for_command(cmd::kFind), parse_chord("ctrl+G").value());
    EXPECT_EQ(collect_session_state(other).key, (std::vector<std::pair<std::string, std::string>>{{"find", "ctrl+G"}}))
        << "the imported binding is what the next save writes";
    EXPECT_TRUE(other.tabs.empty() && other.memory.recent_files.empty()) << "a state file applies only its settings";
    dir.write("small.settings", "font_size=2\n");
    ASSERT_TRUE(apply_settings_file(other, dir / "small.settings").has_value());
    EXPECT_EQ(other.settings.font_size, 6.0f);
    // Neither a settings file nor a whole state file given as one touches the search history or
    // the paste history (nor the switch that keeps the latter).
    search_bar_state(other).history = {SearchQuery{"kept"}};
    ClipboardHistory& pasted = other.windows.find<PasteHistoryWindow>().history();
    pasted.keep = true;
    // One entry in the history, so that an import that cleared it would be noticed as well as one
    // that added to it.
    pasted.record("copied");
    dir.write("history.settings", "font_size=12\nfind=gone\n");
    // The first file has no find line and the second has one: the history must neither be emptied
    // by the one nor filled by the other.
    for (const fs::path& imported : {file, dir / "history.settings"}) {
        ASSERT_TRUE(apply_settings_file(other, imported).has_value());
        EXPECT_EQ(search_bar_state(other).history, std::vector<SearchQuery>{SearchQuery{"kept"}}) << imported;
        EXPECT_EQ(pasted.entries, std::deque<std::string>{"copied"}) << imported;
        EXPECT_TRUE(pasted.keep) << imported;
    }

    const auto missing = apply_settings_file(other, dir / "absent.settings");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("absent.settings"), std::string::npos) << missing.error();
    // Missing folders are not created for an export; the write fails and says so.
    EXPECT_FALSE(write_settings_file(*app, dir / "no/such/folder/x.settings").has_value());

    // These two functions tell the user the result, as a status message or an error window, where
    // the ones above return it to the caller.
    export_settings_to(*app, file);
    ASSERT_TRUE(app->status.message);
    EXPECT_EQ(app->status.message->text, "Settings saved to " + file.string() + ".");
    import_settings_from(other, file);
    EXPECT_EQ(other.status.message->text, "Settings imported.");
    import_settings_from(other, dir / "absent.settings");
    ASSERT_TRUE(error_shown(other));
    EXPECT_NE(error_text(other)->find("absent.settings"), std::string::npos);
}

TEST_F(SessionStateTest, ImportedFontsAreInstalledThroughTheInterface) {
    std::vector<FontChoice> asked;
    // Stands in for the real font loader: it notes each request and refuses bad.ttf, so the test
    // needs no font files.
    app->services.load_user_font = [&](ImGuiContext*, const FontChoice& choice) -> std::expected<bool, std::string> {
        asked.push_back(choice);
        // The choice may be empty, so it is checked before its file name is read.
        if (choice && choice->filename() == "bad.ttf") return std::unexpected(std::string("not a font"));
        return true;
    };
    dir.write("good.settings", "font=/fonts/good.ttf\n");
    dir.write("bad.settings", "font=/fonts/bad.ttf\n");
    dir.write("zh.settings", "lang=zh\n");
    // Outside a frame there is no interface context: the font step is skipped.
    ASSERT_TRUE(apply_settings_file(*app, dir / "good.settings").has_value());
    EXPECT_TRUE(asked.empty());
    // The font is not remembered either, so the settings do not name a font that was not
    // installed.
    EXPECT_FALSE(app->settings.user_font);

    ImGuiContext* const previous = ImGui::GetCurrentContext();
    ImGuiContext* const ui = ImGui::CreateContext();
    // The import finds the interface through this stored context, which stands for being inside a
    // frame.
    store_thread_ui_context(ui);
    ASSERT_TRUE(apply_settings_file(*app, dir / "good.settings").has_value());
    EXPECT_EQ(app->settings.user_font, fs::path("/fonts/good.ttf"));
    ASSERT_TRUE(apply_settings_file(*app, dir / "bad.settings").has_value());
    EXPECT_EQ(app->settings.user_font, fs::path("/fonts/good.ttf")) << "a font that does not load is dropped";
    ASSERT_TRUE(apply_settings_file(*app, dir / "zh.settings").has_value());
    // The stored pointer is cleared before the context is destroyed, so nothing can reach a
    // context that is gone. The language set by zh.settings holds for the whole process and is put
    // back to English for the tests that follow.
    store_thread_ui_context(nullptr);
    ImGui::DestroyContext(ui);
    ImGui::SetCurrentContext(previous);
    set_ui_language(UiLanguage::English);
    // good.ttf, bad.ttf and the repeat for Chinese. The import outside a frame asked for nothing.
    // After the refused font the repeat uses good.ttf, the one still in use.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2], FontChoice(fs::path("/fonts/good.ttf"))) << "Chinese installs the fonts again";
}

// Inside a frame an imported theme and scale change the interface at once.
TEST_F(SessionStateTest, ImportedThemeAndScaleShowInTheInterfaceAtOnce) {
    ImGuiContext* const previous = ImGui::GetCurrentContext();
    ImGuiContext* const ui = ImGui::CreateContext();
    ImGuiStyle light;
    ui_theme_colours(UiTheme::Light, light);
    ImGuiStyle dark;
    ui_theme_colours(UiTheme::Dark, dark);
    // The check below compares this one colour, so it could not tell the themes apart if both had
    // the same.
    ASSERT_NE(light.Colors[ImGuiCol_WindowBg].x, dark.Colors[ImGuiCol_WindowBg].x);
    struct Case {
        const char* text;
        const ImGuiStyle& style;
        float zoom;
    };
    // The cases build on each other, since they share the App and the context. The third names no
    // scale and keeps the 200 percent of the second, and the second picks the dark theme by dark=1
    // alone.
    const std::vector<Case> cases = {
        {"dark=0\ntheme=light\nscale=150\n", light, 1.5f},
        {"dark=1\nscale=200\n", dark, 2.0f},
        {"theme=light\n", light, 2.0f},
    };
    store_thread_ui_context(ui);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dir.write("look.settings", c.text);
        ASSERT_TRUE(apply_settings_file(*app, dir / "look.settings").has_value());
        // GetIO and GetStyle read the current context, so the test's own one is made current
        // before they are called.
        ImGui::SetCurrentContext(ui);
        EXPECT_EQ(ImGui::GetIO().FontGlobalScale, c.zoom);
        const ImVec4 shown = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        const ImVec4 wanted = c.style.Colors[ImGuiCol_WindowBg];
        EXPECT_TRUE(shown.x == wanted.x && shown.y == wanted.y && shown.z == wanted.z);
    }
    store_thread_ui_context(nullptr);
    ImGui::DestroyContext(ui);
    ImGui::SetCurrentContext(previous);
}

TEST_F(SessionStateTest, ChangesAreSavedWhileSessionSavingIsOn) {
    // No save is called for in this part: adding the search has to reach the disk through this
    // service by itself.
    app->services.save_session = save_app_session;
    app->run.session_saving = true;
    search_bar_state(*app).query.pattern = "x";
    add_saved_search(*app, "n");
    // The state is written on another thread, so the file is looked at after the saves have ended.
    // This also leaves none in flight for the count below.
    ASSERT_TRUE(wait_for_state_saves(std::chrono::seconds(120)));
    const fs::path state = dir / "appdata/Pendrasolve/state.txt";
    ASSERT_TRUE(fs::exists(state));
    EXPECT_EQ(read_app_state(read_file(state)).saved.size(), 1u);

    // With QUORVEL_NO_STATE there is no file and no thread.
    App quiet(RepaintNotifier{});
    // Apart from this switch and its folder the App is set up as the first one, so the switch
    // alone keeps it from saving.
    quiet.memory.environment.no_state = true;
    quiet.memory.environment.appdata = (dir / "quiet").string();
    quiet.services.save_session = save_app_session;
    quiet.run.session_saving = true;
    search_bar_state(quiet).query.pattern = "x";
    add_saved_search(quiet, "n");
    save_app_session_now(quiet);
    EXPECT_EQ(state_saves_in_flight(), 0);
    // Not even the folder is made, neither by the change nor by the direct call.
    EXPECT_FALSE(fs::exists(dir / "quiet"));
}

}  // namespace
}  // namespace quorvel
