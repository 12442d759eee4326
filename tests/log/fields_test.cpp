/*
 * Checks how fields are read from logfmt, JSON and access log lines. Some calls parse a whole line
 * into fields or columns, while others search the text for one key and can answer on a line that
 * is not valid as a whole. The last tests compare the column cursor with the whole-line parse, and
 * check the search text derived from a field path.
 */
#include "log/fields.h"

#include <gtest/gtest.h>

#include "log/log_samples.h"

namespace quorvel {
namespace {

using namespace test;

TEST(ParseLogfmt, Pairs) {
    // Each field carries the value with quotes and escapes resolved and the raw text as written. A
    // key with nothing after its equals sign is still a field, with both empty.
    auto p = parse_logfmt(R"(level=info msg="disk \"sda\" full" user= id=7)");
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0], (RecordField{"level", "info", "info"}));
    EXPECT_EQ(p[1], (RecordField{"msg", R"(disk "sda" full)", R"("disk \"sda\" full")"}));
    EXPECT_EQ(p[2], (RecordField{"user", "", ""}));
    EXPECT_EQ(p[3], (RecordField{"id", "7", "7"}));
    // An unclosed quote takes the rest of the line as the value, and the raw text keeps the
    // opening quote.
    auto open = parse_logfmt(R"(a="abc)");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].value, "abc");
    EXPECT_EQ(open[0].raw, R"("abc)");
    // A token whose name holds a colon, such as x:y, gives no field, so ordinary messages like
    // "error: disk full" are not taken for pairs.
    auto ts = parse_logfmt("ts=1 x:y=2");
    ASSERT_EQ(ts.size(), 1u);
    EXPECT_EQ(ts[0].key, "ts");
    EXPECT_EQ(parse_logfmt("a=b=c")[0].value, "b=c");
    EXPECT_TRUE(parse_logfmt("error: disk full").empty());
    // Text stuck to a closing quote does not begin another pair, so b is not a second field.
    EXPECT_EQ(parse_logfmt(R"(a="x"b=2)").size(), 1u);
    // Only some escapes are translated: \n and \t become a break and a tab, the doubled backslash
    // becomes one, and \r just loses its backslash and leaves "r".
    EXPECT_EQ(parse_logfmt(R"(e="a\nb\tc\rd\\")")[0].value, "a\nb\tcrd\\");
}

TEST(FieldValueInLine, LogfmtAndJson) {
    // This is a text search, not a parse: the first "level=" after a space lies inside the quoted
    // msg, and its value runs to the next space, taking the quote along. A key must begin a token,
    // so "loguser=" does not match "user".
    EXPECT_EQ(field_value_in_line(R"(msg="retry level=3" level=5)", "level", true), "3\"");
    EXPECT_EQ(field_value_in_line("loguser=bob user=amy", "user", true), "amy");
    EXPECT_FALSE(field_value_in_line("loguser=bob", "user", true));
    // The missing value of "e" makes this object invalid, yet plain keys are still found. The
    // first match in the text wins at any depth, so "id" gives the nested 7 and not 9.
    const std::string obj = R"({"user": {"id": 7}, "id" : 9, "n": null, "e": , "s": "caf\u00e9", "arr": [1, {"x": "]"}]})";
    EXPECT_EQ(json_raw_value(obj, "id")->of(obj), "7");
    const std::string valid = R"({"user": {"id": 7}, "id": 9})";
    auto path = json_raw_value(valid, "user.id");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->of(valid), "7");
    EXPECT_FALSE(json_raw_value(obj, "user.id"));  // the line is no valid object for a path walk
    EXPECT_EQ(field_value_in_line(obj, "n", false), "null");
    EXPECT_FALSE(field_value_in_line(obj, "e", false));
    EXPECT_EQ(field_value_in_line(obj, "s", false), "caf\u00e9");
    // The raw form keeps the escape as written, where the value above has it decoded.
    EXPECT_EQ(json_raw_value(obj, "s")->of(obj), R"("caf\u00e9")");
    // Brackets inside a string do not count, so the array ends at its own closing bracket.
    EXPECT_EQ(json_raw_value(obj, "arr")->of(obj), R"([1, {"x": "]"}])");
    EXPECT_FALSE(json_raw_value(R"(["id": 1])", "id"));
    EXPECT_EQ(json_raw_value(R"({ "id" :  "x" })", "id")->of(R"({ "id" :  "x" })"), R"("x")");
    // A dot always means a path, so a key that itself contains one is not found.
    EXPECT_FALSE(json_raw_value(R"({"a.b": 1})", "a.b"));
    EXPECT_FALSE(json_raw_value(R"({"id": "unclosed})", "id"));
}

