// The command tables: text ids, titles, default chords and home tabs, and the chord text forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <array>
#include <string>
#include <vector>

#include "app/commands/bindings.h"
#include "app/commands/chord_text.h"
#include "app/commands/command.h"
#include "app/kit/command_row.h"
#include "app/find/navigation/goto_symbol_commands.h"
#include "app/find/search/search_commands.h"
#include "app/find/textops/edit_commands.h"
#include "app/find/textops/text_op_commands.h"
#include "app/appearance/view_commands.h"
#include "app/ops/code/code_commands.h"
#include "app/ops/convert/json_convert_commands.h"
#include "app/side/about_commands.h"
#include "app/side/file_associations_commands.h"
#include "app/side/folder/folder_commands.h"
#include "app/structure/json/json_panel_commands.h"
#include "app/tabs/file_commands.h"

namespace quorvel {
namespace {

// The palette and the key list hold every row's commands: each plain row once and each value of a
// payload row, the rows in the order of their palette places and a payload's values in its own
// order, so that no count needs restating when a feature adds a command.
TEST(CommandIds, AllCommandsOrderAndRoundTrip) {
    const auto all = all_commands();
    const auto rows = command_rows();
    std::vector<Command> expected;
    // Rebuilds the list by hand from the rows: a plain row gives one command, and a payload row
    // gives one for each of its values, such as five for the scale row.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The comparison is strict, so two rows on one place fail as well as two in the wrong
        // order. The first row has no predecessor and is skipped.
        if (r > 0) {
            EXPECT_LT(rows[r - 1]->palette, rows[r]->palette) << rows[r]->name;
        }
        if (!rows[r]->payload) {
            expected.push_back(Command(*rows[r]));
            // A plain row has a null payload, so it must not reach the loop below, which
            // dereferences it.
            continue;
        }
        for (const std::uint16_t value : rows[r]->payload->values) expected.push_back(Command(*rows[r], value));
    }
    // Both sides are compared whole, so a missing, extra or moved command fails. It is an ASSERT
    // because the positions measured below mean little once the list is wrong.
    ASSERT_EQ(std::vector<Command>(all.begin(), all.end()), expected);
    // Gives a command's index in the list, or all.size() when it isn't there; an absent command is
    // not reported by itself.
    const auto at = [&](Command c) { return std::size_t(std::find(all.begin(), all.end(), c) - all.begin()); };
    // Seven line operations run from SortAsc at offset 0 to CountDuplicates at offset 6, with the
    // two other sorts, reverse, join and unique between them.
    EXPECT_EQ(at(cmd::text(TextOp::CountDuplicates)), at(cmd::text(TextOp::SortAsc)) + 6);
    EXPECT_EQ(at(cmd::goto_tab(2)), at(cmd::goto_tab(1)) + 1);
    // The scales go 100, 125, 150, 175, 200, so the last is four places after the first.
    EXPECT_EQ(at(cmd::scale(200)), at(cmd::scale(100)) + 4);
    EXPECT_LT(at(cmd::kCloseOthers), at(cmd::kReopenClosedFile));
    std::set<std::string> ids;
    for (const Command& c : all) {
        const std::string id = c.id_text();
        // insert() returns false in .second for an id already seen. Two commands with one id could
        // not both come back from parse_id.
        EXPECT_TRUE(ids.insert(id).second) << "duplicate id " << id;
        const auto back = Command::parse_id(id);
        // Stops here on a failed parse, since the next line dereferences the optional.
        ASSERT_TRUE(back) << id;
        EXPECT_EQ(*back, c) << id;
    }
}

// The order of the palette and the key list, as the commands' text ids: the places on the rows
// must keep it (a new command takes a free place; moving one is a visible change).
TEST(CommandIds, PaletteOrderIsTheListedOne) {
    // Written out by hand and independent of the rows: the test above builds its expectation from
    // the rows themselves, so it would accept two commands that swapped places, while this list
    // does not. A payload command's id is the row's part, a dot and the value's suffix, as in
    // "scale.125".
    constexpr std::string_view kOrder[] = {
        "new", "open", "open_folder", "open_remote", "open_log_source", "close_folder", "save", "save_as",
        "save_all", "close_tab", "close_others", "close_all", "reopen_closed_file", "pin_tab", "next_tab",
        "prev_tab", "next_tab_bar", "prev_tab_bar", "exit", "export_lines", "save_selection", "share_safely",
        "split_file", "compare", "compare_side_by_side", "properties", "compare_saved", "compare_backup",
        "apply_patch", "column_editor", "paste_history", "copy_markdown", "copy_html", "reveal_file",
        "open_terminal", "open_with_default", "merge_logs", "join_tables", "compare_json", "array_to_lines",
        "lines_to_array", "logfmt_table", "sql_dump", "undo", "redo", "cut", "copy", "paste", "select_all",
        "select_word", "select_line", "insert_date_time", "delete_to_line_start", "delete_to_line_end",
        "select_matching_brace", "add_next_occurrence", "duplicate_line", "delete_line", "toggle_comment",
        "copy_file_line", "toggle_bookmark", "next_bookmark", "prev_bookmark", "select_next_bookmark",
        "select_prev_bookmark", "clear_bookmarks", "read_only", "find", "replace", "find_next", "find_prev",
        "find_all", "filter", "filter_within", "find_in_files", "next_level", "prev_level", "next_diff", "only_in",
        "prev_diff", "next_result", "prev_result", "nav_back", "nav_forward", "follow_id", "id_patterns",
        "goto_file", "goto_symbol", "goto_line", "goto_offset", "goto_time", "timeline", "time_gaps", "patterns",
        "log_report", "alerts", "check_json", "match_bracket", "word_wrap", "hex_view", "table_view",
        "json_structure", "log_fields", "json_fields", "check_rows", "jsonl_table", "follow", "split_view",
        "syntax", "show_whitespace", "dark_theme", "system_theme", "colour_blind", "fullscreen", "zen",
        "line_numbers", "time_all_tabs", "json_crumb", "sidebar", "fold", "unfold", "fold_all1", "fold_all2",
        "unfold_all", "run_command", "highlights", "level_bar", "zoom_in", "zoom_out", "zoom_reset", "perf_overlay",
        "font", "palette", "shortcuts", "file_associations", "export_settings", "import_settings", "portable",
        "unpack_dir", "check_updates", "about", "third_party_licenses", "text.sortasc", "text.sortdesc",
        "text.sortnumeric", "text.reverse", "text.joinlines", "text.unique", "text.countduplicates", "text.upper",
        "text.lower", "text.trimtrailing", "text.tabstospaces", "text.spacestotabs", "text.jsonpretty",
        "text.jsonminify", "text.b64decode", "text.b64encode", "text.urldecode", "text.urlencode", "text.hexdecode",
        "text.hexencode", "text.htmlunescape", "text.htmlescape", "text.jsonunescape", "text.jsonescape",
        "goto_tab.1", "goto_tab.2", "goto_tab.3", "goto_tab.4", "goto_tab.5", "goto_tab.6", "goto_tab.7",
        "goto_tab.8", "goto_tab.9", "theme.dark", "theme.light", "theme.hc-dark", "theme.hc-light",
        "code_theme.auto", "code_theme.one-dark", "code_theme.one-light", "code_theme.monokai",
        "code_theme.github-dark", "code_theme.github-light", "code_theme.solarized-dark",
        "code_theme.solarized-light", "scale.100", "scale.125", "scale.150", "scale.175", "scale.200",
    };
    const auto all = all_commands();
    // The sizes must match before the loop, which indexes kOrder by positions of the other list
    // and would run past its end if that one were longer.
    ASSERT_EQ(all.size(), std::size(kOrder));
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].id_text(), kOrder[i]) << "place " << i;
}

