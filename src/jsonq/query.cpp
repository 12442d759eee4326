/*
 * Parses a text query such as .status >= 500 and .host contains web into a tree, and tests lines
 * against it. parse_field_query splits the text with tokenize_field_query and reads the tokens by
 * recursive descent: parse_or calls parse_and, which calls parse_unary, which reads a negation, a
 * group or a single condition. These functions share one QueryParser and its cursor, and the first
 * error ends the parse. make_query_matcher then ties the query to a log format or to logfmt lines,
 * and matches_line evaluates it for a line. A lone numeric comparison on a log column can be
 * decided from that column's digits.
 */
#include "jsonq/query.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "json/unicode.h"
#include "utf8.h"

namespace quorvel {
namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A quoted token keeps its opening quote as a mark, and no other token can begin with one. That is
// how "and" in quotes stays a value and is never taken for the keyword.
bool is_quoted(const QueryToken& t) { return !t.text.empty() && t.text.front() == '"'; }

// The parser's state: the tokens and the cursor over them.
struct QueryParser {
    std::vector<QueryToken> tokens;
    // The field of the first condition, and below it the first non-empty value taken from an = or
    // from the head of an in list. The two can come from different conditions: .a > 1 or .b == 2
    // gives a and 2.
    std::string first_field;
    std::string first_value;
    std::size_t pos = 0;
    std::size_t char_count = 0;
    std::size_t depth = 0;

