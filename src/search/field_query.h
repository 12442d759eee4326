// The line test of a field query: which way the fields of one raw line are read (JSON object,
// logfmt pairs, or the typed columns of a recognised log format) before the query's condition
// tree is evaluated over them. The query language, the log formats and the field readers live
// with their own engines; this test takes them through the small interfaces below.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// One thread's parser of lines of a log format: it keeps its buffers from line to line and
// makes the text of a column only when the query asks for it.
class LogColumnCursor {
public:
    virtual ~LogColumnCursor() = default;
    // Whether the format may parse the line; its columns then stay readable until the next
    // call. A cursor may answer before reading the whole line: the columns it gives are then
    // those of the full parse if the line parses, and complete() says whether it does.
    virtual bool parse(std::string_view line) = 0;
    // Whether the line of the last parse() that answered true parses in full.
    virtual bool complete() { return true; }
    // The number of columns of the parsed line.
    virtual std::size_t size() const = 0;
    // The text of column `i` (< size()) of the parsed line, valid until the next call.
    virtual std::string_view cell(std::size_t i) = 0;
    // Column `i`'s bytes where they stand in the line, without a copy: what cell(i) gives
    // before invalid UTF-8 is replaced, and only when the cursor has it as a plain range of the
    // line; none otherwise. Valid until the next parse().
    virtual std::optional<std::string_view> raw_cell(std::size_t) { return std::nullopt; }
};

// What the line test needs of a recognised log format.
class LogColumns {
public:
    virtual ~LogColumns() = default;
    // The format's column names in column order.
    virtual const std::vector<std::string>& column_names() const = 0;
    // The line split into the format's columns (one text per column), or none for a line the
    // format does not parse (blank lines included).
    virtual std::optional<std::vector<std::string>> parse_line(std::string_view line) const = 0;
    // A cursor for one thread; the default one goes through parse_line.
    virtual std::unique_ptr<LogColumnCursor> cursor() const;
};

// The value of a named field of the line under test, or none when the field is missing.
using FieldGetter = std::function<std::optional<std::string>(std::string_view name)>;
// The evaluation of a query's condition tree over one line's fields.
using FieldEvaluator = std::function<bool(const FieldGetter& field)>;
// A field's value read from a raw line, in logfmt form when the flag is set, else JSON form.
using FieldValueReader = std::function<std::optional<std::string>(std::string_view line, std::string_view key,
                                                                  bool logfmt)>;

// Whether `line` (raw bytes without its break) satisfies the query. Without a log format a line
// whose first byte after blanks (TAB, LF, FF, CR, space) is "{" is read as JSON from that brace
// on, else a line holding "=" as logfmt, else it does not match. With a format, a line the format
// does not parse does not match; field names are ASCII-lower-cased and compared exactly with the
// column names, and an empty column counts as missing.
// `cursor`, when given, is the calling thread's cursor of `format` (one is made otherwise).
bool field_line_matches(const FieldEvaluator& evaluate, const LogColumns* format,
                        const FieldValueReader& value_in_line, std::string_view line,
                        LogColumnCursor* cursor = nullptr);
// The column a query's field `name` reads: the first whose name is `name` ASCII-lower-cased.
std::optional<std::size_t> named_column(const std::vector<std::string>& column_names, std::string_view name);
// The same for a line that `cursor` (of `format`) has already parsed, its parse() true.
bool parsed_columns_match(const FieldEvaluator& evaluate, const LogColumns& format, LogColumnCursor& cursor);

}  // namespace quorvel
