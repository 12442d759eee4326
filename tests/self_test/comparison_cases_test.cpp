// The fixture files of the comparison, CSV column and tab cases: their exact bytes where the
// cases count on them, and what the line comparison makes of the pairs the cases compare.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "self_test/self_test_cases.h"
#include "compare/compare_settings.h"
#include "compare/compare_fixture.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

class ComparisonFixturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Left by an earlier run: the writer must not leave them standing in for new ones.
        dir.write("cmp-saved.txt.bak", "stale");
        dir.write("a-b.diff", "stale");
        for (FixtureWriter writer : {write_comparison_fixtures, write_csv_column_fixtures, write_tab_session_fixtures}) {
            const auto error = writer(dir.path());
            ASSERT_FALSE(error.has_value()) << *error;
        }
    }
    std::string file(const char* name) { return read_all(dir / name); }
    test::ScratchDir dir{"comparison-fixtures"};
};

TEST_F(ComparisonFixturesTest, FilesHoldTheLinesTheCasesCountOn) {
    struct Probe {
        const char* file;
        std::size_t lines;
        std::size_t line;
        const char* text;
    } probes[] = {
        {"diff-a.txt", 2000, 0, "row 0"},
        {"diff-a.txt", 2000, 1999, "row 1999"},
        {"diff-b.txt", 2001, 100, "row one hundred"},
        {"diff-b.txt", 2001, 1501, "extra line"},
        {"diff-b.txt", 2001, 1502, "row 1501"},
        {"only-a.log", 51, 7, "2024-05-01 10:00:07 INFO task 7 done"},
        {"only-a.log", 51, 50, "2024-05-01 10:01:00 ERROR disk full"},
        {"only-b.log", 51, 0, "2024-05-02 23:00:49 INFO task 49 done"},
        {"only-b.log", 51, 50, "2024-05-02 23:59:00 WARN slow"},
        {"times-a.log", 200, 61, "2024-05-01 09:01:01 INFO step 61 req=r549"},
        {"times-b.log", 200, 199, "2024-05-01 14:03:19 INFO step 199 req=r2786"},
        {"cmp-saved.txt", 300, 299, "entry 299"},
    };
    for (const Probe& p : probes) {
        const std::string text = file(p.file);
        ASSERT_TRUE(text.ends_with('\n')) << p.file;
        const std::vector<std::string> lines = lines_of(text);
        ASSERT_EQ(lines.size(), p.lines) << p.file;
        EXPECT_EQ(lines[p.line], p.text) << p.file << " line " << p.line;
    }
    EXPECT_EQ(file("patch-me.txt"), file("diff-a.txt"));
    EXPECT_EQ(file("cmp-a.csv"), "id,name,qty\n1,apple,5\n2,banana,7\n3,cherry,9\n");
    EXPECT_EQ(file("cmp-b.csv"), "id,qty,name\n3,9,cherry\n1,6,apple\n4,1,date\n");
    EXPECT_FALSE(fs::exists(dir / "cmp-saved.txt.bak"));
    EXPECT_FALSE(fs::exists(dir / "a-b.diff"));
}

TEST_F(ComparisonFixturesTest, TableAndLevelsLogAreByteExact) {
    const std::string table = file("table.csv");
    EXPECT_EQ(table.size(), 80u);
    EXPECT_EQ(table, "id;name;age;city\r\n1;Ann;30;Tashkent\r\n2;\"Bob; Jr\";41;Samarkand\r\n3;Cy;25;Bukhara\r\n");
    EXPECT_EQ(table.find("sep="), std::string::npos) << "the delimiter is found from the content alone";
    const std::string levels = file("levels.log");
    EXPECT_EQ(levels.size(), 219u);
    const std::vector<std::string> lines = lines_of(levels);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ((std::vector<std::size_t>{lines[0].size(), lines[1].size(), lines[2].size(), lines[3].size()}),
              (std::vector<std::size_t>{30, 36, 34, 36}));
    EXPECT_EQ(lines[3], "2024-05-01 10:00:03 ERROR db timeout");
    for (const char* name : {"tab1.txt", "tab2.txt", "tab3.txt"}) EXPECT_FALSE(file(name).empty()) << name;
}

TEST_F(ComparisonFixturesTest, ComparedPairsDifferWhereTheCasesExpect) {
    // diff-a against diff-b: one changed line and one added line.
    const std::vector<Change> changes = test::collect_changes(file("diff-a.txt"), file("diff-b.txt"), CompareOptions{});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ((std::vector<std::uint64_t>{changes[0].line_a, changes[0].deleted, changes[0].line_b, changes[0].inserted}),
              (std::vector<std::uint64_t>{100, 1, 100, 1}));
    EXPECT_EQ((std::vector<std::uint64_t>{changes[1].line_a, changes[1].deleted, changes[1].line_b, changes[1].inserted}),
              (std::vector<std::uint64_t>{1501, 0, 1501, 1}));

    // The two time logs differ on every line, and only in their times and request numbers.
    const std::string a = file("times-a.log"), b = file("times-b.log");
    struct Case {
        CompareSettings settings;
        bool same;
    } cases[] = {
        {CompareSettings{}, false},
        {CompareSettings{"req=r[0-9]+", false, false, false}, false},
        {CompareSettings{"", false, false, true}, false},
        {CompareSettings{"req=r[0-9]+", false, false, true}, true},
    };
    for (const Case& c : cases) {
        auto options = build_mask_regex(c.settings);
        ASSERT_TRUE(options.has_value()) << options.error();
        EXPECT_EQ(test::collect_changes(a, b, *options).empty(), c.same) << c.settings.mask << " " << c.settings.ignore_timestamps;
    }
}

}  // namespace
}  // namespace quorvel
