/*
 * Runs filter_lines over texts of known content and compares the delivered lines, marked as kept
 * or context, with lists written by hand or with a plain in-memory reference. run is the shared
 * path: it compiles the query and the further conditions for the text's encoding, calls the filter
 * with one Tuning and turns each delivered byte range back into decoded text. Since breaks and
 * byte-order marks are removed there, one expected list serves for many encodings, source kinds
 * and window sizes. Other tests cover ranges, table columns, early endings and the sinks that
 * count or fill a map.
 */
#include "filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/filter_fixture.h"

namespace quorvel {
namespace {

using test::compile;
using test::condition;
using test::encoded;
using test::plain;
using test::regex;
using Lines = std::vector<std::string>;

// Ways of running one filter that must agree: small search windows (matches and lines across
// seams), the parallel search, a tiny line window, and a first piece searched on its own.
struct Tuning {
    const char* name;
    SearchLimits limits;
    std::uint64_t line_window;
    std::uint64_t first_piece = 0;
};
const Tuning kTunings[] = {
    {"program sizes", SearchLimits{}, 1'048'576},
    {"tiny windows", SearchLimits{16, 16, 1024, 1u << 30}, 5},
    {"parallel", SearchLimits{32, 16, 1024, 64}, 7},
    {"first piece, then parallel", SearchLimits{32, 16, 1024, 64}, 7, 9},
};

// The delivered lines as "k:" (kept) or "c:" (context) and the line's text without its break;
// also checks that each delivery ends where a line ends.
struct Collected {
    Lines lines;
    SearchStatus status = SearchStatus::Done;
};

// The start is moved up to content_start so that a byte-order mark is not decoded as part of the
// first line. Both characters of a CR LF are stripped, and an unreadable line gets a text that no
// expected list contains.
std::string line_text(const PieceTree& text, std::uint64_t s, std::uint64_t e) {
    const Encoding& enc = text.encoding();
    const auto bytes = text.read_vec(std::max(s, enc.content_start), e);
    std::string decoded = bytes ? enc.decode_to_string(*bytes) : "<unreadable>";
    while (!decoded.empty() && (decoded.back() == '\n' || decoded.back() == '\r')) decoded.pop_back();
    return decoded;
}

Collected run(const PieceTree& text, const SearchQuery& q, const FilterSpec& options,
              const std::vector<SearchQuery>& terms = {}, const Tuning& tuning = kTunings[0],
              LineTimestampTest ts = test::digit_head) {
    const Encoding& enc = text.encoding();
    const Matcher m = compile(q, enc);
    std::vector<LineCondition> conds;
    for (const SearchQuery& t : terms) {
        // A leading '!' makes a negated condition: "!skip" becomes the pattern skip with negated
        // set, for lines that must not contain it. The mark is erased from a copy, as terms is
        // const.
        const bool negated = !t.pattern.empty() && t.pattern[0] == '!';
        SearchQuery u = t;
        if (negated) u.pattern.erase(0, 1);
        conds.push_back(condition(u, enc, negated));
    }
    FilterTools tools;
    tools.has_timestamp = std::move(ts);
    tools.search = tuning.limits;
    tools.line_window = tuning.line_window;
    tools.first_piece = tuning.first_piece;
    tools.record_block = 6;
    Collected out;
    std::uint64_t last_end = 0;
    out.status = filter_lines(text, m, options, conds, CancelFlag(), nullptr,
                              [&](std::uint64_t s, std::uint64_t e, bool ctx) {
                                  EXPECT_LE(last_end, s) << "lines out of order or repeated";
                                  last_end = e;
                                  out.lines.push_back((ctx ? "c:" : "k:") + line_text(text, s, e));
                                  return true;
                              },
                              tools);
    return out;
}

struct Case {
    const char* name;
    std::string text;  // LF lines; converted per encoding
    SearchQuery query;
    FilterSpec options;
    std::vector<SearchQuery> terms;
    Lines expected;
};

FilterSpec ctx(std::uint32_t before, std::uint32_t after, bool entries = false, bool invert = false) {
    FilterSpec s;
    s.before = before;
    s.after = after;
    s.whole_entries = entries;
    s.invert = invert;
    return s;
}

// Expected lists are written for LF text. Context is delivered once, in text order, and a kept
// line stays kept when it also lies in the context of another match.
std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back({"five matches on one line", "a\nhit hit hit hit hit\nb\n", plain("hit"), {}, {},
                   {"k:hit hit hit hit hit"}});
    // hit2 reaches back two lines, to hit1 and mid; hit1 was delivered already as a kept line, so
    // only mid is added.
    all.push_back({"before-context shared between two kept lines", "x1\nx2\nhit1\nmid\nhit2\ny\n", plain("hit"),
                   ctx(2, 0), {}, {"c:x1", "c:x2", "k:hit1", "c:mid", "k:hit2"}});
    // The two lines after hit1 are hit2 and a. hit2 comes as kept, not as context, and its own two
    // lines, a and b, add just b.
    all.push_back({"after-context overlapping the next kept line", "hit1\nhit2\na\nb\nc\n", plain("hit"), ctx(0, 2),
                   {}, {"k:hit1", "k:hit2", "c:a", "c:b"}});
    // Context is counted from the end of the entry, not from the matching line: the entry runs to
    // " at c", and one line more is "2 ok".
    all.push_back({"whole entry then one line after", "1 ERR boom\n at a\n at b\n at c\n2 ok\n3 ok\n", plain("ERR"),
                   ctx(0, 1, true), {}, {"k:1 ERR boom", "c: at a", "c: at b", "c: at c", "c:2 ok"}});
    all.push_back({"match on a continuation line brings its head", "0 start\n1 head\n cont one\n cont ERR\n tail\n2 next\n",
                   plain("ERR"), ctx(0, 0, true), {},
                   {"c:1 head", "c: cont one", "k: cont ERR", "c: tail"}});
    all.push_back({"no timestamps in the first lines: no entries", "head\n ERR\n tail\n", plain("ERR"),
                   ctx(0, 0, true), {}, {"k: ERR"}});
    all.push_back({"inverted with a match on the last line", "a\nb skip\nc\nhit\n", plain("hit"), ctx(0, 0, false, true),
                   {plain("!skip")}, {"k:a", "k:c"}});
    all.push_back({"inverted without any match", "a\nb\n", plain("zzz"), ctx(0, 0, false, true), {}, {"k:a", "k:b"}});
    all.push_back({"inverted takes no context", "a\nhit\nb\nc\n", plain("hit"), ctx(1, 1, true, true), {},
                   {"k:a", "k:b", "k:c"}});
    all.push_back({"conditions on kept lines", "error x\nerror debug\nwarn\nerror\n", plain("error"), {},
                   {plain("!debug")}, {"k:error x", "k:error"}});
    all.push_back({"last line without a break", "a\nhit", plain("hit"), ctx(1, 3), {}, {"c:a", "k:hit"}});
    all.push_back({"empty lines as context", "\n\nhit\n\n", plain("hit"), ctx(1, 1), {}, {"c:", "k:hit", "c:"}});
    // Patterns that match the empty string: the empty match at the end of a last line without a
    // break lies on that line, and a text with nothing in it (after its byte-order mark) has no
    // line at all.
    all.push_back({"empty matches, last line without a break", "a\nab", regex("x*"), {}, {}, {"k:a", "k:ab"}});
    // Boundaries lie at 0 and at 2, the end of the text; both belong to the one line, which is
    // delivered once.
    all.push_back({"word boundary, last line without a break", "ab", regex("\\b"), {}, {}, {"k:ab"}});
    all.push_back({"empty matches with after-context", "ab", regex("c?"), ctx(1, 1), {}, {"k:ab"}});
    all.push_back({"empty matches with a further condition", "a\nab", regex("(?:)"), {}, {plain("b")}, {"k:ab"}});
    all.push_back({"empty matches inverted", "a\nab", regex("x*"), ctx(0, 0, false, true), {}, {}});
    all.push_back({"start of line in an empty text", "", regex("^"), {}, {}, {}});
    all.push_back({"empty matches in an empty text with context", "", regex("x*"), ctx(2, 2), {}, {}});
    all.push_back({"inverted over an empty text", "", plain("x"), ctx(0, 0, false, true), {}, {}});
    return all;
}

// Runs each case in six forms of encoding and line break, over each source kind and with each row
// of kTunings, against the same expected list.
TEST(LineFilter, KeptAndContextLinesAgreeOnEveryEncodingSourceAndPath) {
    struct Form {
        const char* name;
        Encoding enc;
        const char* brk;
    };
    const Form forms[] = {
        {"utf8 lf", test::kUtf8, "\n"},       {"utf8 crlf", test::kUtf8, "\r\n"}, {"bom", test::kUtf8Bom, "\n"},
        {"cr-only", test::kCrOnly, "\r"},     {"utf16le crlf", test::kLe, "\r\n"}, {"utf16be", test::kBe, "\n"},
    };
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        for (const Form& f : forms) {
            SCOPED_TRACE(f.name);
            std::string plain_text;
            for (char ch : c.text) {
                if (ch == '\n') plain_text += f.brk;
                else plain_text += ch;
            }
            const std::string bytes = encoded(f.enc, plain_text);
            test::TextKinds texts(bytes, f.enc);
            for (const auto& [name, text] : texts.cases()) {
                SCOPED_TRACE(name);
                for (const Tuning& t : kTunings) {
                    SCOPED_TRACE(t.name);
                    const Collected got = run(text, c.query, c.options, c.terms, t);
                    EXPECT_EQ(got.status, SearchStatus::Done);
                    EXPECT_EQ(got.lines, c.expected);
                }
            }
        }
    }
}

