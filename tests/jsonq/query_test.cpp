/*
 * Checks field queries from text to verdict: parsing into a tree, evaluating that tree against
 * named values, and matching whole log lines through make_query_matcher. The parse tests compare
 * the tree as a short string made by shape, or the error text with its position. The evaluation
 * tests supply values through a callback that returns nullopt for a missing field. The last test
 * compares the matcher's answers for one-column numeric comparisons with those of the general
 * evaluation, over many formats, lines and queries.
 */
#include "jsonq/query.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "log/fields.h"
#include "log/formats.h"
#include "log/log_samples.h"

namespace quorvel {
namespace {

// A compact picture of a parsed tree: and(...), or(...), not(...), field op value.
std::string shape(const QueryNode& n) {
    // Indexed by the numeric value of QueryOpKind, so the entries must stay in the order of its
    // enumerators; a new kind needs its text here too.
    static const char* kOps[] = {"=", "!=", ">", "<", ">=", "<=", "contains", "~", "exists", "missing", "in"};
    if (const auto* c = std::get_if<QueryCondition>(&n.node)) {
        std::string s = "." + c->field + " " + kOps[static_cast<int>(c->op.kind)];
        if (c->op.kind == QueryOpKind::In) {
            for (const auto& item : c->op.items) {
                // The mark shows how an item was read: # for a number, @ for a time, $ for plain
                // text. Number is tested first, so (1, "x y", 2024-05-01) gives #1 $x y
                // @2024-05-01.
                s += item.has_number ? " #" : item.time.present() ? " @" : " $";
                s += item.text;
            }
        } else if (c->op.kind != QueryOpKind::Exists && c->op.kind != QueryOpKind::Missing) {
            s += " " + c->value.text;
        }
        return s;
    }
    auto list = [](const char* name, const std::vector<QueryNode>& children) {
        std::string s = std::string(name) + "(";
        for (std::size_t i = 0; i < children.size(); ++i) s += (i ? ", " : "") + shape(children[i]);
        return s + ")";
    };
    if (const auto* a = std::get_if<QueryAnd>(&n.node)) return list("and", a->children);
    if (const auto* o = std::get_if<QueryOr>(&n.node)) return list("or", o->children);
    return "not(" + shape(*std::get<QueryNot>(n.node).child) + ")";
}

std::string parsed(std::string_view text) {
    auto q = parse_field_query(text);
    return q ? shape(q->root) : "error: " + q.error();
}

TEST(FieldQueryParse, Shapes) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // "and" binds tighter than "or", and a chain of one operator becomes a single node with
    // several children, not nested pairs. Operators and joining words are read in either case, but
    // field names keep theirs. Where a value or a field name is expected, words such as or and not
    // are ordinary text.
    const Case cases[] = {
        {".a=1", ".a = 1"},
        {".a!=1", ".a != 1"},
        {".a  >=  2", ".a >= 2"},
        {".msg = \"a \\\"b\\\" c\"", ".msg = a \"b\" c"},
        {".msg = \"\"", ".msg = "},
        {".A = 1 AND .b = 2", "and(.A = 1, .b = 2)"},
        {".a CONTAINS x", ".a contains x"},
        {".a Exists", ".a exists"},
        {".a missing", ".a missing"},
        {"not not .a exists", "not(not(.a exists))"},
        {"!(.a = 1)", "not(.a = 1)"},
        {".a = 1 or .b = 2 and .c = 3", "or(.a = 1, and(.b = 2, .c = 3))"},
        {".a = 1 || .b = 2 || .c = 3", "or(.a = 1, .b = 2, .c = 3)"},
        {".a = 1 && (.b = 2 or .c = 3)", "and(.a = 1, or(.b = 2, .c = 3))"},
        {".a in (1, \"x y\", 2024-05-01)", ".a in #1 $x y @2024-05-01"},
        {".a in (\"(\")", ".a in $("},
        {".a = or", ".a = or"},
        {".not = 1", ".not = 1"},
        {".t >= 2024-05-01T10:00:00", ".t >= 2024-05-01T10:00:00"},
        {".p ~ ^/api", ".p ~ ^/api"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsed(c.text), c.expected);
    }
}

TEST(FieldQueryParse, ErrorsAndPositions) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Positions start at 1 and count characters, not bytes: in the last case é takes two bytes,
    // yet the quote is at 6. An error at the end of the text points one past it, so the nine
    // characters of ".a = 1 or" give 10. In ".a =~ x" the operator is = and the value ~, which
    // leaves x as the unexpected word.
    const Case cases[] = {
        {"", "the query is empty"},
        {"  \t ", "the query is empty"},
        {".a = \"abc", "text without a closing \" (at 6)"},
        {".a =~ x", "expected “and” or “or”, not x (at 7)"},
        {".a = 1 .b = 2", "expected “and” or “or”, not .b (at 8)"},
        {".a = 1 or", "the query ends after “or” (at 10)"},
        {".a = 1 &&", "the query ends after “and” (at 10)"},
        {"not", "a condition is missing (at 4)"},
        {"(.a = 1", "a “)” is missing (at 8)"},
        {"(.a = 1 x", "a “)” is missing (at 9)"},
        {"level = 1", "a field starts with a dot: .level (at 1)"},
        {"\"x\" = 1", "a field starts with a dot: .\"x (at 1)"},
        {". = 1", "a field name is missing after the dot (at 1)"},
        {".level", "what about .level? (==, !=, >, <, in, contains, ~, exists) (at 7)"},
        {".a", "what about .a? (==, !=, >, <, in, contains, ~, exists) (at 3)"},
        {".a like b", "unknown operator like (at 4)"},
        {".a LIKE b", "unknown operator like (at 4)"},
        {".a = (", "a value is missing after .a = (at 6)"},
        {".a ==", "a value is missing after .a == (at 6)"},
        {".a in ()", "a value is missing after .a in (at 8)"},
        {".a IN (1,)", "a value is missing after .a IN (at 10)"},
        {".a in 1", "a “(” is missing after .a in (at 7)"},
        {".a in", "a “(” is missing after .a in (at 6)"},
        {".a in (1 2)", "a “,” or “)” is missing (at 10)"},
        {".é = \"x", "text without a closing \" (at 6)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsed(c.text), std::string("error: ") + c.expected);
    }
    // The pattern is compiled while parsing, so a bad one fails before any line is read. Just the
    // prefix of the message is pinned here.
    const std::string regex_error = parsed(".a ~ \"(\"");
    EXPECT_TRUE(regex_error.starts_with("error: regex: ")) << regex_error;
}

TEST(FieldQueryParse, DeepNestingIsRefusedNotOverflowed) {
    // The parser must stop at a depth bound, or input like this would exhaust the stack. Groups
    // and negations both count towards it: the 257th "(" is at 257, and the 257th "not " starts at
    // 256 * 4 + 1 = 1025.
    const std::string groups = std::string(100000, '(') + ".a = 1" + std::string(100000, ')');
    EXPECT_EQ(parsed(groups), "error: the query is nested too deeply (at 257)");
    std::string nots;
    for (int i = 0; i < 100000; ++i) nots += "not ";
    EXPECT_EQ(parsed(nots + ".a exists"), "error: the query is nested too deeply (at 1025)");
    // Up to the bound it parses and evaluates.
    const std::string ok = std::string(kQueryMaxDepth, '(') + ".a = 1" + std::string(kQueryMaxDepth, ')');
    auto q = parse_field_query(ok);
    ASSERT_TRUE(q) << q.error();
    EXPECT_TRUE(evaluate_query(q->root, [](std::string_view) { return std::optional<std::string>("1"); }));
}

TEST(FieldQueryParse, FirstFieldAndValue) {
    struct Case {
        const char* text;
        const char* field;
        const char* value;
    };
    // first_value is the first value that is not empty, which need not belong to first_field: in
    // the third case the field is a but the value is z, from .b. A list gives its first item, and
    // exists has no value to give.
    const Case cases[] = {
        {".a > 1 and .b = x and .c = y", "a", "x"},
        {".a in (p, q) or .b = x", "a", "p"},
        {".a = \"\" or .b == z", "a", "z"},
        {".a exists", "a", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto q = parse_field_query(c.text);
        ASSERT_TRUE(q) << q.error();
        EXPECT_EQ(q->first_field, c.field);
        EXPECT_EQ(q->first_value, c.value);
        EXPECT_FALSE(q->log_format);
        EXPECT_FALSE(q->logfmt_lines);
    }
}

using Fields = std::map<std::string, std::string>;

// A field absent from the map reads as nullopt and one stored as "" as an empty value; exists,
// missing and contains tell the two apart.
bool matches(std::string_view query, const Fields& fields) {
    auto q = parse_field_query(query);
    EXPECT_TRUE(q) << query << ": " << q.error();
    if (!q) return false;
    return evaluate_query(q->root, [&](std::string_view name) -> std::optional<std::string> {
        auto it = fields.find(std::string(name));
        if (it == fields.end()) return std::nullopt;
        return it->second;
    });
}

TEST(FieldQueryEvaluate, Comparisons) {
    struct Case {
        const char* query;
        Fields fields;
        bool expected;
    };
    // Two numbers compare by value, so 200.0 equals 200; text that is not a number falls back to
    // byte order, which puts "abc" after "9". A time of day is compared with the time part alone,
    // a date with the date and time. A comparison on a missing field is false, even with !=, and
    // so "not" in front of it gives true. NaN equals nothing, itself included.
    const Case cases[] = {
        {".status = 200", {{"status", "200"}}, true},
        {".status = 200", {{"status", " 200"}}, true},
        {".status = 200", {{"status", "200.0"}}, true},
        {".n > 9", {{"n", "10"}}, true},
        {".n > 9", {{"n", "abc"}}, true},  // bytes: "abc" > "9"
        {".s > b", {{"s", "c"}}, true},
        {".s > b", {{"s", "B"}}, false},
        {".n = nan", {{"n", "nan"}}, false},
        {"not .n = nan", {{"n", "1"}}, true},
        {"not .n = nan", {}, true},
        {".t >= 10:30", {{"t", "2024-05-01 11:00:00"}}, true},
        {".t >= 10:30", {{"t", "2024-05-01 09:00:00"}}, false},
        {".t >= 2024-05-02", {{"t", "2024-05-01 11:00:00"}}, false},
        {".t >= 2024-05-02", {{"t", "2024-05-03 01:00:00"}}, true},
        {".a != 1", {}, false},
        {"not .a = 1", {}, true},
        {"not .a > 1", {}, true},
        {"not .a > 1", {{"a", "abc"}}, false},  // "abc" sorts after "1" byte by byte
        {".a contains \"\"", {{"a", ""}}, true},
        {".a contains \"\"", {}, false},
        {".a contains err", {{"a", "an error"}}, true},
        {".a contains Err", {{"a", "an error"}}, false},
        {".a exists", {{"a", ""}}, true},
        {".a missing", {{"a", ""}}, false},
        {".a missing", {}, true},
        {".a in (1, x, 3)", {{"a", "x"}}, true},
        {".a in (1, x, 3)", {{"a", "3.0"}}, true},
        {".a in (1, x, 3)", {{"a", "y"}}, false},
        {".p ~ \"^/api/v[0-9]+\"", {{"p", "/api/v2/x"}}, true},
        {".p ~ \"^/api/v[0-9]+\"", {{"p", "/web"}}, false},
        {".msg = \"a \\\"b\\\" c\"", {{"msg", "a \"b\" c"}}, true},
        {".a = 1 or .b = 2 and .c = 3", {{"b", "2"}}, false},
        {".a = 1 or .b = 2 and .c = 3", {{"b", "2"}, {"c", "3"}}, true},
        {"not not .a exists", {{"a", "1"}}, true},
        {".a.b = 1", {{"a.b", "1"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(matches(c.query, c.fields), c.expected);
    }
}

TEST(FieldQueryEvaluate, StopsAtTheDecidingChild) {
    auto q = parse_field_query(".a = 1 or .b = 1 or .c = 1");
    ASSERT_TRUE(q);
    // Logs each field the evaluation asks for: b decides the "or", so c must not be read.
    std::vector<std::string> asked;
    const bool r = evaluate_query(q->root, [&](std::string_view name) -> std::optional<std::string> {
        asked.emplace_back(name);
        return std::string(name == "b" ? "1" : "0");
    });
    EXPECT_TRUE(r);
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b"}));
}

TEST(LooksLikeFieldQuery, Table) {
    struct Case {
        const char* text;
        bool expected;
    };
    // This is a narrower test than the parser: "((.a = 1))" and "NOT .a = 1" are refused here
    // although nested groups and upper-case words parse. One opening parenthesis or a lower-case
    // "not" may come before the dot, and a digit after the dot, as in .5, does not make a field.
    const Case cases[] = {
        {".a", true},           {"  (.a>1)", true},   {"not .a exists", true}, {"._x", true},
        {".é = 1", true},       {".@t = 1", true},    {".\"k\" = 1", true},    {".level=error", true},
        {"( .a > 1)", true},    {".", false},         {".5", false},           {"..", false},
        {"not (.a=1)", false},  {"NOT .a = 1", false}, {"((.a = 1))", false},  {"", false},
        {"   ", false},         {"error", false},     {".-x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(looks_like_field_query(c.text), c.expected);
    }
}

// Splits at the first space, so "warn disk almost full" gives level "warn" and message "disk
// almost full"; a line without a space does not parse. The values come in the order of names_.
class TwoColumns final : public LogColumns {
public:
    const std::vector<std::string>& column_names() const override { return names_; }
    std::optional<std::vector<std::string>> parse_line(std::string_view line) const override {
        const auto space = line.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        return std::vector<std::string>{std::string(line.substr(0, space)), std::string(line.substr(space + 1))};
    }

private:
    std::vector<std::string> names_{"level", "message"};
};

TEST(FieldQueryMatcher, ColumnsAndHint) {
    // Parsed twice because make_query_matcher takes the query by move and each matcher needs its
    // own.
    auto q = parse_field_query(".Level = warn");
    auto q2 = parse_field_query(".Level = warn");
    ASSERT_TRUE(q && q2);
    const FieldQuery plain = make_query_matcher(std::move(*q2), nullptr, true);
    EXPECT_TRUE(plain.logfmt_lines);
    EXPECT_TRUE(plain.column_keys.empty());

    auto format = std::make_shared<const TwoColumns>();
    const FieldQuery columns = make_query_matcher(std::move(*q), format, true);
    EXPECT_FALSE(columns.logfmt_lines);
    EXPECT_EQ(columns.column_keys, (std::vector<std::string>{"level", "message"}));
    // Yields no value for any field, so a match can come from nothing but the columns. It also
    // shows that a line the format cannot parse does not match.
    const FieldValueReader unused = [](std::string_view, std::string_view, bool) { return std::nullopt; };
    EXPECT_TRUE(columns.matches_line(unused, "warn disk almost full"));
    EXPECT_FALSE(columns.matches_line(unused, "info started"));
    EXPECT_FALSE(columns.matches_line(unused, "unparsable"));
}

// A log format's columns read only through its whole-line parse: the general evaluation's
// reference, without the cursor that reads a line as far as a column.
class WholeParseColumns final : public LogColumns {
public:
    explicit WholeParseColumns(LogFormat format) : columns_(std::move(format)) {}
    const std::vector<std::string>& column_names() const override { return columns_.column_names(); }
    std::optional<std::vector<std::string>> parse_line(std::string_view line) const override {
        return columns_.parse_line(line);
    }

private:
    LogFormatColumns columns_;
};

// A query that is one numeric comparison of an access log's column decides most lines on the
// column's digits read in place. Every line must get the answer of the general evaluation over
// the whole parse: lines that do not parse, quotes with escapes, missing and extra columns,
// statuses and sizes that are not plain digits, a CR left at the end, lines of another layout.
TEST(FieldQueryMatcher, ColumnComparisonAnswersAsTheGeneralEvaluation) {
    using test::kCombinedLine;
    using test::kCommonLine;
    using test::kVhostLine;
    using test::kAlbLine;
    using test::kElbLine;
    const std::vector<LogFormat> formats = {*detect_log_format({kCombinedLine}), *detect_log_format({kCommonLine}),
                                            *detect_log_format({kVhostLine}), *detect_log_format({kAlbLine}),
                                            *detect_log_format({kElbLine})};
    const std::string head = R"(10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET /a HTTP/1.1" )";
    const std::string tail = R"( "http://r/" "agent/1")";
    std::vector<std::string> lines = {kCombinedLine, kCommonLine, kVhostLine, kAlbLine, kElbLine,
                                      "", "   ", "garbage", "a\tb c"};
    // The load balancers' lines with other numbers in their numeric columns.
    for (const std::string& line : {kAlbLine, kElbLine}) {
        // Each replacement works on a copy of the line and changes the first occurrence; a pattern
        // the line does not contain adds nothing.
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {" 200 200 ", " 503 -1 "}, {" 200 200 ", " 0500 502 "}, {" 0.000 ", " 5 "}, {" 34 366 ", " 1e3 x "}}) {
            if (const std::size_t at = line.find(from); at != std::string::npos) {
                lines.push_back(std::string(line).replace(at, from.size(), to));
            }
        }
    }
    // The last literal is split because a hex escape takes all the hex digits that follow:
    // "\xff00" would be one escape, not a byte and two zeros.
    for (const char* status : {"200", "500", "503", "499", "404", "050", "5000", "-", "5x3", "50", "\xff" "00"}) {
        lines.push_back(head + status + " 512" + tail);
        lines.push_back(head + status + " 512");  // common layout
        lines.push_back("vh.example " + head + status + " 512" + tail);
    }
    // The long sizes sit at the edges of number types. 9007199254740993 is 2^53 + 1, which a
    // double rounds to 9007199254740992, a value one query compares with. Nineteen nines fit an
    // unsigned 64-bit integer but not a signed one, and twenty fit neither.
    for (const char* bytes : {"0", "-", "0101", "100", "101", "999999999999999", "9007199254740993",
                              "9999999999999999999", "99999999999999999999", "1e3"}) {
        lines.push_back(head + "500 " + bytes + tail);
        lines.push_back(head + "200 " + bytes);
    }
    // In the third line the escaped quotes keep 200 1 inside the request, so the status is 503;
    // ending the request at the first quote character would find 200 instead.
    const std::vector<std::string> odd = {
        head + "500",                                                                // no size
        R"(10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET /a)",                        // unclosed request
        R"(10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET /a\" 200 1 \"x HTTP/1.1" 503 7 "-" "x")",
        R"(10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET /a\\" 503 7 "-" "x")",     // escaped backslash
        R"(10.0.0.1 - - [10/Oct/2000:13:55:36 -0700 "GET /a HTTP/1.1" 503 7)",       // unclosed bracket
        R"(10.0.0.1 - - [99/Foo/2000:13:55:36 -0700] "GET /a HTTP/1.1" 503 7 "-" "x")",  // bad time
        R"(10.0.0.1 -  -   [10/Oct/2000:13:55:36 -0700]  "GET /a HTTP/1.1"   503   7)",  // runs of spaces
        head + "503 7" + tail + R"( 0.042 "up=a b")",                                // extra columns
        head + "503 7" + tail + R"( "never closed)",
        head + "503 7\r",
        head + "503\r 7",
        head + "503 7" + tail + "\r",
        head + "\"503\" 7" + tail,                                                   // a quoted status
    };
    lines.insert(lines.end(), odd.begin(), odd.end());

