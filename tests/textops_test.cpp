/*
 * Checks text operations such as sorting, case changes, tab handling, Base64 and JSON formatting,
 * first on strings in memory and then streamed over a document. Most in-memory tests run a table
 * of inputs through apply_text_op and compare whole results. The streaming tests put bytes in a
 * temporary file, open it as a PieceTree and let transform_document write to a collecting or
 * failing writer. Small chunk sizes make seams fall inside characters, line breaks and JSON
 * strings, and the result must still match the in-memory one. The last test sends the same
 * transform through save_document.
 */
#include "textops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec.h"
#include "file.h"
#include "file/save.h"
#include "index.h"
#include "support/source_kinds.h"
#include "support/text_kinds.h"
#include "text/tree.h"

namespace quorvel {
namespace {

// Writes the bytes to a temporary file, opens that file as a source and builds the tree over it.
// The bytes are stored as given and enc only tells the tree how to read them, so a caller testing
// UTF-16 or Windows-1252 must pass text already in that encoding.
PieceTree open_text(std::string_view bytes, Encoding enc = {}) {
    const auto path = test::write_temp_file(test::to_bytes(bytes), "textops");
    auto source = open_source(path, false);
    // An EXPECT check, because gtest's ASSERT macros return without a value and do not compile in
    // a function that returns one.
    EXPECT_TRUE(source) << (source ? "" : source.error().message);
    return PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), enc);
}

Encoding utf16le() { return Encoding{0, EncodingKind::Utf16Le, false}; }

// Test texts are written as UTF-8 literals and encoded here, so that input and expected output of
// a UTF-16 test go through the same encoder.
std::string to_utf16le(std::string_view utf8) { return utf16le().encode(utf8); }

// Gathers what a transform writes. The writer captures this object's address, so the object must
// outlive it and stay in place, and bytes from several runs through the same object are appended
// one after another.
struct Collected {
    std::string bytes;
    ByteWriter writer() {
        return [this](std::string_view b) -> IoStatus {
            bytes.append(b);
            return {};
        };
    }
};

// ---- In memory ----------------------------------------------------------------------------

struct OpCase {
    TextOp op;
    std::string input;
    std::string output;
};

TEST(ApplyTextOp, LineOperationsKeepTheTextsOwnSeparatorAndFinalBreak) {
    // A tab fills up to the next multiple of 4 columns, so "ab\tc" gains two spaces, and six
    // leading spaces become one tab and two spaces. In the numeric sort, lines without a number go
    // last in their input order (y before x), and -0 comes before 0. Joining turns each inner
    // break into one space, so the empty line in "a\n\nb\n" leaves two. Trimming takes spaces and
    // tabs but keeps U+00A0.
    const std::vector<OpCase> cases = {
        {TextOp::SortAsc, "b\na\n", "a\nb\n"},
        {TextOp::SortAsc, "b\r\na", "a\r\nb"},
        {TextOp::SortAsc, "", ""},
        {TextOp::SortAsc, "ab\na\nB\n", "B\na\nab\n"},
        {TextOp::SortAsc, "é\nz\nZ", "Z\nz\né"},  // bytes compare unsigned: code point order
        {TextOp::SortAsc, "b\r\na\nc", "a\nc\r\nb"},  // CR LF is the separator; the lone LF stays inside
        {TextOp::SortDesc, "a\nB\nb", "b\na\nB"},
        {TextOp::SortNumeric, "10\n9\nx\n-1\n2.5", "-1\n2.5\n9\n10\nx"},
        {TextOp::SortNumeric, "0 b\n-0 a\ny\n1\nx\n", "-0 a\n0 b\n1\ny\nx\n"},
        {TextOp::Reverse, "1\r2\r3\r", "3\r2\r1\r"},
        {TextOp::Unique, "a\nb\na\nA", "a\nb\nA"},
        {TextOp::CountDuplicates, "x\ny\ny\nx\nz\n", "2\tx\n2\ty\n1\tz\n"},
        {TextOp::TabsToSpaces, "ab\tc", "ab  c"},
        {TextOp::TabsToSpaces, "\t", "    "},
        {TextOp::TabsToSpaces, "é\tx\n\t\ty", "é   x\n        y"},  // columns count characters
        {TextOp::SpacesToTabs, "      x", "\t  x"},
        {TextOp::SpacesToTabs, " \tx", " \tx"},
        {TextOp::SpacesToTabs, "        a  b\r\n   c\r\n", "\t\ta  b\r\n   c\r\n"},
        {TextOp::TrimTrailing, "a \t\nb", "a\nb"},
        {TextOp::TrimTrailing, "a\u00a0 \r\nb\t\r\n", "a\u00a0\r\nb\r\n"},
        {TextOp::JoinLines, "a\n\nb\n", "a  b\n"},
        {TextOp::JoinLines, "a\rb\r", "a b\r"},
        {TextOp::JoinLines, "a\r\nb", "a b"},
        {TextOp::JsonMinify, "{ \"a\" : [ 1 ] }\r\n", "{\"a\":[1]}\r\n"},
        {TextOp::JsonPretty, "[1]\n", "[\n  1\n]\n"},
    };
    for (const auto& c : cases) {
        // PrintToString escapes control characters, so a failing case shows its CR, LF and tab
        // bytes instead of moving the terminal's cursor.
        SCOPED_TRACE(testing::Message() << "op " << int(c.op) << " on " << testing::PrintToString(c.input));
        auto r = apply_text_op(c.op, c.input, kTabWidth);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.output);
    }
}

