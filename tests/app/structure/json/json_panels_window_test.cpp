// The JSON check panel, the JSON diff panel and the JSON fields window in the real program: a
// broken file checked and its error clicked, fixed and checked again; two JSON files compared
// and their changes stepped through; the fields of a JSON Lines log listed and filtered.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>
#include <string>

#include "support/program_window.h"

namespace quorvel {
namespace {

class JsonPanelsWindowTest : public ProgramWindowTest {
protected:
    static bool has(const std::string& d, const std::string& text) { return d.find(text) != std::string::npos; }

    // Runs the command whose palette row reads `row` after typing `typed`.
    void palette(const std::string& typed, const std::string& row) {
        // Keys go to whatever has the focus, so the typing waits until the palette lists its first
        // row; otherwise the letters would land in the document. Return runs the first row, so it
        // waits until that row is the wanted one. The tab before and the newline after `row` make
        // the whole text match, not just a part of it.
        xdo({"key", "ctrl+shift+p"});
        wait_dump([](const std::string& t) { return has(t, "\nitem palette/row/0 "); }, "the palette");
        xdo({"type", "--delay", "40", typed});
        wait_dump([&](const std::string& t) { return has(t, "text palette/row/0\t" + row + "\n"); }, row.c_str());
        xdo({"key", "Return"});
    }
};

TEST_F(JsonPanelsWindowTest, ABrokenFileIsCheckedItsErrorClickedFixedAndCheckedAgain) {
    const std::string text = "{\"a\": 1,\n \"b\": [1, 2\n}\n";
    std::ofstream(dir / "broken.json") << text;
    start({(dir / "broken.json").string()});
    wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the file shown");

    palette("check json", "Advanced: Check JSON");
    std::string d = wait_dump([](const std::string& t) { return visible_item(t, "json-check/row/0"); }, "the problem listed");
    EXPECT_EQ(text_of(d, "json-check/headline"), "1 JSON problems");
    EXPECT_EQ(text_of(d, "json-check/note"), "(the check stops at the first problem of a document)");
    EXPECT_EQ(text_of(d, "json-check/one-document"), "on") << "an object over several lines is one document";
    const std::uint64_t brace = text.rfind('}');
    const auto row = text_of(d, "json-check/row/0");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->starts_with("line 3  byte " + std::to_string(brace) + "  ")) << *row;
    EXPECT_FALSE(visible_item(d, "json-check/row/1"));
    screenshot("json-check-problem");

    // The row is a link into the text: pressing it moves the caret to byte 21. The next key
    // depends on that, because the missing bracket has to go in just before the brace.
    press_item("json-check/row/0");
    wait_dump([&](const std::string& t) { return field(t, "caret") == brace; }, "the caret at the error");

    // The fix typed at the error makes the result stale; "Run again" checks the new text.
    xdo({"type", "]"});
    // The old result stays in the panel, marked as stale, until the check is run again. It is not
    // redone by itself at each key.
    d = wait_dump([](const std::string& t) { return visible_item(t, "json-check/run-again"); }, "the result stale");
    EXPECT_EQ(text_of(d, "json-check/stale"), "stale (document changed)");
    press_item("json-check/run-again");
    // The text now ends with "]}". The five values are the object, the 1 of "a", the array and its
    // two numbers.
    d = wait_dump([](const std::string& t) { return text_of(t, "json-check/headline") == "Valid JSON: 5 values"; },
                  "the fixed text valid");
    EXPECT_FALSE(visible_item(d, "json-check/row/0"));
    EXPECT_FALSE(visible_item(d, "json-check/stale"));

    // The other mode checks each line on its own: the three lines are each broken.
    press_item("json-check/json-lines");
    // Taken alone, {"a": 1, has no end, "b": [1, 2 is no complete value and ]} has no beginning,
    // so the three lines give three problems.
    d = wait_dump([](const std::string& t) { return text_of(t, "json-check/headline") == "3 JSON problems"; },
                  "each line checked");
    EXPECT_EQ(text_of(d, "json-check/json-lines"), "on");
    screenshot("json-check-lines");

