// The table tool cases' fixtures through the table engine, without a window: the dialect of each
// ("sep=" and a comment skipped before the header, numbers without a header), the rows check of
// broken.csv with its 1-based number column, and two conditions that ignore case over sales.csv;
// then the failure texts and the fixture writer's clearing of an earlier run's exports.
#include "self_test/cases_table_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "self_test/self_test_cases.h"
#include "app/tables/problems_panel.h"
#include "index.h"
#include "support/scratch_dir.h"
#include "support/text_kinds.h"
#include "table/dialect.h"
#include "table/row_filter.h"
#include "text/tree.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& name) {
    for (const auto& [file, bytes] : table_tool_fixture_files()) {
        if (file == name) return bytes;
    }
    ADD_FAILURE() << "no fixture " << name;
    return {};
}

// The guess the table view makes for a whole small file.
DialectGuess guess_of(const std::string& bytes) { return detect_dialect(Encoding{}, bytes, true, ',', 0); }

TEST(TableToolCases, FixtureDialects) {
    const struct {
        const char* name;
        std::uint8_t delim;
        std::uint64_t skip;
        bool header;
        std::uint64_t start;
    } cases[] = {
        {"excel.csv", ';', 2, true, 17},   // the "sep=" line and the comment before the header
        {"numbers.csv", ',', 0, false, 0},  // a first row of numbers is data
        {"sales.csv", ',', 0, true, 0},
        {"broken.csv", ',', 0, true, 0},
    };
    for (const auto& c : cases) {
        const DialectGuess guess = guess_of(fixture(c.name));
        EXPECT_EQ(guess.dialect.delim, c.delim) << c.name;
        EXPECT_EQ(guess.skip, c.skip) << c.name;
        EXPECT_EQ(guess.header, c.header) << c.name;
        EXPECT_EQ(guess.dialect.start, c.start) << c.name;
    }
}

TEST(TableToolCases, BrokenRowsCheckedWithTheSecondColumnAsNumbers) {
    // The short row is one field-count problem, not also a number problem; "x" is a number
    // problem in column index 1 although the text names column 2.
    test::ScratchDir dir("table-tool-check");
    const std::string bytes = fixture("broken.csv");
    const DialectGuess guess = guess_of(bytes);
    const CheckOptions options{guess.dialect, guess.header, parse_number_columns("2")};
    const auto report = validate_table(test::tree_of(dir.write("broken.csv", bytes)), options, CancelFlag());
    ASSERT_TRUE(report.has_value());
    const StepResult result = check_problem_rows(report->bad_rows);
    EXPECT_EQ(result, StepResult::pass()) << result.message;
}

TEST(TableToolCases, ConditionsIgnoreCaseAndAllMustHold) {
    test::ScratchDir dir("table-tool-filter");
    const std::string bytes = fixture("sales.csv");
    const DialectGuess guess = guess_of(bytes);
    std::string out;
    const ByteWriter writer = [&](std::string_view b) -> IoStatus {
        out.append(b);
        return {};
    };
    const std::vector<RowCondition> conditions = {{0, ConditionOp::Is, "tashkent"}, {1, ConditionOp::Greater, "4"}};
    const auto done = filter_rows_records(test::tree_of(dir.write("sales.csv", bytes)), guess.dialect, conditions, guess.header,
                                          writer, CancelFlag());
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(out, "city,qty\nTashkent,7\n");
}

TEST(TableToolCases, ProblemsFailureText) {
    const struct {
        std::vector<ProblemRow> rows;
        std::string message;
    } cases[] = {
        {{}, "[] at []"},
        {{{RowProblem{RowProblemKind::Fields, 1, 2, 0}, 11, 13}}, "[Fields { got: 1, want: 2 }] at [11]"},
        {{{RowProblem{RowProblemKind::Fields, 1, 2, 0}, 11, 13}, {RowProblem{RowProblemKind::NotNumber, 0, 0, 0}, 13, 17}},
         "[Fields { got: 1, want: 2 }, NotNumber(0)] at [11, 13]"},
    };
    for (const auto& c : cases) EXPECT_EQ(check_problem_rows(c.rows), StepResult::fail(c.message));
}

TEST(TableToolCases, QuotedDelimiter) {
    const std::pair<std::uint8_t, std::string> cases[] = {{';', "';'"}, {'\t', "'\\t'"}, {'"', "'\\\"'"}, {'\'', "'\\''"}};
    for (const auto& [c, text] : cases) EXPECT_EQ(quote_char(c), text) << int(c);
}

TEST(TableToolCases, FixtureWriterClearsAnEarlierRunsExports) {
    // The export case waits for sales.md and sales.xlsx to appear; files left by an earlier run
    // would let it read them before this run's export has written anything.
    test::ScratchDir dir("table-tool-fixtures");
    dir.write("sales.md", "old");
    dir.write("sales.xlsx", "old");
    ASSERT_EQ(write_table_tool_fixtures(dir.path()), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "sales.md"));
    EXPECT_FALSE(fs::exists(dir / "sales.xlsx"));
    std::ifstream in(dir / "sales.csv", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), fixture("sales.csv"));
}

}  // namespace
}  // namespace quorvel
