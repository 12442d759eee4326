/*
 * Checks the column expression language from source text to result: compiling against a list of
 * header names, evaluating over a record's fields, and writing numbers as text. compile_expr gives
 * either an expression or an error message, so the tests look at has_value before they read either
 * side. Evaluation has two routes, eval_column_expr over a whole record and ExprEvaluator over
 * just the columns it asks for, and the last test holds the second route to the results of the
 * first.
 */
#include "table/expressions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace quorvel {
namespace {

// The odd names matter: " price " has spaces that {price} must ignore, and "2" heads the fourth
// column, so {2} means that field and not the second one.
const std::vector<std::string> kColumns = {"name", " price ", "qty", "2", "id"};

TEST(ColumnExpressions, CompileErrors) {
    struct Case {
        const char* expr;
        std::string message;
    };
    // Positions count from 1 and in characters, not bytes: in "é + ¤" the last sign is character 5
    // although it starts at byte 6. A doubled quote inside text stands for one quote, so in x &
    // "a"" the text opened at 5 never closes, and that is reported before anything about x.
    const Case cases[] = {
        {"", "the expression is empty"},
        {"   ", "the expression is empty"},
        {"1 2", "unexpected text at 3"},
        {"1 +", "the expression ends too early"},
        {"1 == 2", "unexpected = at 4"},
        {"!", "unexpected ! at 1"},
        {"\"abc", "text without a closing \" at 1"},
        {"x & \"a\"\"", "text without a closing \" at 5"},
        {"{name", "a { without } at 1"},
        {"1.2.3", "not a number: 1.2.3"},
        {"FOO(1)", "unknown function foo"},
        {"and", "unknown function and"},
        {"{0}", "no column named {0}"},
        {"{nope}", "no column named {nope}"},
        {"upper()", "upper takes 1 arguments"},
        {"substr(\"a\")", "substr takes 2 to 3 arguments"},
        {"upper {name}", "upper needs ( after it"},
        {"upper(1 2)", "expected , or ) in upper(\u2026)"},
        {"upper(1", "expected , or ) in upper(\u2026)"},
        {"(1 + 2", "a ( at 1 without )"},
        {"* 2", "unexpected * at 1"},
        {"é + ¤", "unexpected ¤ at 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        const auto compiled = compile_expr(c.expr, kColumns);
        // Must be an ASSERT: error() may be read only when there is no value.
        ASSERT_FALSE(compiled.has_value());
        EXPECT_EQ(compiled.error(), c.message);
    }
    const auto bad_regex = compile_expr("regex({name}, \"(\")", kColumns);
    ASSERT_FALSE(bad_regex.has_value());
    // The text after the prefix is left open; what is fixed is that the message stays on one line.
    EXPECT_TRUE(bad_regex.error().starts_with("regex: ")) << bad_regex.error();
    EXPECT_EQ(bad_regex.error().find('\n'), std::string::npos);
}

TEST(ColumnExpressions, Evaluation) {
    struct Case {
        const char* expr;
        std::vector<std::string> fields;
        std::string want;
    };
    const std::vector<std::string> row = {"héllo", "2.50", "4", "second", "id=42"};
    // Arithmetic without an answer gives empty text, not an error: a text operand, a division by
    // zero, a field past the record's end. Two sides that both read as numbers compare as numbers,
    // so "10" > "9" holds, while "a10" < "a9" compares as text. For if, the number 0, "0.0" and
    // empty text are false, but the word "false" is true.
    const std::vector<Case> cases = {
        {"{price} * {qty}", row, "10"},
        {"{ price } + 1", row, "3.5"},
        {"{2}", row, "second"},  // a header named 2 is matched first
        {"{+5}", row, "id=42"},
        {"{9}", row, ""},
        {"{name} + 1", row, ""},
        {"1 / 0", row, ""},
        {"10 > 9", row, "1"},
        {"\"a10\" < \"a9\"", row, "1"},
        {"\"10\" > \"9\"", row, "1"},
        {"\"a\" = \"A\"", row, "0"},
        {"1 != 2", row, "1"},
        {"not 0 and 0", row, "0"},  // (not 0) and 0
        {"not 1 = 2", row, "1"},    // not (1 = 2)
        {"NOT 1 OR 1", row, "1"},
        {"-2 * 3", row, "-6"},
        {"1 - 2 - 3", row, "-4"},
        {"-{name}", row, ""},
        {"1 & 2 + 3", row, "15"},  // + binds tighter than &
        {"if(0, \"a\", \"b\")", row, "b"},
        {"if(\"false\", \"a\", \"b\")", row, "a"},
        {"if(\"\", \"a\", \"b\")", row, "b"},
        {"if(\"0.0\", \"a\", \"b\")", row, "b"},
        {"len({name})", row, "5"},
        {"len(\"\")", row, "0"},
        {"substr(\"hello\", 1, 3)", row, "ell"},
        {"substr(\"hello\", -2)", row, "hello"},
        {"substr(\"hello\", 1, \"x\")", row, ""},
        {"substr(\"hello\", \"x\")", row, "hello"},
        {"substr({name}, 1, 2)", row, "él"},
        {"substr(\"hello\", 99)", row, ""},
        {"replace(\"aaa\", \"aa\", \"b\")", row, "ba"},
        {"replace(\"abc\", \"\", \"x\")", row, "abc"},
        {"regex({id}, \"id=([0-9]+)\")", row, "42"},
        {"regex(\"abc\", \"b\")", row, "b"},
        {"regex(\"abc\", \"x\")", row, ""},
        {"regex(\"abc\", \"(a)(b)\", 2)", row, "b"},
        {"regex(\"abc\", \"(a)(b)\", 0)", row, "ab"},
        {"regex(\"abc\", \"(a)(b)\", 7)", row, ""},
        {"regex(\"abc\", \"(x)?b\")", row, ""},
        {"regex(\"ABC\", \"(?i)b\")", row, "B"},
        {"regex(\"abc\", {qty})", {"", "", "("}, ""},  // a pattern from a column that fails
        {"regex(\"a4c\", {qty})", row, "4"},
        {"upper(\"straße\")", row, "STRASSE"},
        {"lower(\"ÀB\")", row, "àb"},
        {"trim(\"\u00A0 x \")", row, "x"},
        {"num(\" 1,5 \")", row, "1.5"},
        {"num(\"x\")", row, ""},
        {"abs(-3)", row, "3"},
        {"round(1.2345, 2)", row, "1.23"},
        {"round(2.5)", row, "3"},
        {"round(-2.5)", row, "-3"},
        {"round(1.23456789012345, 20)", row, "1.2345678901"},  // 12 digits kept, 10 shown
        {"round(0.5, -3)", row, "1"},
        {"round(\"x\")", row, ""},
        {"1 / 3", row, "0.3333333333"},
        {"0.1 + 0.2", row, "0.3"},
        {"100000000000000000000", row, "100000000000000000000"},
        {"-0 * 1", row, "0"},
        {".5 + 5.", row, "5.5"},
        {"{qty}", {"only"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        const auto compiled = compile_expr(c.expr, kColumns);
        ASSERT_TRUE(compiled.has_value()) << compiled.error();
        // The first star opens the compile result, the second the handle inside it. The fields may
        // be fewer than kColumns: with {"only"}, qty has no field and reads as empty.
        EXPECT_EQ(eval_column_expr(**compiled, c.fields), c.want);
    }
    // Without a header only numbered references resolve.
    EXPECT_FALSE(compile_expr("{name}", {}).has_value());
    // With no header, {1} and {3} count columns from 1, which picks "a" and "c" out of three
    // fields.
    const auto numbered = compile_expr("{1} & {3}", {});
    ASSERT_TRUE(numbered.has_value());
    EXPECT_EQ(eval_column_expr(**numbered, {"a", "b", "c"}), "ac");
}

TEST(ColumnExpressions, FormatNumber) {
    EXPECT_EQ(format_expr_number(2.5), "2.5");
    EXPECT_EQ(format_expr_number(-0.0), "0");
    EXPECT_EQ(format_expr_number(1e15), "1000000000000000");
    EXPECT_EQ(format_expr_number(-42), "-42");
    EXPECT_EQ(format_expr_number(1.0 / 0.0), "");
    EXPECT_EQ(format_expr_number(std::nan("")), "");

    // Fractions and large numbers read as printf's "%.10f" writes them, trailing zeros cut:
    // exact ties at the tenth decimal (2^-11 = 0.00048828125), values that round up across the
    // point, tiny negatives that round to "-0", the largest doubles, and random values of every
    // magnitude.
    const auto printf_text = [](double v) {
        // The longest text comes from -1.7976931348623157e308: a sign, 309 digits, the point and
        // 10 decimals, 321 characters in all, so nothing is cut off.
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.10f", v);
        std::string s = buf;
        while (!s.empty() && s.back() == '0') s.pop_back();
        // "%.10f" always writes a point, so cutting zeros stops there at the latest:
        // "100.0000000000" becomes "100." and then "100", never "1".
        if (!s.empty() && s.back() == '.') s.pop_back();
        return s;
    };
    // 2^-11 and its triple tell tie rules apart: where printf rounds ties to even they give
    // 0.0004882812 and 0.0014648438, one down and one up. 4503599627370495.5 is the largest double
    // that still has a fraction.
    std::vector<double> values = {std::ldexp(1.0, -11), 3 * std::ldexp(1.0, -11), -std::ldexp(1.0, -11),
                                  0.99999999999, 9.99999999995, -1e-11, 1e-300, 1e15 + 0.5, 123.45 * 7,
                                  0.1 + 0.2, 1.0 / 3, 2.0 / 3, 1e300, -1.7976931348623157e308, 4503599627370495.5};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20'000; ++i) {
        const double mantissa = std::uniform_real_distribution<double>(-1, 1)(rng);
        // The cast comes before the subtraction so that the exponent, from -60 to 59, is worked
        // out in signed arithmetic.
        values.push_back(std::ldexp(mantissa, static_cast<int>(rng() % 120) - 60));
        // Amounts with two decimals times a small whole number, such as 123.45 * 7, whose products
        // often miss the exact decimal by a hair.
        values.push_back(static_cast<double>(rng() % 100'000) / 100 * static_cast<double>(rng() % 13));
    }
    // Starts long and then carries the previous value's text through the loop, so
    // assign_expr_number must replace what is there, not append to it.
    std::string reused = "long text left over from the last value";
    for (const double v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(format_expr_number(v), printf_text(v));
        assign_expr_number(reused, v);
        EXPECT_EQ(reused, printf_text(v));
    }
}

// One evaluator serves record after record: no value may keep a trace of an earlier record's
// (buffers are reused), and only the named columns are asked for.
TEST(ColumnExpressions, EvaluatorOverManyRecords) {
    const std::vector<std::vector<std::string>> records = {
        {"héllo", "2.50", "4", "second", "id=42"}, {"a", "-3", "x", "", "id=7"}, {"", "", "", "", ""},
        {"a long name, longer than the rest", "1e3", "0.5", "z", "id="}, {"b", "7"}};
    // Several expressions change their kind of result between records. The one with if gives 1.5
    // for the price 2.50, then "aa" for the price -3 and the name "a".
    const std::vector<std::string> exprs = {
        "{price} * {qty}", "{name} & \"/\" & {2}", "replace({name}, \"l\", \"LL\")", "upper(trim({name}))",
        "if({price} > 2, {price} - 1, {name} & {name})", "substr({name}, 1, 3) & len({id})",
        "regex({id}, \"id=([0-9]+)\") + 1", "-{price} & not {qty}", "round({price} / 3, 4) & abs({price})",
        "num({qty}) & ({name} = \"a\")"};
    for (const std::string& text : exprs) {
        SCOPED_TRACE(text);
        const auto compiled = compile_expr(text, kColumns);
        ASSERT_TRUE(compiled.has_value()) << compiled.error();
        ExprEvaluator evaluator(**compiled);
        // The second pass puts the long first record straight after the short last one, an order
        // that a single pass would not try.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& fields : records) {
                std::vector<std::string_view> texts;
                // eval takes its texts in the order of columns(), one per entry. The last record
                // has two fields, so a column past its end is passed as an empty view.
                for (const std::size_t column : evaluator.columns())
                    texts.push_back(column < fields.size() ? std::string_view(fields[column]) : std::string_view());
                EXPECT_EQ(std::string(evaluator.eval(texts)), eval_column_expr(**compiled, fields));
            }
        }
    }
    const auto compiled = compile_expr("{qty} + {1} * {qty} & {1}", kColumns);
    ASSERT_TRUE(compiled.has_value());
    // Columns come out ascending and without repeats: qty is index 2 and is named first and twice,
    // yet the list is 0, 2.
    EXPECT_EQ(ExprEvaluator(**compiled).columns(), (std::vector<std::size_t>{0, 2}));
}

}  // namespace
}  // namespace quorvel
