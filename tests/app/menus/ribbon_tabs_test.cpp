// The ribbon's tables walked entry by entry: labels and their order, separators, submenus,
// chords, check and radio states, greyed entries and their reasons, entries left out without an
// active tab, and what the choices inside the submenus do to the App.
#include "app/menus/ribbon_tabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/shell/file_dialog.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/split/split_link.h"
#include "app/find/textops/run_command.h"
#include "app/find/textops/text_op_commands.h"
#include "app/appearance/view_commands.h"
#include "app/menus/menu_bar.h"
#include "app/menus/submenus.h"
#include "app/session_state.h"
#include "app/tables/table_tabs.h"
#include "app/tabs/file_commands.h"
#include "i18n.h"
#include "view/table_view.h"

namespace quorvel {
namespace {

using Kind = MenuLine::Kind;

// A line as a test reads it: "-" for a separator, the text for the rest, "[name]" for a row of
// its own controls.
std::vector<std::string> texts(const MenuLines& lines) {
    // Whole lists are compared as strings, so one EXPECT_EQ covers texts, order and count at once,
    // and a failure prints both lists. The brackets keep a widget's name from passing as the text
    // of an entry.
    std::vector<std::string> out;
    for (const MenuLine& l : lines) {
        if (l.kind == Kind::Separator) out.push_back("-");
        else if (l.kind == Kind::Widget) out.push_back("[" + l.name + "]");
        else out.push_back(l.text);
    }
    return out;
}

// Returns the first line of that name, or nullptr when there is none. The pointer goes into
// `lines`, so it lives no longer than they do: used within one expression a temporary list will
// do, while a pointer kept in a variable needs a named list or Ribbon::line(). The names differ
// from the texts: some are command ids such as "close_others", others labels such as "Open
// recent".
const MenuLine* find_line(const MenuLines& lines, std::string_view name) {
    for (const MenuLine& l : lines) {
        if (l.name == name) return &l;
    }
    return nullptr;
}

// Lets the tests name a tab by title while ribbon_tab_lines() takes an index. An unknown title
// records a failure and returns 0, a valid index, so the test goes on with the first tab instead
// of reading past the table.
std::size_t tab_index(std::string_view title) {
    for (std::size_t i = 0; i < kRibbonTabs; ++i) {
        if (ribbon_tabs()[i].title == title) return i;
    }
    ADD_FAILURE() << "no tab " << title;
    return 0;
}

// One App with the helpers to build, open and choose menu lines without drawing anything. Tests
// make their own Ribbon, so settings and tabs changed in one do not reach the next. Members are
// destroyed in reverse order, so the kept lines go before the App they were built from.
struct Ribbon {
    App app{RepaintNotifier{}};
    MenuScratch scratch;
    // A deque because push_back leaves references to its earlier elements valid: a line returned
    // by one call of line() can still be read after the next call has added more lines.
    std::deque<MenuLines> kept;

    // The line `name` of a tab's lines, kept alive with the fixture.
    const MenuLine* line(std::string_view title, std::string_view name) {
        // The tab is built anew at each call, so the returned line shows the App as it was at that
        // moment. After changing the App a test has to ask again; the old pointer stays readable
        // but keeps its old `checked` and `enabled`.
        kept.push_back(tab(title));
        return find_line(kept.back(), name);
    }
    // Does for lines already built, such as those of an opened submenu, what line() does for a
    // tab. They are taken by value: a temporary is moved in, and a named list is copied and stays
    // usable by the caller.
    const MenuLine* line_in(MenuLines lines, std::string_view name) {
        kept.push_back(std::move(lines));
        return find_line(kept.back(), name);
    }

