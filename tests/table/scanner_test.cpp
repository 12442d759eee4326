/*
 * Cuts single records into fields and whole buffers into records, and compares the pieces with
 * literal texts. Two helpers turn the byte spans and slices back into decoded strings, so one
 * expectation can serve several encodings. The UTF-16 cases show that delimiters and breaks are
 * matched by whole units, not by single bytes.
 */
#include "table/scanner.h"

#include <gtest/gtest.h>

#include "table/table_fixture.h"

namespace quorvel {
namespace {

using test::encoded;

// The spans are byte offsets into the encoded record, so each slice is cut first and decoded
// afterwards. Quotes stay in the text, because splitting does not unquote.
std::vector<std::string> field_texts(const Encoding& enc, const Dialect& d, const std::string& record) {
    std::vector<FieldSpan> spans;
    split_fields(enc, d, record, spans);
    std::vector<std::string> out;
    for (const FieldSpan& s : spans) out.push_back(enc.decode_to_string(record.substr(s.start, s.end - s.start)));
    return out;
}

TEST(SplitFields, QuoteMachineCases) {
    struct Case {
        std::string record;
        std::vector<std::string> fields;
    };
    // In the third case the quote after b closes the field, cd then continues it as text, and the
    // comma ends it. A delimiter at the end opens one more empty field, and an empty record still
    // has one field.
    const std::vector<Case> cases = {
        {"a,\"b,c\",d", {"a", "\"b,c\"", "d"}},
        {"\"a\"\"b\",c", {"\"a\"\"b\"", "c"}},
        {"\"ab\"cd,e", {"\"ab\"cd", "e"}},
        {"ab\"c,d", {"ab\"c", "d"}},
        {"a,b,", {"a", "b", ""}},
        {"", {""}},
        {",", {"", ""}},
        {"\"x,\ny\",z", {"\"x,\ny\"", "z"}},
        {"\"ab\"\",\"c,d", {"\"ab\"\",\"c", "d"}},  // doubled, closed again, then text
        {"\"ab\"x\"y,z\",w", {"\"ab\"x\"y", "z\"", "w"}},  // after text follows the close, quotes are text
    };
    const Encoding encs[] = {test::kUtf8, test::kLe, test::kBe};
    for (const Encoding& enc : encs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(encoding_name(enc.kind)) + " " + c.record);
            // The record stands alone here, so its encoding has a start offset of 0 and the spans
            // count from its first byte.
            const Encoding plain{0, enc.kind, false};
            EXPECT_EQ(field_texts(plain, Dialect{}, plain.encode(c.record)), c.fields);
        }
    }
    // An odd trailing byte of a UTF-16 record belongs to the last field.
    std::vector<FieldSpan> spans;
    // The length is passed because the text holds zero bytes. The units are a and a comma, and the
    // lone fifth byte becomes the span 4 to 5.
    split_fields(Encoding{0, EncodingKind::Utf16Le, false}, Dialect{}, std::string("a\0,\0b", 5), spans);
    EXPECT_EQ(spans, (std::vector<FieldSpan>{{0, 2}, {4, 5}}));
    split_fields(Encoding{0, EncodingKind::Utf16Le, false}, Dialect{}, std::string("a", 1), spans);
    EXPECT_EQ(spans, (std::vector<FieldSpan>{{0, 1}}));
    // In UTF-16 the delimiter is a whole unit: 0x2C0A is neither a comma nor a break.
    split_fields(Encoding{0, EncodingKind::Utf16Le, false}, Dialect{}, std::string("\x0A\x2C" "a\0", 4), spans);
    EXPECT_EQ(spans.size(), 1u);
}

std::vector<std::string> record_texts(const Encoding& enc, bool quote_aware, const std::string& buffer, bool complete,
                                      std::size_t limit = 100) {
    std::vector<std::string> out;
    // Records must join without gaps: each starts where the previous one's next points, which lies
    // past the break that the text leaves out.
    std::size_t expect_start = 0;
    for (const RecordSlice& r : scan_records(enc, {quote_aware, Dialect{}}, buffer, complete, limit)) {
        EXPECT_EQ(r.start, expect_start);
        expect_start = r.next;
        out.push_back(enc.decode_to_string(r.text));
    }
    return out;
}

TEST(ScanRecords, TerminatorsQuotesAndTails) {
    const Encoding lf = test::kUtf8;
    const Encoding cr = test::kCrOnly;
    EXPECT_EQ(record_texts(lf, true, "a,\"x\ny\"\nb\n", true), (std::vector<std::string>{"a,\"x\ny\"", "b"}));
    // The same buffer without quote awareness gives three records, since the break inside the
    // quotes now counts.
    EXPECT_EQ(record_texts(lf, false, "a,\"x\ny\"\nb\n", true), (std::vector<std::string>{"a,\"x", "y\"", "b"}));
    EXPECT_EQ(record_texts(lf, true, "a,b\r\nc,d", true), (std::vector<std::string>{"a,b", "c,d"}));
    EXPECT_EQ(record_texts(lf, true, "a,b\r\nc,d\r", true), (std::vector<std::string>{"a,b", "c,d"}));
    // With CR as the only break, the LF after it is the first character of the next record.
    EXPECT_EQ(record_texts(cr, true, "a,b\r\nc,d", true), (std::vector<std::string>{"a,b", "\nc,d"}));
    // An incomplete buffer holds back its unterminated tail, as more text could still extend c,d.
    EXPECT_EQ(record_texts(lf, true, "a,b\nc,d", false), (std::vector<std::string>{"a,b"}));
    EXPECT_EQ(record_texts(lf, true, "a\nb\nc\n", true, 1), (std::vector<std::string>{"a"}));
    EXPECT_EQ(record_texts(lf, true, "", true), (std::vector<std::string>{}));
    // Each break ends one empty record, and nothing follows the last break.
    EXPECT_EQ(record_texts(lf, true, "\n\n", true), (std::vector<std::string>{"", ""}));
    // UTF-16: a 0x0A byte that is half of another unit is no break, in both byte orders.
    const Encoding le{0, EncodingKind::Utf16Le, false};
    const Encoding be{0, EncodingKind::Utf16Be, false};
    const std::string le_text = std::string("\x0A\x30", 2) + le.encode("b\r\nc");
    const std::string be_text = std::string("\x30\x0A", 2) + be.encode("b\r\nc");
    for (const bool aware : {true, false}) {
        EXPECT_EQ(record_texts(le, aware, le_text, true), (std::vector<std::string>{"\u300Ab", "c"}));
        EXPECT_EQ(record_texts(be, aware, be_text, true), (std::vector<std::string>{"\u300Ab", "c"}));
    }
}

}  // namespace
}  // namespace quorvel
