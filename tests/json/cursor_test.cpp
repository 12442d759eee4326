/*
 * Checks the cursor that reads JSON from a snapshot one window at a time, and the helpers that
 * find a document's start and decode a string token. Its methods share one position: fill loads a
 * window when the last is used up, peek and available look at it, advance moves on, and the
 * skipping, copying and key-reading calls are checked for where they leave the position. Small
 * windows force tokens to cross refills, so the results must not depend on where a window ends.
 * Cancellation, read failures, write failures and syntax errors are told apart by kind.
 */
#include "json/cursor.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json_text.h"

namespace quorvel {
namespace {

using test::add_text;
using test::JsonTexts;

// What skip_value_within did: "true", "false" or the error text, and where the cursor stands.
struct SkipOutcome {
    std::string result;
    std::uint64_t offset = 0;
    friend bool operator==(const SkipOutcome&, const SkipOutcome&) = default;
};
// GoogleTest finds this operator through the type's namespace; without it a failed comparison
// would print raw bytes.
std::ostream& operator<<(std::ostream& os, const SkipOutcome& s) { return os << s.result << " @" << s.offset; }

// The offset is recorded on failure too, because callers report or resume from the place where the
// cursor stopped.
SkipOutcome skip(const PieceTree& tree, std::size_t window, std::uint64_t start, std::uint64_t limit) {
    JsonCursor cursor(tree, CancelFlag(), start, window);
    auto r = cursor.skip_value_within(limit);
    if (!r) return {r.error().message, cursor.offset()};
    return {*r ? "true" : "false", cursor.offset()};
}

TEST(JsonCursor, SkipsValuesInEveryWindowAndSource) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t start;
        std::uint64_t limit;
        SkipOutcome expected;
    };
    const std::string long_string = "\"" + std::string(100, 'x') + "\"";
    // The limit is the last offset a value may use. With limit 40 the long string stops at 41 with
    // "false", while "abc" in quotes ends on byte 4 and passes with limit 4. Scalars ignore the
    // limit and are read to their end, so 123456789 with limit 3 is "true" at 9. Leading blanks
    // are skipped first, which puts the cursor at 2 for "  [1]" even with limit 1.
    const Case cases[] = {
        {"closing bracket in value place", "  ]", 0, kNoLimit, {"unexpected ']' at byte 2", 2}},
        {"comma in value place", ",", 0, kNoLimit, {"unexpected ',' at byte 0", 0}},
        {"array without its end", "[1, 2", 0, kNoLimit, {"unexpected end of the file inside a value", 5}},
        {"kinds are not paired", "[1}", 0, kNoLimit, {"true", 3}},
        {"nested containers", " {\"a\":[1,{\"b\":\"]}\"}],\"c\":2} x", 0, kNoLimit, {"true", 27}},
        {"escaped quote in string", "\"a\\\"b\" ,", 0, kNoLimit, {"true", 6}},
        {"escaped backslash then quote", "[\"\\\\\"]", 0, kNoLimit, {"true", 6}},
        {"scalar to the end of the text", "  12345", 0, kNoLimit, {"true", 7}},
        {"scalar stops at a delimiter", "true,false", 0, kNoLimit, {"true", 4}},
        {"nothing left", "   ", 0, kNoLimit, {"expected a value at the end of the file", 3}},
        {"unterminated string", "\"abc", 0, kNoLimit, {"unterminated string", 4}},
        {"limit inside a long string", long_string, 0, 40, {"false", 41}},
        {"limit on the closing quote", "\"abc\"", 0, 4, {"true", 5}},
        {"limit inside a scalar", "123456789", 0, 3, {"true", 9}},
        {"limit inside an array", "[1, 2, 3, 4]", 0, 5, {"false", 6}},
        {"limit before the array", "  [1]", 0, 1, {"false", 2}},
        {"limit on the closing bracket", "[1]", 0, 2, {"true", 3}},
    };
    for (const auto& c : cases) {
        JsonTexts texts(c.text);
        for (const auto& t : texts.cases()) {
            SCOPED_TRACE(std::string(c.name) + " / " + t.name);
            EXPECT_EQ(skip(t.tree, t.window, c.start, c.limit), c.expected);
        }
    }
}

