/*
 * Covers the path from a line's bytes to its key: the hash, the timestamp prefix, the normalising
 * options, and the reader that yields one key per line of an input. The lower pieces are tested
 * first, and line_hash then supplies the expected hashes for the reader's keys. The reader tests
 * mostly go through all_keys, which drains a KeyReader. Whether two lines count as equal is judged
 * with same_as on their keys, not on their text.
 */
#include <gtest/gtest.h>

#include <random>

#include "compare/compare_options.h"
#include "compare/key_reader.h"
#include "compare/line_hash.h"
#include "compare_fixture.h"

namespace quorvel {
namespace {

using test::StringInput;

TEST(LineHash, KnownValuesAndAnySplitGivesTheSameHash) {
    // Fixed values pin the function itself. A changed hash that still agreed with its own
    // streaming form would pass the random splits below, but not these.
    EXPECT_EQ(line_hash(""), 0xf52a15e9a9b5e89bULL);
    EXPECT_EQ(line_hash("abc"), 0x9ee50af57dc86952ULL);
    EXPECT_EQ(line_hash("abc\n"), 0x3bbb2ed4a90fb1e9ULL);

    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::string text(rng() % 40, '\0');
        for (char& c : text) c = static_cast<char>(rng());
        LineHasher h;
        std::size_t at = 0;
        while (at < text.size()) {
            // A chunk is 0 to 10 bytes, capped at what is left. A zero leaves `at` unchanged, so
            // empty writes are covered too and the loop just draws again.
            const std::size_t n = std::min<std::size_t>(rng() % 11, text.size() - at);
            h.write(std::string_view(text).substr(at, n));
            at += n;
        }
        // The streaming result lacks the length, which line_hash folds in by XOR: for a three-byte
        // text, finish() ^ 3 must equal line_hash of it.
        ASSERT_EQ(h.finish() ^ text.size(), line_hash(text)) << "round " << round;
    }
}

// The prefix includes the blanks after the timestamp: 19 characters plus one space give 20, and 22
// characters plus three spaces give 25.
TEST(TimestampPrefix, Table) {
    struct Case {
        const char* line;
        std::size_t prefix;
    } cases[] = {
        {"2024-01-02 12:00:01 started", 20},
        {"[12:00:01] x", 11},
        {"2024-01-02 started", 0},       // no colon: the date stays
        {"1:2:3 x", 0},                  // shorter than 8 bytes
        {"12:00:01", 8},
        {"2024-01-02T12:00:01.5Z   go", 25},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(timestamp_prefix_len(c.line), c.prefix) << c.line;
}

TEST(Normalise, EveryOptionAlone) {
    auto mask = Regex::compile("req=[0-9a-f]+", RegexOptions{});
    ASSERT_TRUE(mask.has_value());
    struct Case {
        const char* name;
        CompareOptions options;
        const char* line;
        const char* expected;
    };
    CompareOptions ws, ic, ts, mk, all;
    ws.ignore_white_space = true;
    ic.ignore_case = true;
    ts.ignore_timestamps = true;
    mk.mask = *mask;
    all = mk;
    all.ignore_white_space = all.ignore_case = all.ignore_timestamps = true;
    // The last row fixes the order. The timestamp goes first, then the mask deletes only the
    // lower-case "req=ab", then blanks and case go, leaving "req=abx". Folding case before the
    // mask would delete "Req=ab" as well and leave "x".
    const Case cases[] = {
        {"off", CompareOptions{}, " A\tb\r", " A\tb\r"},
        {"white space drops TAB CR space only", ws, " A\tb\r\v", "Ab\v"},
        {"case folds ASCII only", ic, "AbZ\xC3\x84\r", "abz\xC3\x84\r"},
        {"timestamp", ts, "2024-01-02 12:00:01 Up", "Up"},
        {"mask deletes", mk, "get req=ab12 ok req=f", "get  ok "},
        {"all four in order", all, "12:00:01 req=ab Req=ab X", "req=abx"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_line(c.options, c.line), c.expected) << c.name;
}

std::vector<LineKey> all_keys(const std::string& text, const CompareOptions& options, const DiffSizes& sizes = {}) {
    StringInput input(text);
    KeyReader r(input, options, sizes);
    std::vector<LineKey> keys;
    while (auto k = next_line_key(r)) keys.push_back(*k);
    // next_line_key returns no key both at the end and on a failed read; only the position tells
    // them apart.
    EXPECT_EQ(r.position, text.size());
    return keys;
}

TEST(KeyReader, LinesOffsetsAndLengthsAcrossWindowSizes) {
    for (const auto& [label, sizes] : test::window_configs()) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(all_keys("", CompareOptions{}, sizes).empty());
        // Raw lengths include the LF, so the three lines start at 0, 3 and 4 and have lengths 3, 1
        // and 3, whatever the window size.
        const auto keys = all_keys("ab\n\ncde", CompareOptions{}, sizes);
        ASSERT_EQ(keys.size(), 3u);
        EXPECT_EQ(keys[0].offset, 0u);
        EXPECT_EQ(keys[0].length, 3u);
        EXPECT_EQ(keys[0].hash, line_hash("ab\n"));
        EXPECT_EQ(keys[1].offset, 3u);
        EXPECT_EQ(keys[1].length, 1u);
        EXPECT_EQ(keys[2].offset, 4u);
        EXPECT_EQ(keys[2].length, 3u);
        EXPECT_EQ(keys[2].hash, line_hash("cde"));
        EXPECT_EQ(all_keys("x\n", CompareOptions{}, sizes).size(), 1u) << "no empty key after the last LF";
    }
}

TEST(KeyReader, EqualityTable) {
    CompareOptions off, ws, ic;
    ws.ignore_white_space = true;
    ic.ignore_case = true;
    struct Case {
        const char* name;
        const CompareOptions* options;
        std::string a, b;
        bool equal;
    } cases[] = {
        {"raw: missing final LF differs", &off, "abc", "abc\n", false},
        {"raw: CRLF differs from LF", &off, "abc\r\n", "abc\n", false},
        {"white space: CRLF equals LF", &ws, "abc\r\n", "abc\n", true},
        {"white space: blanks equal empty", &ws, " \t \n", "\n", true},
        {"white space: spaces between words", &ws, "a b c\n", "abc\n", true},
        {"case: CR stays", &ic, "ABC\r\n", "abc\n", false},
        {"case: letters fold", &ic, "ABC\n", "abc\n", true},
        {"case: non-ASCII does not fold", &ic, "\xC3\x84\n", "\xC3\xA4\n", false},
        {"normalising: a last line without its LF still differs", &ic, "abc", "abc\n", false},
        {"normalising: both last lines without an LF", &ic, "ABC", "abc", true},
        {"white space: the final LF is no white space to ignore", &ws, "abc ", "abc\n", false},
    };
    // A missing final LF makes lines differ even when normalising. Length cannot be what decides
    // this, since "abc\r\n" and "abc\n" are equal under white space at lengths 5 and 4.
    for (const auto& c : cases) {
        const auto ka = all_keys(c.a, *c.options);
        const auto kb = all_keys(c.b, *c.options);
        ASSERT_EQ(ka.size(), 1u) << c.name;
        ASSERT_EQ(kb.size(), 1u) << c.name;
        EXPECT_EQ(ka[0].same_as(kb[0]), c.equal) << c.name;
    }
}

TEST(KeyReader, LoneLfKeys) {
    const auto raw = all_keys("\n", CompareOptions{});
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].length, 1u);
    EXPECT_EQ(raw[0].normalised_length, 1u);
    // Any normalising option leaves the LF out of the hashed text, while `length` still measures
    // the line as it stands in the input.
    CompareOptions ic;
    ic.ignore_case = true;
    const auto norm = all_keys("\n", ic);
    ASSERT_EQ(norm.size(), 1u);
    EXPECT_EQ(norm[0].length, 1u);
    EXPECT_EQ(norm[0].normalised_length, 0u);
    EXPECT_EQ(norm[0].hash, line_hash(""));
}