// Ids are matched exactly and parse_id gives nullopt for anything else, without trimming, case
// folding or moving a value to the nearest listed one.
TEST(CommandIds, ParseTable) {
    struct Case {
        const char* text;
        std::optional<Command> expected;
    };
    // The refused ids are near misses: wrong case ("New"), a trailing space ("new "), a prefix
    // without a suffix ("text."), an underscore the suffix doesn't have ("text.sort_asc"), and
    // numbers off the row's list, such as tab 10 or scale 110.
    const Case cases[] = {
        {"fold_all1", Command(cmd::kFoldAll1)},
        {"scale.150", cmd::scale(150)},
        {"code_theme.github-light", cmd::code_theme(CodeTheme::GitHubLight)},
        {"text.countduplicates", cmd::text(TextOp::CountDuplicates)},
        {"jsonl_table", Command(cmd::kJsonlTable)},
        {"copy_html", Command(cmd::kCopyHtml)},
        {"third_party_licenses", Command(cmd::kThirdPartyLicenses)},
        {"theme.hc-light", cmd::theme(UiTheme::HighContrastLight)},
        {"goto_tab.9", cmd::goto_tab(9)},
        {"", std::nullopt},
        {"New", std::nullopt},
        {"new ", std::nullopt},
        {"text.SortAsc", std::nullopt},
        {"theme.Dark", std::nullopt},
        {"text.sort_asc", std::nullopt},
        {"text.", std::nullopt},
        {"goto_tab.0", std::nullopt},
        {"goto_tab.10", std::nullopt},
        {"scale.90", std::nullopt},
        {"scale.110", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Command::parse_id(c.text), c.expected) << '"' << c.text << '"';
    // Writing an id does not check the value: tab 0 is written as "goto_tab.0", which parse_id
    // refuses in the table above. The round trip therefore holds for listed values, not for every
    // command that can be built.
    EXPECT_EQ(cmd::goto_tab(0).id_text(), "goto_tab.0");
    EXPECT_EQ(cmd::text(TextOp::HtmlUnescape).id_text(), "text.htmlunescape");
}

// The list of features refuses at compile time rows whose facts clash or are missing, and sorts
// the rows it gathers by palette place, a payload row spread into its values.
constexpr std::uint16_t kTwoValues[] = {2, 1};
// The values stand as 2, then 1, so a list that sorted them could be told from one that keeps the
// payload's own order; kValues below expects 2 first.
constexpr CommandPayload kTwoPayload{.values = kTwoValues,
                                     .title = [](std::uint16_t) { return std::string_view("Two"); },
                                     .id_suffix = [](std::uint16_t v) { return std::to_string(v); }};
// Has the same title and id functions as kTwoPayload and leaves out just the values, so a refusal
// can come from nothing else.
constexpr CommandPayload kNoValuesPayload{.title = kTwoPayload.title, .id_suffix = kTwoPayload.id_suffix};
// The sound row the faulty ones below are set against: place 20, the name "New" and Ctrl+N are the
// facts they repeat one at a time.
constexpr CommandRow kNewRow{.palette = 20, .name = "New", .title = "New", .tab = "File", .chord = chords::ctrl(Key::N)};
constexpr CommandRow kOpenRow{.palette = 30, .name = "Open", .title = "Open…", .tab = "File"};
// Has the lowest place of the three sound rows but is gathered last, so it has to move to the
// front when sorted. It carries no title, because its payload supplies one per value.
constexpr CommandRow kPayloadRow{.palette = 10, .name = "GotoTab", .tab = "Window", .payload = &kTwoPayload};
// Shares just its name with kNewRow: the title and place differ, and it has no chord.
constexpr CommandRow kNameTwice{.palette = 40, .name = "New", .title = "Open…", .tab = "File"};
// Shares just Ctrl+N with kNewRow.
constexpr CommandRow kChordTwice{.palette = 40, .name = "Open", .title = "Open…", .tab = "File",
                                 .chord = chords::ctrl(Key::N)};
// Checked at run time by payload_facts_whole, not by the static asserts.
constexpr CommandRow kNoTitle{.palette = 40, .name = "Open", .tab = "File"};
constexpr CommandRow kNoTab{.palette = 40, .name = "Open", .title = "Open…"};
constexpr CommandRow kPayloadTitled{.palette = 40, .name = "GotoTab", .title = "Tab", .tab = "Window",
                                    .payload = &kTwoPayload};
constexpr CommandRow kPayloadEmpty{.palette = 40, .name = "GotoTab", .tab = "Window", .payload = &kNoValuesPayload};
// Shares place 20 with kNewRow and nothing else that must be unique. The check for it is
// palette_places_unique, which is separate from row_facts_unique.
constexpr CommandRow kPlaceTwice{.palette = 20, .name = "Other", .title = "Other", .tab = "File"};
constexpr CommandRow kNoPlace{.name = "Other", .title = "Other", .tab = "File"};
// Lets the asserts list rows in braces. The span points into the array behind the initializer
// list, which lives until the end of the calling expression, so it must not be kept beyond the
// call.
constexpr bool facts_ok(std::initializer_list<const CommandRow*> rows) {
    return row_facts_unique(std::span(rows.begin(), rows.size()));
}
// Two of these rows have no chord, so this also shows that a missing chord does not count as a
// shared one.
static_assert(facts_ok({&kNewRow, &kOpenRow, &kPayloadRow}), "distinct rows, chordless rows and a payload row pass");
// The repeated row has another between its two places, so comparing neighbours alone would not
// catch it.
static_assert(!facts_ok({&kNewRow, &kOpenRow, &kNewRow}), "a row listed twice is refused");
static_assert(!facts_ok({&kNewRow, &kNameTwice}), "two rows of one name are refused");
static_assert(!facts_ok({&kNewRow, &kChordTwice}), "two rows of one default chord are refused");
// The row stands alone here, so the refusal is for the missing tab and not for a clash.
static_assert(!facts_ok({&kNoTab}), "a row without a tab is refused");
static_assert(!facts_ok({&kPayloadEmpty}), "a payload row without values is refused");

// Listed out of order, place 30 before place 20, to give the sort something to do within one list
// as well as across lists.
constexpr const CommandRow* kListA[] = {&kOpenRow, &kNewRow};
constexpr const CommandRow* kListB[] = {&kPayloadRow};
constexpr CommandList kLists[] = {kListA, kListB};
// The template argument is the total number of rows in the lists, here 2 + 1, since the result is
// a fixed-size array built at compile time. Places 30, 20 and 10 come out as 10, 20, 30.
constexpr auto kSorted = rows_by_palette<3>(kLists);
static_assert(kSorted[0]->name == "GotoTab" && kSorted[1]->name == "New" && kSorted[2]->name == "Open",
              "the gathered rows are in palette order");
static_assert(palette_places_unique(kSorted));
static_assert(!palette_places_unique(std::array{&kNewRow, &kPlaceTwice}), "two rows of one place are refused");
// A single row can't clash with another, so this refusal is for the place left unset.
static_assert(!palette_places_unique(std::array{&kNoPlace}), "a row without a place is refused");
// The payload row counts once for each value: 2 for GotoTab, 1 for New and 1 for Open make 4. That
// number is the size commands_of_rows is given next.
static_assert(command_value_count(kSorted) == 4);
constexpr auto kValues = commands_of_rows<4>(kSorted);
// The payload row at place 10 spreads into GotoTab 2 and GotoTab 1 before New at 20 and Open at
// 30.
static_assert(kValues[0].row->name == "GotoTab" && kValues[0].payload == 2 && kValues[1].row->name == "GotoTab" &&
                  kValues[1].payload == 1 && kValues[2].row->name == "New" && kValues[3].row->name == "Open",
              "a payload row's values stand at its place, in its order");

// What the compile-time checks leave to the tests (they cannot compare addresses in the
// sanitizer build): rows compare by identity, and every gathered row has a payload exactly when
// it has no title, each payload with its title and id.
TEST(CommandRows, IdentityAndPayloadFacts) {
    EXPECT_NE(Command(kNewRow), Command(kOpenRow));
    // Same row, different value: where the row has a payload, the value takes part in equality.
    EXPECT_NE(Command(kPayloadRow, 1), Command(kPayloadRow, 2));
    EXPECT_EQ(Command(kNewRow, 7), Command(kNewRow)) << "a plain row's equality ignores the payload";
    // Ties the compile-time list to the run-time comparison: its commands must point at the same
    // row objects, not at equal copies, because rows compare by address.
    EXPECT_EQ(kValues[0], Command(kPayloadRow, 2));
    EXPECT_EQ(kValues[2], Command(kNewRow));
    const CommandRow* no_title[] = {&kNoTitle};
    EXPECT_FALSE(payload_facts_whole(no_title)) << "a plain row without a title is refused";
    const CommandRow* titled[] = {&kPayloadTitled};
    EXPECT_FALSE(payload_facts_whole(titled)) << "a payload row's title comes from its payload, not its row";
    // One plain row with a title and one payload row without: the two allowed forms side by side.
    const CommandRow* good[] = {&kNewRow, &kPayloadRow};
    EXPECT_TRUE(payload_facts_whole(good));
    // The same check over the real rows, so a new row that has both a title and a payload, or
    // neither, fails here.
    EXPECT_TRUE(payload_facts_whole(command_rows()));
}

// The real commands follow the same rule. A theme and a code theme differ by their row, so their
// payload numbers are not enough to make them equal.
TEST(CommandIds, EqualityComparesPayloadOnlyWherePayloadIsCarried) {
    EXPECT_NE(cmd::goto_tab(2), cmd::goto_tab(3));
    EXPECT_EQ(cmd::scale(125), cmd::scale(125));
    EXPECT_NE(cmd::theme(UiTheme::Dark), cmd::code_theme(CodeTheme::Auto));
    EXPECT_EQ(Command(cmd::kFind), Command(cmd::kFind));
}

TEST(CommandTitles, PayloadRulesAndSamples) {
    struct Case {
        Command command;
        std::string_view title;
    };
    // Values off the list still get a title. Tab numbers are held to 1 to 9, so 0 reads "Tab 1"
    // and 40 reads "Last tab", and 9 means the last tab rather than the ninth. A scale that isn't
    // listed, such as 110, gets the title of 200.
    const Case cases[] = {
        {cmd::goto_tab(0), "Tab 1"},
        {cmd::goto_tab(1), "Tab 1"},
        {cmd::goto_tab(5), "Tab 5"},
        {cmd::goto_tab(9), "Last tab"},
        {cmd::goto_tab(40), "Last tab"},
        {cmd::scale(110), "Interface scale 200 %"},
        {cmd::scale(175), "Interface scale 175 %"},
        {cmd::text(TextOp::Upper), "UPPERCASE"},
        {cmd::text(TextOp::Lower), "lowercase"},
        {cmd::text(TextOp::SortAsc), "Sort lines A \u2192 Z"},
        {cmd::theme(UiTheme::HighContrastDark), "High contrast dark"},
        {cmd::code_theme(CodeTheme::Auto), "As the theme (One Dark / One Light)"},
        {Command(cmd::kArrayToLines), "JSON array \u2192 JSON Lines\u2026"},
        {Command(cmd::kAbout), "About Pendrasolve"},
        {Command(cmd::kSaveAs), "Save As\u2026"},
        {Command(cmd::kFileAssociations), "File Associations"},
        {Command(cmd::kColourBlind), "Colour-blind-safe colours"},
    };
    for (const Case& c : cases) EXPECT_EQ(command_title(c.command), c.title) << c.command.id_text();
    // The samples cover a few commands; this pass makes sure that no command in the list has an
    // empty title.
    for (const Command& c : all_commands()) EXPECT_FALSE(command_title(c).empty()) << c.id_text();
}

// The default chords in their stored text form, checked against the effective chords of an
// empty binding map: every row here, and no chord for any command not listed.
TEST(DefaultChords, TableAgainstBindingMap) {
    // "ctrl" and "rawctrl" are different modifiers, though both are shown to the user as Ctrl, so
    // "rawctrl+F6" is not the same chord as "ctrl+F6".
    const std::map<std::string, std::string> expected = {
        {"new", "ctrl+N"}, {"open", "ctrl+O"}, {"open_folder", "alt+shift+O"}, {"open_remote", "ctrl+alt+U"},
        {"save", "ctrl+S"}, {"save_as", "F12"}, {"save_all", "alt+F12"}, {"close_tab", "ctrl+F4"},
        {"close_all", "ctrl+shift+F4"}, {"next_tab", "rawctrl+F6"}, {"prev_tab", "rawctrl+shift+F6"},
        {"next_tab_bar", "alt+Down"}, {"prev_tab_bar", "alt+Up"}, {"goto_tab.1", "ctrl+alt+1"},
        {"goto_tab.2", "ctrl+alt+2"}, {"goto_tab.3", "ctrl+alt+3"}, {"goto_tab.4", "ctrl+alt+4"},
        {"goto_tab.5", "ctrl+alt+5"}, {"goto_tab.6", "ctrl+alt+6"}, {"goto_tab.7", "ctrl+alt+7"},
        {"goto_tab.8", "ctrl+alt+8"}, {"goto_tab.9", "ctrl+alt+9"}, {"compare", "alt+F11"},
        {"properties", "ctrl+alt+P"}, {"paste_history", "ctrl+shift+V"}, {"undo", "ctrl+Z"}, {"redo", "ctrl+Y"},
        {"cut", "ctrl+X"}, {"copy", "ctrl+C"}, {"paste", "ctrl+V"}, {"select_all", "ctrl+A"},
        {"select_word", "ctrl+J"}, {"insert_date_time", "F7"}, {"delete_to_line_start", "ctrl+F11"},
        {"delete_to_line_end", "ctrl+F12"}, {"select_matching_brace", "ctrl+B"},
        {"add_next_occurrence", "ctrl+Semicolon"}, {"duplicate_line", "alt+shift+D"}, {"delete_line", "ctrl+E"},
        {"toggle_comment", "ctrl+alt+Slash"}, {"copy_file_line", "ctrl+F8"}, {"toggle_bookmark", "ctrl+F2"},
        {"next_bookmark", "F2"}, {"prev_bookmark", "alt+F2"}, {"select_next_bookmark", "shift+F2"},
        {"select_prev_bookmark", "alt+shift+F2"}, {"find", "ctrl+F"}, {"replace", "ctrl+R"}, {"find_next", "F3"},
        {"find_prev", "ctrl+F3"}, {"filter", "ctrl+alt+F"}, {"find_in_files", "ctrl+alt+G"},
        {"next_level", "ctrl+alt+Down"}, {"prev_level", "ctrl+alt+Up"}, {"next_diff", "ctrl+F7"},
        {"prev_diff", "shift+F7"}, {"next_result", "F4"}, {"prev_result", "shift+F4"},
        {"nav_back", "ctrl+alt+Left"}, {"nav_forward", "ctrl+alt+Right"}, {"follow_id", "ctrl+alt+I"},
        {"goto_file", "ctrl+Q"}, {"goto_symbol", "F8"}, {"goto_line", "ctrl+G"}, {"goto_offset", "ctrl+shift+G"},
        {"goto_time", "ctrl+shift+T"}, {"timeline", "ctrl+shift+H"}, {"match_bracket", "ctrl+CloseBracket"},
        {"word_wrap", "ctrl+W"}, {"hex_view", "ctrl+H"}, {"table_view", "ctrl+alt+B"},
        {"json_structure", "ctrl+shift+J"}, {"log_fields", "ctrl+shift+L"}, {"split_view", "ctrl+Backslash"},
        {"zoom_in", "ctrl+Equals"}, {"zoom_out", "ctrl+Minus"}, {"zoom_reset", "ctrl+alt+0"},
        {"perf_overlay", "ctrl+shift+F12"}, {"palette", "ctrl+shift+P"}, {"text.upper", "alt+F5"},
        {"text.lower", "ctrl+F5"}, {"fullscreen", "F11"}, {"zen", "ctrl+shift+F11"},
        {"time_all_tabs", "ctrl+alt+T"}, {"sidebar", "ctrl+U"}, {"fold", "ctrl+shift+OpenCurlyBracket"},
        {"unfold", "ctrl+shift+CloseCurlyBracket"}, {"run_command", "F9"},
    };
    // A std::map silently drops a second entry with the same key, so the count also catches an id
    // listed twice above.
    ASSERT_EQ(expected.size(), 88u);
    // Nothing is set in it, so the chords it gives are the defaults.
    const KeyBindings bindings;
    std::set<std::string> chords_seen;
    std::size_t plain_with_chord = 0;
    for (const Command& c : all_commands()) {
        const Chord chord = bindings.chord_for_command(c);
        const auto row = expected.find(c.id_text());
        if (row == expected.end()) {
            // A command that gains a default chord without being added to the table fails here.
            // The continue then keeps the end iterator from being dereferenced.
            EXPECT_TRUE(chord.is_none()) << c.id_text() << " has " << chord_to_text(chord);
            continue;
        }
        EXPECT_EQ(chord_to_text(chord), row->second) << c.id_text();
        EXPECT_EQ(chord, default_chord(c)) << c.id_text();
        EXPECT_EQ(chord.mac_cmd, 0);
        // No two commands may share a default, as one key press could not tell them apart. The
        // text form is used as the set's key.
        EXPECT_TRUE(chords_seen.insert(chord_to_text(chord)).second) << "shared default " << row->second;
        if (!c.carries_payload()) ++plain_with_chord;
    }
    // The 88 chords less the 11 on payload commands: nine tab numbers, text.upper and text.lower.
    EXPECT_EQ(plain_with_chord, 77u);
    // Chords hold tab numbers to the same range as titles do: 0 gets the chord of tab 1, and 12
    // that of tab 9.
    EXPECT_EQ(default_chord(cmd::goto_tab(0)), default_chord(cmd::goto_tab(1)));
    EXPECT_EQ(default_chord(cmd::goto_tab(12)), default_chord(cmd::goto_tab(9)));
}

// The key list leaves out commands without a chord and puts chords with more modifiers first.
// Among chords with equally many, the palette order stands.
TEST(DefaultChords, KeyListOrder) {
    const auto list = all_commands_with_chords(KeyBindings{});
    ASSERT_EQ(list.size(), 88u);
    // Alt+Shift+O is the first chord with two modifiers in palette order; F9 at the other end is
    // the last one with none.
    EXPECT_EQ(list.front().first, Command(cmd::kOpenFolder));
    EXPECT_EQ(list.back().first, Command(cmd::kRunCommand));
    // Gives list.size() for a command that isn't listed, which is past any real place.
    auto place = [&](Command c) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].first == c) return i;
        return list.size();
    };
    // The palette has Close before Close All, but Ctrl+Shift+F4 has one modifier more than Ctrl+F4
    // and so comes first. The bookmark pair below turns round in the same way, Shift+F2 against
    // F2.
    EXPECT_LT(place(cmd::kCloseAll), place(cmd::kCloseTab));
    EXPECT_LT(place(cmd::kSelectNextBookmark), place(cmd::kNextBookmark));
    EXPECT_EQ(place(cmd::goto_tab(9)), 37u);  // the last of the 38 with two modifiers
    KeyBindings bindings;
    // Setting Chord::none() takes the default away, so Find drops out of the list. Colour-blind,
    // which has no default, comes in by its new chord, and the size stays 88 - 1 + 1 = 88.
    bindings.set(BindingTarget::of(cmd::kFind), Chord::none());
    bindings.set(BindingTarget::of(cmd::kColourBlind), Chord::ctrl_of(Key::K, true, true));
    const auto changed = all_commands_with_chords(bindings);
    EXPECT_EQ(changed.size(), 88u);
    bool find_listed = false;
    for (const auto& [c, chord] : changed) find_listed = find_listed || c == Command(cmd::kFind);
    EXPECT_FALSE(find_listed);
    EXPECT_EQ(changed.front().first, Command(cmd::kColourBlind));  // the only one with three modifiers
}

