// Record fields: the named fields of JSON Lines (one object per line, flattened to dotted paths)
// and logfmt (white-space separated key=value pairs) lines: the value of one field of a line,
// every field of a line, the logfmt tokenizer, a named column of a recognised log format, and
// the plain text that pre-selects candidate lines for a field filter. Pure functions; a field
// that cannot be read is simply absent.
//
// `field_value_in_line` runs once per line over whole documents: it finds its key by a
// substring search and parses only what follows it (only dotted JSON keys parse members).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/formats.h"
#include "log/recognisers.h"
#include "search/field_query.h"

namespace quorvel {

inline constexpr std::uint64_t kMaxFlattenDepth = 3;

struct RecordField {
    std::string key;    // logfmt key, or the dotted JSON path
    std::string value;  // unquoted and unescaped; other JSON values as written
    std::string raw;    // as written
    friend bool operator==(const RecordField&, const RecordField&) = default;
};

enum class RecordKind { Json, Logfmt };

struct RecordFields {
    RecordKind kind = RecordKind::Json;
    std::vector<RecordField> fields;  // line order; keys may repeat
};

std::vector<RecordField> parse_logfmt(std::string_view line);
std::optional<std::string> field_value_in_line(std::string_view line, std::string_view key, bool logfmt);
// The value of `key` as written (a range of the line); a plain key is found at any depth, a
// dotted one is a path through objects.
std::optional<LineRange> json_raw_value(std::string_view line, std::string_view key);
std::optional<RecordFields> line_record_fields(std::string_view line);
bool flatten_json_object(std::string_view text, const std::string& prefix, std::uint64_t depth,
                         std::vector<RecordField>& out);
// A named column of a recognised format (names compared ignoring ASCII case), else the JSON or
// logfmt field of the line.
std::optional<std::string> log_field_value(const LogFormat* format, std::string_view line, std::string_view key);

// What a compiled field filter tells about its first condition.
struct FieldFilterHint {
    std::string first_path;                   // ".req.status"
    std::optional<std::string> first_literal;  // the first literal text of the query
    bool log_format = false;                  // the lines are of a recognised log format
    bool logfmt = false;                      // records are read as logfmt
};
// The plain, case-sensitive text every line a field filter can match holds.
std::string field_search_text(const FieldFilterHint& filter);

std::vector<RecordField> clone_field_stats(const std::vector<RecordField>& fields);

using FieldAccessor = std::function<std::optional<std::string>(std::string_view key)>;
FieldAccessor json_field_accessor(std::string_view line);
FieldAccessor logfmt_field_accessor(std::string_view line);

// A recognised log format as the field query's column reader.
class LogFormatColumns final : public LogColumns {
public:
    explicit LogFormatColumns(LogFormat format) : format_(std::move(format)) {}
    const std::vector<std::string>& column_names() const override { return format_.columns; }
    std::optional<std::vector<std::string>> parse_line(std::string_view line) const override;
    std::unique_ptr<LogColumnCursor> cursor() const override;
    const LogFormat& format() const { return format_; }

private:
    LogFormat format_;
};

}  // namespace quorvel
