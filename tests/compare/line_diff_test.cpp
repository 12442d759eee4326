/*
 * Checks the line comparison from whole runs down to its parts: compare_streams, the anchor search
 * that realigns two inputs after a difference, the reading of key windows and the LF counter. Most
 * runs go through collect_changes, which returns the reported changes as a list; tests that need a
 * failing input, a stopping action, a cancel flag or progress call compare_streams themselves.
 * Window sizes are varied on purpose, because the size of a read window must not alter the result.
 * The limit on keys in a window does show, as inputs without a common line are reported in pieces.
 */
#include "compare/line_diff.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "compare_fixture.h"

namespace quorvel {
namespace {

using test::collect_changes;
using test::StringInput;

// Each item gets its own LF, so inputs that must lack the final one are written as plain literals
// instead.
std::string lines(std::initializer_list<const char*> items) {
    std::string out;
    for (const char* s : items) out += std::string(s) + "\n";
    return out;
}

// With the default prefix a line takes 7 bytes up to number 9, 8 bytes up to 99 and 9 bytes up to
// 999; expected offsets elsewhere depend on this.
std::string numbered(std::size_t n, const char* prefix = "line ") {
    std::string out;
    for (std::size_t k = 0; k < n; ++k) out += prefix + std::to_string(k) + "\n";
    return out;
}

TEST(LineDiff, ChangesTable) {
    // Each object switches on a single option, so a case shows the effect of that option alone.
    CompareOptions off, ws, ic, ts, mk;
    ws.ignore_white_space = true;
    ic.ignore_case = true;
    ts.ignore_timestamps = true;
    mk.mask = *Regex::compile("id=[0-9]+", RegexOptions{});
    // An expected Change lists line, line count, start byte and end byte for A, then the same four
    // for B. Lines count from 0 and end bytes are exclusive: {2, 1, 4, 6, ...} is one line, the
    // third, in bytes 4 to 5.
    struct Case {
        const char* name;
        std::string a, b;
        const CompareOptions* options;
        std::vector<Change> expected;
    };
    // Fifty equal lines after the last edit let the comparison realign well before the inputs end.
    const std::string far = numbered(50);
    // In the UTF-16 case lines are still cut after the byte 0x0A, so the second line runs from 5
    // to 9 and begins with the zero half of the previous LF. The string needs its explicit length
    // of 10 because of the zero bytes inside it. In the last case the five leading lines take 35
    // bytes and the next three take 9, giving 35 to 44; the single equal line between the edits is
    // too short to serve as a two-line anchor, so it is counted as part of the change.
    const Case cases[] = {
        {"identical", lines({"a", "b"}), lines({"a", "b"}), &off, {}},
        {"both empty", "", "", &off, {}},
        {"last line replaced", lines({"x", "y", "z"}), lines({"x", "y", "w"}), &off, {{2, 1, 4, 6, 2, 1, 4, 6}}},
        {"insert found through the two-line end anchor", lines({"a", "b", "c"}), lines({"a", "X", "b", "c"}), &off,
         {{1, 0, 2, 2, 1, 1, 2, 4}}},
        {"A empty", "", lines({"p", "q"}), &off, {{0, 0, 0, 0, 0, 2, 0, 4}}},
        {"B empty", lines({"p", "q"}), "", &off, {{0, 2, 0, 4, 0, 0, 0, 0}}},
        {"no line in common", lines({"a", "b"}), lines({"c", "d", "e"}), &off, {{0, 2, 0, 4, 0, 3, 0, 6}}},
        {"B lacks the final LF", lines({"a", "b"}), "a\nb", &off, {{1, 1, 2, 4, 1, 1, 2, 3}}},
        {"B lacks the final LF, normalising", lines({"a", "b"}), "a\nb", &ws, {{1, 1, 2, 4, 1, 1, 2, 3}}},
        {"white space only", lines({"a b", "c"}), lines({"ab", " c"}), &ws, {}},
        {"CRLF against LF", "a\r\nb\r\n", "a\nb\n", &off, {{0, 2, 0, 6, 0, 2, 0, 4}}},
        {"CRLF against LF, ignoring white space", "a\r\nb\r\n", "a\nb\n", &ws, {}},
        {"case only, ignoring case", lines({"x", "ABC", "y"}), lines({"x", "abc", "y"}), &ic, {}},
        {"case only, raw", lines({"x", "ABC", "y"}), lines({"x", "abc", "y"}), &off, {{1, 1, 2, 6, 1, 1, 2, 6}}},
        {"timestamps only, ignoring them", lines({"2024-01-01 10:00:00 up", "2024-01-01 10:00:05 down"}),
         lines({"2025-02-02 11:11:11 up", "2025-02-02 11:11:12 down"}), &ts, {}},
        {"mask matches only, masked", lines({"id=12 ok", "same"}), lines({"id=99999 ok", "same"}), &mk, {}},
        {"UTF-16 line changed", std::string("\xFF\xFE" "a\0\n\0b\0\n\0", 10), std::string("\xFF\xFE" "a\0\n\0c\0\n\0", 10),
         &off, {{1, 1, 5, 9, 1, 1, 5, 9}}},
        {"two changes one equal line apart become one",
         numbered(5) + "X\nsame\nY\n" + far, numbered(5) + "x\nsame\ny\n" + far, &off,
         {{5, 3, 35, 44, 5, 3, 35, 44}}},
    };
    for (const auto& c : cases) {
        // The same expected list must hold for each window configuration; the label tells which
        // one failed.
        for (const auto& [label, sizes] : test::window_configs()) {
            DiffOutcome outcome{};
            const auto got = collect_changes(c.a, c.b, *c.options, &outcome, sizes);
            EXPECT_EQ(outcome, DiffOutcome::Finished) << c.name << ", " << label;
            EXPECT_EQ(got, c.expected) << c.name << ", " << label;
        }
    }
}

TEST(LineDiff, RepeatedBlockChoosesTheSmallestSumThenTheSmallestI) {
    // A = p q r s t, B = s t p q r s t: the anchors (0, 2) and (3, 0) have sums 2 and 3.
    const auto got = collect_changes(lines({"p", "q", "r", "s", "t", "u"}), lines({"s", "t", "p", "q", "r", "s", "t", "u"}),
                                     CompareOptions{});
    // Taking (0, 2) costs only two inserted lines, after which the rest matches. Taking (3, 0)
    // would delete p, q and r first.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].deleted, 0u);
    EXPECT_EQ(got[0].inserted, 2u);
    EXPECT_EQ(got[0].line_a, 0u);
}

TEST(LineDiff, FindAnchorTieBreak) {
    // The other fields are held constant, so two keys here differ only by h.
    auto key = [](std::uint64_t h) { return LineKey{0, 1, h, 1}; };
    // ka = 1 2 3 9, kb = 9 1 2 3 : (0,1) sum 1; with ka = 9 1 2 3 / kb = 1 2 3 9 : (1,0) sum 1.
    std::vector<LineKey> ka = {key(1), key(2), key(3), key(9), key(8)};
    std::vector<LineKey> kb = {key(9), key(1), key(2), key(3), key(8)};
    // Keys 1 and 2 stand at 0 in ka and at 1 in kb, and two equal keys in a row are enough for an
    // anchor.
    auto a = find_anchor(ka, kb, false, false);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(*a, (std::pair<std::size_t, std::size_t>{0, 1}));
    // Equal sums: (1, 1) against (0, 2) and (2, 0); the smallest i wins.
    std::vector<LineKey> x = {key(5), key(6), key(7), key(5), key(6), key(7), key(4)};
    std::vector<LineKey> y = {key(7), key(7), key(5), key(6), key(7), key(4)};
    // Keys 5 and 6 meet at (0, 2) with sum 2, ahead of 7 and 5 at (2, 1) with sum 3.
    auto b = find_anchor(x, y, false, false);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, (std::pair<std::size_t, std::size_t>{0, 2}));
    // One equal key is not enough while both flags are false. With both true, lists that share
    // nothing still give an anchor just past their last keys, here (1, 1).
    EXPECT_FALSE(find_anchor({key(1)}, {key(1), key(2)}, false, false).has_value());
    EXPECT_EQ(*find_anchor({key(1)}, {key(2)}, true, true), (std::pair<std::size_t, std::size_t>{1, 1}));
}

TEST(LineDiff, InputsThatDifferEverywhereAreReportedWindowByWindow) {
    const std::string a = numbered(10'000, "a");
    const std::string b = numbered(10'000, "b");
    const auto got = collect_changes(a, b, CompareOptions{});
    // No anchor exists, so each pair of full key windows becomes one change: 4,096 lines, 4,096
    // lines and the remaining 1,808. A maintainer who changes the default key limit must change
    // these numbers too.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].deleted, 4'096u);
    EXPECT_EQ(got[0].inserted, 4'096u);
    EXPECT_EQ(got[1].line_a, 4'096u);
    EXPECT_EQ(got[2].deleted, 10'000u - 8'192u);
    EXPECT_EQ(got[2].end_a, a.size());
    EXPECT_EQ(got[2].end_b, b.size());

    // An empty A does not merge the insertions: B is still cut at the key limit.
    const auto inserted = collect_changes("", b, CompareOptions{});
    ASSERT_EQ(inserted.size(), 3u);
    for (const auto& c : inserted) EXPECT_EQ(c.deleted, 0u);
    EXPECT_EQ(inserted[0].inserted, 4'096u);
}

TEST(LineDiff, LongEqualLinesSkipWholeAndChangesStartAtLineStarts) {
    // Lines longer than the read window: the equal one is passed over whole; the change in the
    // later one starts at that line's start.
    const std::string equal(10'000, 'e');
    std::string tail_a(12'000, 't'), tail_b(12'000, 't');
    // The difference lies 9,000 bytes into its line, so with the smaller windows the line start is
    // many windows behind when the difference is met.
    tail_b[9'000] = 'X';
    const std::string a = "head\n" + equal + "\n" + tail_a + "\nend\n";
    const std::string b = "head\n" + equal + "\n" + tail_b + "\nend\n";
    for (std::size_t w : {64u, 1'000u, 4'194'304u}) {
        DiffSizes sizes;
        sizes.window = w;
        const auto got = collect_changes(a, b, CompareOptions{}, nullptr, sizes);
        ASSERT_EQ(got.size(), 1u) << w;
        EXPECT_EQ(got[0].line_a, 2u) << w;
        EXPECT_EQ(got[0].start_a, 5u + 10'001u) << w;
        EXPECT_EQ(got[0].deleted, 1u) << w;
        EXPECT_EQ(got[0].inserted, 1u) << w;
    }
    // Equal unterminated last lines longer than a window: the same.
    DiffSizes tiny;
    tiny.window = 16;
    DiffOutcome outcome{};
    EXPECT_TRUE(collect_changes("x\n" + equal, "x\n" + equal, CompareOptions{}, &outcome, tiny).empty());
    EXPECT_EQ(outcome, DiffOutcome::Finished);
    // One extra byte at the very end, with no LF after it, must still give a change.
    EXPECT_EQ(collect_changes("x\n" + equal, "x\n" + equal + "y", CompareOptions{}, nullptr, tiny).size(), 1u);
}

TEST(LineDiff, ReadFailureInBReportsNothingAfterIt) {
    const std::string a = numbered(200);
    std::string b = a;
    b.replace(10, 1, "Z");
    // The second argument makes reads of B fail from the middle on, while the edit at byte 10 lies
    // far before that point.
    StringInput ia(a), ib(b, b.size() / 2);
    std::vector<Change> got;
    const auto outcome = compare_streams(ia, ib, CompareOptions{}, CancelFlag{}, nullptr, [&](const Change& c) {
        got.push_back(c);
        return true;
    });
    EXPECT_EQ(outcome, DiffOutcome::ReadFailed);
    EXPECT_TRUE(got.empty()) << "the first window already reaches the failing byte";
}

TEST(LineDiff, StopCancelAndProgress) {
    const std::string a = numbered(1'000);
    std::string b = a;
    // Two edits far apart give two separate changes, so a count of 1 below proves that the run
    // ended between them.
    b[20] = '#';
    b[2'000] = '#';
    StringInput ia(a), ib(b);
    int calls = 0;
    // The action returns false on its first call; the change it was given still counts as
    // delivered.
    EXPECT_EQ(compare_streams(ia, ib, CompareOptions{}, CancelFlag{}, nullptr, [&](const Change&) { return ++calls < 1; }),
              DiffOutcome::Stopped);
    EXPECT_EQ(calls, 1);

    CancelFlag cancel;
    cancel.set();
    // A flag set before the call wins even though the action would accept everything.
    EXPECT_EQ(compare_streams(ia, ib, CompareOptions{}, cancel, nullptr, [](const Change&) { return true; }),
              DiffOutcome::Cancelled);

    // A cancel set by the action is seen at the next pass, before any later change.
    CancelFlag later;
    int seen = 0;
    EXPECT_EQ(compare_streams(ia, ib, CompareOptions{}, later, nullptr, [&](const Change&) {
                  ++seen;
                  later.set();
                  return true;
              }),
              DiffOutcome::Cancelled);
    EXPECT_EQ(seen, 1);

    auto progress = ProgressPair::new_pair(0);
    EXPECT_EQ(compare_streams(ia, ia, CompareOptions{}, CancelFlag{}, &progress, [](const Change&) { return true; }),
              DiffOutcome::Finished);
    // The total covers the bytes of both inputs, so comparing a with itself gives twice its size.
    EXPECT_EQ(progress.total.get(), 2 * a.size());
}

// Key windows are read in growing steps; the changes must be those of whole windows read at once.
TEST(LineDiff, GrowingKeyWindowsGiveTheChangesOfWholeWindows) {
    // The fixed seed makes the rounds repeatable, so a reported round number can be run again.
    test::PairMaker maker(99);
    for (int round = 0; round < 3'000; ++round) {
        const std::string a = maker.text(60);
        const std::string b = maker.edit(maker.edit(a));
        DiffSizes whole, stepped;
        whole.window = stepped.window = 4'096;  // read windows do not change the changes
        // The limit runs from 5 to 44 keys, small enough for it to matter on short texts. Both
        // sides must share it, since it can change the result; only the first step differs.
        whole.key_window_keys = stepped.key_window_keys = 5 + round % 40;
        // Starting at the limit leaves nothing to grow, which makes this the reference.
        whole.first_window_keys = whole.key_window_keys;
        stepped.first_window_keys = 1 + round % 3;
        ASSERT_EQ(collect_changes(a, b, CompareOptions{}, nullptr, stepped),
                  collect_changes(a, b, CompareOptions{}, nullptr, whole))
            << "round " << round;
    }
}

// An input of any size made of one 64-byte line repeated, with some bytes replaced; nothing is
// stored, so inputs past 4 GiB cost no disk and no memory.
class PatternInput final : public DiffInput {
public:
    PatternInput(std::uint64_t size, std::vector<std::pair<std::uint64_t, char>> changes)
        : size_(size), changes_(std::move(changes)) {
        // The block length of 65,536 is a multiple of 64, so line ends stay in step where the
        // block repeats and line n starts at byte 64 * n.
        for (std::size_t k = 0; k < block_.size(); ++k) block_[k] = (k % 64 == 63) ? '\n' : static_cast<char>('a' + k % 26);
    }
    std::uint64_t len() const override { return size_; }
    bool read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        // A read past the end fails as a whole, with nothing written to the buffer.
        if (offset + buffer.size() > size_) return false;
        std::size_t done = 0;
        while (done < buffer.size()) {
            const std::size_t at = static_cast<std::size_t>((offset + done) % block_.size());
            // Copies at most up to the end of the block, then the next pass goes on from its
            // start.
            const std::size_t n = std::min(buffer.size() - done, block_.size() - at);
            std::memcpy(buffer.data() + done, block_.data() + at, n);
            done += n;
        }
        // Replacements go in after the pattern is copied, otherwise the copy would overwrite them.
        // Those outside the requested range are skipped.
        for (const auto& [where, byte] : changes_) {
            if (where >= offset && where < offset + buffer.size()) buffer[where - offset] = static_cast<std::uint8_t>(byte);
        }
        return true;
    }

private:
    std::uint64_t size_;
    std::vector<std::pair<std::uint64_t, char>> changes_;
    std::array<char, 65'536> block_{};
};

TEST(LineDiff, InputsPastFourGigabytesInBoundedMemory) {
    const std::uint64_t size = (4ULL << 30) + (64ULL << 20);
    // Past 4 GiB, so an offset cut to 32 bits would point near the start of the input and give a
    // wrong line. The 5 puts the edit inside the line rather than on its first byte.
    const std::uint64_t far = (4ULL << 30) + 64 * 1'000 + 5;  // inside line 67,109,864
    const PatternInput a(size, {});
    const PatternInput b(size, {{640, 'X'}, {far, 'Y'}});
    std::vector<Change> got;
    const auto outcome = compare_streams(a, b, CompareOptions{}, CancelFlag{}, nullptr, [&](const Change& c) {
        got.push_back(c);
        return true;
    });
    EXPECT_EQ(outcome, DiffOutcome::Finished);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Change{10, 1, 640, 704, 10, 1, 640, 704}));
    const std::uint64_t line = far / 64;
    EXPECT_EQ(got[1], (Change{line, 1, line * 64, line * 64 + 64, line, 1, line * 64, line * 64 + 64}));
}

TEST(LineDiff, KeyWindowLimits) {
    const std::string text = numbered(5'000);
    StringInput input(text);
    const CompareOptions off;
    KeyReader r(input, off);
    auto first = read_key_window(r);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 4'096u);
    // The reader's position must stand right after the last key kept, because the next call
    // continues from there; a gap or overlap would lose or repeat lines.
    EXPECT_EQ(r.position, first->back().end());
    auto rest = read_key_window(r);
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(rest->size(), 5'000u - 4'096u);
    EXPECT_EQ(r.position, text.size());

    // The key that crosses the byte limit stays in the window.
    DiffSizes sizes;
    sizes.key_window_bytes = 20;
    StringInput lines_of_eight("1234567\n1234567\n1234567\n1234567\n");
    KeyReader small(lines_of_eight, off, sizes);
    // Lines of 8 bytes add up to 8, 16 and 24; the third crosses 20 and is kept, and the fourth is
    // left for the next window.
    EXPECT_EQ(read_key_window(small, sizes)->size(), 3u);

    StringInput failing(text, 100);
    KeyReader broken(failing, off);
    // A failed read gives no window at all, not the keys read before byte 100.
    EXPECT_FALSE(read_key_window(broken).has_value());
}

TEST(LineDiff, CountLfMatchesAPlainCount) {
    std::string bytes(20'000, 'a');
    for (std::size_t k = 0; k < bytes.size(); k += 3) bytes[k] = '\n';
    // Lengths just below, at and above 16, and start offsets of 1 and 5, cover uneven beginnings
    // and tails. For n = 17 at offset 1 the LFs are at 3, 6, 9, 12 and 15, so the count is 5.
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 4'080u, 4'095u, 20'000u}) {
        for (std::size_t off : {0u, 1u, 5u}) {
            // Skips pairs that would read past the text, such as 20,000 bytes from offset 1.
            if (off + n > bytes.size()) continue;
            const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + off;
            EXPECT_EQ(count_lf(p, n), static_cast<std::uint64_t>(std::count(p, p + n, '\n'))) << n << "+" << off;
        }
    }
}

}  // namespace
}  // namespace quorvel
