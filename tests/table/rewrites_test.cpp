/*
 * Checks that rewriting a table gives the expected bytes, record counts and errors, whatever the
 * encoding, window size or thread count. Many checks go through rewritten, which gathers the
 * sink's chunks into one string and compares the reported byte counts; tests that look at the
 * partial output of a failed run call rewrite_table with a sink of their own. Expected output
 * comes either from literal texts, in which {B} stands for a line break, or from a run on one
 * thread. The file test works in a scratch directory, and its later steps depend on the file the
 * earlier ones left.
 */
#include "table/rewrites.h"

#include <gtest/gtest.h>

#include <random>

#include "support/scratch_dir.h"
#include "table/table_fixture.h"

namespace quorvel {
namespace {

// `text` with {B} replaced by the form's line break.
std::string with_breaks(std::string text, const test::TableForm& form) {
    // The search resumes behind the inserted break, so inserted text is not scanned again. With
    // "\r\n", "a{B}b" matches at 1, becomes "a\r\nb", and the next search starts at 3, on the b.
    for (std::size_t at = text.find("{B}"); at != std::string::npos; at = text.find("{B}", at)) {
        text.replace(at, 3, form.brk);
        at += std::string(form.brk).size();
    }
    return text;
}

// Runs one rewrite into memory. On failure the bytes already written are dropped and `done` stays
// as it was; only the error comes back. A failed byte count is reported as a test failure but does
// not stop the caller, which still gets the text.
std::expected<std::string, RewriteFailure> rewritten(const PieceTree& tree, const Dialect& d, const TableRewrite& rw,
                                                     std::uint64_t window, RewriteDone* done = nullptr,
                                                     std::size_t threads = 1) {
    std::string out;
    // The comma expression appends the chunk and then yields a default IoStatus, which tells the
    // rewrite that the write worked.
    const auto r = rewrite_table(tree, d, rw, [&](std::string_view b) -> IoStatus { return out += b, IoStatus{}; },
                                 CancelFlag(), nullptr, window, threads);
    if (!r) return std::unexpected(r.error());
    if (done) *done = *r;
    // input_bytes covers the whole document, including a byte order mark or a sep line in front of
    // the table, not just the part from the dialect's start.
    EXPECT_EQ(r->output_bytes, out.size());
    EXPECT_EQ(r->input_bytes, tree.len());
    return out;
}

// Literal inputs and outputs for each kind of rewrite, repeated over the table forms, the trees
// and windows of the fixture, and one or three threads.
TEST(TableRewrites, CasesOverEveryFormSourceAndWindow) {
    struct Case {
        const char* name;
        TableRewrite rewrite;
        std::string input;
        std::string output;
        std::uint64_t records;
        std::string prefix = "";  // lines before the table (before encoding)
    };
    // Five records: a full one, a short one, one with a delimiter and a break inside quotes, a
    // blank line, and a last one without a final break.
    const std::string table = "a,b,c{B}x,y{B}\"q,{B}r\",2,3{B}{B}k,l,m";
    // Columns count from 0 in the rewrites, but {1} in an expression is the first field. A short
    // record is left alone by a move it has no column for, while picking column 2 of "x,y" gives
    // an empty field, hence ",x". Blank lines stay blank and get no computed field. In the sum
    // case 2 + 3 gives 5, but "4" + y is no number and gives an empty field. Sorting puts blank
    // records last in both directions and gives the former last record a break, since it may no
    // longer be last.
    const std::vector<Case> cases = {
        {"move 1 2", RewriteMove{1, 2}, table, "a,c,b{B}x,y{B}\"q,{B}r\",3,2{B}{B}k,m,l", 5},
        {"move past the end", RewriteMove{0, 5}, table, table, 5},
        {"columns 2 0", RewriteColumns{{2, 0}}, table, "c,a{B},x{B}3,\"q,{B}r\"{B}{B}m,k", 5},
        {"no columns", RewriteColumns{{}}, table, "{B}{B}{B}{B}", 5},
        {"computed column with header", RewriteAddColumn{"sum, total", "{b} + {c}", {"a", "b", "c"}, true},
         "{B}a,b,c{B}1,2,3{B}{B}x,\"4\",y{B}5,6,7{B}", "{B}a,b,c,\"sum, total\"{B}1,2,3,5{B}{B}x,\"4\",y,{B}5,6,7,13{B}", 6},
        {"computed column quoted by the dialect", RewriteAddColumn{"n", "{1} & \",\" & {2}", {}, false},
         "a,\"b\"\"\"{B}c,d", "a,\"b\"\"\",\"a,b\"\"\"{B}c,d,\"c,d\"", 2},
        // The header is the first record that is not blank, however far down the table it is.
        {"computed column with the header after blank lines", RewriteAddColumn{"n", "{v} + 1", {"k", "v"}, true},
         "{B}{B}{B}{B}{B}{B}k,v{B}1,2{B}{B}3,4", "{B}{B}{B}{B}{B}{B}k,v,n{B}1,2,3{B}{B}3,4,5", 10},
        // Line breaks in quotes, in the header and in a cell the expression reads: every cut a
        // small window makes among them falls inside a quoted field somewhere.
        {"computed column over quoted line breaks", RewriteAddColumn{"n", "{2} * 2 & \":\" & upper(trim({1}))", {}, true},
         "\"a{B}{B}{B}b\",v{B}\"x{B}y\",2{B}\"{B}\",\"3\"{B}short{B}z,\"1{B}\"",
         "\"a{B}{B}{B}b\",v,n{B}\"x{B}y\",2,\"4:X{B}Y\"{B}\"{B}\",\"3\",6:{B}short,:SHORT{B}z,\"1{B}\",2:Z", 5},
        {"after a sep line", RewriteMove{0, 1}, "a;b{B}1;2{B}", "b;a{B}2;1{B}", 2, "sep=;{B}"},
        {"sort by text with a header", TableSort{1, false, true}, table,
         "a,b,c{B}\"q,{B}r\",2,3{B}k,l,m{B}x,y{B}{B}", 5},
        {"sort numbers descending", TableSort{0, true, false}, "3,a{B}-1,b{B}{B}10,c", "10,c{B}3,a{B}-1,b{B}{B}", 4},
        {"sort after a sep line", TableSort{1, false, false}, "x;2{B}y;1", "y;1{B}x;2{B}", 2, "sep=;{B}"},
    };
    for (const test::TableForm& form : test::table_forms()) {
        for (const Case& c : cases) {
            const std::string prefix = with_breaks(c.prefix, form);
            // The dialect's start is a byte offset into the encoded document, so the prefix is
            // measured after encoding. In UTF-8 "sep=;" with a one-byte break takes 6 bytes, so
            // the table begins 6 bytes after content_start.
            const Dialect d{static_cast<std::uint8_t>(c.prefix.empty() ? ',' : ';'), '"',
                            c.prefix.empty() ? 0 : form.enc.content_start + form.enc.encode(prefix).size()};
            const std::string in = test::encoded(form.enc, prefix + with_breaks(c.input, form));
            // The prefix is part of the expected output too: a rewrite has to carry the sep line
            // over unchanged, even when it sorts the records below it.
            const std::string want = test::encoded(form.enc, prefix + with_breaks(c.output, form));
            test::for_each_table_path(in, form.enc, [&](const PieceTree& tree, std::uint64_t window) {
                // The expected text does not depend on the thread count, so one literal serves
                // both runs.
                for (const std::size_t threads : {1, 3}) {
                    SCOPED_TRACE(std::string(form.name) + " " + c.name + ", " + std::to_string(threads) + " threads");
                    RewriteDone done;
                    const auto got = rewritten(tree, d, c.rewrite, window, &done, threads);
                    ASSERT_TRUE(got.has_value()) << got.error().message;
                    EXPECT_EQ(*got, want);
                    EXPECT_EQ(done.records, c.records);
                }
            });
        }
    }
}

// One check for each way a rewrite can fail, plus the table with no records, which has to succeed.
TEST(TableRewrites, Failures) {
    test::TextKinds texts("a,b\n1,2\n", test::kUtf8);
    const PieceTree& tree = texts.reference();
    const auto bad = rewritten(tree, Dialect{}, RewriteAddColumn{"x", "1 +", {}, false}, kWalkWindow);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, RewriteFailureKind::Expression);
    EXPECT_EQ(bad.error().message, "the expression ends too early");

