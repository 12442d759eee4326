// Small pieces of the main window: opening the files of an open request, the enabled rule of
// joining lines, the backup test, the remembered file options, the name filters, the glyph
// test of the fallback fonts, one CSV output step and the session entry of a tab.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/find/textops/edit_commands.h"
#include "app/session_state.h"
#include "app/tabs/open_requested.h"
#include "app/ui/name_filter.h"
#include "file/atomic_replace.h"
#include "support/app_drain.h"
#include "support/scratch_dir.h"
#include "table/csv_output_row.h"
#include "view/fonts/fallback_fonts.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Members are destroyed in reverse order, so the app goes before the scratch folder and no
// document outlives the folder its file lies in.
struct OpenRequestedTest : ::testing::Test {
    test::ScratchDir dir{"open-requested"};
    App app{RepaintNotifier{}};
};

// The follow flag is set by the call itself, so it is checked before draining. The caret can only
// be checked once loading has finished, because the end, offset 14 for this text, is not known
// earlier.
TEST_F(OpenRequestedTest, AFollowedFileWithoutALineShowsItsEndOnceLoaded) {
    const fs::path log = dir.write("app.log", "one\ntwo\nthree\n");
    open_requested_file(app, true, log, std::nullopt);
    Document& doc = *app.active_document();
    EXPECT_TRUE(doc.follow);
    ASSERT_TRUE(drain_until(app, [&] { return doc.ready(); }));
    EXPECT_EQ(doc.caret(), doc.text_length());
    EXPECT_EQ(doc.anchor(), doc.text_length());
}

// Nothing is drained after the request: the document is already loaded, so the call itself has to
// move the caret and ask for the scroll. The caret is first put at 2, which makes the jump to the
// end a real move, and the single tab shows that the same path reuses its document.
TEST_F(OpenRequestedTest, FollowingAFileAlreadyOpenMovesToItsEndAtOnce) {
    const fs::path log = dir.write("app.log", "one\ntwo\nthree\n");
    app.open_path(log);
    Document& doc = *app.active_document();
    ASSERT_TRUE(drain_until(app, [&] { return doc.ready(); }));
    doc.set_caret(2);
    OpenRequest request;
    request.files.push_back({log.string(), std::nullopt});
    request.follow = true;
    handle_open_request(app, request);
    ASSERT_EQ(app.tabs.size(), 1u);
    EXPECT_TRUE(doc.follow);
    EXPECT_EQ(doc.caret(), doc.text_length());
    EXPECT_TRUE(doc.scroll_to_caret);
}

TEST_F(OpenRequestedTest, ALineWinsOverTheEndAndTheFollowFlagIsOred) {
    const fs::path log = dir.write("app.log", "one\ntwo\nthree\n");
    open_requested_file(app, true, log, 2);
    Document& doc = *app.active_document();
    // Being ready is not enough here. The jump to the line is held in pending_goto, so each pass
    // runs the tab upkeep and the wait ends only when the jump is no longer pending.
    ASSERT_TRUE(drain_until(app, [&] {
        app.tab_upkeep();
        return doc.ready() && !doc.pending_goto;
    }));
    EXPECT_EQ(doc.caret(), 4u);
    open_requested_file(app, false, log, std::nullopt);
    EXPECT_TRUE(doc.follow) << "a later request without -f keeps following";
}

// The request never sets follow, yet the tab follows: text from standard input implies it. The tab
// is named stdin and not after the capture file that holds the text.
TEST_F(OpenRequestedTest, StandardInputIsAFollowedReadOnlyStdinTabAtItsEnd) {
    const fs::path capture = dir.write("capture", "piped\ntext\n");
    OpenRequest request;
    request.stdin_file = capture.string();
    handle_open_request(app, request);
    Document& doc = *app.active_document();
    EXPECT_EQ(doc.tab_name(), "stdin");
    EXPECT_TRUE(doc.read_only());
    EXPECT_TRUE(doc.follow);
    ASSERT_TRUE(drain_until(app, [&] { return doc.ready(); }));
    EXPECT_EQ(doc.caret(), doc.text_length());
}

