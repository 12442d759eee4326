/*
 * Sorts tables and compares the exact output bytes with an in-memory stable sort or with literal
 * texts. The same table goes through several tunings, read windows and text sources, which may
 * change how the work is done but not one byte of the result. The later tests stop the sort by
 * cancel, read error or write error, and check both the reported kind and how much had been
 * written by then.
 */
#include "table/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "table/table_fixture.h"
#include "textops.h"
#include "utf8.h"

namespace quorvel {
namespace {

using test::Cells;

// The output is kept beside the result because a failed sort may already have written bytes, and
// the failure tests check them.
struct Sorted {
    std::expected<RewriteDone, RewriteFailure> result;
    std::string out;
};

// The sink accepts every block, so a write failure reported through this helper comes from inside
// the sort, not from the sink.
Sorted run_sort(const PieceTree& tree, const Dialect& d, const TableSort& s, const SortTuning& tuning = {},
                std::uint64_t window = kWalkWindow, const CancelFlag& cancel = CancelFlag()) {
    Sorted r;
    r.result = sort_table(tree, d, s, [&](std::string_view b) -> IoStatus {
        r.out += b;
        return {};
    }, cancel, nullptr, tuning, window);
    return r;
}

// The sort as plainly as it can be said: entries in a vector, a stable sort.
std::vector<std::size_t> reference_order(const Cells& rows, const TableSort& s) {
    // The result holds indexes into rows. A header row is left out of it, and callers put index 0
    // back in front.
    std::vector<SortEntry> entries;
    // The column is compared as numbers only if at least one key parses and all others are blank.
    // One key such as N/A turns the whole column to text, and a column of blanks alone is not
    // numeric.
    bool all_numeric = true, any = false;
    const std::size_t first = s.header_row ? 1 : 0;
    for (std::size_t r = first; r < rows.size(); ++r) {
        const std::string key = test::cell_of(rows[r], s.column);
        SortEntry e;
        e.number = parse_number_field(key);
        if (e.number) any = true;
        else if (!utf8::trim_white_space(key).empty()) all_numeric = false;
        std::string lower = change_case(key, false);
        // Counts characters by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. The
        // cut falls on the first byte of the character after the limit, so a character of several
        // bytes is never split.
        std::size_t chars = 0, cut = lower.size();
        for (std::size_t i = 0; i < lower.size(); ++i)
            if ((static_cast<unsigned char>(lower[i]) & 0xC0) != 0x80 && chars++ == kSortKeyChars) { cut = i; break; }
        e.sort_text = lower.substr(0, cut);
        entries.push_back(e);
    }
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const bool numeric = all_numeric && any;
    // The direction goes into the comparison instead of reversing the sorted list. Reversing would
    // also turn round records with equal keys, which must keep their input order in both
    // directions.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return compare_sort_entries(entries[a], entries[b], numeric, s.descending) < 0;
    });
    // Entry 0 is row 1 when there is a header, so the indexes are moved back to row numbers.
    for (auto& i : order) i += first;
    return order;
}

// Must quote fields just as the input table was written, since the expected output is compared
// byte for byte with the sorted records.
std::string row_text(const std::vector<std::string>& row) {
    std::string t;
    for (std::size_t c = 0; c < row.size(); ++c) {
        if (c > 0) t += ',';
        t += quote_field(row[c], Dialect{});
    }
    return t;
}

