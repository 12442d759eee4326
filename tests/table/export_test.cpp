/*
 * Checks the conversion of a table to JSON, JSON Lines, Markdown and a workbook. run_export drives
 * export_table_writer with a sink that gathers the bytes; the text formats are compared with exact
 * strings, and jq reads random JSON output back where it is installed. The remaining tests cover
 * cancel, an unreadable document, a refused write and a record with too many fields.
 */
#include "table/export.h"

#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "table/table_fixture.h"

namespace quorvel {
namespace {

// Pairs the outcome with the bytes the sink received, which stay available when the export fails
// partway.
struct Exported {
    std::expected<TableExportDone, TableExportFailure> result;
    std::string out;
};

Exported run_export(const PieceTree& tree, const TableExportOptions& o, std::uint64_t window = kWalkWindow) {
    Exported e;
    // The sink appends to e.out while the export runs, before its outcome is stored in e.result.
    e.result = export_table_writer([&](std::string_view b) -> IoStatus {
        e.out += b;
        return {};
    }, tree, o, CancelFlag(), nullptr, window);
    return e;
}

TEST(TableExport, TextFormats) {
    using F = ExportFormat;
    struct Case {
        const char* name;
        std::string csv;
        ExportFormat format;
        bool header;
        std::vector<std::uint64_t> columns;
        std::string want;
        std::uint64_t rows;
    };
    // A column without a name is called after its position, counted from 1: the empty third header
    // cell becomes column3, and a row "1,2" under the single header a adds column2. A blank line
    // is a row with an empty first cell, so it counts. Chosen columns appear in the order asked,
    // and duplicate names are written twice. In Markdown a pipe and a backslash are escaped, and a
    // line break in a cell becomes <br>.
    const std::vector<Case> cases = {
        {"json header only", "a,b\n", F::Json, true, {}, "[]\n", 0},
        {"jsonl header only", "a,b\n", F::JsonLines, true, {}, "", 0},
        {"md header only", "a,b\n", F::Markdown, true, {}, "| a | b |\n| --- | --- |\n", 0},
        {"json rows", "a,b\n1,2\n3,4\n", F::Json, true, {}, "[\n  {\"a\": \"1\", \"b\": \"2\"},\n  {\"a\": \"3\", \"b\": \"4\"}\n]\n", 2},
        {"json no header", "1,2\n", F::Json, false, {}, "[\n  {\"column1\": \"1\", \"column2\": \"2\"}\n]\n", 1},
        {"md no header", "1,2\n", F::Markdown, false, {}, "| column1 | column2 |\n| --- | --- |\n| 1 | 2 |\n", 1},
        {"empty header cell", "a,b,\n1,2,3\n", F::JsonLines, true, {}, "{\"a\": \"1\", \"b\": \"2\", \"column3\": \"3\"}\n", 1},
        {"md empty header cell", "a,b,\n", F::Markdown, true, {}, "| a | b | column3 |\n| --- | --- | --- |\n", 0},
        {"wider and shorter rows", "a\n1,2\n\n", F::JsonLines, true, {},
         "{\"a\": \"1\", \"column2\": \"2\"}\n{\"a\": \"\"}\n", 2},
        {"chosen columns", "a,b,c\n1,2,3\n", F::JsonLines, true, {2, 0}, "{\"c\": \"3\", \"a\": \"1\"}\n", 1},
        {"duplicate names", "id,id\n1,2\n", F::JsonLines, true, {}, "{\"id\": \"1\", \"id\": \"2\"}\n", 1},
        {"json escapes", "a\n\"q\"\" \\ \t\nx\x1b\"\n", F::JsonLines, true, {}, "{\"a\": \"q\\\" \\\\ \\t\\nx\\u001b\"}\n", 1},
        {"md escapes", "a\n\"a|b\r\nc\\\"\n", F::Markdown, true, {}, "| a |\n| --- |\n| a\\|b<br>c\\\\ |\n", 1},
        {"md zero columns separator", "\n", F::Markdown, false, {}, "| column1 |\n| --- |\n|  |\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableExportOptions o;
        o.format = c.format;
        o.header = c.header;
        // An empty list in a case means that no choice was made, so the option stays unset and all
        // columns are exported.
        if (!c.columns.empty()) o.columns = c.columns;
        const Exported e = run_export(test::tree_of_bytes(c.csv), o);
        ASSERT_TRUE(e.result) << e.result.error().message;
        EXPECT_EQ(e.out, c.want);
        EXPECT_EQ(e.result->rows, c.rows);
    }
}

TEST(TableExport, Utf16AndSepLineBecomeUtf8) {
    Dialect d;
    d.delim = ';';
    // The byte-order mark takes 2 bytes, and the 7 characters of the sep line with its CR LF take
    // 14 in UTF-16.
    d.start = 2 + 14;
    const PieceTree tree = test::tree_of_bytes(test::encoded(test::kLe, "sep=;\r\nk;é\r\n1;2\r\n"), test::kLe);
    const Exported e = run_export(tree, {d, {}, ExportFormat::JsonLines, true});
    ASSERT_TRUE(e.result);
    EXPECT_EQ(e.out, "{\"k\": \"1\", \"é\": \"2\"}\n");
}

TEST(TableExport, JqParsesJsonAndJsonLines) {
    if (!test::tool_available("jq")) GTEST_SKIP() << "jq is not installed (apt-get install jq); JSON output not checked";
    std::mt19937_64 rng(104);
    const test::TableForm& form = test::table_forms()[1];
    test::Cells rows = test::random_table(rng, form, 60, 4);
    // The names contain a quote and a backslash, so keys need escaping too. They are distinct
    // because jq keeps just one value for a repeated key.
    rows.insert(rows.begin(), {"a", "b\"", "c\\", "d"});
    const std::string csv = test::table_bytes(form, Dialect{}, rows, true);
    test::ScratchDir dir("export");
    for (const ExportFormat f : {ExportFormat::Json, ExportFormat::JsonLines}) {
        const Exported e = run_export(test::tree_of_bytes(csv), {{}, {}, f, true});
        ASSERT_TRUE(e.result);
        const auto path = dir.write(f == ExportFormat::Json ? "out.json" : "out.jsonl", e.out);
        // Every row's values, one per line, in the order the table holds them.
        const auto got = test::run_tool({"jq", "-r", f == ExportFormat::Json ? ".[] | [.[]] | @json" : "[.[]] | @json", path.string()});
        ASSERT_EQ(got.exit_code, 0);
        std::string want;
        // Row 0 holds the names and becomes keys, which the jq filter drops; only the rows below
        // it are expected.
        for (std::size_t r = 1; r < rows.size(); ++r) {
            std::string line = "[";
            // A row shorter than the four names is filled up with empty values, while a wider one
            // keeps its extra cells: two cells give four values, six give six.
            const std::size_t n = std::max<std::size_t>(rows[r].size(), 4);
            for (std::size_t c = 0; c < n; ++c) {
                if (c > 0) line += ",";
                const auto pair = json_row_pairs({test::cell_of(rows[r], c)}, {"k"});
                // A pair reads "k": followed by a space and the quoted value. Cutting the first
                // five characters leaves the value with its escapes, in the form that jq must
                // print again.
                line += pair[0].substr(5);
            }
            want += line + "]\n";
        }
        EXPECT_EQ(got.out, want);
    }
}

TEST(TableExport, WorkbookRowsAndFailures) {
    const Exported none = run_export(test::tree_of_bytes("1,2\n"), {{}, {}, ExportFormat::Xlsx, false});
    ASSERT_TRUE(none.result);
    EXPECT_EQ(none.result->rows, 1u);
    // A workbook is a zip archive, and those begin with the letters PK.
    EXPECT_TRUE(none.out.starts_with("PK"));

    CancelFlag cancel;
    cancel.set();
    std::string sink;
    const auto cancelled = export_table_writer([&](std::string_view b) -> IoStatus {
        sink += b;
        return {};
    }, test::tree_of_bytes("a\n"), {}, cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, TableExportFailureKind::Cancelled);

    std::string big;
    for (int i = 0; i < 40000; ++i) big += std::to_string(i) + ",v\n";
    // The text is 308,890 bytes long, so an export of the whole table has to meet the failure set
    // at 100'000.
    test::FailingText failing(big, test::kUtf8, 100'000);
    const Exported unread = run_export(failing.text, {{}, {}, ExportFormat::JsonLines, false}, 4096);
    ASSERT_FALSE(unread.result);
    EXPECT_EQ(unread.result.error().message, "could not read the document");

    // The message of the sink's own error must reach the caller unchanged.
    const auto full = export_table_writer([](std::string_view) -> IoStatus {
        return std::unexpected(IoError::other("No space left on device"));
    }, test::tree_of_bytes(big), {{}, {}, ExportFormat::Markdown, false}, CancelFlag());
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, TableExportFailureKind::WriteFailed);
    EXPECT_EQ(full.error().message, "No space left on device");

    EXPECT_EQ(export_format_from_word("markdown"), ExportFormat::Markdown);
    // An unknown word gives no format instead of falling back to a default.
    EXPECT_EQ(export_format_from_word("csv"), std::nullopt);
    EXPECT_EQ(export_extension(ExportFormat::JsonLines), "jsonl");
}

TEST(TableExport, ARecordPastTheFieldCapIsRefused) {
    // That many delimiters make one field more than the cap, the smallest record that must be
    // refused.
    const std::string wide(kRecordFieldCap, ',');
    // The wide record comes once as the header and once as the last record without a line break,
    // after good rows have been read. Both must fail the whole export.
    for (const std::string& text : {wide + "\n1,2\n", "a,b\n1,2\n" + wide}) {
        const Exported e = run_export(test::tree_of_bytes(text), {Dialect{}, std::nullopt, ExportFormat::JsonLines, true});
        ASSERT_FALSE(e.result);
        EXPECT_EQ(e.result.error().kind, TableExportFailureKind::TooManyFields);
        EXPECT_EQ(e.result.error().message,
                  "A record has more than 1,048,576 fields, so the table was not converted; check the table with validate");
    }
}

}  // namespace
}  // namespace quorvel
