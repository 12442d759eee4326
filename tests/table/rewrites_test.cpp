#include "table/rewrites.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"
#include "table/table_fixture.h"

namespace quorvel {
namespace {

// `text` with {B} replaced by the form's line break.
std::string with_breaks(std::string text, const test::TableForm& form) {
    for (std::size_t at = text.find("{B}"); at != std::string::npos; at = text.find("{B}", at)) {
        text.replace(at, 3, form.brk);
        at += std::string(form.brk).size();
    }
    return text;
}

std::expected<std::string, RewriteFailure> rewritten(const PieceTree& tree, const Dialect& d, const TableRewrite& rw,
                                                     std::uint64_t window, RewriteDone* done = nullptr) {
    std::string out;
    const auto r = rewrite_table(tree, d, rw, [&](std::string_view b) -> IoStatus { return out += b, IoStatus{}; },
                                 CancelFlag(), nullptr, window);
    if (!r) return std::unexpected(r.error());
    if (done) *done = *r;
    EXPECT_EQ(r->output_bytes, out.size());
    EXPECT_EQ(r->input_bytes, tree.len());
    return out;
}

TEST(TableRewrites, CasesOverEveryFormSourceAndWindow) {
    struct Case {
        const char* name;
        TableRewrite rewrite;
        std::string input;
        std::string output;
        std::uint64_t records;
        std::string prefix = "";  // lines before the table (before encoding)
    };
    const std::string table = "a,b,c{B}x,y{B}\"q,{B}r\",2,3{B}{B}k,l,m";
    const std::vector<Case> cases = {
        {"move 1 2", RewriteMove{1, 2}, table, "a,c,b{B}x,y{B}\"q,{B}r\",3,2{B}{B}k,m,l", 5},
        {"move past the end", RewriteMove{0, 5}, table, table, 5},
        {"columns 2 0", RewriteColumns{{2, 0}}, table, "c,a{B},x{B}3,\"q,{B}r\"{B}{B}m,k", 5},
        {"no columns", RewriteColumns{{}}, table, "{B}{B}{B}{B}", 5},
        {"computed column with header", RewriteAddColumn{"sum, total", "{b} + {c}", {"a", "b", "c"}, true},
         "{B}a,b,c{B}1,2,3{B}{B}x,\"4\",y{B}5,6,7{B}", "{B}a,b,c,\"sum, total\"{B}1,2,3,5{B}{B}x,\"4\",y,{B}5,6,7,13{B}", 6},
        {"computed column quoted by the dialect", RewriteAddColumn{"n", "{1} & \",\" & {2}", {}, false},
         "a,\"b\"\"\"{B}c,d", "a,\"b\"\"\",\"a,b\"\"\"{B}c,d,\"c,d\"", 2},
        {"after a sep line", RewriteMove{0, 1}, "a;b{B}1;2{B}", "b;a{B}2;1{B}", 2, "sep=;{B}"},
        {"sort by text with a header", TableSort{1, false, true}, table,
         "a,b,c{B}\"q,{B}r\",2,3{B}k,l,m{B}x,y{B}{B}", 5},
        {"sort numbers descending", TableSort{0, true, false}, "3,a{B}-1,b{B}{B}10,c", "10,c{B}3,a{B}-1,b{B}{B}", 4},
        {"sort after a sep line", TableSort{1, false, false}, "x;2{B}y;1", "y;1{B}x;2{B}", 2, "sep=;{B}"},
    };
    for (const test::TableForm& form : test::table_forms()) {
        for (const Case& c : cases) {
            const std::string prefix = with_breaks(c.prefix, form);
            const Dialect d{static_cast<std::uint8_t>(c.prefix.empty() ? ',' : ';'), '"',
                            c.prefix.empty() ? 0 : form.enc.content_start + form.enc.encode(prefix).size()};
            const std::string in = test::encoded(form.enc, prefix + with_breaks(c.input, form));
            const std::string want = test::encoded(form.enc, prefix + with_breaks(c.output, form));
            test::for_each_table_path(in, form.enc, [&](const PieceTree& tree, std::uint64_t window) {
                SCOPED_TRACE(std::string(form.name) + " " + c.name);
                RewriteDone done;
                const auto got = rewritten(tree, d, c.rewrite, window, &done);
                ASSERT_TRUE(got.has_value()) << got.error().message;
                EXPECT_EQ(*got, want);
                EXPECT_EQ(done.records, c.records);
            });
        }
    }
}

TEST(TableRewrites, Failures) {
    test::TextKinds texts("a,b\n1,2\n", test::kUtf8);
    const PieceTree& tree = texts.reference();
    const auto bad = rewritten(tree, Dialect{}, RewriteAddColumn{"x", "1 +", {}, false}, kWalkWindow);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, RewriteFailureKind::Expression);
    EXPECT_EQ(bad.error().message, "the expression ends too early");