    MenuLines tab(std::string_view title) { return ribbon_tab_lines(app, tab_index(title), scratch); }
    // The lines of the submenu `name` of `lines` (opened).
    MenuLines open(const MenuLines& lines, std::string_view name) {
        // A missing name, a line that is no submenu and a submenu without contents all record a
        // failure and give empty lines, so contents that are not set are never called.
        const MenuLine* sub = find_line(lines, name);
        if (!sub || sub->kind != Kind::Submenu || !sub->contents) {
            ADD_FAILURE() << "no submenu " << name;
            return {};
        }
        // The contents are produced here, from the App as it is now, and not when the lines of the
        // tab were built. A submenu therefore has to be opened again to show a later change.
        return sub->contents(app);
    }
    MenuLines open(std::string_view title, std::string_view name) { return open(tab(title), name); }
    // A loaded tab of a file (nothing is read), made active.
    Document& file_tab(const std::string& path) {
        // The Document is put together by hand and takes its id from the App's own counter, so ids
        // stay unique beside tabs the App makes itself. Since nothing is read, the paths under
        // /nowhere need not exist.
        auto doc = std::make_unique<Document>(app.tab_counters.next_document_id++, path);
        doc->name = tab_name_of(path);
        // Ready stands for a finished load. Tests that need a tab still being loaded set another
        // phase on the returned Document afterwards.
        doc->load_state.phase = LoadPhase::Ready;
        app.tabs.push_back(std::move(doc));
        // The index is taken after the push, so it names the new tab. The tab list holds pointers,
        // which keeps the returned reference valid while further tabs are added, until this tab is
        // closed.
        app.active_tab = app.tabs.size() - 1;
        return *app.tabs.back();
    }
    Document& untitled() {
        // Goes through the App's own call, unlike file_tab(), and relies on it making the new tab
        // the active one.
        app.new_untitled_tab();
        return *app.active_document();
    }
    // Carries out choosing the line.
    void choose(const MenuLine& line) {
        // A line may carry a command, an action or both, and carry_out() gets whatever was
        // collected. `enabled` is not looked at, so a test can choose a line whose document has
        // changed since it was built and see what the action itself does. `replaces_command` plays
        // no part either, because the pick starts empty.
        MenuPick pick;
        if (line.command) pick.offer(*line.command);
        if (line.action) pick.actions.push_back(line.action);
        CommandContext context{app};
        carry_out(context, pick);
    }
};

TEST(RibbonTabs, TheTabsAndTheirEntriesInOrder) {
    // The titles are collected into one vector, so the comparison catches a missing, extra or
    // moved tab as well as a renamed one.
    std::vector<std::string_view> titles;
    for (const RibbonTab& t : ribbon_tabs()) titles.push_back(t.title);
    EXPECT_EQ(titles, (std::vector<std::string_view>{"File", "Home", "Edit", "Format", "View", "Coding", "Project",
                                                     "Layout", "Window", "Advanced", "Help"}));
    // The first two tabs, File and Home, are the capped ones; the loop below checks that no other
    // tab is, and names the one that breaks this.
    EXPECT_TRUE(ribbon_tabs()[0].capped);
    EXPECT_TRUE(ribbon_tabs()[1].capped);
    for (std::size_t i = 2; i < kRibbonTabs; ++i) EXPECT_FALSE(ribbon_tabs()[i].capped) << ribbon_tabs()[i].title;

    using V = std::vector<std::string>;
    struct Case {
        std::string_view tab;
        V entries;
    };
    // With one untitled tab open, so that the entries that need an active tab are drawn.
    const Case cases[] = {
        {"File", V{"New", "Open\u2026", "Go to file\u2026", "Open recent", "Open locations", "Reopen closed file", "-",
                   "Close tab", "Close all tabs", "Close other tabs", "-", "Save", "Save As\u2026", "Save All",
                   "Save selection as\u2026", "-", "Compare with\u2026", "Properties\u2026", "File Associations", "-",
                   "Exit"}},
        {"Home", V{"Paste", "Copy", "Copy as", "Cut", "Paste from history\u2026", "-", "Find\u2026", "Replace\u2026",
                   "Find previous", "Find next", "Find all", "Find in files\u2026", "-", "Search", "Logs", "-",
                   "Go to line\u2026", "Go to byte offset\u2026", "Back", "Forward", "-", "Toggle bookmark",
                   "Clear bookmarks", "Previous bookmark", "Next bookmark", "Bookmark list"}},
        {"Edit", V{"Select all", "Select line", "Select word", "Select next occurrence", "Save selection as\u2026",
                   "Delete line", "Delete to start of line", "Delete to end of line", "-", "Word wrap", "Wrap at",
                   "[ruler]", "Read only", "Properties\u2026", "-", "Duplicate line", "Join selected lines",
                   "Column editor\u2026", "Date/time", "Sort", "Hex view", "-", "Undo", "Redo", "Copy file:line"}},
        {"Format", V{"Text", "-", "Line endings on save", "Save with encoding", "Reopen with encoding"}},
        {"View", V{"Line numbers", "Side bar", "-", "Split view", "Folding", "-", "Syntax highlighting",
                   "Show whitespace and line breaks", "Highlight as", "Highlights\u2026", "-", "Theme",
                   "Interface scale", "Language (Language)", "Font\u2026", "-", "Full screen", "Zen mode", "Zoom in",
                   "Zoom out", "Reset zoom", "-", "Table view (CSV / TSV)", "JSON", "Logs", "Performance overlay"}},
        {"Coding", V{"Syntax highlighting", "Go to symbol\u2026", "Toggle comment", "Go to matching bracket",
                     "Select to matching brace", "-", "Fold", "Unfold", "Fold all at level 1", "Fold all at level 2",
                     "Unfold all", "-", "Structure (JSON / XML)", "Check JSON"}},
        {"Project", V{"Open folder\u2026", "Close folder", "Side bar", "Go to file\u2026", "Find in files\u2026", "-",
                      "Sessions"}},
        {"Layout", V{"Side bar", "Split view", "Full screen", "Zen mode", "-", "Zoom in", "Zoom out", "Reset zoom"}},
        {"Window", V{"Next tab", "Previous tab", "Pin / unpin tab", "Sessions", "Link scrolling with", "Open documents"}},
        {"Advanced", V{"Keyboard shortcuts", "File settings", "Run command on selection\u2026", "External tools", "-",
                       "Compare", "File tools", "Data tools"}},
        {"Help", V{"Command palette\u2026", "-", "Third-party licenses", "About Pendrasolve"}},
    };
    // One App serves all the cases, since building a tab's lines leaves it as it was. The
    // comparison covers entries whether enabled or greyed; the rules for greying have their own
    // tests.
    Ribbon r;
    r.untitled();
    for (const Case& c : cases) EXPECT_EQ(texts(r.tab(c.tab)), c.entries) << c.tab;
}

TEST(RibbonTabs, CommandGroupsAndSubmenus) {
    using V = std::vector<std::string>;
    // The same comparison one level down. `submenu` is the name of the line, by which open() finds
    // it, and need not be its visible text.
    struct Case {
        std::string_view tab, submenu;
        V entries;
    };
    // Each row opens one submenu with a single untitled tab active. Nested submenus appear here by
    // their own text, as "Code colours" and "Export table as" do, and are opened separately below.
    const Case cases[] = {
        {"File", "Open locations",
         V{"Open folder\u2026", "Close folder", "Open remote file or URL\u2026", "Open container or service log\u2026"}},
        {"Edit", "Sort", V{"Sort lines A \u2192 Z", "Sort lines Z \u2192 A", "Sort lines by number", "Remove duplicate lines"}},
        {"Edit", "Wrap at", V{"Window width", "Column 80", "Column 120", "Column 160", "[column]"}},
        {"View", "Folding", V{"Fold", "Unfold", "Fold all at level 1", "Fold all at level 2", "Unfold all"}},
        {"View", "JSON", V{"Structure (JSON / XML)", "JSON fields\u2026", "Open JSON Lines as table", "JSON path in the status bar"}},
        {"View", "Logs", V{"Follow (tail) file changes", "Alerts on new lines\u2026", "Log fields", "Log level bar"}},
        {"View", "Theme", V{"Same as the system", "Dark", "Light", "High contrast dark", "High contrast light", "-",
                            "Dark theme", "Colour-blind-safe colours", "-", "Code colours"}},
        {"View", "Interface scale", V{"100 %", "125 %", "150 %", "175 %", "200 %"}},
        {"Home", "Copy as", V{"Copy as Markdown", "Copy as HTML"}},
        {"Home", "Search", V{"Next entry of the list", "Previous entry of the list", "Filter lines",
                             "Narrow the filter by the search text"}},
        {"Home", "Logs", V{"Go to time\u2026", "Go to this time in all tabs", "Next error line", "Previous error line",
                           "Follow id at caret", "Id patterns\u2026", "Time histogram", "Find time gaps\u2026",
                           "Message patterns\u2026", "Web log report\u2026"}},
        {"Format", "Save with encoding", V{"UTF-8", "UTF-8 with BOM", "UTF-16 LE", "UTF-16 BE", "Windows-1251",
                                           "Windows-1252", "ISO-8859-1"}},
        {"Format", "Reopen with encoding", V{"Auto-detect (forget)", "-", "UTF-8", "UTF-16 LE", "UTF-16 BE",
                                             "Windows-1252", "Windows-1251", "ISO-8859-1"}},
        {"Format", "Line endings on save", V{"Keep as is", "Convert to LF", "Convert to CRLF", "Convert to CR"}},
        {"Format", "Text", V{"On the selection, or the whole document; above 64 MB rewritten on disk", "-",
                             "Reverse line order", "Count duplicate lines\u2026", "-", "UPPERCASE", "lowercase",
                             "Trim trailing whitespace", "Tabs to spaces", "Indentation spaces to tabs", "-",
                             "Format JSON (pretty)", "Minify JSON", "-", "Base64 decode", "Base64 encode", "URL decode",
                             "URL encode", "Hex decode", "Hex encode", "HTML unescape", "HTML escape",
                             "JSON string unescape", "JSON string escape"}},
        {"Advanced", "File settings", V{"Keep backup (.bak) on save", "Keep a recovery journal of unsaved edits",
                                        "Export settings\u2026", "Import settings\u2026", "Portable mode\u2026",
                                        "Unpacked copies folder\u2026"}},
        {"Advanced", "File tools", V{"Show in folder", "Open terminal here", "Open with the default app", "Split file\u2026",
                                     "Export lines\u2026", "Share safely\u2026"}},
        {"Advanced", "Compare", V{"Compare with the saved file", "Compare with the backup (.bak)", "Compare side by side",
                                  "Compare JSON with\u2026", "Apply patch\u2026", "Next difference",
                                  "Previous difference", "Lines only in this file\u2026", "Compare with tab"}},
        {"Advanced", "Data tools", V{"Check table rows\u2026", "Join tables\u2026", "Merge logs by time\u2026",
                                     "Open log as table", "Check JSON", "JSON array \u2192 JSON Lines\u2026",
                                     "JSON Lines \u2192 JSON array\u2026", "SQL dump tables\u2026", "Export table as"}},
    };
    Ribbon r;
    r.untitled();
    for (const Case& c : cases) EXPECT_EQ(texts(r.open(c.tab, c.submenu)), c.entries) << c.tab << " / " << c.submenu;
    // The inner call opens Theme and the outer one finds "Code colours" among those lines, so this
    // reaches the third level. The temporary list lives until the full expression ends.
    EXPECT_EQ(texts(r.open(r.open("View", "Theme"), "Code colours")),
              (V{"As the theme (One Dark / One Light)", "One Dark", "One Light", "Monokai", "GitHub Dark",
                 "GitHub Light", "Solarized Dark", "Solarized Light"}));
    EXPECT_EQ(texts(r.open(r.open("Advanced", "Data tools"), "Export table as")),
              (V{"JSON\u2026", "JSON Lines\u2026", "Markdown table\u2026", "Excel workbook (.xlsx)\u2026"}));
    // Twenty-nine languages after "Auto (…)", the separator before C / C++.
    const V highlight = texts(r.open("View", "Highlight as"));
    // Auto, the separator and 29 languages make 1 + 1 + 29 = 31 lines: eight languages at 1 to 8,
    // the separator at 9 and the other 21 at 10 to 30. It is an ASSERT because the checks below
    // index into the list.
    ASSERT_EQ(highlight.size(), 31u);
    EXPECT_EQ(highlight[0], "Auto (Plain text)");
    EXPECT_EQ(highlight[8], "INI / TOML");
    EXPECT_EQ(highlight[9], "-");
    EXPECT_EQ(highlight[10], "C / C++");
    EXPECT_EQ(highlight[6], "TSV");
    EXPECT_EQ(highlight.back(), "Makefile");
}

// Left out is different from greyed: here find_line() must give nullptr, not a line with `enabled`
// false. The same four entries are looked up before and after a tab is opened, so a misspelt name
// would fail in the second half.
TEST(RibbonTabs, EntriesThatNeedAnActiveTabAreLeftOutWithoutOne) {
    Ribbon r;
    const auto has = [](const MenuLines& lines, std::string_view name) { return find_line(lines, name) != nullptr; };
    struct Case {
        std::string_view tab, entry;
    };
    for (const Case c : {Case{"Format", "Line endings on save"}, Case{"View", "Highlight as"},
                         Case{"Window", "Link scrolling with"}, Case{"Home", "Bookmark list"}}) {
        EXPECT_FALSE(has(r.tab(c.tab), c.entry)) << c.entry;
    }
    // "Bookmark list" is the last entry of Home, so without it the tab has to end on the entry
    // before.
    EXPECT_EQ(texts(r.tab("Home")).back(), "Next bookmark");
    r.untitled();
    for (const Case c : {Case{"Format", "Line endings on save"}, Case{"View", "Highlight as"},
                         Case{"Window", "Link scrolling with"}, Case{"Home", "Bookmark list"}}) {
        EXPECT_TRUE(has(r.tab(c.tab), c.entry)) << c.entry;
    }
}

// Entries that the rules grey out are greyed; entries the rules allow are enabled exactly when
// this build has their command (another build may have more).
TEST(RibbonTabs, EnabledRulesWithoutAndWithTabs) {
    // `allowed` is what the rule says for an App without tabs, not yet what the line shows;
    // whether the build has the command is added in the loop.
    struct Case {
        std::string_view tab;
        std::string_view name;
        bool allowed;
    };
    // No tab is ever opened here, so the rules meet an App without an active document.
    Ribbon none;
    const Case without_tabs[] = {
        {"File", "close_others", false}, {"File", "save_selection", false}, {"File", "properties", false},
        {"File", "save_all", false},     {"File", "close_tab", true},       {"File", "close_all", true},
        {"File", "save", true},          {"File", "save_as", true},         {"File", "compare", true},
        {"File", "reopen_closed_file", false}, {"File", "Open recent", false}, {"File", "Open locations", true},
        {"Edit", "select_all", true},    {"Edit", "select_word", true},     {"Edit", "add_next_occurrence", true},
        {"Edit", "delete_to_line_start", true}, {"Edit", "delete_to_line_end", true}, {"Edit", "word_wrap", true},
        {"Edit", "Wrap at", true},       {"Edit", "read_only", true},       {"Edit", "Sort", true},
        {"Edit", "hex_view", true},       {"Edit", "copy_file_line", true},  {"Edit", "select_line", false},
        {"Edit", "delete_line", false},  {"Edit", "duplicate_line", false}, {"Edit", "undo", false},
        {"Edit", "redo", false},         {"Edit", "column_editor", false},  {"Edit", "insert_date_time", false},
        {"Format", "Text", false},       {"Format", "Save with encoding", true}, {"Format", "Reopen with encoding", true},
        {"Window", "Open documents", false}, {"Window", "Sessions", true},
        {"Advanced", "run_command", false},  {"Advanced", "External tools", false},
        {"Home", "clear_bookmarks", false},  {"Home", "nav_back", false},   {"Home", "nav_forward", false},
        {"Help", "palette", true},       {"Help", "about", true},           {"Help", "third_party_licenses", true},
    };
    // A line without a command, such as a submenu, follows its rule alone. One with a command also
    // needs command_available(): "save" is allowed and so enabled exactly when the command exists,
    // while "undo" is not allowed and stays greyed either way.
    for (const Case& c : without_tabs) {
        const MenuLines lines = none.tab(c.tab);
        const MenuLine* line = find_line(lines, c.name);
        ASSERT_NE(line, nullptr) << c.name;
        const bool expected = c.allowed && (!line->command || command_available(*line->command));
        EXPECT_EQ(line->enabled, expected) << c.tab << " / " << c.name;
    }
    // The Sort entry itself is enabled without a tab, as the table above says, so the submenu can
    // be opened and looked through; the sorting commands inside it are what is greyed.
    const MenuLines sort = none.open("Edit", "Sort");
    for (const MenuLine& l : sort) EXPECT_FALSE(l.enabled) << l.text;
    // The data tools need no tab, except checking table rows and exporting the table.
    const MenuLines data = none.open("Advanced", "Data tools");
    // The fixed count keeps the loop below from passing on an empty list, and makes a new data
    // tool fail here until its rule has been considered.
    ASSERT_EQ(data.size(), 9u);
    for (const MenuLine& l : data) {
        const bool needs_table = l.name == "check_rows" || l.name == "Export table as";
        EXPECT_EQ(l.enabled, !needs_table) << l.name;
    }

    // Starts with a single tab, which has no other tabs to close and none to link with. The second
    // untitled tab below is what turns both entries on.
    Ribbon one;
    one.untitled();
    EXPECT_FALSE(find_line(one.tab("File"), "close_others")->enabled);
    EXPECT_FALSE(find_line(one.tab("Window"), "Link scrolling with")->enabled) << "a single tab without a link";
    one.untitled();
    EXPECT_TRUE(find_line(one.tab("File"), "close_others")->enabled);
    EXPECT_TRUE(find_line(one.tab("Window"), "Open documents")->enabled);
    EXPECT_TRUE(find_line(one.tab("Window"), "Link scrolling with")->enabled);
    EXPECT_TRUE(find_line(one.tab("Format"), "Text")->enabled);
    // The text operations change the document, so a read-only tab greys the whole Text submenu.
    // The line ending choice concerns what a save writes and stays open.
    one.app.active_document()->set_read_only(true);
    EXPECT_FALSE(find_line(one.tab("Format"), "Text")->enabled);
    EXPECT_TRUE(find_line(one.tab("Format"), "Line endings on save")->enabled) << "a read-only tab still gets a choice";
}

// Three kinds of greyed line are looked at: one that lacks a selection, one whose rule is plain
// from the state, and one that needs something set up first. Only the last carries a text to
// explain itself.
TEST(RibbonTabs, GreyedEntriesExplainOnlyWhatIsNotObvious) {
    Ribbon r;
    r.untitled();
    // Every command of the menus is part of this build: none is greyed as missing.
    for (const Command& c : all_commands()) EXPECT_TRUE(command_available(c)) << c.id_text();
    // A new untitled tab has no selection, which is what greys the copying entries here.
    const MenuLines data = r.open("Home", "Copy as");
    const MenuLine* html = r.line_in(data, Command(cmd::kCopyHtml).id_text());
    // Asserted since the pointer is read next; a null one would crash the test program and take
    // the remaining tests with it.
    ASSERT_TRUE(html);
    EXPECT_FALSE(html->enabled) << "copying needs a selection";
    EXPECT_TRUE(html->hover.empty());
    // An available command greyed by its rule has no reason to show.
    const MenuLine* undo = r.line("Edit", "undo");
    // Nothing has been edited in the new tab, so there is nothing to undo, and the line is greyed
    // without a hover text.
    EXPECT_FALSE(undo->enabled);
    EXPECT_TRUE(undo->hover.empty());
    // The External tools entry explains itself while greyed only.
    const MenuLine* tools = r.line("Advanced", "External tools");
    // No tools are saved in this App, so the entry is greyed and its hover text says how to get
    // one. The flag checked next limits that text to the greyed state.
    EXPECT_EQ(tools->hover, "Save a command as a tool in Edit \u2192 Run command\u2026");
    EXPECT_TRUE(tools->hover_only_when_greyed);
}

TEST(RibbonTabs, ChordsChecksAndFileMenuAccessKeys) {
    Ribbon r;
    Document& doc = r.untitled();
    const MenuLines file = r.tab("File");
    // In the File tab the shortcut column starts with the access key, followed by the chord where
    // there is one: "S" and "Ctrl+S" for Save, but "E" alone for closing the other tabs.
    EXPECT_EQ(find_line(file, "save")->shortcut, "S  \xC2\xB7  Ctrl+S");
    EXPECT_EQ(find_line(file, "close_others")->shortcut, "E");
    // Opens the submenu from the File lines already built. Its first entry has to be an ordinary
    // entry, not a further submenu.
    const MenuLines locations = r.open(file, "Open locations");
    EXPECT_EQ(find_line(locations, "open_folder")->kind, Kind::Entry);
    // Outside the File tab an entry shows its chord alone.
    EXPECT_EQ(find_line(r.tab("Edit"), "save_selection")->shortcut, "");
    // The plain chord, with no access key before it. The same rule leaves "save_selection" empty
    // in the Edit tab above, as it has no chord to show.
    EXPECT_EQ(find_line(r.tab("Edit"), "undo")->shortcut, "Ctrl+Z");
    // Switches are check boxes with their chord beside them, ticked as the App is.
    const MenuLine* wrap = r.line("Edit", "word_wrap");
    EXPECT_EQ(wrap->kind, Kind::Check);
    EXPECT_EQ(wrap->shortcut, "Ctrl+W");
    EXPECT_FALSE(wrap->checked);
    // Set on the document directly, without going through the command. The tab is then built
    // again, because `wrap` still points to the line made while word wrap was off.
    doc.wrap = true;
    EXPECT_TRUE(find_line(r.tab("Edit"), "word_wrap")->checked);
    // The entry the File-menu cursor stands on is drawn selected.
    r.app.windows.find<MenuBarPanel>().pick_file_entry(Command(cmd::kCloseOthers));
    // `checked` does double duty: on a check line it is the tick, on a plain entry of the File tab
    // it marks where the cursor stands. The neighbouring check makes sure that only the picked
    // entry of the two is marked.
    EXPECT_TRUE(find_line(r.tab("File"), "close_others")->checked);
    EXPECT_FALSE(find_line(r.tab("File"), "save_selection")->checked);
}

TEST(RibbonTabs, ThemeAndScaleRadiosReplaceTheSlot) {
    Ribbon r;
    // Settings hold the theme as a plain byte, so the enum value is cast on the way in. The menu
    // has to map it back to the matching radio.
    r.app.settings.theme = std::uint8_t(UiTheme::HighContrastLight);
    MenuLines theme = r.open("View", "Theme");
    EXPECT_TRUE(find_line(theme, "theme.hc-light")->checked);
    EXPECT_FALSE(find_line(theme, "system_theme")->checked);
    // `replaces_command` is what tells the radios from the check boxes when several lines of one
    // frame want the command slot: a radio overwrites what is there, a check box yields to it. The
    // end of this test plays both through.
    EXPECT_TRUE(find_line(theme, "theme.hc-light")->replaces_command);
    EXPECT_FALSE(find_line(theme, "dark_theme")->replaces_command) << "the check boxes keep an earlier choice";
    // Following a dark desktop: no theme radio is selected, "Dark theme" ticked.
    r.app.settings.theme_follows_system = true;
    r.app.settings.theme = std::uint8_t(UiTheme::Dark);
    theme = r.open("View", "Theme");
    EXPECT_TRUE(find_line(theme, "system_theme")->checked);
    for (const char* t : {"theme.dark", "theme.light", "theme.hc-dark", "theme.hc-light"})
        EXPECT_FALSE(find_line(theme, t)->checked) << t;
    // This tick follows the theme in effect, not how it was chosen, so it stays on for a dark
    // desktop.
    EXPECT_TRUE(find_line(theme, "dark_theme")->checked);

    // With a scale of 150 the loop expects the tick on "150 %" and on no other line, so a missing
    // tick fails as well as a second one.
    r.app.settings.scale = 150;
    const MenuLines scale = r.open("View", "Interface scale");
    for (const MenuLine& l : scale) {
        EXPECT_EQ(l.checked, l.text == "150 %") << l.text;
        EXPECT_TRUE(l.replaces_command);
        EXPECT_EQ(l.hover, "Menus and dialogs; the text has its own size (Ctrl+wheel)");
    }
    // The slot: a check-box choice keeps an earlier command, a radio replaces it.
    MenuPick pick;
    // offer() fills the slot only while it is empty: zoom in comes first and stays, and the dark
    // theme offered after it is dropped.
    pick.offer(cmd::kZoomIn);
    pick.offer(cmd::kDarkTheme);
    EXPECT_EQ(pick.command, Command(cmd::kZoomIn));
    // Fetched through line_in(), which keeps the freshly opened lines alive while `hc` is read in
    // the next statements.
    const MenuLine* hc = r.line_in(r.open("View", "Theme"), "theme.hc-dark");
    // Writes into the slot directly, past offer(), which would have kept the zoom command. The
    // slot then holds the high contrast theme.
    if (hc->replaces_command) pick.command = *hc->command;
    EXPECT_EQ(pick.command, cmd::theme(UiTheme::HighContrastDark));
}

// The language menu lists the eight languages under their own names, marks the current one and
// switches to the one chosen (rebuilding the fonts for it, saving the session), closing the menu.
TEST(RibbonTabs, TheLanguageMenuSwitchesTheInterfaceLanguage) {
    Ribbon r;
    // The interface language is shared by the whole process and not held in the App, so a new
    // Ribbon does not reset it. It is remembered here and put back at the end for the tests that
    // run after this one.
    const UiLanguage before = current_ui_language();
    set_ui_language(UiLanguage::English);
    r.app.run.session_saving = true;
    // The two services are replaced by counters, so the switch writes no session and loads no
    // font. Exactly one call of each is expected for one choice.
    int saves = 0, fonts = 0;
    r.app.services.save_session = [&](App&) { ++saves; };
    r.app.services.load_user_font = [&](ImGuiContext*, const FontChoice&) -> std::expected<bool, std::string> {
        ++fonts;
        return true;
    };
    // Found by its name "Language"; the visible text is "Language (Language)", as the list of the
    // View tab shows.
    const MenuLine* language = r.line("View", "Language");
    ASSERT_TRUE(language);
    EXPECT_TRUE(language->enabled);
    MenuLines lines = r.open("View", "Language");
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"English", "Русский", "O'zbekcha", "简体中文", "Español",
                                                      "Português", "Deutsch", "Türkçe"}));
    // The names are short codes, so the check does not depend on how a language writes itself.
    // Comparing in both directions also rules out a second tick.
    for (const MenuLine& l : lines) EXPECT_EQ(l.checked, l.name == "en") << l.name;
    const MenuLine* german = find_line(lines, "de");
    ASSERT_TRUE(german);
    EXPECT_TRUE(german->closes);
    // Runs the action of the German line. The checks that follow look at the language itself and
    // at both counters.
    r.choose(*german);
    EXPECT_EQ(current_ui_language(), UiLanguage::German);
    EXPECT_EQ(fonts, 1);
    EXPECT_EQ(saves, 1);
    // The lookup by "View" and "Language" has to work in German too: titles and names are fixed
    // keys and do not change with the interface language.
    lines = r.open("View", "Language");
    for (const MenuLine& l : lines) EXPECT_EQ(l.checked, l.name == "de") << l.name;
    EXPECT_EQ(texts(lines).front(), "English") << "the names are never translated";
    set_ui_language(before);
}