TEST(ApplyTextOp, CaseChangesUseTheFullUnicodeMappings) {
    // The result can be longer than the input in characters: ß becomes SS, the ligature ﬁ becomes
    // FI, and ŉ becomes ʼ followed by N. Sigma depends on its place in the word, so ΣΑΣ starts
    // with σ and ends with ς.
    const std::vector<OpCase> cases = {
        {TextOp::Upper, "straße\r\n", "STRASSE\r\n"},
        {TextOp::Upper, "ﬁx ŉ", "FIX ʼN"},
        {TextOp::Lower, "ΟΔΟΣ ΣΑΣ\n", "οδος σας\n"},  // final sigma at word ends
        // The root mappings, whatever the interface language: dotless ı goes up to plain I, the
        // dotted capital İ goes down to i with a combining dot, and plain i goes up to plain I.
        {TextOp::Upper, "ı i", "I I"},
        {TextOp::Lower, "İ I", "i\u0307 i"},
        {TextOp::Upper, "日本 abc", "日本 ABC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto r = apply_text_op(c.op, c.input, kTabWidth);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, c.output);
    }
}

TEST(ApplyTextOp, CodecsGiveTextOrTheirMessage) {
    // The result column holds either the text or the error message, so one table covers both
    // outcomes.
    struct Case {
        TextOp op;
        std::string input;
        std::expected<std::string, std::string> result;
    };
    // "/w==" decodes to the single byte 0xFF, which is not UTF-8 and so is refused as text. In
    // "aGVsb" the last group has one character, which carries 6 bits and cannot make a byte. White
    // space between and around the groups is passed over, and the position in the message counts
    // from 1.
    const std::vector<Case> cases = {
        {TextOp::B64Decode, "aGVsbG8gd29ybGQ=", "hello world"},
        {TextOp::B64Decode, "  aGVs\r\nbG8=\r\n", "hello"},
        {TextOp::B64Decode, "/w==", std::unexpected(std::string("The result is not text."))},
        {TextOp::B64Decode, "aGVsbG8*", std::unexpected(std::string("“*” (character 8) is not Base64."))},
        {TextOp::B64Decode, "aGVsb", std::unexpected(std::string("The Base64 text is cut short."))},
        {TextOp::HexDecode, "ff00", std::unexpected(std::string("The result is not text."))},
        {TextOp::B64Encode, "hello", "aGVsbG8="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Comparing two std::expected values checks which side they hold as well as the text or
        // the message in it.
        EXPECT_EQ(apply_text_op(c.op, c.input, kTabWidth), c.result);
    }
}

TEST(JoinLinesWithSpaces, BreaksBecomeSpacesExceptTheLast) {
    struct Case {
        std::string text;
        bool cr_mode;
        std::string joined;
    };
    // The mode decides which lone character is a break. "a\rb\nc" gives "a\rb c" without cr_mode,
    // where the CR is plain text, and "a b\nc" with it, where the LF is. A break at the very end
    // is kept as it was, so "\n\n" becomes one space and one LF.
    const std::vector<Case> cases = {
        {"a\nb\nc\n", false, "a b c\n"}, {"a\r\nb", false, "a b"},   {"a\r\nb\r\n", false, "a b\r\n"},
        {"a\rb\nc", false, "a\rb c"},    {"a\rb\nc", true, "a b\nc"}, {"\n", false, "\n"},
        {"\n\n", false, " \n"},          {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(join_lines_with_spaces(c.text, c.cr_mode), c.joined);
    }
}

TEST(TabsAndSpaces, ConvertPerLineWithTheTabWidth) {
    // The number of spaces depends on the column where the tab starts: in "ab\tc\td" the first tab
    // runs from column 2 to 4 and the second from 5 to 8. A tab that starts on a tab stop, as
    // after "abcd", fills a whole width of 4.
    EXPECT_EQ(expand_tabs({"a\tb", "\t", "abcd\te", "ab\tc\td"}, 4),
              (std::vector<std::string>{"a   b", "    ", "abcd    e", "ab  c   d"}));
    // With a width of 1 every column is a tab stop, so a tab becomes exactly one space.
    EXPECT_EQ(expand_tabs({"a\tb"}, 1), (std::vector<std::string>{"a b"}));
    // Spaces after the first other character stay, as in "z   ", while a line of four spaces is
    // all indent and becomes a tab. An indent that already mixes spaces and a tab comes back
    // unchanged.
    EXPECT_EQ(leading_spaces_to_tabs({"      x", "  \t  y", "z   ", "    "}, 4),
              (std::vector<std::string>{"\t  x", "  \t  y", "z   ", "\t"}));
    // Three spaces at width 2 make one full tab stop and one space left over.
    EXPECT_EQ(unexpand_tabs({"   a"}, 2), (std::vector<std::string>{"\t a"}));
}

// A token whose header and payload are JSON objects, in unpadded Base64url.
std::string token(std::string_view header, std::string_view payload, std::string_view signature) {
    const auto url = [](std::string_view text) {
        std::string s = base64_encode(text);
        while (!s.empty() && s.back() == '=') s.pop_back();
        // Base64url puts - and _ where Base64 has + and /, and the rest of the alphabet is the
        // same.
        for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
        return s;
    };
    return url(header) + "." + url(payload) + "." + url(signature);
}

TEST(DecodeJwt, ShowsHeaderAndPayloadAndCountsTheSignature) {
    // The white space around the token must be ignored, and the ten characters of the signature
    // text are the 10 bytes reported below.
    const std::string t = token(R"({"alg":"HS256"})", R"({"sub":"1","name":"Ana"})", "0123456789");
    auto shown = decode_jwt("  " + t + "\n");
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown,
              "header:\n{\n  \"alg\": \"HS256\"\n}\n\npayload:\n{\n  \"sub\": \"1\",\n  \"name\": \"Ana\"\n}\n\n"
              "signature: 10 bytes (not checked)\n");

    // A signature that is not Base64 counts as 0 bytes; a header that does not re-format is
    // shown as decoded.
    const std::string bad_sig = token(R"({"alg":"x"})", R"({"a":1})", "") + "%%";
    auto with_bad_sig = decode_jwt(bad_sig);
    ASSERT_TRUE(with_bad_sig);
    EXPECT_TRUE(with_bad_sig->ends_with("signature: 0 bytes (not checked)\n"));
    const std::string broken_header = token(R"({"alg":"x"]})", R"({"a":1})", "s");
    auto shown_raw = decode_jwt(broken_header);
    ASSERT_TRUE(shown_raw);
    EXPECT_TRUE(shown_raw->starts_with("header:\n{\"alg\":\"x\"]}\n\n")) << *shown_raw;
}

TEST(DecodeJwt, TextsOfAnotherShapeAreNotTokens) {
    // The first entry cuts a good token at its last dot, which drops the signature. The second
    // puts a dot before what follows the first dot, so there are still three parts but the header
    // is empty. The last one is plain Base64 without a dot.
    const std::vector<std::string> not_tokens = {
        token(R"({"a":1})", R"({"b":2})", "s").substr(0, token(R"({"a":1})", R"({"b":2})", "s").rfind('.')),  // two parts
        "." + token(R"({"a":1})", R"({"b":2})", "s").substr(token(R"({"a":1})", R"({"b":2})", "s").find('.') + 1),
        token(R"({"a":1})", "", "s"),             // empty payload
        token(R"({"a":1})", "[1,2]", "s"),        // payload not an object
        token(R"({"a":1})", "\xff\xfe{", "s"),    // payload not UTF-8
        token(R"({"a":1})", R"({"b":2})", "s") + ".x",  // four parts
        "aGVsbG8gd29ybGQ=",
    };
    for (const auto& t : not_tokens) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(decode_jwt(t));
    }
}

// ---- Streaming over a document --------------------------------------------------------------

// Runs transform_document over the whole text with tiny chunks.
IoResult<std::string> stream(const PieceTree& doc, TextOp op, TransformSizes sizes,
                             std::uint64_t start = 0, std::uint64_t end = UINT64_MAX) {
    // The default range ends at UINT64_MAX, beyond the end of these texts, so the calls that leave
    // it out rely on transform_document stopping at the document's end.
    Collected out;
    auto r = transform_document(doc, start, end, op, kTabWidth, out.writer(), CancelFlag(), nullptr, sizes);
    // The error moves into a result with another value type, so callers see the transform's own
    // kind and message.
    if (!r) return io_fail(r.error());
    EXPECT_FALSE(r->cancelled);
    // The reported count must agree with the bytes the writer really received.
    EXPECT_EQ(r->written, out.bytes.size());
    return out.bytes;
}

TEST(TransformDocument, AgreesWithTheInMemoryOperationAcrossChunkSeams) {
    struct Case {
        const char* name;
        TextOp op;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"upper over multi-byte characters", TextOp::Upper, "straße ñandú ΣΑΣ ι → x\nzweite Straße\n"},
        {"lower", TextOp::Lower, "ÀÉÎ OPQ\r\nΣ İ\r\n"},
        {"trim over CR LF", TextOp::TrimTrailing, "a  \r\nb\t\r\n c \r\n\r\nlast  "},
        {"tabs", TextOp::TabsToSpaces, "\ta\tb\n12\t3\n\t\n"},
        {"spaces", TextOp::SpacesToTabs, "     a\n  b\n         c  \n"},
        {"pretty JSON with a string cut anywhere", TextOp::JsonPretty,
         "{\"k\": \"a \\\"q\\\" é→\", \"l\": [1, {\"m\": null}], \"n\": []}\n"},
        {"minified JSON Lines", TextOp::JsonMinify, "{ \"a\" : 1 }\n{ \"b\" : [ 2 , 3 ] }\n"},
    };
    for (const auto& c : cases) {
        // The in-memory operation is the reference, so a wrong result shared by both paths would
        // pass here; the tables above pin the results themselves.
        const auto expected = apply_text_op(c.op, c.text, kTabWidth);
        ASSERT_TRUE(expected) << c.name;
        const PieceTree doc = open_text(c.text);
        // Sizes 1 to 7 put seams inside two-byte characters such as ß, three-byte ones such as →,
        // CR LF pairs and JSON escapes. The last size is far longer than these texts.
        for (const std::uint64_t chunk : {1, 2, 3, 5, 7, 64, 4'194'304}) {
            SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
            // The second number is the largest chunk a line operation may grow to. Lines here are
            // shorter than 64 bytes, so growing from a one-byte chunk still reaches a line break.
            auto r = stream(doc, c.op, {chunk, 64});
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, *expected);
        }
    }
}