    // A document of nothing but its mark comes out as that mark. The temporary TextKinds lives
    // until the end of this statement, which is long enough because rewritten returns a string of
    // its own.
    const auto empty = rewritten(test::TextKinds("\xEF\xBB\xBF", test::kUtf8Bom).reference(), Dialect{},
                                 RewriteMove{0, 1}, kWalkWindow);
    EXPECT_EQ(*empty, "\xEF\xBB\xBF");

    // The flag is set before the call, so the outcome does not depend on timing.
    CancelFlag cancel;
    cancel.set();
    const auto cancelled = rewrite_table(tree, Dialect{}, RewriteMove{0, 1}, [](std::string_view) { return IoStatus{}; }, cancel);
    EXPECT_EQ(cancelled.error().kind, RewriteFailureKind::Cancelled);

    // The sink's own error has to come back in `io` with its system code, next to the kind, so
    // that a caller can tell a full disk from other write errors.
    const auto write_failed = rewrite_table(tree, Dialect{}, RewriteMove{0, 1}, [](std::string_view) -> IoStatus {
        return io_fail(IoError::from_errno(ENOSPC));
    }, CancelFlag());
    ASSERT_FALSE(write_failed.has_value());
    EXPECT_EQ(write_failed.error().kind, RewriteFailureKind::WriteFailed);
    ASSERT_TRUE(write_failed.error().io.has_value());
    EXPECT_EQ(write_failed.error().io->os_code, ENOSPC);