TEST(KeyReader, NormalisedKeysUseOnlyTheFirstMegabyte) {
    CompareOptions ic;
    ic.ignore_case = true;
    // The two lines first differ right after 1,048,576 equal bytes, so their normalised keys
    // match. `length` still covers the whole line: twice 1,048,576 plus the LF.
    const std::string head(1'048'576, 'q');
    const auto a = all_keys(head + std::string(1'048'576, 'x') + "\n", ic);
    const auto b = all_keys(head + std::string(1'048'576, 'y') + "\n", ic);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_TRUE(a[0].same_as(b[0]));
    EXPECT_EQ(a[0].length, 2'097'153u);
    const auto raw_a = all_keys(head + "x\n", CompareOptions{});
    const auto raw_b = all_keys(head + "y\n", CompareOptions{});
    EXPECT_FALSE(raw_a[0].same_as(raw_b[0])) << "raw keys have no length limit";
}

TEST(KeyReader, ReadFailureMidLineLeavesThePositionBelowTheLength) {
    for (const bool normalising : {false, true}) {
        CompareOptions options;
        options.ignore_case = normalising;
        // Reads fail from byte 10. The first line takes bytes 0 to 5, so the failure falls four
        // bytes into the second one.
        StringInput input("first\nsecond line\n", 10);
        DiffSizes sizes;
        sizes.window = 4;
        KeyReader r(input, options, sizes);
        ASSERT_TRUE(next_line_key(r).has_value());
        EXPECT_FALSE(next_line_key(r).has_value());
        EXPECT_LT(r.position, input.len());
    }
}

}  // namespace
}  // namespace quorvel