TEST(TransformDocument, EverySourceKindGivesTheSameResult) {
    std::string text;
    // At least 200,000 bytes make about 49 chunks of 4,096. Each line ends in a tab and a space
    // before its CR LF, so trimming has work to do on every line.
    for (int i = 0; text.size() < 200'000; ++i) text += "Zeile " + std::to_string(i) + " straße\t \r\n";
    const auto upper = apply_text_op(TextOp::Upper, text, kTabWidth);
    const auto trimmed = apply_text_op(TextOp::TrimTrailing, text, kTabWidth);
    ASSERT_TRUE(upper && trimmed);
    const test::TextKinds kinds(text, Encoding{});
    // The window here is the stream's chunk size.
    test::for_each_configuration(kinds, {4'096, 4'194'304}, [&](const test::Configuration& c) {
        auto u = stream(c.text, TextOp::Upper, {c.window, 67'108'864});
        ASSERT_TRUE(u) << u.error().message;
        // A plain comparison inside EXPECT_TRUE keeps a failure from printing two texts of 200 KB.
        EXPECT_TRUE(*u == *upper);
        auto t = stream(c.text, TextOp::TrimTrailing, {c.window, 67'108'864});
        ASSERT_TRUE(t) << t.error().message;
        EXPECT_TRUE(*t == *trimmed);
    });
}

TEST(TransformDocument, WorksInTheDocumentsOwnEncoding) {
    // UTF-16 LE with a surrogate pair that a tiny chunk would split, and a CR-only document.
    const std::string utf16 = to_utf16le("ab 😀 ß\r\nx\tß \r\n");
    const PieceTree doc16 = open_text(utf16, utf16le());
    // The emoji takes bytes 6 to 9, so chunks of 2 would cut between its surrogates at byte 8, and
    // chunks of 1 or 3 would end inside a two-byte unit. The cut has to move to a character
    // boundary, or the halves would be decoded apart.
    for (const std::uint64_t chunk : {1, 2, 3, 6, 64}) {
        SCOPED_TRACE(chunk);
        auto upper = stream(doc16, TextOp::Upper, {chunk, 64});
        ASSERT_TRUE(upper) << upper.error().message;
        EXPECT_EQ(*upper, to_utf16le("AB 😀 SS\r\nX\tSS \r\n"));
        auto trimmed = stream(doc16, TextOp::TrimTrailing, {chunk, 64});
        ASSERT_TRUE(trimmed) << trimmed.error().message;
        EXPECT_EQ(*trimmed, to_utf16le("ab 😀 ß\r\nx\tß\r\n"));
    }
    // A CR-only document: chunks of line operations end after a CR.
    const PieceTree cr_doc = open_text("a\t\rb \r\tc\r", Encoding{0, EncodingKind::Utf8, true});
    for (const std::uint64_t chunk : {1, 3, 64}) {
        SCOPED_TRACE(chunk);
        auto r = stream(cr_doc, TextOp::TabsToSpaces, {chunk, 64});
        ASSERT_TRUE(r) << r.error().message;
        // The column starts again after each CR: the tab after "a" fills three columns, and the
        // one at the start of the third line fills four.
        EXPECT_EQ(*r, "a   \rb \r    c\r");
    }
    // The result is written back in the document's code page: é goes from 0xE9 to 0xC9, and ß, a
    // single byte 0xDF, becomes two letters.
    const PieceTree latin = open_text("caf\xe9 \xdf\n", Encoding{0, EncodingKind::Windows1252, false});
    auto r = stream(latin, TextOp::Upper, {2, 64});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, "CAF\xc9 SS\n");
}