TEST(RibbonTabs, TheThemeSwitch) {
    // `theme` and `follows_system` are the state put into the App; `glyph`, `next` and `gives` are
    // what the switch must show, announce and carry as its command.
    struct Case {
        UiTheme theme;
        bool follows_system;
        const char* glyph;
        std::string_view next;
        UiTheme gives;
    };
    // The switch flips between dark and light and keeps the contrast: high contrast dark leads to
    // high contrast light, not to plain light. The glyph belongs to the direction, so both dark
    // themes share one and both light themes the other.
    const Case cases[] = {
        {UiTheme::Dark, false, "\xE2\x98\x80", "Light", UiTheme::Light},
        {UiTheme::Light, false, "\xF0\x9F\x8C\x99", "Dark", UiTheme::Dark},
        {UiTheme::HighContrastDark, false, "\xE2\x98\x80", "High contrast light", UiTheme::HighContrastLight},
        {UiTheme::HighContrastLight, false, "\xF0\x9F\x8C\x99", "High contrast dark", UiTheme::HighContrastDark},
        // Following the system shows the desktop's theme, which the frame keeps in `theme`.
        {UiTheme::Light, true, "\xF0\x9F\x8C\x99", "Dark", UiTheme::Dark},
        {UiTheme::Dark, true, "\xE2\x98\x80", "Light", UiTheme::Light},
    };
    for (const Case& c : cases) {
        App app{RepaintNotifier{}};
        app.settings.theme = std::uint8_t(c.theme);
        app.settings.theme_follows_system = c.follows_system;
        // The switch is computed from the settings alone, so an App without tabs or windows drawn
        // is enough.
        const ThemeSwitch s = theme_switch(app);
        EXPECT_EQ(s.glyph, c.glyph);
        EXPECT_EQ(s.next_name, c.next);
        EXPECT_EQ(s.command, cmd::theme(c.gives));
    }
}

