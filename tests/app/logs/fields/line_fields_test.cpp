// The log fields panel's rules over real documents: the fields of the caret's line (JSON, logfmt,
// neither, too long) and its one-line cache, the text of a long value's cell, the expression a
// field's menu filters and highlights with (checked against the lines it must and must not
// find), the output name, and the "Counting values" task up to the tab it opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/frame/frame_test_documents.h"
#include "app/logs/fields/line_fields.h"
#include "app/ui/error.h"
#include "log/fields.h"
#include "search/query.h"
#include "support/app_drain.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// A pattern that fails to compile is recorded as a test failure here as well as returning false.
// Without that, a broken expression would look like "not found" and satisfy every check on the
// missed lines.
bool finds(const SearchQuery& query, std::string_view line) {
    auto matcher = Matcher::compile(query, Encoding{});
    EXPECT_TRUE(matcher) << query.pattern << ": " << (matcher ? "" : matcher.error());
    if (!matcher) return false;
    LastMatch last;
    bool hit = false;
    matcher->for_each_match(line, 0, 0, line.size(), line.size(), last, [&](std::uint64_t, std::uint64_t) {
        hit = true;
        return false;
    });
    return hit;
}

// Each case takes a field from a real line, builds the query from it, and runs that query against
// other lines. The pattern text is compared too, so a change to the expression shows up even where
// the sample lines would still pass.
TEST(FieldValueRegex, FindsTheLinesWithTheValueAndNoOthers) {
    struct Case {
        const char* name;
        const char* line;  // the caret's line the field comes from
        // The field's full dotted path. The JSON pattern uses only its last part, so the query
        // built from a.b.c also finds {"z":{"c":5}}.
        const char* key;
        const char* pattern;
        std::vector<const char*> found;
        std::vector<const char*> missed;
    };
    // Both ends of a value are bounded. In logfmt a blank or the line's edge must stand on each
    // side, so level=error misses xlevel=error and level=errors. In JSON a comma or closing
    // bracket must follow, so "c": 5 misses "c":50, where a 0 comes next, and "c":"5", where a
    // quote comes before the digit.
    const Case cases[] = {
        {"logfmt pair between blanks", "ts=1 level=error msg=x", "level", R"((?:^|\s)level=error(?:\s|$))",
         {"level=error", "a=1 level=error b=2", "x=1\tlevel=error"},
         {"level=errors", "xlevel=error", "level=ERROR", "level=warn"}},
        {"logfmt quoted value keeps its quotes", R"(ts=1 msg="a b" level=warn)", "msg", R"((?:^|\s)msg="a b"(?:\s|$))",
         {R"(msg="a b" x=1)"}, {"msg=a b", R"(msg="a bc")"}},
        {"logfmt metacharacters are literal", "fn=f(x) n=1", "fn", R"((?:^|\s)fn=f\(x\)(?:\s|$))",
         {"a=1 fn=f(x)"}, {"fn=fx", "fn=f(xx)"}},
        {"JSON string with a dot", R"({"msg": "a.b"})", "msg", R"("msg"\s*:\s*"a\.b"\s*[,}\]])",
         {R"({"x":{"msg" : "a.b" }})", R"({"msg":"a.b","n":1})", R"([{"msg":"a.b"}])"},
         {R"({"msg":"aXb"})", R"({"msg":"a.bc"})", R"({"xmsg":"a.b"})"}},
        {"JSON nested key by its last part", R"({"a":{"b":{"c":5}}})", "a.b.c", R"("c"\s*:\s*5\s*[,}\]])",
         {R"({"c": 5 ,"d":1})", R"({"z":{"c":5}})"}, {R"({"c":50})", R"({"c":"5"})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An ASSERT that fails in this loop ends the whole test, so the cases after it are not
        // run.
        const std::optional<RecordFields> fields = line_record_fields(c.line);
        ASSERT_TRUE(fields);
        const auto field = std::find_if(fields->fields.begin(), fields->fields.end(),
                                        [&](const RecordField& f) { return f.key == c.key; });
        // Must come before the field is dereferenced below: an unknown key leaves the iterator at
        // the end.
        ASSERT_NE(field, fields->fields.end());
        // The record's own kind picks the logfmt or the JSON form, so a case also fails if its
        // line is taken for the wrong kind.
        const SearchQuery query = field_value_regex(*field, fields->kind == RecordKind::Logfmt);
        EXPECT_EQ(query.pattern, c.pattern);
        // Case sensitivity lives in this flag and not in the pattern; the missed line level=ERROR
        // depends on it.
        EXPECT_TRUE(query.regex && query.case_sensitive);
        EXPECT_FALSE(query.whole_word || query.multiline);
        // The line the field came from must be found by its own query, whatever quoting or
        // escaping the value needed.
        EXPECT_TRUE(finds(query, c.line));
        for (const char* line : c.found) EXPECT_TRUE(finds(query, line)) << line;
        for (const char* line : c.missed) EXPECT_FALSE(finds(query, line)) << line;
    }
}

TEST(ClipValueText, KeepsEightLinesAndThreeHundredCharacters) {
    // One character in two bytes. 300 of them are 600 bytes and still count as not clipped, which
    // shows that the limit is in characters.
    const std::string e_acute = "\xC3\xA9";
    std::string three_hundred_accents;
    for (int i = 0; i < 300; ++i) three_hundred_accents += e_acute;
    std::string ten_lines, eight_lines;
    // Line feeds go between the numbers only, so the text ends in "10" with none after it. That
    // matters for the eight-line case: one more line feed at its end already opens a ninth line
    // and gets the text clipped.
    for (int i = 1; i <= 10; ++i) ten_lines += (i > 1 ? "\n" : "") + std::to_string(i);
    for (int i = 1; i <= 8; ++i) eight_lines += (i > 1 ? "\n" : "") + std::to_string(i);
    struct Case {
        const char* name;
        std::string value;
        std::string shown;
        bool clipped;
    };
    // The ellipsis comes on top of what is kept: 400 characters become 300 plus the mark. A value
    // exactly at a limit stays as it is.
    const Case cases[] = {
        {"short", "error", "error", false},
        {"400 characters", std::string(400, 'x'), std::string(300, 'x') + "\xE2\x80\xA6", true},
        {"exactly 300", std::string(300, 'x'), std::string(300, 'x'), false},
        {"300 two-byte characters", three_hundred_accents, three_hundred_accents, false},
        {"301 two-byte characters cut whole", three_hundred_accents + e_acute,
         three_hundred_accents + "\xE2\x80\xA6", true},
        {"ten lines", ten_lines, eight_lines + "\xE2\x80\xA6", true},
        {"eight lines", eight_lines, eight_lines, false},
        {"a line feed at the end of eight lines", eight_lines + "\n", eight_lines + "\xE2\x80\xA6", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clip_value_text(c.value), c.shown);
        // The two functions must agree on each value: the flag is true exactly where the shown
        // text differs from the value.
        EXPECT_EQ(value_is_clipped(c.value), c.clipped);
    }
}

TEST(FileSafeName, KeepsLettersAndDigitsOfEveryScript) {
    struct Case {
        std::string key;
        std::string name;
    };
    // Each replaced character gives its own underscore and runs are not merged: the six characters
    // of "../../" become six underscores. The literals with \xBC are split because a hex escape
    // would otherwise take the following "be" as more digits.
    const Case cases[] = {
        {"req.status", "req_status"},
        {"../../etc/passwd", "______etc_passwd"},
        {"\xC3\xBC" "ber-\xD9\xA3", "\xC3\xBC" "ber_\xD9\xA3"},  // ü and an Arabic-Indic three
        {"a b\tc", "a_b_c"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(file_safe_name(c.key), c.name) << c.key;
    // A key as long as a line still gives a name the file system takes.
    EXPECT_LE(file_safe_name(std::string(5000, 'k')).size(), 120u);
    // The accent lies far behind the cut, so exactly the first 120 letters remain. This pins the
    // length, where the check above only bounds it.
    const std::string accents = file_safe_name(std::string(1000, 'a') + "\xC3\xA9");
    EXPECT_EQ(accents, std::string(120, 'a'));
}

// Each test gets its own App and an empty cache; within a test the cache carries over from call to
// call.
class CaretLineFieldsTest : public ::testing::Test {
protected:
    CaretLineFieldsTest() : app([] {}) {}
    App app;
    CaretFieldsCache cache;
};

TEST_F(CaretLineFieldsTest, ShowsTheFieldsOfTheCaretsLineByItsKind) {
    // The line is 70,008 bytes: six before the run of x and two after it. It is valid JSON, so
    // only its length can keep its fields from being shown.
    const std::string long_line = "{\"m\":\"" + std::string(70'000, 'x') + "\"}";
    const std::string text = std::string(R"({"level":"error","req":{"status":500}})") + "\n" +
                             "ts=1 msg=\"a b\" level=warn\n" + "just=one\n" + long_line + "\n" + "\n";
    Document& doc = add_text_tab(app, text);
    struct Case {
        const char* name;
        std::uint64_t caret;
        CaretLineFields::Kind kind;
        std::vector<std::pair<std::string, std::string>> rows;
    };
    const std::uint64_t logfmt_at = text.find("ts=1");
    const std::uint64_t long_at = text.find("{\"m\"");
    // The order matters because the cases share one cache: the short line comes back after the
    // long one, so a kept TooLong result would show. The msg row holds a b without its quotes,
    // unlike the expression built from such a field, which keeps them.
    const Case cases[] = {
        {"JSON", 3, CaretLineFields::Kind::Fields, {{"level", "error"}, {"req.status", "500"}}},
        {"logfmt", logfmt_at + 5, CaretLineFields::Kind::Fields, {{"ts", "1"}, {"msg", "a b"}, {"level", "warn"}}},
        {"one pair only", text.find("just"), CaretLineFields::Kind::NotAnObject, {}},
        {"70,000 bytes, caret at its start", long_at, CaretLineFields::Kind::TooLong, {}},
        {"70,000 bytes, caret inside", long_at + 35'000, CaretLineFields::Kind::TooLong, {}},
        {"back on a short line", logfmt_at, CaretLineFields::Kind::Fields, {{"ts", "1"}, {"msg", "a b"}, {"level", "warn"}}},
        {"empty last line", text.size(), CaretLineFields::Kind::NotAnObject, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.set_caret(c.caret);
        const CaretLineFields result = caret_line_fields(&doc, cache);
        EXPECT_EQ(result.kind, c.kind);
        std::vector<std::pair<std::string, std::string>> rows;
        for (const RecordField& f : result.fields.fields) rows.emplace_back(f.key, f.value);
        EXPECT_EQ(rows, c.rows);
    }
    // The caret is still on the empty last line, which gave NotAnObject in the text view, so None
    // here comes from the hex view alone.
    doc.set_hex_view(true);
    EXPECT_EQ(caret_line_fields(&doc, cache).kind, CaretLineFields::Kind::None);
    EXPECT_EQ(caret_line_fields(nullptr, cache).kind, CaretLineFields::Kind::None);
}

// The first line covers offsets 0 to 7 with its line feed and the second starts at 8, so carets 1
// and 5 share a line while 9 and 10 are on the next.
TEST_F(CaretLineFieldsTest, ReadsTheLineAgainOnlyWhenTheLineOrTheVersionChanged) {
    Document& doc = add_text_tab(app, "a=1 b=2\nc=3 d=4\n");
    doc.set_caret(1);
    ASSERT_EQ(caret_line_fields(&doc, cache).kind, CaretLineFields::Kind::Fields);
    // Taken after the first read, so the checks below count only the reads that follow.
    const std::uint64_t reads = cache.reads;
    doc.set_caret(5);  // the same line
    EXPECT_EQ(caret_line_fields(&doc, cache).fields.fields.at(1).value, "2");
    EXPECT_EQ(cache.reads, reads);
    doc.set_caret(9);  // the next line
    EXPECT_EQ(caret_line_fields(&doc, cache).fields.fields.at(0).key, "c");
    EXPECT_EQ(cache.reads, reads + 1);
    // Offset 10 lies between the equals sign and the 3, so typing 9 makes the value 93. The move
    // stays on the line already read, which leaves the edit as the one reason for the second extra
    // read.
    doc.set_caret(10);
    doc.type_text("9");  // an edit: a new version of the same line
    const CaretLineFields edited = caret_line_fields(&doc, cache);
    EXPECT_EQ(cache.reads, reads + 2);
    ASSERT_EQ(edited.fields.fields.size(), 2u);
    EXPECT_EQ(edited.fields.fields[0].value, "93");
}

class CountValuesTest : public ::testing::Test {
protected:
    CountValuesTest() : app([] {}) {}
    // Starts the count on the active tab and waits for its task to end.
    void count(const std::string& key, RecordKind kind) {
        start_count_field_values(app, key, kind);
        // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
        ASSERT_EQ(app.tasks.tasks.size(), 1u);
        EXPECT_EQ(app.tasks.tasks.front().label, "Counting values");
        // The task leaves the list when it ends, so an empty list means that its tab or its error
        // is already there to check.
        ASSERT_TRUE(drain_until(app, [&] { return app.tasks.tasks.empty(); }));
    }
    App app;
};

TEST_F(CountValuesTest, WritesTheValuesTableAndOpensItUnderItsTitle) {
    // Three of the four lines have the field: 500 twice and 200 once. That gives the 2 values in 3
    // lines, and 1 line without, of the message checked at the end.
    Document& source = add_text_tab(app,
                                    "{\"req\":{\"status\":500},\"t\":\"2024-05-01T10:00:00Z\"}\n"
                                    "{\"req\":{\"status\":200},\"t\":\"2024-05-01T10:00:01Z\"}\n"
                                    "{\"msg\":\"no status\"}\n"
                                    "{\"req\":{\"status\":500},\"t\":\"2024-05-01T10:00:02Z\"}\n");
    // Set before the count because the new tab's title quotes the source's name.
    source.name = "api.log";
    count("req.status", RecordKind::Json);
    ASSERT_FALSE(error_shown(app)) << *error_text(app);
    ASSERT_EQ(app.tabs.size(), 2u);
    Document* table = app.active_document();
    ASSERT_TRUE(table && table->path());
    // The file name has the dot replaced, while the tab's title and the table's header keep the
    // key as it was given.
    EXPECT_EQ(table->path()->filename(), "req_status-values.csv");
    EXPECT_EQ(table->tab_name(), "req.status values (api.log)");
    // The end of the counting task does not mean that the new tab has loaded its file, so the text
    // is read only once the document is ready.
    ASSERT_TRUE(drain_until(app, [&] { return table->ready(); }));
    const std::string csv = text_of(*table);
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "req.status,lines,percent,first,last");
    // The leading line feed ties the match to the start of a row, so a 500 in another column
    // cannot satisfy it.
    EXPECT_NE(csv.find("\n500,2,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n200,1,"), std::string::npos) << csv;
    ASSERT_TRUE(app.status.message);
    EXPECT_EQ(app.status.message->text, "2 values in 3 lines; 1 lines without \xE2\x80\x9Creq.status\xE2\x80\x9D.");
}

// A count that finds nothing ends in an error instead of an empty table, and the source stays the
// only tab.
TEST_F(CountValuesTest, AFieldNoLineHasOpensNothingAndSaysSo) {
    add_text_tab(app, "level=info msg=a\nlevel=warn msg=b\n");
    count("user", RecordKind::Logfmt);
    EXPECT_EQ(app.tabs.size(), 1u);
    ASSERT_TRUE(error_shown(app));
    EXPECT_EQ(*error_text(app), "No line has the field \xE2\x80\x9Cuser\xE2\x80\x9D.");
}

TEST_F(CountValuesTest, WithoutATabNothingStarts) {
    // Called directly because the fixture's helper expects a task to have started.
    start_count_field_values(app, "level", RecordKind::Logfmt);
    EXPECT_TRUE(app.tasks.tasks.empty());
}

}  // namespace
}  // namespace quorvel