    const auto empty = rewritten(test::TextKinds("\xEF\xBB\xBF", test::kUtf8Bom).reference(), Dialect{},
                                 RewriteMove{0, 1}, kWalkWindow);
    EXPECT_EQ(*empty, "\xEF\xBB\xBF");

    CancelFlag cancel;
    cancel.set();
    const auto cancelled = rewrite_table(tree, Dialect{}, RewriteMove{0, 1}, [](std::string_view) { return IoStatus{}; }, cancel);
    EXPECT_EQ(cancelled.error().kind, RewriteFailureKind::Cancelled);

    const auto write_failed = rewrite_table(tree, Dialect{}, RewriteMove{0, 1}, [](std::string_view) -> IoStatus {
        return io_fail(IoError::from_errno(ENOSPC));
    }, CancelFlag());
    ASSERT_FALSE(write_failed.has_value());
    EXPECT_EQ(write_failed.error().kind, RewriteFailureKind::WriteFailed);
    ASSERT_TRUE(write_failed.error().io.has_value());
    EXPECT_EQ(write_failed.error().io->os_code, ENOSPC);

    std::string big;
    while (big.size() < 300'000) big += "aaaa,bbbb\n";
    test::FailingText failing(big, test::kUtf8, 200'000);
    const auto read_failed = rewritten(failing.text, Dialect{}, RewriteColumns{{1}}, kWalkWindow);
    ASSERT_FALSE(read_failed.has_value());
    EXPECT_EQ(read_failed.error().message, "could not read the document");

    // A computed column over a record whose field runs past 4 MiB (an unclosed quote) is refused
    // with a message, not evaluated over gigabytes; moving columns copies it untouched.
    const std::string open = "a,b\n1,\"" + std::string(5 << 20, 'x') + "\n";
    test::TextKinds huge(open, test::kUtf8);
    const auto refused = rewritten(huge.reference(), Dialect{}, RewriteAddColumn{"n", "{1}", {}, false}, kWalkWindow);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, RewriteFailureKind::CellTooLong);
    const auto moved = rewritten(huge.reference(), Dialect{}, RewriteMove{0, 1}, kWalkWindow);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, "b,a\n\"" + std::string(5 << 20, 'x') + "\n,1");
}

TEST(TableRewrites, FileIsReplacedAtomicallyOrLeftUntouched) {
    test::ScratchDir dir("table-rewrite");
    const std::string original = "a,b\n1,2\n";
    const auto path = dir.write("t.csv", original);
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
        EXPECT_EQ(dir.names(), std::vector<std::string>{"t.csv"});
    }
    const auto done = rewrite_table_file(open_tree(), Dialect{}, RewriteMove{0, 1}, path, true, CancelFlag());
    ASSERT_TRUE(done.has_value()) << done.error().message;
    EXPECT_EQ(done->records, 2u);
    EXPECT_EQ(test::read_file(path), "b,a\n2,1\n");
    EXPECT_EQ(test::read_file(dir / "t.csv.bak"), original);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"t.csv", "t.csv.bak"}));
}

TEST(TableRewrites, ARecordPastTheFieldCapIsRefused) {
    const std::string text = "a,b\n1,2\n" + std::string(kRecordFieldCap, ',') + "\n";
    test::TextKinds wide(text, test::kUtf8);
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