TEST(RibbonTabs, RecentFilesAndOpenDocuments) {
    Ribbon r;
    EXPECT_FALSE(find_line(r.tab("File"), "Open recent")->enabled);
    // The second name contains "##", from which on Dear ImGui hides the rest of a label. The lines
    // must still carry the whole path, both as the text to show and as the file to open.
    r.app.memory.recent_files = {"/nowhere/b.log", "/nowhere/a##2026.log"};
    const MenuLines recent = r.open("File", "Open recent");
    EXPECT_EQ(texts(recent), (std::vector<std::string>{"/nowhere/b.log", "/nowhere/a##2026.log", "-", "Clear list"}));
    // Opens a tab for the second recent file, so `tabs` is 1. The untitled tab added next becomes
    // active, which gives the choice below something to switch away from.
    Document& a = r.file_tab("/nowhere/a##2026.log");
    const std::size_t tabs = r.app.tabs.size();
    r.untitled();
    // Choosing a file that a tab shows switches to that tab.
    r.choose(recent[1]);
    // Still two tabs, 1 + 1: the file was found among the open ones and not opened again. The
    // lines in `recent` were built before that tab existed, so the search happens when the line is
    // chosen.
    EXPECT_EQ(r.app.tabs.size(), tabs + 1);
    EXPECT_EQ(r.app.active_document(), &a);
    r.choose(*find_line(recent, "Clear list"));
    EXPECT_TRUE(r.app.memory.recent_files.empty());
    EXPECT_FALSE(find_line(r.tab("File"), "Open recent")->enabled);

    // The tab of the log file is active again at this point, so the tick belongs to the first
    // line. Here the texts are the tab names and not the full paths.
    const MenuLines docs = r.open("Window", "Open documents");
    ASSERT_EQ(texts(docs), (std::vector<std::string>{"a##2026.log", "Untitled-1"}));
    EXPECT_TRUE(docs[0].checked);
    EXPECT_FALSE(docs[1].checked);
    EXPECT_TRUE(docs[1].closes);
    // Choosing the second document makes index 1 active and opens nothing.
    r.choose(docs[1]);
    EXPECT_EQ(r.app.active_tab, 1u);
}