TEST(TransformDocument, OnlyTheRangeChangesAndProgressReachesItsEnd) {
    PieceTree doc = open_text("keep me\nchange me\nkeep too\n");
    // The replacement has the same length as the text it replaces, so the offsets used below stay
    // valid.
    doc.replace(0, 4, "KEEP");  // an edited text: part of it lies in the add buffer
    Collected out;
    ProgressPair progress = ProgressPair::new_pair(0);
    // The first line with its break is 8 bytes and the second is 10, so the range 8 to 18 covers
    // exactly the second line.
    auto r = transform_document(doc, 8, 18, TextOp::Upper, kTabWidth, out.writer(), CancelFlag(), &progress,
                                {3, 64});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(out.bytes, "KEEP me\nCHANGE ME\nkeep too\n");
    // The count includes the bytes copied unchanged before and after the range, 27 in this
    // document.
    EXPECT_EQ(r->written, doc.len());
    EXPECT_EQ(progress.total.get(), doc.len());
    // Progress is given as a position in the document: it ends at the range's end, 18, and not at
    // the total of 27, although the tail is copied too.
    EXPECT_EQ(progress.done.get(), 18u);

    // An empty range copies the document unchanged, and the JSON end check does not run.
    const PieceTree open_bracket = open_text("[ 1,");
    for (const TextOp op : {TextOp::JsonPretty, TextOp::Upper, TextOp::TrimTrailing}) {
        auto same = stream(open_bracket, op, {}, 2, 2);
        ASSERT_TRUE(same) << same.error().message;
        EXPECT_EQ(*same, "[ 1,");
    }
}