TEST(LineRecordFields, FlattenAndKinds) {
    // Nesting is flattened to four names; whatever lies deeper stays as its JSON text under the
    // fourth.
    auto deep = line_record_fields(R"({"a":{"b":{"c":{"d":{"e":1}}}}})");
    ASSERT_TRUE(deep);
    ASSERT_EQ(deep->fields.size(), 1u);
    EXPECT_EQ(deep->fields[0].key, "a.b.c.d");
    EXPECT_EQ(deep->fields[0].value, R"({"e":1})");
    // An empty object adds no field and an array stays one value, so three keys give two fields.
    auto mixed = line_record_fields(R"({"a":{},"b":[1,2],"c":"x"})");
    ASSERT_TRUE(mixed);
    ASSERT_EQ(mixed->fields.size(), 2u);
    EXPECT_EQ(mixed->fields[0], (RecordField{"b", "[1,2]", "[1,2]"}));
    EXPECT_EQ(mixed->fields[1], (RecordField{"c", "x", "\"x\""}));
    // One pair is too little to call a line logfmt; two are enough.
    EXPECT_FALSE(line_record_fields("x=1"));
    auto two = line_record_fields("x=1 y=2");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->kind, RecordKind::Logfmt);
    auto empty = line_record_fields("   {}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->kind, RecordKind::Json);
    EXPECT_TRUE(empty->fields.empty());
    EXPECT_FALSE(line_record_fields("{not json"));
    auto copy = clone_field_stats(two->fields);
    EXPECT_EQ(copy, two->fields);
}

TEST(LogFieldValue, FormatsAndRecords) {
    LogFormat f = *detect_log_format({kCombinedLine});
    // Column names match without regard to case.
    EXPECT_EQ(log_field_value(&f, kCombinedLine, "STATUS"), "200");
    EXPECT_EQ(log_field_value(&f, kCombinedLine, "time"), "2000-10-10T13:55:36-07:00");
    EXPECT_FALSE(log_field_value(&f, "garbage", "status"));
    // A line that lacks the combined format's columns gives no value, rather than an empty one.
    EXPECT_FALSE(log_field_value(&f, kCommonLine, "referer"));
    // With no format, the line is read by its own shape, as JSON or logfmt.
    EXPECT_EQ(log_field_value(nullptr, R"(  {"a": 1})", "a"), "1");
    EXPECT_EQ(log_field_value(nullptr, "a=2 b=3", "b"), "3");
    LogFormatColumns columns(f);
    auto cells = columns.parse_line(kCombinedLine);
    ASSERT_TRUE(cells);
    EXPECT_EQ((*cells)[7], "200");
    EXPECT_FALSE(columns.parse_line("garbage"));
    EXPECT_EQ(json_field_accessor(R"({"k":"v"})")("k"), "v");
    EXPECT_EQ(logfmt_field_accessor("k=v z=1")("z"), "1");
}