// The search back for the entry's head gives up by distance, in lines or in bytes: 2,001 short
// lines are 6,003 bytes, while 900 lines of 301 bytes are 270,900 bytes. Without its head the
// match stands alone, and " after" is not added either.
TEST(LineFilter, EntryHeadFartherThanTheLimitsLeavesTheMatchAlone) {
    for (const auto& [filler, lines] : {std::pair<std::string, int>{" c\n", 2001}, {std::string(300, 'w') + "\n", 900}}) {
        std::string bytes = "1 head\n";
        for (int i = 0; i < lines; ++i) bytes += filler;
        bytes += " ERR\n after\n2 next\n";
        test::TextKinds texts(bytes, test::kUtf8);
        const PieceTree& text = texts.reference();
        EXPECT_EQ(run(text, plain("ERR"), ctx(0, 0, true)).lines, (Lines{"k: ERR"}));
    }
    // Within reach the whole entry comes along.
    std::string bytes = "1 head\n";
    // The head, 1,998 fillers and the match make 2,000 lines, all delivered; the match is 1,999
    // lines below its head, against 2,002 in the first case above.
    for (int i = 0; i < 1998; ++i) bytes += " c\n";
    bytes += " ERR\n";
    test::TextKinds texts(bytes, test::kUtf8);
    EXPECT_EQ(run(texts.reference(), plain("ERR"), ctx(0, 0, true)).lines.size(), 2000u);
}