TEST(TransformDocument, JsonKeepsExactlyTheFinalLineBreakOfTheInput) {
    // The line break comes from the first chunk; every chunk size here lets it see one.
    struct Case {
        std::string text;
        TextOp op;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"[1,\r\n{\"a\":[2]}]\r\n", TextOp::JsonPretty,
         "[\r\n  1,\r\n  {\r\n    \"a\": [\r\n      2\r\n    ]\r\n  }\r\n]\r\n"},
        {"[1,\r\n{\"a\":[2]}]\r\n", TextOp::JsonMinify, "[1,{\"a\":[2]}]\r\n"},
        {"[1,\r\n{\"a\":[2]}]", TextOp::JsonMinify, "[1,{\"a\":[2]}]"},
        {"[1,\r2]\r", TextOp::JsonPretty, "[\r  1,\r  2\r]\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const PieceTree doc = open_text(c.text);
        // With 5 bytes the first chunk is exactly "[1," and CR LF. One byte less would show a lone
        // CR, and the break style could not be told from the chunk.
        for (const std::uint64_t chunk : {5, 7, 64}) {
            SCOPED_TRACE(chunk);
            auto r = stream(doc, c.op, {chunk, 64});
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, c.result);
        }
    }
}

TEST(TransformDocument, FailuresCarryTheirMessageAndKind) {
    struct Case {
        const char* name;
        std::string text;
        TextOp op;
        TransformSizes sizes;
        IoErrorKind kind;
        std::string message;
    };
    // The first line is 41 bytes before its break, above the largest chunk of 32 used with it
    // below, while the second line would fit.
    const std::string long_line = std::string(40, 'x') + " \nshort \n";
    const std::vector<Case> cases = {
        {"whole-text op", "b\na\n", TextOp::SortAsc, {}, IoErrorKind::InvalidInput,
         "this operation needs all the lines at once"},
        {"count duplicates", "b\n", TextOp::CountDuplicates, {}, IoErrorKind::InvalidInput,
         "this operation needs all the lines at once"},
        {"codec", "aGk=", TextOp::B64Decode, {}, IoErrorKind::InvalidInput, "this operation needs all the lines at once"},
        {"line longer than the largest chunk", long_line, TextOp::TrimTrailing, {8, 32}, IoErrorKind::InvalidData,
         "A line is longer than 64 MB."},
        {"one unbroken line longer than the largest chunk", std::string(40, 'y'), TextOp::TabsToSpaces, {8, 32},
         IoErrorKind::InvalidData, "A line is longer than 64 MB."},
        {"invalid UTF-8", "ok\nbad \xff here\n", TextOp::Upper, {4, 64}, IoErrorKind::InvalidData,
         "The text contains bytes that are not valid UTF-8; the operation would change them."},
        {"malformed JSON", "[1,\n2}\n", TextOp::JsonMinify, {2, 64}, IoErrorKind::InvalidData,
         "“}” does not close “[” (line 2)."},
        {"open JSON at the end", "{\"a\":\n[1\n", TextOp::JsonPretty, {3, 64}, IoErrorKind::InvalidData,
         "“[” is not closed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PieceTree doc = open_text(c.text);
        Collected out;
        auto r = transform_document(doc, 0, doc.len(), c.op, kTabWidth, out.writer(), CancelFlag(), nullptr, c.sizes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().message, c.message);
        // An operation that cannot stream is refused before the first write. The other failures
        // are found in the data as it is read, when earlier chunks may already have been written,
        // so their output is not checked.
        if (c.kind == IoErrorKind::InvalidInput) {
            EXPECT_EQ(out.bytes, "");
        }
    }
}

TEST(TransformDocument, ACharacterTheCodePageLacksStopsTheRunInsteadOfBecomingAQuestionMark) {
    // Upper-case µ is Greek capital mu, which Windows-1252 cannot hold; ÿ goes up to Ÿ, which it can.
    const Encoding cp1252{0, EncodingKind::Windows1252, false};
    // Byte 0xB5 is µ in Windows-1252. Its capital is U+039C, which has no byte there, so the
    // encoding step must report an error.
    const PieceTree lacking = open_text("5 \xb5s\n", cp1252);
    Collected out;
    auto r = transform_document(lacking, 0, lacking.len(), TextOp::Upper, kTabWidth, out.writer(), CancelFlag(), nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData);
    EXPECT_EQ(r.error().message,
              "The result contains characters that Windows-1252 cannot hold; the operation would change them.");
    const PieceTree holding = open_text("\xff\n", cp1252);
    auto upper = stream(holding, TextOp::Upper, {});
    ASSERT_TRUE(upper) << upper.error().message;
    // Ÿ is byte 0x9F in this code page, so the result is again one byte before the line break.
    EXPECT_EQ(*upper, "\x9f\n");
}

TEST(TransformDocument, LongLinesThatFitTheLargestChunkGoThrough) {
    // Upper may cut anywhere, so the long first line is no problem for it; a line op takes an
    // unbroken last line whole when the largest try reaches the end of the range.
    const std::string long_line = std::string(40, 'x') + " \nshort \n";
    const PieceTree doc = open_text(long_line);
    auto upper = stream(doc, TextOp::Upper, {8, 32});
    ASSERT_TRUE(upper) << upper.error().message;
    EXPECT_EQ(*upper, std::string(40, 'X') + " \nSHORT \n");
    // These 22 bytes hold no line break. A first try of 8 bytes finds no place to cut, but a try
    // of up to 32 reaches the end of the range, which counts as the end of the line.
    const PieceTree unbroken = open_text(std::string(20, 'y') + "  ");
    auto trimmed = stream(unbroken, TextOp::TrimTrailing, {8, 32});
    ASSERT_TRUE(trimmed) << trimmed.error().message;
    EXPECT_EQ(*trimmed, std::string(20, 'y'));
}

TEST(TransformDocument, TheLargestChunkIsSixtyFourMebibytes) {
    // The sizes every caller uses: a first line one byte longer than 64 MiB stops a line
    // operation, while a character operation cuts it anywhere.
    std::string text(67'108'865, 'a');
    text += " \nb \n";
    const PieceTree doc = open_text(text);
    std::uint64_t written = 0;
    // Counting instead of collecting avoids holding another 64 MiB of output.
    const ByteWriter count = [&](std::string_view b) -> IoStatus {
        written += b.size();
        return {};
    };
    auto trimmed = transform_document(doc, 0, doc.len(), TextOp::TrimTrailing, kTabWidth, count, CancelFlag(), nullptr);
    ASSERT_FALSE(trimmed);
    EXPECT_EQ(trimmed.error().message, "A line is longer than 64 MB.");
    // The too-long line is the first one, so nothing can have been written before the error.
    EXPECT_EQ(written, 0u);
    auto upper = transform_document(doc, 0, doc.len(), TextOp::Upper, kTabWidth, count, CancelFlag(), nullptr);
    ASSERT_TRUE(upper) << upper.error().message;
    EXPECT_EQ(upper->written, doc.len());
}

TEST(TransformDocument, CancelAndWriteErrorsEndTheRun) {
    const PieceTree doc = open_text("abc\ndef\n");
    CancelFlag cancel;
    // The flag is set before the run starts, so the outcome does not depend on timing. Cancelling
    // is reported in a successful result, not as an error.
    cancel.set();
    Collected out;
    auto cancelled = transform_document(doc, 0, doc.len(), TextOp::Upper, kTabWidth, out.writer(), cancel, nullptr);
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->cancelled);

    int calls = 0;
    const ByteWriter failing = [&](std::string_view) -> IoStatus {
        ++calls;
        return io_fail(IoError{IoErrorKind::StorageFull, "disk full", 28});
    };
    auto failed = transform_document(doc, 0, doc.len(), TextOp::Lower, kTabWidth, failing, CancelFlag(), nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, IoErrorKind::StorageFull);
    // One call shows that the run stops at the first write error and neither retries nor sends
    // further output.
    EXPECT_EQ(calls, 1);

    Collected cli;
    // run_transform gives back the error message, or nullopt on success. The collector is shared
    // by both calls, so the final text also shows that the refused sort wrote nothing.
    EXPECT_EQ(run_transform(doc, TextOp::SortAsc, cli.writer()), "this operation needs all the lines at once");
    EXPECT_EQ(run_transform(doc, TextOp::Upper, cli.writer()), std::nullopt);
    EXPECT_EQ(cli.bytes, "ABC\nDEF\n");
}

