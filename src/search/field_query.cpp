/*
 * Decides whether one raw line satisfies a query by handing the evaluator a getter that looks
 * fields up by name. With a log format, a cursor parses the line and the getter maps each name to
 * a column; without one, the line's own bytes pick how value_in_line reads it. The cursor holds
 * the parsed columns between calls, so parse() must have answered true before parsed_columns_match
 * runs.
 */
#include "search/field_query.h"

namespace quorvel {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `name` ASCII-lower-cased is `column` (column names are lower case).
bool names_column(std::string_view name, std::string_view column) {
    // Equal lengths keep column[i] in range in the loop below.
    if (name.size() != column.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (ascii_lower(name[i]) != column[i]) return false;
    }
    return true;
}

class ParsedLineCursor final : public LogColumnCursor {
public:
    explicit ParsedLineCursor(const LogColumns& format) : format_(format) {}
    bool parse(std::string_view line) override {
        cells_ = format_.parse_line(line);
        return cells_.has_value();
    }
    // Gives 0 after a failed parse, so the bounds check in parsed_columns_match keeps cell() from
    // dereferencing an empty optional.
    std::size_t size() const override { return cells_ ? cells_->size() : 0; }
    std::string_view cell(std::size_t i) override { return (*cells_)[i]; }

private:
    // Held by reference: the format must outlive the cursor.
    const LogColumns& format_;
    std::optional<std::vector<std::string>> cells_;
};

bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

std::optional<std::size_t> named_column(const std::vector<std::string>& column_names, std::string_view name) {
    for (std::size_t i = 0; i < column_names.size(); ++i) {
        if (names_column(name, column_names[i])) return i;
    }
    return std::nullopt;
}

std::unique_ptr<LogColumnCursor> LogColumns::cursor() const { return std::make_unique<ParsedLineCursor>(*this); }

bool parsed_columns_match(const FieldEvaluator& evaluate, const LogColumns& format, LogColumnCursor& cursor) {
    const std::vector<std::string>& names = format.column_names();
    const FieldGetter getter = [&](std::string_view name) -> std::optional<std::string> {
        const std::optional<std::size_t> i = named_column(names, name);
        // A parse may yield fewer cells than there are column names; a column past the end reads
        // as missing.
        if (!i || *i >= cursor.size()) return std::nullopt;
        const std::string_view text = cursor.cell(*i);
        if (text.empty()) return std::nullopt;
        return std::string(text);
    };
    // A line the format does not parse never matches, so only a match needs the whole parse.
    return evaluate(getter) && cursor.complete();
}

bool field_line_matches(const FieldEvaluator& evaluate, const LogColumns* format,
                        const FieldValueReader& value_in_line, std::string_view line, LogColumnCursor* cursor) {
    if (format) {
        // Declared outside the inner block so that a cursor made here lives until the match is
        // done.
        std::unique_ptr<LogColumnCursor> own;
        if (!cursor) {
            own = format->cursor();
            cursor = own.get();
        }
        return cursor->parse(line) && parsed_columns_match(evaluate, *format, *cursor);
    }
    std::size_t first = 0;
    while (first < line.size() && is_blank(line[first])) ++first;
    // The brace decides alone: `  {a=1` goes to the JSON reader from offset 2 and is not retried
    // as logfmt.
    if (first < line.size() && line[first] == '{') {
        const std::string_view object = line.substr(first);
        return evaluate([&](std::string_view name) { return value_in_line(object, name, false); });
    }
    if (line.find('=') != std::string_view::npos) {
        return evaluate([&](std::string_view name) { return value_in_line(line, name, true); });
    }
    return false;
}

}  // namespace quorvel