TEST(TableSort, RandomTablesAgreeWithTheInMemoryReferenceAlsoWhenSpilled) {
    std::mt19937_64 rng(119);
    const std::vector<std::pair<const char*, SortTuning>> tunings = {
        {"in memory", SortTuning{}},
        {"spilled runs", SortTuning{2'000, 256, std::nullopt}},
        {"merge passes", SortTuning{300, 2, std::nullopt}},
    };
    for (const test::TableForm& form : test::table_forms()) {
        SCOPED_TRACE(form.name);
        Cells rows = test::random_table(rng, form, 150, 4);
        rows.push_back({"z"});
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // Column 1: numbers, with a text value late in some tables (the mode changes after
            // runs were spilled as numbers).
            rows[r].resize(std::max<std::size_t>(rows[r].size(), 2));
            // The values run from -20 to 19, some with .5 added, so at most 80 different numbers
            // occur. The many equal keys make any loss of stable order visible.
            rows[r][1] = std::to_string(static_cast<int>(rng() % 40) - 20) + (rng() % 3 == 0 ? ".5" : "");
            if (rng() % 10 == 0) rows[r][1] = "";
        }
        if (rng() % 2 == 0) rows[rows.size() - 3][1] = "N/A";
        const bool final_break = rng() % 2 == 0;
        const std::string bytes = test::table_bytes(form, Dialect{}, rows, final_break);
        // Column 2 is missing in some rows, at least in the one that began as a lone z, so absent
        // cells are sorted too.
        for (const TableSort s : {TableSort{1, false, false}, TableSort{1, true, true}, TableSort{0, false, true},
                                  TableSort{2, true, false}}) {
            SCOPED_TRACE("column " + std::to_string(s.column) + (s.descending ? " desc" : "") + (s.header_row ? " header" : ""));
            std::string want;
            std::vector<std::size_t> order = reference_order(rows, s);
            if (s.header_row) order.insert(order.begin(), 0);
            for (std::size_t i = 0; i < order.size(); ++i) {
                want += row_text(rows[order[i]]);
                // A break travels with its record. If the input has no final break, its last
                // record gets one only when it moves: a, b without a final break, sorted to b, a,
                // ends with a break after a as well.
                const bool was_last = order[i] + 1 == rows.size();
                if (!was_last || final_break) want += form.brk;
                else if (i + 1 < order.size()) want += form.brk;  // the moved record gets a break
            }
            const std::string want_bytes = test::encoded(form.enc, want);
            for (const auto& [name, tuning] : tunings) {
                SCOPED_TRACE(name);
                test::for_each_table_path(bytes, form.enc, [&](const PieceTree& tree, std::uint64_t window) {
                    const Sorted got = run_sort(tree, Dialect{}, s, tuning, window);
                    ASSERT_TRUE(got.result) << got.result.error().message;
                    // The header counts as a record here, although it takes no part in the
                    // ordering.
                    EXPECT_EQ(got.result->records, rows.size());
                    EXPECT_EQ(got.out, want_bytes);
                    EXPECT_EQ(got.result->output_bytes, got.out.size());
                });
            }
        }
    }
}

// A table of about 20 MiB, walked in several parts: records of 100-300 KiB that cross the
// 16 MiB seams of the views the copy reads through, records over 1 MiB that are streamed, quoted
// CR LF inside fields, and a long last record without a line break that moves to the front.
TEST(TableSort, LongRecordsAcrossPartsAndViews) {
    std::mt19937_64 rng(7);
    Cells rows;
    for (int r = 0; r < 90; ++r) {
        std::size_t payload = 100'000 + rng() % 200'000;
        // The checks run in order and the later one wins: row 28 fits both this rule and the next,
        // and ends up short. Rows 5, 51 and 74 keep more than 1 MB.
        if (r % 23 == 5) payload = 1'100'000 + rng() % 1'000'000;
        if (r % 4 == 0) payload = rng() % 50;
        std::string cell(payload, static_cast<char>('a' + r % 26));
        // The length check keeps both positions inside the cell, as a payload of 0 or 1 has no
        // room for the pair.
        if (r % 3 == 0 && payload > 10) cell[payload / 2] = '\r', cell[payload / 2 + 1] = '\n';
        rows.push_back({std::to_string(static_cast<int>(rng() % 1000) - 500), cell});
    }
    // The key is below the lowest random one, -500. Ascending order therefore moves this record
    // from the end to the front, and descending order leaves it last without a break.
    rows.push_back({"-1000", std::string(2'000'000, 'z')});
    std::string bytes;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        bytes += row_text(rows[r]);
        if (r + 1 < rows.size()) bytes += "\r\n";
    }
    // Guards the test itself: a smaller table might not reach past a 16 MiB seam, and the
    // comparisons would still pass.
    ASSERT_GT(bytes.size(), std::size_t{17} << 20);
    test::SourceKinds sources(bytes);
    for (const TableSort s : {TableSort{0, false, false}, TableSort{0, true, true}, TableSort{1, false, false}}) {
        SCOPED_TRACE("column " + std::to_string(s.column) + (s.descending ? " desc" : ""));
        std::vector<std::size_t> order = reference_order(rows, s);
        if (s.header_row) order.insert(order.begin(), 0);
        std::string want;
        for (std::size_t i = 0; i < order.size(); ++i) {
            want += row_text(rows[order[i]]);
            if (order[i] + 1 < rows.size() || i + 1 < order.size()) want += "\r\n";
        }
        for (const test::SourceCase& c : sources.cases()) {
            if (c.name != "mapped" && c.name != "pread-tiny-blocks") continue;
            SCOPED_TRACE(c.name);
            const PieceTree tree = test::tree_over(c.source, test::kUtf8);
            for (const SortTuning& tuning : {SortTuning{}, SortTuning{2'000, 4, std::nullopt}}) {
                const Sorted got = run_sort(tree, Dialect{}, s, tuning, 1 << 20);
                ASSERT_TRUE(got.result) << got.result.error().message;
                EXPECT_EQ(got.result->records, rows.size());
                // Compared as a plain bool, because EXPECT_EQ would print both texts of many
                // megabytes when they differ.
                EXPECT_TRUE(got.out == want) << "output differs";
            }
        }
    }

    // Writing stops at a cancel or a failed write while the copy workers are busy.
    const PieceTree tree = test::tree_over(sources.cases().front().source, test::kUtf8);
    CancelFlag cancel;
    std::uint64_t cancelled_out = 0;
    // The sink cancels during its first call but still reports success, so the sort has to notice
    // the flag by itself. Some bytes are out by then, but not the whole table.
    const auto c = sort_table(tree, Dialect{}, {0, false, false}, [&](std::string_view b) -> IoStatus {
        cancelled_out += b.size();
        cancel.set();
        return {};
    }, cancel);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().kind, RewriteFailureKind::Cancelled);
    EXPECT_GT(cancelled_out, 0u);
    EXPECT_LT(cancelled_out, bytes.size());
    int calls = 0;
    const auto f = sort_table(tree, Dialect{}, {0, false, false}, [&](std::string_view) -> IoStatus {
        if (++calls == 3) return io_fail(IoError::from_errno(ENOSPC));
        return {};
    }, CancelFlag());
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().kind, RewriteFailureKind::WriteFailed);
    ASSERT_TRUE(f.error().io);
    EXPECT_EQ(f.error().io->os_code, ENOSPC);
    // After the failed third call the sink must not be called again, even if workers still have
    // blocks ready.
    EXPECT_EQ(calls, 3);
}