// Each line is 5 bytes long, so lines start at 0, 5, 10 and 15. A line belongs to the range when
// its start does: [5, 15) leaves out hit3, and a start of 7 leaves out hit1. An end of 999 is cut
// to the 20 bytes there are.
TEST(LineFilter, RangeClampsAndEndsBeforeALineThatStartsAtItsEnd) {
    const std::string bytes = "hit0\nhit1\nhit2\nhit3\n";
    test::TextKinds texts(bytes, test::kUtf8);
    for (const auto& [name, text] : texts.cases()) {
        SCOPED_TRACE(name);
        FilterSpec options;
        options.range = FilterRange{5, 15};  // [line 1, line 3 start)
        EXPECT_EQ(run(text, plain("hit"), options).lines, (Lines{"k:hit1", "k:hit2"}));
        options.range = FilterRange{7, 999};  // starts inside line 1
        EXPECT_EQ(run(text, plain("hit"), options).lines, (Lines{"k:hit2", "k:hit3"}));
        // Replaces the whole spec, range included, which is why the range is set again. Context
        // stays within the range too: hit0 and hit3 are not delivered although five lines are
        // asked for on either side.
        options = ctx(5, 5);
        options.range = FilterRange{5, 15};
        EXPECT_EQ(run(text, plain("hit2"), options).lines, (Lines{"c:hit1", "k:hit2"}));
        options.invert = true;
        EXPECT_EQ(run(text, plain("hit2"), options).lines, (Lines{"k:hit1"}));
    }
}

