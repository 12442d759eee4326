/*
 * Checks the text conversions, the hex dump and the small formatters by comparing exact output
 * bytes and exact error messages. The conversions go through apply_codec, which returns either the
 * converted text or a message. A table pins both outcomes, and a round trip then feeds the
 * encoders' output back into the matching decoders. Messages depend on the interface language, a
 * global setting that one test changes and puts back.
 */
#include "codec.h"

#include <gtest/gtest.h>

#include "i18n.h"

#include <cmath>
#include <string>

namespace quorvel {
namespace {

// Exactly one of the two expectations applies to a case. An empty output with an empty error means
// that the conversion succeeds and yields nothing.
struct CodecCase {
    TextOp op;
    std::string input;
    std::string output;  // expected bytes on success
    std::string error;   // expected message on failure ("" = success)
};

// Names the operation by its number, which is enough to find the failing row from a trace.
std::string op_name(TextOp op) { return std::to_string(static_cast<int>(op)); }

// Places in messages count characters from 1, not bytes: in "é%4" the "%" is the third byte but
// character 2. Skipped blanks count too, so the "!" after a no-break space in the Base64 case is
// character 6. HTML is unescaped in one pass, so "&amp;amp;" becomes "&amp;" and is not decoded
// again. An operation that is no conversion gives an error as well.
TEST(Codec, TableOfConversions) {
    // Base64 also takes the URL alphabet: "-_-_" stands for 62, 63, 62, 63, whose 24 bits are the
    // bytes fb ff bf. A "+" becomes a blank in "q=a+b" but stays in "a+b", which has no "=", and
    // in "q=a+b c", which already holds a blank. The JSON pair d83d de00 joins to 0x10000 + 0x3d *
    // 0x400 + 0x200 = U+1F600, while half a pair becomes U+FFFD. HTML leaves 1114112 as it stands,
    // since that is one past the last code point.
    const CodecCase cases[] = {
        {TextOp::B64Encode, "f", "Zg==", ""},
        {TextOp::B64Encode, "fo", "Zm8=", ""},
        {TextOp::B64Encode, "foo", "Zm9v", ""},
        {TextOp::B64Encode, "", "", ""},
        {TextOp::B64Decode, "  Zm9v\n", "foo", ""},
        {TextOp::B64Decode, "Zm8", "fo", ""},
        {TextOp::B64Decode, "Zg==", "f", ""},
        {TextOp::B64Decode, "Zm 9v", "foo", ""},
        {TextOp::B64Decode, "-_-_", "\xfb\xff\xbf", ""},
        {TextOp::B64Decode, "Zm9vY", "", "The Base64 text is cut short."},
        {TextOp::B64Decode, "Zm=9v", "", "“=” (character 3) is not Base64."},
        {TextOp::B64Decode, "é Zm9v!", "", "“é” (character 1) is not Base64."},
        {TextOp::B64Decode, "Zm9v\u00a0!", "", "“!” (character 6) is not Base64."},
        {TextOp::UrlDecode, "q=a+b", "q=a b", ""},
        {TextOp::UrlDecode, "a+b", "a+b", ""},
        {TextOp::UrlDecode, "q=a+b c", "q=a+b c", ""},
        {TextOp::UrlDecode, "100%", "", "“%” at character 4 is not followed by two hex digits."},
        {TextOp::UrlDecode, "é%4", "", "“%” at character 2 is not followed by two hex digits."},
        {TextOp::UrlDecode, "%41%c3%A9", "A\xc3\xa9", ""},
        {TextOp::UrlEncode, "a b/é", "a%20b%2F%C3%A9", ""},
        {TextOp::UrlEncode, "A-z._~09", "A-z._~09", ""},
        {TextOp::HexDecode, "48 69", "Hi", ""},
        {TextOp::HexDecode, "48:69", "Hi", ""},
        {TextOp::HexDecode, "48-69", "Hi", ""},
        {TextOp::HexDecode, "0x48,0X69", "Hi", ""},
        {TextOp::HexDecode, "", "", ""},
        {TextOp::HexDecode, "486", "", "An odd number of hex digits."},
        {TextOp::HexDecode, "48g9", "", "“g” (character 3) is not a hex digit."},
        {TextOp::HexDecode, "é1", "", "“é” (character 1) is not a hex digit."},
        {TextOp::HexDecode, "0x4 z", "", "“z” (character 5) is not a hex digit."},
        {TextOp::HexEncode, "Hi", "4869", ""},
        {TextOp::HtmlEscape, "<a href=\"x\">'&'</a>", "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;", ""},
        {TextOp::HtmlUnescape, "&lt;b&gt; &amp;amp; &#65;&#x42; &euro; &unknown; &AMP;",
         "<b> &amp; AB \u20ac &unknown; &AMP;", ""},
        {TextOp::HtmlUnescape, "&#xD800; &#1114112; &#99999999999; &amp", "&#xD800; &#1114112; &#99999999999; &amp", ""},
        {TextOp::HtmlUnescape, "&x&amp;", "&x&", ""},
        {TextOp::HtmlUnescape, "&#+65;&#x+41;&#-65;&#;", "AA&#-65;&#;", ""},
        {TextOp::HtmlUnescape, std::string("&#0;"), std::string("\0", 1), ""},
        {TextOp::HtmlUnescape, "&abcdefghijkl;&rarr;", "&abcdefghijkl;\u2192", ""},
        {TextOp::JsonEscape, "a\"b\\c\t\n\r\x01\b/\x7f", "a\\\"b\\\\c\\t\\n\\r\\u0001\\u0008/\x7f", ""},
        {TextOp::JsonUnescape, "\\ud83d\\ude00", "\U0001F600", ""},
        {TextOp::JsonUnescape, "\\ud83d", "\ufffd", ""},
        {TextOp::JsonUnescape, "\\ud83dx", "\ufffdx", ""},
        {TextOp::JsonUnescape, "\\ude00\\u0041", "\ufffdA", ""},
        {TextOp::JsonUnescape, "\"a\\/b\\n\"", "a/b\n", ""},
        {TextOp::JsonUnescape, "\"", "\"", ""},
        {TextOp::JsonUnescape, "\"abc", "\"abc", ""},
        {TextOp::JsonUnescape, "abc\\", "", "The text ends with a lone backslash."},
        {TextOp::JsonUnescape, "\\x", "", "“\\x” is not a JSON escape."},
        {TextOp::JsonUnescape, "\\é", "", "“\\é” is not a JSON escape."},
        {TextOp::JsonUnescape, "\\u+abc", "", "“\\u+abc” is not four hex digits."},
        {TextOp::JsonUnescape, "\\u12", "", "“\\u12” is not four hex digits."},
        {TextOp::SortAsc, "x", "", "not a decoding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("op " + op_name(c.op) + " input '" + c.input + "'");
        const auto r = apply_codec(c.op, c.input);
        if (c.error.empty()) {
            // The streamed error is evaluated only when the assertion fails, which is when the
            // result really holds one. The same goes for the value streamed in the other branch.
            ASSERT_TRUE(r.has_value()) << r.error();
            EXPECT_EQ(*r, c.output);
        } else {
            ASSERT_FALSE(r.has_value()) << *r;
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

// The decoder's messages reach the error window as they are: they are said in the interface
// language, with the character and its place filled in.
TEST(Codec, Base64MessagesAreInTheInterfaceLanguage) {
    // The language is shared by the whole program. Both results are fetched before it is set back,
    // and the assertions come after that, so a failing one cannot leave German on for later tests.
    set_ui_language(UiLanguage::German);
    const auto bad = apply_codec(TextOp::B64Decode, "Zm=9v");
    const auto short_text = apply_codec(TextOp::B64Decode, "Zm9vY");
    set_ui_language(UiLanguage::English);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "\xE2\x80\x9E=\xE2\x80\x9C (Zeichen 3) ist kein Base64.");
    ASSERT_FALSE(short_text.has_value());
    EXPECT_EQ(short_text.error(), "Der Base64-Text ist unvollst\xC3\xA4ndig.");
}

TEST(Codec, EncodersRoundTripThroughDecoders) {
    // The last sample gives its length explicitly because it starts with a zero byte, which would
    // otherwise end the string at once.
    const std::string samples[] = {"", "a", "plain text", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "q=1&r=<x>\"'\\\t\n",
                                   std::string("\0\x01\x7f", 3)};
    const std::pair<TextOp, TextOp> pairs[] = {{TextOp::B64Encode, TextOp::B64Decode},
                                               {TextOp::UrlEncode, TextOp::UrlDecode},
                                               {TextOp::HexEncode, TextOp::HexDecode},
                                               {TextOp::HtmlEscape, TextOp::HtmlUnescape},
                                               {TextOp::JsonEscape, TextOp::JsonUnescape}};
    for (const auto& [enc, dec] : pairs) {
        for (const auto& s : samples) {
            SCOPED_TRACE("op " + op_name(enc) + " '" + s + "'");
            auto encoded = apply_codec(enc, s);
            ASSERT_TRUE(encoded);
            auto decoded = apply_codec(dec, *encoded);
            ASSERT_TRUE(decoded) << decoded.error();
            EXPECT_EQ(*decoded, s);
        }
    }
}

// Seventeen bytes make one full row and one row with a single byte. The short row is padded so
// that its text column starts at 60 like the full one, and the unprintable byte shows as a dot.
TEST(Codec, HexDumpLinesKeepTheirColumnsAndStopPastTheCap) {
    const std::string bytes = "0123456789abcdef\x01";
    const std::string dump = hex_dump_text(bytes);
    const std::string expected =
        "00000000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66   0123456789abcdef\n"
        "00000010  01" + std::string(48, ' ') + ".\n";
    EXPECT_EQ(dump, expected);
    EXPECT_EQ(hex_dump_text(""), "");

    const std::string big(1 << 20, 'x');
    const std::string capped = hex_dump_text(big);
    // A full row is 77 bytes: 60 up to the text column, 16 characters and the line feed.
    const std::size_t line_len = expected.find('\n') + 1;
    // The dump stops after the row that crosses 262,144 bytes. With rows of 77 that is row 3,405,
    // at 262,185 bytes, so the size is just over the cap, by less than a row, and no row is cut in
    // half.
    EXPECT_GT(capped.size(), 262144u);
    EXPECT_LE(capped.size(), 262144u + line_len);
    EXPECT_EQ(capped.size() % line_len, 0u);
}

TEST(Codec, FieldAndNumberFormatters) {
    EXPECT_EQ(json_quote_string("a\"b\n"), "\"a\\\"b\\n\"");
    // Quotes are added for a comma, a quote, a line break or a blank at either end, including the
    // wide blank U+3000. A blank in the middle needs none, and quotes inside the field are
    // doubled.
    const std::pair<std::string, std::string> csv[] = {
        {"a b", "a b"}, {" a", "\" a\""}, {"a\u3000", "\"a\u3000\""}, {"x,y", "\"x,y\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"l1\nl2", "\"l1\nl2\""}, {"", ""},
    };
    for (const auto& [in, out] : csv) EXPECT_EQ(csv_quote_comma(in), out) << in;

    // Rounding hides floating-point noise, so 0.30000000000000004 reads 0.3 and a tiny value
    // becomes 0. Large whole numbers are written out without an exponent.
    const std::pair<double, std::string> bounds[] = {
        {3.0, "3"}, {-12.0, "-12"}, {2.5, "2.5"}, {0.30000000000000004, "0.3"}, {1e15, "1000000000000000"},
        {0.0000001, "0"}, {999999999999999.0, "999999999999999"}, {0.0, "0"},
    };
    for (const auto& [x, s] : bounds) EXPECT_EQ(format_bin_bound(x), s) << x;
    EXPECT_EQ(format_bin_bound(std::nan("")), "NaN");
    EXPECT_EQ(format_bin_bound(1.0 / 0.0), "inf");
    EXPECT_EQ(format_bin_bound(-1.0 / 0.0), "-inf");
}

}  // namespace
}  // namespace quorvel
