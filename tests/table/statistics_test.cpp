/*
 * Computes the statistics of a table column twice and demands equal results: once with
 * csv_column_stats, which reads the encoded document, and once with reference_stats, which works
 * on the cells the document was written from. The random test takes that comparison through the
 * table forms, source kinds and window sizes of the fixture, with and without a header. The other
 * tests use small or oversized tables whose results can be worked out by hand, and cover the
 * limits on distinct values and cell size, cancelling and a failed read.
 */
#include "table/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "table/table_fixture.h"

namespace quorvel {
namespace {

using test::Cells;

}  // namespace

// gtest finds this printer by argument-dependent lookup, which ignores unnamed namespaces, so it
// has to stand in quorvel itself; moved below, failures would no longer print through it. An
// absent min or max prints as -999, the same as a real value of -999.
void PrintTo(const ColumnStats& s, std::ostream* os) {
    *os << "{col " << s.col << " name '" << s.name << "' rows " << s.rows << " empty " << s.empty << " numeric "
        << s.numeric << " sum " << s.sum << " min " << s.min.value_or(-999) << " max " << s.max.value_or(-999)
        << " longest " << s.longest << " distinct " << s.distinct << (s.distinct_capped ? " capped" : "") << " top";
    for (const auto& [k, n] : s.top) *os << " '" << k << "':" << n;
    *os << " capped cells " << s.capped_cells << "}";
}

namespace {

// The statistics of a column computed from the cells in memory.
ColumnStats reference_stats(const Cells& rows, std::size_t col, bool header) {
    ColumnStats s;
    s.col = col;
    std::map<std::string, std::uint64_t> counts;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // A row too short for the column yields the empty text here, so it still counts in both
        // rows and empty.
        const std::string cell = test::cell_of(rows[r], col);
        if (header && r == 0) {
            s.name = cell;
            continue;
        }
        ++s.rows;
        // Empty cells stop here, so they never reach longest, distinct or top.
        if (cell.empty()) {
            ++s.empty;
            continue;
        }
        std::uint64_t chars = 0;
        // key_end starts at the whole cell and moves only when the cell has more than
        // kStatsKeyChars characters, so shorter cells are their own key.
        std::size_t key_end = cell.size();
        for (std::size_t i = 0; i < cell.size(); ++i) {
            // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so chars counts
            // characters and not bytes: "é" is two bytes but adds one. The key is therefore cut at
            // a lead byte and never splits a character.
            if ((static_cast<unsigned char>(cell[i]) & 0xC0) == 0x80) continue;
            if (chars == kStatsKeyChars) key_end = std::min(key_end, i);
            ++chars;
        }
        s.longest = std::max(s.longest, chars);
        if (const auto x = parse_number_field(cell)) {
            ++s.numeric;
            s.sum += *x;
            // value_or(*x) lets the first number stand as its own minimum and maximum, and a
            // column without numbers keeps both absent.
            s.min = std::min(s.min.value_or(*x), *x);
            s.max = std::max(s.max.value_or(*x), *x);
        }
        ++counts[cell.substr(0, key_end)];
    }
    // Taken before the list is cut to kStatsTop, so it counts the values that drop out of top as
    // well.
    s.distinct = counts.size();
    std::vector<std::pair<std::string, std::uint64_t>> all(counts.begin(), counts.end());
    // The map hands over its keys in ascending byte order and the sort is stable, so values with
    // equal counts stay in that order. Plain std::sort could order ties differently and make the
    // comparison of top fail.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    all.resize(std::min<std::size_t>(all.size(), kStatsTop));
    s.top = all;
    return s;
}

TEST(ColumnStatistics, RandomTablesAgreeWithTheInMemoryReference) {
    std::mt19937_64 rng(109);
    for (const test::TableForm& form : test::table_forms()) {
        // Rows get one to four random cells, and the inserted number makes that two to five.
        // Columns 2 and 3 can thus be missing from a row, which exercises the short-row rule. The
        // numbers run from -5 to 14, about a third of them with ".25" appended.
        Cells rows = test::random_table(rng, form, 300, 4);
        // A numeric column with repeats gives sums, extremes and a meaningful top list.
        for (auto& row : rows) row.insert(row.begin(), std::to_string(static_cast<int>(rng() % 20) - 5) + (rng() % 3 ? "" : ".25"));
        const std::string bytes = test::table_bytes(form, Dialect{';', '"', 0}, rows, rng() % 2 == 0);
        for (const bool header : {false, true}) {
            std::vector<ColumnStats> want;
            for (std::size_t col = 0; col < 4; ++col) want.push_back(reference_stats(rows, col, header));
            test::for_each_table_path(bytes, form.enc, [&](const PieceTree& tree, std::uint64_t window) {
                for (std::size_t col = 0; col < 4; ++col) {
                    SCOPED_TRACE(std::string(form.name) + (header ? " header" : "") + " column " + std::to_string(col));
                    const auto got = csv_column_stats(tree, Dialect{';', '"', 0}, col, header, CancelFlag(), nullptr, window);
                    // ASSERT_TRUE returns from the lambda only, which protects the dereference
                    // below while the remaining paths still run.
                    ASSERT_TRUE(got.has_value());
                    // Sums of the same numbers in the same order are exactly equal (cells such as
                    // 1e342 overflow to infinities, whose sum may be not-a-number on both sides).
                    ColumnStats g = *got;
                    ColumnStats w = want[col];
                    // NaN compares unequal even to itself, so two matching NaN sums would fail the
                    // comparison. If just one side is NaN nothing is replaced and the mismatch
                    // still shows.
                    if (std::isnan(g.sum) && std::isnan(w.sum)) g.sum = w.sum = 0;
                    EXPECT_EQ(g, w);
                }
            });
        }
    }
}

TEST(ColumnStatistics, EdgeCases) {
    test::Texts texts("3\n4.5\n\nx\n3\n", test::kUtf8);
    // A reference into texts, which must therefore outlive it.
    const PieceTree& tree = texts.all.front().second;
    const auto s = csv_column_stats(tree, Dialect{}, 0, false, CancelFlag());
    ASSERT_TRUE(s.has_value());
    // The blank line counts as a row with an empty cell, while the final break adds no sixth row.
    // The sum is 3 + 4.5 + 3 = 10.5.
    EXPECT_EQ(s->rows, 5u);
    EXPECT_EQ(s->empty, 1u);
    EXPECT_EQ(s->numeric, 3u);
    EXPECT_EQ(s->sum, 10.5);
    EXPECT_EQ(s->min, 3);
    EXPECT_EQ(s->max, 4.5);
    EXPECT_EQ(s->longest, 3u);
    EXPECT_EQ(s->distinct, 3u);
    // "4.5" and "x" both occur once and come in key order after the more frequent "3".
    EXPECT_EQ(s->top, (std::vector<std::pair<std::string, std::uint64_t>>{{"3", 2}, {"4.5", 1}, {"x", 1}}));
    // A header shorter than the column gives an empty name; spaces keep their length and key.
    test::Texts header("a\n 7 ,x\n\"\",y\n", test::kUtf8);
    const auto h = csv_column_stats(header.all.front().second, Dialect{}, 0, true, CancelFlag());
    EXPECT_EQ(h->name, "a");
    EXPECT_EQ(h->rows, 2u);
    // The quoted empty field "" counts as empty just like a bare one, and " 7 " is numeric in
    // spite of its spaces.
    EXPECT_EQ(h->empty, 1u);
    EXPECT_EQ(h->numeric, 1u);
    EXPECT_EQ(h->longest, 3u);
    EXPECT_EQ(h->top.front().first, " 7 ");
    EXPECT_EQ(csv_column_stats(header.all.front().second, Dialect{}, 1, true, CancelFlag())->name, "");
    // Values sharing their first 200 characters are one value.
    const std::string long_a = std::string(200, 'a') + "1";
    const std::string long_b = std::string(200, 'a') + "2";
    test::Texts longer(long_a + "\n" + long_b + "\n", test::kUtf8);
    const auto l = csv_column_stats(longer.all.front().second, Dialect{}, 0, false, CancelFlag());
    EXPECT_EQ(l->distinct, 1u);
    EXPECT_EQ(l->top, (std::vector<std::pair<std::string, std::uint64_t>>{{std::string(200, 'a'), 2}}));
    // longest measures the whole cell of 201 characters, although the key stops at 200.
    EXPECT_EQ(l->longest, 201u);
    // An empty table.
    test::Texts empty("", test::kUtf8);
    const auto e = csv_column_stats(empty.all.front().second, Dialect{}, 0, true, CancelFlag());
    // With no record there is no header to take a name from, so asking for one changes nothing.
    EXPECT_EQ(*e, ColumnStats{});
}

TEST(ColumnStatistics, DistinctCapCellCapCancelAndReadFailure) {
    std::string bytes;
    // Fills the distinct values exactly to the limit. "new" is then one too many and is not
    // admitted, while "v7" is already known and goes on being counted.
    for (std::size_t i = 0; i < kStatsDistinctLimit; ++i) bytes += "v" + std::to_string(i) + "\n";
    bytes += "new\nv7\n";
    test::Texts texts(bytes, test::kUtf8);
    const auto s = csv_column_stats(texts.all.front().second, Dialect{}, 0, false, CancelFlag());
    EXPECT_TRUE(s->distinct_capped);
    EXPECT_EQ(s->distinct, kStatsDistinctLimit);
    EXPECT_EQ(s->top.front(), (std::pair<std::string, std::uint64_t>{"v7", 2}));
    EXPECT_EQ(s->rows, kStatsDistinctLimit + 2);

    // An unclosed quote makes one cell of 6 MiB: it is read as its first 4 MiB and said so.
    std::string open = "1\n\"" + std::string(6 << 20, '9') + "\n2\n";
    test::Texts big(open, test::kUtf8);
    const auto b = csv_column_stats(big.all.front().second, Dialect{}, 0, false, CancelFlag());
    // The break and the "2" after the nines lie inside the open quote, so they belong to the
    // second cell and make no third row.
    EXPECT_EQ(b->rows, 2u);
    EXPECT_EQ(b->capped_cells, 1u);
    // Just the "1" of the first row: the cut cell is not taken as a number, although the part read
    // is a run of digits.
    EXPECT_EQ(b->numeric, 1u);
    // The opening quote uses up one byte of the cap without being part of the value.
    EXPECT_EQ(b->longest, kCellReadCap - 1);

    CancelFlag cancel;
    cancel.set();
    // The flag is set before the call, and the caller gets an error rather than partial
    // statistics; a failed read is told apart by its own outcome.
    EXPECT_EQ(csv_column_stats(texts.all.front().second, Dialect{}, 0, false, cancel).error(), WalkOutcome::Cancelled);
    test::FailingText failing(bytes, test::kUtf8, 500'000);
    EXPECT_EQ(csv_column_stats(failing.text, Dialect{}, 0, false, CancelFlag()).error(), WalkOutcome::ReadFailed);
}

}  // namespace
}  // namespace quorvel
