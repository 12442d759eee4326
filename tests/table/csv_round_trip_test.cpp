// The comma-separated outputs of the table tools read back by our own record walk and by
// Python's csv module: both must see the cells that were written.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/string_writer.h"
#include "table/compare_by_key.h"
#include "table/group_output.h"
#include "table/join.h"
#include "table/pivot.h"
#include "table/table_fixture.h"

namespace quorvel {
namespace {

// Cells as Python's csv module reads them, one JSON array per row.
std::string python_rows(const std::filesystem::path& path) {
    // newline='' leaves line breaks inside quoted cells to the csv module instead of translating
    // them. ensure_ascii=False prints non-ASCII text as it is, which json_rows matches by copying
    // bytes from 0x80 up.
    const std::string script =
        "import csv,sys,json\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "  for row in csv.reader(f): print(json.dumps(row, ensure_ascii=False))\n";
    return test::run_tool({"/usr/bin/python3", "-c", script, path.string()}).out;
}

// The result is compared with Python's output as one string, so the comma and space between items
// and the line feed after each row matter as much as the cells.
std::string json_rows(const test::Cells& rows) {
    std::string out;
    for (const auto& row : rows) {
        out += "[";
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) out += ", ";
            std::string q = "\"";
            // With a signed char, UTF-8 bytes from 0x80 up would be negative and land in the
            // control character branch.
            for (const unsigned char c : row[i]) {
                if (c == '"' || c == '\\') q += '\\', q += static_cast<char>(c);
                else if (c == '\n') q += "\\n";
                else if (c == '\r') q += "\\r";
                else if (c == '\t') q += "\\t";
                else if (c < 0x20) q += fmt::format("\\u{:04x}", c);
                else if (c >= 0x80) q += static_cast<char>(c);
                else q += static_cast<char>(c);
            }
            out += q + "\"";
        }
        out += "]\n";
    }
    return out;
}

TEST(CsvRoundTrip, OutputsReadBackByOurReaderAndPython) {
    // The fixed seed gives the same table on each run, so a failure can be repeated.
    std::mt19937_64 rng(107);
    const test::TableForm& form = test::table_forms()[0];
    test::Cells rows = test::random_table(rng, form, 80, 4);
    // Two cells go in front of each random row: one ending in a digit from 0 to 4, one a number
    // from 0 to 8. Over 80 rows the nine possible numbers must repeat, so grouping and joining on
    // column 1 meet duplicate keys.
    for (auto& row : rows) row.insert(row.begin(), {test::random_cell(rng, form) + std::to_string(rng() % 5), std::to_string(rng() % 9)});
    // A last row with nothing after its first two cells.
    rows.push_back({"z", "1"});
    const std::string csv = test::table_bytes(form, Dialect{}, rows, true);
    const PieceTree tree = test::tree_of_bytes(csv);

    std::vector<std::pair<std::string, std::string>> outputs;
    {
        std::string out;
        const auto g = csv_group_by(tree, Dialect{}, {0, 1}, true, CancelFlag());
        // The assertion has to come before the dereference below, since a failed result holds no
        // groups.
        ASSERT_TRUE(g);
        ASSERT_TRUE(write_group_by(*g, test::into(out)));
        outputs.emplace_back("group", out);
    }
    {
        std::string out;
        const auto p = build_pivot(tree, Dialect{}, {1, 0, 2, true, PivotBy::EachValue, PivotAgg::Sum}, CancelFlag());
        ASSERT_TRUE(p);
        ASSERT_TRUE(write_pivot(*p, PivotAgg::Sum, test::into(out)));
        outputs.emplace_back("pivot", out);
    }
    {
        std::string out;
        // The table is joined with itself, so a key found on one side is also found on the other.
        ASSERT_TRUE(join_output(tree, Dialect{}, tree, Dialect{}, {1, 1, false, true}, test::into(out)));
        outputs.emplace_back("join", out);
    }
    {
        std::string out;
        TableDiffCounts counts;
        // The second table is the same bytes from one third onward. The cut may fall inside a
        // record or a quoted cell, so the two sides differ in more than missing rows.
        ASSERT_TRUE(table_diff_output({tree, Dialect{}}, {test::tree_of_bytes(csv.substr(csv.size() / 3)), Dialect{}}, {0, 0, false, true},
                                      test::into(out), counts));
        outputs.emplace_back("compare", out);
    }
    // Without Python the loop still checks that our own walk reaches the end of each output.
    const bool python = std::filesystem::exists("/usr/bin/python3");
    if (!python) std::cerr << "Debian's python3 is missing: outputs are checked by our own reader only\n";
    test::ScratchDir dir("round-trip");
    for (const auto& [name, text] : outputs) {
        SCOPED_TRACE(name);
        // An empty output would give no rows in either reader and so compare equal; it is refused
        // first.
        ASSERT_FALSE(text.empty());
        WalkOutcome outcome;
        const test::Cells ours = test::walked_cells(test::tree_of_bytes(text), Dialect{}, kWalkWindow, outcome);
        EXPECT_EQ(outcome, WalkOutcome::Done);
        if (python) {
            EXPECT_EQ(python_rows(dir.write(name + ".csv", text)), json_rows(ours));
        }
    }
}

}  // namespace
}  // namespace quorvel