// Each case breaks one condition and then undoes it. The check after the undo shows that the next
// case starts from an enabled state, so a refusal can only come from that case's own change.
TEST(JoinLinesEnabled, OnlyForOnePlainSelectionInAnEditableTextView) {
    App app{RepaintNotifier{}};
    app.new_untitled_tab();
    Document& doc = *app.active_document();
    doc.tree.replace(0, 0, "a\nb\nc\n");
    auto enabled = [&] { return doc.can_edit_selection(); };
    doc.set_selection(0, 3);
    EXPECT_TRUE(enabled());
    struct Case {
        const char* what;
        std::function<void()> change, undo;
    };
    const Case cases[] = {
        {"empty selection", [&] { doc.set_selection(2, 2); }, [&] { doc.set_selection(0, 3); }},
        {"block selection", [&] { doc.block = Block{0, 0, 2, 1}; }, [&] { doc.block.reset(); }},
        {"two cursors",
         [&] {
             // The extra selection covers the "c" at offset 4, clear of the main one at 0 to 3,
             // and is stamped with the document's current version.
             doc.selections = {SelectionPair{4, 5}};
             doc.selections_version = doc.version();
         },
         [&] { doc.selections.clear(); }},
        {"read-only", [&] { doc.set_read_only(true); }, [&] { doc.set_read_only(false); }},
        {"hex view", [&] { doc.set_hex_view(true); }, [&] { doc.set_hex_view(false); }},
        {"table view", [&] { doc.table_view = true; }, [&] { doc.table_view = false; }},
        {"still loading", [&] { doc.load_state.phase = LoadPhase::Loading; }, [&] { doc.load_state.phase = LoadPhase::Ready; }},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_FALSE(doc.can_edit_selection()) << c.what;
        c.undo();
        EXPECT_TRUE(enabled()) << "after " << c.what;
    }
}

// No selection is made, so Cut and Copy are expected to be enabled without one. Each command is
// first seen enabled in the text view, which leaves table_view as the only cause of the refusal.
TEST(TableShown, TextCommandsWaitWhileATabIsShownAsATable) {
    App app{RepaintNotifier{}};
    app.new_untitled_tab();
    Document& doc = *app.active_document();
    doc.tree.replace(0, 0, "a,b\n");
    for (const Command kind :
         {Command(cmd::kCut), Command(cmd::kCopy), Command(cmd::kPaste), Command(cmd::kSelectLine)}) {
        EXPECT_TRUE(command_enabled(app, kind)) << kind.id_text();
        doc.table_view = true;
        EXPECT_FALSE(command_enabled(app, kind)) << kind.id_text();
        doc.table_view = false;
    }
}

TEST(BackupExists, TheBakFileBesideTheWholeName) {
    test::ScratchDir dir("backup-exists");
    const fs::path file = dir.write("a.txt", "x");
    EXPECT_FALSE(backup_exists(file));
    dir.write("a.bak", "old");  // not the backup of a.txt
    EXPECT_FALSE(backup_exists(file));
    dir.write("a.txt.bak", "old");
    EXPECT_TRUE(backup_exists(file));
    // A folder that does not exist counts as no backup, not as an error.
    EXPECT_FALSE(backup_exists(dir / "missing" / "b.txt"));
}

TEST(RememberedFileOptions, TheNewest200NonDefaultEntriesAreKept) {
    std::vector<FileOptions> list;
    for (int i = 0; i < 201; ++i) {
        FileOptions o;
        o.path = "/files/f" + std::to_string(i) + ".txt";
        // Wrap makes the entry differ from the defaults; an entry with default options would not
        // be stored and the list would stay empty.
        o.wrap = true;
        remember_file_options(list, o);
    }
    // With 201 files added to a list of at most 200, f0 is the one dropped and f200 stands first.
    ASSERT_EQ(list.size(), 200u);
    EXPECT_EQ(list.front().path, "/files/f200.txt");
    EXPECT_EQ(list.back().path, "/files/f1.txt");
    // A table file shown as a table with nothing else changed is a default: not stored.
    for (const char* name : {"/files/t.csv", "/files/t.tsv", "/files/t.tab"}) {
        FileOptions table;
        table.path = name;
        table.table = true;
        remember_file_options(list, table);
        EXPECT_NE(list.front().path, name) << name;
    }
    // Whether the table flag is a default depends on the extension: the value that was skipped for
    // .csv is worth storing for .txt.
    FileOptions text_as_table;
    text_as_table.path = "/files/plain.txt";
    text_as_table.table = true;
    remember_file_options(list, text_as_table);
    EXPECT_EQ(list.front().path, "/files/plain.txt");
    // The same file under another spelling replaces its older entry.
    FileOptions again;
    again.path = "/files/./f200.txt";
    again.follow = true;
    remember_file_options(list, again);
    // Entries are matched by the file they mean, not by their text, and the spelling given last is
    // the one kept.
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const FileOptions& o) { return o.path == "/files/f200.txt"; }), 0);
    EXPECT_EQ(list.front().path, "/files/./f200.txt");
}

// The three filters must agree, so they share one table. A match may lie anywhere in the name, as
// "Err" does at the end of STDERR, case is ignored beyond ASCII too, and a filter with text never
// passes an empty name.
TEST(NameFilters, AnEmptyFilterPassesAndOthersMatchWithoutCase) {
    struct Case {
        const char* filter;
        const char* name;
        bool passes;
    };
    const Case cases[] = {
        {"", "anything", true},         {"Err", "error_log", true}, {"Err", "STDERR", true},
        {"err", "warn.log", false},     {"ÄB", "xäbx", true},       {"log", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(field_path_matches_filter(c.filter, c.name), c.passes) << c.filter << " " << c.name;
        EXPECT_EQ(archive_entry_matches_filter(c.filter, c.name), c.passes) << c.filter << " " << c.name;
        EXPECT_EQ(table_name_matches_filter(c.filter, c.name), c.passes) << c.filter << " " << c.name;
    }
}

// With a font that has no glyphs the answer depends on the character alone; with one that has them
// all it must be false for every character.
TEST(LacksGlyph, OnlyDrawableCharactersTheFontsLackNeedAnotherFont) {
    const auto has_none = [](char32_t) { return false; };
    const auto has_all = [](char32_t) { return true; };
    struct Case {
        char32_t c;
        bool lacks;
    };
    // Controls, most spaces, line separators, combining marks, private use characters and
    // noncharacters never ask for another font. The neighbours mark the edges: 0x9F is a control
    // but 0xA0 counts as drawable, and 0xFFFD is drawable between 0xFFF0 and 0xFFFF.
    const Case cases[] = {
        {U'A', false},    {0x9F, false},   {0xA0, true},     {0x1680, false}, {0x3000, false}, {0x2000, false},
        {0x200A, false},  {0x2028, false}, {0x2029, false},  {0x202F, false}, {0x205F, false}, {0x200B, false},
        {0x0301, false},  {0xE000, false}, {0xF8FF, false},  {0xFFF0, false}, {0xFFFF, false}, {0xF0000, false},
        {0x10FFFD, false}, {0x05D0, true}, {0x4E2D, true},   {0xFFFD, true},  {0x1F600, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lacks_glyph(c.c, has_none), c.lacks) << std::hex << std::uint32_t(c.c);
        EXPECT_FALSE(lacks_glyph(c.c, has_all)) << std::hex << std::uint32_t(c.c);
    }
}

TEST(PushCsvField, EveryFieldButTheOneLeftOutIsAppendedQuoted) {
    // The row already holds "key", leaves out the field with index 1, counted from 0, and has
    // counted no pushed fields yet.
    CsvOutputRow row{"key", 1, 0};
    push_csv_field(row, "a");
    push_csv_field(row, "left out");
    push_csv_field(row, "b,c");
    push_csv_field(row, "say \"hi\"");
    // The comma forces quotes around "b,c", and the inner quotes of the last field are doubled;
    // "a" needs neither.
    EXPECT_EQ(row.text, "key,a,\"b,c\",\"say \"\"hi\"\"\"");
    // The field left out is counted too, giving 4 for four pushes. If it were not, the index would
    // stay at 1 and "b,c" would be dropped as well.
    EXPECT_EQ(row.fields, 4u);
}

// An untitled tab has no path to reopen, so it gives no entry. Caret and scroll get different
// values, 4 and 2, so that mixing them up would show.
TEST(DocumentSessionEntry, ATabWithAPathGivesItsPositionsAndOneWithoutNone) {
    auto untitled = Document::new_untitled(1, 1);
    EXPECT_FALSE(document_session_entry(*untitled).has_value());
    Document doc(2, "/logs/app.log");
    doc.tree.replace(0, 0, "0123456789");
    doc.set_caret(4);
    doc.set_view_top(2);
    doc.wrap = true;
    doc.bookmarks = {1, 7};
    const std::optional<TabRecord> entry = document_session_entry(doc);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->path, "/logs/app.log");
    EXPECT_EQ(entry->caret, 4u);
    EXPECT_EQ(entry->scroll, 2u);
    EXPECT_TRUE(entry->wrap);
    EXPECT_EQ(entry->bookmarks, (std::vector<std::uint64_t>{1, 7}));
}

}  // namespace
}  // namespace quorvel