    // Records of 10 bytes fill exactly 300,000 bytes, so the failing offset 200,000 lies well
    // inside the table.
    std::string big;
    while (big.size() < 300'000) big += "aaaa,bbbb\n";
    test::FailingText failing(big, test::kUtf8, 200'000);
    const auto read_failed = rewritten(failing.text, Dialect{}, RewriteColumns{{1}}, kWalkWindow);
    ASSERT_FALSE(read_failed.has_value());
    EXPECT_EQ(read_failed.error().message, "could not read the document");

    // A computed column over a record whose field runs past 4 MiB (an unclosed quote) is refused
    // with a message, not evaluated over gigabytes; moving columns copies it untouched.
    const std::string open = "a,b\n1,\"" + std::string(5 << 20, 'x') + "\n";
    // The field holds 5 << 20 = 5,242,880 x's, above the 4 MiB limit of 4,194,304 bytes.
    test::TextKinds huge(open, test::kUtf8);
    const auto refused = rewritten(huge.reference(), Dialect{}, RewriteAddColumn{"n", "{1}", {}, false}, kWalkWindow);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, RewriteFailureKind::CellTooLong);
    const auto moved = rewritten(huge.reference(), Dialect{}, RewriteMove{0, 1}, kWalkWindow);
    ASSERT_TRUE(moved.has_value());
    // The quote never closes, so the last "\n" belongs to the field and moves with it. The record
    // itself therefore has no break, and the output ends in ",1".
    EXPECT_EQ(*moved, "b,a\n\"" + std::string(5 << 20, 'x') + "\n,1");
}

// A computed column on several threads cuts the table into stretches of one window, guessing
// that a line break is a record end; random tables with line breaks in quotes, blank lines,
// short records and final records without a break put those guesses everywhere. Every thread
// count and window must give the output of one walk in order.
TEST(TableRewrites, ComputedColumnOnThreadsMatchesTheWalkInOrder) {
    // One expression joins text and the other calculates, so both kinds of result are compared.
    // {3} also reaches past the end of records with fewer than three fields.
    const std::vector<std::string> exprs = {"{1} & \"|\" & {3}", "len({2}) * 2 + {1}"};
    // The fixed seed gives the same tables on each run. All forms and rounds draw from this one
    // generator, so an added draw changes every table after it.
    std::mt19937_64 rng(20261229);
    for (const test::TableForm& form : test::table_forms()) {
        // The round number picks the shape: even rounds end in a final break, and rounds 0 and 3
        // have no header. Six rounds cover all four combinations; round 0, for example, has a
        // break and no header, and round 1 the reverse.
        for (int round = 0; round < 6; ++round) {
            const Dialect d{};
            const test::Cells cells = test::random_table(rng, form, 20 + rng() % 40, 4);
            const std::string bytes = test::table_bytes(form, d, cells, round % 2 == 0);
            const PieceTree tree = test::tree_of_bytes(bytes, form.enc);
            for (const std::string& expr : exprs) {
                const RewriteAddColumn add{"total", expr, {}, round % 3 != 0};
                // The reference run: a single thread with the full window. It has to succeed
                // before the other runs can be compared with it.
                const auto want = rewritten(tree, d, add, kWalkWindow, nullptr, 1);
                ASSERT_TRUE(want.has_value()) << want.error().message;
                for (const std::uint64_t window : {2, 3, 5, 16, 61}) {
                    for (const std::size_t threads : {2, 5}) {
                        SCOPED_TRACE(std::string(form.name) + " round " + std::to_string(round) + " " + expr +
                                     ", window " + std::to_string(window) + ", " + std::to_string(threads) + " threads");
                        RewriteDone done;
                        const auto got = rewritten(tree, d, add, window, &done, threads);
                        ASSERT_TRUE(got.has_value()) << got.error().message;
                        EXPECT_EQ(*got, *want);
                    }
                }
            }
        }
    }
}

// A failure met on any thread leaves the output of the records before the failing one, as the
// walk in order does, and the walk's own failure.
TEST(TableRewrites, ComputedColumnFailuresOnThreads) {
    // Each cell of column b is "v", a line break and one digit, because i % 7 stays below 10. Its
    // length is 3, so every computed value is 3 * 3 = 9. The size is tested before each append, so
    // `rows` ends at 20,000 bytes or a little more.
    std::string rows = "a,b\n";
    for (int i = 0; rows.size() < 20'000; ++i) rows += std::to_string(i) + ",\"v\n" + std::to_string(i % 7) + "\"\n";
    const RewriteAddColumn add{"n", "len({b}) * 3", {"a", "b"}, true};
    // The output for the good records alone, used below as the expected beginning of the failing
    // runs.
    const auto rows_out = rewritten(test::tree_of_bytes(rows), Dialect{}, add, kWalkWindow);
    ASSERT_TRUE(rows_out.has_value());
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::uint64_t> fail_at;  // a read touching this offset fails
        RewriteFailureKind kind;
    };
    // The first two cases put the bad record between two copies of `rows`, so there is good text
    // on both sides of it. A run of kRecordFieldCap commas makes one field more than the cap. In
    // the third case the two copies come to at least 40,000 bytes, which puts offset 30,000 in the
    // second copy.
    const std::vector<Case> cases = {
        {"a cell past the cap", rows + "x,\"" + std::string(5 << 20, 'y') + "\n" + rows, std::nullopt,
         RewriteFailureKind::CellTooLong},
        {"a record past the field cap", rows + std::string(kRecordFieldCap, ',') + "\n" + rows, std::nullopt,
         RewriteFailureKind::TooManyFields},
        {"a failed read", rows + rows, 30'000, RewriteFailureKind::ReadFailed},
    };
    for (const Case& c : cases) {
        test::FailingText text(c.text, test::kUtf8, c.fail_at);
        std::string first;
        // Calls rewrite_table directly because `first` must keep what was written before the
        // failure. It is the reference for the threaded runs below.
        const auto in_order = rewrite_table(text.text, Dialect{}, add, [&](std::string_view b) -> IoStatus {
            return first += b, IoStatus{};
        }, CancelFlag(), nullptr, 4096, 1);
        ASSERT_FALSE(in_order.has_value()) << c.name;
        EXPECT_EQ(in_order.error().kind, c.kind) << c.name;
        // The records before the failing one, each whole (a record longer than the walk's window
        // has its text streamed before its cells are read).
        EXPECT_TRUE(first.starts_with("a,b,n\n0,\"v\n0\",9\n1,\"v\n1\",9\n")) << c.name;
        // How far the output gets before a failed read depends on which read touches the offset,
        // so that case is held only to the first records checked above.
        if (c.kind != RewriteFailureKind::ReadFailed) {
            EXPECT_TRUE(first.starts_with(*rows_out)) << c.name;
        }
        for (const std::size_t threads : {2, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            std::string out;
            const auto got = rewrite_table(text.text, Dialect{}, add, [&](std::string_view b) -> IoStatus {
                return out += b, IoStatus{};
            }, CancelFlag(), nullptr, 4096, threads);
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().kind, c.kind);
            EXPECT_EQ(got.error().message, in_order.error().message);
            // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not both
            // texts in full.
            EXPECT_TRUE(out == first) << out.size() << " bytes, in order " << first.size();
        }
    }

    const PieceTree tree = test::tree_of_bytes(rows);
    CancelFlag cancel;
    cancel.set();
    const auto cancelled = rewrite_table(tree, Dialect{}, add, [](std::string_view) { return IoStatus{}; }, cancel,
                                         nullptr, 64, 4);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().kind, RewriteFailureKind::Cancelled);

    // The output fails after some stretches went out: the output's own error.
    std::size_t taken = 0;
    // The limit is tested before the chunk is counted, so the chunk that crosses 2000 bytes is
    // still accepted and the next one fails. The table has at least 20,000 bytes, so the limit is
    // reached. `taken` has no lock: the sink counts on not being called from two threads at once.
    const auto full = rewrite_table(tree, Dialect{}, add, [&](std::string_view b) -> IoStatus {
        if (taken > 2000) return io_fail(IoError::from_errno(ENOSPC));
        taken += b.size();
        return {};
    }, CancelFlag(), nullptr, 64, 4);
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error().kind, RewriteFailureKind::WriteFailed);
    ASSERT_TRUE(full.error().io.has_value());
    EXPECT_EQ(full.error().io->os_code, ENOSPC);
}

// The steps share one file and must stay in this order: the failed runs need it untouched, and the
// second rewrite needs the result and the backup of the first.
TEST(TableRewrites, FileIsReplacedAtomicallyOrLeftUntouched) {
    test::ScratchDir dir("table-rewrite");
    const std::string original = "a,b\n1,2\n";
    const auto path = dir.write("t.csv", original);
    // Opens the file anew at each call, so a tree made after a rewrite reads the replaced
    // contents.
    const auto open_tree = [&] {
        auto source = open_source(path, false);
        return PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), test::kUtf8).snapshot();
    };
    {
        const auto failed = rewrite_table_file(open_tree(), Dialect{}, RewriteAddColumn{"x", "(", {}, false}, path, false,
                                               CancelFlag());
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().message, "the expression ends too early");
        CancelFlag cancel;
        cancel.set();
        const auto cancelled = rewrite_table_file(open_tree(), Dialect{}, RewriteMove{0, 1}, path, false, cancel);
        EXPECT_EQ(cancelled.error().kind, RewriteFailureKind::Cancelled);
        EXPECT_EQ(test::read_file(path), original);
        // The directory listing shows that neither failure left a temporary file or a backup
        // behind.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"t.csv"});
    }
    const auto done = rewrite_table_file(open_tree(), Dialect{}, RewriteMove{0, 1}, path, true, CancelFlag());
    ASSERT_TRUE(done.has_value()) << done.error().message;
    EXPECT_EQ(done->records, 2u);
    EXPECT_EQ(test::read_file(path), "b,a\n2,1\n");
    EXPECT_EQ(test::read_file(dir / "t.csv.bak"), original);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"t.csv", "t.csv.bak"}));
    // A second rewrite keeps the first backup, the original.
    const auto again = rewrite_table_file(open_tree(), Dialect{}, RewriteMove{0, 1}, path, true, CancelFlag());
    ASSERT_TRUE(again.has_value()) << again.error().message;
    // Swapping the two columns a second time brings back the first contents, so the file equals
    // `original` again.
    EXPECT_EQ(test::read_file(path), original);
    EXPECT_EQ(test::read_file(dir / "t.csv.bak"), original);
    // The name .bak was taken, so the contents replaced by the second rewrite went to .bak.1.
    EXPECT_EQ(test::read_file(dir / "t.csv.bak.1"), "b,a\n2,1\n");
}

// The field cap holds for a plain move as well as for a computed column, unlike the cell length
// limit, which a move is not subject to.
TEST(TableRewrites, ARecordPastTheFieldCapIsRefused) {
    const std::string text = "a,b\n1,2\n" + std::string(kRecordFieldCap, ',') + "\n";
    test::TextKinds wide(text, test::kUtf8);
    // Both elements are wrapped in TableRewrite because a braced list in a range-based for needs a
    // single element type.
    for (const TableRewrite& rw : {TableRewrite{RewriteAddColumn{"n", "{1}", {}, false}}, TableRewrite{RewriteMove{0, 1}}}) {
        const auto refused = rewritten(wide.reference(), Dialect{}, rw, kWalkWindow);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, RewriteFailureKind::TooManyFields);
        EXPECT_EQ(refused.error().message,
                  "a record has more than 1,048,576 fields, so the table was not rewritten; check the table with validate");
    }
}

}  // namespace
}  // namespace quorvel