TEST(JsonCursor, ExpectByteAndReadKey) {
    const PieceTree tree = add_text(" \"k\" 1");
    // A window of 2 splits the key's token, which covers bytes 1 to 3, so read_key must carry its
    // state over a refill.
    JsonCursor cursor(tree, CancelFlag(), 0, 2);
    auto key = cursor.read_key();
    ASSERT_TRUE(key) << key.error().message;
    EXPECT_EQ(*key, "k");
    auto colon = cursor.expect_byte(':');
    ASSERT_FALSE(colon);
    EXPECT_EQ(colon.error().message, "expected ':' at byte 5, found '1'");
    EXPECT_EQ(colon.error().kind, JsonErrorKind::Syntax);
    EXPECT_EQ(cursor.offset(), 5u);  // the found byte is not consumed

    JsonCursor at_end(add_text("  "), CancelFlag(), 0);
    EXPECT_EQ(at_end.expect_byte(':').error().message, "expected ':' at the end of the file");

    // A lone byte above 0x7F is shown as the character with that number, here U+00E9 written as C3
    // A9, which keeps the message valid UTF-8.
    JsonCursor high(add_text("\xE9"), CancelFlag(), 0);
    EXPECT_EQ(high.expect_byte('"').error().message, "expected '\"' at byte 0, found '\xC3\xA9'");

    // The last quote is escaped, so it belongs to the key and the string has no end.
    JsonCursor open(add_text("\"ab\\\""), CancelFlag(), 0, 3);
    EXPECT_EQ(open.read_key().error().message, "unterminated string");
}

TEST(JsonCursor, LongKeysAreCappedAndTheCursorPassesThem) {
    std::string key;
    // The changing letters make a wrong slice visible, which a run of one letter would hide. The
    // text has 5,004 bytes and the cursor must end at 5,002, on the colon: the part beyond the cap
    // is dropped from the result but still read past.
    for (int i = 0; i < 5000; ++i) key.push_back(static_cast<char>('a' + i % 26));
    const std::string text = "\"" + key + "\":1";
    JsonTexts texts(text, test::kUtf8Text, false);
    for (const auto& t : texts.cases()) {
        SCOPED_TRACE(t.name);
        JsonCursor cursor(t.tree, CancelFlag(), 0, t.window);
        auto read = cursor.read_key();
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, key.substr(0, kJsonKeyCap));
        EXPECT_EQ(cursor.offset(), text.size() - 2);
    }
}

TEST(JsonCursor, CopyValueLeavesOutWhiteSpaceOutsideStrings) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Copying stops at the value's end, so the tail is not written. A closing bracket in value
    // place copies nothing and succeeds, whereas skip_value_within calls the same text an error;
    // this is how an array walk can meet an empty item.
    const Case cases[] = {
        {" {\n  \"a\" :\r\n [ 1 ,\t2 ]\n} tail", "{\"a\":[1,2]}"},
        {"\"a b  c\" rest", "\"a b  c\""},
        {"[\"x \\\" y\" , {} ]", "[\"x \\\" y\",{}]"},
        {"-1.5e3 ,", "-1.5e3"},
        {"  ]", ""},
    };
    for (const auto& c : cases) {
        JsonTexts texts(c.text);
        for (const auto& t : texts.cases()) {
            SCOPED_TRACE(c.text + " / " + t.name);
            JsonCursor cursor(t.tree, CancelFlag(), 0, t.window);
            std::string out;
            auto r = cursor.copy_value([&](std::string_view b) -> IoStatus {
                out.append(b);
                return {};
            });
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(out, c.expected);
        }
    }
}