TEST(LineFilter, Utf16ByteOfALineFeedAtAnOddOffsetIsNoBreak) {
    // U+0A41 in UTF-16 LE is the bytes 41 0A: the 0A sits at an odd offset.
    std::string bytes = encoded(test::kLe, "x");
    // After the byte-order mark and x, 41 stands at offset 4 and 0A at 5. A line feed in UTF-16 LE
    // is 0A 00 starting at an even offset, so a search for the single byte 0A would cut the line
    // here.
    bytes += std::string("\x41\x0A", 2);
    bytes += test::kLe.encode("hit\nnext\n");
    test::TextKinds texts(bytes, test::kLe);
    for (const auto& [name, text] : texts.cases()) {
        SCOPED_TRACE(name);
        const Collected got = run(text, plain("hit"), {});
        ASSERT_EQ(got.lines.size(), 1u);
        EXPECT_EQ(got.lines[0], "k:x\xE0\xA9\x81hit");
    }
}

// With a column set, the query is tested against one field of a record, and each line of a
// matching record is delivered as kept. The record that starts with hit holds a quoted line break,
// so it brings two lines; short has no second field to match.
TEST(LineFilter, ColumnRunTestsOneFieldAndPassesEveryLineOfAKeptRecord) {
    const std::string csv =
        "name,msg\r\n"
        "a,fine\r\n"
        "hit,\"two\r\nlines, hit\"\r\n"
        "b,hit\r\n"
        "short\r\n"
        "c,\"x\"\"hit\"\"\"\r\n"
        "d,last hit";
    for (const Encoding& enc : {test::kUtf8, test::kLe, test::kBe}) {
        SCOPED_TRACE(encoding_name(enc.kind));
        const std::string bytes = encoded(enc, csv);
        // The header is 10 characters with its CR LF: 10 bytes in UTF-8, but 2 + 20 = 22 in UTF-16
        // with a byte-order mark.
        const std::uint64_t data_start = enc.content_start + 10 * enc.unit();  // after the header
        test::TextKinds texts(bytes, enc);
        for (const auto& [name, text] : texts.cases()) {
            SCOPED_TRACE(name);
            FilterSpec options;
            options.column = FilterColumn{Dialect{',', '"', data_start}, 1};
            EXPECT_EQ(run(text, plain("hit"), options).lines,
                      (Lines{"k:hit,\"two", "k:lines, hit\"", "k:b,hit", "k:c,\"x\"\"hit\"\"\"", "k:d,last hit"}));
            options.column->index = 0;
            EXPECT_EQ(run(text, plain("hit"), options).lines, (Lines{"k:hit,\"two", "k:lines, hit\""}));
            // Anchored at the end of the last column: the CR is not part of the field.
            options.column->index = 1;
            // The quoted fields are not expected: their text as it stands in the file ends in a
            // quote mark, after hit.
            EXPECT_EQ(run(text, regex("hit$"), options).lines, (Lines{"k:b,hit", "k:d,last hit"}));
            // Empty matches keep every record with the column once, the last one too.
            EXPECT_EQ(run(text, regex("x*"), options).lines,
                      (Lines{"k:a,fine", "k:hit,\"two", "k:lines, hit\"", "k:b,hit", "k:c,\"x\"\"hit\"\"\"",
                             "k:d,last hit"}));
            // Inverted: records without the column are kept too; the header is skipped by the dialect.
            options.invert = true;
            EXPECT_EQ(run(text, plain("hit"), options).lines, (Lines{"k:a,fine", "k:short"}));
            // Conditions and context apply to the lines of kept records.
            options = ctx(1, 0);
            // ctx returned a new spec, so the column must be set again. The header may come as
            // context even though data_start keeps it from being tested as a record.
            options.column = FilterColumn{Dialect{',', '"', data_start}, 1};
            EXPECT_EQ(run(text, plain("fine"), options, {plain("a")}).lines, (Lines{"c:name,msg", "k:a,fine"}));
        }
        // A table with nothing in it (after its byte-order mark) has no record to keep.
        test::TextKinds empty(encoded(enc, ""), enc);
        for (const auto& [name, text] : empty.cases()) {
            SCOPED_TRACE(name);
            for (const bool invert : {false, true}) {
                FilterSpec options;
                options.invert = invert;
                // data_start is 0 here, which in UTF-16 lies before the content start at 2; the
                // byte-order mark must not be taken for a record.
                options.column = FilterColumn{Dialect{',', '"', 0}, 0};
                EXPECT_EQ(run(text, regex("x*"), options).lines, Lines{});
            }
        }
    }
}