TEST(TableSort, EdgeCases) {
    struct Case {
        const char* name;
        std::string text;
        TableSort sort;
        std::string want;
    };
    // Some expectations rest on fine points. As text, 10 comes before 2 and 9. As numbers, -0
    // comes before 0 even though 0 stands first in the input, so the two are not equal keys. Blank
    // keys and missing cells go last in both directions and keep their input order. In UTF-8 an é
    // starts with byte C3, above z, so zed leads. A last record without a break takes the header's
    // break if there is one, otherwise the first record's: CR LF in the b, c, a case, while c
    // keeps its LF.
    const std::vector<Case> cases = {
        {"numbers", "b,2\na,10\nc,9\n", {1, false, false}, "b,2\nc,9\na,10\n"},
        {"one text value makes it text", "b,2\na,10\nc,9\nd,n/a\n", {1, false, false}, "a,10\nb,2\nc,9\nd,n/a\n"},
        {"header kept first", "v\n3\n1\n", {0, false, true}, "v\n1\n3\n"},
        {"text header sorted among data", "v\n3\n1\n", {0, false, false}, "1\n3\nv\n"},
        {"empties last ascending", "x, \n\ny,1\nz\nw,0\n", {1, false, false}, "w,0\ny,1\nx, \n\nz\n"},
        {"empties last descending", "x, \n\ny,1\nz\nw,0\n", {1, true, false}, "y,1\nw,0\nx, \n\nz\n"},
        {"equal text keeps order", "Apple,1\napple,2\nAPPLE,3\n", {0, true, false}, "Apple,1\napple,2\nAPPLE,3\n"},
        {"values, exponents, -0", "0\n-0\n1e1\n-2.5\n3\n", {0, false, false}, "-2.5\n-0\n0\n3\n1e1\n"},
        {"moved last record gets header break", "h\r\nb\r\na", {0, false, true}, "h\r\na\r\nb\r\n"},
        {"moved last record gets first break", "b\r\nc\na", {0, false, false}, "a\r\nb\r\nc\n"},
        {"last stays last unchanged", "a\nb", {0, false, false}, "a\nb"},
        {"one record", "x,1", {1, false, false}, "x,1"},
        {"only a header", "h\n", {0, false, true}, "h\n"},
        {"quoted key", "\"b\"\"\",1\n\"a\",2\n", {0, false, false}, "\"a\",2\n\"b\"\"\",1\n"},
        {"unicode lower, bytes of UTF-8", "Émile\néclair\nzed\nÉCLAIR\n", {0, false, false}, "zed\néclair\nÉCLAIR\nÉmile\n"},
        {"key cut at 256 characters", std::string(256, 'k') + "b,1\n" + std::string(256, 'K') + "a,2\n", {0, false, false},
         std::string(256, 'k') + "b,1\n" + std::string(256, 'K') + "a,2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Even these small tables run with a tiny tuning as well, and must give the same text.
        for (const SortTuning& tuning : {SortTuning{}, SortTuning{100, 2, std::nullopt}}) {
            const Sorted got = run_sort(test::tree_of_bytes(c.text), Dialect{}, c.sort, tuning);
            ASSERT_TRUE(got.result);
            EXPECT_EQ(got.out, c.want);
        }
    }
}

TEST(TableSort, PrefixAndUtf16Breaks) {
    const std::string text = "sep=;\nk;v\nb;2\na;1";
    const std::string bytes = test::encoded(test::kLe, text);
    Dialect d;
    d.delim = ';';
    // The data starts after the 2 bytes that precede the encoded text and the 6 units of the sep
    // line, 12 bytes. Everything before that offset is copied unchanged, and the header is the k;v
    // row.
    d.start = 2 + 12;
    const Sorted got = run_sort(test::tree_of_bytes(bytes, test::kLe), d, {1, false, true});
    ASSERT_TRUE(got.result);
    EXPECT_EQ(got.out, test::encoded(test::kLe, "sep=;\nk;v\na;1\nb;2\n"));
}

TEST(TableSort, FailuresLeaveOnlyThePrefix) {
    std::string big = "pre\n";
    // The multiplier shares no factor with 30011, so all 30000 keys are different and come in
    // scattered order.
    for (int i = 0; i < 30000; ++i) big += std::to_string((i * 7919) % 30011) + ",v\n";
    Dialect d;
    d.start = 4;
    const PieceTree tree = test::tree_of_bytes(big);

    CancelFlag cancel;
    // The flag is set before the sort begins, yet the prefix is still written. No record may
    // follow it.
    cancel.set();
    const Sorted c = run_sort(tree, d, {0, false, false}, {}, kWalkWindow, cancel);
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().kind, RewriteFailureKind::Cancelled);
    EXPECT_EQ(c.out, "pre\n");

    // The read error comes partway through the table, before the order of the records is known, so
    // only the prefix may be out.
    test::FailingText failing(big, test::kUtf8, 150'000);
    Sorted f;
    f.result = sort_table(failing.text, d, {0, false, false}, [&](std::string_view b) -> IoStatus {
        f.out += b;
        return {};
    }, CancelFlag(), nullptr, {1000, 4, std::nullopt}, 4096);
    ASSERT_FALSE(f.result);
    EXPECT_EQ(f.result.error().kind, RewriteFailureKind::ReadFailed);
    EXPECT_EQ(f.result.error().message, "could not read the document");
    EXPECT_EQ(f.out, "pre\n");

    // The third tuning value is set only here. The sink never fails, so the ENOSPC comes from the
    // sort's own work, and it is still reported as a write failure.
    const Sorted full = run_sort(tree, d, {0, false, false}, {1000, 4, 50'000});
    ASSERT_FALSE(full.result);
    EXPECT_EQ(full.result.error().kind, RewriteFailureKind::WriteFailed);
    ASSERT_TRUE(full.result.error().io);
    EXPECT_EQ(full.result.error().io->os_code, ENOSPC);

    // Cancel once writing has begun: the output stops, the outcome is cancelled.
    std::string bigger;
    // The text must be large enough to need more than one sink call. Otherwise the first call
    // would already deliver everything and the size check below would fail.
    for (int i = 0; i < 200000; ++i) bigger += std::to_string((i * 7919) % 200003) + ",v\n";
    const PieceTree large = test::tree_of_bytes(bigger);
    CancelFlag late;
    Sorted w;
    w.result = sort_table(large, Dialect{}, {0, false, false}, [&](std::string_view b) -> IoStatus {
        w.out += b;
        late.set();
        return {};
    }, late, nullptr, {});
    ASSERT_FALSE(w.result);
    EXPECT_EQ(w.result.error().kind, RewriteFailureKind::Cancelled);
    EXPECT_GT(w.out.size(), 0u);
    EXPECT_LT(w.out.size(), bigger.size());
}

}  // namespace
}  // namespace quorvel
