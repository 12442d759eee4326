/*
 * Checks three streaming conversions: JSON Lines to an array, an array to JSON Lines, and JSON
 * Lines to CSV. Each writes through a sink that collects into a string, so a test sees what had
 * been written even when the call fails or is stopped. The JSON Lines conversions treat a stop as
 * success with partial output, while walking an array reports it as a cancelled error. UTF-16
 * input is refused by all three.
 */
#include "json/convert.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json_text.h"
#include "support/string_writer.h"

namespace quorvel {
namespace {

using test::add_text;

TEST(JsonLinesAsArray, Records) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Records are trimmed and copied without being parsed, which is why "not json" passes through.
    // Blank lines give no record, so a text made of blanks becomes the same empty array as an
    // empty text.
    const Case cases[] = {
        {"", "[]\n"},
        {"\n  \n\t\n", "[]\n"},
        {"{\"a\":1}\n{\"a\":2}\n", "[\n{\"a\":1},\n{\"a\":2}\n]\n"},
        {"  {\"a\":1}  \r\n\nnot json\n", "[\n{\"a\":1},\nnot json\n]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        test::JsonTexts texts(c.text, test::kUtf8Text, false);
        for (const auto& t : texts.cases()) {
            std::string out;
            auto r = write_json_lines_as_array(t.tree, CancelFlag(), test::into(out));
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(out, c.expected);
        }
    }

    // UTF-16 records copied between ASCII brackets would be a broken file reported as written.
    using namespace std::string_view_literals;
    const Encoding utf16{2, EncodingKind::Utf16Le, false};
    std::string out;
    // The sv suffix keeps the zero bytes, since a plain literal would end at the first one. The
    // empty output shows that the encoding is refused before the opening bracket is written.
    auto r = write_json_lines_as_array(add_text("\xFF\xFE{\0}\0\n\0"sv, utf16), CancelFlag(), test::into(out));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "JSON Lines must be UTF-8");
    EXPECT_EQ(out, "");
}

// A stopped conversion of JSON Lines ends with success and what it wrote so far: the array
// without its closing bracket, the CSV with the rows before the stop.
TEST(JsonLinesConversions, AStopEndsWithSuccessAndTheOutputSoFar) {
    std::string many;
    for (int i = 0; i < 5000; ++i) many += "{\"a\":1}\n";
    CancelFlag stop;
    stop.set();

    std::string array;
    auto records = write_json_lines_as_array(add_text(many), stop, test::into(array));
    ASSERT_TRUE(records) << records.error().message;
    EXPECT_EQ(*records, 4096u) << "the flag is looked at after every 4,096 records";
    std::string expected = "[";
    // The separator is written before a record, a line break for the first and a comma with a line
    // break for the rest. A stop therefore leaves no dangling comma after the last record.
    for (int i = 0; i < 4096; ++i) expected += (i == 0 ? "\n" : ",\n") + std::string("{\"a\":1}");
    EXPECT_EQ(array, expected) << "no closing bracket";

    std::string csv;
    // The flag is set before the call, yet the header is still found, because columns are gathered
    // from the first 1,000 records, fewer than the 4,096 between two looks at the flag. The line
    // on which the flag is seen is not written, hence 4,095 rows.
    auto rows = convert_json_lines_to_csv(add_text(many), stop, test::into(csv));
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(rows->rows, 4095u) << "the 4,096th line of the rows phase is where the flag is seen";
    EXPECT_EQ(rows->columns, 1u);
    std::string table = "a\n";
    for (int i = 0; i < 4095; ++i) table += "1\n";
    EXPECT_EQ(csv, table);
}

TEST(JsonArrayAsLines, Items) {
    struct Case {
        std::string text;
        std::string lines;
        std::string error;
        std::uint64_t count = 0;
    };
    // Scalars are not validated: "1;2" is one item, and nothing between two commas is an empty
    // item that counts, so "[1,,2]" gives three lines. In "[1 2]" the first item is complete
    // before the 2 at byte 3 is found to be no separator.
    const Case cases[] = {
        {"[1, {\"b\": [2, 3]}]", "1\n{\"b\":[2,3]}\n", "", 2},
        {"[ ]", "", "", 0},
        {"[\"a b\\n\" , true]", "\"a b\\n\"\ntrue\n", "", 2},
        {"[1;2]", "1;2\n", "", 1},
        {"[1,,2]", "1\n\n2\n", "", 3},
        {"[1,2", "1\n2\n", "the array does not end", 0},
        {"[1 2]", "1\n", "expected ',' or ']' at byte 3, found '2'", 0},
        {"{}", "", "expected '[' at byte 0, found '{'", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        test::JsonTexts texts(c.text);
        for (const auto& t : texts.cases()) {
            SCOPED_TRACE(t.name);
            std::string out;
            auto r = write_json_array_as_lines(t.tree, 0, CancelFlag(), test::into(out));
            // Compared before the result is looked at, because items written ahead of an error
            // stay in the output: "[1,2" fails after two lines.
            EXPECT_EQ(out, c.lines);
            if (c.error.empty()) {
                ASSERT_TRUE(r) << r.error().message;
                EXPECT_EQ(*r, c.count);
            } else {
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error().message, c.error);
            }
        }
    }
    const Encoding utf16{2, EncodingKind::Utf16Le, false};
    std::string out;
    EXPECT_EQ(write_json_array_as_lines(add_text("\xFF\xFE[\0]\0", utf16), 2, CancelFlag(), test::into(out)).error().message,
              "JSON must be UTF-8");
    CancelFlag cancel;
    cancel.set();
    EXPECT_TRUE(for_each_array_item(add_text("[1]"), 0, cancel, test::into(out)).error().is_cancelled());
}

TEST(JsonLinesToCsv, ColumnsAndRows) {
    struct Case {
        const char* name;
        std::string text;
        std::string csv;
        CsvRowCounters counters;
    };
    // Columns stand in the order their keys first appear. A missing key gives an empty cell but
    // null is written as a word, so {"c":true,"a":null} under a,b,c becomes "null,,true". Nested
    // values and numbers keep their source text, such as 3.50. The object {} is a row without
    // cells, while [1,2] and 42 are counted as not_objects and give no row.
    const Case cases[] = {
        {"two records", "{\"a\":1,\"b\":\"x,y\"}\n{\"c\":true,\"a\":null}\n", "a,b,c\n1,\"x,y\",\nnull,,true\n",
         {2, 3, 0, 0}},
        {"quotes and nested values", "{\"s\":\"say \\\"hi\\\"\",\"o\":{\"x\": 1},\"n\":3.50}\n",
         "s,o,n\n\"say \"\"hi\"\"\",\"{\"\"x\"\": 1}\",3.50\n", {1, 3, 0, 0}},
        {"not objects and blanks", "[1,2]\n42\n\n{}\n", "\n\n", {1, 0, 2, 0}},
        {"nothing", "", "\n", {0, 0, 0, 0}},
        {"duplicate key keeps the last", "{\"a\":1,\"a\":2}\n", "a\n2\n", {1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        auto r = convert_json_lines_to_csv(add_text(c.text), CancelFlag(), test::into(out));
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(out, c.csv);
        EXPECT_EQ(r->rows, c.counters.rows);
        EXPECT_EQ(r->columns, c.counters.columns);
        EXPECT_EQ(r->not_objects, c.counters.not_objects);
        EXPECT_EQ(r->values_left_out, c.counters.values_left_out);
    }
    // A key first seen in record 1,001 gets no column.
    std::string text;
    // Record 1,001 still writes its "a" but loses "late"; record 1,002 has nothing but "late" and
    // becomes an empty row. That makes two values left out and 1,002 rows.
    for (int i = 0; i < 1000; ++i) text += "{\"a\":1}\n";
    text += "{\"a\":2,\"late\":3}\n{\"late\":4}\n";
    std::string out;
    auto r = convert_json_lines_to_csv(add_text(text), CancelFlag(), test::into(out));
    ASSERT_TRUE(r);
    EXPECT_TRUE(out.starts_with("a\n1\n"));
    EXPECT_TRUE(out.ends_with("\n2\n\n"));
    EXPECT_EQ(r->values_left_out, 2u);
    EXPECT_EQ(r->rows, 1002u);

    const Encoding utf16{2, EncodingKind::Utf16Le, false};
    EXPECT_EQ(convert_json_lines_to_csv(add_text("\xFF\xFE{\0}\0", utf16), CancelFlag(), test::into(out)).error().message,
              "JSON Lines must be UTF-8");
    EXPECT_EQ(csv_quote_cell("a\rb"), "\"a\rb\"");
    EXPECT_EQ(csv_quote_cell("plain"), "plain");
}

}  // namespace
}  // namespace quorvel