// Counts the plain rows under each tab, so adding a command or moving one to another tab means
// changing a number here.
TEST(HomeTabs, CountsAndExceptions) {
    std::map<std::string_view, int> counts;
    std::set<std::string_view> names;
    // insert() reports a repeated name, checked here over the real rows at run time.
    for (const CommandRow* row : command_rows()) EXPECT_TRUE(names.insert(row->name).second) << row->name;
    for (const CommandRow* row : command_rows()) {
        // Payload rows are left out because their tab is asked for by command: the text operations
        // are split between tabs, as Reverse and Unique show below.
        if (!row->payload) ++counts[command_tab(*row)];
    }
    // operator[] makes a zero entry for a tab that no row names, so a misspelt or vanished tab
    // shows up as 0 against the expected number.
    EXPECT_EQ(counts["File"], 18);
    EXPECT_EQ(counts["Home"], 25);
    EXPECT_EQ(counts["Coding"], 4);
    EXPECT_EQ(counts["Window"], 3);  // and GotoTab
    EXPECT_EQ(counts["Advanced"], 28);
    EXPECT_EQ(counts["Help"], 4);
    EXPECT_EQ(counts["View"], 32);  // and Theme, CodeTheme, Scale
    EXPECT_EQ(counts["Edit"], 28);
    int format = 0;
    // Walks the text operations by number, which needs their values to run from 0 without gaps.
    // Each comparison adds 1 or 0 to the count.
    for (std::size_t op = 0; op < kTextOpCount; ++op) format += command_tab(cmd::text(TextOp(op))) == "Format";
    EXPECT_EQ(format, 19);
    EXPECT_EQ(command_tab(cmd::text(TextOp::Reverse)), "Format");
    EXPECT_EQ(command_tab(cmd::text(TextOp::Unique)), "Edit");
    EXPECT_EQ(command_tab(cmd::kCheckJson), "Advanced");
    EXPECT_EQ(command_tab(cmd::kGotoSymbol), "Coding");
    EXPECT_EQ(command_tab(cmd::scale(200)), "View");
    EXPECT_EQ(command_tab(cmd::goto_tab(3)), "Window");
}

