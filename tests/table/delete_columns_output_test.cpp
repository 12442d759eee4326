/*
 * Checks the column deletion that streams its result, using the in-memory deletion as the
 * reference for random tables and fixed strings for the rest. csv_rewrite and drop_columns pass
 * their output to a callback returning IoStatus, so a test can collect the bytes or refuse them.
 * csv_rewrite_file puts the result on disk, where a cancelled run must leave no trace.
 */
#include "table/delete_columns_output.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"
#include "table/delete_columns.h"
#include "table/table_fixture.h"

namespace quorvel {
namespace {

TEST(DeleteColumnsOutput, SameBytesAsTheInMemoryDeletion) {
    std::mt19937_64 rng(120);
    for (const test::TableForm& form : test::table_forms()) {
        SCOPED_TRACE(form.name);
        const test::Cells rows = test::random_table(rng, form, 150, 5);
        const bool final_break = rng() % 2 == 0;
        const std::string table = test::table_bytes(form, Dialect{}, rows, final_break);
        // The lists are ascending. {0, 1, 2, 3, 4} takes the first five columns, while {7, 9}
        // names columns beyond them.
        for (const std::vector<std::uint64_t>& list :
             std::vector<std::vector<std::uint64_t>>{{0}, {1, 3}, {4}, {7, 9}, {0, 1, 2, 3, 4}}) {
            test::for_each_table_path(table, form.enc, [&](const PieceTree& tree, std::uint64_t window) {
                std::string want;
                ASSERT_TRUE(delete_columns_job_scan(tree, Dialect{}, list, want, CancelFlag(), nullptr, window));
                std::string got;
                const auto r = csv_rewrite(tree, Dialect{}, list, [&](std::string_view b) -> IoStatus {
                    got += b;
                    return {};
                }, CancelFlag(), nullptr, window);
                // A failed ASSERT returns from this lambda only, so the remaining trees and
                // windows are still tried.
                ASSERT_TRUE(r) << r.error().message;
                EXPECT_EQ(got, want);
                EXPECT_EQ(r->output_bytes, got.size());
                EXPECT_EQ(r->input_bytes, tree.len());
            });
        }
    }
}

TEST(DeleteColumnsOutput, DropAndFailures) {
    const PieceTree tree = test::tree_of_bytes("sep=,\na,b,c\n1,2,3");
    Dialect d;
    // "sep=," and its line feed take six bytes. The table starts after them, and they must still
    // appear in the output.
    d.start = 6;
    std::string out;
    // The list is unsorted and names column 2 twice; a,b,c must still lose just a and c.
    const auto dropped = drop_columns(tree, d, {2, 0, 2}, [&](std::string_view b) -> IoStatus {
        out += b;
        return {};
    });
    ASSERT_TRUE(dropped);
    EXPECT_EQ(out, "sep=,\nb\n2");
    out.clear();
    // No record has a column 7, so the call succeeds and the text comes out unchanged.
    ASSERT_TRUE(drop_columns(tree, d, {7}, [&](std::string_view b) -> IoStatus {
        out += b;
        return {};
    }));
    EXPECT_EQ(out, "sep=,\na,b,c\n1,2,3");

    // The sink refuses its first write, and that has to surface as WriteFailed.
    const auto full = csv_rewrite(tree, d, {0}, [](std::string_view) -> IoStatus {
        return std::unexpected(IoError::from_errno(ENOSPC));
    }, CancelFlag());
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, RewriteFailureKind::WriteFailed);

    CancelFlag cancel;
    // Setting the flag before the call makes the outcome independent of timing.
    cancel.set();
    const auto cancelled = csv_rewrite(tree, d, {0}, [](std::string_view) -> IoStatus { return {}; }, cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, RewriteFailureKind::Cancelled);

    std::string big;
    for (int i = 0; i < 40000; ++i) big += std::to_string(i) + ",v,w\n";
    // The text is 388,890 bytes, well past the 100'000 given here, so a walk to the end cannot
    // miss the failure.
    test::FailingText failing(big, test::kUtf8, 100'000);
    const auto unread = csv_rewrite(failing.text, Dialect{}, {1}, [](std::string_view) -> IoStatus { return {}; },
                                    CancelFlag(), nullptr, 4096);
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error().kind, RewriteFailureKind::ReadFailed);
    EXPECT_EQ(unread.error().message, "could not read the document");
}

TEST(DeleteColumnsOutput, OnDiskReplacesOnlyOnSuccess) {
    test::ScratchDir dir("delete-columns");
    const std::string text = "a,b,c\n1,2,3\n";
    const auto path = dir.write("t.csv", text);
    const PieceTree tree = test::tree_of_bytes(text);
    CancelFlag cancel;
    cancel.set();
    // The cancelled run must leave the old bytes in place and no second file in the directory,
    // neither a partial output nor a backup.
    ASSERT_FALSE(csv_rewrite_file(tree, Dialect{}, {1}, path, false, cancel));
    EXPECT_EQ(test::read_file(path), text);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"t.csv"});
    // With the fifth argument true, the old text has to be found beside the new file as t.csv.bak.
    const auto done = csv_rewrite_file(tree, Dialect{}, {1}, path, true, CancelFlag());
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(test::read_file(path), "a,c\n1,3\n");
    EXPECT_EQ(test::read_file(dir / "t.csv.bak"), text);
}

}  // namespace
}  // namespace quorvel