    press_item("json-check/close");
    // Waiting for the panel's line to leave the dump shows that it is really closed and not just
    // empty.
    wait_dump([](const std::string& t) { return !has(t, "\npanel json-check "); }, "the panel closed");
}

TEST_F(JsonPanelsWindowTest, ProblemRowsAreDrawnInTheMonospaceFont) {
    // Two rows of as many characters, one naming the wide "@" and one the narrow ":": in the
    // proportional font the two would differ in width.
    std::ofstream(dir / "two.jsonl") << "@\n:\n";
    // The extension .jsonl makes the automatic choice check each line on its own. As one document
    // the check would stop at the first problem and there would be no second row to measure.
    start({(dir / "two.jsonl").string()});
    wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the file shown");
    palette("check json", "Advanced: Check JSON");
    const std::string d =
        wait_dump([](const std::string& t) { return visible_item(t, "json-check/row/1"); }, "both problems listed");
    const auto first = text_of(d, "json-check/row/0");
    const auto second = text_of(d, "json-check/row/1");
    ASSERT_TRUE(first && second) << d;
    // Equal widths mean something only if both rows have the same length and really differ in a
    // character, so both are made sure of before measuring.
    ASSERT_EQ(first->size(), second->size()) << *first << "\n" << *second;
    ASSERT_NE(first->find('@'), std::string::npos) << *first;
    const std::optional<float> wide = item_width(d, "json-check/row/0");
    const std::optional<float> narrow = item_width(d, "json-check/row/1");
    ASSERT_TRUE(wide && narrow && *wide > 0) << d;
    // Half a unit of difference is allowed for rounding. In a proportional font "@" is clearly
    // wider than ":" and would exceed it.
    EXPECT_NEAR(*wide, *narrow, 0.5f) << "rows of as many characters are as wide whichever they are";
}

TEST_F(JsonPanelsWindowTest, TwoJsonFilesAreComparedAndTheirChangesSteppedThrough) {
    // "name" is the same in both but at another place, so it must give no row. "size" and the
    // second tag change, "old" is missing from the other file and "new" is added there, which
    // makes four differences.
    const std::string a = "{\"name\": \"demo\",\n \"size\": 1,\n \"tags\": [\"x\", \"y\"],\n \"old\": true}\n";
    const std::string b = "{\"tags\": [\"x\", \"z\"], \"size\": 2, \"name\": \"demo\", \"new\": null}\n";
    std::ofstream(dir / "a.json") << a;
    std::ofstream(dir / "b.json") << b;
    const fs::path script = dir / "chooser.txt";
    std::ofstream(script) << (dir / "b.json").string() << "\n";
    // The test cannot work a file dialog, so this variable names a file holding the answer. The
    // command then gets the path of b.json as if the user had chosen it.
    start({(dir / "a.json").string()}, {{"QUORVEL_TEST_FILE_CHOOSER", script.string()}});
    wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the file shown");

    palette("compare json", "Advanced: Compare JSON with\xE2\x80\xA6");
    // Rows are numbered from 0, so the fourth and last one being visible means that the other
    // three can be read from the same dump.
    std::string d = wait_dump([](const std::string& t) { return visible_item(t, "json-diff/row/3"); }, "the changes listed");
    const auto headline = text_of(d, "json-diff/headline");
    ASSERT_TRUE(headline);
    // Only the start and the end are compared, because the directory between them differs from run
    // to run.
    EXPECT_TRUE(headline->starts_with("4 JSON differences with ") && headline->ends_with("b.json")) << *headline;
    // The rows do not follow the text of a.json, where "old" comes last. Its members come by name
    // (old, size, tags) and the one added by the other file comes after them.
    EXPECT_EQ(text_of(d, "json-diff/row/0"), "$.old: removed true");
    EXPECT_EQ(text_of(d, "json-diff/row/1"), "$.size: 1 \xE2\x86\x92 2");
    EXPECT_EQ(text_of(d, "json-diff/row/2"), "$.tags[1]: \"y\" \xE2\x86\x92 \"z\"");
    EXPECT_EQ(text_of(d, "json-diff/row/3"), "$.new: added null");
    screenshot("json-diff-rows");

    // Each changed or removed row selects its value in the active document.
    const struct Step {
        const char* row;
        std::string value;
    } steps[] = {{"json-diff/row/1", "1"}, {"json-diff/row/2", "\"y\""}, {"json-diff/row/0", "true"}};
    for (const Step& step : steps) {
        press_item(step.row);
        // For the 1 the search starts at "size", so that it finds that member's value and no
        // earlier digit. Here that is byte 26.
        const std::uint64_t at = a.find(step.value, step.value == "1" ? a.find("size") : 0);
        // The caret ends behind the value and the anchor stays at its start: for "size" the anchor
        // is 26 and the caret 27. Each step ends at another place, so the wait cannot be met by
        // the selection of the step before.
        d = wait_dump([&](const std::string& t) { return field(t, "caret") == at + step.value.size(); }, step.row);
        EXPECT_EQ(field(d, "anchor"), at) << step.row;
    }
    // The caret still stands behind true from the last step. The added value exists only in
    // b.json, so pressing its row has to leave the caret there.
    const auto caret = field(d, "caret");
    press_item("json-diff/row/3");  // added: nothing to select in this document
    d = wait_dump([](const std::string& t) { return visible_item(t, "json-diff/row/3"); }, "the panel still there");
    EXPECT_EQ(field(d, "caret"), caret);
}

TEST_F(JsonPanelsWindowTest, TheFieldsOfAJsonLinesLogAreListedAndFiltered) {
    const fs::path log = dir / "app.jsonl";
    {
        // The inner block closes the stream, so the whole log is on disk before the program opens
        // it.
        std::ofstream out(log);
        // Seven fields come out of this: time, level, user, user.id, user.name, ms and trace. The
        // object "user" counts as a field beside its members, and "trace" is only in the odd
        // records.
        for (int i = 1; i <= 500; ++i) {
            out << "{\"time\":\"2024-05-01T10:00:00Z\",\"level\":\"" << (i % 5 == 0 ? "error" : "info")
                << "\",\"user\":{\"id\":" << i % 7 << ",\"name\":\"u" << i % 3 << "\"},\"ms\":" << i
                << (i % 2 ? ",\"trace\":null" : "") << "}\n";
        }
        // This line is no JSON object. The scan goes on without it and reports it in the count of
        // lines left out, so there are still 500 records.
        out << "not a record\n";
    }
    const fs::path script = dir / "chooser.txt";
    const fs::path csv = dir / "out" / "fields.csv";
    // The CSV gets a directory of its own, so that the count of its entries at the end shows
    // whether the export left anything else there.
    fs::create_directories(csv.parent_path());
    std::ofstream(script) << csv.string() << "\n";
    start({log.string()}, {{"QUORVEL_TEST_FILE_CHOOSER", script.string()}});
    wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the log shown", 60);

    // The structure panel's "Fields…" starts the scan (the palette's "View: JSON fields…" does the same).
    xdo({"key", "ctrl+shift+j"});
    press_item("json/fields");
    std::string d = wait_dump([](const std::string& t) { return visible_item(t, "json-fields/row/0"); }, "the fields", 60);
    EXPECT_EQ(text_of(d, "json-fields/name"), "app.jsonl");
    EXPECT_EQ(text_of(d, "json-fields/counts"), "500 records, 7 fields");
    EXPECT_EQ(text_of(d, "json-fields/left-out"), "(1 lines that are not JSON objects left out)");
    EXPECT_EQ(text_of(d, "json-fields/shown"), "7");
    // The dump writes the cells' tabs as "\\t".
    bool ms_seen = false;
    // The rows are searched for "ms" by its path, so the test does not depend on the order in
    // which the fields are listed.
    for (int i = 0; i < 7; ++i) {
        const auto row = text_of(d, "json-fields/row/" + std::to_string(i));
        ASSERT_TRUE(row) << i;
        if (row->starts_with("ms\\t")) {
            ms_seen = true;
            // The values run from 1 to 500, so the mean is (1 + 500) / 2 = 250.5. They are all
            // different, more than the distinct count goes up to, so that cell reads "64+".
            EXPECT_TRUE(row->starts_with("ms\\tnumber\\t500\\t0\\t1\\t500\\t250.500\\t64+\\t")) << *row;
        }
    }
    EXPECT_TRUE(ms_seen) << d;
    screenshot("json-fields-window");

    press_item("json-fields/filter");
    xdo({"type", "--delay", "40", "ID"});
    d = wait_dump([](const std::string& t) { return text_of(t, "json-fields/shown") == "1"; }, "the filtered list");
    // Of the seven paths only user.id holds "id" in any case, so it moves up to row 0 and there is
    // no row 1.
    EXPECT_TRUE(text_of(d, "json-fields/row/0")->starts_with("user.id\\tnumber\\t500\\t")) << d;
    EXPECT_FALSE(visible_item(d, "json-fields/row/1"));

    // The schema and the CSV hold every field, whatever the filter shows.
    press_item("json-fields/copy-schema");
    wait_dump([](const std::string& t) { return has(t, "\nstatus Copied the JSON Schema sketch.\n"); }, "the schema copied");
    press_item("json-fields/export");
    // The CSV is read below only after the status says it was saved; before that the file could be
    // missing or half written.
    wait_dump([](const std::string& t) { return has(t, "\nstatus Saved 7 fields to "); }, "the CSV saved", 60);
    std::ifstream asked(script.string() + ".log");
    const std::string question((std::istreambuf_iterator<char>(asked)), {});
    EXPECT_TRUE(has(question, "\tExport CSV\tapp.jsonl.fields.csv\t")) << question;
    std::ifstream in(csv);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // One header line and seven fields, although the filter still shows a single row.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "path,types,count,nulls,min,max,mean,distinct,examples");
    EXPECT_TRUE(fs::is_empty(csv.parent_path()) == false && std::distance(fs::directory_iterator(csv.parent_path()), {}) == 1)
        << "no temporary file is left beside it";
}

}  // namespace
}  // namespace quorvel