TEST(JsonCursor, CopyValueReportsTheSinkAndTheEnd) {
    JsonCursor cursor(add_text("[1, 2"), CancelFlag(), 0);
    auto r = cursor.copy_value([](std::string_view) -> IoStatus { return {}; });
    EXPECT_EQ(r.error().message, "unexpected end of the file inside a value");

    JsonCursor failing(add_text("[1]"), CancelFlag(), 0);
    // A sink's failure keeps its own message but gets the kind Write, so a full disk is not taken
    // for broken JSON.
    auto w = failing.copy_value([](std::string_view) -> IoStatus { return io_fail(IoError::other("disk full")); });
    EXPECT_EQ(w.error().kind, JsonErrorKind::Write);
    EXPECT_EQ(w.error().message, "disk full");

    JsonCursor empty(add_text(" "), CancelFlag(), 0);
    EXPECT_EQ(empty.copy_value([](std::string_view) -> IoStatus { return {}; }).error().message,
              "expected a value at the end of the file");
}

TEST(JsonCursor, CancelIsSeenWhenTheWindowIsUsedUp) {
    CancelFlag cancel;
    JsonCursor cursor(add_text("[1, 2, 3]"), cancel, 0, 4);
    // This loads bytes 0 to 3 before the flag is set. The skip then uses them up and meets the
    // flag when it needs byte 4, which is why the offset below is 4.
    ASSERT_TRUE(*cursor.fill());
    cancel.set();
    // The loaded window is still served.
    EXPECT_EQ(*cursor.peek(), std::optional<unsigned char>('['));
    auto r = cursor.skip_value_within(kNoLimit);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_cancelled());
    EXPECT_EQ(r.error().message, "cancelled");
    EXPECT_EQ(cursor.offset(), 4u);

    // Even at the very end of the text a used-up window answers "cancelled".
    JsonCursor at_end(add_text("1"), cancel, 0);
    EXPECT_EQ(at_end.fill().error().message, "cancelled");
}

TEST(JsonCursor, ReadFailureIsItsOwnKind) {
    auto reader = std::make_unique<test::FakeReader>(test::to_bytes("[1,2,3]"));
    // Set before the reader is moved into the source; afterwards this pointer is empty. The 7
    // passed below is the byte length of the text.
    reader->shared()->fail_all = true;
    SharedSource source =
        ByteSource::from_remote_reader(std::move(reader), 7, std::nullopt, test::SourceKinds::tiny_worker_tuning());
    const PieceTree tree = PieceTree::open(source, LineIndex::from_blocks(7, {0}), test::kUtf8Text).snapshot();
    JsonCursor cursor(tree, CancelFlag(), 0);
    auto r = cursor.fill();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, JsonErrorKind::ReadFailed);
    EXPECT_EQ(r.error().message, "could not read the file");
}

// Walks make a cursor for every small value they look into: its first window is a page, and
// each refill reads twice as much up to the window size, so a walk over millions of small
// values does not read a megabyte for each.
TEST(JsonCursor, WindowsGrowFromAPageToTheWindowSize) {
    const std::string pad(2u << 20, ' ');
    const std::string text = "[" + pad + "1," + pad + "1]";
    JsonCursor cursor(add_text(text), CancelFlag(), 0);
    std::vector<std::size_t> sizes;
    // The window must be used up before the next fill, so each round advances past what is
    // available. With a first window of 4 KiB and a full one of 1 MiB, eight doubling windows add
    // up to 1 MiB less 4 KiB, and three full ones bring the total to just under 4 MiB. The two
    // pads make the text slightly longer than that, so none of the eleven windows is cut short by
    // its end.
    while (sizes.size() < 11 && cursor.fill().value_or(false)) {
        sizes.push_back(cursor.available().size());
        cursor.advance(cursor.available().size());
    }
    std::vector<std::size_t> expected;
    for (std::size_t n = kJsonFirstWindow; n < kJsonWindow; n *= 2) expected.push_back(n);
    while (expected.size() < 11) expected.push_back(kJsonWindow);
    EXPECT_EQ(sizes, expected);

    // A window size below the first page caps the first fill as well.
    JsonCursor tiny(add_text(text), CancelFlag(), 0, 5);
    ASSERT_TRUE(*tiny.fill());
    EXPECT_EQ(tiny.available().size(), 5u);

    // One small value in the middle of a file: the file is asked for a few pages, not a window.
    auto reader = std::make_unique<test::FakeReader>(test::to_bytes(text));
    // Taken before the reader is moved away, so the recorded reads can still be inspected through
    // it.
    const auto calls = reader->shared();
    SharedSource source = ByteSource::from_remote_reader(std::move(reader), text.size(), std::nullopt,
                                                         test::SourceKinds::tiny_worker_tuning());
    const PieceTree tree = PieceTree::open(source, LineIndex::from_blocks(text.size(), {0}), test::kUtf8Text).snapshot();
    // The start is the offset of the first "1", behind the bracket and the first pad.
    JsonCursor middle(tree, CancelFlag(), 1 + pad.size());
    ASSERT_TRUE(*middle.skip_value_within(kNoLimit));
    std::uint64_t asked = 0;
    for (const auto& [offset, length] : calls->calls) asked += length;
    EXPECT_LT(asked, 64u * 1024) << calls->calls.size();
}

