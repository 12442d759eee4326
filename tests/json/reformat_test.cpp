/*
 * Feeds JSON text to a streaming re-formatter and compares the output, or the error message, with
 * exact expected strings. A state from JsonReformatState::fresh carries what must survive between
 * pieces, reformat_json_text appends to one output string, and finish_json_reformat has to come
 * after the last piece. Some tests go through the helper below, some drive the state by hand to
 * look at its fields between pieces, and some pass a whole text to reformat_json_string. An absent
 * indent selects the compact form, a given one the indented form.
 */
#include "json/reformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>


namespace quorvel {
namespace {

// Runs the re-formatter over `text` cut into pieces at every `step` bytes (never inside a
// character: the cases below are ASCII except where noted), then the end check.
std::expected<std::string, std::string> reformat_in_pieces(std::string_view text, std::size_t step,
                                                           std::optional<std::string> indent,
                                                           std::string line_break = "\n") {
    auto state = JsonReformatState::fresh(std::move(line_break), std::move(indent));
    std::string out;
    // The step must not be zero, or the loop would not advance. The last piece may be shorter,
    // because substr stops at the end of the text.
    for (std::size_t pos = 0; pos < text.size(); pos += step) {
        if (auto r = reformat_json_text(state, text.substr(pos, step), out); !r) return std::unexpected(r.error());
    }
    // A string or bracket left open looks like unfinished input until now, so its error can come
    // only from this call.
    if (auto r = finish_json_reformat(state, out); !r) return std::unexpected(r.error());
    return out;
}

struct FormatCase {
    const char* name;
    std::string input;
    std::string pretty;
    std::string compact;
};

TEST(JsonReformat, PrettyAndCompactFormsAgreeForEveryPieceSize) {
    const std::vector<FormatCase> cases = {
        {"nested", R"({"a": [1, 2], "b": {}})",
         "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}", R"({"a":[1,2],"b":{}})"},
        {"empty containers stay on one line", "[ ]", "[]", "[]"},
        {"strings are copied with their blanks and escapes", "{ \"k\" : \"x \\\" ,{ y\" }",
         "{\n  \"k\": \"x \\\" ,{ y\"\n}", "{\"k\":\"x \\\" ,{ y\"}"},
        {"JSON Lines keep one record per line", "{\"a\":1}\n{\"b\":[]}\n",
         "{\n  \"a\": 1\n}\n{\n  \"b\": []\n}\n", "{\"a\":1}\n{\"b\":[]}\n"},
        {"two values on one input line stay side by side", "1 2", "12", "12"},
        {"a CR inside a string is copied", "[\"a\rb\"]", "[\n  \"a\rb\"\n]", "[\"a\rb\"]"},
        {"bare words and misplaced colons pass", "{x:y}", "{\n  x: y\n}", "{x:y}"},
        {"numbers and escapes stay as written", "[1.50E+3 , -0,\"\\u00e9\"]",
         "[\n  1.50E+3,\n  -0,\n  \"\\u00e9\"\n]", "[1.50E+3,-0,\"\\u00e9\"]"},
        {"key order is kept", "{\"z\":1,\"a\":2}", "{\n  \"z\": 1,\n  \"a\": 2\n}", "{\"z\":1,\"a\":2}"},
    };
    for (const auto& c : cases) {
        // A step of 1 puts a cut at each possible place, such as between a backslash and its
        // quote. A step of 1000 is longer than each input here, so the whole text goes in one
        // call.
        for (const std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
            auto pretty = reformat_in_pieces(c.input, step, std::string(kJsonPrettyIndent));
            ASSERT_TRUE(pretty) << pretty.error();
            EXPECT_EQ(*pretty, c.pretty);
            auto compact = reformat_in_pieces(c.input, step, std::nullopt);
            ASSERT_TRUE(compact) << compact.error();
            EXPECT_EQ(*compact, c.compact);
        }
    }
}

TEST(JsonReformat, UnicodeWhiteSpaceOutsideStringsIsDroppedAndKeptInside) {
    // The no-break space and the ideographic space go although RFC 8259 does not count them as
    // white space. The no-break space inside the string is content and stays.
    auto r = reformat_json_string("[1,\u00a0\u30002, \"\u00a0é\"]", std::nullopt, "\n");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "[1,2,\"\u00a0é\"]");
}

TEST(JsonReformat, PieceCutBetweenBackslashAndQuoteDoesNotEndTheString) {
    auto state = JsonReformatState::fresh("\n", std::nullopt);
    std::string out;
    // The literal stands for the four bytes [ " a and a backslash, so the piece ends in the middle
    // of an escape.
    ASSERT_TRUE(reformat_json_text(state, "[\"a\\", out));
    EXPECT_TRUE(state.escaped);
    // The first quote here belongs to that escape and the one after b closes the string. If the
    // flag were lost between the calls, the roles would swap and in_string would still be true at
    // the end.
    ASSERT_TRUE(reformat_json_text(state, "\"b\" , 1]", out));
    EXPECT_FALSE(state.in_string);
    EXPECT_EQ(out, "[\"a\\\"b\",1]");
}

TEST(JsonReformat, MultiByteCharactersSplitOnlyBetweenCharactersKeepTheTail) {
    // "é" and "→" are two and three bytes; the tail keeps the last two characters.
    auto state = JsonReformatState::fresh("\r\n", std::nullopt);
    std::string out;
    ASSERT_TRUE(reformat_json_text(state, "[\"é", out));
    // The CR and its LF come in different pieces. They must still count as one line break, so the
    // output ends in a single CR LF.
    ASSERT_TRUE(reformat_json_text(state, "→\"]\r", out));
    ASSERT_TRUE(reformat_json_text(state, "\n", out));
    EXPECT_EQ(state.tail, "\r\n");
    ASSERT_TRUE(finish_json_reformat(state, out));
    EXPECT_EQ(out, "[\"é→\"]\r\n");
}

struct ErrorCase {
    const char* input;
    const char* message;
};

TEST(JsonReformat, MalformedTextGivesTheMessageWithItsLine) {
    // Lines count from 1, and a break inside a string is reported on the line it ends. At the end
    // of the text the innermost open bracket is named: an object holding an open array complains
    // about “[”, not “{”.
    const std::vector<ErrorCase> cases = {
        {"[1,\n2}", "“}” does not close “[” (line 2)."},
        {"{\"a\":1}\n]", "Unexpected “]” (line 2)."},
        {"1,2", "Unexpected “,” outside an object or array (line 1)."},
        {"[\n\"a\nb\"]", "Line break inside a JSON string (line 2)."},
        {"[\"abc", "A JSON string is not closed."},
        {"{\"a\":[1", "“[” is not closed."},
        {"{\n", "“{” is not closed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        for (const auto& indent : {std::optional<std::string>("  "), std::optional<std::string>()}) {
            auto r = reformat_in_pieces(c.input, 1, indent);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.message);
        }
    }
}

