/*
 * Covers the way one table field travels between raw bytes and plain text: reading it as a number,
 * quoting it for output, removing the quotes again, and fetching it from a document by its span.
 * Quoting and unquoting are held to each other by round trips, and the comma rules also to
 * Python's csv module. The reading tests pass a CellReads along, in which the calls leave notes on
 * capped and failed reads, so a check on those notes depends on the calls made before it.
 */
#include "table/fields.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "table/table_fixture.h"

namespace quorvel {
namespace {

TEST(ParseNumberField, Cases) {
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    // A lone comma is a decimal point, never a thousands mark, so "1,234" is 1.234. Two commas, or
    // a comma beside a point, have no single reading and give no value. The no-break space and the
    // wide space U+3000 around a number are dropped, but a space inside it is refused.
    const Case cases[] = {
        {" 42 ", 42},       {"1.5e3", 1500},  {"-.5", -0.5},      {"1,5", 1.5},         {"1,234", 1.234},
        {"+7", 7},          {"5.", 5},        {"2E-2", 0.02},     {"\u00A01\u3000", 1}, {"1,234,567", std::nullopt},
        {"1,234.5", std::nullopt}, {"12 345", std::nullopt}, {"inf", std::nullopt}, {"NaN", std::nullopt},
        {"0x10", std::nullopt},    {"$5", std::nullopt},     {"", std::nullopt},    {"1e", std::nullopt},
        {".", std::nullopt},       {"-", std::nullopt},      {"1-2", std::nullopt}, {",5", 0.5},
        {"e5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_number_field(c.text), c.want);
    }
}

TEST(QuoteField, RulesOfTheThreeWriters) {
    const Dialect semi{';', '"', 0};
    // What needs quotes depends on the dialect: the comma stays bare here because the delimiter is
    // a semicolon.
    EXPECT_EQ(quote_field("a,b", semi), "a,b");
    EXPECT_EQ(quote_field("a;b", semi), "\"a;b\"");
    EXPECT_EQ(quote_field(" a", semi), "\" a\"");
    // White space at either end forces quotes, the no-break space included.
    EXPECT_EQ(quote_field("a\u00A0", semi), "\"a\u00A0\"");
    EXPECT_EQ(quote_field("a\"b", semi), "\"a\"\"b\"");
    EXPECT_EQ(quote_field("a\nb", semi), "\"a\nb\"");
    EXPECT_EQ(quote_field("a\rb", semi), "\"a\rb\"");
    EXPECT_EQ(quote_field("", semi), "");
    // The dialect's own quote character is the one that gets doubled.
    EXPECT_EQ(quote_field("it's", Dialect{',', '\'', 0}), "'it''s'");
    // A delimiter byte above 0x7F stands for the code point with that value.
    EXPECT_EQ(quote_field("x\u00A7y", Dialect{0xA7, '"', 0}), "\"x\u00A7y\"");
    EXPECT_EQ(csv_quote(" a"), " a");
    EXPECT_EQ(csv_quote_trimmed(" a"), "\" a\"");
    EXPECT_EQ(csv_quote("a;b"), "a;b");
    // The three quotes at the end are the doubled inner quote and then the closing one.
    EXPECT_EQ(csv_quote("a,\"b\""), "\"a,\"\"b\"\"\"");
    EXPECT_EQ(csv_quote_trimmed("plain"), "plain");
}

// The two comma rules over their edge cases, and every field they write read back whole by
// Python's csv module.
TEST(CsvQuote, EdgeCasesReadBackByAnOutsideReader) {
    const struct {
        const char* text;
        const char* quoted;   // csv_quote
        const char* trimmed;  // csv_quote_trimmed
    } cases[] = {
        {"a,b", "\"a,b\"", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
        {" lead", " lead", "\" lead\""},
        {"tab\t", "tab\t", "\"tab\t\""},
        {"   ", "   ", "\"   \""},
        {"\u00A0x", "\u00A0x", "\"\u00A0x\""},
        {"\u00E9", "\u00E9", "\u00E9"},
        {"", "", ""},
        {"cr\r", "\"cr\r\"", "\"cr\r\""},
        {"a\nb", "\"a\nb\"", "\"a\nb\""},
        {"a;b|c", "a;b|c", "a;b|c"},
    };
    std::string csv;
    for (const auto& c : cases) {
        EXPECT_EQ(csv_quote(c.text), c.quoted) << c.text;
        EXPECT_EQ(csv_quote_trimmed(c.text), c.trimmed) << c.text;
        // Both forms go into one row as two columns. The empty case writes just a comma, which
        // reads back as two empty fields.
        csv += csv_quote(c.text) + "," + csv_quote_trimmed(c.text) + "\n";
    }
    // Skipped only here, so the expected texts above are still checked on a machine without
    // Python.
    if (!test::tool_available("python3")) GTEST_SKIP() << "python3 is not installed; fields not read back";
    test::ScratchDir dir("csv-quote");
    // Binary mode keeps the line breaks inside fields as they are, and the temporary stream closes
    // at the end of this statement, so the file is complete before Python opens it.
    std::ofstream(dir / "q.csv", std::ios::binary) << csv;
    // newline='' stops Python from translating breaks; without it the "cr\r" field would come back
    // with a line feed.
    const test::ToolRun read = test::run_tool(
        {"python3", "-c", "import csv,json,sys\nprint(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))))",
         (dir / "q.csv").string()});
    ASSERT_EQ(read.exit_code, 0);
    const nlohmann::json rows = nlohmann::json::parse(read.out);
    // Must hold before the loop, which uses the row number as an index into cases.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i], nlohmann::json::array({cases[i].text, cases[i].text})) << cases[i].text;
    }
}

TEST(UnquoteField, Cases) {
    const Dialect d{};
    const Encoding u8 = test::kUtf8;
    EXPECT_EQ(unquote_field(u8, d, "\"a,b\""), "a,b");
    EXPECT_EQ(unquote_field(u8, d, "\"say \"\"hi\"\"\""), "say \"hi\"");
    // Text after the closing quote is appended as it stands, and a doubled quote out there is not
    // folded, as the next case shows.
    EXPECT_EQ(unquote_field(u8, d, "\"ab\"cd"), "abcd");
    EXPECT_EQ(unquote_field(u8, d, "\"ab\"c\"\"d"), "abc\"\"d");
    // An unclosed field loses its opening quote and keeps the rest.
    EXPECT_EQ(unquote_field(u8, d, "\"abc"), "abc");
    EXPECT_EQ(unquote_field(u8, d, "ab\"c"), "ab\"c");
    // Quotes count only as the very first character: a space ahead of them makes the whole field
    // plain text.
    EXPECT_EQ(unquote_field(u8, d, " \"a\""), " \"a\"");
    EXPECT_EQ(unquote_field(u8, d, ""), "");
    EXPECT_EQ(unquote_field(u8, Dialect{',', '\'', 0}, "'it''s'"), "it's");
    const Encoding le{0, EncodingKind::Utf16Le, false};
    // The input is raw bytes in the document's encoding, while the result is plain UTF-8 text.
    EXPECT_EQ(unquote_field(le, d, le.encode("\"x\"\"y\"")), "x\"y");
    // Quoting and unquoting give the text back.
    for (const char* t : {"a", "", " lead", "a\"b", "x;y\nz", "\"\"", "tail\r"}) {
        EXPECT_EQ(unquote_field(u8, Dialect{';', '"', 0}, quote_field(t, Dialect{';', '"', 0})), t);
    }
}

TEST(ReadFieldText, PastTheEndCapsAndFailedReads) {
    // A field of 5 MiB (an unclosed quote) is read as its first 4 MiB, cut at a character, and
    // counted as capped.
    std::string bytes = "id,\"";
    bytes += std::string(5 * 1024 * 1024, 'x');
    bytes.replace(kCellReadCap + 2, 2, "\xC3\xA9");  // é across the cap
    bytes += "\n";
    test::TextKinds texts(bytes, test::kUtf8);
    const PieceTree& tree = texts.reference();
    // Spans are half-open and include the quotes. The second runs to the end of the text without
    // its final line break.
    const std::vector<FieldSpan> spans = {{0, 2}, {3, bytes.size() - 1}};
    CellReads reads;
    EXPECT_EQ(read_field_text(tree, Dialect{}, spans, 0, reads).text, "id");
    // An index past the last span is a column the record lacks: it reads as empty and does not
    // count as a failed read.
    EXPECT_EQ(read_field_text(tree, Dialect{}, spans, 7, reads).text, "");
    EXPECT_FALSE(reads.read_failed);
    const CellText big = read_field_text(tree, Dialect{}, spans, 1, reads);
    EXPECT_TRUE(big.capped);
    EXPECT_EQ(reads.capped, 1u);
    // The field starts at byte 3, so the cap ends after byte kCellReadCap + 2, the first half of
    // é. Dropping that half and the opening quote leaves two bytes less than the cap.
    EXPECT_EQ(big.text.size(), kCellReadCap - 2);  // the quote dropped, é left out whole
    EXPECT_EQ(big.text.find('\xC3'), std::string::npos);
    // read_record_fields refuses a record over 4 MiB even for a short field.
    std::vector<FieldSpan> scratch;
    EXPECT_EQ(read_record_fields(tree, Dialect{}, 0, 0, bytes.size(), scratch), std::nullopt);
    test::TextKinds small("a,\"b,c\",d\nx\n", test::kUtf8);
    // The record is bytes 0 to 9 without its break, and column 1 is the quoted b,c with both
    // quotes at bytes 2 to 7. Columns count from 0, so the next check's column 3 does not exist.
    EXPECT_EQ(read_record_fields(small.reference(), Dialect{}, 1, 0, 9, scratch), (FieldSpan{2, 7}));
    EXPECT_EQ(read_record_fields(small.reference(), Dialect{}, 3, 0, 9, scratch), std::nullopt);

    const std::string failing_bytes = std::string("\"a,\"\"b\"\"\",plain\n") + std::string(20000, 'q');
    test::FailingText failing(failing_bytes, test::kUtf8, 15000);
    CellReads fr;
    // The first two spans end long before byte 15000, where the failure is placed, and the third
    // lies across it.
    const std::vector<FieldSpan> fspans = {{0, 9}, {10, 15}, {14900, 15100}};
    EXPECT_EQ(read_field_text(failing.text, Dialect{}, fspans, 0, fr).text, "a,\"b\"");
    // A failed read also gives empty text, so a caller can tell it from an empty field only by
    // read_failed.
    EXPECT_EQ(read_field_text(failing.text, Dialect{}, fspans, 2, fr).text, "");
    EXPECT_TRUE(fr.read_failed);
    CellReads all;
    // One unreadable field voids the whole list; no partial record is handed back.
    EXPECT_EQ(collect_field_texts(failing.text, Dialect{}, fspans, all), std::nullopt);
    EXPECT_TRUE(all.read_failed);
    // A fresh CellReads, since the one above already holds a failure.
    CellReads ok;
    EXPECT_EQ(collect_field_texts(failing.text, Dialect{}, {fspans[0], fspans[1]}, ok),
              (std::vector<std::string>{"a,\"b\"", "plain"}));
}

}  // namespace
}  // namespace quorvel