TEST(JsonDocumentStart, SkipsTheMarkAndWhiteSpace) {
    EXPECT_EQ(json_document_start(add_text(""), CancelFlag()).error().message, "the file is empty");
    EXPECT_EQ(json_document_start(add_text(" \r\n\t "), CancelFlag()).error().kind, JsonErrorKind::Empty);
    const Encoding with_mark{3, EncodingKind::Utf8, false};
    // The 3 in the encoding is the length of the mark. A blank at 3 and a line break at 4 follow
    // it, so the document starts at 5.
    EXPECT_EQ(*json_document_start(add_text("\xEF\xBB\xBF \n{}", with_mark), CancelFlag()), 5u);
    EXPECT_EQ(json_document_start(add_text("\xEF\xBB\xBF  ", with_mark), CancelFlag()).error().message,
              "the file is empty");
    // The same bytes are refused under both byte orders, so the answer follows the declared
    // encoding and not the order of the mark.
    for (const EncodingKind kind : {EncodingKind::Utf16Le, EncodingKind::Utf16Be}) {
        const auto start = json_document_start(add_text(std::string("\xFF\xFE{\0}\0", 6), Encoding{2, kind, false}), CancelFlag());
        ASSERT_FALSE(start);
        EXPECT_EQ(start.error().message, "JSON must be UTF-8");
    }
}

TEST(DecodeJsonString, EscapesAndBrokenInput) {
    struct Case {
        const char* name;
        std::string token;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "\"abc\"", "abc"},
        {"short escapes", "\"\\b\\f\\n\\r\\t\\\"\\\\\\/\"", "\b\f\n\r\t\"\\/"},
        {"u escape", "\"\\u00e9\"", "\xC3\xA9"},
        {"surrogate pair", "\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
        {"lone high half", "\"\\uD83D\"", "\xEF\xBF\xBD"},
        {"high half then text", "\"\\uD83Dx\"", "\xEF\xBF\xBDx"},
        {"lone low half", "\"\\uDE00\"", "\xEF\xBF\xBD"},
        {"not hex", "\"\\uwxyzA\"", "\xEF\xBF\xBD" "A"},
        {"short at the end", "\"\\u41\"", "A"},
        {"plus sign", "\"\\u+041B\"", "AB"},
        {"u with nothing after", "\"\\u\"", "\xEF\xBF\xBD"},
        {"backslash x", "\"\\x\"", "x"},
        {"trailing backslash dropped", "\"ab\\\"", "ab"},
        {"no leading quote", "abc\\n", "abc\\n"},
        {"one byte", "\"", "\""},
        {"invalid UTF-8", "\"a\xFF" "b\"", "a\xEF\xBF\xBD" "b"},
        {"invalid UTF-8 with escapes", "\"\xC3\\n\"", "\xEF\xBF\xBD\n"},
        {"escaped multibyte character", "\"\\\xC3\xA9\"", "\xC3\xA9"},
        {"closing byte unseen", "\"ab'", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_json_string(c.token), c.expected);
    }
}

}  // namespace
}  // namespace quorvel
