/*
 * Checks in-memory column deletion in three ways: random tables against a model that drops cells
 * before encoding, fixed texts byte by byte, and the cut ranges that for_each_csv_row reports.
 * Most tests go through the deleted helper, which returns the new text or the failure. The last
 * test covers early stop, cancel and a document that cannot be read.
 */
#include "table/delete_columns.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "table/table_fixture.h"

namespace quorvel {
namespace {

using test::Cells;

// Fills done on success only, and checks the reported length against the text on each successful
// call. That check is an EXPECT because an ASSERT needs a function returning void.
std::expected<std::string, DeleteColumnsFailure> deleted(const PieceTree& tree, const Dialect& d,
                                                         const std::vector<std::uint64_t>& columns, std::uint64_t window,
                                                         DeleteColumnsDone* done = nullptr) {
    std::string out;
    const auto r = delete_columns_job_scan(tree, d, columns, out, CancelFlag(), nullptr, window);
    if (!r) return std::unexpected(r.error());
    if (done) *done = *r;
    EXPECT_EQ(r->new_length, out.size());
    return out;
}

TEST(DeleteColumns, RandomTablesAgreeWithDeletingCells) {
    std::mt19937_64 rng(112);
    for (const test::TableForm& form : test::table_forms()) {
        const Cells rows = test::random_table(rng, form, 200, 6);
        const bool final_break = rng() % 2 == 0;
        const std::string bytes = test::table_bytes(form, Dialect{}, rows, final_break);
        // Each list must be ascending, since the model below looks columns up with binary_search.
        // {3, 9} mixes a column inside the first six with one beyond them.
        const std::vector<std::vector<std::uint64_t>> lists = {{0}, {1}, {5}, {1, 2}, {0, 2, 4}, {3, 9}, {0, 1, 2, 3, 4, 5}};
        for (const auto& list : lists) {
            Cells kept;
            // The model builds each row again without the listed columns. A row that loses all its
            // cells stays as an empty row, so the record count does not change.
            for (const auto& row : rows) {
                std::vector<std::string> k;
                for (std::size_t c = 0; c < row.size(); ++c)
                    if (!std::binary_search(list.begin(), list.end(), c)) k.push_back(row[c]);
                kept.push_back(k);
            }
            // The kept cells pass through the same table_bytes and final break as the source, so
            // equal bytes mean that quoting and line breaks survived the cuts.
            const std::string want = test::table_bytes(form, Dialect{}, kept, final_break);
            test::for_each_table_path(bytes, form.enc, [&](const PieceTree& tree, std::uint64_t window) {
                SCOPED_TRACE(std::string(form.name) + " list of " + std::to_string(list.size()) + " from " +
                             std::to_string(list.front()));
                DeleteColumnsDone done;
                const auto got = deleted(tree, Dialect{}, list, window, &done);
                ASSERT_TRUE(got.has_value());
                EXPECT_EQ(*got, want);
                // Records count even when nothing was cut from them, such as rows too short to
                // have the column.
                EXPECT_EQ(done.records, rows.size());
                EXPECT_EQ(done.old_length, bytes.size());
            });
        }
    }
}

TEST(DeleteColumns, CutsKeepEveryOtherByte) {
    struct Case {
        std::string text;
        std::vector<std::uint64_t> columns;
        std::string want;
        std::uint64_t records;
    };
    // A removed field takes one delimiter with it: a,b,c without column 1 is a,c, and without
    // column 2 it is a,b. Removing the only field of a record leaves its line break, so "a,b", a
    // blank line and "c" still make three records. A kept field such as "k"q is not requoted. With
    // no columns listed the text comes back unchanged and the record count is 0.
    const std::vector<Case> cases = {
        {"a,b,c\n", {1}, "a,c\n", 1},
        {"a,b,c\n", {0}, "b,c\n", 1},
        {"a,b,c\n", {2}, "a,b\n", 1},
        {"a,b,c,d\n", {1, 2}, "a,d\n", 1},
        {"a,b,c,d\n", {1, 3}, "a,c\n", 1},
        {"a,b\nc,d\n", {0, 1}, "\n\n", 2},
        {"a,b\n", {5}, "a,b\n", 1},
        {"a,b,c\n", {1, 5}, "a,c\n", 1},
        {"\"x,\"\"y\"\"\nz\",\"k\"q,m\r\n", {0}, "\"k\"q,m\r\n", 1},
        {"a,\"b\"\r\nc,d\r\n", {1}, "a\r\nc\r\n", 2},
        {"sep=,\nh1,h2\n1,2", {0}, "sep=,\nh2\n2", 2},
        {"a,b\n\nc", {0}, "b\n\n", 3},
        {"a,b\n", {}, "a,b\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::Texts texts(c.text, test::kUtf8);
        // The sep line is six bytes long. Starting after it keeps it out of the cuts and out of
        // the record count.
        const Dialect d{',', '"', c.text.starts_with("sep=") ? 6u : 0u};
        DeleteColumnsDone done;
        const auto got = deleted(texts.all.front().second, d, c.columns, kWalkWindow, &done);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.want);
        EXPECT_EQ(done.records, c.records);
    }
    // CR-only: CR ends records, an LF is text. UTF-16 cuts whole units; the mark is kept.
    test::Texts cr("a,b\nx,c\rd,e\r", test::kCrOnly);
    EXPECT_EQ(*deleted(cr.all.front().second, Dialect{}, {1}, kWalkWindow), "a,c\rd\r");  // b LF x is one field
    const std::string le = test::encoded(test::kLe, "a;b;c\r\nd;e;f\r\n");
    test::Texts utf16(le, test::kLe);
    // A window of 3 is no multiple of the two-byte unit, yet the result may hold only whole units.
    EXPECT_EQ(*deleted(utf16.all.front().second, Dialect{';', '"', 0}, {2}, 3), test::encoded(test::kLe, "a;b\r\nd;e\r\n"));
}

TEST(DeleteColumns, MergedCutsStopCancelAndReadFailure) {
    test::Texts texts("a,b,c,d\ne,f,g,h\n", test::kUtf8);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> cuts;
    const auto rows = for_each_csv_row(texts.all.front().second, Dialect{}, {1, 2}, CancelFlag(), nullptr,
                                       [&](std::uint64_t a, std::uint64_t b, std::string_view, std::uint64_t) {
                                           cuts.emplace_back(a, b);
                                           return true;
                                       });
    EXPECT_EQ(rows.outcome, WalkOutcome::Done);
    // Neighbouring columns merge into one half-open range per record. In "a,b,c,d", bytes 2 to 5
    // are "b,c,", so the cut is {2, 6}; the second record starts at byte 8, which gives {10, 14}.
    EXPECT_EQ(cuts, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 6}, {10, 14}}));
    // A callback returning false ends the walk, and the outcome tells this apart from reaching the
    // end.
    const auto stopped = for_each_csv_row(texts.all.front().second, Dialect{}, {1}, CancelFlag(), nullptr,
                                          [](std::uint64_t, std::uint64_t, std::string_view, std::uint64_t) { return false; });
    EXPECT_EQ(stopped.outcome, WalkOutcome::Stopped);
    CancelFlag cancel;
    cancel.set();
    std::string out;
    EXPECT_EQ(delete_columns_job_scan(texts.all.front().second, Dialect{}, {1}, out, cancel).error().kind,
              DeleteColumnsFailureKind::Cancelled);
    std::string big;
    while (big.size() < 300'000) big += "aaaa,bbbb\n";
    // The text has at least 300'000 bytes, so the scan has to run into the failure set at 200'000.
    test::FailingText failing(big, test::kUtf8, 200'000);
    const auto failed = delete_columns_job_scan(failing.text, Dialect{}, {1}, out, CancelFlag());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "could not read the document");
}

}  // namespace
}  // namespace quorvel