// Each way to end early has its own status. The text is about 44 KB long, so the failing offset
// 30,000 lies well inside it and is reached only after many lines.
TEST(LineFilter, CancelReadFailureAndStoppingSink) {
    std::string bytes;
    for (int i = 0; i < 4000; ++i) bytes += "line " + std::to_string(i) + (i % 3 == 0 ? " hit\n" : "\n");
    const SearchLimits small{256, 16, 1024, 1u << 30};
    for (const bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "plain");
        FilterSpec options;
        options.invert = inverted;
        FilterTools tools;
        tools.search = small;
        tools.line_window = 64;
        const Matcher m = compile(plain("hit"), test::kUtf8);
        {
            test::FailingText failing(bytes, test::kUtf8, 30000);
            std::uint64_t count = 0;
            EXPECT_EQ(filter_lines_count(failing.text, m, options, {}, CancelFlag(), nullptr, count, tools),
                      SearchStatus::ReadFailed);
        }
        test::TextKinds texts(bytes, test::kUtf8);
        for (const auto& [name, text] : texts.cases()) {
            SCOPED_TRACE(name);
            CancelFlag cancel;
            int seen = 0;
            EXPECT_EQ(filter_lines(text, m, options, {}, cancel, nullptr,
                                   [&](std::uint64_t, std::uint64_t, bool) {
                                       // The sink goes on returning true after setting the flag,
                                       // so the run must end through the flag: Cancelled, not
                                       // Stopped. How many more lines arrive is not checked.
                                       if (++seen == 10) cancel.set();
                                       return true;
                                   },
                                   tools),
                      SearchStatus::Cancelled);
            seen = 0;
            // The fifth call returns false, and seen must stay at 5: nothing may be delivered
            // after the sink has refused.
            EXPECT_EQ(filter_lines(text, m, options, {}, CancelFlag(), nullptr,
                                   [&](std::uint64_t, std::uint64_t, bool) { return ++seen < 5; }, tools),
                      SearchStatus::Stopped);
            EXPECT_EQ(seen, 5);
        }
    }
    // Conditions are tested on a worker-kind source too.
    test::FailingText failing(bytes, test::kUtf8, std::nullopt);
    const Matcher m = compile(plain("hit"), test::kUtf8);
    FilterTools tools;
    tools.search = SearchLimits{1u << 20, 16, 1024, 1u << 30};
    std::uint64_t count = 0;
    // Each line contains the word line, so the condition removes none; hits are on the multiples
    // of 3 from 0 to 3,999, which are 1,334.
    EXPECT_EQ(filter_lines_count(failing.text, m, {}, {condition(plain("line"), test::kUtf8)}, CancelFlag(), nullptr,
                                 count, tools),
              SearchStatus::Done);
    EXPECT_EQ(count, 1334u);
}

TEST(LineFilter, MapAndCounterSinks) {
    const std::string bytes = "1 a hit\n b\n2 c\n3 hit\n";
    test::TextKinds texts(bytes, test::kUtf8);
    const PieceTree& text = texts.reference();
    const Matcher m = compile(plain("hit"), test::kUtf8);
    FilterTools tools;
    tools.has_timestamp = test::digit_head;
    KeptRangeMap map;
    // The lines start at 0, 8, 11 and 15. The first entry brings its continuation at 8, each with
    // its end and the number 3 passed in; the line at 15 is kept as well, but its place is taken
    // and {99, 7} is left as it was.
    map[15] = KeptRange{99, 7};  // an entry already there stays
    EXPECT_EQ(filter_lines_into_map(text, m, ctx(0, 0, true), {}, CancelFlag(), nullptr, map, 3, tools),
              SearchStatus::Done);
    EXPECT_EQ(map, (KeptRangeMap{{0, {8, 3}}, {8, {11, 3}}, {15, {99, 7}}}));
    std::uint64_t count = 0;
    EXPECT_EQ(filter_lines_count(text, m, ctx(0, 1, true), {}, CancelFlag(), nullptr, count, tools),
              SearchStatus::Done);
    EXPECT_EQ(count, 4u);  // head, continuation, next entry's head as after-context, second hit
}

