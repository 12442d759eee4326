/*
 * Checks how delimiter, quote, table start and header are worked out from a sample of the text,
 * and how command-line options change that guess. detect_dialect runs on a table of small encoded
 * texts and on a sample that ends inside a row, while sniff_delimiter and sample_records are tried
 * on their own. resolve_cli_dialect is then compared with the same detection, altered only where
 * an option applies. Start offsets count bytes of the encoded document, so the helpers translate
 * from the readable text.
 */
#include "table/dialect.h"

#include <gtest/gtest.h>

#include "table/table_fixture.h"

namespace quorvel {
namespace {

using test::encoded;

// One text with the guess expected for it. skip counts the lines left out above the table, while
// the start is given as text because its byte offset depends on the encoding.
struct DetectCase {
    const char* name;
    Encoding enc;
    std::string text;  // before encoding
    std::uint8_t hint;
    std::uint8_t delim;
    std::uint64_t skip;
    bool header;
    // The text (before encoding) that starts the table, or empty for start 0.
    std::string starts_at;
};

// The sample begins after any byte-order mark, and content_start is passed along so that the
// guessed start still counts from the beginning of the document.
DialectGuess detect(const Encoding& enc, const std::string& bytes, std::uint8_t hint, bool complete = true) {
    const std::string_view sample = std::string_view(bytes).substr(enc.content_start);
    return detect_dialect(enc, sample, complete, hint, enc.content_start);
}

// The document offset of `needle` (given before encoding) in the encoded text.
std::uint64_t offset_of(const Encoding& enc, const std::string& text, const std::string& needle) {
    // The first match counts, so the needle must not occur earlier in the text. Only the part
    // before it is encoded and measured: six characters stand before "a|b" in the utf16be case,
    // which makes 12 bytes on top of content_start.
    const std::size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    return enc.content_start + enc.encode(text.substr(0, at)).size();
}

TEST(DetectDialect, TableOfCases) {
    // Debian's release table: a header of 8 names above rows of 4 to 8 fields (trailing empty
    // fields left off), most of them 6.
    const std::string debian =
        "version,codename,series,created,release,eol,eol-lts,eol-elts\n"
        "1.1,Buzz,buzz,1993-08-16,1996-06-17,1997-06-05\n"
        "1.2,Rex,rex,1996-06-17,1996-12-12,1998-06-05\n"
        "1.3,Bo,bo,1996-12-12,1997-06-05,1999-03-09\n"
        "2.0,Hamm,hamm,1997-06-05,1998-07-24,2000-03-09\n"
        "2.1,Slink,slink,1998-07-24,1999-03-09,2000-10-30\n"
        "7,Wheezy,wheezy,2011-02-06,2013-05-04,2016-04-25,2018-05-31,2020-06-30\n"
        "8,Jessie,jessie,2013-05-04,2015-04-25,2018-06-17,2020-06-30,2025-06-30\n"
        "2.2,Potato,potato,1999-08-15,2000-08-14,2003-06-30\n"
        "3.0,Woody,woody,2000-08-14,2002-07-19,2006-06-30\n"
        "3.1,Sarge,sarge,2002-07-19,2005-06-06,2008-03-31\n"
        "13,Trixie,trixie,2023-06-10\n"
        "14,Forky,forky,2025-08-09\n"
        "4.0,Etch,etch,2005-06-06,2007-04-08,2010-02-15\n";
    // Some cases mark limits. Three numeric rows have no header, but a numeric row above a single
    // other row is taken as one. "a;b,c" over "d;e,f" splits equally well on both delimiters, so
    // the hint decides. The title block skips four lines, three titles and the comment. A text
    // holding just the sep line reports a skip of 1 while its start stays 0.
    const std::vector<DetectCase> cases = {
        {"comma", test::kUtf8, "a,b,c\n1,2,3\n4,5,6\n", ',', ',', 0, true, ""},
        {"semicolon", test::kUtf8, "a;b\n1;2\n3;4\n", ',', ';', 0, true, ""},
        {"tab", test::kUtf8, "a\tb\tc\n1\t2\t3\n4\t5\t6\n", ',', '\t', 0, true, ""},
        {"pipe", test::kUtf8, "a|b\n1|2\n3|4\n", ',', '|', 0, true, ""},
        {"sep line", test::kUtf8, "sep=;\na;b\n1;2\n3;4\n", ',', ';', 1, true, "a;b"},
        {"sep line upper case crlf", test::kUtf8, "SEP=|\r\na|b\r\n1|2\r\n3|4\r\n", ',', '|', 1, true, "a|b"},
        {"sep line with spaces", test::kUtf8, "  Sep=; \t\nx;y\n1;2\n3;4\n", ',', ';', 1, true, "x;y"},
        {"sep line declares a comma in a semicolon-looking file", test::kUtf8, "sep=,\na;b,c\n1;2,3\n", ';', ',', 1,
         true, "a;b"},
        {"only the sep line", test::kUtf8, "sep=;", ',', ';', 1, true, ""},
        {"quoted headers", test::kUtf8, "\"name, full\",\"age\"\n\"x, y\",3\n\"z\",4\n", ',', ',', 0, true, ""},
        {"no header", test::kUtf8, "1,2\n3,4\n5,6\n", ',', ',', 0, false, ""},
        {"one column uses the hint", test::kUtf8, "word\nother\nthird\n", '\t', '\t', 0, true, ""},
        {"byte-order mark", test::kUtf8Bom, "sep=;\na;b\n1;2\n", ',', ';', 1, true, "a;b"},
        {"utf16le", test::kLe, "a;b\r\n1;2\r\n3;4\r\n", ',', ';', 0, true, ""},
        {"utf16be sep line", test::kBe, "sep=|\na|b\n1|2\n", ',', '|', 1, true, "a|b"},
        {"cr-only", test::kCrOnly, "a\tb\r1\t2\r3\t4\r", ',', '\t', 0, true, ""},
        {"title block and comment", test::kUtf8,
         "Quarterly figures\nSecond title\nthird title\n# generated\nh1,h2,h3\n1,2,3\n4,5,6\n7,8,9\n", ',', ',', 4,
         true, "h1,h2,h3"},
        {"short first data row", test::kUtf8, "a,b,c\n1,2\n3,4,5\n6,7,8\n", ',', ',', 0, true, ""},
        {"wide header above short rows", test::kUtf8, debian, ',', ',', 0, true, ""},
        {"comma wins a tie", test::kUtf8, "a;b,c\nd;e,f\n", ',', ',', 0, true, ""},
        {"the hint breaks a tie", test::kUtf8, "a;b,c\nd;e,f\n", ';', ';', 0, true, ""},
        {"unclosed quote near the top", test::kUtf8, "a,\"b\n1,2\n3,4\n5,6\n", ',', ',', 0, true, ""},
        {"a first field whose quote never closes is no title", test::kUtf8, "\"id,name\n1,a\n2,b\n", ',', ',', 0, true,
         ""},
        {"all numeric", test::kUtf8, "1,2\n3,4\n5,6\n", ',', ',', 0, false, ""},
        {"two words above numbers", test::kUtf8, "x,y\n1,2\n3,4\n", ',', ',', 0, true, ""},
        {"one data row after the first", test::kUtf8, "1,2\n3,4\n", ',', ',', 0, true, ""},
        {"empty", test::kUtf8, "", ';', ';', 0, true, ""},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = encoded(c.enc, c.text);
        const DialectGuess g = detect(c.enc, bytes, c.hint);
        EXPECT_EQ(g.dialect.delim, c.delim);
        EXPECT_EQ(g.dialect.quote, '"');
        EXPECT_EQ(g.skip, c.skip);
        EXPECT_EQ(g.header, c.header);
        // A case without starts_at expects plain 0, even in an encoding whose content starts
        // later.
        EXPECT_EQ(g.dialect.start, c.starts_at.empty() ? 0 : offset_of(c.enc, c.text, c.starts_at));
    }
}

TEST(DetectDialect, WideHeaderTableKeepsItsColumnNamesOverTheSampleSeam) {
    // The same shape as the release table, long enough that the sample ends inside a row.
    std::string text = "version,codename,series,created,release,eol,eol-lts,eol-elts\n";
    // Rows have five fields, six when i divides by 3 and eight when it divides by 5. Row 0 and
    // every fifteenth after it get both additions and reach nine, one more than the header has
    // names.
    for (int i = 0; text.size() < 80'000; ++i) {
        text += std::to_string(i) + ",Name,name,2000-01-01,2001-01-01";
        if (i % 3 == 0) text += ",2002-01-01";
        if (i % 5 == 0) text += ",2003-01-01,2004-01-01,2005-01-01";
        text += "\n";
    }
    const std::string_view sample = std::string_view(text).substr(0, kDialectSampleBytes);
    // The sample is passed as incomplete because it stops before the text does, so its last row
    // may be cut short and must not upset the guess.
    const DialectGuess g = detect_dialect(test::kUtf8, sample, false, ',', 0);
    EXPECT_EQ(g.dialect.delim, ',');
    EXPECT_EQ(g.skip, 0u);
    EXPECT_EQ(g.dialect.start, 0u);
    EXPECT_TRUE(g.header);
}

TEST(SniffDelimiter, NoneWhenNothingSplits) {
    // Here the absence of a delimiter is reported as such. detect_dialect instead falls back to
    // the hint, as its one-column case shows.
    EXPECT_EQ(sniff_delimiter(test::kUtf8, "one\ntwo\n", true, ','), std::nullopt);
    EXPECT_EQ(sniff_delimiter(test::kUtf8, "", true, ','), std::nullopt);
    // The semicolon splits two lines into three fields each, the comma only the last line. The
    // hint is a comma and still loses, since it settles ties and does not outweigh a better split.
    EXPECT_EQ(sniff_delimiter(test::kUtf8, "a;b;c\nd;e;f\ng,h\n", true, ','), (Dialect{';', '"', 0}));
}

TEST(SampleRecords, UnclosedQuoteFallsBackToPlainLines) {
    // The quote before b never closes. Read strictly, it would swallow the rest of the text into
    // one record; the expected result is three plain lines instead.
    const std::string s = "a,\"b\nc,1\n2,3\n";
    const auto records = sample_records(test::kUtf8, Dialect{}, s, true, 10);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].text, "c,1");
    // A well-formed multi-line field stays one record.
    const auto quoted = sample_records(test::kUtf8, Dialect{}, "a,\"x\ny\"\nb,c\n", true, 10);
    ASSERT_EQ(quoted.size(), 2u);
    EXPECT_EQ(quoted[0].text, "a,\"x\ny\"");
}

