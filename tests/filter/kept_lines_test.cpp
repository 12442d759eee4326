/*
 * Checks how KeptBytesWriter and CommandLineWriter turn pushed line ranges into output. Each test
 * builds a document as a string, takes offsets from line_ranges or writes them by hand, and pushes
 * (start, end) pairs, where the end lies past the line break. Results are read back from the
 * string a writer appends to and from its counters and error. Tests that loop over TextKinds
 * expect the same output from every kind of text.
 */
#include "filter/kept_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/filter_fixture.h"
#include "support/string_writer.h"

namespace quorvel {
namespace {

using test::condition;
using test::encoded;
using test::plain;

// Offsets of each line of `bytes` (LF lines): (start, end after the break).
std::vector<std::pair<std::uint64_t, std::uint64_t>> line_ranges(const std::string& bytes, std::uint64_t unit = 1,
                                                                 std::uint64_t start = 0) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    std::uint64_t s = start;
    // Steps by whole units, so i stays on code-unit boundaries as long as start does. The bound
    // also keeps bytes[i + 1] in range when unit is 2.
    for (std::uint64_t i = start; i + unit <= bytes.size(); i += unit) {
        if (bytes[i] == '\n' || (unit == 2 && bytes[i + 1] == '\n' && bytes[i] == 0)) {
            out.emplace_back(s, i + unit);
            s = i + unit;
        }
    }
    // A last line without a break still gets a range, ending at the size. Text that ends in a
    // break adds no empty line after it.
    if (s < bytes.size()) out.emplace_back(s, bytes.size());
    return out;
}

TEST(KeptLineWriters, GroupsGetSeparatorsOnlyWithContextAndNeverInverted) {
    const std::string bytes = "a\r\nb\r\nc\r\nd\r\n";
    test::TextKinds texts(bytes, test::kUtf8);
    const auto lines = line_ranges(bytes);
    struct Case {
        const char* name;
        KeptLineOptions options;
        std::string expected;
    };
    // The third option inverts and the fourth asks for whole entries. Either context or whole
    // entries turns separators on; inverting turns them off even with context 2 and 2.
    const Case cases[] = {
        {"context in use", {1, 0, false, false}, "a\r\nb\r\n--\r\nd\r\n"},
        {"whole entries count as context", {0, 0, false, true}, "a\r\nb\r\n--\r\nd\r\n"},
        {"no context", {}, "a\r\nb\r\nd\r\n"},
        {"inverted", {2, 2, true, false}, "a\r\nb\r\nd\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, text] : texts.cases()) {
            SCOPED_TRACE(name);
            std::string saved;
            KeptBytesWriter save(text, c.options, test::into(saved));
            save.piece = 2;  // lines cross piece seams
            std::string collected;
            KeptBytesWriter collect(text, c.options, collected, 1000);
            // Line c, bytes 6 to 9, is left out. The ranges of a and b touch at 6 and get no
            // separator between them; d starts at 9, and that gap is where one may go.
            for (const int i : {0, 1, 3}) {
                EXPECT_TRUE(save.push(lines[i].first, lines[i].second));
                EXPECT_TRUE(collect.push(lines[i].first, lines[i].second));
            }
            EXPECT_EQ(saved, c.expected);
            EXPECT_EQ(collected, c.expected);
            EXPECT_EQ(save.lines, 3u);
            // Separators count as bytes but not as lines: with context the total is 3 + 3 + 4 + 3
            // = 13 bytes for 3 lines.
            EXPECT_EQ(save.bytes, c.expected.size());
        }
    }
}

TEST(KeptLineWriters, Utf16StaysUtf16WithUtf16Separators) {
    for (const Encoding& enc : {test::kLe, test::kBe}) {
        const std::string bytes = encoded(enc, "one\ntwo\nthree\n");
        test::TextKinds texts(bytes, enc);
        // Starts after the two-byte mark, so the first range is 2 to 10: four code units for "one"
        // and its break.
        const auto lines = line_ranges(bytes, 2, 2);
        ASSERT_EQ(lines.size(), 3u);
        for (const auto& [name, text] : texts.cases()) {
            SCOPED_TRACE(name);
            std::string saved;
            // Context on one side only, here after, is enough to get separators.
            KeptBytesWriter save(text, {0, 1, false, false}, test::into(saved));
            EXPECT_TRUE(save.push(0, lines[0].second));  // the byte-order mark is never copied
            EXPECT_TRUE(save.push(lines[2].first, lines[2].second));
            EXPECT_EQ(saved, enc.encode("one\n--\nthree\n"));
        }
    }
}

TEST(KeptLineWriters, CollectStopsAtItsLimitKeepingWhatItHas) {
    const std::string bytes = "0123456789\nabcdefghij\nxyz\n";
    test::TextKinds texts(bytes, test::kUtf8);
    std::string collected;
    // With a limit of 15 and pieces of 4, the first line takes 11 bytes. "abcd" then fills the
    // limit exactly, which is allowed; "efgh" would make 19, so push returns false.
    KeptBytesWriter collect(texts.reference(), {}, collected, 15);
    collect.piece = 4;
    EXPECT_TRUE(collect.push(0, 11));
    EXPECT_FALSE(collect.push(11, 22));
    ASSERT_TRUE(collect.error.has_value());
    EXPECT_TRUE(is_collect_limit_error(*collect.error));
    EXPECT_EQ(collected, "0123456789\nabcd");  // pieces that fitted stay; the one that did not is not added
}

TEST(KeptLineWriters, ReadFailuresGiveEachWritersText) {
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes += "line " + std::to_string(i) + "\n";
    test::FailingText failing(bytes, test::kUtf8, 12000);
    std::string out;
    KeptBytesWriter save(failing.text, {}, test::into(out));
    // The range spans offset 12000, where reading is set to fail, so push cannot finish it.
    EXPECT_FALSE(save.push(11990, 12010));
    ASSERT_TRUE(save.error.has_value());
    EXPECT_EQ(save.error->message, "Could not read the document");
    CommandLineWriter command(failing.text, {}, test::into(out));
    EXPECT_FALSE(command.push(11990, 12010));
    ASSERT_TRUE(command.error.has_value());
    EXPECT_EQ(command.error->message, "could not read the file");
}

TEST(CommandLineWriter, TermsNumbersTextAndRecords) {
    const std::string bytes = "id,msg\r\n1,keep \"x\"\r\n2,drop\r\n3,keep\r\n";
    test::TextKinds texts(bytes, test::kUtf8);
    const auto lines = line_ranges(bytes);
    struct Case {
        const char* name;
        bool json;
        bool encoded_out;
        bool numbers;
        KeptLineOptions options;
        std::string expected;
    };
    const Case cases[] = {
        {"text", false, false, false, {1, 0, false, false}, "1,keep \"x\"\n--\n3,keep\n"},
        {"numbers", false, false, true, {}, "2:1,keep \"x\"\n4:3,keep\n"},
        {"encoded", false, true, true, {0, 1, false, false}, "2:1,keep \"x\"\r\n--\r\n4:3,keep\r\n"},
        {"json", true, false, true, {1, 1, false, false},
         "{\"context\":false,\"file\":\"t.csv\",\"line\":2,\"offset\":8,\"text\":\"1,keep \\\"x\\\"\"}\n"
         "{\"context\":false,\"file\":\"t.csv\",\"line\":4,\"offset\":28,\"text\":\"3,keep\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, text] : texts.cases()) {
            SCOPED_TRACE(name);
            std::string out;
            CommandLineWriter writer(text, c.options, test::into(out));
            writer.terms = {condition(plain("keep"), test::kUtf8)};
            writer.json = c.json;
            writer.encoded = c.encoded_out;
            writer.line_numbers = c.numbers;
            writer.file_name = "t.csv";
            for (const auto& [s, e] : lines) EXPECT_TRUE(writer.push(s, e));
            EXPECT_EQ(out, c.expected);
            EXPECT_EQ(writer.lines, 2u);
        }
    }
}

}  // namespace
}  // namespace quorvel