TEST(RibbonTabs, LineEndingsAndEncodings) {
    Ribbon r;
    Document& doc = r.file_tab("/nowhere/mixed.txt");
    // The four lines are keeping the breaks, LF, CRLF and CR, in this order; the indexes 0 and 2
    // used below rest on it.
    MenuLines endings = r.open("Format", "Line endings on save");
    EXPECT_EQ(endings.size(), 4u) << "no lone-CR box unless the breaks are mixed";
    EXPECT_TRUE(endings[0].checked);
    // Mixed breaks add two lines to the four, and the last of them, at index 5, is the box for
    // lone CRs.
    doc.line_breaks = LineBreakKind::Mixed;
    endings = r.open("Format", "Line endings on save");
    ASSERT_EQ(endings.size(), 6u);
    EXPECT_FALSE(endings[5].enabled) << "greyed while the breaks are kept";
    EXPECT_EQ(endings[5].hover, "Otherwise a CR not followed by LF (shown as \u2190) stays as it is");
    // Index 2 is the conversion to CRLF. With a conversion chosen the box has something to act on,
    // so after opening the submenu again it is enabled.
    r.choose(endings[2]);
    EXPECT_EQ(doc.line_break_conversion, LineBreakKind::Crlf);
    endings = r.open("Format", "Line endings on save");
    EXPECT_TRUE(endings[2].checked);
    EXPECT_TRUE(endings[5].enabled);
    r.choose(endings[5]);
    EXPECT_TRUE(doc.lone_cr_breaks);
    // Keeping the breaks is stored as no conversion at all, an empty optional, and not as a kind
    // of its own.
    r.choose(endings[0]);
    EXPECT_FALSE(doc.line_break_conversion.has_value());

    MenuLines reopen = r.open("Format", "Reopen with encoding");
    // Nothing was chosen for this file yet, so there is nothing to forget and the first line is
    // greyed.
    EXPECT_FALSE(reopen[0].enabled);
    // Starts at 2 to skip the auto-detect line and the separator; from there on the lines are
    // encodings, and none may be ticked without a choice.
    for (std::size_t i = 2; i < reopen.size(); ++i) EXPECT_FALSE(reopen[i].checked);
    // Sets the remembered choice directly, since choosing the line would start reading a file that
    // does not exist.
    doc.encoding_choice = std::uint8_t(EncodingKind::Windows1251);
    reopen = r.open("Format", "Reopen with encoding");
    EXPECT_TRUE(reopen[0].enabled);
    EXPECT_EQ(reopen[0].hover, "Detect the encoding again and stop remembering the one chosen for this file");
    EXPECT_TRUE(find_line(reopen, "Windows-1251")->checked);
    EXPECT_FALSE(find_line(reopen, "Windows-1252")->checked);
    // Reopening a tab with unsaved edits is refused and changes nothing.
    doc.modification_id = 7;
    r.choose(*find_line(reopen, "UTF-8"));
    EXPECT_EQ(doc.encoding_choice, std::uint8_t(EncodingKind::Windows1251));
    // Asserted before the message is read, because the status line may hold none.
    ASSERT_TRUE(r.app.status.message.has_value());
    EXPECT_EQ(r.app.status.message->text, "Save or discard your changes before reopening with another encoding.");
    // Nor while a save writes the file: its end reinstalls the tab from what it wrote.
    doc.modification_id = doc.saved_modification_id;
    doc.begin_disk_op(RunningDiskOp{"Saving", "/nowhere/mixed.txt", {}, {}});
    r.choose(*find_line(reopen, "UTF-8"));
    EXPECT_EQ(doc.encoding_choice, std::uint8_t(EncodingKind::Windows1251));
    // The phase is still Ready, so no reload was begun behind the message.
    EXPECT_EQ(doc.load_state.phase, LoadPhase::Ready);
    EXPECT_EQ(r.app.status.message->text, "Wait until the file is written before reopening it with another encoding.");
    doc.end_disk_op();
    // With the disk operation over and no edits left, the load phase is the one remaining
    // obstacle: a tab that is still finishing its load keeps its choice too.
    doc.load_state.phase = LoadPhase::Finalizing;
    r.choose(*find_line(reopen, "UTF-8"));
    EXPECT_EQ(doc.encoding_choice, std::uint8_t(EncodingKind::Windows1251));
}