// The indented form of nesting d deep is about d² bytes: past 1000 levels it is refused at the
// bracket that goes deeper, before anything of it is written, in memory and in pieces alike;
// the compact form takes any depth.
TEST(JsonReformat, PrettyRefusesNestingPastTheDepthLimit) {
    const std::string at_limit = std::string(kJsonPrettyDepthLimit, '[') + std::string(kJsonPrettyDepthLimit, ']');
    const auto pretty = reformat_json_string(at_limit, kJsonPrettyIndent, "\n");
    ASSERT_TRUE(pretty) << pretty.error();
    const std::string deep = "[\n" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "]";
    // Level 1001 is reached at offset 1001, inside the first piece for both sizes, so the refusal
    // has to come in the middle of a call.
    for (const std::size_t step : {std::size_t{1} << 20, std::size_t{4096}}) {
        SCOPED_TRACE(step);
        auto state = JsonReformatState::fresh("\n", std::string(kJsonPrettyIndent));
        std::string out;
        std::size_t handed_on = 0;
        // The sink counts and empties what it is given, so the total written is handed_on plus
        // what is left in out.
        const JsonOutputSink sink{65'536, [&](std::string& bytes) {
                                      handed_on += bytes.size();
                                      bytes.clear();
                                      return true;
                                  }};
        std::expected<void, std::string> r;
        for (std::size_t pos = 0; pos < deep.size() && r; pos += step) r = reformat_json_text(state, std::string_view(deep).substr(pos, step), out, &sink);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "The JSON is nested deeper than 1000 levels (line 2).");
        // With two blanks per level, 1000 levels take about 1,001,000 bytes of indent, well under
        // these 4,194,304. A million levels would take about 10^12.
        EXPECT_LT(handed_on + out.size(), std::size_t{4} << 20) << "the output stopped at the limit";
    }
    const auto compact = reformat_json_string(deep, std::nullopt, "\n");
    ASSERT_TRUE(compact) << compact.error();
    // The line feed after the first bracket is the one byte that the compact form drops.
    EXPECT_EQ(compact->size(), deep.size() - 1);
}

TEST(JsonReformat, FinalLineBreakIsKeptExactlyWhenTheInputHadOne) {
    for (const char* brk : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(brk));
        // The same break ends the input and is asked for in the output, so the comparison is about
        // keeping it, not converting it.
        auto with = reformat_json_string(std::string("{\"a\":1}") + brk, std::nullopt, brk);
        ASSERT_TRUE(with) << with.error();
        EXPECT_EQ(*with, std::string("{\"a\":1}") + brk);
        auto without = reformat_json_string("{\"a\":1}", std::nullopt, brk);
        ASSERT_TRUE(without);
        EXPECT_EQ(*without, "{\"a\":1}");
    }
    // Pretty form with CR LF: breaks inside come out as CR LF too.
    auto pretty = reformat_json_string("[1]\r\n", kJsonPrettyIndent, "\r\n");
    ASSERT_TRUE(pretty);
    EXPECT_EQ(*pretty, "[\r\n  1\r\n]\r\n");
}

}  // namespace
}  // namespace quorvel