TEST(TransformDocument, DeepNestingIsWrittenAsItIsMadeNotHeldPerChunk) {
    // Four arrays nested 999 levels deep in one array: 8 KB of input in one chunk whose pretty
    // form is 8 MB (every line carries its level's indent). The writer must get it in pieces
    // near the output step, not in one.
    constexpr std::size_t kDepth = 999;
    const std::string nest = std::string(kDepth, '[') + std::string(kDepth, ']');
    const std::string text = "[" + nest + "," + nest + "," + nest + "," + nest + "]\n";
    const PieceTree doc = open_text(text);
    std::string bytes;
    std::size_t largest = 0;
    const ByteWriter collect = [&](std::string_view b) -> IoStatus {
        bytes.append(b);
        largest = std::max(largest, b.size());
        return {};
    };
    auto r = transform_document(doc, 0, doc.len(), TextOp::JsonPretty, kTabWidth, collect, CancelFlag(), nullptr);
    ASSERT_TRUE(r) << r.error().message;
    // The whole-string formatter gives the reference, so pieces that are lost, repeated or out of
    // order show up as a difference.
    const auto whole = reformat_json_string(text, kJsonPrettyIndent, "\n");
    ASSERT_TRUE(whole);
    EXPECT_GT(whole->size(), 7'500'000u);
    EXPECT_TRUE(bytes == *whole) << bytes.size() << " bytes against " << whole->size();
    // One output step (1 MiB) and at most one indent or piece of input beyond it.
    EXPECT_LT(largest, 2u << 20);

    // A write error met inside the piece ends the run with that error, not a JSON message.
    int calls = 0;
    const ByteWriter failing = [&](std::string_view) -> IoStatus {
        ++calls;
        return io_fail(IoError{IoErrorKind::StorageFull, "disk full", 28});
    };
    TransformSizes sizes;
    // A step of 4,096 bytes makes the first write happen long before the 8 MB of output is
    // complete, so the error arises while the single input chunk is still being formatted.
    sizes.json_output = 4096;
    auto failed = transform_document(doc, 0, doc.len(), TextOp::JsonPretty, kTabWidth, failing, CancelFlag(), nullptr, sizes);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, IoErrorKind::StorageFull);
    EXPECT_EQ(calls, 1);
}

