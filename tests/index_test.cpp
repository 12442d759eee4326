/*
 * Checks the line index against a slow model: reference_breaks finds break offsets one unit at a
 * time, and reference_table turns them into running totals per block of B bytes. Generated
 * documents go through build_line_index or indexer_main on several source kinds, thread counts and
 * chunk sizes, and the table and lookups that come out are compared with the model. A second group
 * of tests serves an in-memory string through a reader with a hook, which can fail, delay or
 * cancel the read of a chosen chunk, and then checks where the table stops. Hooks may run on
 * several worker threads at once, so what they change is atomic or guarded by a mutex. The other
 * tests cover the index record by itself and the choice of the thread count.
 */
#include "index.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "encoding.h"
#include "file.h"
#include "support/source_kinds.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t B = kIndexBlockSize;

// ---- reference: the break rules spelled out one unit at a time ------------------------------

// Offsets of the first byte of every break unit.
std::vector<std::uint64_t> reference_breaks(const Encoding& enc, const std::string& bytes) {
    std::vector<std::uint64_t> at;
    // With cr_only set, LF is an ordinary character and only CR breaks a line. Without it a lone
    // CR is ordinary, and CR LF counts once, at its LF.
    const unsigned char unit = enc.cr_only ? 0x0D : 0x0A;
    if (!enc.utf16()) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (static_cast<unsigned char>(bytes[i]) == unit) at.push_back(i);
        }
        return at;
    }
    const bool le = enc.kind == EncodingKind::Utf16Le;
    // Steps by whole units from byte 0, so a two-byte mark at the front keeps the parity. The test
    // on i + 1 skips an odd last byte and also holds for empty input, where size() - 1 would wrap
    // around.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(bytes[le ? i : i + 1]);
        const auto hi = static_cast<unsigned char>(bytes[le ? i + 1 : i]);
        // Both halves must match: U+410A has the low byte 0A but is a letter, and only 000A is a
        // line feed.
        if (lo == unit && hi == 0) at.push_back(i);
    }
    return at;
}

// Entry i is the number of breaks that begin before byte i * B, and the last entry counts them
// all. With breaks at 5, B - 1 and B and a length of B + 1, the table is {0, 2, 3}. The breaks
// must be in ascending order.
std::vector<std::uint64_t> reference_table(const std::vector<std::uint64_t>& breaks, std::uint64_t len) {
    std::vector<std::uint64_t> table{0};
    // Carried over from block to block: the breaks ascend, so those counted for one block also lie
    // before the end of the next one.
    std::size_t k = 0;
    // Runs once for each block that starts inside the text. A partial last block therefore gets an
    // entry, a length of exactly B gives one block and not two, and length 0 leaves just the
    // leading 0.
    for (std::uint64_t end = B; end - B < len; end += B) {
        while (k < breaks.size() && breaks[k] < end) ++k;
        table.push_back(k);
    }
    return table;
}

// ---- documents ------------------------------------------------------------------------------

struct Doc {
    std::string name;
    Encoding enc;
    std::string bytes;
};