// An access log's cursor reads a line's tokens only as far as the column asked for: whatever
// column is read first, each one must be what the whole parse gives, and complete() must say
// exactly whether the whole parse accepts the line.
TEST(LogColumnCursor, AccessColumnsReadEarlyAreThoseOfTheWholeParse) {
    const std::string extra_line = kCombinedLine + R"( 0.042 "up=a b")";
    const std::vector<LogFormat> formats = {*detect_log_format({kCombinedLine}), *detect_log_format({kCommonLine}),
                                            *detect_log_format({kVhostLine}), *detect_log_format({extra_line})};
    // Makes sure the extra tokens gave more columns; otherwise the fourth format would only repeat
    // the first.
    ASSERT_GT(formats[3].columns.size(), formats[0].columns.size());
    const std::vector<std::string> lines = {
        kCombinedLine,
        kCommonLine,
        kVhostLine,
        extra_line,
        kCommonLine + " 17",                                                   // one extra token
        kCombinedLine + R"( "never closed)",                                   // unclosed after the columns
        R"(1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] "GET /a\" b HTTP/1.1" 503 5 "-" "x")",  // escaped quote
        R"(1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] "GET /a HTTP/1.1" 5x3 5 "-" "x")",      // bad status
        R"(1.2.3.4 - - [99/Foo/2000:13:55:36 -0700] "GET /a HTTP/1.1" 503 5 "-" "x")",      // bad time
        R"(1.2.3.4 - - [10/Oct/2000:13:55:36 -0700 "GET /a HTTP/1.1" 503 5)",             // unclosed bracket
        R"(1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] GET 503 5)",                           // unquoted request
        R"(1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] "GET /a HTTP/1.1" 503)",               // too few tokens
        R"(1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] "-" 503 - "ref only")",                // half combined
        "   ",
        "garbage",
    };
    for (const LogFormat& format : formats) {
        const LogFormatColumns columns(format);
        const std::size_t n = format.columns.size();
        // One cursor serves all the lines, so anything left over from the previous line would show
        // up as a difference.
        const std::unique_ptr<LogColumnCursor> cursor = columns.cursor();
        for (const std::string& line : lines) {
            SCOPED_TRACE(line);
            const std::optional<std::vector<std::string>> whole = columns.parse_line(line);
            // Parsing again for each first column makes the cursor start afresh, with nothing read
            // ahead by an earlier request.
            for (std::size_t first = 0; first < n; ++first) {
                SCOPED_TRACE(format.columns[first]);
                // A refusal here must agree with the whole parse, but acceptance promises less:
                // the fault may lie beyond the tokens read so far, which complete() has to find.
                if (!cursor->parse(line)) {
                    EXPECT_FALSE(whole);
                    continue;
                }
                ASSERT_EQ(cursor->size(), n);
                const std::string early(cursor->cell(first));
                if (whole) {
                    EXPECT_EQ(early, (*whole)[first]);
                }
                // The other columns after it, from the last one down.
                for (std::size_t i = n; i-- > 0;) {
                    // Going down from the last column asks for cells the cursor has already
                    // passed, so those must still be available.
                    if (whole) {
                        EXPECT_EQ(cursor->cell(i), (*whole)[i]) << format.columns[i];
                    }
                }
                // For a line the whole parse rejects, just one cell has been read by now, so
                // complete() must judge the rest itself.
                EXPECT_EQ(cursor->complete(), whole.has_value());
            }
        }
    }
}

// Without a value the hint is the last part of the path: .a.b gives b in JSON quotes, or "b=" with
// the last flag set. With the third flag set it is the bare name, or the value when there is one.
TEST(FieldSearchText, Hints) {
    EXPECT_EQ(field_search_text({".a.b", std::nullopt, false, false}), "\"b\"");
    EXPECT_EQ(field_search_text({".a.b", std::nullopt, false, true}), "b=");
    EXPECT_EQ(field_search_text({".status", std::string("500"), true, false}), "500");
    EXPECT_EQ(field_search_text({".status", std::nullopt, true, false}), "status");
}

}  // namespace
}  // namespace quorvel
