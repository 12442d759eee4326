// The table problems panel without a window: the number columns text, the problem texts, what a
// check job leaves in its state (finished, cancelled) and the saved rows (a "sep=" line and the
// header before the listed records, compressed by the target's name).
#include "app/tables/problems_panel.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/ops/convert/output_beside.h"
#include "index.h"
#include "support/scratch_dir.h"
#include "support/text_kinds.h"
#include "text/tree.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Runs the check job on the calling thread with a slot of its own, so the state is read only once
// the job has returned. The default cancel flag is unset, which lets the job run to the end; pass
// a flag that is already set to see a stopped check.
ProblemsState checked(const PieceTree& tree, const CheckOptions& options, const CancelFlag& cancel = CancelFlag()) {
    JobSlot<ProblemsState> state;
    check_rows_job(tree, options, state, cancel, ProgressPair::new_pair(tree.len()), {}, std::chrono::milliseconds(0), 7);
    return state.get();
}

TEST(ProblemsPanel, NumberColumnsText) {
    // Columns are typed from one and returned from zero: "0, x, +3" gives {2}, because 0 and x are
    // dropped and +3 becomes index 2. One bad entry does not spoil the others, repeated columns
    // stay repeated, and a number one above the 64-bit maximum is dropped instead of wrapping to
    // 0.
    const std::pair<const char*, std::vector<std::uint64_t>> cases[] = {
        {"0, x, +3", {2}},  {"3, 5", {2, 4}}, {"", {}},     {" 2 ,2", {1, 1}}, {"-1, 1.5, 2x", {}},
        {"+", {}},          {"1,,4", {0, 3}}, {"++2", {}},  {"18446744073709551616", {}},
    };
    for (const auto& [text, columns] : cases) EXPECT_EQ(parse_number_columns(text), columns) << text;
}

TEST(ProblemsPanel, ProblemTextsCountColumnsFromOne) {
    // The numbers after the kind are the fields found, the fields expected and a zero-based
    // column. Fields uses the first two, the quote, control and number problems use the last, so
    // column 9 reads as "column 10".
    const std::pair<RowProblem, const char*> cases[] = {
        {{RowProblemKind::Fields, 3, 5, 0}, "3 fields instead of 5"},
        {{RowProblemKind::StrayQuote, 0, 0, 0}, "column 1: a stray quote"},
        {{RowProblemKind::Unclosed, 0, 0, 2}, "column 3: a quote that is never closed"},
        {{RowProblemKind::Control, 0, 0, 9}, "column 10: a control character"},
        {{RowProblemKind::NotNumber, 0, 0, 1}, "column 2: not a number"},
        {{RowProblemKind::Huge, 0, 0, 0}, "longer than 64 KB, not checked"},
    };
    for (const auto& [problem, text] : cases) EXPECT_EQ(row_problem_text(problem), text);
}