// Random lines of 0..max_len units drawn from `alphabet`, each ended by `brk`.
std::vector<std::u16string> random_lines(std::mt19937& rng, std::size_t total_units, std::size_t max_len,
                                         const std::u16string& alphabet, const std::u16string& brk) {
    std::vector<std::u16string> lines;
    std::size_t units = 0;
    // A length of 0 is possible, so empty lines and breaks directly after one another occur too.
    std::uniform_int_distribution<std::size_t> len_dist(0, max_len);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    // Stops after the first line that reaches total_units, so the result is never shorter than
    // asked but can be longer by up to max_len + brk.size() - 1 units. The last line also ends in
    // brk.
    while (units < total_units) {
        std::u16string line;
        const std::size_t n = len_dist(rng);
        for (std::size_t i = 0; i < n; ++i) line.push_back(alphabet[pick(rng)]);
        line += brk;
        units += line.size();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Keeps the low byte of each unit, so the alphabet and the break must stay below U+0100 to come
// through unchanged.
std::string as_bytes8(const std::vector<std::u16string>& lines) {
    std::string out;
    for (const auto& l : lines)
        for (char16_t c : l) out.push_back(static_cast<char>(c & 0xFF));
    return out;
}

std::string as_utf16(const std::vector<std::u16string>& lines, bool le, bool bom) {
    std::string out;
    // Writes one unit in the chosen byte order. U+0A41 becomes 41 0A in little endian and 0A 41 in
    // big endian.
    auto put = [&](char16_t c) {
        const char lo = static_cast<char>(c & 0xFF);
        const char hi = static_cast<char>(c >> 8);
        out.push_back(le ? lo : hi);
        out.push_back(le ? hi : lo);
    };
    // The mark goes through put as well, so its bytes come out in the same order as the text: FF
    // FE for little endian.
    if (bom) put(0xFEFF);
    for (const auto& l : lines)
        for (char16_t c : l) put(c);
    return out;
}

// Puts a CR at `cr_at` and an LF right after it, inside a run of letters.
void plant_crlf(std::string& bytes, std::size_t cr_at) {
    // Overwrites two bytes in place, so the length and all later offsets stay the same. The caller
    // must make sure that cr_at + 1 is inside the string.
    bytes[cr_at] = '\r';
    bytes[cr_at + 1] = '\n';
}

std::vector<Doc> documents() {
    // One generator with a fixed seed feeds the documents in turn, so a failure can be repeated.
    // Adding or reordering random documents changes the content of those that follow.
    std::mt19937 rng(1234);
    std::vector<Doc> docs;
    const Encoding utf8{};

    // The alphabet contains CR, which must not be counted here because the encoding breaks at LF.
    // A CR drawn last in a line also yields an accidental CR LF pair.
    docs.push_back({"utf8_lf", utf8, as_bytes8(random_lines(rng, 700'000, 300, u"abcxyz \t\r", u"\n"))});

    {
        // CR LF pairs, with pairs split across 64 KiB blocks and 128 KiB chunks.
        std::string bytes = as_bytes8(random_lines(rng, 600'000, 120, u"qwerty", u"\r\n"));
        // With cr_at = seam - 1 the CR is the last byte of one block and the LF the first byte of
        // the next. The break must be counted in the later block, where its LF lies. Any break
        // overwritten here does no harm, as the reference is computed from the final bytes.
        for (std::size_t seam : {B, 2 * B, 3 * B, 6 * B}) plant_crlf(bytes, seam - 1);
        docs.push_back({"utf8_crlf_seams", utf8, bytes});
    }

    {
        // Classic CR-only text: LF bytes inside lines are ordinary characters.
        std::string bytes = as_bytes8(random_lines(rng, 500'000, 200, u"mnop\n", u"\r"));
        docs.push_back({"cr_only", Encoding{0, EncodingKind::Utf8, true}, bytes});
    }

    {
        // Code units whose one byte is 0A or 0D: never breaks at the wrong parity.
        const std::u16string alphabet = u"ab\u0A41\u410A\u0D0A\u0A0D\u0A00\u000D";
        // In little endian, U+0A41 followed by U+0A00 gives the bytes 41 0A 00 0A. The pair 0A 00
        // in the middle looks like a line feed but sits at an odd offset, so a scan that ignores
        // unit boundaries would count one break too many.
        auto lines = random_lines(rng, 300'000, 150, alphabet, u"\n");
        docs.push_back({"utf16le_bom", Encoding{2, EncodingKind::Utf16Le, false}, as_utf16(lines, true, true)});
        docs.push_back({"utf16be", Encoding{0, EncodingKind::Utf16Be, false}, as_utf16(lines, false, false)});
        // Now the roles are swapped: LF joins the alphabet as an ordinary character, and the 000D
        // already in it becomes a real break inside the generated lines.
        auto cr_lines = random_lines(rng, 200'000, 150, alphabet + u"\n", u"\r");
        docs.push_back(
            {"utf16le_cr_only", Encoding{0, EncodingKind::Utf16Le, true}, as_utf16(cr_lines, true, false)});
    }

    {
        // Lines longer than a block, and whole blocks without a break.
        std::string bytes;
        // The 0 gives an empty line. The line of 200'000 spans several blocks, so some
        // neighbouring table entries are equal and a lookup has to get past blocks that add no
        // breaks.
        for (std::size_t n : {10u, 200'000u, 0u, 70'000u, 1u, 131'072u, 5u}) bytes += std::string(n, 'x') + "\n";
        // The text ends without a break, so the last line is found only by counting one line more
        // than there are breaks.
        bytes += std::string(300'000, 'y');
        docs.push_back({"long_lines_no_final_break", Encoding{0, EncodingKind::Windows1252, false}, bytes});
    }

    docs.push_back({"tiny", utf8, "a\nb"});
    docs.push_back({"exact_block", utf8, std::string(B - 1, 'z') + "\n"});
    // Every byte of the first block is a break, the highest count a block can hold. The table is
    // {0, B, B}; a 16-bit counter would wrap to 0 at 65,536.
    docs.push_back({"block_plus_one", utf8, std::string(B, '\n') + "q"});
    return docs;
}

struct Counter {
    // Shared with the callbacks made by notifier(), so a callback stays valid and counts into the
    // same number even when it is copied or outlives this object. It is atomic because a
    // notification may come from another thread.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    RepaintNotifier notifier() const {
        return [c = calls] { c->fetch_add(1); };
    }
};

// ---- tests ----------------------------------------------------------------------------------

TEST(LineIndexRecord, FromBlocksCutsCompletesAndEstimates) {
    struct Case {
        std::uint64_t len;
        // Running totals handed to from_blocks, beginning with the 0 of entry 0. They may be empty
        // or hold more entries than the length allows.
        std::vector<std::uint64_t> totals;
        std::size_t entries;
        bool complete;
        std::uint64_t indexed_bytes;
        double bytes_per_line;
    };
    // A length of B has room for 2 entries, so the 9 in {0, 3, 9} is cut off and the estimate is B
    // / 3. One byte more opens a second block: {0, 3, 9, 10} keeps 3 entries and the estimate is
    // (B + 1) / 9. With nothing indexed the estimate is 80, and with blocks indexed but no break
    // found the divisor is 1 instead of 0.
    const Case cases[] = {
        {0, {}, 1, true, 0, 80.0},
        {0, {0, 4}, 1, true, 0, 80.0},
        {B, {0, 3, 9}, 2, true, B, B / 3.0},
        {B + 1, {0, 3, 9, 10}, 3, true, B + 1, (B + 1) / 9.0},
        {200'000, {}, 1, false, 0, 80.0},
        {200'000, {0, 5}, 2, false, B, B / 5.0},
        {200'000, {0, 0, 0}, 3, false, 2 * B, 2.0 * B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "len " << c.len << ", " << c.totals.size() << " totals");
        auto index = LineIndex::from_blocks(c.len, c.totals);
        EXPECT_EQ(index->entry_count(), c.entries);
        EXPECT_EQ(index->complete(), c.complete);
        EXPECT_FALSE(index->failed());
        EXPECT_EQ(index->indexed_bytes(), c.indexed_bytes);
        EXPECT_DOUBLE_EQ(index->bytes_per_line(), c.bytes_per_line);
        // The last total that survives the cut, not the last one passed in. Empty totals act like
        // a lone 0.
        const std::uint64_t last = c.totals.empty() ? 0 : c.totals[c.entries - 1];
        EXPECT_EQ(index->indexed_lines(), last);
        if (c.complete) {
            EXPECT_EQ(index->elapsed(), LineIndex::Duration::zero());
            // The text after the last break is a line too, even when it is empty, so there is
            // always one line more than there are breaks.
            EXPECT_EQ(index->total_lines(), last + 1);
        } else {
            EXPECT_FALSE(index->elapsed().has_value());
            EXPECT_FALSE(index->total_lines().has_value());
        }
        // An entry takes 8 bytes, so the reported memory can't be less than what the entries need.
        EXPECT_GE(index->memory_bytes(), index->entry_count() * 8);
    }
}

TEST(LineIndexRecord, AClaimedSizeCostsNothingUntilItsEntriesArrive) {
    // A sparse file or a web server can claim a petabyte or more; the table must not be
    // reserved for it up front (2^50 bytes would be 128 GiB of entries).
    for (const std::uint64_t claimed : {std::uint64_t{1} << 50, std::uint64_t{1} << 60, UINT64_MAX}) {
        SCOPED_TRACE(testing::Message() << "claimed " << claimed);
        std::shared_ptr<LineIndex> index;
        // UINT64_MAX also tests the arithmetic: rounding a length up by first adding B - 1 would
        // wrap around and make the file look tiny.
        ASSERT_NO_THROW(index = LineIndex::from_blocks(claimed, {}));
        EXPECT_LT(index->memory_bytes(), 1u << 20);
        EXPECT_FALSE(index->complete());
        // Holds counts per block and not running totals: 10'000 blocks with 3 breaks each end at a
        // total of 30'000.
        const std::vector<std::uint64_t> counts(10'000, 3);
        index->append_blocks(counts);
        EXPECT_EQ(index->indexed_bytes(), 10'000 * B);
        EXPECT_EQ(index->indexed_lines(), 30'000u);
        // Growing as entries arrive keeps the table within a small factor of what it holds.
        EXPECT_GE(index->memory_bytes(), index->entry_count() * 8);
        // The factor of 4 leaves room for a container that doubles its capacity, while a table
        // sized by the claimed length would be far above it.
        EXPECT_LT(index->memory_bytes(), index->entry_count() * 8 * 4);
    }
}

TEST(LineIndexRecord, AppendKeepsRunningTotalsAndBlockCountsCopiesThePrefix) {
    // from_blocks takes running totals but append_blocks takes the breaks of each new block.
    // Starting from a total of 2, the counts 3, 0, 5 extend the table by 5, 5, 10.
    auto index = LineIndex::from_blocks(10 * B, {0, 2});
    const std::vector<std::uint64_t> counts{3, 0, 5};
    index->append_blocks(counts);
    EXPECT_EQ(index->block_counts(100 * B), (std::vector<std::uint64_t>{0, 2, 5, 5, 10}));
    EXPECT_EQ(index->block_counts(0), (std::vector<std::uint64_t>{0}));
    // A block belongs to the prefix only if it ends at or before the limit. 2 * B - 1 covers just
    // block 0, and one byte more brings in block 1. A limit past the end gives the entries there
    // are.
    EXPECT_EQ(index->block_counts(2 * B - 1), (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(index->block_counts(2 * B), (std::vector<std::uint64_t>{0, 2, 5}));
    EXPECT_EQ(index->indexed_bytes(), 4 * B);
    EXPECT_EQ(index->indexed_lines(), 10u);
    EXPECT_FALSE(index->complete());
}

// Every document, on every source kind, sequential and parallel with small chunks, gives the
// same table as the unit-by-unit reference, and the lookups agree with it.
TEST(LineIndexBuild, MatchesReferenceOnEverySourceKindAndMode) {
    struct Mode {
        std::uint64_t threads;
        std::uint64_t chunk;
    };
    // One thread is the sequential mode. The chunk sizes are whole multiples of B, so a block is
    // never shared by two chunks.
    const Mode modes[] = {{1, B}, {1, kIndexChunkSize}, {2, B}, {3, 2 * B}, {8, B}, {5, 8 * B}};
    for (const Doc& doc : documents()) {
        const auto breaks = reference_breaks(doc.enc, doc.bytes);
        const auto table = reference_table(breaks, doc.bytes.size());
        test::SourceKinds kinds(doc.bytes);
        for (const test::SourceCase& kind : kinds.cases()) {
            bool lookups_checked = false;
            for (const Mode& mode : modes) {
                SCOPED_TRACE(testing::Message() << doc.name << " on " << kind.name << ", " << mode.threads
                                                << " threads, chunk " << mode.chunk);
                const SharedSource& source = kind.source;
                auto index = LineIndex::from_blocks(doc.bytes.size(), {});
                Counter notes;
                // The index goes in empty with just its length known, so the complete table
                // checked below comes from this call.
                build_line_index(*source, doc.enc, *index, CancelFlag(), notes.notifier(), mode.threads, mode.chunk);
                ASSERT_TRUE(index->complete());
                EXPECT_FALSE(index->failed());
                EXPECT_TRUE(index->elapsed().has_value());
                EXPECT_GE(notes.calls->load(), 1);
                // Comparing the whole table also catches a break counted in the wrong block, which
                // the grand total alone would hide.
                ASSERT_EQ(index->block_counts(UINT64_MAX), table);
                EXPECT_EQ(index->total_lines(), breaks.size() + 1);
                EXPECT_EQ(index->indexed_bytes(), doc.bytes.size());
                // The lookups depend on the table and the source, and the table was just shown to
                // be the same for each mode, so one round per source kind is enough.
                if (lookups_checked) continue;
                lookups_checked = true;

                const std::uint64_t unit = doc.enc.unit();
                // Every line of a small document; of a big one a sample, the last lines and
                // every line whose break lies next to a block seam.
                std::set<std::size_t> lines;
                // Gives 1 for fewer than 2000 breaks, so small documents are checked line by line.
                // With 10'000 breaks the step is 6.
                const std::size_t step = 1 + breaks.size() / 2000;
                for (std::size_t line = 0; line <= breaks.size(); line += step) lines.insert(line);
                for (std::size_t k = 0; k < breaks.size(); ++k) {
                    const std::uint64_t in_block = breaks[k] % B;
                    // Break k ends line k, so the line that starts after it is k + 1. The margin
                    // of a few bytes covers one-byte and two-byte units on both sides of a seam.
                    if (in_block < 3 || in_block > B - 4) lines.insert(k + 1);
                }
                for (std::size_t back = 0; back < 3 && back <= breaks.size(); ++back) lines.insert(breaks.size() - back);
                for (std::size_t line : lines) {
                    const std::uint64_t start = line == 0 ? 0 : breaks[line - 1] + unit;
                    ASSERT_EQ(index->line_start_offset(*source, doc.enc, true, line), start)
                        << "line " << line;
                }
                // Line numbers start at 0, so breaks.size() is the last valid one and the next
                // must give no answer.
                EXPECT_EQ(index->line_start_offset(*source, doc.enc, true, breaks.size() + 1), std::nullopt);

                // The offset 7 past the end must be answered like the end itself, which is why the
                // expected value is computed from a clamped offset.
                std::vector<std::uint64_t> offsets{0, doc.bytes.size(), doc.bytes.size() + 7};
                for (std::uint64_t s = B; s <= doc.bytes.size() + B; s += B) {
                    for (std::uint64_t d : {0, 1, 2}) offsets.push_back(s - d), offsets.push_back(s + d);
                }
                for (std::size_t k = 0; k < breaks.size(); k += 1 + breaks.size() / 500) {
                    offsets.push_back(breaks[k]);
                    offsets.push_back(breaks[k] + 1);
                }
                for (std::uint64_t off : offsets) {
                    const std::uint64_t clamped = std::min<std::uint64_t>(off, doc.bytes.size());
                    // A break counts before an offset when its whole unit lies before it.
                    const auto expect = static_cast<std::uint64_t>(
                        std::upper_bound(breaks.begin(), breaks.end(), clamped,
                                         [unit](std::uint64_t off, std::uint64_t at) { return off < at + unit; }) -
                        breaks.begin());
                    ASSERT_EQ(index->line_at_offset(*source, doc.enc, true, off), expect) << "offset " << off;
                }
            }
        }
    }
}

TEST(LineIndexBuild, EmptyFileIsCompleteAtOnceWithZeroElapsed) {
    test::SourceKinds kinds(std::string_view{});
    ASSERT_FALSE(kinds.cases().empty());
    for (const test::SourceCase& kind : kinds.cases()) {
        SCOPED_TRACE(kind.name);
        const SharedSource& source = kind.source;
        auto index = LineIndex::from_blocks(source->size(), {});
        // Length 0 has no blocks to wait for, so the record is complete before the indexer runs,
        // and running it must change nothing.
        ASSERT_TRUE(index->complete());
        indexer_main(nullptr, index, source, CancelFlag(), Encoding{});
        EXPECT_EQ(index->elapsed(), LineIndex::Duration::zero());
        EXPECT_EQ(index->total_lines(), 1u);
        EXPECT_EQ(index->line_start_offset(*source, Encoding{}, true, 0), 0u);
        EXPECT_EQ(index->line_start_offset(*source, Encoding{}, true, 1), std::nullopt);
        EXPECT_EQ(index->line_at_offset(*source, Encoding{}, true, 5), 0u);
    }
}

// The thread body picks parallel mode for mapped and positional sources and sequential mode for
// the chunked one; all give the same table, also when resuming from the totals of a front part.
TEST(LineIndexBuild, IndexerMainOnLargeFilesAndResume) {
    std::mt19937 rng(99);
    const std::string bytes = as_bytes8(random_lines(rng, 21 * 1024 * 1024, 160, u"abcdefgh", u"\n"));
    const auto table = reference_table(reference_breaks(Encoding{}, bytes), bytes.size());
    test::SourceKinds kinds(bytes);
    for (const test::SourceCase& kind : kinds.cases()) {
        SCOPED_TRACE(kind.name);
        const SharedSource& source = kind.source;
        auto index = LineIndex::from_blocks(bytes.size(), {});
        Counter notes;
        indexer_main(notes.notifier(), index, source, CancelFlag(), Encoding{});
        ASSERT_TRUE(index->complete());
        EXPECT_EQ(index->block_counts(UINT64_MAX), table);
        EXPECT_GE(notes.calls->load(), 1);

        // The limit lies 17 bytes into a block, and that partial block is dropped. The copied
        // prefix covers exactly 5 MiB, which is 80 blocks of 64 KiB or 81 entries, and the second
        // run must go on from there without counting anything twice.
        auto resumed = LineIndex::from_blocks(bytes.size(), index->block_counts(5 * 1024 * 1024 + 17));
        EXPECT_EQ(resumed->indexed_bytes(), 5u * 1024 * 1024);
        indexer_main(nullptr, resumed, source, CancelFlag(), Encoding{});
        ASSERT_TRUE(resumed->complete());
        EXPECT_EQ(resumed->block_counts(UINT64_MAX), table);
    }
}

TEST(LineIndexLookup, BeyondTheIndexedPartOrAStaleFileGivesNone) {
    test::SourceKinds kinds(std::string(3 * B, 'a'));
    const SharedSource source = kinds.cases().front().source;
    const std::string bytes = std::string(3 * B, 'a');
    // Totals that claim breaks the file does not have: the lookups find nothing to stand on.
    auto stale = LineIndex::from_blocks(bytes.size(), {0, 4});
    EXPECT_EQ(stale->line_start_offset(*source, Encoding{}, false, 0), 0u);
    EXPECT_EQ(stale->line_start_offset(*source, Encoding{}, false, 2), std::nullopt);
    EXPECT_EQ(stale->line_start_offset(*source, Encoding{}, false, 5), std::nullopt);
    EXPECT_EQ(stale->line_at_offset(*source, Encoding{}, false, B), 4u);
    // Block 1 has an entry, so offsets inside it are counted directly; block 2 has none.
    EXPECT_EQ(stale->line_at_offset(*source, Encoding{}, false, B + 100), 4u);
    // Offset B is answered by entry 1 alone, and B + 100 by entry 1 plus the breaks counted from B
    // on. 2 * B would need entry 2, which does not exist.
    EXPECT_EQ(stale->line_at_offset(*source, Encoding{}, false, 2 * B), std::nullopt);
}

// With only the front of a file indexed, lookups answer exactly where the table reaches and
// none beyond it, so that the caller estimates there.
TEST(LineIndexLookup, PartlyIndexedFileAnswersOnlyInsideTheTable) {
    std::mt19937 rng(5);
    const std::string bytes = as_bytes8(random_lines(rng, 10 * B, 90, u"abc", u"\n"));
    const auto breaks = reference_breaks(Encoding{}, bytes);
    const auto table = reference_table(breaks, bytes.size());
    test::SourceKinds kinds(bytes);
    for (const test::SourceCase& kind : kinds.cases()) {
        SCOPED_TRACE(kind.name);
        // Three entries describe two full blocks: the breaks before 0, B and 2 * B.
        auto index = LineIndex::from_blocks(bytes.size(), std::vector<std::uint64_t>(table.begin(), table.begin() + 3));
        ASSERT_EQ(index->indexed_bytes(), 2 * B);
        EXPECT_DOUBLE_EQ(index->bytes_per_line(), 2.0 * B / static_cast<double>(table[2]));
        EXPECT_FALSE(index->total_lines().has_value());
        for (std::size_t line = 1; line <= breaks.size(); ++line) {
            const auto got = index->line_start_offset(*kind.source, Encoding{}, true, line);
            // Line starts are known as far as breaks have been counted, which is up to 2 * B. A
            // break at 2 * B - 1 still gives an answer, even though its line begins in the block
            // that follows.
            if (breaks[line - 1] < 2 * B) {
                ASSERT_EQ(got, breaks[line - 1] + 1) << "line " << line;
            } else {
                ASSERT_EQ(got, std::nullopt) << "line " << line;
            }
        }
        for (std::uint64_t off = 0; off <= bytes.size(); off += 997) {
            const auto got = index->line_at_offset(*kind.source, Encoding{}, true, off);
            // Offsets reach one block further than line starts: entry 2 gives the breaks before 2
            // * B, and the rest are counted in the text from there, up to 3 * B.
            if (off < 3 * B) {
                const auto expect = static_cast<std::uint64_t>(
                    std::lower_bound(breaks.begin(), breaks.end(), off) - breaks.begin());
                ASSERT_EQ(got, expect) << "offset " << off;
            } else {
                ASSERT_EQ(got, std::nullopt) << "offset " << off;
            }
        }
    }
}

// A reader whose reads go through a hook first: the hook may fail, slow down or cancel a read.
class HookedReader final : public ReadAt {
public:
    using Hook = std::function<IoStatus(std::uint64_t offset)>;
    // An empty hook is allowed and lets the reads through. The data is shared and const, so
    // several threads can read it without a lock.
    HookedReader(std::shared_ptr<const std::string> data, Hook hook) : data_(std::move(data)), hook_(std::move(hook)) {}
    IoStatus read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (hook_) {
            // The hook runs before the data is touched and may be called from several threads at
            // once. A failure it returns replaces the read, so the buffer stays unfilled.
            auto status = hook_(offset);
            if (!status) return status;
        }
        // A request that goes past the end fails as a whole instead of returning fewer bytes.
        if (offset + buffer.size() > data_->size()) return io_fail(IoError::eof("read past end"));
        std::memcpy(buffer.data(), data_->data() + offset, buffer.size());
        return {};
    }

private:
    std::shared_ptr<const std::string> data_;
    Hook hook_;
};

std::shared_ptr<const std::string> lines_of_chunks(std::uint64_t chunks, std::uint64_t chunk) {
    std::string s;
    while (s.size() < chunks * chunk) s += "line of text " + std::to_string(s.size() % 997) + "\n";
    // The loop overshoots by part of a line, and the cut makes the size an exact multiple of the
    // chunk. The text may thus end in the middle of a line.
    s.resize(chunks * chunk);
    return std::make_shared<const std::string>(std::move(s));
}

SharedSource hooked_source(std::shared_ptr<const std::string> data, HookedReader::Hook hook) {
    // Taken before the call because data is moved inside its argument list, and the order in which
    // arguments are evaluated is not fixed.
    const std::uint64_t size = data->size();
    return ByteSource::from_remote_reader(std::make_unique<HookedReader>(std::move(data), std::move(hook)), size,
                                          std::nullopt);
}

// A read error in chunk k ends the table exactly at chunk k, whatever the other workers did:
// later chunks that finished first are dropped, and of two failures the lower one wins.
TEST(LineIndexBuild, FailedChunkEndsTheTableAtItsStart) {
    struct Case {
        std::string name;
        std::uint64_t threads;
        std::set<std::uint64_t> failing;
        std::uint64_t slow;  // this chunk sleeps before its answer, so later ones finish first
        std::uint64_t table_end_chunk;
    };
    const std::uint64_t chunk = B;
    // There are 30 chunks, so a slow value of 99 matches none. When chunk 5 is slow and fails, the
    // later chunks have time to finish or fail before it. When it is slow and only chunk 9 fails,
    // chunks 5 to 8 must still be added and the table ends at 9.
    const Case cases[] = {
        {"sequential", 1, {7}, 99, 7},
        {"parallel, later chunks done first", 4, {5}, 5, 5},
        {"parallel, higher failure first", 4, {5, 9}, 5, 5},
        {"parallel, only the higher chunk fails", 4, {9}, 5, 9},
        {"parallel, first chunk", 3, {0}, 99, 0},
    };
    const auto data = lines_of_chunks(30, chunk);
    const auto table = reference_table(reference_breaks(Encoding{}, *data), data->size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hook = [&c, chunk](std::uint64_t offset) -> IoStatus {
            // Maps a read to the chunk in which it begins, so offset 5 * B + 10 belongs to chunk
            // 5.
            const std::uint64_t k = offset / chunk;
            if (k == c.slow) std::this_thread::sleep_for(std::chrono::milliseconds(40));
            if (c.failing.count(k)) return io_fail(IoError::other("injected failure"));
            return {};
        };
        SharedSource source = hooked_source(data, hook);
        auto index = LineIndex::from_blocks(data->size(), {});
        Counter notes;
        build_line_index(*source, Encoding{}, *index, CancelFlag(), notes.notifier(), c.threads, chunk);
        EXPECT_TRUE(index->failed());
        EXPECT_FALSE(index->complete());
        EXPECT_FALSE(index->elapsed().has_value());
        EXPECT_GE(notes.calls->load(), 1);
        EXPECT_EQ(index->indexed_bytes(), c.table_end_chunk * chunk);
        const auto got = index->block_counts(UINT64_MAX);
        // The table that remains must be a correct prefix, and the check on indexed_bytes above
        // fixes how long it is.
        EXPECT_EQ(got, std::vector<std::uint64_t>(table.begin(), table.begin() + static_cast<long>(got.size())));
    }
}

// Waits until `flag` is set, for at most a minute (so that a broken build fails instead of
// hanging, while a sanitizer build on a busy machine still gets there).
void wait_for(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(60));
    while (!flag.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Chunk 5 fails first and chunk 9 after it, while chunk 4 holds the applying thread back until
// both failures are in: the lower failure is kept, so the table ends at chunk 5.
TEST(LineIndexBuild, LowerFailureIsKeptWhenAHigherOneFollows) {
    const std::uint64_t chunk = B;
    const auto data = lines_of_chunks(20, chunk);
    // The three flags force one order: chunk 9 is entered, 5 fails, 9 fails, and only then 4
    // returns. Since 4 and 5 are waiting at the same time, more than two threads are needed, and
    // workers must be able to get five chunks ahead of the one to be applied.
    auto nine_entered = std::make_shared<std::atomic<bool>>(false);
    auto five_failed = std::make_shared<std::atomic<bool>>(false);
    auto nine_failed = std::make_shared<std::atomic<bool>>(false);
    auto hook = [=](std::uint64_t offset) -> IoStatus {
        switch (offset / chunk) {
            case 4:
                wait_for(*nine_failed);
                return {};
            case 5:
                wait_for(*nine_entered);
                five_failed->store(true);
                return io_fail(IoError::other("chunk 5"));
            case 9:
                nine_entered->store(true);
                wait_for(*five_failed);
                // five_failed is set just before chunk 5 returns its error. The short sleep gives
                // that error time to be recorded before chunk 9 reports its own.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                nine_failed->store(true);
                return io_fail(IoError::other("chunk 9"));
            default:
                return {};
        }
    };
    SharedSource source = hooked_source(data, hook);
    auto index = LineIndex::from_blocks(data->size(), {});
    build_line_index(*source, Encoding{}, *index, CancelFlag(), nullptr, 4, chunk);
    // Shows that chunk 9 was really reached; otherwise the check on the table end would not prove
    // which failure was kept.
    EXPECT_TRUE(nine_failed->load());
    EXPECT_TRUE(index->failed());
    EXPECT_EQ(index->indexed_bytes(), 5 * chunk);
}

TEST(LineIndexBuild, WorkerThatThrowsStopsTheRunAsFailed) {
    const std::uint64_t chunk = B;
    const auto data = lines_of_chunks(20, chunk);
    auto hook = [chunk](std::uint64_t offset) -> IoStatus {
        // An exception that leaves a thread function ends the whole program, so the worker has to
        // catch it and report a failed run. Chunks 0 to 5 come before it and must still be in the
        // table.
        if (offset / chunk == 6) throw std::runtime_error("boom");
        return {};
    };
    SharedSource source = hooked_source(data, hook);
    auto index = LineIndex::from_blocks(data->size(), {});
    build_line_index(*source, Encoding{}, *index, CancelFlag(), nullptr, 3, chunk);
    EXPECT_TRUE(index->failed());
    EXPECT_FALSE(index->complete());
    EXPECT_EQ(index->indexed_bytes(), 6 * chunk);
}

// Cancelling records nothing: no flag, no elapsed time, no final notification, and a table that
// ends at a chunk boundary with correct totals.
TEST(LineIndexBuild, CancelLeavesTheTableAtAChunkBoundary) {
    // Two blocks per chunk, so that the remainder check below can tell a chunk boundary from a
    // mere block boundary.
    const std::uint64_t chunk = 2 * B;
    const auto data = lines_of_chunks(40, chunk);
    const auto table = reference_table(reference_breaks(Encoding{}, *data), data->size());
    for (std::uint64_t threads : {1, 2, 6}) {
        for (int cancel_after : {0, 9}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, cancel after " << cancel_after << " reads");
            CancelFlag cancel;
            auto reads = std::make_shared<std::atomic<int>>(0);
            // Set before the run starts, so nothing may be indexed. The hook can't set it in this
            // case, as its counter starts at 1 and never equals 0.
            if (cancel_after == 0) cancel.set();
            // The hook holds a copy of the flag, so copies must share one state for the indexer to
            // notice the change. Setting it at the ninth read leaves most of the 40 chunks unread.
            auto hook = [cancel, reads, cancel_after](std::uint64_t) -> IoStatus {
                if (reads->fetch_add(1) + 1 == cancel_after) cancel.set();
                return {};
            };
            SharedSource source = hooked_source(data, hook);
            auto index = LineIndex::from_blocks(data->size(), {});
            Counter notes;
            build_line_index(*source, Encoding{}, *index, cancel, notes.notifier(), threads, chunk);
            EXPECT_FALSE(index->failed());
            EXPECT_FALSE(index->complete());
            EXPECT_FALSE(index->elapsed().has_value());
            EXPECT_EQ(notes.calls->load(), 0);
            EXPECT_EQ(index->indexed_bytes() % chunk, 0u);
            EXPECT_LT(index->indexed_bytes(), data->size());
            if (cancel_after == 0) {
                EXPECT_EQ(index->indexed_bytes(), 0u);
            }
            const auto got = index->block_counts(UINT64_MAX);
            EXPECT_EQ(got, std::vector<std::uint64_t>(table.begin(), table.begin() + static_cast<long>(got.size())));
        }
    }
}

TEST(LineIndexBuild, FileThatShrinksWhileIndexingFails) {
    const std::uint64_t chunk = B;
    const auto data = lines_of_chunks(24, chunk);
    const auto table = reference_table(reference_breaks(Encoding{}, *data), data->size());
    for (std::uint64_t threads : {1, 4}) {
        // Made anew for each thread count, because the file is cut below. The sources are opened
        // at full length first and the file shrinks afterwards.
        test::SourceKinds kinds(*data);
        fs::resize_file(kinds.path(), 11 * chunk + 300);
        for (const test::SourceCase& kind : kinds.cases()) {
            // The in-memory remote reader has no file to cut.
            if (kind.source->is_remote()) continue;
            SCOPED_TRACE(testing::Message() << kind.name << ", " << threads << " threads");
            auto index = LineIndex::from_blocks(kind.source->size(), {});
            build_line_index(*kind.source, Encoding{}, *index, CancelFlag(), nullptr, threads, chunk);
            EXPECT_TRUE(index->failed());
            EXPECT_FALSE(index->complete());
            // Chunk 11 has just 300 bytes left and can't be read in full, so none of it counts.
            // The table keeps chunks 0 to 10, which is 12 entries with the leading 0.
            EXPECT_EQ(index->indexed_bytes(), 11 * chunk);
            EXPECT_EQ(index->block_counts(UINT64_MAX), std::vector<std::uint64_t>(table.begin(), table.begin() + 12));
        }
    }
}

// Results reach the table in file order even when the first chunk is the slowest; the workers
// carry the names "indexer-0" up to "indexer-(threads - 1)".
TEST(LineIndexBuild, ParallelWorkersAreNamedAndApplyInOrder) {
    const std::uint64_t chunk = B;
    const auto data = lines_of_chunks(32, chunk);
    const auto table = reference_table(reference_breaks(Encoding{}, *data), data->size());
    auto names = std::make_shared<std::set<std::string>>();
    auto names_mutex = std::make_shared<std::mutex>();
    auto hook = [=](std::uint64_t offset) -> IoStatus {
        // Holds chunk 0 back so that later chunks finish first, and their results have to wait for
        // it.
        if (offset == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Several workers insert into one set, and std::set is not made for concurrent writes. The
        // sleep above is outside the lock so that it doesn't hold up the other workers.
        std::lock_guard lock(*names_mutex);
        names->insert(current_thread_name());
        return {};
    };
    SharedSource source = hooked_source(data, hook);
    auto index = LineIndex::from_blocks(data->size(), {});
    build_line_index(*source, Encoding{}, *index, CancelFlag(), nullptr, 3, chunk);
    ASSERT_TRUE(index->complete());
    EXPECT_EQ(index->block_counts(UINT64_MAX), table);
    ASSERT_FALSE(names->empty());
    // Checks that no other name occurs, but not that all three do: a worker that gets no chunk
    // never calls the hook. Reading the set without the mutex relies on the workers being finished
    // once build_line_index has returned.
    for (const std::string& n : *names) EXPECT_TRUE(n == "indexer-0" || n == "indexer-1" || n == "indexer-2") << n;
}

TEST(IndexThreadCount, ParsesTheVariableAndFallsBackToProcessors) {
    struct Case {
        const char* env;
        std::uint64_t processors;
        std::uint64_t expect;
    };
    // A valid number is clamped to 1..64 whatever the processor count, so "0" gives 1 and "64" on
    // 2 processors stays 64. Blanks around it and a plus sign are accepted. Other text falls back
    // to the processor count clamped to 1..8. The largest 64-bit value still parses and gives 64,
    // while the longer row of nines overflows and falls back.
    const Case cases[] = {
        {nullptr, 15, 8}, {nullptr, 4, 4},   {nullptr, 0, 1},    {"0", 15, 1},     {"1000", 15, 64},
        {"64", 2, 64},    {"65", 2, 64},     {" +12 \t", 15, 12}, {"+", 15, 8},     {"", 15, 8},
        {"  ", 3, 3},     {"abc", 15, 8},    {"7x", 15, 8},      {"-3", 15, 8},    {"1 2", 15, 8},
        {"99999999999999999999999", 15, 8}, {"18446744073709551615", 15, 64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(index_thread_count_from(c.env, c.processors), c.expect)
            << (c.env ? c.env : "(unset)") << " with " << c.processors << " processors";
    }
    // Uses the real environment, so the exact value is unknown here; it must be stable between
    // calls and within the limits.
    EXPECT_EQ(index_thread_count(), index_thread_count());
    EXPECT_GE(index_thread_count(), 1u);
    EXPECT_LE(index_thread_count(), 64u);
}

}  // namespace
}  // namespace quorvel