    // The right-hand sides include a fraction, an exponent, NaN and values beyond 2^53. An ident
    // of "-" is not a number, so .ident < 1 is decided by byte order.
    const char* const queries[] = {".status >= 500", ".status == 404",  ".STATUS != 200", ".status < 300",
                                   ".status > 499.5", ".status <= 5e2",  ".status != nan", ".status = 50",
                                   ".bytes > 100",    ".bytes == 0",     ".bytes >= 1e15", ".ident < 1",
                                   ".bytes == 9007199254740992", ".bytes < 1e19",
                                   ".vhost > 0"};
    const FieldValueReader unused = [](std::string_view, std::string_view, bool) { return std::nullopt; };
    std::size_t passed = 0;
    std::size_t failed = 0;
    for (const LogFormat& format : formats) {
        const auto columns = std::make_shared<const LogFormatColumns>(format);
        const WholeParseColumns whole(format);
        std::vector<std::string> texts(std::begin(queries), std::end(queries));
        for (const std::string& name : format.columns) {
            texts.push_back("." + name + " >= 200");
            texts.push_back("." + name + " != 0");
        }
        // text must stay a reference into texts, which must not grow in this loop: per_column is
        // worked out from its address. The fixed queries come first, so an index past them means a
        // query built from this format's own columns.
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            auto parsed = parse_field_query(text);
            ASSERT_TRUE(parsed);
            const FieldQuery q = make_query_matcher(std::move(*parsed), columns, false);
            // Every query names a column of the format (the access columns all access formats
            // have, the vhost only where it is).
            const bool per_column = &text - texts.data() >= static_cast<std::ptrdiff_t>(std::size(queries));
            // Proves that the comparison was tied to a column; otherwise the checks below could
            // pass by comparing the general evaluation with itself.
            if (per_column || (format.kind == LogKind::Access && (text != ".vhost > 0" || format.has_vhost))) {
                EXPECT_TRUE(q.compared_column.has_value());
            }
            // One cursor serves all the lines, so state left over from one line would show as a
            // wrong answer on the next.
            const std::unique_ptr<LogColumnCursor> cursor = q.column_cursor();  // kept from line to line
            for (const std::string& line : lines) {
                SCOPED_TRACE(line);
                // The reference answer: the whole line is parsed through whole and the tree
                // evaluated on its columns. The matcher must agree both with the kept cursor and
                // without one.
                const bool general = field_line_matches(
                    [&](const FieldGetter& field) { return evaluate_query(q.root, field); }, &whole, unused, line);
                EXPECT_EQ(q.matches_line(unused, line, cursor.get()), general);
                EXPECT_EQ(q.matches_line(unused, line), general);
                ++(general ? passed : failed);
            }
        }
    }
    // Agreement would mean little if nearly all answers were the same, so both outcomes must occur
    // often.
    EXPECT_GT(passed, 1000u);
    EXPECT_GT(failed, 1000u);
}

}  // namespace
}  // namespace quorvel