// Chord text: what reads, what it writes back, and what fails.
TEST(ChordText, ParseAndPrintTable) {
    struct Case {
        const char* text;
        bool ok;
        const char* written;  // chord_to_text of the parsed chord
        const char* shown;    // chord_display_text
    };
    // Modifiers are read in any order and may repeat, but are written once in the order ctrl, alt,
    // shift: "shift+alt+ctrl+Z" becomes "ctrl+alt+shift+Z". Modifier names must be lower case,
    // while a single letter key may be either. Other spellings of a key, such as "Return", "KeyQ",
    // "Digit7" or "]", are written back under one name. Spaces around the plus sign are refused,
    // yet a lone space after it is the Space key.
    const Case cases[] = {
        {"none", true, "none", ""},
        {"ctrl+F", true, "ctrl+F", "Ctrl+F"},
        {"rawctrl+F6", true, "rawctrl+F6", "Ctrl+F6"},
        {"rawctrl+shift+F6", true, "rawctrl+shift+F6", "Ctrl+Shift+F6"},
        {"ctrl+alt+Slash", true, "ctrl+alt+Slash", "Ctrl+Alt+/"},
        {"alt+Down", true, "alt+Down", "Alt+Down"},
        {"F12", true, "F12", "F12"},
        {"ctrl+ctrl+S", true, "ctrl+S", "Ctrl+S"},
        {"shift+alt+ctrl+Z", true, "ctrl+alt+shift+Z", "Ctrl+Alt+Shift+Z"},
        {"shift+ctrl+P", true, "ctrl+shift+P", "Ctrl+Shift+P"},
        {"ctrl+p", true, "ctrl+P", "Ctrl+P"},
        {"ctrl+Return", true, "ctrl+Enter", "Ctrl+Enter"},
        {"ctrl+NumpadEnter", true, "ctrl+Enter", "Ctrl+Enter"},
        {"alt+KeyQ", true, "alt+Q", "Alt+Q"},
        {"alt+q", true, "alt+Q", "Alt+Q"},
        {"ctrl+Digit7", true, "ctrl+7", "Ctrl+7"},
        {"ctrl+Numpad0", true, "ctrl+0", "Ctrl+0"},
        {"ctrl+]", true, "ctrl+CloseBracket", "Ctrl+]"},
        {"ctrl+shift+OpenCurlyBracket", true, "ctrl+shift+OpenCurlyBracket", "Ctrl+Shift+{"},
        {"ctrl+Equals", true, "ctrl+Equals", "Ctrl+="},
        {"ctrl+Backslash", true, "ctrl+Backslash", "Ctrl+\\"},
        {"alt+Comma", true, "alt+Comma", "Alt+,"},
        {"ctrl+Plus", true, "ctrl+Plus", "Ctrl++"},
        {"ctrl+\xE2\x88\x92", true, "ctrl+Minus", "Ctrl+-"},
        {"ctrl+ArrowLeft", true, "ctrl+Left", "Ctrl+Left"},
        {"ctrl+\xE2\x8F\xB6", true, "ctrl+Up", "Ctrl+Up"},
        {"ctrl+ ", true, "ctrl+Space", "Ctrl+Space"},
        {"Esc", true, "Escape", "Escape"},
        {"alt+Help", true, "alt+Insert", "Alt+Insert"},
        {"MetaLeft", true, "SuperLeft", "SuperLeft"},
        {"ctrl+Semicolon", true, "ctrl+Semicolon", "Ctrl+;"},
        {"ctrl+shift+Quote", true, "ctrl+shift+Quote", "Ctrl+Shift+'"},
        {"NONE", false, "", ""},
        {" none", false, "", ""},
        {"None", false, "", ""},
        {"alt+", false, "", ""},
        {"ctrl+", false, "", ""},
        {"Ctrl+S", false, "", ""},
        {"ctrl + S", false, "", ""},
        {"ctrl+None", false, "", ""},
        {"ctrl+F36", false, "", ""},
        {"ctrl+F0", false, "", ""},
        {"ctrl+NumpadMultiply", false, "", ""},
        {"ctrl+^", false, "", ""},
        {"ctrl+_", false, "", ""},
        {"down", false, "", ""},
        {"ESC", false, "", ""},
        {"f1", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_chord(c.text);
        // An ASSERT, so that a chord that should parse but doesn't never reaches the dereferences
        // below.
        ASSERT_EQ(parsed.has_value(), c.ok) << '"' << c.text << '"';
        if (!c.ok) continue;
        EXPECT_EQ(chord_to_text(*parsed), c.written) << c.text;
        EXPECT_EQ(chord_display_text(*parsed), c.shown) << c.text;
        // The written form must read back as the same chord, even where the input used another
        // spelling: "ctrl+Return" is written "ctrl+Enter", and that has to parse to the chord
        // "ctrl+Return" gave.
        EXPECT_EQ(parse_chord(chord_to_text(*parsed)), *parsed) << c.text;
    }
}

// Goes through every key with every set of modifiers, so a new key without a name that reads back
// fails here without a row in the table above.
TEST(ChordText, EveryKeyAndFlagSetRoundTrips) {
    for (int k = 0; k < kKeyCount; ++k) {
        // Also shows that names are unique: if two keys shared one, the lookup could return just
        // one of them.
        EXPECT_EQ(key_by_name(key_name(Key(k))), Key(k)) << k;
        // Four modifiers give 16 sets, one bit each: 5 is alt and shift, 10 is ctrl and command.
        for (int flags = 0; flags < 16; ++flags) {
            Modifiers m{.alt = (flags & 1) != 0, .ctrl = (flags & 2) != 0, .shift = (flags & 4) != 0,
                        .command = (flags & 8) != 0};
            const Chord chord = Chord::of(Key(k), m);
            const auto back = parse_chord(chord_to_text(chord));
            ASSERT_TRUE(back) << chord_to_text(chord);
            // The one lossy case. The chord was built before m is changed, so clearing ctrl alters
            // just the expected result: set 10 reads back as set 8. Ctrl without command has its
            // own spelling and survives in the other branch.
            if (m.ctrl && m.command) {
                m.ctrl = false;  // both written as "ctrl+", read back as the command modifier
                EXPECT_EQ(*back, Chord::of(Key(k), m));
            } else {
                EXPECT_EQ(*back, chord) << chord_to_text(chord);
            }
        }
    }
}

}  // namespace
}  // namespace quorvel