TEST(ProblemsPanel, CheckListsShortRowsWordsInNumberColumnsAndHugeRows) {
    test::ScratchDir dir("problems-check");
    // This row is 70,009 bytes long, over the 65,536 of 64 KB, but it has the right five fields,
    // so only its length can get it listed.
    const std::string huge = "7," + std::string(70'000, 'h') + ",1,2,3\n";
    // The row with an empty second cell must not be listed: an empty value in a number column is
    // no problem.
    const std::string text = "a,b,c,d,e\n1,2,3,4,5\nx,y,z\n1,word,3,4,5\n1,,3,4,5\n" + huge + "9,8,7,6,5\n";
    const PieceTree tree = test::tree_of(dir.write("t.csv", text));
    // "2" means index 1. The header's "b" in that column is not reported, and "x,y,z" appears
    // once, as a short row, although "y" is not a number either.
    const ProblemsState s = checked(tree, CheckOptions{Dialect{}, true, parse_number_columns("2")});
    ASSERT_TRUE(s.done);
    EXPECT_FALSE(s.error);
    EXPECT_FALSE(s.cancelled);
    // The header and the huge row count as records too.
    EXPECT_EQ(s.records, 7u);
    EXPECT_EQ(s.fields_per_row, 5u);
    ASSERT_EQ(s.rows.size(), 3u);
    EXPECT_EQ(row_problem_text(s.rows[0].problem), "3 fields instead of 5");
    // The range is half-open and takes in the line break, so saved rows can be copied byte for
    // byte.
    EXPECT_EQ(text.substr(s.rows[0].row_start, s.rows[0].row_end - s.rows[0].row_start), "x,y,z\n");
    EXPECT_EQ(row_problem_text(s.rows[1].problem), "column 2: not a number");
    EXPECT_EQ(row_problem_text(s.rows[2].problem), "longer than 64 KB, not checked");
    EXPECT_EQ(problems_summary(s), "3 of 7 rows have problems (5 fields per row)");

    const PieceTree clean = test::tree_of(dir.write("clean.csv", "a,b\n1,2\n3,4\n"));
    const ProblemsState ok = checked(clean, CheckOptions{Dialect{}, true, {}});
    EXPECT_TRUE(ok.done);
    EXPECT_TRUE(ok.rows.empty());
    EXPECT_EQ(problems_summary(ok), "0 of 3 rows have problems (2 fields per row)");
}

TEST(ProblemsPanel, ACancelledCheckKeepsWhatItFoundAndSaysNoTotals) {
    test::ScratchDir dir("problems-cancel");
    const PieceTree tree = test::tree_of(dir.write("t.csv", "a,b\n1\n2\n"));
    CancelFlag cancel;
    // Set before the job starts, so not even the first record is counted; otherwise the two
    // one-field rows would be listed.
    cancel.set();
    const ProblemsState s = checked(tree, CheckOptions{Dialect{}, true, {}}, cancel);
    // A cancelled check is done as well, so done alone does not mean that every row was looked at.
    EXPECT_TRUE(s.done);
    EXPECT_TRUE(s.cancelled);
    EXPECT_EQ(s.records, 0u);
    EXPECT_EQ(problems_summary(s), "0 rows with problems");
}

// Unpacks the whole file in 4 KB pieces. A read error ends the loop like the end of the file does,
// and the result is then what was unpacked so far.
std::string gunzip(const fs::path& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    std::string out;
    char buf[4096];
    int n = 0;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
    gzclose(f);
    return out;
}

TEST(ProblemsPanel, SavedRowsKeepTheSepLineAndTheHeaderCompressedByName) {
    test::ScratchDir dir("problems-save");
    const std::string text = "sep=;\nname;n\nann;1\nbob\ncid;3\ndan;4;4\n";
    const PieceTree tree = test::tree_of(dir.write("t.csv", text));
    // The 6 is the length of "sep=;\n", the offset at which the records begin.
    const Dialect dialect{';', '"', 6};
    const ProblemsState s = checked(tree, CheckOptions{dialect, true, {}});
    // The header sets two fields per row: "bob" has one and "dan;4;4" has three.
    ASSERT_EQ(s.rows.size(), 2u);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const ProblemRow& r : s.rows) ranges.emplace_back(r.row_start, r.row_end);
    const fs::path target = dir.path() / "t.problems.csv.gz";
    const ProgressPair progress = ProgressPair::new_pair(0);
    const TaskOutcome outcome = write_output_beside(target, [&](const ByteWriter& out) {
        OutputBodyResult r;
        const SavedRows saved = write_problem_rows(tree, dialect, true, ranges, out, CancelFlag(), &progress);
        r.cancelled = saved.cancelled;
        r.error = saved.error;
        r.message = "saved";
        return r;
    });
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(outcome.value));
    EXPECT_EQ(gunzip(target), "sep=;\nname;n\nbob\ndan;4;4\n");
    // Progress counts the listed rows only, 4 + 8 = 12 bytes, without the "sep=" line and the
    // header.
    EXPECT_EQ(progress.done.get(), std::string("bob\ndan;4;4\n").size());

    // A listed header row is not written twice; without a header nothing is added.
    std::string plain;
    const ByteWriter collect = [&](std::string_view b) -> IoStatus {
        plain += b;
        return {};
    };
    // The header "name;n\n" is 7 bytes long and follows the 6 of the "sep=" line.
    const std::uint64_t header_start = 6, header_end = 13;
    EXPECT_FALSE(write_problem_rows(tree, dialect, true, {{header_start, header_end}, ranges[0]}, collect, CancelFlag(),
                                    nullptr).error);
    EXPECT_EQ(plain, "sep=;\nname;n\nbob\n");
    plain.clear();
    EXPECT_FALSE(write_problem_rows(tree, dialect, false, ranges, collect, CancelFlag(), nullptr).error);
    // The "sep=" line is written even without a header, since it belongs to the file and not to
    // its records.
    EXPECT_EQ(plain, "sep=;\nbob\ndan;4;4\n");
    // A cancel writes no rows and says so.
    plain.clear();
    CancelFlag cancel;
    cancel.set();
    EXPECT_TRUE(write_problem_rows(tree, dialect, false, ranges, collect, cancel, nullptr).cancelled);
}

}  // namespace
}  // namespace quorvel