TEST(RibbonTabs, HighlightAsWritesTheOverride) {
    Ribbon r;
    Document& doc = r.file_tab("/nowhere/data.json");
    MenuLines lines = r.open("View", "Highlight as");
    // The language in brackets is the one detected, here from the ending of the name, as no
    // content was read.
    EXPECT_EQ(lines[0].text, "Auto (JSON)");
    EXPECT_TRUE(lines[0].checked);
    // TSV is not a language of its own but the csv language with a tab as its separator.
    r.choose(*find_line(lines, "TSV"));
    EXPECT_EQ(doc.language(), Language::csv('\t'));
    lines = r.open("View", "Highlight as");
    EXPECT_TRUE(find_line(lines, "TSV")->checked);
    // CSV and TSV differ in nothing but the separator, so the tick has to compare that as well;
    // otherwise both lines would be ticked.
    EXPECT_FALSE(find_line(lines, "CSV")->checked);
    EXPECT_FALSE(lines[0].checked);
    r.choose(*find_line(lines, "CSV"));
    EXPECT_EQ(doc.language(), Language::csv(','));
    // Going back to Auto stores the automatic marker and not the JSON it resolves to, so the
    // override is really gone and the label shows the detected language again.
    r.choose(lines[0]);
    EXPECT_EQ(doc.language_override, kLanguageAutomatic);
    EXPECT_EQ(r.open("View", "Highlight as")[0].text, "Auto (JSON)");
}

TEST(RibbonTabs, WrapColumnAndRuler) {
    Ribbon r;
    Document& doc = r.untitled();
    MenuLines wrap = r.open("Edit", "Wrap at");
    // No wrap column is set at first, which is shown as "Window width" ticked.
    EXPECT_TRUE(wrap[0].checked);
    r.choose(*find_line(wrap, "column 80"));
    EXPECT_EQ(r.app.settings.wrap_column, 80);
    EXPECT_TRUE(doc.wrap) << "a new wrap column switches word wrap on";
    // Word wrap is switched off by hand while the column stays at 80. If choosing 80 again counted
    // as a new choice, `wrap` would turn true and the check below would notice.
    doc.wrap = false;
    wrap = r.open("Edit", "Wrap at");
    EXPECT_TRUE(find_line(wrap, "column 80")->checked);
    r.choose(*find_line(wrap, "column 80"));
    EXPECT_FALSE(doc.wrap) << "the choice already in effect changes nothing";
    // An empty optional stands for the window's width, the counterpart of the first line of the
    // submenu.
    set_wrap_column(r.app, std::nullopt);
    EXPECT_FALSE(r.app.settings.wrap_column);
    // Cleared again so that the check on the ruler does not depend on what the call above did to
    // word wrap.
    doc.wrap = false;
    set_ruler(r.app, 80);
    EXPECT_EQ(r.app.settings.ruler, 80);
    EXPECT_FALSE(doc.wrap) << "the ruler never touches word wrap";
}

