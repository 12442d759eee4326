// Column expressions: a small language that computes one text per table record from the
// record's fields, for computed columns. An expression is compiled once against the table's
// column names into an `ExprNode` tree, then evaluated per record. Every value is a text; numbers
// are texts that parse_number_field accepts and truth values are "1" and "0". Evaluation never
// fails (what cannot be computed is the empty text); only compilation reports errors, as one-line
// English messages with 1-based character columns.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "search/regex.h"

namespace quorvel {

enum class ExprFunction : std::uint8_t { Upper, Lower, Trim, Len, Substr, Replace, Regex, If, Num, Abs, Round };

enum class BinaryOp : std::uint8_t { Or, And, Eq, Ne, Lt, Gt, Le, Ge, Concat, Add, Sub, Mul, Div };

struct ExprNode;
using ExprPtr = std::unique_ptr<const ExprNode>;

struct ExprCall {
    ExprFunction function;
    std::vector<ExprPtr> args;
    std::optional<quorvel::Regex> pattern;  // a literal regex pattern, compiled once
};
struct ExprColumn {
    std::size_t index;
};
struct ExprText {
    std::string text;
};
struct ExprNumber {
    double value;
};
struct ExprNeg {
    ExprPtr operand;
};
struct ExprNot {
    ExprPtr operand;
};
struct ExprBinary {
    BinaryOp op;
    ExprPtr left;
    ExprPtr right;
};

struct ExprNode {
    std::variant<ExprCall, ExprColumn, ExprText, ExprNumber, ExprNeg, ExprNot, ExprBinary> value;
};

// Compiles `text` against the column names (the header's cell texts; empty when the table has no
// header, so that only numbered references resolve). The error is the message to show.
std::expected<ExprPtr, std::string> compile_expr(std::string_view text, const std::vector<std::string>& columns);

// The expression's value for a record whose field texts (decoded, unquoted) are `fields`.
std::string eval_column_expr(const ExprNode& node, const std::vector<std::string>& fields);

// Evaluates one expression over record after record, as eval_column_expr does, without
// allocating per record once its buffers have grown: every node keeps the text it last built in
// a buffer of its own, and texts that need no building (a column's cell, a literal, a part of an
// argument) are passed on as views. Only the columns the expression names are asked for. The
// expression must outlive the evaluator; one evaluator serves one thread.
class ExprEvaluator {
public:
    explicit ExprEvaluator(const ExprNode& root);

    // The 0-based columns the expression reads, ascending, each once.
    const std::vector<std::size_t>& columns() const { return columns_; }

    // The value for a record in which column columns()[k] holds the text texts[k] (the empty text
    // for a column past the record's end). The view is valid until the next call.
    std::string_view eval(std::span<const std::string_view> texts);

private:
    struct Step {
        const ExprNode* node = nullptr;
        std::vector<std::size_t> args;  // steps of the operands or arguments, in order
        std::size_t column_slot = 0;    // a column's place in columns_
        std::string text;               // the last text this step built (a number literal's, fixed)
    };

    std::size_t add_steps(const ExprNode& node);
    std::string_view run(std::size_t step);
    std::string_view arg(const Step& step, std::size_t i);
    std::string_view binary(Step& step, const ExprBinary& b);
    std::string_view call(Step& step, const ExprCall& c);

    std::vector<Step> steps_;
    std::vector<std::size_t> columns_;
    std::span<const std::string_view> texts_;
};

// The language's text for a number: whole values below 1e15 as integers, others with at most
// 10 decimals, trailing zeros removed; the empty text for infinities and not-a-number.
std::string format_expr_number(double value);
// The same text written over `out`'s content (its buffer kept).
void assign_expr_number(std::string& out, double value);

// "regex: " and the engine's description of the rejected pattern.
std::string regex_error_text(std::string_view engine_error);

}  // namespace quorvel