    // The pointer stays good when pos moves on, because tokens does not change during the parse;
    // parse_value and parse_condition rely on that.
    const QueryToken* current() const { return pos < tokens.size() ? &tokens[pos] : nullptr; }
    // The 1-based position of the current token, or one past the text.
    std::size_t here() const { return pos < tokens.size() ? tokens[pos].start + 1 : char_count + 1; }
    // Whether the current token is the given keyword or punctuation (never a quoted text).
    bool at(std::string_view word) const {
        const QueryToken* t = current();
        return t && !is_quoted(*t) && ascii_lower(t->text) == word;
    }
};

using NodeResult = std::expected<QueryNode, std::string>;

std::unexpected<std::string> fail_at(std::string_view message, std::size_t p) {
    return std::unexpected(fmt::format("{} (at {})", message, p));
}

NodeResult parse_or(QueryParser& p);

// Takes one token as a value and moves past it. Brackets and commas count as a missing value
// unless quoted, so .a == "(" is accepted. context only words the error.
std::expected<std::string, std::string> parse_value(QueryParser& p, std::string_view context) {
    const QueryToken* t = p.current();
    if (!t || (!is_quoted(*t) && (t->text == "(" || t->text == ")" || t->text == ","))) {
        return fail_at(fmt::format("a value is missing after {}", context), p.here());
    }
    ++p.pos;
    if (is_quoted(*t)) return t->text.substr(1);
    return t->text;
}

std::optional<QueryOpKind> op_of(std::string_view lowered) {
    struct Entry {
        std::string_view text;
        QueryOpKind kind;
    };
    static constexpr Entry kOps[] = {
        {"=", QueryOpKind::Eq},        {"==", QueryOpKind::Eq},          {"!=", QueryOpKind::Ne},
        {">", QueryOpKind::Gt},        {"<", QueryOpKind::Lt},           {">=", QueryOpKind::Ge},
        {"<=", QueryOpKind::Le},       {"contains", QueryOpKind::Contains}, {"~", QueryOpKind::Regex},
        {"exists", QueryOpKind::Exists}, {"missing", QueryOpKind::Missing}, {"in", QueryOpKind::In},
    };
    for (const auto& e : kOps) {
        if (e.text == lowered) return e.kind;
    }
    return std::nullopt;
}

// .status >= 500 arrives as three tokens and becomes field status, kind Ge and value 500. Errors
// give the position of the token at the cursor, so pos moves on only after a token has been
// accepted.
NodeResult parse_condition(QueryParser& p) {
    const QueryToken* t = p.current();
    if (!t) return fail_at("a condition is missing", p.here());
    if (t->text.empty() || t->text.front() != '.') {
        return fail_at(fmt::format("a field starts with a dot: .{}", t->text), p.here());
    }
    if (t->text.size() == 1) return fail_at("a field name is missing after the dot", p.here());
    QueryCondition cond;
    cond.field = t->text.substr(1);
    ++p.pos;

    const QueryToken* op_token = p.current();
    if (!op_token) {
        return fail_at(fmt::format("what about .{}? (==, !=, >, <, in, contains, ~, exists)", cond.field), p.here());
    }
    const std::string lowered = ascii_lower(op_token->text);
    // A quoted word is a text and not an operator, so .a "in" fails here.
    const auto kind = is_quoted(*op_token) ? std::nullopt : op_of(lowered);
    if (!kind) return fail_at(fmt::format("unknown operator {}", lowered), p.here());
    const std::string context = fmt::format(".{} {}", cond.field, op_token->text);
    ++p.pos;
    cond.op.kind = *kind;

    std::string value_text;
    if (*kind == QueryOpKind::In) {
        if (!p.at("(")) return fail_at(fmt::format("a “(” is missing after .{} in", cond.field), p.here());
        ++p.pos;
        // An item is read before each test for the closing bracket, so the list cannot be empty,
        // which the use of front() below needs, and a comma must be followed by a value.
        for (;;) {
            auto item = parse_value(p, context);
            if (!item) return std::unexpected(item.error());
            cond.op.items.push_back(parse_query_time(*item));
            if (p.at(",")) {
                ++p.pos;
                continue;
            }
            if (p.at(")")) {
                ++p.pos;
                break;
            }
            return fail_at("a “,” or “)” is missing", p.here());
        }
    } else if (*kind != QueryOpKind::Exists && *kind != QueryOpKind::Missing) {
        auto value = parse_value(p, context);
        if (!value) return std::unexpected(value.error());
        value_text = std::move(*value);
        if (*kind == QueryOpKind::Regex) {
            auto compiled = Regex::compile(value_text, RegexOptions{});
            if (!compiled) return std::unexpected("regex: " + compiled.error());
            cond.op.regex = std::make_shared<const Regex>(std::move(*compiled));
        }
    }
    cond.value = parse_query_time(value_text);

    if (p.first_field.empty()) p.first_field = cond.field;
    if (p.first_value.empty()) {
        if (*kind == QueryOpKind::Eq) p.first_value = value_text;
        if (*kind == QueryOpKind::In) p.first_value = cond.op.items.front().text;
    }
    return QueryNode{std::move(cond)};
}

NodeResult parse_unary(QueryParser& p) {
    if (!p.current()) return fail_at("a condition is missing", p.here());
    const bool negation = p.at("not") || p.at("!");
    const bool group = p.at("(");
    if (!negation && !group) return parse_condition(p);
    if (p.depth >= kQueryMaxDepth) return fail_at("the query is nested too deeply", p.here());
    ++p.pos;
    ++p.depth;
    NodeResult inner = negation ? parse_unary(p) : parse_or(p);
    // Restored before the error test, so depth measures nesting only and neighbouring groups do
    // not add up.
    --p.depth;
    if (!inner) return inner;
    if (negation) return QueryNode{QueryNot{std::make_unique<QueryNode>(std::move(*inner))}};
    if (!p.at(")")) return fail_at("a “)” is missing", p.here());
    ++p.pos;
    return inner;
}

// One level of a left-to-right list joined by a keyword (and-group or or-group).
template <class Group>
NodeResult parse_list(QueryParser& p, std::string_view word, std::string_view symbol, NodeResult (*operand)(QueryParser&),
                      std::string_view ends_after) {
    NodeResult first = operand(p);
    if (!first) return first;
    std::vector<QueryNode> children;
    children.push_back(std::move(*first));
    while (p.at(word) || p.at(symbol)) {
        ++p.pos;
        if (!p.current()) return fail_at(ends_after, p.here());
        NodeResult next = operand(p);
        if (!next) return next;
        children.push_back(std::move(*next));
    }
    // A single operand is passed up without a wrapper. make_query_matcher depends on this: it
    // finds a lone comparison only when the root itself is a condition.
    if (children.size() == 1) return std::move(children.front());
    return QueryNode{Group{std::move(children)}};
}

NodeResult parse_and(QueryParser& p) {
    return parse_list<QueryAnd>(p, "and", "&&", &parse_unary, "the query ends after “and”");
}

// Or binds loosest: .a exists or .b exists and .c exists is read as a or (b and c).
NodeResult parse_or(QueryParser& p) {
    return parse_list<QueryOr>(p, "or", "||", &parse_and, "the query ends after “or”");
}

bool is_operator_start(char32_t c) { return c == '=' || c == '!' || c == '<' || c == '>' || c == '~'; }
// Operators and punctuation end a word as well, so .status>=500 needs no blanks. A dot does not,
// which keeps .user.name in one token.
bool ends_word(char32_t c) {
    return utf8::is_white_space(c) || is_operator_start(c) || c == '"' || c == '(' || c == ')' || c == ',';
}

// An Unordered pair fails every comparison, != included, so .x != 5 does not hold for a value that
// cannot be compared with 5.
bool compare_holds(QueryOpKind kind, FieldOrder order) {
    if (order == FieldOrder::Unordered) return false;
    switch (kind) {
        case QueryOpKind::Eq: return order == FieldOrder::Equal;
        case QueryOpKind::Ne: return order != FieldOrder::Equal;
        case QueryOpKind::Gt: return order == FieldOrder::Greater;
        case QueryOpKind::Lt: return order == FieldOrder::Less;
        case QueryOpKind::Ge: return order != FieldOrder::Less;
        case QueryOpKind::Le: return order != FieldOrder::Greater;
        default: return false;
    }
}

bool is_comparison(QueryOpKind kind) {
    switch (kind) {
        case QueryOpKind::Eq:
        case QueryOpKind::Ne:
        case QueryOpKind::Gt:
        case QueryOpKind::Lt:
        case QueryOpKind::Ge:
        case QueryOpKind::Le: return true;
        default: return false;
    }
}

// The comparison `c` (of a numeric value) for a column whose bytes are `raw`, when they are a
// run of 1 to 19 ASCII digits: what the general evaluation reads too (no blanks to trim, valid
// UTF-8, not empty), and the integer they spell, which fits 64 bits, rounds to the double the
// general number parse gives (both round the exact value to nearest). None for anything else.
std::optional<bool> digits_comparison(const QueryCondition& c, std::string_view raw) {
    // The largest 19-digit number, 9999999999999999999, is below 2^64, which is about 1.8 * 10^19;
    // 20 digits could overflow n.
    if (raw.empty() || raw.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (const char ch : raw) {
        if (ch < '0' || ch > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    const double field = static_cast<double>(n);
    const double number = c.value.number;
    // Without this test a NaN would come out as Equal, being neither less nor greater.
    if (std::isnan(number)) return false;
    const FieldOrder order = field < number ? FieldOrder::Less : field > number ? FieldOrder::Greater : FieldOrder::Equal;
    return compare_holds(c.op.kind, order);
}

// A missing field fails every kind but missing, so .x != 5 needs x to be present, while not .x ==
// 5 also holds without it.
bool condition_holds(const QueryCondition& c, const FieldGetter& field) {
    const std::optional<std::string> value = field(c.field);
    switch (c.op.kind) {
        case QueryOpKind::Exists: return value.has_value();
        case QueryOpKind::Missing: return !value.has_value();
        default: break;
    }
    if (!value) return false;
    switch (c.op.kind) {
        case QueryOpKind::Contains: return value->find(c.value.text) != std::string::npos;
        case QueryOpKind::Regex: {
            auto found = c.op.regex->find(*value, 0);
            // A search that ends in an error counts as no match.
            return found && found->has_value();
        }
        case QueryOpKind::In:
            for (const QueryValue& item : c.op.items) {
                if (item.compare_field(*value) == FieldOrder::Equal) return true;
            }
            return false;
        default: return compare_holds(c.op.kind, c.value.compare_field(*value));
    }
}

}  // namespace

// Works on decoded characters, not bytes, so start and the positions in errors count characters.
// .msg contains "a b" gives three tokens, the last one being the quote mark followed by a b,
// without the closing quote.
std::expected<std::vector<QueryToken>, std::string> tokenize_field_query(std::string_view text) {
    std::u32string chars;
    for (std::size_t i = 0; i < text.size();) chars.push_back(utf8::next(text, i));
    std::vector<QueryToken> tokens;
    std::size_t i = 0;
    const std::size_t n = chars.size();
    while (true) {
        while (i < n && utf8::is_white_space(chars[i])) ++i;
        if (i >= n) break;
        QueryToken t;
        t.start = i;
        const char32_t c = chars[i];
        if (c == '"') {
            t.text = "\"";
            std::size_t j = i + 1;
            bool closed = false;
            while (j < n) {
                if (chars[j] == '"') {
                    closed = true;
                    break;
                }
                // A backslash makes the next character literal: \" adds a quote and \n adds the
                // letter n.
                if (chars[j] == '\\' && j + 1 < n) ++j;
                utf8::append(t.text, chars[j]);
                ++j;
            }
            if (!closed) return std::unexpected(fmt::format("text without a closing \" (at {})", i + 1));
            i = j + 1;
        } else if (c == '(' || c == ')' || c == ',') {
            utf8::append(t.text, c);
            ++i;
        } else if (is_operator_start(c)) {
            utf8::append(t.text, c);
            // Joins !=, ==, <= and >= into one token; ~ never takes the = behind it.
            if (i + 1 < n && chars[i + 1] == '=' && c != '~') {
                t.text.push_back('=');
                ++i;
            }
            ++i;
        } else {
            while (i < n && !ends_word(chars[i])) utf8::append(t.text, chars[i++]);
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

std::expected<FieldQuery, std::string> parse_field_query(std::string_view text) {
    auto tokens = tokenize_field_query(text);
    if (!tokens) return std::unexpected(tokens.error());
    if (tokens->empty()) return std::unexpected("the query is empty");
    QueryParser p;
    p.tokens = std::move(*tokens);
    for (std::size_t i = 0; i < text.size();) {
        utf8::next(text, i);
        ++p.char_count;
    }
    NodeResult root = parse_or(p);
    if (!root) return std::unexpected(root.error());
    // parse_or stops at the first token it cannot join, so in .a exists .b exists the second field
    // is left over.
    if (const QueryToken* left = p.current()) {
        return fail_at(fmt::format("expected “and” or “or”, not {}", left->text), p.here());
    }
    FieldQuery q;
    q.root = std::move(*root);
    q.first_field = std::move(p.first_field);
    q.first_value = std::move(p.first_value);
    return q;
}

FieldQuery make_query_matcher(FieldQuery query, std::shared_ptr<const LogColumns> log_format, bool logfmt_hint) {
    // Both are cleared first, so that a query already tied to one format can be tied to another.
    query.column_keys.clear();
    query.compared_column.reset();
    if (log_format) {
        for (const std::string& name : log_format->column_names()) query.column_keys.push_back(ascii_lower(name));
        // The column is looked up here once, and only for a lone numeric comparison. With an and,
        // an or or a not at the root compared_column stays empty, and lines take the general way.
        const auto* c = std::get_if<QueryCondition>(&query.root.node);
        if (c && is_comparison(c->op.kind) && c->value.has_number) {
            query.compared_column = named_column(log_format->column_names(), c->field);
        }
    }
    query.logfmt_lines = !log_format && logfmt_hint;
    // Moved last, as the lines above still read log_format.
    query.log_format = std::move(log_format);
    return query;
}

// Judges by the start alone, without parsing: after at most one "(" or "not " there must be a dot
// and then a letter, an underscore, an @ or a quote. .status passes; .5 and ./a do not.
bool looks_like_field_query(std::string_view text) {
    auto skip_white = [](std::string_view s) {
        std::size_t i = 0;
        while (i < s.size()) {
            std::size_t j = i;
            if (!utf8::is_white_space(utf8::next(s, j))) break;
            i = j;
        }
        return s.substr(i);
    };
    std::string_view rest = skip_white(text);
    if (rest.empty()) return false;
    if (rest.front() == '(') {
        rest = skip_white(rest.substr(1));
    } else if (rest.starts_with("not ")) {
        rest = skip_white(rest.substr(4));
    }
    if (rest.size() < 2 || rest.front() != '.') return false;
    const unsigned char second = static_cast<unsigned char>(rest[1]);
    if ((second >= 'a' && second <= 'z') || (second >= 'A' && second <= 'Z') || second == '_' || second == '@' ||
        second == '"') {
        return true;
    }
    if (second < 0x80) return false;
    std::size_t i = 1;
    const char32_t c = utf8::next(rest, i);
    return c != utf8::kReplacement && is_alphabetic(c);
}

bool evaluate_query(const QueryNode& node, const FieldGetter& field) {
    const QueryNode* at = &node;
    bool invert = false;
    // Chained negations are peeled off in a loop and each flips invert, so not not .a exists ends
    // as .a exists. The children of an and or an or are then tried in order only until the result
    // is settled.
    while (const auto* n = std::get_if<QueryNot>(&at->node)) {
        at = n->child.get();
        invert = !invert;
    }
    bool result = false;
    if (const auto* a = std::get_if<QueryAnd>(&at->node)) {
        result = true;
        for (const QueryNode& child : a->children) {
            if (!evaluate_query(child, field)) {
                result = false;
                break;
            }
        }
    } else if (const auto* o = std::get_if<QueryOr>(&at->node)) {
        for (const QueryNode& child : o->children) {
            if (evaluate_query(child, field)) {
                result = true;
                break;
            }
        }
    } else {
        result = condition_holds(std::get<QueryCondition>(at->node), field);
    }
    return result != invert;
}

bool FieldQuery::matches_line(const FieldValueReader& value_in_line, std::string_view line,
                              LogColumnCursor* cursor) const {
    const auto evaluate = [this](const FieldGetter& field) { return evaluate_query(root, field); };
    if (!compared_column || !log_format) {
        return field_line_matches(evaluate, log_format.get(), value_in_line, line, cursor);
    }
    // A cursor made here lasts for this call only; a caller that passes its own spares making one
    // for each line.
    std::unique_ptr<LogColumnCursor> own;
    if (!cursor) {
        own = log_format->cursor();
        cursor = own.get();
    }
    if (!cursor->parse(line)) return false;
    // A line passes when the comparison holds and the line parses in full. Digits in the column
    // decide the comparison as the general evaluation would; a line that fails it is then not
    // read any further, and one that passes it only checked for its whole parse.
    if (*compared_column < cursor->size()) {
        const std::optional<std::string_view> raw = cursor->raw_cell(*compared_column);
        // A cell that is absent or not all digits, such as 12.5 or -3, does not decide the line
        // here; it falls through to the general evaluation, which uses the cursor already parsed.
        if (raw) {
            const std::optional<bool> holds = digits_comparison(std::get<QueryCondition>(root.node), *raw);
            if (holds) return *holds && cursor->complete();
        }
    }
    return parsed_columns_match(evaluate, *log_format, *cursor);
}

}  // namespace quorvel