TEST(RibbonTabs, FileSettingsSwitchAtOnce) {
    Ribbon r;
    // The list is built once and both switches are chosen from it: index 0 is the backup, index 1
    // the recovery journal.
    const MenuLines settings = r.open("Advanced", "File settings");
    ASSERT_EQ(settings[0].kind, Kind::Check);
    EXPECT_FALSE(settings[0].checked);
    r.choose(settings[0]);
    EXPECT_TRUE(r.app.settings.backup_on_save);
    EXPECT_TRUE(settings[0].hover.empty());
    EXPECT_EQ(settings[1].hover, "After a crash or a power cut, the next start offers to put the edits back");
    // The state before is read and not assumed, so the test holds whichever way the journal is set
    // by default; choosing the line must flip it.
    const bool recovery = r.app.settings.recovery_on;
    r.choose(settings[1]);
    EXPECT_NE(r.app.settings.recovery_on, recovery);
}

TEST(RibbonTabs, ExternalToolsRemoveEveryToolOfTheName) {
    Ribbon r;
    // The window that owns the saved tools. The reference is to the App's own instance, so
    // removals made through the menu show up in `saved`.
    RunCommandWindow& saved = r.app.windows.find<RunCommandWindow>();
    SessionState remembered;
    // A tool is stored as its name, a bar and the command: "lint|eslint {file}" gives the tool
    // "lint" running "eslint {file}". Two tools share the name "lint" on purpose.
    remembered.lines.set(kToolsKey, std::vector<std::string>{"lint|eslint {file}", "grep|grep x", "lint|other {line}"});
    saved.restore(r.app, remembered);
    // Comes from line(), which keeps the lines alive, because `entry` is used again to produce its
    // contents.
    const MenuLine* entry = r.line("Advanced", "External tools");
    ASSERT_TRUE(entry->enabled);
    const MenuLines tools = entry->contents(r.app);
    // Tools of the same name are listed one by one in their stored order, and the hover text with
    // the command tells them apart.
    EXPECT_EQ(texts(tools), (std::vector<std::string>{"lint", "grep", "lint", "-", "Remove"}));
    EXPECT_EQ(tools[0].hover, "eslint {file}");
    const MenuLines remove = r.open(tools, "Remove");
    // Index 2 is the second "lint". Removal goes by name, so the first one disappears with it and
    // "grep" alone is left.
    r.choose(remove[2]);
    EXPECT_EQ(saved.tools(), (std::vector<UserTool>{{"grep", "grep x"}}));
    // The submenu is opened from a fresh entry, as the older lines still list the removed tools.
    // "grep" is now at index 0.
    r.choose(r.open(r.line("Advanced", "External tools")->contents(r.app), "Remove")[0]);
    EXPECT_TRUE(saved.tools().empty());
    EXPECT_TRUE(collect_session_state(r.app).lines.values(kToolsKey.key).empty()) << "a removed tool is not saved again";
    EXPECT_FALSE(find_line(r.tab("Advanced"), "External tools")->enabled);
}

TEST(RibbonTabs, TabListsForComparingAndLinking) {
    Ribbon r;
    // One tab for each reason to be in or out of the two lists: the active tab, an ordinary file,
    // one still loading, a hex view, an unpacked copy and an untitled document.
    Document& a = r.file_tab("/nowhere/a.log");
    Document& b = r.file_tab("/nowhere/b.log");
    Document& loading = r.file_tab("/nowhere/c.log");
    loading.load_state.phase = LoadPhase::Loading;
    Document& hex = r.file_tab("/nowhere/d.bin");
    hex.set_hex_view(true);
    Document& unpacked = r.file_tab("/nowhere/e.log");
    unpacked.is_unpacked_copy = true;
    r.untitled();
    // Both lists are made for the active tab, so the first file is made active again after the
    // others were opened. It must not be offered as its own partner.
    r.app.active_tab = 0;
    std::vector<std::string> names;
    for (const CompareCandidate& c : compare_candidates(r.app)) names.push_back(c.name);
    // Comparing leaves out the loading tab, the unpacked copy and the untitled document, but takes
    // the hex view.
    EXPECT_EQ(names, (std::vector<std::string>{"b.log", "d.bin"}));
    names.clear();
    for (const LinkCandidate& c : link_candidates(r.app)) names.push_back(c.name);
    // Linking leaves out the loading tab and the hex view, but takes the unpacked copy and the
    // untitled document, so neither list can stand in for the other.
    EXPECT_EQ(names, (std::vector<std::string>{"b.log", "e.log", "Untitled-1"}));

    // Linking keeps the mode chosen; a new mode re-links to the same partner.
    const MenuLines link = r.open("Window", "Link scrolling with");
    EXPECT_EQ(texts(link).front(), "By time");
    // Tabs are named by document id here, which keeps two files of the same name apart. No mode
    // was picked before, so the link starts with the first one, by time.
    r.choose(*find_line(link, "tab" + std::to_string(b.id())));
    ASSERT_TRUE(a.split_partner.has_value());
    EXPECT_EQ(a.split_partner->document_id, b.id());
    EXPECT_EQ(a.split_partner->sync, SplitSync::Time);
    // A value other than zero, so that losing it in the change of mode below would show.
    a.time_link_offset_ms = 1500;
    MenuLines linked = r.open("Window", "Link scrolling with");
    EXPECT_EQ(texts(linked).back(), "Unlink");
    EXPECT_TRUE(find_line(linked, "tab" + std::to_string(b.id()))->checked);
    // Changing the mode keeps the link in place: the partner stays the same document and the
    // offset stays at 1500.
    r.choose(*find_line(linked, "By line number"));
    EXPECT_EQ(a.split_partner->sync, SplitSync::LineNumber);
    EXPECT_EQ(a.split_partner->document_id, b.id());
    EXPECT_EQ(a.time_link_offset_ms, 1500);
    const CancelFlag running;  // a link-time job still searching: Unlink stops it
    // The test holds on to the flag it hands to the job, so it can see from outside that Unlink
    // asked the job to stop. The job is also dropped, which the check on job() shows.
    split_link(r.app).start_job(running, std::chrono::steady_clock::now(), LinkedTabs{a.id(), b.id()});
    r.choose(*find_line(r.open("Window", "Link scrolling with"), "Unlink"));
    EXPECT_FALSE(a.split_partner.has_value());
    EXPECT_TRUE(running.is_set());
    EXPECT_FALSE(split_link(r.app).job());
    EXPECT_EQ(texts(r.open("Window", "Link scrolling with")).back(), "Untitled-1") << "no Unlink without a link";
}

