/*
 * Compiles a column formula into a tree of nodes and evaluates it for one record after another,
 * with text as the only value type: numbers are read from text and written back, and an empty text
 * stands for no result. compile_expr runs tokenize, then Parser, which resolves column references
 * and checks calls, so those errors appear before evaluation. ExprEvaluator flattens the tree into
 * steps, each with its own buffer, and lists the columns it needs; eval then takes the texts of
 * those columns in that order. The tree must outlive the evaluator, whose steps point into it.
 */
#include "table/expressions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <unicode/uchar.h>

#include "table/fields.h"
#include "textops.h"
#include "utf8.h"

namespace quorvel {
namespace {

// least and most bound the number of arguments, both included.
struct FunctionInfo {
    std::string_view name;
    std::size_t least;
    std::size_t most;
};

// The order is part of the meaning: Parser::call casts an entry's index to ExprFunction, so the
// entries must stand in the order of that enum. Names are in lower case because tokenize lowers
// the names it reads.
constexpr FunctionInfo kFunctions[] = {
    {"upper", 1, 1}, {"lower", 1, 1}, {"trim", 1, 1},  {"len", 1, 1}, {"substr", 2, 3}, {"replace", 3, 3},
    {"regex", 2, 3}, {"if", 3, 3},    {"num", 1, 1},   {"abs", 1, 1}, {"round", 1, 2},
};

// A higher strength binds tighter, and operators of equal strength group from the left.
struct OperatorInfo {
    std::string_view text;
    BinaryOp op;
    int strength;
};

constexpr OperatorInfo kOperators[] = {
    {"or", BinaryOp::Or, 1},   {"and", BinaryOp::And, 2}, {"=", BinaryOp::Eq, 4},      {"<>", BinaryOp::Ne, 4},
    {"<", BinaryOp::Lt, 4},    {">", BinaryOp::Gt, 4},    {"<=", BinaryOp::Le, 4},     {">=", BinaryOp::Ge, 4},
    {"&", BinaryOp::Concat, 5}, {"+", BinaryOp::Add, 6},  {"-", BinaryOp::Sub, 6},     {"*", BinaryOp::Mul, 7},
    {"/", BinaryOp::Div, 7},
};

// Lies between "and" (2) and the comparisons (4), so "not a = b" negates the comparison while "not
// a and b" negates only a.
constexpr int kNotStrength = 3;

enum class TokenKind : std::uint8_t { ColumnRef, Text, Number, Name, Operator };

struct Token {
    TokenKind kind;
    std::string text;  // the reference, literal, name or operator
    // Set for Number tokens; the other kinds leave it 0.
    double number = 0;
    std::size_t position = 0;  // 0-based character index
};

// Positions are kept from 0 and shown to the user from 1.
std::string at_text(std::size_t position) { return std::to_string(position + 1); }

bool is_name_start(char32_t c) { return c == '_' || u_isUAlphabetic(static_cast<UChar32>(c)); }
bool is_name_char(char32_t c) {
    if (is_name_start(c)) return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Splits the text into tokens or returns the first error. The branches are tried in order, and
// each one moves i past what it consumed before the loop goes round again.
std::expected<std::vector<Token>, std::string> tokenize(std::string_view text) {
    // Decoded up front so that positions and lookahead count characters, not bytes.
    std::vector<char32_t> chars;
    for (std::size_t i = 0; i < text.size();) chars.push_back(utf8::next(text, i));
    std::vector<Token> tokens;
    std::size_t i = 0;
    const auto slice = [&](std::size_t from, std::size_t to) {
        std::string s;
        for (std::size_t k = from; k < to; ++k) utf8::append(s, chars[k]);
        return s;
    };
    while (i < chars.size()) {
        const char32_t c = chars[i];
        const std::size_t start = i;
        if (utf8::is_white_space(c)) {
            ++i;
            continue;
        }
        if (c == '"') {
            std::string literal;
            ++i;
            bool closed = false;
            while (i < chars.size()) {
                if (chars[i] == '"') {
                    // A doubled quote inside a literal stands for one quote, so "a""b" reads as
                    // a"b; a single one ends the literal.
                    if (i + 1 < chars.size() && chars[i + 1] == '"') {
                        literal += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                utf8::append(literal, chars[i++]);
            }
            if (!closed) return std::unexpected("text without a closing \" at " + at_text(start));
            tokens.push_back({TokenKind::Text, std::move(literal), 0, start});
            continue;
        }
        if (c == '{') {
            // The reference runs to the next closing brace with no escape, so a column whose name
            // holds that brace can be reached only by its number.
            std::size_t close = i + 1;
            while (close < chars.size() && chars[close] != '}') ++close;
            if (close >= chars.size()) return std::unexpected("a { without } at " + at_text(start));
            tokens.push_back({TokenKind::ColumnRef, slice(i + 1, close), 0, start});
            i = close + 1;
            continue;
        }
        const auto digit = [&](std::size_t k) { return k < chars.size() && chars[k] >= '0' && chars[k] <= '9'; };
        // A leading point needs a digit after it. There is no sign or exponent here: a minus
        // becomes an operator, and 1e5 reads as the number 1 followed by the name e5, which
        // compile_expr then rejects as unexpected text.
        if (digit(i) || (c == '.' && digit(i + 1))) {
            while (i < chars.size() && (digit(i) || chars[i] == '.')) ++i;
            const std::string run = slice(start, i);
            // The run takes in all digits and points it meets, so 1.2.3 arrives here whole and is
            // refused instead of being split into two numbers.
            if (std::count(run.begin(), run.end(), '.') > 1) return std::unexpected("not a number: " + run);
            tokens.push_back({TokenKind::Number, run, std::strtod(run.c_str(), nullptr), start});
            continue;
        }
        if (is_name_start(c)) {
            while (i < chars.size() && is_name_char(chars[i])) ++i;
            // Lowering the name makes AND, If and UPPER match the tables, whose entries are in
            // lower case.
            tokens.push_back({TokenKind::Name, change_case(slice(start, i), false), 0, start});
            continue;
        }
        // Tried before the single characters, or <= would be read as < followed by =. The spelling
        // != is stored as <>, the only form kOperators knows.
        if (i + 1 < chars.size()) {
            const std::string two = slice(i, i + 2);
            if (two == "<>" || two == "<=" || two == ">=" || two == "!=") {
                tokens.push_back({TokenKind::Operator, two == "!=" ? "<>" : two, 0, start});
                i += 2;
                continue;
            }
        }
        // The range test comes first because the cast keeps only the low byte: U+0128 would
        // otherwise turn into 0x28 and pass for an opening parenthesis.
        if (c < 128 && std::string_view("&()*+,-/<=>").find(static_cast<char>(c)) != std::string_view::npos) {
            tokens.push_back({TokenKind::Operator, std::string(1, static_cast<char>(c)), 0, start});
            ++i;
            continue;
        }
        return std::unexpected("unexpected " + slice(i, i + 1) + " at " + at_text(start));
    }
    return tokens;
}

// Accepts decimal digits after an optional plus sign, and gives none for anything else.
std::optional<std::uint64_t> parse_column_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying that n * 10 + d still fits. For n = 1844674407370955161 the
        // digit 5 gives exactly the largest value and passes, while 6 makes the quotient one
        // smaller than n and is refused.
        if (n > (UINT64_MAX - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

ExprPtr node(auto value) { return std::make_unique<const ExprNode>(ExprNode{std::move(value)}); }

// Shared by the literal patterns compiled in Parser::call and the computed ones compiled during
// evaluation, so the same pattern behaves alike in both.
RegexOptions expr_regex_options() {
    RegexOptions o;
    o.multi_line = false;
    o.newline = RegexNewline::Lf;
    return o;
}

// A recursive descent parser that moves pos_ forward over the tokens. It holds references to the
// tokens and column names, so both must outlive it; the nodes it builds copy what they need.
class Parser {
public:
    Parser(const std::vector<Token>& tokens, const std::vector<std::string>& columns)
        : tokens_(tokens), columns_(columns) {}

    std::size_t position() const { return pos_; }

    // Reads operators of at least the given strength. In 1 + 2 * 3 the plus (6) asks for a right
    // side of strength 7, which takes in 2 * 3. In 8 - 3 - 2 the right side of the first minus
    // stops at the second, so the result is (8 - 3) - 2 = 3.
    std::expected<ExprPtr, std::string> parse_expr_binary(int least) {
        auto left = parse_expr_unary();
        if (!left) return left;
        while (pos_ < tokens_.size()) {
            const OperatorInfo* op = binary_operator(tokens_[pos_]);
            // A closing parenthesis, a comma or a weaker operator is left unread for the caller to
            // deal with.
            if (!op || op->strength < least) break;
            ++pos_;
            auto right = parse_expr_binary(op->strength + 1);
            if (!right) return right;
            left = node(ExprBinary{op->op, std::move(*left), std::move(*right)});
        }
        return left;
    }

private:
    static const OperatorInfo* binary_operator(const Token& t) {
        // The kind is tested before the text, so the quoted literal "and" is not taken for the
        // operator.
        if (t.kind != TokenKind::Operator && t.kind != TokenKind::Name) return nullptr;
        if (t.kind == TokenKind::Name && t.text != "and" && t.text != "or") return nullptr;
        for (const OperatorInfo& op : kOperators) {
            if (op.text == t.text) return &op;
        }
        return nullptr;
    }

    std::expected<ExprPtr, std::string> parse_expr_unary() {
        if (pos_ < tokens_.size()) {
            const Token& t = tokens_[pos_];
            // Caught before parse_expr_primary, which would take the name for a function and ask
            // for a parenthesis.
            if (t.kind == TokenKind::Name && t.text == "not") {
                ++pos_;
                auto operand = parse_expr_binary(kNotStrength);
                if (!operand) return operand;
                return node(ExprNot{std::move(*operand)});
            }
            if (t.kind == TokenKind::Operator && t.text == "-") {
                ++pos_;
                // The operand is another unary term, so the minus binds tighter than any binary
                // operator: -2 * 3 is (-2) * 3, and signs can be stacked.
                auto operand = parse_expr_unary();
                if (!operand) return operand;
                return node(ExprNeg{std::move(*operand)});
            }
        }
        return parse_expr_primary();
    }

    std::expected<ExprPtr, std::string> column(const Token& t) {
        // Blanks around the name are ignored on both sides, but case counts. When several columns
        // share a name, the first one is taken.
        const std::string_view ref = utf8::trim_white_space(t.text);
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (utf8::trim_white_space(columns_[i]) == ref) return node(ExprColumn{i});
        }
        // Numbers are tried only after names, so a column called 2 wins over the second column.
        // They count from 1, and 0 is refused. A number past the last column is accepted here, and
        // eval_column_expr gives it an empty text.
        if (const auto n = parse_column_number(ref); n && *n >= 1) return node(ExprColumn{static_cast<std::size_t>(*n - 1)});
        return std::unexpected("no column named {" + t.text + "}");
    }

    std::expected<ExprPtr, std::string> call(const Token& t) {
        const FunctionInfo* info = nullptr;
        std::size_t code = 0;
        // code has to survive the loop, as it becomes the function's enum value below.
        for (; code < std::size(kFunctions); ++code) {
            if (kFunctions[code].name == t.text) {
                info = &kFunctions[code];
                break;
            }
        }
        if (!info) return std::unexpected("unknown function " + t.text);
        if (pos_ >= tokens_.size() || !is_operator(tokens_[pos_], "("))
            return std::unexpected(t.text + " needs ( after it");
        ++pos_;
        ExprCall c{static_cast<ExprFunction>(code), {}, std::nullopt};
        if (pos_ < tokens_.size() && is_operator(tokens_[pos_], ")")) {
            ++pos_;
        } else {
            while (true) {
                // After a comma another argument is required, so a closing parenthesis there is
                // reported as unexpected by parse_expr_primary.
                auto arg = parse_expr_binary(0);
                if (!arg) return arg;
                c.args.push_back(std::move(*arg));
                if (pos_ < tokens_.size() && is_operator(tokens_[pos_], ",")) {
                    ++pos_;
                    continue;
                }
                if (pos_ < tokens_.size() && is_operator(tokens_[pos_], ")")) {
                    ++pos_;
                    break;
                }
                return std::unexpected("expected , or ) in " + t.text + "(\u2026)");
            }
        }
        // Also catches an empty list, as each function takes at least one argument. One argument
        // to substr gives "substr takes 2 to 3 arguments". Past this point the code may rely on
        // the least count, as the use of args[1] below does.
        if (c.args.size() < info->least || c.args.size() > info->most) {
            std::string m = t.text + " takes " + std::to_string(info->least);
            if (info->most != info->least) m += " to " + std::to_string(info->most);
            return std::unexpected(m + " arguments");
        }
        if (c.function == ExprFunction::Regex) {
            // A literal pattern is compiled once here, so a mistake in it is a compile error and
            // evaluation reuses the result. A pattern computed from other operands is left to
            // ExprEvaluator::call.
            if (const auto* lit = std::get_if<ExprText>(&c.args[1]->value)) {
                auto compiled = quorvel::Regex::compile(lit->text, expr_regex_options());
                if (!compiled) return std::unexpected(regex_error_text(compiled.error()));
                c.pattern = std::move(*compiled);
            }
        }
        return node(std::move(c));
    }

    static bool is_operator(const Token& t, std::string_view text) {
        return t.kind == TokenKind::Operator && t.text == text;
    }

    std::expected<ExprPtr, std::string> parse_expr_primary() {
        if (pos_ >= tokens_.size()) return std::unexpected("the expression ends too early");
        // The token is consumed before its kind is known, so column and call start with pos_ just
        // behind it.
        const Token& t = tokens_[pos_++];
        switch (t.kind) {
        case TokenKind::Text: return node(ExprText{t.text});
        case TokenKind::Number: return node(ExprNumber{t.number});
        case TokenKind::ColumnRef: return column(t);
        case TokenKind::Name: return call(t);
        case TokenKind::Operator: break;
        }
        // Parentheses leave no node of their own; starting again at strength 0 is what lets any
        // operator stand inside them.
        if (t.text == "(") {
            auto inner = parse_expr_binary(0);
            if (!inner) return inner;
            if (pos_ >= tokens_.size() || !is_operator(tokens_[pos_], ")"))
                return std::unexpected("a ( at " + at_text(t.position) + " without )");
            ++pos_;
            return inner;
        }
        return std::unexpected("unexpected " + t.text + " at " + at_text(t.position));
    }

    const std::vector<Token>& tokens_;
    const std::vector<std::string>& columns_;
    std::size_t pos_ = 0;
};

// ---- Evaluation ---------------------------------------------------------------------------

constexpr std::string_view kTrue = "1";
// These constants have static storage, so a view of them stays valid however long it is kept.
constexpr std::string_view kFalse = "0";

// A number is true unless it is zero; other text is true unless it is empty. So 0 and the empty
// text are false, and abc is true.
bool truth(std::string_view v) {
    if (const auto n = parse_number_field(v)) return *n != 0;
    return !v.empty();
}

std::string_view flag(bool b) { return b ? kTrue : kFalse; }

// A number made whole: the fraction dropped, negatives 0, beyond the unsigned range the largest.
std::uint64_t whole(double v) {
    // NaN needs its own test because it fails every comparison and would reach the cast, which is
    // undefined for it.
    if (std::isnan(v) || v <= 0) return 0;
    // The limit is 2 to the power 64, the first double that no longer fits. UINT64_MAX itself has
    // no exact double.
    if (v >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) utf8::next(s, i);
    return n;
}

// Byte offset of character `index` (the length when beyond).
std::size_t char_offset(std::string_view s, std::uint64_t index) {
    std::size_t i = 0;
    for (std::uint64_t k = 0; k < index && i < s.size(); ++k) utf8::next(s, i);
    return i;
}

// The step's buffer holding the number's text, or the empty text when there is no number.
std::string_view number_or_empty(std::string& buffer, std::optional<double> value) {
    // The view points into the caller's buffer and holds until that buffer changes.
    if (!value) return {};
    assign_expr_number(buffer, *value);
    return buffer;
}

}  // namespace

// The finished tree owns its texts and patterns and keeps columns only as indexes, so neither text
// nor the column names need to outlive the call.
std::expected<ExprPtr, std::string> compile_expr(std::string_view text, const std::vector<std::string>& columns) {
    auto tokens = tokenize(text);
    if (!tokens) return std::unexpected(tokens.error());
    if (tokens->empty()) return std::unexpected("the expression is empty");
    Parser parser(*tokens, columns);
    auto root = parser.parse_expr_binary(0);
    if (!root) return root;
    // The parser stops at the first token it cannot continue with, so leftovers are an error: "1
    // 2" gives "unexpected text at 3".
    if (parser.position() < tokens->size())
        return std::unexpected("unexpected text at " + at_text((*tokens)[parser.position()].position));
    return root;
}

// Two passes are needed, as a slot is known only once the column list is sorted and free of
// duplicates. For {3} & {1} & {3} the indexes 2, 0, 2 become the list 0, 2, and the three steps
// get the slots 1, 0, 1.
ExprEvaluator::ExprEvaluator(const ExprNode& root) {
    add_steps(root);
    std::sort(columns_.begin(), columns_.end());
    columns_.erase(std::unique(columns_.begin(), columns_.end()), columns_.end());
    for (Step& step : steps_) {
        if (const auto* column = std::get_if<ExprColumn>(&step.node->value))
            step.column_slot = static_cast<std::size_t>(
                std::lower_bound(columns_.begin(), columns_.end(), column->index) - columns_.begin());
    }
}

// Steps in preorder: the root is step 0 and every step comes before its operands.
std::size_t ExprEvaluator::add_steps(const ExprNode& node) {
    // Kept as an index, not a reference, because the recursive calls append to steps_ and may move
    // its elements. For 1 + 2 * 3 the steps are +, 1, *, 2, 3; step 0 gets the operands 1 and 2,
    // and step 2 gets 3 and 4.
    const std::size_t at = steps_.size();
    steps_.push_back(Step{&node, {}, 0, {}});
    std::vector<std::size_t> args;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ExprColumn>) {
                columns_.push_back(v.index);
            } else if constexpr (std::is_same_v<T, ExprNumber>) {
                // A number's text is the same for every record, so it is made once and run only
                // returns it.
                steps_[at].text = format_expr_number(v.value);
            } else if constexpr (std::is_same_v<T, ExprNeg> || std::is_same_v<T, ExprNot>) {
                args.push_back(add_steps(*v.operand));
            } else if constexpr (std::is_same_v<T, ExprBinary>) {
                args.push_back(add_steps(*v.left));
                args.push_back(add_steps(*v.right));
            } else if constexpr (std::is_same_v<T, ExprCall>) {
                for (const ExprPtr& a : v.args) args.push_back(add_steps(*a));
            }
        },
        node.value);
    steps_[at].args = std::move(args);
    return at;
}

// texts[k] must hold the text of column columns()[k]. Nothing is copied: the result may point into
// these texts, the tree or a step's buffer, so use or copy it before the next call. The buffers
// are shared, so one evaluator cannot serve two calls at the same time.
std::string_view ExprEvaluator::eval(std::span<const std::string_view> texts) {
    texts_ = texts;
    return run(0);
}

// Every step runs at most once per record (a node has one place in the tree), so the view a step
// returns, into its own buffer or its operands', stays valid while its parent uses it.
std::string_view ExprEvaluator::run(std::size_t index) {
    Step& step = steps_[index];
    return std::visit(
        [&](const auto& v) -> std::string_view {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ExprColumn>) {
                // A slot beyond the given texts reads as empty.
                return step.column_slot < texts_.size() ? texts_[step.column_slot] : std::string_view();
            } else if constexpr (std::is_same_v<T, ExprText>) {
                return v.text;
            } else if constexpr (std::is_same_v<T, ExprNumber>) {
                return step.text;
            } else if constexpr (std::is_same_v<T, ExprNeg>) {
                // An operand that is not a number gives an empty text, not an error.
                const auto x = parse_number_field(run(step.args[0]));
                return number_or_empty(step.text, x ? std::optional<double>(-*x) : std::nullopt);
            } else if constexpr (std::is_same_v<T, ExprNot>) {
                return flag(!truth(run(step.args[0])));
            } else if constexpr (std::is_same_v<T, ExprBinary>) {
                return binary(step, v);
            } else {
                return call(step, v);
            }
        },
        step.node->value);
}

std::string_view ExprEvaluator::arg(const Step& step, std::size_t i) {
    return i < step.args.size() ? run(step.args[i]) : std::string_view();
}

std::string_view ExprEvaluator::binary(Step& step, const ExprBinary& b) {
    // Both sides run before the operator is looked at, so "and" and "or" do not skip their right
    // side. The function if is the one that leaves an operand alone.
    const std::string_view l = run(step.args[0]);
    const std::string_view r = run(step.args[1]);
    switch (b.op) {
    case BinaryOp::Or: return flag(truth(l) || truth(r));
    case BinaryOp::And: return flag(truth(l) && truth(r));
    case BinaryOp::Concat:
        // The operands may lie in the buffers of their own steps but not in this one, so filling
        // it cannot damage the right side before it is appended.
        step.text.assign(l);
        step.text.append(r);
        return step.text;
    default: break;
    }
    const auto x = parse_number_field(l);
    const auto y = parse_number_field(r);
    if (b.op == BinaryOp::Add || b.op == BinaryOp::Sub || b.op == BinaryOp::Mul || b.op == BinaryOp::Div) {
        // One operand without a number empties the whole result, and so does a division by zero
        // below.
        if (!x || !y) return {};
        switch (b.op) {
        case BinaryOp::Add: return number_or_empty(step.text, *x + *y);
        case BinaryOp::Sub: return number_or_empty(step.text, *x - *y);
        case BinaryOp::Mul: return number_or_empty(step.text, *x * *y);
        default: return *y == 0 ? std::string_view() : number_or_empty(step.text, *x / *y);
        }
    }
    int order = 0;
    // Numbers are compared by value only if both sides are numbers; otherwise the texts are
    // compared byte by byte. So 10 < 9 is false, but 10 < 9a is true because the byte 1 sorts
    // before 9.
    if (x && y) {
        order = *x < *y ? -1 : (*x > *y ? 1 : 0);
    } else {
        const int c = l.compare(r);
        order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    switch (b.op) {
    case BinaryOp::Eq: return flag(order == 0);
    case BinaryOp::Ne: return flag(order != 0);
    case BinaryOp::Lt: return flag(order < 0);
    case BinaryOp::Gt: return flag(order > 0);
    case BinaryOp::Le: return flag(order <= 0);
    case BinaryOp::Ge: return flag(order >= 0);
    default: return {};
    }
}

std::string_view ExprEvaluator::call(Step& step, const ExprCall& c) {
    switch (c.function) {
    // The new text is stored in the step first, and the returned view refers to that buffer and
    // not to a temporary.
    case ExprFunction::Upper: return step.text = change_case(arg(step, 0), true);
    case ExprFunction::Lower: return step.text = change_case(arg(step, 0), false);
    case ExprFunction::Trim: return utf8::trim_white_space(arg(step, 0));
    case ExprFunction::Len: {
        // Room for the 20 digits of the largest 64-bit count.
        char buf[24];
        char* end = std::to_chars(buf, buf + sizeof buf, char_count(arg(step, 0))).ptr;
        step.text.assign(buf, end);
        return step.text;
    }
    case ExprFunction::Substr: {
        const std::string_view text = arg(step, 0);
        const auto start = parse_number_field(arg(step, 1));
        // Start and count are in characters, with the start counted from 0: substr("abcdef", 2, 3)
        // gives cde. A negative or non-numeric start means 0, and such a count gives an empty
        // text. char_offset stops at the end of the text, so the substr calls cannot go out of
        // range.
        const std::size_t from = char_offset(text, start ? whole(*start) : 0);
        if (c.args.size() < 3) return text.substr(from);
        const auto count = parse_number_field(arg(step, 2));
        const std::string_view rest = text.substr(from);
        return rest.substr(0, char_offset(rest, count ? whole(*count) : 0));
    }
    case ExprFunction::Replace: {
        const std::string_view text = arg(step, 0);
        const std::string_view old = arg(step, 1);
        const std::string_view replacement = arg(step, 2);
        // An empty search text would be found again at the same place without end.
        if (old.empty()) return text;
        step.text.clear();
        std::size_t from = 0;
        // Matches are taken from the left without overlap, and inserted text is not searched
        // again: replacing aa by b in aaa gives ba.
        for (std::size_t at = text.find(old); at != std::string_view::npos; at = text.find(old, from)) {
            step.text.append(text, from, at - from);
            step.text.append(replacement);
            from = at + old.size();
        }
        step.text.append(text, from);
        return step.text;
    }
    case ExprFunction::Regex: {
        const std::string_view text = arg(step, 0);
        const std::string_view pattern = arg(step, 1);
        // Declared outside the block below so that a pattern compiled there lives as long as re
        // points to it. The result is a view of the searched text and does not depend on it.
        std::optional<quorvel::Regex> compiled;
        const quorvel::Regex* re = c.pattern ? &*c.pattern : nullptr;
        if (!re) {
            auto r = quorvel::Regex::compile(pattern, expr_regex_options());
            // A computed pattern that does not compile makes this result empty, as there is no
            // error to return during evaluation.
            if (!r) return {};
            compiled = std::move(*r);
            re = &*compiled;
        }
        // Without a third argument the first group is returned if the pattern has one, otherwise
        // the whole match, which is group 0. A third argument that is not a number means group 1.
        std::uint64_t group = re->group_count() >= 1 ? 1 : 0;
        if (c.args.size() >= 3) {
            const auto g = parse_number_field(arg(step, 2));
            group = g ? whole(std::trunc(*g)) : 1;
        }
        RegexGroups groups;
        const auto found = re->find(text, 0, false, &groups);
        // A failed search, no match, a group number too high and a group that took no part all
        // give an empty text.
        if (!found || !*found || group >= groups.size() || !groups[group]) return {};
        return text.substr(groups[group]->start, groups[group]->end - groups[group]->start);
    }
    // Only the chosen branch runs.
    case ExprFunction::If: return truth(arg(step, 0)) ? arg(step, 1) : arg(step, 2);
    case ExprFunction::Num: return number_or_empty(step.text, parse_number_field(arg(step, 0)));
    case ExprFunction::Abs: {
        const auto v = parse_number_field(arg(step, 0));
        return number_or_empty(step.text, v ? std::optional<double>(std::fabs(*v)) : std::nullopt);
    }
    case ExprFunction::Round: {
        const auto v = parse_number_field(arg(step, 0));
        const auto d = c.args.size() >= 2 ? parse_number_field(arg(step, 1)) : std::nullopt;
        if (!v) return {};
        // The number of decimals is cut to a whole number and held between 0 and 12; a missing or
        // non-numeric one counts as 0. For 2.345 and 1 the scale is 10, so 23.45 rounds to 23 and
        // gives 2.3. Halves go away from zero.
        const double k = std::min(12.0, std::max(0.0, std::trunc(d.value_or(0))));
        const double scale = std::pow(10.0, k);
        return number_or_empty(step.text, std::round(*v * scale) / scale);
    }
    }
    return {};
}

// Builds a new evaluator on each call, so for many records keep one ExprEvaluator instead. The
// result is copied because the view may point into the evaluator, which ends with this call.
std::string eval_column_expr(const ExprNode& node, const std::vector<std::string>& fields) {
    ExprEvaluator evaluator(node);
    std::vector<std::string_view> texts;
    texts.reserve(evaluator.columns().size());
    for (const std::size_t column : evaluator.columns())
        texts.push_back(column < fields.size() ? std::string_view(fields[column]) : std::string_view());
    return std::string(evaluator.eval(texts));
}

std::string format_expr_number(double value) {
    std::string text;
    assign_expr_number(text, value);
    return text;
}

void assign_expr_number(std::string& out, double value) {
    out.clear();
    // Infinity and NaN leave the text empty, the same as no number.
    if (!std::isfinite(value)) return;
    // Room for the longest fixed form: 309 integer digits, a sign, the point and 10 decimals.
    char buf[400];
    char* end = buf;
    // Whole numbers below this limit fit long long exactly and print without a point. Negative
    // zero comes out as 0 this way.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        end = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value)).ptr;
    } else {
        // The shortest correctly rounded fixed form, as printf's "%.10f" gives it.
        end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 10).ptr;
        while (end > buf && end[-1] == '0') --end;
        // The fixed form has a point, which stops the loop above before it can eat zeros of the
        // whole part: 1e15 loses its ten decimals, then the point, and keeps all sixteen digits.
        // 0.1 + 0.2 prints as 0.3.
        if (end > buf && end[-1] == '.') --end;
    }
    out.assign(buf, end);
}

std::string regex_error_text(std::string_view engine_error) {
    // The engine quotes the pattern and marks the position over several lines; the message keeps
    // only its description of the fault, on one line.
    constexpr std::string_view kMarker = "\nerror: ";
    if (const std::size_t at = engine_error.rfind(kMarker); at != std::string_view::npos)
        engine_error.remove_prefix(at + kMarker.size());
    // When no line break is left, the search gives npos and the rest of the text is kept whole.
    const std::size_t line_end = engine_error.find('\n');
    return "regex: " + std::string(engine_error.substr(0, line_end));
}

}  // namespace quorvel