TEST(ResolveCliDialect, OptionsAndTheirMessages) {
    const std::string bytes = "title line\na\tb\n1\t2\n3\t4\n";
    test::TextKinds texts(bytes, test::kUtf8);
    const PieceTree& tree = texts.reference();
    struct Case {
        const char* name;
        TableCommandOptions options;
        std::string path;
        std::optional<DialectGuess> want;
        std::string message;
    };
    // This stands for the result without options. Its tab hint is the one that a .tsv path gives.
    const DialectGuess detected = detect(test::kUtf8, bytes, '\t');
    ASSERT_EQ(detected.dialect.delim, '\t');
    // The expected guesses below are copies of the detected one with only the overridden fields
    // changed, so an option that disturbs another field fails the comparison.
    DialectGuess skip2 = detected;
    // Skipping two lines passes the title (11 bytes) and the column names (4 bytes), so the table
    // starts at offset 15.
    skip2.dialect.start = bytes.find("1\t2");
    skip2.skip = 2;
    DialectGuess skip0 = detected;
    skip0.dialect.start = 0;
    skip0.skip = 0;
    DialectGuess quoted = detected;
    quoted.dialect.quote = '\'';
    DialectGuess no_header = detected;
    no_header.header = false;
    DialectGuess past_end = detected;
    // Skipping more lines than the text has stops at its end, while skip keeps the 99 that was
    // asked for.
    past_end.dialect.start = bytes.size();
    past_end.skip = 99;
    // In the options, the first braces hold pairs of option and value, the second the bare flags.
    // A repeated --skip takes its last value, here 2, and a leading plus is accepted when digits
    // follow. 18446744073709551616 is 2 to the power 64, one more than a 64-bit count can hold.
    // The path T.TSV shows that the extension is matched without regard to case.
    const std::vector<Case> cases = {
        {"none", {}, "t.tsv", detected, ""},
        {"skip 2, last one wins", {{{"--skip", "7"}, {"--skip", "+2"}}, {}}, "T.TSV", skip2, ""},
        {"skip 0 resets", {{{"--skip", "0"}}, {}}, "t.tsv", skip0, ""},
        {"skip past the end", {{{"--skip", "99"}}, {}}, "t.tsv", past_end, ""},
        {"skip -1", {{{"--skip", "-1"}}, {}}, "t.tsv", std::nullopt, "not a line count: -1"},
        {"skip x", {{{"--skip", "x"}}, {}}, "t.tsv", std::nullopt, "not a line count: x"},
        {"skip empty", {{{"--skip", ""}}, {}}, "t.tsv", std::nullopt, "not a line count: "},
        {"skip plus", {{{"--skip", "+"}}, {}}, "t.tsv", std::nullopt, "not a line count: +"},
        {"skip overflow", {{{"--skip", "18446744073709551616"}}, {}}, "t.tsv", std::nullopt,
         "not a line count: 18446744073709551616"},
        {"quote", {{{"--quote", "'"}}, {}}, "t.tsv", quoted, ""},
        {"quote empty", {{{"--quote", ""}}, {}}, "t.tsv", std::nullopt, "the quote is one character, not "},
        {"quote two bytes", {{{"--quote", "ab"}}, {}}, "t.tsv", std::nullopt, "the quote is one character, not ab"},
        {"no-header beats header", {{}, {"--header", "--no-header"}}, "t.tsv", no_header, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = resolve_cli_dialect(tree, c.path, c.options);
        // A case without a wanted guess is a failure case, and its message is compared in full,
        // with the rejected value at the end.
        if (c.want) {
            ASSERT_TRUE(got.has_value()) << got.error().message;
            EXPECT_EQ(*got, *c.want);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message, c.message);
        }
    }
    // The path decides the hint: a single-column text is tab-separated only for a .tsv name.
    test::TextKinds single("x\ny\nz\n", test::kUtf8);
    EXPECT_EQ(resolve_cli_dialect(single.reference(), "a.csv", {})->dialect.delim, ',');
    EXPECT_EQ(resolve_cli_dialect(single.reference(), "a.tsv", {})->dialect.delim, '\t');
    // With 0 here even the first read for the sample fails, so the error must come back before any
    // option or guess matters.
    test::FailingText failing(bytes, test::kUtf8, 0);
    const auto failed = resolve_cli_dialect(failing.text, "t.csv", {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, DialectErrorKind::ReadFailed);
    EXPECT_EQ(failed.error().message, "could not read the file");
}

}  // namespace
}  // namespace quorvel