TEST(TransformDocument, SavesThroughTheAtomicSave) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("quorvel-textops-save-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto target = dir / "doc.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened as a source.
    std::ofstream(target, std::ios::binary) << "{\"a\": [1, 2]}\n";
    auto source = open_source(target, false);
    ASSERT_TRUE(source);
    const PieceTree doc = PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{});

    // Builds a save whose content comes from the transform: save_document supplies the writer,
    // cancel flag and progress, and the callback passes them on. The operation is captured by
    // value, so the callback does not depend on the parameter's lifetime.
    const auto save_with = [&](TextOp op) {
        EngineSave save;
        save.kind = EngineSaveKind::Transform;
        save.run = [op](const PieceTree& d, const ByteWriter& w, const CancelFlag& c, const ProgressPair* p) {
            return transform_for_save(d, op, kTabWidth, w, c, p);
        };
        return save_document(doc, target, save, CancelFlag(), nullptr);
    };
    auto saved = save_with(TextOp::JsonMinify);
    ASSERT_TRUE(saved) << saved.error().message;
    // The result is read from the temporary file that the save reports, not from the target, and
    // the test deletes that file itself.
    std::ifstream in(saved->temp_path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "{\"a\":[1,2]}\n");
    // The compact object is 11 bytes and its kept line break makes 12.
    EXPECT_EQ(saved->written, 12u);
    std::filesystem::remove(saved->temp_path);

    // The transform's own message is what the save shows.
    auto refused = save_with(TextOp::Reverse);
    ASSERT_FALSE(refused);
    // A search instead of an exact comparison leaves room for the save to add its own words around
    // the message.
    EXPECT_NE(refused.error().message.find("this operation needs all the lines at once"), std::string::npos);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvel
