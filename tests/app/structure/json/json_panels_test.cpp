// The JSON check panel, the JSON diff panel and the JSON fields window without a window: the
// automatic choice of JSON Lines, the check job's states and hand-overs, the diff's batches and
// cap, its rows, the field table's cells and filter, and the scan task through a real App.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

#include "app/app.h"
#include "app/structure/json/json_check_panel.h"
#include "app/structure/json/json_diff_panel.h"
#include "app/structure/json/json_fields_window.h"
#include "app/frame/frame_test_documents.h"
#include "app/ui/error.h"
#include "app/ui/probe.h"
#include "i18n.h"
#include "support/app_drain.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The document made here is gone once this returns, so every caller works on a snapshot that has
// to hold its bytes without it. The jobs below read such a snapshot too.
PieceTree tree_of(const std::string& text) {
    auto doc = text_document(1, text);
    return doc->tree.snapshot();
}

// Runs the check job on the calling thread, so the slot already holds the final state when it is
// read. There is no repaint notifier, and the hand-over interval keeps its default. Pass a flag
// that is already set to see what a cancelled check leaves behind.
JsonCheckState checked(const std::string& text, JsonCheckMode mode, const CancelFlag& cancel = {}) {
    const JobSlot<JsonCheckState> state;
    const PieceTree tree = tree_of(text);
    check_json_job(tree, mode, state, cancel, ProgressPair::new_pair(tree.len()), {});
    return state.get();
}

TEST(JsonCheckPanel, ChoosesJsonLinesByNameOrByTheFirstLines) {
    // With its braces, key and quotes this line is 70,008 bytes. The two short lines before it
    // take 16, so the first 65,536 bytes of the text end among the x's and the look never reaches
    // the closing brace.
    const std::string long_line = "{\"a\":\"" + std::string(70'000, 'x') + "\"}";
    // A name ending in .ndjson or .jsonl decides alone, in any case and even for an empty text,
    // but "x.jsonl.txt" does not count. For other names the first three lines that are not blank
    // must be objects, with spaces around them ignored. Two are enough when there is no third, one
    // is not, and the fourth line "[4]" no longer matters.
    struct Case {
        std::string name, text;
        bool lines;
    } const cases[] = {
        {"data.NDJSON", "[1, 2]", true},
        {"app.JsonL", "", true},
        {"x.json", "{\"a\":1}\n{\"b\":2}\n", true},
        {"x.json", "\n  {\"a\":1} \r\n\n\t{\"b\":2}\n{\"c\":3}\n[4]\n", true},
        {"x.json", "[\n{\"a\":1}\n]\n", false},
        {"x.json", "{\"a\":1}\n", false},
        {"x.json", "{\"a\":1}\n{\"b\":2}\n[3]\n", false},
        // The third line is cut by the 64 KiB look and so does not end with a brace.
        {"x.json", "{\"a\":1}\n{\"b\":2}\n" + long_line + "\n", false},
        {"x.jsonl.txt", "[1]", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(looks_like_json_lines(c.name, tree_of(c.text)), c.lines) << c.name << " " << c.text.substr(0, 40);
    }
}

TEST(JsonCheckPanel, TheHeadlineOfEachOutcome) {
    // The four values are the object, the array and the numbers 1 and 2. Member names are not
    // counted.
    const JsonCheckState valid_document = checked("{\"a\":[1,2]}", JsonCheckMode::Document);
    EXPECT_TRUE(valid_document.done);
    EXPECT_EQ(json_check_headline(valid_document, JsonCheckMode::Document), "Valid JSON: 4 values");

    // The blank second line is neither a problem nor a record, so four lines of text give 3 lines
    // in the headline.
    const JsonCheckState valid_lines = checked("{\"a\":1}\n\n{\"b\":2}\n{\"c\":3}\n", JsonCheckMode::Lines);
    EXPECT_EQ(json_check_headline(valid_lines, JsonCheckMode::Lines), "Valid JSON: 3 lines");

    // The array is still open when the brace comes, so the problem sits on the brace itself: "{"
    // is byte 0, "[" byte 6, "2" byte 10 and "}" byte 11.
    const JsonCheckState broken = checked("{\"a\": [1, 2}\n", JsonCheckMode::Document);
    ASSERT_EQ(broken.problems.size(), 1u);
    EXPECT_EQ(broken.problems[0].offset, 11u);
    EXPECT_EQ(json_check_headline(broken, JsonCheckMode::Document), "1 JSON problems");

    // In Lines mode a broken line does not end the check: the third line is still read and
    // reported. Broken lines count as records too, hence 3 records with 2 problems.
    const JsonCheckState bad_lines = checked("{\"a\":1}\n{oops}\n[1,]\n", JsonCheckMode::Lines);
    ASSERT_EQ(bad_lines.problems.size(), 2u);
    EXPECT_EQ(bad_lines.records, 3u);
    EXPECT_EQ(json_check_headline(bad_lines, JsonCheckMode::Lines), "2 JSON problems");

    // A fresh state has no problems and is not done. The headline must not call that valid, or a
    // running check would announce success before it has read the text.
    JsonCheckState running;
    EXPECT_EQ(json_check_headline(running, JsonCheckMode::Lines), "0 JSON problems") << "not done yet";

    // The flag is set before the job starts. The state still ends as done, so whoever waits for it
    // is released, but it carries no error and does not list the broken second line.
    CancelFlag cancel;
    cancel.set();
    const JsonCheckState cancelled = checked("{\"a\":1}\n{oops}\n", JsonCheckMode::Lines, cancel);
    EXPECT_TRUE(cancelled.done);
    EXPECT_FALSE(cancelled.error);
    EXPECT_TRUE(cancelled.problems.empty());
}

// A JSON Lines check shows its problems while it runs: each wake-up of the panel finds more.
TEST(JsonCheckPanel, JsonLinesProblemsAreHandedOverWhileTheCheckRuns) {
    const JobSlot<JsonCheckState> state;
    const PieceTree tree = tree_of("{bad}\n{\"a\":1}\n[1,]\n{\"b\":2}\n{x\n");
    std::vector<std::pair<std::size_t, bool>> seen;  // problems listed, done, at each wake-up
    // The notifier reads the slot itself, so each entry is what a panel would find if it redrew at
    // that wake-up. The job runs on this thread, so the vector needs no lock.
    const RepaintNotifier repaint = [&] {
        state.update([&](const JsonCheckState& s) { seen.emplace_back(s.problems.size(), s.done); });
    };
    // The interval of zero lets each problem be handed over as soon as it is found. With a longer
    // one, several could arrive in one wake-up and the expected list would depend on the machine's
    // speed.
    check_json_job(tree, JsonCheckMode::Lines, state, CancelFlag{}, ProgressPair::new_pair(tree.len()), repaint,
                   std::chrono::milliseconds(0));
    const std::vector<std::pair<std::size_t, bool>> expected = {{1, false}, {2, false}, {3, false}, {3, true}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(state.get().problems.size(), 3u) << "the final list replaces the handed-over one";
}

TEST(JsonCheckPanel, ANewCheckInTheTabStopsAndReplacesTheOldOne) {
    App app(RepaintNotifier{});
    Document& doc = add_text_tab(app, "{\"a\":1}\n{\"b\":2}\n");
    JsonCheckPanel& panel = app.windows.find<JsonCheckPanel>();
    panel.start(app, JsonCheckMode::Document);
    const JsonCheckRun* first = panel.run_of(doc.id());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(app.windows.find<JsonCheckPanel>().switched_on());
    // The flag is copied because the next start replaces the run that `first` points to. A copy
    // shares its state with the original, so it still shows that the old job was told to stop.
    // `first` must not be used after that start.
    const CancelFlag first_cancel = first->cancel;
    panel.start(app, JsonCheckMode::Auto);
    EXPECT_TRUE(first_cancel.is_set());
    const JsonCheckRun* second = panel.run_of(doc.id());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->mode, JsonCheckMode::Lines) << "two object lines";
    // The job's result arrives while the app is drained. `second` stays usable here because no
    // other check is started in this tab.
    ASSERT_TRUE(drain_until(app, [&] { return !panel.running(); }));
    EXPECT_EQ(json_check_headline(second->state.get(), second->mode), "Valid JSON: 2 lines");
}

TEST(JsonCheckPanel, NoCheckStartsForAUtf16OrUnloadedTab) {
    struct Case {
        const char* what;
        void (*change)(Document&);
        // The message expected in the status bar. Without a value the refusal is checked by the
        // missing run alone and the status is not looked at.
        std::optional<std::string> status;
    } const cases[] = {
        {"UTF-16",
         [](Document& d) {
             d.tree = PieceTree::open(ByteSource::empty(), LineIndex::from_blocks(0, {0}),
                                      Encoding{0, EncodingKind::Utf16Le, false});
             // {"a":1} is 7 characters, so 14 bytes in UTF-16LE. The length is given because the
             // zero bytes would otherwise end the string at its first character, and the literal
             // is split before the 1 because "\01" would be read as a single octal escape.
             d.tree.replace(0, 0, std::string("{\0\"\0a\0\"\0:\0" "1\0}\0", 14));
         },
         "Checking JSON needs a UTF-8 file."},
        {"still loading", [](Document& d) { d.load_state.phase = LoadPhase::Loading; }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        App app(RepaintNotifier{});
        Document& doc = add_text_tab(app, "{\"a\":1}");
        c.change(doc);
        JsonCheckPanel& panel = app.windows.find<JsonCheckPanel>();
        panel.start(app, JsonCheckMode::Auto);
        // A refused start leaves no run for the tab and does not switch the panel on, so the user
        // is not shown an empty panel.
        EXPECT_EQ(panel.run_of(doc.id()), nullptr);
        EXPECT_FALSE(app.windows.find<JsonCheckPanel>().switched_on());
        if (c.status) {
            ASSERT_TRUE(app.status.message);
            EXPECT_EQ(app.status.message->text, *c.status);
        }
    }
}

// ---- The JSON diff panel ------------------------------------------------------------------------

JsonChange change(std::string path, std::optional<std::string> old_value, std::optional<std::string> new_value) {
    // A missing old value means the path was added, a missing new value means it was removed, and
    // both present mean it was changed.
    return JsonChange{std::move(path), std::move(old_value), std::move(new_value)};
}

TEST(JsonDiffPanel, RowsGoToThePanelInBatchesUntilTheCap) {
    const JobSlot<JsonDiffState> state;
    std::vector<JsonChange> batch;
    int wakes = 0;
    const RepaintNotifier repaint = [&] { ++wakes; };
    // Pushes one row less than a full batch. These rows stay in the caller's vector: the slot is
    // still empty and nobody has been woken.
    for (std::size_t i = 0; i + 1 < kJsonDiffBatch; ++i) ASSERT_TRUE(push_json_diff_row(batch, change("$.a", "1", "2"), state, repaint));
    EXPECT_TRUE(state.get().rows.empty());
    EXPECT_EQ(wakes, 0);
    // The row that fills the batch moves the whole batch into the slot, empties the vector for the
    // next rows and wakes the panel once, not once for each row.
    ASSERT_TRUE(push_json_diff_row(batch, change("$.a", "1", "2"), state, repaint));
    EXPECT_EQ(state.get().rows.size(), kJsonDiffBatch);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(wakes, 1);

    // Go on until the sink stops the diff, then hand over what waits as the job's end does.
    std::uint64_t pushed = kJsonDiffBatch;
    while (push_json_diff_row(batch, change("$.b", std::nullopt, "3"), state, repaint)) ++pushed;
    // The push that returned false is not counted by the loop, yet its row did go into the batch,
    // so it is added here.
    ++pushed;
    EXPECT_EQ(batch.size(), kJsonDiffBatch) << "the batch that met the limit still waits";
    EXPECT_TRUE(state.get().capped);
    // The limit is met by whole batches. A batch is 100,352 - 100,096 = 256 rows; 391 of them
    // reach the slot, which makes 100,096, and the 392nd is refused and stays in the vector.
    EXPECT_EQ(state.get().rows.size(), 100'096u);
    EXPECT_EQ(pushed, 100'352u);
}

TEST(JsonDiffPanel, RowTexts) {
    // 200 characters with the quotes, well over the 80 that a row shows of a value. The expected
    // text is the first 79 characters and "…", which again makes 80.
    const std::string long_value = "\"" + std::string(198, 'v') + "\"";
    // Exactly 80 characters but 84 bytes, since each of the four é takes two. It must come out
    // whole: a limit counted in bytes would shorten it, or even cut an é in half.
    const std::string accents = "\"" + std::string(40, 'a') + std::string(20, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" +
                                std::string(14, 'b') + "\"";  // 80 characters, more bytes
    struct Case {
        JsonChange change;
        std::string text;
        JsonDiffRowKind kind;
    } const cases[] = {
        {change("$.a", "1", "2"), "$.a: 1 \xE2\x86\x92 2", JsonDiffRowKind::Changed},
        {change("$.b", std::nullopt, "{}"), "$.b: added {}", JsonDiffRowKind::Added},
        {change("$.c[0]", "null", std::nullopt), "$.c[0]: removed null", JsonDiffRowKind::Removed},
        {change("$.s", long_value, "1"), "$.s: " + long_value.substr(0, 79) + "\xE2\x80\xA6 \xE2\x86\x92 1",
         JsonDiffRowKind::Changed},
        {change("$.u", std::nullopt, accents), "$.u: added " + accents, JsonDiffRowKind::Added},
    };
    for (const Case& c : cases) {
        const auto row = json_diff_row_text(c.change);
        ASSERT_TRUE(row) << c.text;
        EXPECT_EQ(row->text, c.text);
        EXPECT_EQ(row->kind, c.kind) << c.text;
    }
    // A change with neither side has nothing to say, so there is no row text for it.
    EXPECT_FALSE(json_diff_row_text(change("$.x", std::nullopt, std::nullopt)));
}

class JsonDiffJob : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test programs that run at the same time out of each other's
        // directory. Tests in one process run one after another and each removes the directory
        // again, so they can share the name.
        dir = fs::path(::testing::TempDir()) / ("quorvel-json-diff-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The text in `active` is the old side and the file on disk is the new side, so a member found
    // only in the file is reported as added. The job runs on this thread and is finished when the
    // state is read.
    JsonDiffState diff(const std::string& active, const std::string& other_bytes) {
        const fs::path other = dir / "other.json";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the job opens it. Binary mode writes the bytes as given, which the
        // UTF-16 case relies on.
        std::ofstream(other, std::ios::binary) << other_bytes;
        const JobSlot<JsonDiffState> state;
        const PieceTree tree = tree_of(active);
        json_diff_job(other, tree, state, CancelFlag{}, ProgressPair::new_pair(tree.len()), {});
        return state.get();
    }

    fs::path dir;
};

TEST_F(JsonDiffJob, ReorderedMembersAreTheSameAndChangesAreListed) {
    const JsonDiffState same = diff("{\"a\": 1, \"b\": [true, null]}", "{\n  \"b\": [ true,\n null ],\n  \"a\": 1\n}\n");
    EXPECT_TRUE(same.done);
    EXPECT_FALSE(same.error);
    EXPECT_TRUE(same.rows.empty());

    const JsonDiffState changed = diff("{\"a\": 1, \"c\": \"x\"}", "{\"a\": 2, \"d\": 4}");
    EXPECT_TRUE(changed.done);
    EXPECT_FALSE(changed.error);
    // "a" is in both with another value, "c" only in the active text and "d" only in the file. The
    // values are kept as JSON text, so the string x still has its quotes.
    const std::vector<JsonChange> expected = {change("$.a", "1", "2"), change("$.c", "\"x\"", std::nullopt),
                                              change("$.d", std::nullopt, "4")};
    EXPECT_EQ(changed.rows, expected);
}

TEST_F(JsonDiffJob, FailuresEndWithTheirTextAndNoRows) {
    // {"a": 1} in UTF-16LE after its byte-order mark: 18 bytes, sized by the array itself.
    static const char kUtf16[] = "\xFF\xFE{\0\"\0a\0\"\0:\0 \x00" "1\0}\0";
    // `sizeof` counts the zero that ends the literal as well, and the subtraction drops it. A
    // plain `const char*` would stop at the first zero byte, just after the brace.
    const JsonDiffState utf16 = diff("{\"a\": 1}", std::string(kUtf16, sizeof kUtf16 - 1));
    EXPECT_TRUE(utf16.done);
    EXPECT_EQ(utf16.error, "JSON must be UTF-8");
    EXPECT_TRUE(utf16.rows.empty());

    const JsonDiffState broken = diff("{\"a\": 1}", "{\"a\": ");
    EXPECT_TRUE(broken.done);
    EXPECT_TRUE(broken.error.has_value());

    // The fixture's helper always writes the other file, so the job is called directly here. Even
    // when the file cannot be read the state must become done, or a panel would wait for ever.
    const JobSlot<JsonDiffState> state;
    json_diff_job(dir / "missing.json", tree_of("{}"), state, CancelFlag{}, ProgressPair::new_pair(2), {});
    EXPECT_TRUE(state.get().done);
    EXPECT_TRUE(state.get().error.has_value());
}

// ---- The JSON fields window -----------------------------------------------------------------------

TEST(JsonFieldsWindow, TheFilterKeepsPathsHoldingItInAnyCase) {
    JsonFieldsResult result;
    for (const char* path : {"id", "name", "user.id", "user.name", "items[].Id", "level"}) {
        FieldStats field;
        field.path = path;
        result.fields.push_back(field);
    }
    // The filter gives back pointers into `result.fields`, so that vector must not change while
    // they are in use. The rows keep the order of the fields.
    const auto paths = [&](std::string_view filter) {
        std::vector<std::string> out;
        for (const FieldStats* field : filter_field_rows(result.fields, filter)) out.push_back(field->path);
        return out;
    };
    EXPECT_EQ(paths("ID"), (std::vector<std::string>{"id", "user.id", "items[].Id"}));
    EXPECT_EQ(paths("").size(), result.fields.size());
    EXPECT_TRUE(paths("zzz").empty());
}

TEST(JsonFieldsWindow, NumberCells) {
    // Whole numbers below 1e15 are written without decimals, everything else with three.
    // 999,999,999,999,999 is the largest whole number still short, 1e15 already gets ".000", and
    // 0.0001 rounds to "0.000".
    const std::pair<double, std::string> cases[] = {
        {1, "1"},       {-42, "-42"}, {2.5, "2.500"}, {1.5, "1.500"}, {0.0001, "0.000"},
        {1e15, "1000000000000000.000"}, {std::nan(""), "NaN"}, {999'999'999'999'999, "999999999999999"},
    };
    for (const auto& [x, text] : cases) EXPECT_EQ(field_number_cell(x), text) << x;
}

TEST(JsonFieldsWindow, RowCellsFromAScan) {
    std::string text = "{\"n\": null, \"x\": 1, \"tags\": [\"a\"]}\n{\"x\": 2, \"v\": 0}\n";
    // Adds "v" from 1 to 69. With the 0 in the second record that makes 70 different values, more
    // than the 64 the distinct column counts up to.
    for (int i = 1; i < 70; ++i) text += "{\"v\": " + std::to_string(i) + "}\n";
    auto scanned = scan_json_fields(tree_of(text), CancelFlag{});
    ASSERT_TRUE(scanned);
    std::map<std::string, std::vector<std::string>> rows;
    for (const FieldStats& field : scanned->fields) rows[field.path] = field_row_cells(field);
    // Must come before the lookups below: `rows[...]` adds an empty vector for an unknown path,
    // and reading cell 4 of that would be out of bounds.
    ASSERT_TRUE(rows.contains("n") && rows.contains("x") && rows.contains("v"));
    // A null counts as an occurrence and as a null, but not as a distinct value or an example.
    // With no numbers seen, the minimum, maximum and mean stay empty.
    EXPECT_EQ(rows["n"], (std::vector<std::string>{"n", "null", "1", "1", "", "", "", "0", ""}));
    EXPECT_EQ(rows["x"][4], "1");
    EXPECT_EQ(rows["x"][5], "2");
    EXPECT_EQ(rows["x"][6], "1.500");
    EXPECT_EQ(rows["v"][7], "64+");
    EXPECT_EQ(rows["v"][8], "0 | 1 | 2");
    EXPECT_EQ(field_stats_csv_name("app.jsonl"), "app.jsonl.fields.csv");
}

TEST(JsonFieldsWindow, TheScanTaskFillsTheWindowOrSaysWhyNot) {
    App app(RepaintNotifier{});
    const JsonFieldsWindow& fields_window = app.windows.find<JsonFieldsWindow>();
    Document& doc = add_text_tab(app, "{\"id\": 1}\n{\"id\": 2, \"user\": {\"id\": 3}}\n");
    // The name is set before the scan starts, because the window shows the name of the document
    // that was scanned.
    doc.name = "orders.jsonl";
    start_json_fields(app);
    ASSERT_FALSE(app.tasks.tasks.empty());
    EXPECT_EQ(app.tasks.tasks.back().label, "Reading the JSON fields");
    ASSERT_TRUE(drain_until(app, [&] { return fields_window.result().has_value(); }));
    EXPECT_EQ(fields_window.source_name(), "orders.jsonl");
    EXPECT_EQ(fields_window.result()->records, 2u);
    ASSERT_TRUE(drain_until(app, [&] { return app.tasks.tasks.empty(); }));

    // Valid JSON, but the array's items are numbers, so there is no record to take fields from and
    // the task ends in an error instead of a result.
    add_text_tab(app, "[1, 2, 3]");
    start_json_fields(app);
    ASSERT_TRUE(drain_until(app, [&] { return error_shown(app); }));
    EXPECT_EQ(*error_text(app), "No JSON objects found: one per line (JSON Lines), or the items of a JSON array.");
    EXPECT_EQ(fields_window.source_name(), "orders.jsonl") << "a failed scan leaves the window's content";
}

// The titles above the fields: every cell keeps its width, so a translated title wider than its
// cell is cut short with "…" and the titles after it stay where they were.
TEST(JsonFieldsWindow, HeaderTitlesKeepTheirCells) {
    App app(RepaintNotifier{});
    test::HeadlessUi ui;
    JsonFieldsWindow& window = app.windows.find<JsonFieldsWindow>();
    add_text_tab(app, "{\"id\": 1}\n{\"id\": 2}\n");
    start_json_fields(app);
    ASSERT_TRUE(drain_until(app, [&] { return window.result().has_value(); }));
    // Draws the window in one language and returns its nine titles by column. The language is set
    // first so that the frames already use it. A title that was not drawn becomes an empty item,
    // so the index still matches the column.
    const auto header = [&](UiLanguage language) {
        set_ui_language(language);
        std::vector<ProbeItem> items;
        for (int i = 0; i < 3; ++i) ui.frame([&] {
            if (window.shown(app)) test::draw_window(window, app);
            window.apply(app);
        });
        for (int c = 0; c < 9; ++c) {
            const ProbeItem* item = ui.probe().find(fmt::format("json-fields/header/{}", c));
            items.push_back(item ? *item : ProbeItem{});
        }
        return items;
    };
    const std::vector<ProbeItem> english = header(UiLanguage::English);
    const std::vector<ProbeItem> russian = header(UiLanguage::Russian);
    // The language set above applies beyond this window, so English is put back before the checks,
    // and tests that run later in this process find English texts again.
    set_ui_language(UiLanguage::English);
    const char* titles[] = {"Field", "Types", "Count", "Nulls", "Min", "Max", "Mean", "Distinct", "Examples"};
    for (int c = 0; c < 9; ++c) EXPECT_EQ(english[std::size_t(c)].text, titles[c]);
    const std::string nulls(translate_in(UiLanguage::Russian, "Nulls"));
    // Three signs that the title was cut: it differs from the full translation, it ends with "…"
    // and it stays within its cell of 60.
    EXPECT_NE(russian[3].text, nulls);
    EXPECT_TRUE(russian[3].text.ends_with("\xE2\x80\xA6")) << russian[3].text;
    EXPECT_LE(russian[3].x1 - russian[3].x0, 60.0f);
    // Each title is centred in its cell: the cells' middles stay whatever the titles are.
    for (std::size_t c = 0; c < 8; ++c) {
        // Comparing middles works although the texts have different widths: a title that pushed
        // the others aside would move every middle after it. The last column, "Examples", is not
        // compared.
        EXPECT_NEAR((russian[c].x0 + russian[c].x1) / 2, (english[c].x0 + english[c].x1) / 2, 1.0f) << "cell " << c;
    }
}

}  // namespace
}  // namespace quorvel