// Another partner or mode keeps the offset of a link in place; a link made after the last one
// ended (unlinked, or its partner closed) starts from none.
TEST(RibbonTabs, ANewLinkStartsWithoutTheTimeOffsetOfAnEndedOne) {
    Ribbon r;
    Document& a = r.file_tab("/nowhere/a.log");
    Document& b = r.file_tab("/nowhere/b.log");
    Document& c = r.file_tab("/nowhere/c.log");
    r.app.active_tab = 0;
    // Opens the submenu anew for each choice, because its lines depend on the link of the active
    // tab at that time.
    const auto choose_tab = [&](const Document& target) {
        r.choose(*find_line(r.open("Window", "Link scrolling with"), "tab" + std::to_string(target.id())));
    };
    choose_tab(b);
    a.time_link_offset_ms = 1500;
    // Moves the link straight from one partner to another with no Unlink between, so the 1500 set
    // above has to survive.
    choose_tab(c);
    ASSERT_TRUE(a.split_partner.has_value());
    EXPECT_EQ(a.split_partner->document_id, c.id());
    EXPECT_EQ(a.time_link_offset_ms, 1500) << "a link in place keeps its offset";
    r.choose(*find_line(r.open("Window", "Link scrolling with"), "Unlink"));
    choose_tab(b);
    ASSERT_TRUE(a.split_partner.has_value());
    EXPECT_EQ(a.time_link_offset_ms, 0) << "after Unlink";
    // Another value that is not zero, this time negative, so that the reset after closing the
    // partner can be told from the one after Unlink.
    a.time_link_offset_ms = -700;
    r.app.close_tab(b.id(), false);
    ASSERT_FALSE(a.split_partner.has_value()) << "closing the partner ends the link";
    // Closing a tab can shift the indexes and move the active tab, so the first file is looked up
    // again by its id.
    r.app.active_tab = *r.app.tab_index_of(a.id());
    choose_tab(c);
    EXPECT_EQ(a.time_link_offset_ms, 0) << "after the partner was closed";
}

// The Advanced tab's entries that need a tab, and the File tools that need its file; the rest
// stay enabled without any tab. Every command listed under the Advanced tab is reachable there.
TEST(RibbonTabs, AdvancedTabEntriesByTheActiveTab) {
    // A tab that is loading already has its path but not its text; an untitled one has text but no
    // path. The two columns of the table come apart in exactly these two cases.
    enum class Tab { None, Loading, Untitled, File };
    struct Case {
        Tab tab;
        bool run_command, file_entries;
    };
    const Case cases[] = {
        {Tab::None, false, false}, {Tab::Loading, false, true}, {Tab::Untitled, true, false}, {Tab::File, true, true},
    };
    // A new Ribbon for each state, so no tab of an earlier case is left. For None neither helper
    // is called and the App stays without a tab.
    for (const Case& c : cases) {
        Ribbon r;
        if (c.tab == Tab::Untitled) r.untitled();
        if (c.tab == Tab::File || c.tab == Tab::Loading) r.file_tab("/nowhere/a.log");
        if (c.tab == Tab::Loading) r.app.active_document()->load_state.phase = LoadPhase::Loading;
        // The enum's number goes into the message: 0 for no tab, 1 for loading, 2 for untitled and
        // 3 for a file.
        const std::string why = "tab kind " + std::to_string(int(c.tab));
        EXPECT_EQ(find_line(r.tab("Advanced"), "run_command")->enabled, c.run_command) << why;
        const MenuLines tools = r.open("Advanced", "File tools");
        // These three act on the file itself, so a path is enough and they are enabled while it is
        // still loading.
        for (const char* name : {"reveal_file", "open_terminal", "open_with_default"}) {
            const MenuLine* line = find_line(tools, name);
            ASSERT_TRUE(line) << name;
            EXPECT_EQ(line->enabled, c.file_entries) << why << " / " << name;
        }
        // These stay enabled in each of the four states, even without a tab.
        for (const char* name : {"split_file", "export_lines", "share_safely"}) {
            const MenuLine* line = find_line(tools, name);
            ASSERT_TRUE(line) << name;
            EXPECT_TRUE(line->enabled) << why << " / " << name;
        }
        for (const char* name : {"shortcuts", "File settings", "Compare", "File tools", "Data tools"})
            EXPECT_TRUE(find_line(r.tab("Advanced"), name)->enabled) << why << " / " << name;
    }

    Ribbon r;
    r.untitled();
    std::vector<std::string> reachable;
    // Held in a std::function so that the lambda can call itself by name. It opens every submenu
    // it meets, at any depth, and collects the ids of the commands on the way.
    const std::function<void(const MenuLines&)> walk = [&](const MenuLines& lines) {
        for (const MenuLine& l : lines) {
            if (l.command) reachable.push_back(l.command->id_text());
            if (l.kind == Kind::Submenu && l.contents) walk(l.contents(r.app));
        }
    };
    walk(r.tab("Advanced"));
    // The check runs one way: a command assigned to Advanced must be found there, while entries
    // there that belong to other tabs, such as the comparing ones might, do no harm.
    for (const Command& c : all_commands()) {
        if (command_tab(c) != "Advanced") continue;
        EXPECT_NE(std::find(reachable.begin(), reachable.end(), c.id_text()), reachable.end())
            << c.id_text() << " is listed under Advanced but has no entry there";
    }
}

TEST(RibbonTabs, BookmarkListFollowsTheDocument) {
    Ribbon r;
    Document& doc = r.untitled();
    // The document is there, so the entry is drawn, but without bookmarks it has nothing to list
    // and is greyed.
    EXPECT_FALSE(find_line(r.tab("Home"), "Bookmark list")->enabled);
    doc.bookmarks = {0};
    EXPECT_TRUE(find_line(r.tab("Home"), "Bookmark list")->enabled);
    // The bookmark is still set; the load phase alone greys the entry again.
    doc.load_state.phase = LoadPhase::Loading;
    EXPECT_FALSE(find_line(r.tab("Home"), "Bookmark list")->enabled);
}

// "Export table as" writes the whole active table: each format asks for its file under the
// table's stem; off the table view the entry is greyed.
TEST(RibbonTabs, ExportTableAsAsksForTheFileOfEachFormat) {
    Ribbon r;
    Document& doc = r.file_tab("/nowhere/sales.csv");
    // The file's name ends in .csv, yet that is not enough: the entry asks for the table view,
    // which is off.
    EXPECT_FALSE(find_line(r.open("Advanced", "Data tools"), "Export table as")->enabled);
    // No file was read, so the state of a shown table is set by hand: the view flag, the
    // document's dialect and the same dialect in the grid that shows it.
    doc.table_view = true;
    doc.table_dialect = Dialect{};
    shown_table_grid(r.app, doc.id()).dialect = Dialect{};
    std::string asked;
    // Stands in for the system dialog: it records the title and proposed name and answers without
    // a file, so the export ends there and writes nothing.
    file_dialogs(r.app).choose_files = [&](const FileDialogRequest& q) {
        asked = q.title + "|" + q.proposed_name;
        return FileDialogAnswer{};
    };
    const MenuLines data = r.open("Advanced", "Data tools");
    ASSERT_TRUE(find_line(data, "Export table as")->enabled);
    const MenuLines formats = r.open(data, "Export table as");
    const std::pair<const char*, const char*> cases[] = {
        {"JSON", "sales.json"}, {"JSON Lines", "sales.jsonl"}, {"Markdown table", "sales.md"},
        {"Excel workbook (.xlsx)", "sales.xlsx"},
    };
    for (const auto& [entry, name] : cases) {
        // Cleared for each format, so that a choice which opens no dialog cannot pass on the
        // request of the one before.
        asked.clear();
        // The names have no ellipsis, unlike the texts in the submenu. The proposed name is the
        // table's stem with the ending of the format: "sales.csv" becomes "sales.jsonl" for JSON
        // Lines.
        r.choose(*find_line(formats, entry));
        EXPECT_EQ(asked, std::string("Export table|") + name) << entry;
        EXPECT_FALSE(r.app.status.message && r.app.status.message->text.find("not available") != std::string::npos);
    }
}

}  // namespace
}  // namespace quorvel
