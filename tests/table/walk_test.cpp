/*
 * Drives for_each_record over documents whose records are known and checks what reaches the
 * visitor: cell texts, record spans, field counts and the final outcome. The same document is
 * walked with several window sizes, because the result must not depend on where a window ends.
 * Cells are compared through walked_cells, which reads the fields back inside the visitor, while
 * spans and counts are collected by visitors of their own. A visitor returns true to go on and
 * false to stop, and the outcome tells a finished walk from a stopped, cancelled or failed one.
 */
#include "table/walk.h"

#include <gtest/gtest.h>

#include "table/table_fixture.h"

namespace quorvel {
namespace {

using test::Cells;

// Every form, every source kind and window sizes that put seams inside fields, units and CR LF
// pairs agree with the cells the table was written from.
TEST(RecordWalk, RandomTablesAgreeAcrossFormsSourcesAndWindows) {
    // The fixed seed makes a failure repeatable. Adding or reordering draws changes all the tables
    // that follow.
    std::mt19937_64 rng(11);
    for (const test::TableForm& form : test::table_forms()) {
        // The random cells can contain commas and semicolons, so the same kind of text needs
        // quoting under one delimiter and not under another.
        for (const std::uint8_t delim : {',', ';', '\t'}) {
            for (const bool final_break : {true, false}) {
                const Dialect d{delim, '"', 0};
                const Cells rows = test::random_table(rng, form, 40, 5);
                const std::string bytes = test::table_bytes(form, d, rows, final_break);
                test::TextKinds texts(bytes, form.enc);
                for (const auto& [name, tree] : texts.cases()) {
                    // A window of 1 byte is smaller than a CR LF pair or a UTF-16 unit, and 3 and
                    // 7 are odd, so their multiples do not line up with two-byte units.
                    for (const std::uint64_t window : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{7}, std::uint64_t{64}, kWalkWindow}) {
                        SCOPED_TRACE(std::string(form.name) + " " + name + " delim " + std::to_string(delim) +
                                     (final_break ? " final break" : " no final break") + " window " +
                                     std::to_string(window));
                        // Starts as a value other than Done, so that the check below passes only
                        // if the walk has set it. The walk runs within the first EXPECT_EQ, hence
                        // the order of the two checks.
                        WalkOutcome outcome = WalkOutcome::Stopped;
                        EXPECT_EQ(test::walked_cells(tree, d, window, outcome), rows);
                        EXPECT_EQ(outcome, WalkOutcome::Done);
                    }
                }
            }
        }
    }
}

// Record spans cover the text without gaps, and the last field of a record never keeps the CR of
// a CR LF end, while a quoted CR LF stays in the field.
TEST(RecordWalk, SpansEdgesAndCrRules) {
    struct Case {
        const char* name;
        Encoding enc;
        std::string text;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> records;  // (start, next)
        Cells cells;
    };
    // Offsets are bytes of the document, and next is where the following record starts, behind the
    // break. "a,b\\n" thus spans 0 to 4. After a byte-order mark the first record starts at 3 in
    // UTF-8 and at 2 in UTF-16, although the walk is asked to start at 0. An empty text has no
    // record, but a lone break is one record with one empty field. In UTF-16LE the bytes 2C 0A are
    // a single character, not a comma and a line feed, and a last odd byte makes no record. These
    // texts hold zero bytes, so they need an explicit length.
    const std::vector<Case> cases = {
        {"final break", test::kUtf8, "a,b\nc\n", {{0, 4}, {4, 6}}, {{"a", "b"}, {"c"}}},
        {"no final break keeps a trailing CR", test::kUtf8, "a\r\nb\r", {{0, 3}, {3, 5}}, {{"a"}, {"b\r"}}},
        {"quoted CR LF", test::kUtf8, "\"x\r\ny\",z\r\n", {{0, 10}}, {{"x\r\ny", "z"}}},
        {"cr-only", test::kCrOnly, "a\nb\rc", {{0, 4}, {4, 5}}, {{"a\nb"}, {"c"}}},
        {"empty", test::kUtf8, "", {}, {}},
        {"only a break", test::kUtf8, "\n", {{0, 1}}, {{""}}},
        {"bom", test::kUtf8Bom, "\xEF\xBB\xBFh\n1\n", {{3, 5}, {5, 7}}, {{"h"}, {"1"}}},
        {"utf16le unit 0x0A2C is text", test::kLe,
         std::string("\xFF\xFE", 2) + std::string("\x2C\x0A", 2) + std::string(",\0b\0\n\0", 6), {{2, 10}},
         {{"\u0A2C", "b"}}},
        {"utf16le odd trailing byte", test::kLe, std::string("\xFF\xFE" "a\0\n\0x", 7), {{2, 6}}, {{"a"}}},
    };
    for (const Case& c : cases) {
        test::TextKinds texts(c.text, c.enc);
        for (const auto& [name, tree] : texts.cases()) {
            for (const std::uint64_t window : {std::uint64_t{1}, std::uint64_t{3}, kWalkWindow}) {
                SCOPED_TRACE(std::string(c.name) + " " + name + " window " + std::to_string(window));
                std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
                const WalkOutcome outcome = for_each_record(
                    tree, Dialect{}, 0, tree.len(), CancelFlag(), nullptr,
                    [&](const WalkRecord& r) {
                        // The two offsets are copied out because they are compared after the walk
                        // has ended.
                        spans.emplace_back(r.start, r.next);
                        return true;
                    },
                    window);
                EXPECT_EQ(outcome, WalkOutcome::Done);
                EXPECT_EQ(spans, c.records);
                // A second walk over the same tree compares the cells, since the first one looked
                // at spans alone.
                WalkOutcome again = WalkOutcome::Stopped;
                EXPECT_EQ(test::walked_cells(tree, Dialect{}, window, again), c.cells);
            }
        }
    }
}

// Records across the 64 KiB block and 4 MiB window seams, inside quotes and not, with the
// program's window and a small one.
TEST(RecordWalk, RecordsAcrossBlockAndWindowSeams) {
    // Indexes 1 and 4 of table_forms are CRLF in UTF-8 and in UTF-16LE, forms in which a seam can
    // split the break, and in the second also a unit. Reordering that list changes what is tested
    // here.
    for (const test::TableForm& form : {test::table_forms()[1], test::table_forms()[4]}) {
        Cells rows;
        std::string plain;
        std::uint64_t size = 0;
        // size estimates the encoded bytes, so the document ends up longer than one program window
        // in either form. UTF-16 gets there with about half the rows.
        for (int i = 0; size < kWalkWindow + 200'000; ++i) {
            // Each seventh row has a cell of 70,000 characters, longer than a 65,536-byte block,
            // so it has to cross a block seam wherever it starts.
            std::string big(i % 7 == 0 ? 70'000 : 900, static_cast<char>('a' + i % 26));
            // The delimiter, break and quote force the cell to be quoted. Rows 0, 21, 42 and so on
            // are both long and quoted, which puts seams inside quotes.
            if (i % 3 == 0) big += "," + std::string(form.brk) + "\"";
            rows.push_back({std::to_string(i), big, "x"});
            size += big.size() * form.enc.unit() + 16;
        }
        const std::string bytes = test::table_bytes(form, Dialect{}, rows, false);
        test::SourceKinds kinds(bytes);
        const PieceTree tree = test::tree_over(kinds.cases().front().source, form.enc);
        // With the smaller window one long record does not fit in a window and has to be carried
        // over into the next.
        for (const std::uint64_t window : {std::uint64_t{65'536}, kWalkWindow}) {
            SCOPED_TRACE(std::string(form.name) + " window " + std::to_string(window));
            WalkOutcome outcome = WalkOutcome::Stopped;
            EXPECT_EQ(test::walked_cells(tree, Dialect{}, window, outcome), rows);
            EXPECT_EQ(outcome, WalkOutcome::Done);
        }
    }
}

TEST(RecordWalk, RangeProgressCancelStopAndReadFailure) {
    std::string bytes = "sep=;\n";
    for (int i = 0; i < 3000; ++i) bytes += std::to_string(i) + ";v\n";
    // The text is 19,896 bytes long, so the failure point lies inside it. With windows of 4096
    // bytes some records are handed on before the read fails, but not the full 3001.
    test::FailingText failing(bytes, test::kUtf8, 15000);
    std::uint64_t records = 0;
    // The comma expression counts the record and then returns true, so this visitor never stops
    // the walk.
    const auto count = [&](const WalkRecord&) { return ++records, true; };
    EXPECT_EQ(for_each_record(failing.text, Dialect{';', '"', 0}, 0, bytes.size(), CancelFlag(), nullptr, count, 4096),
              WalkOutcome::ReadFailed);
    EXPECT_GT(records, 0u);
    EXPECT_LT(records, 3001u);
    // Clears the failure, because the walks below reuse the same text and must be able to read it
    // to the end.
    test::set_fail_at(*failing.shared, std::nullopt);

    CancelFlag cancel;
    cancel.set();
    records = 0;
    // A flag set beforehand ends the walk before the first record.
    EXPECT_EQ(for_each_record(failing.text, Dialect{}, 0, 100, cancel, nullptr, count), WalkOutcome::Cancelled);
    EXPECT_EQ(records, 0u);
    // Cancelled from inside: no record of a later window is handed on.
    CancelFlag later;
    records = 0;
    EXPECT_EQ(for_each_record(
                  failing.text, Dialect{}, 0, bytes.size(), later, nullptr,
                  [&](const WalkRecord&) { return later.set(), ++records, true; }, 4096),
              WalkOutcome::Cancelled);
    // The first 4096 bytes hold 701 records: the sep line, 100 numbers of one or two digits and
    // 600 of three. Two windows hold more than 1300. The bound of 1000 therefore lets the window
    // in progress run out but not a second one.
    EXPECT_LT(records, 1000u);

    int n = 0;
    // The visitor returns false on its third call, so the record that stops the walk has itself
    // been delivered.
    EXPECT_EQ(for_each_record(failing.text, Dialect{}, 0, bytes.size(), CancelFlag(), nullptr,
                              [&](const WalkRecord&) { return ++n < 3; }),
              WalkOutcome::Stopped);
    EXPECT_EQ(n, 3);
    // The walk starts at the later of `from` and the dialect's start, and reports progress in
    // absolute offsets.
    const ProgressPair progress = ProgressPair::new_pair(0);
    std::uint64_t first = UINT64_MAX;
    // The range starts at 2, but the dialect's start of 6 is later and wins, which skips the six
    // bytes of "sep=;\\n".
    EXPECT_EQ(for_each_record(
                  failing.text, Dialect{';', '"', 6}, 2, bytes.size(), CancelFlag(), &progress,
                  [&](const WalkRecord& r) { return first = std::min(first, r.start), true; }, 4096),
              WalkOutcome::Done);
    EXPECT_EQ(first, 6u);
    // Both counters end at the document size, not at the size less the 6 skipped bytes.
    EXPECT_EQ(progress.total.get(), bytes.size());
    EXPECT_EQ(progress.done.get(), bytes.size());
    records = 0;
    // An empty range is a finished walk without records, not an error.
    EXPECT_EQ(for_each_record(failing.text, Dialect{}, bytes.size(), bytes.size(), CancelFlag(), nullptr, count),
              WalkOutcome::Done);
    EXPECT_EQ(records, 0u);
}

// A record keeps at most kRecordFieldCap field spans and says when it had more, wherever its
// delimiters fall against the windows; the next record starts afresh.
TEST(RecordWalk, FieldsPastTheCapAreCountedNotKept) {
    struct Seen {
        std::size_t fields;
        bool too_many;
        // Lets the whole list of records be compared with == at the end.
        bool operator==(const Seen&) const = default;
    };
    // A line with n delimiters has n + 1 fields, so kRecordFieldCap - 1 commas fill the cap
    // exactly and one more comma goes past it.
    const std::string at_cap(kRecordFieldCap - 1, ',');
    const std::string past_cap(kRecordFieldCap, ',');
    struct Case {
        const char* name;
        std::string text;
        std::vector<Seen> want;
    };
    // fields stays at the cap when there are more, and too_many_fields alone tells the two apart.
    // The short record "a,b" behind a long one shows that neither the count nor the flag carries
    // over.
    const std::vector<Case> cases = {
        {"at the cap", at_cap + "\na,b\n", {{kRecordFieldCap, false}, {2, false}}},
        {"one past the cap", past_cap + "\na,b\n", {{kRecordFieldCap, true}, {2, false}}},
        {"past the cap without a final break", "a\n" + past_cap + past_cap, {{1, false}, {kRecordFieldCap, true}}},
        {"at the cap without a final break", at_cap, {{kRecordFieldCap, false}}},
    };
    for (const Case& c : cases) {
        const PieceTree tree = test::tree_over(test::SourceKinds(c.text).cases().front().source, test::kUtf8);
        for (const std::uint64_t window : {std::uint64_t{65'536}, kWalkWindow}) {
            SCOPED_TRACE(std::string(c.name) + " window " + std::to_string(window));
            std::vector<Seen> seen;
            const WalkOutcome outcome = for_each_record(tree, Dialect{}, 0, tree.len(), CancelFlag(), nullptr,
                                                        [&](const WalkRecord& r) {
                                                            seen.push_back({r.fields.size(), r.too_many_fields});
                                                            return true;
                                                        },
                                                        window);
            EXPECT_EQ(outcome, WalkOutcome::Done);
            EXPECT_TRUE(seen == c.want);
        }
    }
}

}  // namespace
}  // namespace quorvel
