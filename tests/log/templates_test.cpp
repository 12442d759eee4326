/*
 * Checks how log messages are reduced to templates, counted and found again. A message loses its
 * leading time, its variable parts become marks such as <n> or <ip>, and its level is noted; lines
 * with the same template are then counted together with their first and last offsets. Mining a
 * document does this in blocks on several threads, and a plain pass with one reader gives the list
 * it must equal. In the other direction, a template is turned into a regular expression that finds
 * its lines.
 */
#include "log/templates.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "lines.h"
#include "log/log_docs.h"
#include "search/regex.h"

namespace quorvel {
namespace {

using namespace test;

TEST(MessageTemplate, Masks) {
    const std::pair<std::string, std::string> cases[] = {
        {"2024-01-02 10:11:12,345 INFO user 42 logged in", "INFO user <n> logged in"},
        {"[12:00:01] x", "x"},
        {"12:00 x", "<n>:<n> x"},
        {"a  b\t\tc   ", "a b c"},
        {"GET /api/users/list?id=7", "GET <path>?id=<n>"},
        {"/x", "/x"},
        {"a0x1f", "a<hex>"},
        {"item123", "item<n>"},
        {"x1.2.3.4", "x<n>.<n>"},
        {"from 10.0.0.1:8080 up", "from <ip> up"},
        {"from 10.0.0.1: up", "from <ip>: up"},
        {"from 1.2.3.4.5 up", "from <ip>.<n> up"},
        {"10.0.0.1:8080 up", "up"},
        {"1.5 2024-01-02 10:11:12", ""},
        {"0x", "<n>x"},
        {"x 0xg", "x <n>xg"},
        {"1234567", "<n>"},
        {"12345678", "<hex>"},
        {"x12345678 y", "x<n> y"},
        {"id=12345678", "id=<hex>"},
        {"ab12cd34 y", "<hex> y"},
        {"ab12cd34g y", "ab<n>cd<n>g y"},
        {"abcdefab y", "abcdefab y"},
        {"0x1F2g", "<hex>g"},
        {"id 123e4567-e89b-12d3-a456-426614174000 end", "id <uuid> end"},
        {"id 123e4567-e89b-12d3-a456-4266141740001 end", "id <hex>-e<n>b-<n>d<n>-a<n>-<hex> end"},
        {"caf\xC3\xA9 \xFF ok", "caf\xC3\xA9 \xEF\xBF\xBD ok"},
    };
    for (const auto& [line, want] : cases) EXPECT_EQ(message_template(line).text, want) << line;
}

TEST(MessageTemplate, Levels) {
    // 0 is error, 1 warning, 2 info and 3 debug. A word in capitals counts anywhere, while "Error"
    // standing free does not; lower or mixed case needs a key, brackets or quotes around it, and
    // even so [severe] gives no level. The first level found wins, not the gravest: INFO before
    // ERROR gives 2.
    const std::pair<const char*, std::uint8_t> cases[] = {
        {"x level=error y", 0}, {"x Error y", kNoLevel}, {"x [warn] y", 1}, {"x ERROR y", 0},
        {"x INFO then ERROR", 2}, {"msg \"Debug\" here", 3}, {"x [severe]", kNoLevel}, {"x SEVERE", 0},
    };
    for (const auto& [line, level] : cases) EXPECT_EQ(message_template(line).level, level) << line;
}

TEST(MessageTemplate, WindowAndCap) {
    // The mask is only five bytes, far below the cap of 300, so this ellipsis tells of input
    // beyond the part that is read.
    EXPECT_EQ(message_template(std::string(5000, '7')).text, "<hex>\u2026");
    std::string words;
    for (int i = 0; i < 100; ++i) words += "word ";
    std::string t = message_template(words).text;
    ASSERT_TRUE(t.ends_with(" \u2026"));
    // Sixty words of five bytes fill the 300 exactly, which puts the cut just after a space. The
    // ellipsis comes on top, with three bytes in UTF-8.
    EXPECT_EQ(t.size(), 300u + 3);
    // A mask that crosses the limit is not left half written.
    std::string masks = std::string(298, 'a') + " 12";
    // The 298 letters and the space make 299 bytes; <n> would reach 302, so it is left out whole.
    std::string m = message_template(masks).text;
    EXPECT_EQ(m, std::string(298, 'a') + " \u2026");
    // Exactly 300 bytes with input left.
    EXPECT_EQ(message_template(std::string(300, 'b') + "!").text, std::string(300, 'b') + "\u2026");
    // The same 300 bytes with nothing after them get no ellipsis.
    EXPECT_EQ(message_template(std::string(300, 'b')).text, std::string(300, 'b'));
    // A cut inside a multi-byte character moves back to its start.
    std::string wide = std::string(299, 'c') + "\xC3\xA9";
    EXPECT_EQ(message_template(wide + "x").text, std::string(299, 'c') + "\u2026");
}

TEST(MinePatterns, CountsOrderAndCsv) {
    std::string text =
        "2024-01-02 10:00:00 INFO user 17 logged in from 10.0.0.5\n"
        "2024-01-02 10:00:01 ERROR disk \"sda\", full\n"
        "2024-01-02 10:00:02 INFO user 4711 logged in from 10.1.2.3\n";
    for (const auto& e : log_encodings()) {
        SCOPED_TRACE(e.name);
        LogDoc doc(text, e);
        auto r = mine_patterns(doc.first(), nullptr, CancelFlag());
        if (e.encoding.utf16()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, WalkFailureKind::Unsupported);
            EXPECT_EQ(r.error().error.message, "Message patterns need a UTF-8 file");
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->lines_seen, 3u);
        ASSERT_EQ(r->patterns.size(), 2u);
        // Offsets are positions in the encoded document, so the first line lies at the start of
        // the content, past a byte order mark if there is one.
        const std::uint64_t base = e.encoding.content_start;
        // The first and third lines differ only in time, user number and address, so they meet in
        // one template with the first line's offset as first and the third's as last.
        EXPECT_EQ(r->patterns[0], (MessagePattern{"INFO user <n> logged in from <ip>", 2, base,
                                                  encoded_offset(text, text.find("2024-01-02 10:00:02"), e), 2}));
        EXPECT_EQ(r->patterns[1].level, 0);
        std::string csv;
        // The writer hands its output to this callback piece by piece; the empty status reports
        // success.
        ASSERT_TRUE(write_patterns_csv(r->patterns, [&](std::string_view b) -> IoStatus {
            csv.append(b);
            return {};
        }));
        // The second template holds a comma and quotes, so its field is quoted and each inner
        // quote doubled. A template seen once has the same first and last offset.
        EXPECT_EQ(csv, fmt::format("lines,level,template,first offset,last offset\n"
                                   "2,INFO,INFO user <n> logged in from <ip>,{0},{1}\n"
                                   "1,ERROR,\"ERROR disk \"\"sda\"\", full\",{2},{2}\n",
                                   base, encoded_offset(text, text.find("2024-01-02 10:00:02"), e),
                                   encoded_offset(text, text.find("2024-01-02 10:00:01"), e)));
        // Only the listed lines.
        std::vector<std::uint64_t> list = {encoded_offset(text, text.find("2024-01-02 10:00:01"), e)};
        // The offsets in the list are line starts in the encoded document, just like the ones the
        // mining reports.
        auto some = mine_patterns(doc.first(), &list, CancelFlag());
        ASSERT_TRUE(some);
        ASSERT_EQ(some->patterns.size(), 1u);
        EXPECT_EQ(some->patterns[0].template_text, "ERROR disk \"sda\", full");
    }
    LogDoc doc(text, log_encodings()[0]);
    std::vector<std::uint64_t> bad = {0};
    // A read that fails ends the run with an error instead of a shorter list.
    auto failed = mine_patterns(failing_tree(text, {}), &bad, CancelFlag());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error.message, "Could not read the document");
    CancelFlag set;
    std::string many;
    for (int i = 0; i < 5000; ++i) many += "line\n";
    LogDoc big(many, log_encodings()[0]);
    // Set before the call, so the result does not depend on timing.
    set.set();
    EXPECT_EQ(mine_patterns(big.first(), nullptr, set).error().kind, WalkFailureKind::Cancelled);
}

