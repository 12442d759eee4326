// The field query language: conditions on the fields of JSON Lines, logfmt and column-structured
// log lines, such as `.status >= 500 and not .path contains "/health"`.
//
// parse_field_query tokenizes and parses a query once into a tree of conditions with typed
// values (number, time or text, decided at parse time) and compiled regular expressions;
// evaluate_query decides one line through a field getter. The parser is recursive descent with
// a bounded nesting depth (groups and negations), so no query text can exhaust the stack, and
// the tree it builds is no deeper than that bound. Errors are message texts with a 1-based
// character position. Times compare through the log engine's timestamp scanner.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "log/timestamp.h"
#include "search/field_query.h"
#include "search/regex.h"

namespace quorvel {

// Groups and negations nested deeper than this are refused.
inline constexpr std::size_t kQueryMaxDepth = 256;

struct QueryToken {
    std::size_t start = 0;  // 0-based index of the first character, in characters
    std::string text;       // a quoted text: one leading '"' and its unescaped content
};

enum class QueryOpKind { Eq, Ne, Gt, Lt, Ge, Le, Contains, Regex, Exists, Missing, In };

struct QueryOp {
    QueryOpKind kind = QueryOpKind::Eq;
    std::shared_ptr<const Regex> regex;  // Regex only
    std::vector<QueryValue> items;       // In only, at least one
};

struct QueryNode;

struct QueryCondition {
    QueryValue value;  // empty text for Exists, Missing and In
    std::string field;
    QueryOp op;
};
struct QueryAnd {
    std::vector<QueryNode> children;  // at least two
};
struct QueryOr {
    std::vector<QueryNode> children;  // at least two
};
struct QueryNot {
    std::unique_ptr<QueryNode> child;
};

struct QueryNode {
    std::variant<QueryCondition, QueryAnd, QueryOr, QueryNot> node;
};

// The parsed query made ready for a filter run. Shared read-only by the runs that use it.
struct FieldQuery {
    std::shared_ptr<const LogColumns> log_format;  // none for JSON and logfmt lines
    QueryNode root;
    std::string first_field;
    std::vector<std::string> column_keys;  // the format's column names, ASCII-lower-cased
    std::string first_value;               // empty when there is none
    bool logfmt_lines = false;
    // For a query that is one numeric comparison (==, !=, <, <=, >, >=) of a column of the log
    // format: that column. Most lines then fail on the column's digits read in place, without
    // the general evaluation's copies and number parse (see matches_line).
    std::optional<std::size_t> compared_column;

    // Whether a raw line (without its break) satisfies the query, its fields read as the line
    // filter reads them (search/field_query.h).
    // `cursor`: the calling thread's cursor of the log format (see column_cursor), else null.
    bool matches_line(const FieldValueReader& value_in_line, std::string_view line,
                      LogColumnCursor* cursor = nullptr) const;
    // A cursor of the log format for one thread; null without a format.
    std::unique_ptr<LogColumnCursor> column_cursor() const { return log_format ? log_format->cursor() : nullptr; }
};

// Tokens of a query text, or the error text (the unclosed-quote error).
std::expected<std::vector<QueryToken>, std::string> tokenize_field_query(std::string_view text);

// The whole text parsed; no log format, no column keys, logfmt_lines clear.
std::expected<FieldQuery, std::string> parse_field_query(std::string_view text);

// The parsed record with a log format (or none) and the logfmt hint applied.
FieldQuery make_query_matcher(FieldQuery query, std::shared_ptr<const LogColumns> log_format, bool logfmt_hint);

// A quick test, without parsing, whether a search text is meant as a field query.
bool looks_like_field_query(std::string_view text);

// The truth of a condition tree for one line's fields.
bool evaluate_query(const QueryNode& node, const FieldGetter& field);

}  // namespace quorvel
