#include "table/row_index.h"

#include <gtest/gtest.h>
#include "support/wait.h"

#include "table/table_fixture.h"

namespace quorvel {
namespace {

using test::Cells;

struct Record {
    std::uint64_t start;
    std::uint64_t next;
};

std::vector<Record> walk_spans(const PieceTree& tree, const Dialect& d) {
    std::vector<Record> out;
    for_each_record(tree, d, 0, tree.len(), CancelFlag(), nullptr, [&](const WalkRecord& r) {
        out.push_back({r.start, r.next});
        return true;
    });
    return out;
}

std::shared_ptr<const RowIndex> built(const PieceTree& tree, const Dialect& d, const RowIndexTuning& tuning = {}) {
    RowIndexSlot slot;
    EXPECT_EQ(build_row_index(tree, d, CancelFlag(), nullptr, slot, {}, tuning), WalkOutcome::Done);
    return slot.load();
}

// The quote state before each block start, by a plain per-unit reading of the text.
std::vector<QuoteState> reference_states(const std::string& bytes, const Encoding& enc, std::uint64_t data_start) {
    // Blocks before the one holding the data start have state 0.
    std::vector<QuoteState> out((data_start + kRowIndexBlock - 1) >> kRowIndexBlockShift, QuoteState::FieldStart);
    const std::size_t w = enc.unit();
    QuoteState s = QuoteState::FieldStart;
    for (std::uint64_t p = data_start; p + w <= bytes.size(); p += w) {
        if (p % kRowIndexBlock == 0) out.push_back(s);
        const std::uint32_t u = read_unit(enc.kind, reinterpret_cast<const unsigned char*>(bytes.data()) + p);
        const bool quote = u == '"';
        const bool ends = u == ',' || u == (enc.cr_only ? 0x0Du : 0x0Au);
        if (s == QuoteState::Quoted) {
            if (quote) s = QuoteState::QuoteInQuoted;
        } else if (quote && s != QuoteState::Unquoted) {
            s = QuoteState::Quoted;
        } else {
            s = ends ? QuoteState::FieldStart : QuoteState::Unquoted;
        }
    }
    return out;
}

// Random tables with multi-line quoted fields across many blocks: the state bytes, the row of
// any offset and the row-by-row reading agree with the record walk, for every form and window.
TEST(RowIndex, AgreesWithTheWalkOnRandomMultilineTables) {
    std::mt19937_64 rng(104);
    for (const test::TableForm& form : test::table_forms()) {
        Cells rows = test::random_table(rng, form, 3000, 6);
        for (std::size_t i = 0; i < rows.size(); i += 97) rows[i].push_back(std::string(30'000, 'L') + form.brk + "z");
        // Quotes that are text (inside unquoted fields, after a closing quote) between well-formed
        // stretches, so that both the chunked and the unit-by-unit scans run.
        std::string bytes = test::table_bytes(form, Dialect{}, rows, true);
        std::string odd;
        for (int i = 0; i < 3000; ++i) odd += std::string("ab\"c,\"x\"y\"z,d\"") + (i % 5 ? "" : "\"") + form.brk;
        bytes += test::encoded(form.enc, odd).substr(form.enc.content_start);
        bytes += test::table_bytes(form, Dialect{}, rows, true).substr(form.enc.content_start);
        test::TextKinds texts(bytes, form.enc);
        const PieceTree& tree = texts.reference();
        const std::vector<Record> records = walk_spans(tree, Dialect{});
        for (const std::uint64_t window : {std::uint64_t{65'536}, std::uint64_t{100'002}, kWalkWindow}) {
            SCOPED_TRACE(std::string(form.name) + " window " + std::to_string(window));
            const auto index = built(tree, Dialect{}, {window, 65'536});
            ASSERT_TRUE(index->complete);
            EXPECT_TRUE(index->multiline);
            EXPECT_EQ(index->covered, bytes.size());
            const std::vector<QuoteState> want = reference_states(bytes, form.enc, index->data_start);
            ASSERT_GE(index->states.size(), want.size());
            std::vector<std::uint8_t> starts(index->states.size(), 0);
            for (const Record& r : records)
                starts[r.start >> 16] |= r.start % kRowIndexBlock == 0 ? kBlockRecordAtStart : kBlockRecordInside;
            for (std::size_t k = 0; k < want.size(); ++k) {
                EXPECT_EQ(index->states[k] & 3, static_cast<std::uint8_t>(want[k])) << "block " << k;
                EXPECT_EQ(index->states[k] & 12, starts[k]) << "block " << k;
            }
        }
        const auto index = built(tree, Dialect{});
        // Every record read row by row from the first.
        TableRow row = index->record_at(tree, 0);
        for (std::size_t i = 0; i < records.size(); ++i) {
            ASSERT_EQ(row.start, records[i].start) << form.name << " record " << i;
            EXPECT_EQ(row.next, records[i].next);
            EXPECT_TRUE(row.at_record_start);
            row = index->next_record(tree, row);
        }
        EXPECT_EQ(row.status, RowStatus::Cut);  // at the text end
        EXPECT_EQ(index->next_record(tree, row).status, RowStatus::NoRow);
        // The row of offsets spread over the text, block seams included.
        std::size_t r = 0;
        for (std::uint64_t off = index->data_start; off < bytes.size(); off += (off % 3 == 0 ? 4093 : 65'535)) {
            while (records[r].next <= off) ++r;
            const TableRow got = index->record_at(tree, off);
            ASSERT_EQ(got.start, records[r].start) << form.name << " offset " << off;
            EXPECT_EQ(got.next, records[r].next);
        }
    }
}

// Random bytes over the machine's alphabet (quotes in every position, delimiters, breaks): the
// chunked scan and the unit-by-unit scan must give the same state bytes as a plain reading.
TEST(RowIndex, RandomQuoteSoupAgreesWithAPlainReading) {
    std::mt19937_64 rng(1041);
    for (const Encoding& enc : {test::kUtf8, test::kCrOnly}) {
        for (const int quote_weight : {1, 4, 30}) {
            std::string bytes;
            const std::string alphabet = std::string(quote_weight, '"') + "aaaaaaaaaa,,,\n\r";
            while (bytes.size() < 400'000) bytes += alphabet[rng() % alphabet.size()];
            test::TextKinds texts(bytes, enc);
            const PieceTree& tree = texts.reference();
            const std::vector<Record> records = walk_spans(tree, Dialect{});
            for (const std::uint64_t window : {std::uint64_t{65'536}, std::uint64_t{77'777}, kWalkWindow}) {
                SCOPED_TRACE(std::string(enc.cr_only ? "cr-only" : "lf") + " quotes " + std::to_string(quote_weight) +
                             " window " + std::to_string(window));
                const auto index = built(tree, Dialect{}, {window, kRowIndexPublishEvery});
                const std::vector<QuoteState> want = reference_states(bytes, enc, 0);
                std::vector<std::uint8_t> starts(index->states.size(), 0);
                for (const Record& r : records)
                    starts[r.start >> 16] |= r.start % kRowIndexBlock == 0 ? kBlockRecordAtStart : kBlockRecordInside;
                ASSERT_GE(index->states.size(), want.size());
                for (std::size_t k = 0; k < want.size(); ++k) {
                    EXPECT_EQ(index->states[k] & 3, static_cast<std::uint8_t>(want[k])) << "block " << k;
                    EXPECT_EQ(index->states[k] & 12, starts[k]) << "block " << k;
                }
                std::size_t r = 0;
                for (std::uint64_t off = 0; off < bytes.size(); off += 9973) {
                    while (records[r].next <= off) ++r;
                    if (records[r].next - records[r].start > kRowIndexBlock) continue;  // shown in cut rows
                    EXPECT_EQ(index->record_at(tree, off).start, records[r].start) << "offset " << off;
                }
            }
        }
    }
}

TEST(RowIndex, BlockSeamsDataStartAndExactLength) {
    // Records of 64 bytes: one starts exactly at 65,536, whether that falls inside a window or at
    // a window's end; the text is exactly two blocks long, so one more byte follows.
    std::string bytes;
    while (bytes.size() < 2 * kRowIndexBlock) bytes += std::string(61, 'a') + ",b\n";
    ASSERT_EQ(bytes.size(), 2 * kRowIndexBlock);
    test::TextKinds texts(bytes, test::kUtf8);
    for (const std::uint64_t window : {std::uint64_t{65'536}, std::uint64_t{40'000}, kWalkWindow}) {
        SCOPED_TRACE(window);
        const auto index = built(texts.reference(), Dialect{}, {window, kRowIndexPublishEvery});
        EXPECT_EQ(index->states, (std::vector<std::uint8_t>{kBlockRecordAtStart | kBlockRecordInside,
                                                              kBlockRecordAtStart | kBlockRecordInside,
                                                              kBlockRecordAtStart}));
    }
    // A data start in the middle of block 3: four bytes, the last with bit 3; any offset before it
    // gives the data start.
    std::string long_text;
    while (long_text.size() < 6 * kRowIndexBlock) long_text += "x,y\n";
    const std::uint64_t start = 3 * kRowIndexBlock + 100;
    test::TextKinds longer(long_text, test::kUtf8);
    const PieceTree& tree = longer.reference();
    const Dialect d{',', '"', start};
    RowIndexSlot slot;
    // Stop after the first window: the partial index shows the first blocks.
    CancelFlag cancel;
    EXPECT_EQ(build_row_index(tree, d, cancel, nullptr, slot, [&] { cancel.set(); }, {65'536, 1}),
              WalkOutcome::Cancelled);
    const auto partial = slot.load();
    ASSERT_FALSE(partial->complete);
    EXPECT_EQ(partial->covered, start + 65'536);
    EXPECT_EQ(std::vector<std::uint8_t>(partial->states.begin(), partial->states.begin() + 4),
              (std::vector<std::uint8_t>{0, 0, 0, kBlockRecordInside}));
    EXPECT_EQ(partial->record_at(tree, 10).start, start);
    const auto index = built(tree, d);
    EXPECT_EQ(index->record_at(tree, 10).start, start);
    EXPECT_EQ(index->record_at(tree, start + 5), (TableRow{start + 4, start + 7, start + 8, true, RowStatus::Ended}));
    // Without quotes every state is FieldStart or Unquoted.
    for (const std::uint8_t s : index->states) EXPECT_LE(s & 3, 1);
}

TEST(RowIndex, LongRecordsAreShownInCutRowsReadInTheRightState) {
    // A quoted field of 300 KiB full of line breaks, then a normal row: the rows are cut at the
    // read limit and the continuation that closes the quote ends where the record ends.
    std::string quoted = "\"";
    while (quoted.size() < 300'000) quoted += "inside line\n";
    const std::string bytes = "h1,h2\n1," + quoted + "\",tail\nnext,row\n";
    test::TextKinds texts(bytes, test::kUtf8);
    for (const auto& [name, tree] : texts.cases()) {
        SCOPED_TRACE(name);
        const auto index = built(tree, Dialect{});
        std::vector<TableRow> rows;
        for (TableRow row = index->record_at(tree, 0); row.status != RowStatus::NoRow && row.start < bytes.size();
             row = index->next_record(tree, row))
            rows.push_back(row);
        ASSERT_GE(rows.size(), 4u);
        EXPECT_EQ(rows.front().next, 6u);
        const std::uint64_t record = 6;
        const std::uint64_t record_end = bytes.find("next,row");
        EXPECT_EQ(rows[1].start, record);
        EXPECT_EQ(rows[1].status, RowStatus::Cut);
        EXPECT_LE(rows[1].next - rows[1].start, 2 * kRowIndexBlock + 2);
        for (std::size_t i = 2; i + 2 < rows.size(); ++i) {
            EXPECT_EQ(rows[i].status, RowStatus::Cut);
            EXPECT_FALSE(rows[i].at_record_start);
            EXPECT_EQ(rows[i].start, rows[i - 1].next);
        }
        EXPECT_EQ(rows[rows.size() - 2].status, RowStatus::Ended);
        EXPECT_EQ(rows[rows.size() - 2].next, record_end);
        EXPECT_EQ(rows.back().start, record_end);
        EXPECT_TRUE(rows.back().at_record_start);
        // An offset deep inside the long record gives a row that starts at a block start.
        const TableRow deep = index->record_at(tree, 200'000);
        EXPECT_EQ(deep.start % kRowIndexBlock, 0u);
        EXPECT_FALSE(deep.at_record_start);
        EXPECT_LE(deep.start, 200'000u);
    }
}

TEST(RowIndex, ReadFailureKeepsThePublishedIndex) {
    std::string bytes;
    while (bytes.size() < 300'000) bytes += "a,b\n";
    test::FailingText failing(bytes, test::kUtf8, 200'000);
    RowIndexSlot slot;
    int repaints = 0;
    EXPECT_EQ(build_row_index(failing.text, Dialect{}, CancelFlag(), nullptr, slot, [&] { ++repaints; },
                              {65'536, 65'536}),
              WalkOutcome::ReadFailed);
    EXPECT_GE(repaints, 1);
    EXPECT_FALSE(slot.load()->complete);
    EXPECT_GE(slot.load()->covered, 65'536u);
}

TEST(RowIndex, JobPublishesTheCompleteIndex) {
    test::TextKinds texts("a,b\n\"x\ny\",z\n", test::kUtf8);
    auto slot = std::make_shared<RowIndexSlot>();
    std::atomic<bool> painted{false};
    start_row_index_job(texts.reference(), Dialect{}, slot, [&] { painted = true; });
    test::wait_until([&] { return painted.load(); });
    ASSERT_TRUE(painted);
    const auto index = slot->load();
    EXPECT_TRUE(index->complete);
    EXPECT_TRUE(index->multiline);
    EXPECT_EQ(index->record_at(*&texts.reference(), 7).start, 4u);
}

}  // namespace
}  // namespace quorvel