TEST(MinePatterns, TemplateCap) {
    PatternStats letters;
    // Writes i in base 26 with the lowest digit first: 0 is "a", 25 is "z" and 26 is "ab". Each
    // number gives its own word, and without digits no mask can merge two of them.
    auto word = [](std::uint64_t i) {
        std::string w;
        do {
            w += static_cast<char>('a' + i % 26);
            i /= 26;
        } while (i > 0);
        return w;
    };
    // The loop runs one step past the cap, so the last word finds the table full and is counted
    // among the other lines.
    for (std::uint64_t i = 0; i <= kMaxTemplates; ++i) add_line_to_patterns(letters, i, word(i) + "\n");
    EXPECT_EQ(letters.templates.size(), kMaxTemplates);
    EXPECT_EQ(letters.other_lines, 1u);
    // A template already in the table keeps counting when it is full. The first "a" came with a
    // line break and this one without, yet both share an entry.
    add_line_to_patterns(letters, 999'999, "a");
    EXPECT_EQ(letters.templates.at("a").lines, 2u);
    EXPECT_EQ(letters.templates.at("a").last_offset, 999'999u);
}

// The lines as one reader hands them out, added one at a time: what mining in blocks must give.
PatternSummary one_line_at_a_time(const PieceTree& text) {
    PatternStats stats;
    // Begins after any byte order mark, which would otherwise become part of the first line.
    LineReader reader(text, text.encoding().content_start);
    for (;;) {
        auto line = reader.next_line();
        EXPECT_TRUE(line);
        // The outer value is empty on a failed read and the inner one at the end of the text.
        // EXPECT_TRUE does not stop the loop, so both must end it here.
        if (!line || !*line) break;
        add_line_to_patterns(stats, (*line)->offset, (*line)->bytes);
    }
    return {sorted_patterns(stats), stats.lines_seen, stats.other_lines};
}

// Blocks mined on several threads and added in order give the list of one reader: counts,
// first and last lines and levels of templates whose lines lie in many blocks, lines across
// block seams, a last line without a break, an unsaved edit, and a table that fills up in
// the middle of a block (a template first met after that counts as other lines, one met
// before keeps counting); snapshots hold the most frequent templates so far.
TEST(MinePatterns, BlocksOnThreadsGiveTheListOfOneReader) {
    std::string text;
    for (int i = 0; i < 6000; ++i) {
        // Numbers and addresses vanish in the masks; only the level and the zero to two
        // exclamation marks keep templates apart, so these lines fall into few templates spread
        // over many blocks.
        text += fmt::format("2024-01-02 10:{:02}:{:02} {} user {} from 10.0.{}.{} {}\n", i / 60 % 60, i % 60,
                            i % 7 == 0 ? "ERROR" : "INFO", i, i % 256, i % 200, std::string(i % 3, '!'));
        if (i % 11 == 0) text += "    at frame " + std::string(i % 50, '-') + "\r\n";
    }
    text += "WARN the last line has no break";
    LogDoc doc(text, log_encodings()[0]);
    PieceTree edited = doc.first();
    // The place is chosen without regard to line ends, so the edit can split a line, and the text
    // after it begins a line of its own.
    edited.replace(text.size() / 3, 0, "\nDEBUG inserted before the file's line\n");
    edited = edited.snapshot();

    std::string full;
    auto word = [](std::uint64_t i) {
        std::string w;
        do {
            w += static_cast<char>('a' + i % 26);
            i /= 26;
        } while (i > 0);
        return w;
    };
    for (std::uint64_t i = 0; i < kMaxTemplates + 50; ++i) {
        full += word(i) + "\n";
        // First added right after word 0, so this template is in the table long before it fills
        // and must go on counting afterwards.
        if (i % 1000 == 0) full += "ERROR again\n";
    }
    // Ends with a word the loop does not produce, which arrives at a full table.
    full += "ERROR again\nzzzzzzzzzz\n";
    LogDoc full_doc(full, log_encodings()[0]);

    struct Case {
        const char* name;
        const PieceTree* tree;
        std::chrono::milliseconds publish_every;  // a snapshot after every block, or one at most
    };
    using std::chrono::milliseconds;
    for (const Case& c : {Case{"file", &doc.first(), milliseconds(0)}, Case{"edited", &edited, milliseconds(0)},
                          Case{"full table", &full_doc.first(), milliseconds(200)}}) {
        const PatternSummary want = one_line_at_a_time(*c.tree);
        // Each pair is a thread count and a block size. The odd 10'001 puts the seams at other
        // places than 4096 does.
        for (const LineTimesOptions blocks : {LineTimesOptions{1, 4096}, LineTimesOptions{3, 10'001},
                                              LineTimesOptions{8, 1u << 20}}) {
            SCOPED_TRACE(fmt::format("{} threads={} block={}", c.name, blocks.threads, blocks.block_bytes));
            std::vector<PatternSummary> snapshots;
            // The callback gets a reference, so each snapshot is copied to be looked at after the
            // run.
            auto got = mine_patterns(*c.tree, nullptr, CancelFlag(), nullptr,
                                     [&](const PatternSummary& s) { snapshots.push_back(s); },
                                     c.publish_every, blocks);
            ASSERT_TRUE(got);
            EXPECT_EQ(got->lines_seen, want.lines_seen);
            EXPECT_EQ(got->other_lines, want.other_lines);
            ASSERT_EQ(got->patterns.size(), want.patterns.size());
            // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both lists when they
            // differ.
            EXPECT_TRUE(got->patterns == want.patterns);
            // A text that fits in one block has no block before the last, so no snapshot can be
            // demanded of it.
            if (c.publish_every.count() == 0 && blocks.block_bytes < c.tree->len()) {
                ASSERT_FALSE(snapshots.empty()) << "a snapshot after each block but the last";
            }
            for (const PatternSummary& s : snapshots) {
                ASSERT_LE(s.patterns.size(), 1000u);
                // Most lines first, and among equal counts the template met earlier.
                EXPECT_TRUE(std::is_sorted(s.patterns.begin(), s.patterns.end(),
                                           [](const MessagePattern& a, const MessagePattern& b) {
                                               return a.lines != b.lines ? a.lines > b.lines
                                                                         : a.first_offset < b.first_offset;
                                           }));
            }
        }
        // The name is a char pointer; the view makes this a comparison of text and not of
        // addresses.
        if (std::string_view(c.name) == "full table") {
            // "ERROR again" takes one place in the table, so one word fewer than the cap fits. Of
            // the cap + 50 words 51 are left over, and the closing z's make 52.
            EXPECT_EQ(want.other_lines, 52u) << "the 51 words after the table was full and the last line";
            EXPECT_EQ(want.patterns[0].template_text, "ERROR again");
        }
    }
}

TEST(TemplateRegex, FindsItsLines) {
    auto find = [](const std::string& t, const std::string& line) {
        auto re = Regex::compile(template_regex(t), RegexOptions{});
        EXPECT_TRUE(re) << re.error();
        auto hit = re->find(line, 0);
        // True only if the search ran without error and also found a match.
        return hit && hit->has_value();
    };
    // The expression is not tied to the start of the line, since the template has lost the time
    // that stands there; blanks at the end are allowed.
    EXPECT_TRUE(find("user <n> from <ip>", "2024-01-02 10:00:00 user 9 from 1.2.3.4 "));
    // It is tied to the end, so further text rules the line out.
    EXPECT_FALSE(find("user <n> from <ip>", "user 9 from 1.2.3.4 extra"));
    EXPECT_TRUE(find("GET <path>?id=<n>", "GET /a/b?id=7"));
    // A template that was cut with an ellipsis drops the tie to the end. Brackets and parentheses
    // in it are matched literally.
    EXPECT_TRUE(find("open (x) [y] <hex>\u2026", "open (x) [y] 0xff and more"));
    EXPECT_TRUE(find("id <uuid>", "id 123e4567-e89b-12d3-a456-426614174000"));
    EXPECT_EQ(template_regex("a.b"), "a\\.b[ \\t\\r]*$");
}

}  // namespace
}  // namespace quorvel
