/*
 * Writes workbooks through XlsxWriter into a sink callback and checks the bytes, the limits and
 * the cell rules. The writer is used in a fixed order: open, then the rows, then close. Helper
 * functions for numbers, column names and XML text are tested on their own first. The last test
 * hands a finished file to outside programs, as far as they are installed, to see that they read
 * the same cells.
 */
#include "table/xlsx_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

// Returns the finished file as a string. Failed steps are recorded with EXPECT, so the bytes
// written so far still come back. out is declared before the writer because the sink appends to it
// by reference.
std::string workbook(const std::vector<std::vector<std::string>>& rows, bool* truncated = nullptr) {
    std::string out;
    XlsxWriter x([&](std::string_view b) -> IoStatus {
        out += b;
        return {};
    });
    EXPECT_TRUE(x.open());
    for (const auto& r : rows) EXPECT_TRUE(x.write_xlsx_row(r));
    EXPECT_TRUE(x.close());
    // Read after close, so it covers the whole workbook.
    if (truncated) *truncated = x.truncated();
    return out;
}

TEST(Xlsx, CellRules) {
    // "1e-400" is too small for a double and still passes, while "1e400" in the next list is too
    // large and does not.
    for (const char* n : {"12", "-3.5", "1e3", "0", "0.25", ".5", "-0", "5.", "1.50", "-0.5", "1e-400"})
        EXPECT_TRUE(is_plain_number(n)) << n;
    // Many of these would lose something as a number cell: "007" its zeros, "+5" its sign, " 5"
    // its space. They have to stay text.
    for (const char* s : {"007", "+5", " 5", "5 ", "1,000", "0x10", "inf", "NaN", "1e400", "-05", "", "-", ".", "e5", "0e1",
                          "1e", "$5", "Infinity"})
        EXPECT_FALSE(is_plain_number(s)) << s;
    // Long digit runs and exponents near the limits of a double, and white space outside ASCII.
    const std::vector<std::pair<std::string, bool>> edges = {
        {std::string(250, '9'), true},          {std::string(400, '9'), false},
        {"0." + std::string(400, '1'), true},   {std::string(199, '9') + "e99", true},
        {std::string(200, '9') + "e200", false}, {"1.7e308", true},
        {"1.8e308", false},                     {"9e99", true},
        {"\xC2\xA0" "5", false},                 {"5\xE2\x80\x83", false},
    };
    // The limit is the size of the value, not the number of digits: 199 nines with e99 are about
    // 1e298 and fit a double, 200 nines with e200 are about 1e400 and do not.
    for (const auto& [text, number] : edges) EXPECT_EQ(is_plain_number(text), number) << text;
    // There is no zero digit in column names, so "Z" is followed by "AA". One and two letters give
    // 26 + 676 = 702 names, which makes index 702 the first with three.
    const std::vector<std::pair<std::uint64_t, std::string>> names = {
        {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
    for (const auto& [i, want] : names) EXPECT_EQ(xlsx_column_name(i), want);
    EXPECT_EQ(xml_escape_text("<a> & \""), "&lt;a&gt; &amp; &quot;");
    // XML 1.0 does not allow the control character 07 or U+FFFE and U+FFFF, so they are dropped,
    // while a tab stays. The literal is split after \\x07 because the b would otherwise be read as
    // a hex digit.
    EXPECT_EQ(xml_escape_text("a\x07" "b\tc'\xEF\xBF\xBE" "d\xEF\xBF\xBF"), "ab\tc'd");
    // A byte that is not valid UTF-8 is replaced by U+FFFD and not dropped.
    EXPECT_EQ(xml_escape_text("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
}

TEST(Xlsx, PartsAndLimits) {
    const std::string book = workbook({});
    EXPECT_TRUE(book.starts_with("PK\x03\x04"));
    bool truncated = false;
    std::vector<std::string> wide(kXlsxMaxColumns + 1, "1");
    (void)workbook({wide}, &truncated);
    EXPECT_TRUE(truncated);

    std::string sink;
    XlsxWriter x([&](std::string_view b) -> IoStatus {
        // Keeps nothing of the output, so a sheet with the maximum number of rows does not pile up
        // in memory.
        sink.assign(b.substr(0, 0));
        return {};
    }, 1);
    ASSERT_TRUE(x.open());
    const std::vector<std::string> row = {"1"};
    for (std::uint64_t i = 0; i < kXlsxMaxRows; ++i) ASSERT_TRUE(x.write_xlsx_row(row));
    EXPECT_FALSE(x.truncated());
    // The row past the limit still reports success. It is left out and shows only in truncated(),
    // while sheet_rows() stays at the maximum.
    ASSERT_TRUE(x.write_xlsx_row(row));
    EXPECT_TRUE(x.truncated());
    EXPECT_EQ(x.sheet_rows(), kXlsxMaxRows);
    ASSERT_TRUE(x.close());

    int calls = 0;
    XlsxWriter failing([&](std::string_view) -> IoStatus {
        // The first write succeeds and the second fails. That open() reports it shows that opening
        // alone already writes more than once.
        if (++calls > 1) return std::unexpected(IoError::other("disk full"));
        return {};
    });
    EXPECT_FALSE(failing.open());
}

// Holds pairs that are easily confused: "12" is a number but "007" is text, and "=A1" must stay
// text and not become a formula. There are also an empty cell, a leading space, a tab and a line
// break.
const std::vector<std::vector<std::string>> kRows = {
    {"name", "qty", "note"},
    {"apple", "12", "<a> & \""},
    {"x", "", "y"},
    {"007", "-3.5", " lead"},
    {"=A1", "0.25", "tab\there"},
    {"é", "0", "line\nbreak"},
};

TEST(Xlsx, OutsideReadersAgree) {
    test::ScratchDir dir("xlsx");
    const auto path = dir.write("out.xlsx", workbook(kRows));
    const auto unzip = test::run_tool({"unzip", "-l", path.string()});
    // A missing or failing unzip passes over this part without failing the test.
    if (unzip.exit_code == 0) {
        // 1980-01-01 is the earliest date a zip entry can carry; the listing must show it instead
        // of the time of the run.
        for (const char* entry : {"558", "296", "284", "297", "[Content_Types].xml", "xl/worksheets/sheet1.xml", "1980-01-01 00:00"})
            EXPECT_NE(unzip.out.find(entry), std::string::npos) << entry << "\n" << unzip.out;
        EXPECT_EQ(test::run_tool({"unzip", "-tq", path.string()}).exit_code, 0);
    }
    if (!std::filesystem::exists("/usr/bin/python3") ||
        test::run_tool({"/usr/bin/python3", "-c", "import openpyxl"}).exit_code != 0) {
        // GTEST_SKIP leaves the test, so without openpyxl the ssconvert check below does not run
        // either.
        GTEST_SKIP() << "python3-openpyxl is not installed (apt-get install python3-openpyxl); workbook not read back";
    }
    const std::string script =
        "import openpyxl,sys,json\n"
        "wb=openpyxl.load_workbook(sys.argv[1])\n"
        "ws=wb['Sheet1']\n"
        "print(json.dumps(wb.sheetnames))\n"
        "for row in ws.iter_rows():\n"
        "  for c in row:\n"
        "    if c.value is not None: print(json.dumps([c.coordinate,c.data_type,c.value]))\n";
    const auto read = test::run_tool({"/usr/bin/python3", "-c", script, path.string()});
    ASSERT_EQ(read.exit_code, 0);
    // Cells without a value are not printed, so the missing B3 shows that the empty text wrote
    // none. The type "s" on "007" and "=A1" shows them stored as text.
    EXPECT_EQ(read.out,
              "[\"Sheet1\"]\n"
              "[\"A1\", \"s\", \"name\"]\n[\"B1\", \"s\", \"qty\"]\n[\"C1\", \"s\", \"note\"]\n"
              "[\"A2\", \"s\", \"apple\"]\n[\"B2\", \"n\", 12]\n[\"C2\", \"s\", \"<a> & \\\"\"]\n"
              "[\"A3\", \"s\", \"x\"]\n[\"C3\", \"s\", \"y\"]\n"
              "[\"A4\", \"s\", \"007\"]\n[\"B4\", \"n\", -3.5]\n[\"C4\", \"s\", \" lead\"]\n"
              "[\"A5\", \"s\", \"=A1\"]\n[\"B5\", \"n\", 0.25]\n[\"C5\", \"s\", \"tab\\there\"]\n"
              "[\"A6\", \"s\", \"\\u00e9\"]\n[\"B6\", \"n\", 0]\n[\"C6\", \"s\", \"line\\nbreak\"]\n");

    if (!test::tool_available("ssconvert")) GTEST_SKIP() << "gnumeric's ssconvert is not installed (apt-get install gnumeric)";
    const auto csv = dir / "out.csv";
    ASSERT_EQ(test::run_tool({"ssconvert", path.string(), csv.string()}).exit_code, 0);
    // The second reader keeps the empty B3 as an empty field between two commas.
    EXPECT_EQ(test::read_file(csv),
              "name,qty,note\napple,12,\"<a> & \"\"\"\nx,,y\n007,-3.5,\" lead\"\n=A1,0.25,\"tab\there\"\n"
              "é,0,\"line\nbreak\"\n");
}

}  // namespace
}  // namespace quorvel