// The kept and context lines of a plain text, worked out line by line in memory.
Lines reference_context(const std::vector<std::string>& lines, const std::string& needle, std::uint32_t before,
                        std::uint32_t after) {
    // std::max keeps context from lowering a kept line, and a later match raises a context line to
    // 2. In the loop backwards, k <= i keeps i - k from going below zero.
    std::vector<int> mark(lines.size(), 0);  // 0 none, 1 context, 2 kept
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(needle) == std::string::npos) continue;
        mark[i] = 2;
        for (std::size_t k = 1; k <= before && k <= i; ++k) mark[i - k] = std::max(mark[i - k], 1);
        for (std::size_t k = 1; k <= after && i + k < lines.size(); ++k) mark[i + k] = std::max(mark[i + k], 1);
    }
    Lines out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (mark[i]) out.push_back((mark[i] == 2 ? "k:" : "c:") + lines[i]);
    }
    return out;
}

TEST(LineFilter, ContextOverALargerTextMatchesALineByLineReference) {
    std::vector<std::string> lines;
    std::string bytes;
    // A fixed start value makes the text the same on each run, and unsigned arithmetic wraps
    // without undefined behaviour. The filler repeats one letter, so needle occurs only where it
    // is added, up to three times in a line.
    unsigned r = 12345;
    while (bytes.size() < 300'000) {
        r = r * 1103515245 + 12345;
        std::string line = "row" + std::to_string(lines.size());
        line += std::string((r >> 16) % 300, 'a' + (r >> 8) % 26);
        if ((r >> 4) % 23 == 0) line += " needle";
        if ((r >> 12) % 97 == 0) line += " needle needle";
        lines.push_back(line);
        bytes += line + ((r >> 20) % 3 == 0 ? "\r\n" : "\n");
    }
    test::TextKinds texts(bytes, test::kUtf8);
    const Tuning tunings[] = {{"program sizes", SearchLimits{}, 1'048'576},
                              {"parallel 4 KiB chunks", SearchLimits{4096, 64, 65536, 8192}, 1000},
                              {"first piece, then parallel", SearchLimits{4096, 64, 65536, 8192}, 1000, 5000}};
    for (const auto& [before, after] : {std::pair<std::uint32_t, std::uint32_t>{0, 0}, {3, 0}, {0, 2}, {2, 5}}) {
        SCOPED_TRACE(std::to_string(before) + "/" + std::to_string(after));
        const Lines expected = reference_context(lines, "needle", before, after);
        for (const auto& [name, text] : texts.cases()) {
            SCOPED_TRACE(name);
            for (const Tuning& t : tunings) {
                SCOPED_TRACE(t.name);
                const Collected got = run(text, plain("needle"), ctx(before, after), {}, t);
                EXPECT_EQ(got.status, SearchStatus::Done);
                // A plain comparison, so that a failure prints the two counts and not two long
                // lists.
                EXPECT_TRUE(got.lines == expected) << got.lines.size() << " lines, expected " << expected.size();
            }
        }
    }
}

// The first line ends after its CR LF at 3, bb at 6, the empty line at 7 and ccc at 10, the end 99
// being cut to the size. With a window of 1 the CR and the LF fall into different windows and must
// still count as one break.
TEST(LineWalk, DeliversEveryLineAcrossWindowSeams) {
    const std::string bytes = "a\r\nbb\n\nccc";
    test::TextKinds texts(bytes, test::kUtf8);
    test::for_each_configuration(texts, {1, 2, 3, 1024}, [&](const test::Configuration& c) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
        EXPECT_EQ(for_each_line_in_range(c.text, 0, 99, CancelFlag(),
                                         [&](std::uint64_t s, std::uint64_t e) {
                                             got.emplace_back(s, e);
                                             return true;
                                         },
                                         c.window),
                  1);
        EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 3}, {3, 6}, {6, 7}, {7, 10}}));
    });
}

}  // namespace
}  // namespace quorvel
